// MEMory handlers: catalogues, free memory, names and clearing of the cal-factor tables, the
// offset tables and the saved-state registers, and editing of the table selected for editing.
//
// Catalogues and lists are built in work areas of the connection's own task, sized for the
// longest answer (40 entries of 15-character names, 80 values); an answer that would not fit is
// cut after the last whole entry, never written past its area.
#include <cstdio>
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/cftables.h"
#include "src/meas/channel.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/saverecall.h"
#include "src/scpi/name_helpers.h"

namespace {

constexpr const char* kFile = "src/scpi/memory_ceng";
constexpr int kRegisters = 11;          // registers 0..10 reach MEMory
constexpr int kListSlots = USER_TABLE_MAX_POINTS;
constexpr size_t kNameBuffer = 64;      // longer names match no table or register
constexpr size_t kWorkBytes = 2048;     // 40 catalogue entries or 80 "%e" values with room

thread_local char catalogueWork[kWorkBytes];
thread_local char listWork[kWorkBytes];
thread_local char registerNames[kRegisters * (USER_TABLE_NAME_BYTES + 3) + 1];
thread_local char selectedName[USER_TABLE_NAME_BYTES + 1];

bool storesBuilt() { return cfTable != nullptr && fdoTable != nullptr && saveRecall != nullptr; }

HapCode answer(Nox_Block* out, const char* text, size_t length) {
  out->length = static_cast<uint32_t>(length);
  out->data = reinterpret_cast<const uint8_t*>(text);
  return hap_OK;
}

// Appends to a work area; false (and nothing appended) when the text would not fit.
struct Work {
  char* base;
  size_t size;
  size_t used = 0;
  bool cut = false;
  bool add(const char* text) {
    const size_t n = std::strlen(text);
    if (cut || used + n + 1 > size) {
      cut = true;
      return false;
    }
    std::memcpy(base + used, text, n + 1);
    used += n;
    return true;
  }
  // One catalogue or list entry, with its separator when it is not the first.
  bool entry(bool first, const char* text) {
    char sep[2] = {',', '\0'};
    if (cut) return false;
    const size_t n = std::strlen(text) + (first ? 0 : 1);
    if (used + n + 1 > size) {
      cut = true;
      return false;
    }
    if (!first) add(sep);
    return add(text);
  }
};

// A name copied into a bounded buffer; false when it does not fit (it then matches nothing).
bool copyName(const char* name, char (&buffer)[kNameBuffer]) {
  if (name == nullptr) name = "";
  const size_t n = std::strlen(name);
  if (n >= sizeof buffer) return false;
  std::memcpy(buffer, name, n + 1);
  return true;
}

template <class Store>
void tableEntries(Store* store, Work& w, bool& first) {
  for (unsigned short t = 0; t < Store::kTables; ++t) {
    unsigned char name[USER_TABLE_NAME_BYTES + 1] = {};
    store->getName(t, name);
    char e[USER_TABLE_NAME_BYTES + 32];
    std::snprintf(e, sizeof e, "\"%s,TABL,%d\"", reinterpret_cast<const char*>(name), store->getSizeBytes(t));
    if (!w.entry(first, e)) return;
    first = false;
  }
}

void registerEntries(Work& w, bool& first) {
  for (int16_t r = 1; r < kRegisters; ++r) {
    char name[USER_TABLE_NAME_BYTES + 1] = {};
    saveRecall->getName(r, name);
    char e[USER_TABLE_NAME_BYTES + 32];
    std::snprintf(e, sizeof e, "\"%s,STAT,%d\"", name, saveRecall->getSize(r));
    if (!w.entry(first, e)) return;
    first = false;
  }
}

uint16_t tablesAvailable() { return static_cast<uint16_t>(cfTable->getMemoryAvailable() + fdoTable->getMemoryAvailable()); }
uint16_t tablesUsed() { return static_cast<uint16_t>(cfTable->getMemoryUsed() + fdoTable->getMemoryUsed()); }

HapCode catalogue(Nox_Block* out, uint16_t used, uint16_t available, bool tables, bool registers) {
  if (!storesBuilt()) return hap_execGenError;
  Work w{catalogueWork, sizeof catalogueWork};
  char head[32];
  std::snprintf(head, sizeof head, "%u,%u,", static_cast<unsigned>(used), static_cast<unsigned>(available));
  w.add(head);
  bool first = true;
  if (tables) {
    tableEntries(cfTable, w, first);
    tableEntries(fdoTable, w, first);
  }
  if (registers) registerEntries(w, first);
  return answer(out, catalogueWork, w.used);
}

HapCode freeMemory(Nox_Block* out, uint16_t available, uint16_t used) {
  std::snprintf(catalogueWork, sizeof catalogueWork, "%u,%u", static_cast<unsigned>(available),
                static_cast<unsigned>(used));
  return answer(out, catalogueWork, std::strlen(catalogueWork));
}

// The table selected for editing: 0 none, 1 a cal-factor table, 2 an offset table.
int selection(unsigned short* table) {
  const unsigned short cf = cfTable->getSelectedTable();
  const unsigned short fdo = fdoTable->getSelectedTable();
  if (cf != INVALID_TABLE_NUM && fdo != INVALID_TABLE_NUM)
    handle_assert_error("fdoSelectedTable == INVALID_TABLE_NUM", kFile, __LINE__);
  if (cf != INVALID_TABLE_NUM && cf < CF_NUM_TABLES) {
    *table = cf;
    return 1;
  }
  if (fdo != INVALID_TABLE_NUM && fdo < FDO_NUM_TABLES) {
    *table = fdo;
    return 2;
  }
  return 0;
}

double stateDouble(Is_Handle* is, const Is_IdStruct* d, int32_t element, double fallback) {
  double v = fallback;
  if (is != nullptr) is->lockedGet(is, d, &v, element, nox_F64);
  else v = readState<double>(d, element, nox_F64, fallback);
  return v;
}

enum class ListKind { frequency, gain, loss };

void reportParameterText(const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, HAP_PARAMETER_ERROR, "%s", text);
}

