// A small front-panel description over the evaluator tests' state vector: a catalogue of a few
// messages, three menus, hard-key bindings, active functions of kinds 0, 1 and 2 over function
// codes that store into the state vector, and stand-in disciplines that read and write through
// the engine's utilities and record what reaches their instances.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "framework/fpanel/fp2disc.h"
#include "framework/semeval/tests/se_fixture.h"
#include "framework/semeval/tests/se_records.h"
#include "framework/units/suds.h"

namespace fpfix {

using namespace sefix;

inline const uint8_t& tablesMode() {
  static const uint8_t mode = FP2_USE_TABLES;
  return mode;
}

// ---- messages ----
inline const uint8_t langMap[] = {1, 0};  // default language 1, its text first
#define FPFIX_MESS(name, id, text)                                        \
  inline const char* const name##_texts[] = {text};                     \
  inline const Mcat_MessageNode name##_node = {langMap, id, name##_texts}; \
  inline const Mcat_MessageNode* const MESS_##name = &name##_node
FPFIX_MESS(root, 0, "Root");
FPFIX_MESS(other, 1, "Other");
FPFIX_MESS(k0, 2, "Key0");
FPFIX_MESS(k2, 3, "Go");
FPFIX_MESS(power, 4, "Power %s");
FPFIX_MESS(off, 5, "Off");
FPFIX_MESS(on, 6, "On");
FPFIX_MESS(help, 7, "Help text");
FPFIX_MESS(fmtHz, 8, "%s%sHz");
FPFIX_MESS(fmtS, 9, "%s");
FPFIX_MESS(fmtF, 10, "%f");
FPFIX_MESS(fmtHd, 11, "%hd");
FPFIX_MESS(fmt5b, 12, "<%5b>");
FPFIX_MESS(fmt05b, 13, "%05b");
FPFIX_MESS(fmtB, 14, "%b");
FPFIX_MESS(fmtNone, 15, "Hz");
FPFIX_MESS(fmtLf, 16, "%lf");
FPFIX_MESS(fmtLong, 17,
           "%s%s.........................................................................."
           "..........................................................................."
           "...........................................");
FPFIX_MESS(fmtWide, 18,
           "%s%s----------------------------------------------------------------------------"
           "------------------------");
#undef FPFIX_MESS
inline const Mcat_MessageNode* const messages[] = {
    &root_node,  &other_node, &k0_node,    &k2_node,    &power_node, &off_node,
    &on_node,    &help_node,  &fmtHz_node, &fmtS_node,  &fmtF_node,  &fmtHd_node,
    &fmt5b_node, &fmt05b_node, &fmtB_node, &fmtNone_node, &fmtLf_node, &fmtLong_node, &fmtWide_node};
inline const Mcat_TableNode mcatTable = {19, messages, nullptr};
inline int version400(const void*) { return 400; }
inline const Mcat_Info mcatInfo = {{version400, nox_infoFail}, {}, 2, 0, 19, &mcatTable};

// ---- what the generated routines did ----
struct Trace {
  std::vector<std::string> events;
  uint32_t branch = 0;  // what the value routines return
  void add(const std::string& e) { events.push_back(e); }
};
inline Trace* trace = nullptr;

#define FPFIX_ACTION(name)                                                                   \
  inline void act_##name(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) { \
    trace->add(#name);                                                                       \
  }
FPFIX_ACTION(normal10)
FPFIX_ACTION(shifted10)
FPFIX_ACTION(pressed0)
FPFIX_ACTION(entryOther)
FPFIX_ACTION(exitOther)
FPFIX_ACTION(a)
FPFIX_ACTION(b)
FPFIX_ACTION(after)
#undef FPFIX_ACTION
inline void ret_branch(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, uint32_t* result, void*,
                       void*, void*) {
  *result = trace->branch;
}

inline void executeHook(Fp2_Handle* fp, Fp2_MenuHandle* menu, Fp2_ActionFn routine) {
  routine(fp, fp->af, menu, fp->slots[0], fp->slots[1], fp->slots[2]);
}
inline uint32_t execRetHook(Fp2_Handle* fp, Fp2_MenuHandle* menu, Fp2_ExecRetFn routine) {
  uint32_t result = 0;
  routine(fp, fp->af, menu, &result, fp->slots[0], fp->slots[1], fp->slots[2]);
  return result;
}

constexpr Fp2_OpNode action(Fp2_ActionFn f, const Fp2_OpNode* next = nullptr) {
  return Fp2_OpNode{next, fp2_opExecute, {.action = {f}}};
}

// ---- function codes over the state vector ----
struct Codes {
  double stepSize = 1e-3;
  Ops power{se_anySetF64, se_queryF64};
  Ops mode{se_anySetEnum, se_queryEnum};
  Ops state{se_anySetBool, se_queryBool};
  NodeCode powerCode{&IST_power, power, storeOnly};
  NodeCode modeCode{&IST_mode, mode, storeOnly};
  NodeCode stateCode{&IST_state, state, storeOnly};
  // Parameters edited through the real disciplines.
  double freqStep = 1000.0;
  double freqLimits[2] = {0.0, 1e9};
  int32_t levelLimits[2] = {-1000, 1000};
  int32_t choiceStep = 1;
  int32_t choiceLimits[2] = {0, 2};
  Ops freq{se_anySetF64, se_queryF64};
  Ops level{se_anySetI32, se_queryI32};
  Ops choice{se_anySetEnum, se_queryEnum};
  Ops flag{se_anySetBool, se_queryBool};
  Ops text{se_actSetStringPtr, se_queryStringPtr};
  NodeCode freqCode{&IST_scale, freq, storeOnly};
  NodeCode levelCode{&IST_level, level, storeOnly};
  NodeCode choiceCode{&IST_mode, choice, storeOnly};
  NodeCode flagCode{&IST_state, flag, storeOnly};
  NodeCode textCode{&IST_name, text, storeOnly};
  Codes() {
    power.stateLimits(&IST_power_max, &IST_power_min);
    power.steps(&stepSize, se_anySetF64);
    freq.limits(&freqLimits[1], &freqLimits[0]).steps(&freqStep, se_anySetF64);
    level.limits(&levelLimits[1], &levelLimits[0]);
    choice.limits(&choiceLimits[1], &choiceLimits[0]).steps(&choiceStep, se_anySetEnum);
    choice.stepFlags = SE_FLAG_CLIP;
    powerCode.table.next = &modeCode.table;
    modeCode.table.next = &stateCode.table;
    stateCode.table.next = &freqCode.table;
    freqCode.table.next = &levelCode.table;
    levelCode.table.next = &choiceCode.table;
    choiceCode.table.next = &flagCode.table;
    flagCode.table.next = &textCode.table;
  }
};
inline const Se_FcodeBodyS* FCOD_power = nullptr;
inline const Se_FcodeBodyS* FCOD_mode = nullptr;
inline const Se_FcodeBodyS* FCOD_state = nullptr;
inline const Se_FcodeBodyS* FCOD_freq = nullptr;
inline const Se_FcodeBodyS* FCOD_level = nullptr;
inline const Se_FcodeBodyS* FCOD_choice = nullptr;
inline const Se_FcodeBodyS* FCOD_flag = nullptr;
inline const Se_FcodeBodyS* FCOD_text = nullptr;

// ---- stand-in disciplines ----
struct StandIn {
  Fp2_Instance inst;
  std::vector<std::pair<int, int>> keys;  // code, source
  int closes = 0;
  bool open = false;
};
inline StandIn instances[8];
inline int opens = 0;
inline HapCode keyResult = hap_OK;

inline void siClose(Fp2_Instance* d) {
  auto* s = reinterpret_cast<StandIn*>(d);
  s->closes++;
  s->open = false;
}
inline HapCode siKey(Fp2_Instance* d, int16_t code, uint32_t source) {
  reinterpret_cast<StandIn*>(d)->keys.push_back({code, static_cast<int>(source)});
  return keyResult;
}
inline const Fp2_InstanceOps siOps = {siClose, siKey, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr};
// Each open takes a fresh stand-in, so a closed one keeps its count.
inline Fp2_Instance* siOpen(const Fp2_Discipline*, Fp2_AFHandle*, const Fp2_AFPtr* record,
                            int16_t* subops) {
  if (opens >= 8) return nullptr;
  StandIn& s = instances[opens++];
  s = StandIn{};
  s.open = true;
  s.inst = {&siOps, nullptr, record, subops, 0, 0};
  return &s.inst;
}

inline HapCode siGet(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v, const uint8_t* mode,
                     va_list* args) {
  return fp2u_semEvaluate(af, r, 1, &v, mode, args);
}
inline HapCode siSet(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v, const Fp2_SuffixData*,
                     const uint8_t* mode, va_list* args) {
  return fp2u_semEvaluate(af, r, 0, &v, mode, args);
}
// Common values: doubles of the number records, u32 of the enumeration and boolean ones.
inline bool isBool(const Fp2_AFPtr* r) { return *(*r)->fcode == FCOD_state; }
inline HapCode siGetCommon(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out, int32_t common,
                           const uint8_t* mode, va_list* args) {
  Fp2_Value v{};
  if (common == fp2_commonDouble) {
    v.v.kind = se_dtNumber;
    v.v.lead.valueType = nox_F64;
  } else {
    v.v.kind = isBool(r) ? se_dtBoolean : se_dtEnum;
  }
  Fp2_Value* pv = &v;
  HapCode rc = fp2u_semEvaluate(af, r, 1, &pv, mode, args);
  if (rc != hap_OK) return rc;
  if (common == fp2_commonDouble)
    *static_cast<double*>(out) = v.v.data.number.wide.f64;
  else
    *static_cast<uint32_t*>(out) =
        isBool(r) ? v.v.lead.boolValue : static_cast<uint32_t>(v.v.lead.enumValue);
  return hap_OK;
}
inline HapCode siSetCommon(Fp2_AFHandle* af, const Fp2_AFPtr* r, const void* value, int32_t common,
                           const Fp2_SuffixData*, const uint8_t* mode, va_list* args) {
  Fp2_Value v{};
  if (common == fp2_commonDouble) {
    v.v.kind = se_dtNumber;
    v.v.lead.valueType = nox_F64;
    v.v.data.number.wide.f64 = *static_cast<const double*>(value);
  } else if (isBool(r)) {
    v.v.kind = se_dtBoolean;
    v.v.lead.boolValue = static_cast<uint8_t>(*static_cast<const uint32_t*>(value) != 0);
  } else {
    v.v.kind = se_dtEnum;
    v.v.lead.enumValue = static_cast<int32_t>(*static_cast<const uint32_t*>(value));
  }
  Fp2_Value* pv = &v;
  return fp2u_semEvaluate(af, r, 0, &pv, mode, args);
}
inline const Fp2_Discipline discStandIn = {siOpen, nullptr, siGetCommon, siSetCommon,
                                           siGet,  siSet,   nullptr,     nullptr};
inline const Fp2_Discipline* const DISC_standIn = &discStandIn;

// ---- suffixes: W, %, dBm, dB with the instrument's coupling lists ----
inline const int16_t group0 = 0, group1 = 1, group2 = 2;
extern const Fp2_SuffPtr SUFF_watt, SUFF_pct, SUFF_dbm, SUFF_db;
inline const Fp2_SuffPtr* const listW[] = {&SUFF_watt, nullptr};
inline const Fp2_SuffPtr* const listWPct[] = {&SUFF_watt, &SUFF_pct, nullptr};
inline const Fp2_SuffPtr* const listDbm[] = {&SUFF_dbm, nullptr};
inline const Fp2_SuffPtr* const listDbmDb[] = {&SUFF_dbm, &SUFF_db, nullptr};
inline const Fp2_SuffixCoupling couplingW[] = {
    {&group1, listW}, {&group0, listWPct}, {&group2, listWPct}, {nullptr, nullptr}};
inline const Fp2_SuffixCoupling couplingDbm[] = {
    {&group1, listDbm}, {&group0, listDbmDb}, {nullptr, nullptr}};
inline const Fp2_SuffixData suffWatt = {&sud_sud_watt, nullptr, nullptr, nullptr, -128, -128, -128,
                                        10, couplingW};
inline const Fp2_SuffixData suffPct = {nullptr, nullptr, nullptr, nullptr, -128, -128, -128, 10,
                                       nullptr};
inline const Fp2_SuffixData suffDbm = {&sud_sud_dbm, nullptr, nullptr, nullptr, -3, 2, 0, 10,
                                       couplingDbm};
inline const Fp2_SuffixData suffDb = {nullptr, nullptr, nullptr, nullptr, -128, -128, -128, 10,
                                      nullptr};
inline const Fp2_SuffPtr SUFF_watt = &suffWatt;
inline const Fp2_SuffPtr SUFF_pct = &suffPct;
inline const Fp2_SuffPtr SUFF_dbm = &suffDbm;
inline const Fp2_SuffPtr SUFF_db = &suffDb;
inline const Fp2_SuffPtr* const powerSuffixes[] = {&SUFF_dbm, &SUFF_watt};
inline const Fp2_UnitData UNIT_power = {&sud_sud_watt, powerSuffixes, 2, nullptr, 0, nullptr};
inline const int16_t* const powerCursors[] = {&group0, nullptr};  // dBm has cursor group 0
inline const Fp2_AFUnits powerUnits = {&UNIT_power, powerCursors, &group1};

// ---- active functions ----
inline const Fp2_SubOpNode channelOne = {nullptr, fp2_subConst, {.constant = 1}};
inline const Fp2_SubOpNode threeC = {nullptr, fp2_subConst, {.constant = 2}};
inline const Fp2_SubOpNode threeB = {&threeC, fp2_subConst, {.constant = 2}};
inline const Fp2_SubOpNode threeA = {&threeB, fp2_subConst, {.constant = 1}};
extern const Fp2_AFPtr AFUN_mode;
inline const Fp2_SubOpNode fromMode = {nullptr, fp2_subAF, {.af = &AFUN_mode}};

inline const Fp2_EnumEntry entryOff = {&MESS_off, 0};
inline const Fp2_EnumEntry entryOn = {&MESS_on, 1};
inline const Fp2_EnumEntry* const onOffEntries[] = {&entryOff, &entryOn};
inline const Fp2_EnumTable onOff = {2, onOffEntries};

inline Fp2_AFData afPower = {&FCOD_power, &DISC_standIn, &MESS_power, &channelOne, 0, 0, 1,
                             0, 0, fp2_afNumber, nullptr, nullptr, nullptr, &powerUnits, nullptr};
// The power of the channel the mode parameter names.
inline Fp2_AFData afPowerByMode = {&FCOD_power, &DISC_standIn, &MESS_power, &fromMode, 0, 0, 1,
                                   0, 0, fp2_afNumber, nullptr, nullptr, nullptr, &powerUnits,
                                   nullptr};
// Three sub-op nodes for a function code that needs two.
inline Fp2_AFData afPowerThree = {&FCOD_power, &DISC_standIn, &MESS_power, &threeA, 0, 0, 2,
                                  0, 0, fp2_afNumber, nullptr, nullptr, nullptr, &powerUnits,
                                  nullptr};
inline Fp2_AFData afMode = {&FCOD_mode, &DISC_standIn, &MESS_other, nullptr, 0, 0, 0,
                            0, 0, fp2_afEnum, nullptr, nullptr, nullptr, nullptr, &onOff};
inline Fp2_AFData afState = {&FCOD_state, &DISC_standIn, &MESS_on, nullptr, 0, 0, 0,
                             0, 0, fp2_afEnum, nullptr, nullptr, nullptr, nullptr, &onOff};
// A nested record on level 1.
inline Fp2_AFData afNested = {&FCOD_mode, &DISC_standIn, &MESS_other, nullptr, 0, 1, 0,
                              0, 0, fp2_afEnum, nullptr, nullptr, nullptr, nullptr, &onOff};
inline const Fp2_AFPtr AFUN_power = &afPower;
inline const Fp2_AFPtr AFUN_powerByMode = &afPowerByMode;
inline const Fp2_AFPtr AFUN_powerThree = &afPowerThree;
inline const Fp2_AFPtr AFUN_mode = &afMode;
inline const Fp2_AFPtr AFUN_state = &afState;
inline const Fp2_AFPtr AFUN_nested = &afNested;

// ---- records over the real disciplines ----
// A frequency in Hz with a digit cursor from 10^-3 to 10^2 (start on 10^0), as the instrument's
// frequency suffix; the same with a record that never enters knob mode.
extern const Fp2_MenuPtr MENU_other;
inline const Fp2_NumberFormat fmtFreq = {&MESS_fmtHz, 127, 5, -3, 0, 0, '0'};
inline const Fp2_SuffixData suffHz = {nullptr, &MENU_other, &fmtFreq, &fmtFreq, -3, 2, 0, 10,
                                      nullptr};
inline const Fp2_SuffPtr SUFF_hz = &suffHz;
inline const Fp2_SuffPtr* const hzSuffixes[] = {&SUFF_hz};
inline const Fp2_UnitData UNIT_frequency = {nullptr, hzSuffixes, 1, nullptr, 0, nullptr};
inline const Fp2_AFUnits freqUnits = {&UNIT_frequency, nullptr, nullptr};
inline const Fp2_EnumEntry entryA = {&MESS_off, 0};
inline const Fp2_EnumEntry entryB = {&MESS_on, 1};
inline const Fp2_EnumEntry entryC = {&MESS_other, 2};
inline const Fp2_EnumEntry* const choiceEntries[] = {&entryA, &entryB, &entryC};
inline const Fp2_EnumTable choices = {3, choiceEntries};

inline Fp2_AFData afFreq = {&FCOD_freq, &DISC_std_float64, &MESS_other, nullptr, 0, 0, 0,
                            0, 0, fp2_afNumber, nullptr, nullptr, nullptr, &freqUnits, nullptr};
inline Fp2_AFData afFreqNoKnob = {&FCOD_freq, &DISC_std_float64, &MESS_other, nullptr, 0, 0, 0,
                                  FP2D_KNOB_NEVER, 0, fp2_afNumber, nullptr, nullptr, nullptr,
                                  &freqUnits, nullptr};
inline Fp2_AFData afLevel = {&FCOD_level, &DISC_std_int32Decimal, &MESS_other, nullptr, 0, 0, 0,
                             0, 0, fp2_afNumber, nullptr, nullptr, nullptr, nullptr, nullptr};
inline Fp2_AFData afChoice = {&FCOD_choice, &DISC_std_enum, &MESS_other, nullptr, 0, 0, 0,
                              0, 0, fp2_afEnum, nullptr, nullptr, nullptr, nullptr, &choices};
inline Fp2_AFData afFlag = {&FCOD_flag, &DISC_std_boolean, &MESS_on, nullptr, 0, 0, 0,
                            0, 0, fp2_afEnum, nullptr, nullptr, nullptr, nullptr, &onOff};
inline Fp2_AFData afText = {&FCOD_text, &DISC_std_string, &MESS_other, nullptr, 0, 0, 0,
                            0, 0, fp2_afText, nullptr, nullptr, nullptr, nullptr, nullptr};
inline Fp2_AFData afName = {&FCOD_text, &DISC_plendar_stringRecall, &MESS_other, nullptr, 0, 0,
                            0, FP2D_KNOB_NEVER, 0, fp2_afText, nullptr, nullptr, nullptr, nullptr,
                            nullptr};
inline const Fp2_AFPtr AFUN_freq = &afFreq;
inline const Fp2_AFPtr AFUN_freqNoKnob = &afFreqNoKnob;
inline const Fp2_AFPtr AFUN_level = &afLevel;
inline const Fp2_AFPtr AFUN_choice = &afChoice;
inline const Fp2_AFPtr AFUN_flag = &afFlag;
inline const Fp2_AFPtr AFUN_text = &afText;
inline const Fp2_AFPtr AFUN_name = &afName;

// ---- menus ----
extern const Fp2_MenuPtr MENU_root, MENU_other;
inline const Fp2_OpNode titleRoot = {nullptr, fp2_opTitle, {.message = {&MESS_root}}};
inline const Fp2_OpNode titleOther = {nullptr, fp2_opTitle, {.message = {&MESS_other}}};
inline const Fp2_OpNode labelK0 = {nullptr, fp2_opLabel, {.label = {&MESS_k0, 0, {}}}};
inline const Fp2_OpNode labelK2 = {nullptr, fp2_opLabel, {.label = {&MESS_k2, 0, {}}}};
inline const Fp2_OpNode labelPower = {
    nullptr, fp2_opValueLabel, {.valueLabel = {&MESS_power, 0, {}, &AFUN_power}}};
inline const Fp2_OpNode pressed0 = action(act_pressed0);
inline const Fp2_OpNode openOther = {nullptr, fp2_opOpenMenu, {.openMenu = {&MENU_other, -1}}};
inline const Fp2_OpNode selectPower = {nullptr, fp2_opSelect, {.af = {&AFUN_power}}};
inline const Fp2_KeyData key0 = {2, &labelK0, &pressed0, nullptr, nullptr};
inline const Fp2_KeyData keyBlank = {1, nullptr, nullptr, nullptr, nullptr};
inline const Fp2_KeyData key2 = {2, &labelK2, &openOther, nullptr, nullptr};
inline const Fp2_KeyData keySelect = {2, &labelK0, &selectPower, nullptr, nullptr};
inline const Fp2_KeyPtr KEY_0 = &key0, KEY_blank = &keyBlank, KEY_2 = &key2,
                        KEY_select = &keySelect;
inline const Fp2_KeyPtr* const rootKeys[] = {&KEY_0, &KEY_blank, &KEY_2, &KEY_select};
inline const Fp2_OpNode entryOther = action(act_entryOther);
inline const Fp2_OpNode exitOther = action(act_exitOther);
inline const Fp2_KeyPtr* const otherKeys[] = {&KEY_2};
inline const Fp2_MenuData menuRoot = {&titleRoot, 4, rootKeys, 0, nullptr, nullptr, nullptr, 0};
inline const Fp2_MenuData menuOther = {&titleOther, 1, otherKeys, 0, &entryOther, &exitOther,
                                       nullptr, 0};
inline const Fp2_MenuPtr MENU_root = &menuRoot;
inline const Fp2_MenuPtr MENU_other = &menuOther;

inline int version320(const void*) { return 320; }
inline const Fp2_MenuInfo menuInfo = {{version320, nox_infoFail}, nullptr, &MENU_root, 6, 80, 15,
                                      {"<", ">", "[", "]"}, nullptr};

// ---- hard keys ----
inline const Fp2_OpNode normal10 = action(act_normal10);
inline const Fp2_OpNode shifted10 = action(act_shifted10);
inline const Fp2_OpNode openOtherKey = {nullptr, fp2_opOpenMenu, {.openMenu = {&MENU_other, 0}}};
inline const Fp2_OpNode openOtherCurrent = {nullptr, fp2_opOpenMenu,
                                            {.openMenu = {&MENU_other, -1}}};
inline const Fp2_OpNode press0 = {nullptr, fp2_opPressKey, {.press = {0, 0}}};
inline const Fp2_OpNode press1 = {nullptr, fp2_opPressKey, {.press = {1, 0}}};
inline const Fp2_KeyBinding bindings[] = {
    {10, &shifted10, &normal10},      // both columns
    {11, nullptr, nullptr},           // bound to nothing: goes to the active function
    {20, nullptr, &openOtherCurrent}, // a key list naming the current menu system
    {21, nullptr, &openOtherKey},
    {73, nullptr, &press0},
    {74, nullptr, &press1},           // the blank soft key
    {300, nullptr, nullptr},
};

inline const char* const names[] = {"afhandle", "hapreporter", "mcat",      "semeval", "scum",
                                    "scpi",     "menuHandle",  "fp2Handle", "Fp2_Handle"};
inline const int16_t menuSystems[] = {0};
inline const uint8_t cursorInit[] = {0, 0};
inline const Fp2_SuffPtr* const suffixInit[] = {&SUFF_dbm, &SUFF_dbm, &SUFF_watt};
inline Fp2_AFInfo afInfo = {{version320, nox_infoFail}, nullptr, 3, 1000, 10, 4, 2, 1, cursorInit,
                            3, 4, suffixInit, 0, 1, -987654321, 320};
inline const Fp2_MenuInfo* const menuInfos[] = {&menuInfo};
inline const Fp2_ControlInfo controlInfo = {{version320, nox_infoFail}, names, 9, executeHook,
                                            execRetHook, bindings, 7, menuSystems, 1, &afInfo,
                                            menuInfos};

// ---- a scripted key stream ----
struct Script {
  Fp2_KeyStream base;
  std::vector<int16_t> codes;
  size_t next = 0;
  std::function<void(int16_t)> onRead;  // runs as each code is handed out
};
inline int16_t scriptNext(Fp2_KeyStream* s) {
  auto* sc = reinterpret_cast<Script*>(s);
  if (sc->next >= sc->codes.size()) return -1;
  int16_t c = sc->codes[sc->next++];
  if (sc->onRead) sc->onRead(c);
  return c;
}
inline const Drvr_Vectors scriptOps = {};

// The engine over the state vector and an evaluator of the three codes.
class EngineFixture : public SeFixture {
 protected:
  void SetUp() override {
    SeFixture::SetUp();
    trace = &tr;
    for (StandIn& s : instances) s = StandIn{};
    opens = 0;
    keyResult = hap_OK;
    FCOD_power = &codes.powerCode.body;
    FCOD_mode = &codes.modeCode.body;
    FCOD_state = &codes.stateCode.body;
    FCOD_freq = &codes.freqCode.body;
    FCOD_level = &codes.levelCode.body;
    FCOD_choice = &codes.choiceCode.body;
    FCOD_flag = &codes.flagCode.body;
    FCOD_text = &codes.textCode.body;
    openEvaluator(&codes.powerCode.table);
    mcat = mcat_open(mm, &mcatInfo);
    ASSERT_NE(mcat, nullptr);
    fp = fp2_open(mm, &controlInfo, 1, nullptr);
    ASSERT_NE(fp, nullptr);
    af = static_cast<Fp2_AFHandle*>(fp->getHandle(fp, "afhandle"));
    menu = static_cast<Fp2_MenuHandle*>(fp->getHandle(fp, "menuHandle"));
    ASSERT_NE(af, nullptr);
    ASSERT_NE(menu, nullptr);
    fp->registerHandle(fp, "mcat", mcat);
    fp->registerHandle(fp, "semeval", se);
    scum = scum_open(mm, &inst_scum);
    ASSERT_NE(scum, nullptr);
    fp->registerHandle(fp, "scum", scum);
    fp->registerHandle(fp, "hapreporter", rec);
    fp->registerFunction(fp, "AFDisplay", reinterpret_cast<Nox_Function>(afDisplay), this);
    fp->registerFunction(fp, "KeyDisplay", reinterpret_cast<Nox_Function>(keyDisplay), this);
    fp->enable(fp, 1);
    clearReports();
  }
  void TearDown() override {
    if (fp) fp->head.close(fp);
    if (mcat) mcat->head.close(mcat);
    if (scum) scum->head.close(scum);
    trace = nullptr;
    SeFixture::TearDown();
  }
  static void afDisplay(Fp2_AFHandle*, void* arg) { static_cast<EngineFixture*>(arg)->afDraws++; }
  static void keyDisplay(int16_t position, uint32_t, uint32_t, uint32_t, uint32_t,
                         const char* text, void* arg, void*) {
    static_cast<EngineFixture*>(arg)->labels.push_back(std::to_string(position) + ":" + text);
  }
  HapCode runKeys(std::vector<int16_t> keys, std::function<void(int16_t)> onRead = {}) {
    script.base.getChar = scriptNext;
    script.base.vectors = &scriptOps;
    script.codes = std::move(keys);
    script.next = 0;
    script.onRead = std::move(onRead);
    return fp->run(fp, &script.base);
  }
  std::vector<HapCode> reportedCodes() {
    std::vector<HapCode> out;
    for (const Report& r : reports()) out.push_back(r.code);
    return out;
  }


 public:
  int afDraws = 0;

 protected:
  Codes codes;
  Trace tr;
  Mcat_Handle* mcat = nullptr;
  Scum_Handle* scum = nullptr;
  Fp2_Handle* fp = nullptr;
  Fp2_AFHandle* af = nullptr;
  Fp2_MenuHandle* menu = nullptr;
  Script script;
  std::vector<std::string> labels;
};

}  // namespace fpfix
