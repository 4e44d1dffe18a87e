// The active-function object, the sub-op utilities and pools, and the menu system, over the
// fixture description and the evaluator's state vector.
#include <cmath>

#include "framework/fpanel/tests/fp_fixture.h"

namespace fpfix {
namespace {

class Active : public EngineFixture {};

// The record a role edits on the top level, or null.
const Fp2_AFData* recordOf(Fp2_AFHandle* af, uint8_t role) {
  const Fp2_AFPtr* r = af->fpa_getAF(af, role);
  return r ? *r : nullptr;
}

TEST_F(Active, SelectionThroughACopyOfThePointerVariableOutlivesTheCopy) {
  {
    const Fp2_AFPtr copy = AFUN_mode;
    af->fpa_selectAF(af, &copy, FP2_ROLES_ALL, &tablesMode());
  }
  EXPECT_EQ(recordOf(af, FP2_ROLE_ENTRY), AFUN_mode);
  EXPECT_EQ(af->fpa_isAF(af, &AFUN_mode, FP2_ROLE_KNOB), 1);
  af->fpa_selectAF(af, &AFUN_nested, FP2_ROLES_ALL, &tablesMode());
  af->fpa_popLevel(af);  // the level moved twice in the stack
  EXPECT_EQ(recordOf(af, FP2_ROLE_STEP), AFUN_mode);
  EXPECT_EQ(*instances[2].inst.record, AFUN_mode);
}

TEST_F(Active, MaskZeroDoesNothingAndNullClearsEveryRole) {
  EXPECT_EQ(af->fpa_selectAF(af, &AFUN_mode, 0, &tablesMode()), hap_OK);
  EXPECT_EQ(recordOf(af, FP2_ROLE_ENTRY), nullptr);
  af->fpa_selectAF(af, &AFUN_mode, FP2_ROLES_ALL, &tablesMode());
  af->fpa_selectAF(af, &AFUN_nested, FP2_ROLES_ALL, &tablesMode());
  ASSERT_EQ(recordOf(af, FP2_ROLE_KNOB), AFUN_nested);
  EXPECT_EQ(af->fpa_selectAF(af, nullptr, FP2_ROLES_ALL, &tablesMode()), hap_OK);
  for (uint8_t role : {FP2_ROLE_ENTRY, FP2_ROLE_STEP, FP2_ROLE_KNOB})
    EXPECT_EQ(recordOf(af, role), nullptr);
  for (int i = 0; i < af->depth; ++i) EXPECT_EQ(af->levels[i].level, -1);
  EXPECT_EQ(instances[0].closes + instances[1].closes, 2);
}

TEST_F(Active, RolesShareOneInstanceAndClosingOneRoleKeepsItForTheOthers) {
  af->fpa_selectAF(af, &AFUN_mode, FP2_ROLES_ALL, &tablesMode());
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(af->entry, af->knob);
  EXPECT_EQ(af->entry, af->step);
  Fp2_Instance* shared = af->knob;
  af->fpa_selectAF(af, &AFUN_state, FP2_ROLE_ENTRY, &tablesMode());
  EXPECT_EQ(af->knob, shared);
  EXPECT_EQ(instances[0].closes, 0);
  EXPECT_EQ(af->fpa_isAF(af, &AFUN_state, FP2_ROLE_ENTRY), 1);
  EXPECT_EQ(af->fpa_isAF(af, &AFUN_mode, FP2_ROLE_KNOB), 1);
  EXPECT_EQ(opens, 2);
}

TEST_F(Active, NestedLevelPushesAndPopReopensTheOuterRecord) {
  af->fpa_selectAF(af, &AFUN_mode, FP2_ROLES_ALL, &tablesMode());
  af->fpa_selectAF(af, &AFUN_nested, FP2_ROLES_ALL, &tablesMode());
  EXPECT_EQ(af->levels[0].level, 1);
  EXPECT_EQ(*af->levels[1].entry, AFUN_mode);
  EXPECT_EQ(instances[0].closes, 1);
  af->fpa_popLevel(af);
  EXPECT_EQ(recordOf(af, FP2_ROLE_ENTRY), AFUN_mode);
  EXPECT_EQ(opens, 3);
}

TEST_F(Active, CancelPopsAndDoneKeepsTheOutermostFunction) {
  af->fpa_selectAF(af, &AFUN_mode, FP2_ROLES_ALL, &tablesMode());
  keyResult = hap_FPDisciplineDone;
  af->fpa_key(af, 5, 0);
  EXPECT_EQ(recordOf(af, FP2_ROLE_ENTRY), AFUN_mode);
  af->fpa_selectAF(af, &AFUN_nested, FP2_ROLES_ALL, &tablesMode());
  af->fpa_key(af, 5, 0);  // done in the nested edit returns to the parameter
  EXPECT_EQ(recordOf(af, FP2_ROLE_ENTRY), AFUN_mode);
  keyResult = hap_FPDisciplineCancel;
  af->fpa_key(af, 5, 0);
  EXPECT_EQ(recordOf(af, FP2_ROLE_ENTRY), nullptr);
  keyResult = hap_FPUnknownKey;
  af->fpa_selectAF(af, &AFUN_mode, FP2_ROLES_ALL, &tablesMode());
  af->fpa_key(af, 5, 0);
  EXPECT_EQ(reportedCodes(), (std::vector<HapCode>{hap_FPUnknownKey}));
}

// ---- sub-ops ----
struct SubopCase {
  const char* name;
  int channel;  // the element the set lands in, or -1 when nothing is written
  HapCode result;
};

TEST_F(Active, SubopModesChooseTheElement) {
  const uint8_t sopc = FP2_USE_SOPC;
  const uint8_t array = FP2_USE_ARRAY_PTR;
  const int16_t two[] = {2};
  EXPECT_EQ(af->fpa_setFloat64(af, &AFUN_power, 0.1, nullptr, &tablesMode()), hap_OK);
  EXPECT_EQ(af->fpa_setFloat64(af, &AFUN_power, 0.2, nullptr, &sopc, 1, 2), hap_OK);
  EXPECT_DOUBLE_EQ(get<double>(IST_power, 0), 0.1);
  EXPECT_DOUBLE_EQ(get<double>(IST_power, 1), 0.2);
  EXPECT_EQ(af->fpa_setFloat64(af, &AFUN_power, 0.3, nullptr, &array, two), hap_OK);
  EXPECT_DOUBLE_EQ(get<double>(IST_power, 1), 0.3);
  // A sub-op taken from another record's value: the mode parameter (2) names channel 2.
  EXPECT_EQ(af->fpa_setFloat64(af, &AFUN_powerByMode, 0.4, nullptr, &tablesMode()), hap_OK);
  EXPECT_DOUBLE_EQ(get<double>(IST_power, 1), 0.4);
  EXPECT_DOUBLE_EQ(af->fpa_getFloat64(af, &AFUN_power, &sopc, 1, 2), 0.4);
}

TEST_F(Active, MismatchedSubopsAreRefusedBeforeTheEvaluator) {
  static Fp2_AFData shortList = afPower;
  shortList.subopCount = 2;
  static const Fp2_AFPtr AFUN_short = &shortList;
  const uint8_t sopc = FP2_USE_SOPC;
  const uint8_t bad = 51;
  struct Case {
    const Fp2_AFPtr* record;
    const uint8_t* mode;
    int count;
    HapCode expected;
  } cases[] = {
      {&AFUN_powerThree, &tablesMode(), 0, hap_FPTooManySubOpCodes},
      {&AFUN_short, &tablesMode(), 0, hap_FPTooFewSubOpCodes},
      {&AFUN_power, &sopc, 2, hap_FPTooManySubOpCodes},
      {&AFUN_power, &sopc, 0, hap_FPTooFewSubOpCodes},
      {&AFUN_short, &sopc, 2, hap_FPTooFewSubOpCodes},  // the count fits, the list is short
      {&AFUN_power, &bad, 0, hap_FPInvalidDataType},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(af->fpa_setFloat64(af, c.record, 0.5, nullptr, c.mode, c.count, 1, 1), c.expected);
    EXPECT_DOUBLE_EQ(get<double>(IST_power, 0), 1e-3);
    EXPECT_DOUBLE_EQ(get<double>(IST_power, 1), 2e-3);
  }
  EXPECT_TRUE(reports().empty());  // the evaluator never ran
}

TEST_F(Active, SelectWithBadSubopsReportsAndKeepsTheRecordWithZeroedSubops) {
  af->fpa_selectAF(af, &AFUN_powerThree, FP2_ROLES_ALL, &tablesMode());
  EXPECT_EQ(recordOf(af, FP2_ROLE_ENTRY), AFUN_powerThree);
  EXPECT_EQ(reportedCodes(), (std::vector<HapCode>{hap_FPTooManySubOpCodes}));
  EXPECT_EQ(af->fpa_getSubOps(af, FP2_ROLE_KNOB)[0], 0);
  af->fpa_selectAF(af, &AFUN_power, FP2_ROLES_ALL, &tablesMode());
  EXPECT_EQ(af->fpa_getSubOps(af, FP2_ROLE_ENTRY)[0], 1);
  EXPECT_EQ(af->fpa_getSubOps(af, FP2_ROLE_STEP)[0], 1);
}

TEST_F(Active, EvaluatorCodesAreTranslated) {
  struct Local {
    static HapCode switchLanguage(Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) {
      return hap_languageSwitch;
    }
  };
  static Ops ops{se_anySetEnum, se_queryEnum};
  static NodeCode code{&IST_mode, ops, Local::switchLanguage};
  codes.stateCode.table.next = &code.table;
  static const Se_FcodeBodyS* FCOD_lang = &code.body;
  static Fp2_AFData lang = afMode;
  lang.fcode = &FCOD_lang;
  static const Fp2_AFPtr AFUN_lang = &lang;
  EXPECT_EQ(af->fpa_setUInt32(af, &AFUN_lang, 1, &tablesMode()), hap_languageSwitch);
  EXPECT_EQ(fp->stopRequest, 1);
  codes.stateCode.table.next = nullptr;
  // A read that fails gives NaN, not 0.
  static const Fp2_Discipline none = {};
  static const Fp2_Discipline* const DISC_none = &none;
  static Fp2_AFData unreadable = afPower;
  unreadable.discipline = &DISC_none;
  static const Fp2_AFPtr AFUN_unreadable = &unreadable;
  EXPECT_TRUE(std::isnan(af->fpa_getFloat64(af, &AFUN_unreadable, &tablesMode())));
  EXPECT_EQ(af->fpa_getUInt32(af, &AFUN_unreadable, &tablesMode()), 0u);
}

TEST_F(Active, DefaultSuffixesFollowTheCouplingLists) {
  EXPECT_EQ(af->fpa_getAFDefaultSuff(af, &AFUN_power), SUFF_dbm);
  EXPECT_EQ(af->fpa_setAFDefaultSuff(af, &AFUN_power, SUFF_watt), 1);
  for (int g = 0; g < 3; ++g) EXPECT_EQ(af->suffixTable[g], SUFF_watt) << g;
  EXPECT_EQ(af->fpa_setAFDefaultSuff(af, &AFUN_power, SUFF_dbm), 1);
  EXPECT_EQ(af->suffixTable[0], SUFF_dbm);
  EXPECT_EQ(af->suffixTable[1], SUFF_dbm);
  EXPECT_EQ(af->suffixTable[2], SUFF_watt);
  EXPECT_EQ(af->fpa_setAFDefaultSuff(af, &AFUN_power, SUFF_dbm), 0);
  EXPECT_EQ(af->fpa_setAFDefaultSuff(af, &AFUN_mode, SUFF_watt), 0);
}

TEST_F(Active, CursorDigitBelongsToTheCurrentSuffixsGroup) {
  EXPECT_EQ(af->fpa_getCurrCursor(af, &AFUN_power), 0);
  af->fpa_setCurrCursor(af, &AFUN_power, -2);
  EXPECT_EQ(af->fpa_getCurrCursor(af, &AFUN_power), -2);
  af->fpa_setAFDefaultSuff(af, &AFUN_power, SUFF_watt);
  EXPECT_EQ(af->fpa_getCurrCursor(af, &AFUN_power), -99);
  af->fpa_reset(af);
  EXPECT_EQ(af->fpa_getAFDefaultSuff(af, &AFUN_power), SUFF_dbm);
  EXPECT_EQ(af->fpa_getCurrCursor(af, &AFUN_power), 0);
}

// ---- pools ----
TEST_F(Active, PoolsAreTakenWholeAndBumpAllocated) {
  Fp2_Pool* p[3];
  for (Fp2_Pool*& pool : p) {
    pool = fpa_memGetPool(af);
    ASSERT_NE(pool, nullptr);
  }
  EXPECT_EQ(fpa_memGetPool(af), nullptr);
  uint8_t* start = fpa_memMark(p[0]);
  EXPECT_EQ(fpa_memAlloc(p[0], 1), start);
  EXPECT_EQ(fpa_memMark(p[0]), start + 4);
  EXPECT_NE(fpa_memAlloc(p[0], 996), nullptr);  // exactly to the end of the 1000 bytes
  EXPECT_EQ(fpa_memAlloc(p[0], 1), nullptr);
  fpa_memRelease(start + 4, p[0]);
  EXPECT_NE(fpa_memAlloc(p[0], 8), nullptr);
  fpa_memReturnPool(af, p[1]);
  EXPECT_EQ(fpa_memGetPool(af), p[1]);
  EXPECT_EQ(fpa_memMark(p[1]), reinterpret_cast<uint8_t*>(p[1] + 1));
}

TEST_F(Active, EnumerationValueTexts) {
  char text[FP2_TEXT_MAX + 1];
  EXPECT_EQ(fp2u_enumValToStr(mcat, 1, &AFUN_mode, text), hap_OK);
  EXPECT_STREQ(text, "On");
  EXPECT_EQ(fp2u_enumValToStr(mcat, 7, &AFUN_mode, text), hap_FPInvalidEnumValue);
  EXPECT_STREQ(text, "7?");
}

// ---- the menu system ----
class Menus : public EngineFixture {};

TEST_F(Menus, BackFromTheRootKeepsTheRootAndRunsNoExitList) {
  EXPECT_EQ(menu->currentMenu(menu), MENU_root);
  EXPECT_EQ(menu->previousMenu(menu), MENU_root);
  EXPECT_EQ(menu->currentMenu(menu), MENU_root);
  menu->openMenu(menu, MENU_other);
  EXPECT_EQ(tr.events, (std::vector<std::string>{"entryOther"}));
  EXPECT_EQ(menu->previousMenu(menu), MENU_other);
  EXPECT_EQ(menu->currentMenu(menu), MENU_root);
  EXPECT_EQ(tr.events, (std::vector<std::string>{"entryOther", "exitOther"}));
}

TEST_F(Menus, OpenMenuOfTheCurrentDoesNothingGoToMenuPushesWithoutEntryOrExit) {
  menu->openMenu(menu, MENU_other);
  menu->openMenu(menu, MENU_other);
  EXPECT_EQ(menu->history[1].menu, MENU_root);
  menu->goToMenu(menu, MENU_other);
  EXPECT_EQ(menu->history[1].menu, MENU_other);
  EXPECT_EQ(tr.events, (std::vector<std::string>{"entryOther"}));
}

TEST_F(Menus, HistoryKeepsSixteenMenusAndForgetsTheOldest) {
  static Fp2_MenuData numbered[20];
  static Fp2_MenuPtr MENU_n[20];
  for (int i = 0; i < 20; ++i) {
    numbered[i] = menuRoot;
    MENU_n[i] = &numbered[i];
    menu->goToMenu(menu, MENU_n[i]);
  }
  // Entry 0 is the current menu; fifteen more are kept.
  for (int i = 19; i > 4; --i) {
    EXPECT_EQ(menu->currentMenu(menu), MENU_n[i]);
    menu->previousMenu(menu);
  }
  EXPECT_EQ(menu->currentMenu(menu), MENU_n[4]);
  menu->previousMenu(menu);
  EXPECT_EQ(menu->currentMenu(menu), MENU_root);
}

TEST_F(Menus, SoftKeyOpensAMenuOnItsOwnMenuSystem) {
  EXPECT_EQ(menu->pressKey(menu, 2, 0), hap_OK);
  EXPECT_EQ(menu->currentMenu(menu), MENU_other);
  EXPECT_EQ(menu->pressKey(menu, 1, 0), hap_keyIgnored);  // not on this page
  EXPECT_EQ(menu->pressKey(menu, -1, 0), hap_keyIgnored);
}

TEST_F(Menus, IncrementalDisplayRedrawsOnlyChangedLabels) {
  menu->display(menu, 0);
  EXPECT_EQ(labels, (std::vector<std::string>{"0:Key0", "1:", "2:Go", "3:Key0", "4:", "5:"}));
  labels.clear();
  menu->display(menu, 1);
  EXPECT_TRUE(labels.empty());
  menu->moveHighlight(menu, 0, 2);
  menu->display(menu, 1);
  EXPECT_EQ(labels, (std::vector<std::string>{"0:Key0", "2:Go"}));
  // The blank key is never highlighted: a move onto it goes on in the direction of the move.
  menu->moveHighlight(menu, 0, 1);
  EXPECT_EQ(menu->highlightPosition(menu), 0);
}

TEST_F(Menus, ChosenEnumerationValueIsMarkedWhenItFits) {
  put<int32_t>(IST_mode, 1);
  menu->current = 0;
  menu->setEnumLabel(menu, nullptr, &entryOn, 0, 0, 0, 0, &AFUN_mode, &tablesMode());
  EXPECT_STREQ(menu->labels[0].text, "[On]");
  EXPECT_EQ(menu->labels[0].state, FP2_LABEL_SELECTED);
  menu->setEnumLabel(menu, "Mode %s", &entryOff, 0, 0, 0, 0, &AFUN_mode, &tablesMode());
  EXPECT_STREQ(menu->labels[0].text, "Mode Off");
  menu->setEnumListLabel(menu, "%s", nullptr, 0, 0, 0, &AFUN_mode, &tablesMode());
  EXPECT_STREQ(menu->labels[0].text, "Off <On>");
}

}  // namespace
}  // namespace fpfix