// A channel that corrects with the edited cal-factor table takes its new reference cal factor.
void takeReferenceCalFactor(Is_Handle* is, unsigned short table) {
  unsigned short rcf = 0;
  if (cfTable->getRcf(table, &rcf) != 0) return;
  for (int ch = 0; ch < 2; ++ch) {
    uint8_t on = 0;
    uint16_t sel = INVALID_TABLE_NUM;
    if (is != nullptr) {
      is->lockedGet(is, IST_sense_corr_cset_state, &on, ch, nox_BOOLEAN);
      is->lockedGet(is, IST_sense_corr_cset_sel, &sel, ch, nox_U16);
    } else {
      on = readBool(IST_sense_corr_cset_state, ch) ? 1 : 0;
      sel = readState<uint16_t>(IST_sense_corr_cset_sel, ch, nox_U16, INVALID_TABLE_NUM);
    }
    if (on == 0 || sel != table) continue;
    const double v = rcf / 1000.0;
    if (channels[ch] != nullptr) channels[ch]->rcf = v;
    if (is != nullptr) is->lockedSet(is, IST_cal_rcf, &v, ch, nox_F64);
    else writeState<double>(IST_cal_rcf, ch, nox_F64, v);
  }
}

HapCode listSetter(ListKind kind, const Se_Fop* fop, Is_Handle* is) {
  if (!storesBuilt()) return hap_execGenError;
  double lo = 0, hi = 0;
  switch (kind) {
    case ListKind::frequency:
      lo = stateDouble(is, IST_conf_frequency_min, 0, 1e3);
      hi = stateDouble(is, IST_conf_frequency_max, 0, 1e12);
      break;
    case ListKind::gain:
      lo = stateDouble(is, IST_sense_corr_gain1_mag_min, 0, 0.01);
      hi = stateDouble(is, IST_sense_corr_gain1_mag_max, 0, 1.5);
      break;
    case ListKind::loss:
      lo = stateDouble(is, IST_sense_corr_loss1_mag_min, 0, -0.5);
      hi = stateDouble(is, IST_sense_corr_loss1_mag_max, 0, 0.99);
      break;
  }
  unsigned short table = INVALID_TABLE_NUM;
  const int selected = selection(&table);
  if (selected == 0) return HAP_SETTINGS_CONFLICT;

  double values[kListSlots];
  unsigned short count = 0;
  bool blocked = false;
  bool orderReported = false;
  HapCode result = hap_OK;
  const int slots = fop != nullptr && fop->parms != nullptr ? (fop->count < kListSlots ? fop->count : kListSlots) : 0;
  for (int i = 0; i < slots; ++i) {
    const Scpi_ParmValue* p = fop->parms[i];
    if (p == nullptr || p->kind != se_dtNumber) continue;
    const double v = p->data.number.wide.f64;
    if (v > hi || v < lo) {
      result = hap_argOutOfRange;
      blocked = true;
    }
    if (kind == ListKind::frequency && count > 0 && !(v > values[count - 1])) {
      if (!orderReported) reportParameterText("Frequency list must be in ascending order");
      orderReported = true;
      blocked = true;
    }
    values[count++] = kind == ListKind::loss ? 1.0 - v : v;
  }
  if (blocked) return result;

  // The cleared list and the new one reach the table's file as one store.
  if (kind == ListKind::frequency) {
    if (selected == 1) {
      cfTable->beginChange();
      cfTable->clearFreqPts(table);
      cfTable->newFrequencies(values, count);
      cfTable->endChange();
    } else {
      fdoTable->beginChange();
      fdoTable->clearFreqPts(table);
      fdoTable->newFrequencies(values, count);
      fdoTable->endChange();
    }
    return hap_OK;
  }
  if (selected == 1) {
    cfTable->beginChange();
    cfTable->clearCfPts(table);
    cfTable->newCfs(values, count);
    cfTable->endChange();
    takeReferenceCalFactor(is, table);
  } else {
    fdoTable->beginChange();
    fdoTable->clearOffsetPts(table);
    fdoTable->newOffsets(values, count);
    fdoTable->endChange();
  }
  return hap_OK;
}

