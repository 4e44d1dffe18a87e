// Action and value routines of the cal-factor and offset table menus: the tables menu with the
// linearity overrides, the two tables lists (their on/off keys, Done and the menu they return
// to), the points editors' Change, Insert and Delete, the offset editor's hidden key container
// and the ends of each field entry. The tables, their files and screens are the stores'
// (`cfTable`, `fdoTable`); every change goes through their done operations, which check, sort and
// save the table.
#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2modes.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/popupmgr.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/cftables.h"
#include "src/meas/channel.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/qarn/fpanel/pending.h"
#include "src/nox/callbacks/FpMenuWords.h"
#include "src/qarn/fpanel/routineSupport.h"

namespace {

using qarn::back;
using qarn::debugLog;
using qarn::goTo;
using qarn::menuOf;
using qarn::sensorOf;

// Goes with __LINE__ to handle_assert_error when a Change key meets a field code it has no entry
// for.
constexpr const char* kFile = "src/qarn/fpanel/tableMenus";
// Each wait of the duplicate table-name notice.
constexpr uint32_t kNameNoticeWaitMicroseconds = 250000;

// Copies the global pointer once, so a routine tests and uses the same value. A null store is
// reported through qarn::missing under the calling routine's name, and null then comes back, so
// callers must test the result before using it.
CfTable* calTables(const char* routine) {
  CfTable* t = cfTable;
  if (t == nullptr) qarn::missing(routine, "CfTable");
  return t;
}
// Keeps the same contract as calTables for the offset store: null is reported under `routine`,
// then returned.
FdoTable* offsetTables(const char* routine) {
  FdoTable* t = fdoTable;
  if (t == nullptr) qarn::missing(routine, "FdoTable");
  return t;
}
// This pair of overloads lets the templates below ask either store for its highlighted table,
// although one exposes a field and the other a getter. Neither tests for null, so the caller must
// have done so.
unsigned short highlighted(CfTable* t) { return static_cast<unsigned short>(t->highlightedTable); }
unsigned short highlighted(FdoTable* t) { return static_cast<unsigned short>(t->getHighlightedTable()); }

void openAF(Fp2_AFHandle* af, const Fp2_AFPtr* record) {
  static const uint8_t tables = FP2_USE_TABLES;
  // The call takes the selector's address, which is why it is an object; being static, it outlives
  // the call. With a null handle or record nothing is selected, and the caller's menu change still
  // goes ahead.
  if (af != nullptr && record != nullptr) af->fpa_selectAF(af, record, FP2_ROLES_ALL, &tables);
}


// ---- where a tables list returns to ----

uint32_t wordOf(Fp2_MenuPtr m) { return keyFilter_menuWord(m); }
// May be null; returnOf tests for that before it compares words.
Fp2_MenuPtr offsetsMenu() { return MENU_tamselOffsetsMenu; }

// The list's user word names the menu it returns to: the offsets menu, or (any other word) the
// tables menu.
void rememberReturn(Fp2_MenuHandle* m, Fp2_MenuPtr list, Fp2_MenuPtr to) {
  // The word sits on the list's own record, where returnOf looks it up when the list is left. It
  // therefore has to be written when the list is opened, not when it closes.
  if (m != nullptr) m->setRecordWord(m, list, wordOf(to));
}
Fp2_MenuPtr returnOf(Fp2_MenuHandle* m, Fp2_MenuPtr list) {
  const Fp2_MenuPtr offsets = offsetsMenu();
  // Without a menu handle the word counts as 0, which leads to the tables menu.
  const uint32_t word = m != nullptr ? m->getRecordWord(m, list) : 0;
  // A word of 0 is refused before the comparison, so a record without a mark cannot match an
  // offsets menu whose own word is 0.
  if (offsets != nullptr && word != 0 && word == wordOf(offsets)) return offsets;
  return MENU_TablesMenu;
}

// Key 1 and Done of a tables list: the table screens close and the menu it was opened from comes
// back, with the offsets form when that was it.
template <class Store>
void leaveList(Fp2_MenuHandle* m, Store* t, Fp2_MenuPtr list) {
  // A missing store skips just this step: the key still leads out of the list, so the user is not
  // held in a menu whose table cannot be reached.
  if (t != nullptr) t->allDone();
  const Fp2_MenuPtr r = returnOf(m, list);
  if (r == offsetsMenu())
    if (TamselDisplays* d = tamselDisplays) d->showOffsetWindow();
  // The form, if wanted, has been shown by now; the menu change comes last and happens on both
  // return paths.
  goTo(m, r);
}

// ---- the tables menu's linearity keys ----

// 0 (the key acts) for a legacy sensor of type 0 or a plain W-series sensor whose header's minor
// revision is neither '2' nor '3'; 1 otherwise.
uint32_t linearityUnavailable(int ch) {
  const sensor* s = sensorOf(ch);
  // An empty channel answers 1, the same as a sensor of the wrong kind.
  if (s == nullptr) return 1;
  // Kind and type are loaded once each, so both tests below judge the same values.
  const int32_t kind = s->kind.load();
  const sensor_type_t type = s->type.load();
  if (kind == SENSOR_KIND_ANALOG && type == SENSOR_T330X_A) return 0;
  if (kind == SENSOR_KIND_EEPROM && type == SENSOR_TOLVIK) {
    // The revision is compared as a character, not as a number. For the EEPROM type tested here,
    // '1' or '4' gives 0, while '2' and '3' fall through to the final 1.
    const char minor = static_cast<char>(s->identity.revisionMinor);
    if (minor != '2' && minor != '3') return 0;
  }
  return 1;
}

// ---- the on/off keys' colours ----

// A table can be switched on only with points and lists of equal length.
template <class Store>
bool usable(Store* t) {
  // The colour routines pass the global store straight in, without the accessor that reports null,
  // so a missing store simply yields the unusable colour.
  if (t == nullptr) return false;
  // Read once, so that the size and the list comparison concern the same table even if the
  // highlight moves.
  const unsigned short table = highlighted(t);
  // The size test is needed beside the comparison, because two empty lists are also of equal
  // length: 0 points against 0 values must not count as a usable table.
  return t->getSize(table) != 0 && t->listsEqual(table);
}

// An EEPROM sensor with variant 0 gives 9 whatever the table holds. An empty channel is judged on
// the table alone: with 5 points and 5 values it gives 1, while the same table with a variant 0
// EEPROM sensor gives 9.
uint32_t calTableKeyColour(int ch) {
  const sensor* s = sensorOf(ch);
  if (s != nullptr && s->kind.load() == SENSOR_KIND_EEPROM && s->variant == 0) return 9;
  return usable(cfTable) ? 1 : 9;
}

// `ch` and `onOff` must name the same channel: the two callers pair 0 with AFUN_tableOnOffChA and
// 1 with AFUN_tableOnOffChB. `ch` indexes `channels` directly, so it has to be a valid channel
// number.
void calTableOnOff(Fp2_MenuHandle* menu, void* slot0, Fp2_AFHandle* af, int ch, const Fp2_AFPtr* onOff) {
  fpanel_sensorDependentKeyPressed(0, menuOf(menu, slot0), af, channels[ch], 4, onOff, nullptr,
                                   MENU_SensorCalTablesMenu);
}

// ---- the end of an offset entry ----

// The entry pop-up goes and the entry ends, unless a page change keeps them.
void endOffsetEntry(Fp2_AFHandle* af) {
  // Without a pop-up manager there is no page change to wait for, so the entry is closed.
  if (popUpMgr != nullptr && popUpMgr->pageChange.load() != 0) return;
  restorePopUpArea();
  if (af != nullptr) af->fpa_clearAF(af);
}

// The end of a name entry: the store checks and saves the name; a name another table has brings
// the notice, then the name entry of the hidden container's position 4 again.
template <class Store>
void nameDone(Fp2_AFHandle* af, Fp2_MenuHandle* m, Store* t, void (Store::*redraw)(), Fp2_MenuPtr container) {
  // Ends the key entry ahead of the store test, so the typing is finished even when there is no
  // store to take the name.
  if (af != nullptr) af->fpa_termKey(af, 0, nullptr);
  if (t == nullptr) return;
  // The result is true for a duplicate and false for an accepted name. Reading it as a success
  // flag would swap the two paths.
  if (!t->editTableNameDone()) {
    (t->*redraw)();
    back(m);
    return;
  }
  debugLog("table name: a duplicate\n");
  // This path neither redraws nor goes back. The container passed on belongs to the same editor as
  // the store, so the repeated entry edits the same kind of table.
  qarn::duplicateNameNotice(m, kNameNoticeWaitMicroseconds, 3, container);
}

// Insert: a full table refuses with the notice; otherwise a new frequency entry starts.
template <class Store>
void insertPoint(Fp2_AFHandle* af, Fp2_MenuHandle* m, Store* t, Fp2_MenuPtr editor, Fp2_MenuPtr freqMenu) {
  if (t == nullptr) return;
  // Counted before anything is inserted: a table one point short of USER_TABLE_MAX_POINTS still
  // takes a point, and one at the limit is refused.
  if (t->getNumFrequencies(highlighted(t)) >= USER_TABLE_MAX_POINTS) {
    fpanel_tableFull();
    // A refusal ends on the editor's menu, so the frequency menu's keys are not offered for an
    // entry that was never started.
    goTo(m, editor);
    return;
  }
  // Changing a frequency opens the same AFUN_editTableFreq entry. What makes this one an insertion
  // is the store call here and the different menu whose keys end it.
  t->insertTableFreq();
  goTo(m, freqMenu);
  openAF(af, &AFUN_editTableFreq);
}

}  // namespace

