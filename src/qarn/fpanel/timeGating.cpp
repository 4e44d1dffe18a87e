// Instance routines of the time-gating active functions (channel, then gate) and the entry and
// exit lists of the gate window's start and length entries.
#include "src/qarn/fpanel/timeGating.h"

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/fpanel/fpanel_routines.h"

std::atomic<int32_t> afunEdit{0};

namespace {

void gateInstance(uint32_t* result, uint32_t gate) {
  if (result != nullptr) *result = gate;
}

// Marks the entry open or closed and attaches the flag to the record again.
void followEntry(Fp2_AFHandle* af, const Fp2_AFPtr* record, int32_t open) {
  afunEdit.store(open);
  if (af != nullptr) af->fpa_setAFUserWord(af, record, AFUN_EDIT_HANDLE);
}

}  // namespace

// The settings channel, counted from 1.
void W_b_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  if (result != nullptr) *result = static_cast<uint32_t>(fpanel_inputSettingsCh() + 1);
}

// The gate of the gate window's focused field: fields 0 and 1 are gate 1's start and length, 2
// and 3 gate 2's, and so on. The window need not be shown.
void W_j_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  uint16_t field = 0;
  if (display != nullptr && display->gateWnd != nullptr && display->gateWnd->grid != nullptr) {
    dataEntryWnd* g = display->gateWnd->grid;
    field = g->getCurrentItem != nullptr ? g->getCurrentItem(g) : g->currentItem;
  }
  if (result != nullptr) *result = (static_cast<uint32_t>(field >> 1) & 0xFFFFu) + 1u;
}

void W_k_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  gateInstance(result, 1);
}
void W_l_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  gateInstance(result, 2);
}
void W_m_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  gateInstance(result, 3);
}
void W_n_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  gateInstance(result, 4);
}

void W_c_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  followEntry(af, &AFUN_mytimeGatingStart, 1);
}
void W_d_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  followEntry(af, &AFUN_mytimeGatingStart, 0);
}
void W_e_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  followEntry(af, &AFUN_mytimeGatingLength, 1);
}
void W_f_fp_execute_0(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  followEntry(af, &AFUN_mytimeGatingLength, 0);
}