HapCode listQuery(ListKind kind, Nox_Block* out) {
  out->length = 0;
  out->data = reinterpret_cast<const uint8_t*>(listWork);
  listWork[0] = '\0';
  if (!storesBuilt()) return hap_execGenError;
  unsigned short table = INVALID_TABLE_NUM;
  const int selected = selection(&table);
  if (selected == 0) return HAP_SETTINGS_CONFLICT;
  double values[USER_TABLE_SLOTS] = {};
  unsigned short n = 0;
  if (kind == ListKind::frequency)
    n = selected == 1 ? cfTable->getFrequencies(values) : fdoTable->getFrequencies(values);
  else
    n = selected == 1 ? cfTable->getCfs(values) : fdoTable->getOffsets(values);
  if (n > USER_TABLE_SLOTS) n = USER_TABLE_SLOTS;
  Work w{listWork, sizeof listWork};
  for (unsigned short i = 0; i < n; ++i) {
    char e[32];
    std::snprintf(e, sizeof e, "%e", kind == ListKind::loss ? 100.0 - values[i] : values[i]);
    if (!w.entry(i == 0, e)) break;
  }
  return answer(out, listWork, w.used);
}

}  // namespace

HapCode mem_cat_all_q(Nox_Block* out) {
  if (!storesBuilt()) return hap_execGenError;
  const uint16_t used = static_cast<uint16_t>(tablesUsed() + saveRecall->getMemoryUsed());
  const uint16_t available = static_cast<uint16_t>(tablesAvailable() + saveRecall->getMemoryAvailable());
  return catalogue(out, used, available, true, true);
}