// ---- MENU_TablesMenu ----

void W_I_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // Recorded before the list opens, and replaces whatever word an earlier opening from another
  // menu left there; otherwise key 1 and Done could lead to the offsets menu.
  rememberReturn(menuOf(menu, slot0), MENU_SensorCalTablesMenu, MENU_TablesMenu);
  if (CfTable* t = calTables("W_I_fp_execute_2")) t->editCalTables();
}

void W_J_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  rememberReturn(menuOf(menu, slot0), MENU_FDOTablesMenu, MENU_TablesMenu);
  if (FdoTable* t = offsetTables("W_J_fp_execute_2")) t->edit();
}

void W_d_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  if (result != nullptr) *result = linearityUnavailable(0);
}
void W_f_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  if (result != nullptr) *result = linearityUnavailable(1);
}
// 1 while the channel's override is "Atyp " (0): the key sets " Dtyp".
void W_c_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  // The answer is the value the key will set, not the present one: an override of 0 gives 1, and
  // any other value gives 0, so repeated presses alternate between the two.
  if (result != nullptr) *result = readEnum(IST_sense_v2p_override, 0) == 0 ? 1 : 0;
}
void W_e_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  if (result != nullptr) *result = readEnum(IST_sense_v2p_override, 1) == 0 ? 1 : 0;
}

