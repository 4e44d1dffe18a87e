// The control object's key loop and the record interpreter, driven by a scripted key stream.
#include <functional>

#include "framework/fpanel/tests/fp_fixture.h"

namespace fpfix {
namespace {

class KeyLoop : public EngineFixture {};

TEST_F(KeyLoop, UnboundKeyBelow256GoesToTheActiveFunctionAndHigherCodesAreDropped) {
  ASSERT_EQ(af->fpa_selectAF(af, &AFUN_mode, FP2_ROLES_ALL, &tablesMode()), hap_OK);
  StandIn& s = instances[0];
  ASSERT_TRUE(s.open);
  EXPECT_EQ(runKeys({11, 300, 255, 256}), hap_EOF);
  // Source 3 reaches the entry discipline as source 2; 300 and 256 run nothing.
  ASSERT_EQ(s.keys.size(), 2u);
  EXPECT_EQ(s.keys[0], std::make_pair(11, 2));
  EXPECT_EQ(s.keys[1], std::make_pair(255, 2));
  EXPECT_TRUE(reports().empty());
}

TEST_F(KeyLoop, SourceThreeKeysAreDroppedWhenTheDescriptionSaysSo) {
  afInfo.source3ToEntry = 0;
  af->fpa_selectAF(af, &AFUN_mode, FP2_ROLES_ALL, &tablesMode());
  runKeys({11});
  afInfo.source3ToEntry = 1;
  EXPECT_TRUE(instances[0].keys.empty());
}

TEST_F(KeyLoop, OneShotShiftRunsOnlyTheShiftedListAndClears) {
  fp->setKeyMode(fp, 1);
  runKeys({10, 10});
  EXPECT_EQ(tr.events, (std::vector<std::string>{"shifted10", "normal10"}));
}

TEST_F(KeyLoop, OneShotShiftOnAKeyWithoutShiftedListDoesNothingAndClears) {
  fp->setKeyMode(fp, 1);
  runKeys({73, 10});
  EXPECT_EQ(tr.events, (std::vector<std::string>{"normal10"}));
}

TEST_F(KeyLoop, ShiftLockRunsShiftedThenNormalForEveryKey) {
  fp->setKeyMode(fp, 2);
  runKeys({10, 10});
  EXPECT_EQ(tr.events,
            (std::vector<std::string>{"shifted10", "normal10", "shifted10", "normal10"}));
}

TEST_F(KeyLoop, EndCodeEndsTheLoopLikeTheEndOfTheStream) {
  EXPECT_EQ(runKeys({10, FP2_KEY_END, 10}), hap_EOF);
  EXPECT_EQ(tr.events.size(), 1u);
  EXPECT_EQ(script.next, 2u);
  EXPECT_EQ(runKeys({}), hap_EOF);
  EXPECT_EQ(fp->run(fp, nullptr), hap_FPInvalidInStream);
}

TEST_F(KeyLoop, BlankSoftKeyIsReportedAsIgnored) {
  runKeys({74});
  EXPECT_EQ(reportedCodes(), (std::vector<HapCode>{hap_keyIgnored}));
}

TEST_F(KeyLoop, SoftKeyRunsItsActionThroughTheMenuSystem) {
  runKeys({73});
  EXPECT_EQ(tr.events, (std::vector<std::string>{"pressed0"}));
  EXPECT_TRUE(reports().empty());
}

TEST_F(KeyLoop, KeyListNamingTheCurrentMenuSystemFails) {
  runKeys({20, 21});
  // Key-bound lists have no current menu system; index 0 names it explicitly.
  EXPECT_EQ(reportedCodes(), (std::vector<HapCode>{hap_FPBadKeyAction}));
  EXPECT_EQ(menu->currentMenu(menu), MENU_other);
}

int consumeTen(int16_t code, void*) { return code == 10; }

TEST_F(KeyLoop, FilteredKeyCausesNoServicePass) {
  fp->registerFunction(fp, "keyPress", reinterpret_cast<Nox_Function>(consumeTen), nullptr);
  fp->setServiceBits(fp, FP2_SERVICE_AF);
  runKeys({10});
  EXPECT_TRUE(tr.events.empty());
  EXPECT_EQ(afDraws, 0);
  EXPECT_EQ(fp->setServiceBits(fp, FP2_SERVICE_FETCH) & FP2_SERVICE_AF, FP2_SERVICE_AF);
  fp->setServiceBits(fp, FP2_SERVICE_AF);
  runKeys({11});
  EXPECT_EQ(afDraws, 1);
}

TEST_F(KeyLoop, ServiceDuringAKeyIsDeferredToTheKeysEnd) {
  fp->setServiceBits(fp, FP2_SERVICE_FETCH);
  int drawsDuring = -1;
  // The action routine runs while the key is handled: service returns at once there.
  static EngineFixture* self;
  self = this;
  static int during;
  during = -1;
  struct Local {
    static void act(Fp2_Handle* h, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
      h->setServiceBits(h, FP2_SERVICE_AF);
      h->service(h);
      during = self->afDraws;
    }
  };
  const Fp2_OpNode node = action(Local::act);
  const Fp2_OpNode* list = &node;
  fp->busy = 1;  // as run marks a key in hand
  fp2_interpret(fp, &list, nullptr, nullptr);
  fp->busy = 0;
  drawsDuring = during;
  EXPECT_EQ(drawsDuring, 0);
  fp->service(fp);
  EXPECT_EQ(afDraws, 1);
}

TEST_F(KeyLoop, ServiceBitsFetchAndRefresh) {
  fp->setServiceBits(fp, FP2_SERVICE_FETCH);
  EXPECT_EQ(fp->requestRefresh(fp, 0), 0);
  fp->setServiceBits(fp, 2);
  EXPECT_EQ(fp->requestRefresh(fp, 0), 1);
  EXPECT_EQ(fp->setServiceBits(fp, FP2_SERVICE_FETCH), 2);
  EXPECT_EQ(fp->setServiceBits(fp, 0), 0);
}

TEST_F(KeyLoop, LanguageSwitchStopsTheLoopAndLeavesItBusy) {
  struct Local {
    static void act(Fp2_Handle* h, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
      h->stop(h);
    }
  };
  static const Fp2_OpNode stopNode = action(Local::act);
  static const Fp2_KeyBinding one[] = {{5, nullptr, &stopNode}};
  fp->bindings = one;
  fp->bindingCount = 1;
  EXPECT_EQ(runKeys({5, 5}), hap_languageSwitch);
  EXPECT_EQ(script.next, 1u);
  fp->setServiceBits(fp, FP2_SERVICE_AF);
  fp->service(fp);
  EXPECT_EQ(afDraws, 0);
}

TEST_F(KeyLoop, HandlesByPosition) {
  EXPECT_EQ(fp->getHandle(fp, "semeval"), se);
  EXPECT_EQ(fp->registerHandle(fp, "hihr", rec), hap_systemError);
  EXPECT_EQ(fp->getHandle(fp, "hihr"), nullptr);
  EXPECT_EQ(fp->registerFunction(fp, "nothing", nullptr, nullptr), hap_systemError);
  EXPECT_EQ(fp->head.version(fp), 320);
}

// ---- the interpreter ----
class Interpreter : public EngineFixture {
 protected:
  HapCode run(const Fp2_OpNode* list, uint32_t* result = nullptr, Fp2_MenuHandle* m = nullptr) {
    return fp2_interpret(fp, &list, m, result);
  }
};

TEST_F(Interpreter, BranchTakesListAOrBAndANullListEndsTheRun) {
  static const Fp2_OpNode a = action(act_a);
  static const Fp2_OpNode b = action(act_b);
  static const Fp2_OpNode after = action(act_after);
  const Fp2_OpNode both = {&after, fp2_opBranch, {.branch = {ret_branch, &a, &b}}};
  const Fp2_OpNode onlyA = {&after, fp2_opBranch, {.branch = {ret_branch, &a, nullptr}}};
  tr.branch = 1;
  EXPECT_EQ(run(&both), hap_OK);
  tr.branch = 0;
  EXPECT_EQ(run(&both), hap_OK);
  EXPECT_EQ(run(&onlyA), hap_OK);
  EXPECT_EQ(tr.events, (std::vector<std::string>{"a", "b"}));
}

TEST_F(Interpreter, ResultOpsNeedAResultWord) {
  const Fp2_OpNode value = {nullptr, fp2_opResultValue, {.value = {42}}};
  const Fp2_OpNode routine = {nullptr, fp2_opResultRoutine, {.routine = {ret_branch}}};
  uint32_t result = 0;
  EXPECT_EQ(run(&value, &result), hap_OK);
  EXPECT_EQ(result, 42u);
  tr.branch = 7;
  EXPECT_EQ(run(&routine, &result), hap_OK);
  EXPECT_EQ(result, 7u);
  EXPECT_EQ(run(&value), hap_FPBadKeyAction);
}

TEST_F(Interpreter, EmptyListBadOpcodeAndFailedNodeStopTheList) {
  EXPECT_EQ(run(nullptr), hap_keyIgnored);
  static const Fp2_OpNode after = action(act_after);
  const Fp2_OpNode bad = {&after, 29, {}};
  const Fp2_OpNode* list = &bad;
  EXPECT_EQ(fp2_interpret(fp, &list, nullptr, nullptr), hap_FPBadKeyAction);
  EXPECT_EQ(list, &bad);  // left on the failed node
  EXPECT_TRUE(tr.events.empty());
}

TEST_F(Interpreter, ValueOpsGoThroughTheEvaluator) {
  const Fp2_OpNode setOn = {nullptr, fp2_opSetEnum, {.setEnum = {&AFUN_mode, &entryOn}}};
  EXPECT_EQ(run(&setOn), hap_OK);
  EXPECT_EQ(get<int32_t>(IST_mode), 1);
  const Fp2_OpNode toggle = {nullptr, fp2_opToggle, {.af = {&AFUN_state}}};
  ASSERT_EQ(get<uint8_t>(IST_state), 1);
  EXPECT_EQ(run(&toggle), hap_OK);
  EXPECT_EQ(get<uint8_t>(IST_state), 0);
  EXPECT_EQ(run(&toggle), hap_OK);
  EXPECT_EQ(get<uint8_t>(IST_state), 1);
  const Fp2_OpNode setPower = {nullptr, fp2_opSetFloat, {.setFloat = {&AFUN_power, 0.25}}};
  EXPECT_EQ(run(&setPower), hap_OK);
  EXPECT_DOUBLE_EQ(get<double>(IST_power, 0), 0.25);
  const Fp2_OpNode up = {nullptr, fp2_opStepUp, {.af = {&AFUN_power}}};
  const Fp2_OpNode down = {nullptr, fp2_opStepDown, {.af = {&AFUN_power}}};
  EXPECT_EQ(run(&up), hap_OK);
  EXPECT_DOUBLE_EQ(get<double>(IST_power, 0), 0.251);
  EXPECT_EQ(run(&down), hap_OK);
  EXPECT_EQ(run(&down), hap_OK);
  EXPECT_DOUBLE_EQ(get<double>(IST_power, 0), 0.249);
  // The evaluator clips a set beyond the parameter's limit (1 W) and reports it itself.
  const Fp2_OpNode tooHigh = {nullptr, fp2_opSetFloat, {.setFloat = {&AFUN_power, 5.0}}};
  EXPECT_EQ(run(&tooHigh), hap_OK);
  EXPECT_DOUBLE_EQ(get<double>(IST_power, 0), 1.0);
}

TEST_F(Interpreter, ToggleOfAnUnreadableRecordReturnsTheReadsCode) {
  static const Fp2_Discipline noRead = {siOpen, nullptr, nullptr, nullptr,
                                        nullptr, siSet,   nullptr, nullptr};
  static const Fp2_Discipline* const DISC_noRead = &noRead;
  static Fp2_AFData broken = afState;
  broken.discipline = &DISC_noRead;
  static const Fp2_AFPtr AFUN_broken = &broken;
  const Fp2_OpNode toggle = {nullptr, fp2_opToggle, {.af = {&AFUN_broken}}};
  EXPECT_EQ(run(&toggle), hap_fail);
  EXPECT_EQ(get<uint8_t>(IST_state), 1);
}

TEST_F(Interpreter, HelpAndShiftOps) {
  static std::string seen;
  struct Local {
    static void help(const char* text, void*) { seen = text; }
  };
  const Fp2_OpNode help = {nullptr, fp2_opHelp, {.message = {&MESS_help}}};
  EXPECT_EQ(run(&help), hap_FPBadKeyAction);
  fp->registerFunction(fp, "help", reinterpret_cast<Nox_Function>(Local::help), nullptr);
  EXPECT_EQ(run(&help), hap_OK);
  EXPECT_EQ(seen, "Help text");
  const Fp2_OpNode lock = {nullptr, fp2_opShiftLock, {}};
  run(&lock);
  EXPECT_EQ(fp->shiftLock, 1);
  run(&lock);
  EXPECT_EQ(fp->shiftLock, 0);
  const Fp2_OpNode shift = {nullptr, fp2_opShift, {}};
  run(&shift);
  EXPECT_EQ(fp->oneShot, 1);
}

}  // namespace
}  // namespace fpfix