HapCode mem_cat_tbl_q(Nox_Block* out) {
  if (!storesBuilt()) return hap_execGenError;
  return catalogue(out, tablesUsed(), tablesAvailable(), true, false);
}

HapCode mem_cat_stat_q(Nox_Block* out) {
  if (!storesBuilt()) return hap_execGenError;
  return catalogue(out, saveRecall->getMemoryUsed(), saveRecall->getMemoryAvailable(), false, true);
}

HapCode mem_free_all_q(Nox_Block* out) {
  if (!storesBuilt()) return hap_execGenError;
  return freeMemory(out, static_cast<uint16_t>(tablesAvailable() + saveRecall->getMemoryAvailable()),
                    static_cast<uint16_t>(tablesUsed() + saveRecall->getMemoryUsed()));
}

HapCode mem_free_tabl_q(Nox_Block* out) {
  if (!storesBuilt()) return hap_execGenError;
  return freeMemory(out, tablesAvailable(), tablesUsed());
}

HapCode mem_free_stat_q(Nox_Block* out) {
  if (!storesBuilt()) return hap_execGenError;
  return freeMemory(out, saveRecall->getMemoryAvailable(), saveRecall->getMemoryUsed());
}

HapCode mem_free_nst_q(uint16_t* out) {
  *out = 10;
  return hap_OK;
}

HapCode mem_cle_name(const char* name) {
  if (!storesBuilt()) return hap_execGenError;
  char n[kNameBuffer];
  if (!copyName(name, n)) return hap_illegalParmValue;
  unsigned short t = 0;
  if (cfTable->isTableName(n, &t) == 1) {
    cfTable->clearTable(t);
    return hap_OK;
  }
  if (fdoTable->isTableName(n, &t) == 1) {
    fdoTable->clearTable(t);
    return hap_OK;
  }
  int16_t r = 0;
  if (saveRecall->isRegisterName(n, &r) == 1) {
    saveRecall->clearRegister(r);
    return hap_OK;
  }
  return hap_illegalParmValue;
}

HapCode mem_cle_tabl() {
  if (!storesBuilt()) return hap_execGenError;
  if (cfTable->clearSelectedTable() == 0) return hap_OK;
  if (fdoTable->clearSelectedTable() == 0) return hap_OK;
  return HAP_SETTINGS_CONFLICT;
}

HapCode mem_stat_cat_q(Nox_Block* out) {
  if (!storesBuilt()) return hap_execGenError;
  Work w{registerNames, sizeof registerNames};
  for (int16_t r = 0; r < kRegisters; ++r) {
    char name[USER_TABLE_NAME_BYTES + 1] = {};
    saveRecall->getName(r, name);
    char e[USER_TABLE_NAME_BYTES + 3];
    std::snprintf(e, sizeof e, "\"%s\"", name);
    if (!w.entry(r == 0, e)) break;
  }
  return answer(out, registerNames, w.used);
}

HapCode mem_stat_def(const char* name, uint16_t reg) {
  if (!storesBuilt()) return hap_execGenError;
  char n[kNameBuffer];
  if (!copyName(name, n) || !validName(n)) return hap_illegalParmValue;
  if (reg >= kRegisters) return hap_argOutOfRange;
  unsigned short t = 0;
  if (cfTable->isTableName(n, &t) == 1) return HAP_FILE_NAME_ERROR;
  if (saveRecall->changeName(static_cast<int16_t>(reg), n) != 0) return HAP_FILE_NAME_ERROR;
  return hap_OK;
}

HapCode mem_stat_def_q(const char* name, uint16_t* out) {
  if (!storesBuilt()) return hap_execGenError;
  char n[kNameBuffer];
  if (!copyName(name, n) || !validName(n)) return hap_illegalParmValue;
  int16_t r = 0;
  if (saveRecall->getRegisterNumber(n, &r) != 0) return HAP_FILE_NAME_ERROR;
  *out = static_cast<uint16_t>(r);
  return hap_OK;
}