// ---- the on/off functions' instances: the highlighted table + 1 ----

void W_p_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  // Tables count from 0 and instances from 1, so highlighted table 0 is instance 1. The 1u widens
  // the 16-bit index before the addition, so 65535 would give 65536 and not wrap to 0. Without a
  // store the result is left untouched.
  if (CfTable* t = calTables("W_p_fp_execRet_0"); t != nullptr && result != nullptr) *result = highlighted(t) + 1u;
}
void W_q_fp_execRet_0(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  if (FdoTable* t = offsetTables("W_q_fp_execRet_0"); t != nullptr && result != nullptr) *result = highlighted(t) + 1u;
}

// ---- MENU_SensorCalTablesMenu ----

void W_W_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // Differs from W_a_fp_execute_3 just in the routine name reported for a missing store; both keys
  // must go on leaving the list the same way.
  leaveList(menuOf(menu, slot0), calTables("W_W_fp_execute_2"), MENU_SensorCalTablesMenu);
}
void W_a_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  leaveList(menuOf(menu, slot0), calTables("W_a_fp_execute_3"), MENU_SensorCalTablesMenu);
}

void W_X_fp_execute_2(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (CfTable* t = calTables("W_X_fp_execute_2")) t->editCalValues();
}

void W_g_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  if (result != nullptr) *result = calTableKeyColour(0);
}
void W_h_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  if (result != nullptr) *result = calTableKeyColour(1);
}

void W_Y_fp_execute_2(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  calTableOnOff(menu, slot0, af, 0, &AFUN_tableOnOffChA);
}
void W_Z_fp_execute_2(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  calTableOnOff(menu, slot0, af, 1, &AFUN_tableOnOffChB);
}

// ---- MENU_FDOTablesMenu ----

void W_b_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  leaveList(menuOf(menu, slot0), offsetTables("W_b_fp_execute_3"), MENU_FDOTablesMenu);
}
void W_f_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  leaveList(menuOf(menu, slot0), offsetTables("W_f_fp_execute_3"), MENU_FDOTablesMenu);
}