HapCode mem_tabl_sel(const char* name) {
  if (!storesBuilt()) return hap_execGenError;
  char n[kNameBuffer];
  if (!copyName(name, n)) return hap_illegalParmValue;
  unsigned short t = 0;
  if (cfTable->isTableName(n, &t) == 1) {
    cfTable->select(t);
    fdoTable->select(INVALID_TABLE_NUM);
    return hap_OK;
  }
  if (fdoTable->isTableName(n, &t) == 1) {
    fdoTable->select(t);
    cfTable->select(INVALID_TABLE_NUM);
    return hap_OK;
  }
  return hap_illegalParmValue;
}

HapCode mem_tabl_sel_q(Nox_Block* out) {
  selectedName[0] = '\0';
  if (storesBuilt()) {
    unsigned short t = 0;
    const int kind = selection(&t);
    unsigned char name[USER_TABLE_NAME_BYTES + 1] = {};
    if (kind == 1) cfTable->getName(t, name);
    if (kind == 2) fdoTable->getName(t, name);
    std::snprintf(selectedName, sizeof selectedName, "%s", reinterpret_cast<const char*>(name));
  }
  return answer(out, selectedName, std::strlen(selectedName));
}

HapCode mem_tabl_move(const char* oldName, const char* newName) {
  if (!storesBuilt()) return hap_execGenError;
  char from[kNameBuffer], to[kNameBuffer];
  if (!copyName(oldName, from) || !copyName(newName, to) || !validName(from) || !validName(to))
    return hap_illegalParmValue;
  unsigned short t = 0;
  int16_t r = 0;
  if (cfTable->isTableName(to, &t) == 1 || saveRecall->isRegisterName(to, &r) == 1 ||
      fdoTable->isTableName(to, &t) == 1)
    return HAP_FILE_NAME_ERROR;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(to);
  if (cfTable->isTableName(from, &t) == 1) return cfTable->changeName(t, bytes) == 0 ? hap_OK : hap_illegalParmValue;
  if (fdoTable->isTableName(from, &t) == 1) return fdoTable->changeName(t, bytes) == 0 ? hap_OK : hap_illegalParmValue;
  return HAP_FILE_NAME_NOT_FOUND;
}

HapCode mem_tabl_freq(const Se_Fop* fop, Is_Handle* is) { return listSetter(ListKind::frequency, fop, is); }
HapCode mem_tabl_gain_magn(const Se_Fop* fop, Is_Handle* is) { return listSetter(ListKind::gain, fop, is); }
HapCode mem_tabl_loss_magn(const Se_Fop* fop, Is_Handle* is) { return listSetter(ListKind::loss, fop, is); }

HapCode mem_tabl_freq_q(Nox_Block* out) { return listQuery(ListKind::frequency, out); }
HapCode mem_tabl_gain_magn_q(Nox_Block* out) { return listQuery(ListKind::gain, out); }
HapCode mem_tabl_loss_magn_q(Nox_Block* out) { return listQuery(ListKind::loss, out); }

HapCode mem_tabl_freq_poin_q(double* out) {
  unsigned short t = 0;
  const int kind = storesBuilt() ? selection(&t) : 0;
  if (kind == 0) *out = 9.91e37;
  else *out = kind == 1 ? cfTable->getNumFrequencies(t) : fdoTable->getNumFrequencies(t);
  return hap_OK;
}

HapCode mem_tabl_gain_magn_poin_q(double* out) {
  unsigned short t = 0;
  const int kind = storesBuilt() ? selection(&t) : 0;
  if (kind == 0) *out = 9.91e37;
  else *out = kind == 1 ? cfTable->getNumCfs(t) : fdoTable->getNumOffsets(t);
  return hap_OK;
}