void W_c_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (FdoTable* t = offsetTables("W_c_fp_execute_3")) t->editValues();
}

// Unlike the cal-factor keys, the colour here depends on the table alone, so no channel is looked
// at: 1 when usable, 9 when not.
void W_i_fp_execRet_1(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*, void*, void*) {
  if (result != nullptr) *result = usable(fdoTable) ? 1 : 9;
}

// No channel object is passed, in contrast to calTableOnOff; the on/off function is what tells the
// two channels' keys apart.
void W_d_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  fpanel_fdoTable_TableOnOff(menuOf(menu, slot0), af, &AFUN_FDOTableOnOffChA, MENU_FDOTablesMenu);
}
void W_e_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  fpanel_fdoTable_TableOnOff(menuOf(menu, slot0), af, &AFUN_FDOTableOnOffChB, MENU_FDOTablesMenu);
}

// ---- MENU_EditCalTableMenu ----

void W_g_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (CfTable* t = calTables("W_g_fp_execute_3")) t->editCalTablesScreen();
}

// Change: the hidden container's position for the highlighted field starts its entry.
void W_h_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  CfTable* t = calTables("W_h_fp_execute_3");
  // The menu handle is tested here because runKeyAction is called on it directly.
  if (t == nullptr || m == nullptr) return;
  // Field codes and container positions are not in step: 0 runs position 1, both 1 and 3 run
  // position 2, and 2 runs position 3. Codes 1 and 3 share an entry, but W_i_fp_execute_6 hands
  // the code itself to the store when the entry ends.
  switch (t->cf_changeType()) {
    case 0: m->runKeyAction(m, 1, MENU_hiddenMenu); break;
    case 1:
    case 3: m->runKeyAction(m, 2, MENU_hiddenMenu); break;
    case 2: m->runKeyAction(m, 3, MENU_hiddenMenu); break;
    // An unknown code is reported and no key action runs, so no entry starts.
    default: handle_assert_error("0", kFile, __LINE__);
  }
}

void W_i_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  insertPoint(af, menuOf(menu, slot0), calTables("W_i_fp_execute_3"), MENU_EditCalTableMenu,
              MENU_EditCalTable_FreqTerminationMenu);
}

void W_j_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  CfTable* t = calTables("W_j_fp_execute_3");
  if (t == nullptr) return;
  // No index is passed, as the store knows which entry is meant. The redraw has to follow; done
  // first, it would paint the table as it was before the deletion.
  t->deleteTableEntry();
  t->drawCfScreen();
}

// ---- MENU_EditFDOTableMenu ----

void W_k_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (FdoTable* t = offsetTables("W_k_fp_execute_3")) t->returnToFdoTablesScreen();
}

void W_l_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* m = menuOf(menu, slot0);
  FdoTable* t = offsetTables("W_l_fp_execute_3");
  if (t == nullptr || m == nullptr) return;
  // Held in a local, so the position that passes the range test is the one turned into a key
  // number.
  const int position = t->cursorPosition_q();
  if (position < 0 || position > 2) {
    handle_assert_error("0", kFile, __LINE__);
    return;
  }
  // Positions count from 0 and keys from 1: cursor position 0 runs key 1 and position 2 runs key
  // 3, while a position of 3 has already been refused above.
  m->runKeyAction(m, static_cast<int16_t>(position + 1), MENU_EditFDOTableMenu_Hidden);
}

void W_m_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  insertPoint(af, menuOf(menu, slot0), offsetTables("W_m_fp_execute_3"), MENU_EditFDOTableMenu,
              MENU_EditFDOTable_FreqTerminationMenu);
}

void W_n_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  FdoTable* t = offsetTables("W_n_fp_execute_3");
  if (t == nullptr) return;
  t->deleteTableEntry();
  t->drawTablePointsScreen();
}

// ---- MENU_EditFDOTableMenu_Hidden ----

void W_o_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  FdoTable* t = offsetTables("W_o_fp_execute_3");
  // Without a store neither the entry nor the menu changes, so the termination keys cannot appear
  // for an edit the store knows nothing of.
  if (t == nullptr) return;
  // The store is told which field is being edited before the entry opens, and the menu whose keys
  // end the entry comes last. The offset and name routines below keep this order.
  t->editTableFreq();
  openAF(af, &AFUN_editTableFreq);
  goTo(menuOf(menu, slot0), MENU_EditFDOTable_ChangeFreqTerminationMenu);
}

void W_p_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  FdoTable* t = offsetTables("W_p_fp_execute_3");
  if (t == nullptr) return;
  t->editTableOffset();
  openAF(af, &AFUN_editTableOffset);
  goTo(menuOf(menu, slot0), MENU_EditFDOTable_ChangeOffsetTerminationMenu);
}

void W_q_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  FdoTable* t = offsetTables("W_q_fp_execute_3");
  if (t == nullptr) return;
  t->editTableName();
  openAF(af, &AFUN_editTableName);
  goTo(menuOf(menu, slot0), MENU_EditFDOTable_ChangeNameTerminationMenu);
}

// ---- changed frequencies ----

void W_g_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // The unit travels as text and is all that differs between this key and the next, so it must
  // agree with the key's label.
  fpanel_changeCfFreqPoint("GHz", af, menuOf(menu, slot0), MENU_EditCalTableMenu);
}
void W_h_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  fpanel_changeCfFreqPoint("MHz", af, menuOf(menu, slot0), MENU_EditCalTableMenu);
}
void W_r_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  fpanel_changeFdoFreqPoint("GHz", af, menuOf(menu, slot0), MENU_EditFDOTableMenu);
}
void W_s_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  fpanel_changeFdoFreqPoint("MHz", af, menuOf(menu, slot0), MENU_EditFDOTableMenu);
}

// ---- changed values ----

void W_i_fp_execute_6(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  CfTable* t = calTables("W_i_fp_execute_6");
  if (t == nullptr) return;
  // The field code is asked for again at the end of the entry, so the cursor must still be on the
  // field where Change was pressed; otherwise the value is stored under another code.
  t->editTableCfDone(t->cf_changeType());
  t->drawCfScreen();
}

void W_t_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) {
  // Terminated before editTableOffsetDone, so that the store is called with the entry already
  // ended.
  if (af != nullptr) af->fpa_termKey(af, 0, nullptr);
  if (FdoTable* t = offsetTables("W_t_fp_execute_3")) {
    t->editTableOffsetDone();
    t->drawTablePointsScreen();
  }
  // Runs even when the store is missing, so the pop-up does not stay behind.
  endOffsetEntry(af);
}

void W_u_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle*, void*, void*, void*) { endOffsetEntry(af); }

// ---- changed names ----

void W_j_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // The redraw goes in as a member pointer because the two stores name that operation differently;
  // store, redraw and container must belong to the same editor.
  nameDone(af, menuOf(menu, slot0), calTables("W_j_fp_execute_6"), &CfTable::drawCfScreen, MENU_hiddenMenu);
}
void W_w_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  nameDone(af, menuOf(menu, slot0), offsetTables("W_w_fp_execute_3"), &FdoTable::drawTablePointsScreen,
           MENU_EditFDOTableMenu_Hidden);
}

// ---- inserted points ----

void W_N_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  // An insertion takes two entries. The shared routine receives this unit for the frequency, then
  // the function and menu for the cal factor that follows, and the editor's menu.
  fpanel_insertCfPoint("GHz", af, &AFUN_editTableCf, menuOf(menu, slot0), MENU_PopUpMenu7B, MENU_EditCalTableMenu);
}
void W_O_fp_execute_6(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  fpanel_insertCfPoint("MHz", af, &AFUN_editTableCf, menuOf(menu, slot0), MENU_PopUpMenu7B, MENU_EditCalTableMenu);
}
void W_x_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  fpanel_insertOffsetPoint("GHz", af, &AFUN_editTableOffset, menuOf(menu, slot0),
                           MENU_EditFDOTable_InsertOffsetTerminationMenu, MENU_EditFDOTableMenu);
}
void W_y_fp_execute_3(Fp2_Handle*, Fp2_AFHandle* af, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  fpanel_insertOffsetPoint("MHz", af, &AFUN_editTableOffset, menuOf(menu, slot0),
                           MENU_EditFDOTable_InsertOffsetTerminationMenu, MENU_EditFDOTableMenu);
}

void W_z_fp_execute_3(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  FdoTable* t = offsetTables("W_z_fp_execute_3");
  if (t == nullptr) return;
  // Second half of an offset insertion, after the frequency has been ended by one of the two unit
  // keys above; the store completes the point before the screen is redrawn.
  t->insertTableOffsetDone();
  t->drawTablePointsScreen();
}
