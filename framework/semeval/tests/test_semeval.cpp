// The evaluator: open, registrations, command and query paths, unbound records, lock failure,
// end of message and the coupling queues.
#include <cstring>
#include <string>
#include <vector>

#include "framework/semeval/coupling.h"
#include "framework/semeval/tests/se_fixture.h"
#include "framework/semeval/tests/se_records.h"

using namespace sefix;

namespace {

// Opens an evaluator on small hand-built records, feeds it requests and checks three things: the
// returned code, the state values afterwards and the happenings left with the reporter. The
// wrapper, end-of-message and coupling functions below append a line to the shared log "calls", so
// comparing that log proves both which of them ran and in what order. A request names a record,
// says whether it is a query and carries parameters; the last argument of evaluate says whether
// the message ends there, which is when the end-of-message function and the queued coupling
// functions run. State, reporter and evaluator come from the fixture, and the log is emptied
// before a test starts.
std::vector<std::string> calls;

// Reads the state back from inside the wrapper, so the logged number proves that the store came
// before the wrapper ran. A wrapper run too early would log the old value.
HapCode wrapperSeesStored(Is_Handle* is, void**, const Se_Fop*, Scpi_ParmValue**) {
  uint16_t v = 0;
  is->lockedGet(is, &IST_count, &v, 0, nox_U16);
  calls.push_back("wrapper " + std::to_string(v));
  return hap_OK;
}
// The replaced value arrives as an untyped pointer, so it is copied out with the width of
// IST_count. Null gets its own text, which keeps "nothing was replaced" apart from a replaced
// zero.
HapCode wrapperSeesReplaced(Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) {
  const void* replaced = se_replacedValue();
  uint16_t v = 0;
  if (replaced != nullptr) std::memcpy(&v, replaced, sizeof v);
  calls.push_back(replaced == nullptr ? "wrapper sees none" : "wrapper replaced " + std::to_string(v));
  return hap_OK;
}
// Logs first and then fails with a code that evaluate itself does not use here, so a test can
// recognise it when it comes back.
HapCode wrapperFails(Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) {
  calls.push_back("failing wrapper");
  return HAP_SETTINGS_CONFLICT;
}
// The text differs if a request or a result array is passed, so expecting plain "eom" also checks
// that both arguments are null.
HapCode eomFunction(Is_Handle*, void**, const Se_Fop* r, Scpi_ParmValue** s) {
  calls.push_back(r == nullptr && s == nullptr ? "eom" : "eom with arguments");
  return hap_OK;
}
// Slot 0 of the group is the evaluator itself. During the run of a queue it holds that queue's
// entry count and bump mark, which the log line captures.
HapCode couplingA(Is_Handle*, void** group, const Se_Fop*, Scpi_ParmValue**) {
  auto* se = static_cast<Se_Handle*>(group[0]);
  calls.push_back("A n=" + std::to_string(se->queueCount) + " bumped=" +
                  std::to_string(se->queueBumped));
  return hap_OK;
}
// Logs like couplingA but fails, so tests can check that one failing coupling function is reported
// and does not keep the next from running.
HapCode couplingB(Is_Handle*, void** group, const Se_Fop*, Scpi_ParmValue**) {
  auto* se = static_cast<Se_Handle*>(group[0]);
  calls.push_back("B n=" + std::to_string(se->queueCount) + " bumped=" +
                  std::to_string(se->queueBumped));
  return HAP_SETTINGS_CONFLICT;
}

// With these limits a 5 is stored as 3.
const uint16_t upper3[] = {3}, lower0[] = {0};

class EvaluatorTest : public SeFixture {
 protected:
  void SetUp() override {
    // The override hides the base version, so it has to be called here or the handles the tests
    // use would not be set up.
    SeFixture::SetUp();
    calls.clear();
  }
};

// Versions are compared by their hundreds. The evaluator is 320, so 399 is accepted as the same
// major version and 410 is refused. A null handle or null info is refused as well.
TEST_F(EvaluatorTest, OpenRefusesBadArgumentsAndOtherMajorVersions) {
  Se_FcodeTable empty{0, 0, nullptr, nullptr, nullptr};
  Se_Info good = makeInfo(&empty);
  EXPECT_EQ(se_open(nullptr, &good), nullptr);
  EXPECT_EQ(se_open(mm, nullptr), nullptr);
  Se_Info other = good;
  other.head.version = [](const void*) { return 410; };
  EXPECT_EQ(se_open(mm, &other), nullptr);
  Se_Info minor = good;
  minor.head.version = [](const void*) { return 399; };
  Se_Handle* h = se_open(mm, &minor);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->head.version(h), 320);
  // Wrappers and coupling functions rely on this slot to get back to the evaluator.
  EXPECT_EQ(h->group[0], h);
  EXPECT_EQ(h->group[3], mm);
  // Reserved entries hold a function that returns an error, so calling one gives a code instead of
  // a jump through null.
  EXPECT_EQ(h->head.reserved[0](h), hap_systemError);
  EXPECT_EQ(h->unused20to25[0](h), hap_systemError);
  h->head.close(h);
}

// The 5 is clipped to 3, stored, and only then does the wrapper read 3; the end-of-message
// function comes last. Clipping is reported as hap_argOutOfRange, but the command still counts as
// done and returns hap_OK.
TEST_F(EvaluatorTest, NodeCommandClipsStoresThenRunsItsWrapper) {
  Ops ops(se_anySetU16, se_queryU16);
  ops.limits(upper3, lower0);
  NodeCode code(&IST_count, ops, wrapperSeesStored);
  openEvaluator(&code.table, eomFunction);
  Scpi_ParmValue v = numberNarrow(5, nox_U16);
  Scpi_ParmValue* parms[] = {&v};
  Se_Fop r = request(&code.body, 0, parms, 1);
  EXPECT_EQ(se->evaluate(se, &r, nullptr, nullptr, 1), hap_OK);
  EXPECT_EQ(calls, (std::vector<std::string>{"wrapper 3", "eom"}));
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].code, hap_argOutOfRange);
}

// IST_count starts at 1. The first round stores 2 over 1 and the second 3 over 2, so the wrapper
// logs 1 and then 2.
TEST_F(EvaluatorTest, WrapperSeesTheValueItsStoreReplacedAndOnlyWhileItRuns) {
  Ops ops(se_anySetU16, se_queryU16);
  NodeCode code(&IST_count, ops, wrapperSeesReplaced);
  openEvaluator(&code.table);
  for (uint16_t n : {2, 3}) {
    Scpi_ParmValue v = numberNarrow(n, nox_U16);
    Scpi_ParmValue* parms[] = {&v};
    Se_Fop r = request(&code.body, 0, parms, 1);
    EXPECT_EQ(se->evaluate(se, &r, nullptr, nullptr, 0), hap_OK);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"wrapper replaced 1", "wrapper replaced 2"}));
  EXPECT_EQ(get<uint16_t>(IST_count), 3);
  // The pointer is null again once evaluate has returned, so a wrapper has to read the replaced
  // value during its own call.
  EXPECT_EQ(se_replacedValue(), nullptr);
}

// The record takes one parameter. Two and none are both refused before the store and before the
// wrapper, so IST_count keeps its starting value 1 and the log stays empty.
TEST_F(EvaluatorTest, ParameterCountMismatchTouchesNothing) {
  Ops ops(se_anySetU16, se_queryU16);
  NodeCode code(&IST_count, ops, wrapperSeesStored);
  openEvaluator(&code.table);
  Scpi_ParmValue a = numberNarrow(2, nox_U16), b = numberNarrow(3, nox_U16);
  Scpi_ParmValue* parms[] = {&a, &b};
  Se_Fop two = request(&code.body, 0, parms, 2);
  EXPECT_EQ(se->evaluate(se, &two, nullptr, nullptr, 0), hap_tooManyParameters);
  Se_Fop none = request(&code.body, 0, nullptr, 0);
  EXPECT_EQ(se->evaluate(se, &none, nullptr, nullptr, 0), hap_tooFewParameters);
  EXPECT_EQ(get<uint16_t>(IST_count), 1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(EvaluatorTest, SuffixOutsideTheParameterIsRefused) {
  Ops ops(se_anySetF64, se_queryF64);
  NodeCode code(&IST_power, ops, storeOnly);
  openEvaluator(&code.table);
  Scpi_ParmValue v = number(0.5);
  Scpi_ParmValue* parms[] = {&v};
  // Suffixes count from 1 and elements from 0: suffix 2 reaches element 1, while suffix 3 lies
  // outside IST_power.
  Nox_IntAlignStruct three{{3, 0, 0, 0}};
  Se_Fop r = request(&code.body, 0, parms, 1, &three);
  EXPECT_EQ(se->evaluate(se, &r, nullptr, nullptr, 0), hap_subopOutOfRange);
  Nox_IntAlignStruct two{{2, 0, 0, 0}};
  // The request is used again with only its suffix pointer changed, so the refusal before can only
  // have come from the suffix.
  r.suffixes = &two;
  EXPECT_EQ(se->evaluate(se, &r, nullptr, nullptr, 0), hap_OK);
  EXPECT_EQ(get<double>(IST_power, 1), 0.5);
  EXPECT_EQ(se->elementIndex(se, &IST_power, &two), 1);
}

// Both a wrapper and an end-of-message function are bound here, so the empty log shows that
// applyParameters skips them and does not merely find none.
TEST_F(EvaluatorTest, ApplyParametersStoresWithoutWrapperOrEndOfMessage) {
  Ops ops(se_anySetU16, se_queryU16);
  NodeCode code(&IST_count, ops, wrapperSeesStored);
  openEvaluator(&code.table, eomFunction);
  Scpi_ParmValue v = numberNarrow(2, nox_U16);
  Scpi_ParmValue* parms[] = {&v};
  Se_Fop r = request(&code.body, 0, parms, 1);
  EXPECT_EQ(se->applyParameters(se, &r), hap_OK);
  EXPECT_EQ(get<uint16_t>(IST_count), 2);
  EXPECT_TRUE(calls.empty());
  // A query has no parameters to store, so applyParameters refuses it.
  Se_Fop q = request(&code.body, 1, nullptr, 0);
  EXPECT_EQ(se->applyParameters(se, &q), hap_fail);
}

// The store is not undone when the wrapper fails. The caller gets the wrapper's own code, and
// IST_count already holds 2.
TEST_F(EvaluatorTest, WrapperFailureIsReturnedAfterTheValueWasStored) {
  Ops ops(se_anySetU16, se_queryU16);
  NodeCode code(&IST_count, ops, wrapperFails);
  openEvaluator(&code.table);
  Scpi_ParmValue v = numberNarrow(2, nox_U16);
  Scpi_ParmValue* parms[] = {&v};
  Se_Fop r = request(&code.body, 0, parms, 1);
  EXPECT_EQ(se->evaluate(se, &r, nullptr, nullptr, 0), HAP_SETTINGS_CONFLICT);
  EXPECT_EQ(get<uint16_t>(IST_count), 2);
}

TEST_F(EvaluatorTest, NoReporterOrUnknownRecordFailsBeforeAnything) {
  Ops ops(se_anySetU16, se_queryU16);
  NodeCode code(&IST_count, ops, wrapperSeesStored);
  NodeCode stranger(&IST_count, ops, wrapperSeesStored);
  // The evaluator is opened by hand here, because the test needs one that has the state handle but
  // no reporter yet.
  info = makeInfo(&code.table, eomFunction);
  se = se_open(mm, &info);
  ASSERT_NE(se, nullptr);
  se->registerHandle(se, "istate", is);
  // A request without a function code is valid and only ends the message. Without a reporter even
  // this one fails, and the end-of-message function is not called.
  Se_Fop eomOnly{};
  EXPECT_EQ(se->evaluate(se, &eomOnly, nullptr, nullptr, 1), hap_fail);
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(se->registerHandle(se, "hapreporter", rec), hap_OK);
  EXPECT_EQ(se->evaluate(se, &eomOnly, nullptr, nullptr, 1), hap_OK);
  EXPECT_EQ(calls, std::vector<std::string>{"eom"});
  Scpi_ParmValue v = numberNarrow(2, nox_U16);
  Scpi_ParmValue* parms[] = {&v};
  // The stranger is built just like the known record but is not in the evaluator's table. Records
  // are recognised by address, so equal content does not help.
  Se_Fop r = request(&stranger.body, 0, parms, 1);
  EXPECT_EQ(se->evaluate(se, &r, nullptr, nullptr, 0), hap_fail);
  EXPECT_EQ(se->isKnownFcode(se, &stranger.body), 0);
  EXPECT_EQ(se->isKnownFcode(se, &code.body), 1);
  // Null counts as known, which fits a request that names no function code and only ends the
  // message.
  EXPECT_EQ(se->isKnownFcode(se, nullptr), 1);
  // A record under another code number is not known either.
  code.body.number = 1;
  // The address is still the one in the table, but the lookup needs the number to lead to that
  // same address.
  EXPECT_EQ(se->isKnownFcode(se, &code.body), 0);
}

// The same request fails without the state handle and succeeds once it is registered. Handles are
// therefore looked up at evaluation and not fixed when the evaluator is opened.
TEST_F(EvaluatorTest, StateHandleRegisteredLaterIsSeen) {
  Ops ops(se_anySetU16, se_queryU16);
  NodeCode code(&IST_count, ops, storeOnly);
  info = makeInfo(&code.table);
  se = se_open(mm, &info);
  se->registerHandle(se, "hapreporter", rec);
  Scpi_ParmValue v = numberNarrow(2, nox_U16);
  Scpi_ParmValue* parms[] = {&v};
  Se_Fop r = request(&code.body, 0, parms, 1);
  // A missing state handle gives hap_systemError, unlike a missing reporter, which gives hap_fail.
  EXPECT_EQ(se->evaluate(se, &r, nullptr, nullptr, 0), hap_systemError);
  ASSERT_EQ(se->registerHandle(se, "istate", is), hap_OK);
  EXPECT_EQ(se->evaluate(se, &r, nullptr, nullptr, 0), hap_OK);
  EXPECT_EQ(get<uint16_t>(IST_count), 2);
  void* out = nullptr;
  EXPECT_EQ(se->getHandle(se, "istate", &out), hap_OK);
  EXPECT_EQ(out, is);
  // Only names the evaluator knows can be registered or fetched; registering does not create a new
  // slot.
  EXPECT_EQ(se->registerHandle(se, "nosuch", is), hap_fail);
  EXPECT_EQ(se->getHandle(se, "nosuch", &out), hap_fail);
  EXPECT_EQ(se->registerHandle(se, "", is), hap_fail);  // the evaluator's own slot stays
  EXPECT_EQ(se->group[0], se);
}

// A null wrapper is found before anything is stored, on a node and on a pure wrapper record, for
// commands and for queries. The result hap_hapReported tells the caller that the happening has
// already been written and must not be reported again.
TEST_F(EvaluatorTest, UnboundWrapperIsReportedAndNothingRuns) {
  Ops ops(se_anySetU16, se_queryU16);
  NodeCode node(&IST_count, ops, nullptr);
  Se_Command wrapperCmd{se_formWrapper, {.wrapper = nullptr}, nullptr};
  Se_Query wrapperQuery{se_formWrapper, {.wrapper = nullptr}, nullptr};
  Se_FcodeBodyS wrapped{&wrapperCmd, &wrapperQuery, 1};
  // The position in this array matches the record's number: wrapped has number 1 and sits at index
  // 1. The lookup depends on that.
  const Se_FcodeBodyS* records[] = {&node.body, &wrapped};
  Se_FcodeTable table{0, 2, nullptr, records, nullptr};
  openEvaluator(&table);
  Scpi_ParmValue v = numberNarrow(2, nox_U16);
  Scpi_ParmValue* parms[] = {&v};
  Se_Fop r = request(&node.body, 0, parms, 1);
  EXPECT_EQ(se->evaluate(se, &r, nullptr, nullptr, 0), hap_hapReported);
  EXPECT_EQ(get<uint16_t>(IST_count), 1);  // not stored half-way
  r.fcode = &wrapped;
  EXPECT_EQ(se->evaluate(se, &r, nullptr, nullptr, 0), hap_hapReported);
  Se_Fop q = request(&wrapped, 1, nullptr, 0);
  EXPECT_EQ(se->evaluate(se, &q, nullptr, nullptr, 0), hap_hapReported);
  auto rs = reports();
  // One report for each of the three refused evaluations: two commands, then the query, which has
  // its own code.
  ASSERT_EQ(rs.size(), 3u);
  EXPECT_EQ(rs[0].code, hap_execGenError);
  EXPECT_EQ(rs[0].text, se_unboundText);
  EXPECT_EQ(rs[2].code, hap_queryGenError);
  // The list holds addresses of table entries, not of records, and ends with null. runWrappers
  // refuses the unbound wrapper in the same way as evaluate.
  const Se_FcodeBodyS* const* list[] = {&records[1], nullptr};
  EXPECT_EQ(se->runWrappers(se, list), hap_hapReported);
}

// ---- result slots ----
int queryCalls = 0;
// Writes through results[0] without a check, so the evaluator must make sure the slot exists
// before calling. The counter lets the test prove that a refused query never got here.
HapCode wrapperAnswers7(Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue** results) {
  ++queryCalls;
  results[0]->data.number.narrow.u16 = 7;
  return hap_OK;
}
// The plain form is handed the single result directly instead of an array of them, and it too
// writes without checking.
HapCode plainAnswers7(const Nox_IntAlignStruct*, Scpi_ParmValue* result, const Scpi_ParmValue*) {
  ++queryCalls;
  result->data.number.narrow.u16 = 7;
  return hap_OK;
}

// Runs five ways of offering result slots against a generic, a wrapper and a plain query, 15
// combinations in all. The array, the slot count and the first pointer must all be good; spare
// slots do no harm.
TEST_F(EvaluatorTest, QueryWithoutRoomForItsResultIsRefusedAndNothingRuns) {
  Ops ops(se_anySetU16, se_queryU16);
  NodeCode generic(&IST_count, ops, storeOnly);
  Se_Query wrapperQuery{se_formWrapper, {.wrapper = wrapperAnswers7}, nullptr};
  Se_FcodeBodyS wrapped{nullptr, &wrapperQuery, 1};
  Se_Query plainQuery{se_formPlain, {.plain = plainAnswers7}, nullptr};
  Se_FcodeBodyS plain{nullptr, &plainQuery, 2};
  const Se_FcodeBodyS* records[] = {&generic.body, &wrapped, &plain};
  Se_FcodeTable table{0, 3, nullptr, records, nullptr};
  openEvaluator(&table);
  // The generic query answers from the state, so its expected answer is this 2. The other two
  // answer a fixed 7, which shows that the right record was asked.
  put<uint16_t>(IST_count, 2);
  struct Case {
    const char* name;
    bool area;          // a result array is given
    bool slotNull;      // its first pointer is null
    uint16_t count;     // slots the request says it gives
    bool refused;
  };
  const Case cases[] = {
      {"no result array", false, false, 1, true},
      {"array but no slots counted", true, false, 0, true},
      {"counted slot is null", true, true, 1, true},
      {"one slot", true, false, 1, false},
      {"more slots than needed", true, false, 2, false},
  };
  const struct {
    const Se_FcodeBodyS* record;
    uint16_t answer;
  } records3[] = {{&generic.body, 2}, {&wrapped, 7}, {&plain, 7}};
  for (const auto& rc : records3) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " record " + std::to_string(rc.record->number));
      // Reports pile up over the loop, and the checks below expect exactly one or none for the
      // current combination.
      clearReports();
      queryCalls = 0;
      Scpi_ParmValue slots[2]{};
      Scpi_ParmValue* results[2] = {c.slotNull ? nullptr : &slots[0], &slots[1]};
      Se_Fop q = request(rc.record, 1, nullptr, 0);
      // Sets the count apart from the array, so that an array with no slots counted can be tried
      // as well.
      q.resultCount = c.count;
      HapCode r = se->evaluate(se, &q, c.area ? results : nullptr, nullptr, 0);
      auto rs = reports();
      if (c.refused) {
        EXPECT_EQ(r, hap_hapReported);
        ASSERT_EQ(rs.size(), 1u);
        EXPECT_EQ(rs[0].code, hap_queryGenError);
        EXPECT_EQ(rs[0].text, se_noResultText);
        EXPECT_EQ(queryCalls, 0);
      } else {
        EXPECT_EQ(r, hap_OK);
        EXPECT_TRUE(rs.empty());
        EXPECT_EQ(slots[0].data.number.narrow.u16, rc.answer);
      }
    }
  }
}

// A record is refused with hap_systemError when its form does not fit the side it is used on: an
// unknown command form, a node form as a query, or a generic query without a node.
TEST_F(EvaluatorTest, RecordFormsOutsideTheirSidesAreSystemErrors) {
  Se_Command odd{7, {.wrapper = nullptr}, nullptr};
  Se_Query nodeAsQuery{se_formNode, {.node = nullptr}, nullptr};
  Se_FcodeBodyS a{&odd, &nodeAsQuery, 0};
  Se_Query generic{se_formGeneric, {.node = nullptr}, nullptr};
  Se_FcodeBodyS b{nullptr, &generic, 1};
  const Se_FcodeBodyS* records[] = {&a, &b};
  Se_FcodeTable table{0, 2, nullptr, records, nullptr};
  openEvaluator(&table);
  Se_Fop r = request(&a, 0, nullptr, 0);
  EXPECT_EQ(se->evaluate(se, &r, nullptr, nullptr, 0), hap_systemError);
  r.query = 1;
  EXPECT_EQ(se->evaluate(se, &r, nullptr, nullptr, 0), hap_systemError);
  Se_Fop g = request(&b, 1, nullptr, 0);
  EXPECT_EQ(se->evaluate(se, &g, nullptr, nullptr, 0), hap_systemError);
  // This record has no command side at all. That is an ordinary refusal with hap_fail, not a
  // broken record.
  Se_Fop noCommand = request(&b, 0, nullptr, 0);
  EXPECT_EQ(se->evaluate(se, &noCommand, nullptr, nullptr, 0), hap_fail);
}

// ---- resource locks ----
int version310(const void*) { return 310; }
const Rlock_Resource resDefault{0, 0};
const Rlock_Resource* const lockDefault = &resDefault;
const Rlock_Resource* const resources[] = {&resDefault};
// An entry is the address of a pointer to a resource, hence the extra level: defaultList leads to
// lockDefault and from there to resDefault.
const Rlock_Resource* const* const listEntries[] = {&lockDefault};
const Rlock_ResourceList defaultList{1, listEntries};
// The lock module is told about the same resDefault object that the function code's list names.
const Rlock_InfoData rlInfo{{version310, nox_infoFail}, {nullptr, nullptr, nullptr, nullptr},
                            nullptr, 1, resources};

// A lock module whose list lock always fails.
HapCode failingLock(Rlock_Handle*, const Rlock_ResourceList*) { return hap_fail; }

// The lock is taken before the store. When it fails, IST_count stays 1, the wrapper does not run
// and one report explains why.
TEST_F(EvaluatorTest, CommandDoesNotRunWhenItsLockCannotBeTaken) {
  Ops ops(se_anySetU16, se_queryU16);
  NodeCode code(&IST_count, ops, wrapperSeesStored, nullptr, &defaultList);
  openEvaluator(&code.table);
  Rlock_Handle* rl = rl_open(mm, &rlInfo);
  ASSERT_NE(rl, nullptr);
  // A copy of the open handle with one function swapped. Only the original is closed at the end,
  // since the copy owns nothing of its own.
  Rlock_Handle broken = *rl;
  broken.lockResourceList = failingLock;
  se->registerHandle(se, "rlock", &broken);
  Scpi_ParmValue v = numberNarrow(2, nox_U16);
  Scpi_ParmValue* parms[] = {&v};
  Se_Fop r = request(&code.body, 0, parms, 1);
  EXPECT_EQ(se->evaluate(se, &r, nullptr, nullptr, 0), hap_hapReported);
  EXPECT_EQ(get<uint16_t>(IST_count), 1);
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].text, se_notLockedText);
  // With a working lock module the command runs and the lock is given back.
  se->registerHandle(se, "rlock", rl);
  EXPECT_EQ(se->evaluate(se, &r, nullptr, nullptr, 0), hap_OK);
  EXPECT_EQ(get<uint16_t>(IST_count), 2);
  // Shows that the lock can be taken again after the evaluation. A successful lockFcode needs its
  // unlockFcode.
  EXPECT_EQ(se->lockFcode(se, &code.body, 0), hap_OK);
  EXPECT_EQ(se->unlockFcode(se, &code.body, 0), hap_OK);
  // Same content and number but another address, so it is not a known function code and nothing is
  // locked.
  Se_FcodeBodyS stranger = code.body;
  EXPECT_EQ(se->lockFcode(se, &stranger, 0), hap_fail);
  rl->head.close(rl);
}

// ---- traffic debugger and callbacks ----
std::vector<HapCode> marked;
void markHappening(void*, HapCode code) { marked.push_back(code); }

// Of the four calls only the last two leave a report and reach the debugger. hap_OK is no
// happening, and hap_hapReported was written earlier, so passing it on would report it twice.
TEST_F(EvaluatorTest, WriteHappeningSkipsOkAndReportedAndTellsTheDebugger) {
  Se_FcodeTable empty{0, 0, nullptr, nullptr, nullptr};
  openEvaluator(&empty);
  Se_DebugContextView context{markHappening};
  Se_DebugTeeView tee{nullptr, nullptr, &context};
  se->registerHandle(se, "scpiDebug", &tee);
  marked.clear();
  se_writeHappening(se, hap_OK, "x");
  se_writeHappening(se, hap_hapReported, "x");
  se_writeHappening(se, hap_argOutOfRange, "");
  se_writeHappening(se, HAP_SETTINGS_CONFLICT, "with text %d");
  auto rs = reports();
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs[0].text, "");
  EXPECT_EQ(rs[1].text, "with text %d");  // a text is never used as a format
  EXPECT_EQ(marked, (std::vector<HapCode>{hap_argOutOfRange, HAP_SETTINGS_CONFLICT}));
}

std::vector<std::string> traced;
// Keeps the format string as it is and ignores the arguments, so tests compare the template and
// not the finished text.
void tracer(void*, const char* format, ...) { traced.push_back(format); }

TEST_F(EvaluatorTest, CallbacksRegisterByNameAndBracketTheEvaluation) {
  Se_FcodeTable empty{0, 0, nullptr, nullptr, nullptr};
  openEvaluator(&empty);
  // Static, so the lambdas below can use it without a capture. A lambda with a capture would not
  // convert to a plain function pointer.
  static std::vector<HapCode> ends;
  ends.clear();
  auto start = [](void*, Se_Handle*, const Se_FcodeBodyS*, uint8_t, uint8_t, uint32_t) {
    // A marker that shows the place of the start callback in the list; the end callback adds the
    // evaluation's result code.
    ends.push_back(1000);
  };
  auto end = [](void*, Se_Handle*, const Se_FcodeBodyS*, uint8_t, uint8_t, uint32_t, HapCode rc) {
    ends.push_back(rc);
  };
  int arg = 0;
  // The unary plus turns the lambda into a function pointer, which can then be cast to the general
  // type that registerFunction takes.
  EXPECT_EQ(se->registerFunction(se, "startFcode", reinterpret_cast<Nox_Function>(+start), &arg),
            hap_OK);
  EXPECT_EQ(se->registerFunction(se, "endFcode", reinterpret_cast<Nox_Function>(+end), nullptr),
            hap_OK);
  EXPECT_EQ(se->registerFunction(se, "other", nullptr, nullptr), hap_systemError);
  void* got = nullptr;
  // Returns the function and hands back, through the last argument, the pointer it was registered
  // with.
  EXPECT_EQ(se->getFunction(se, "startFcode", &got), reinterpret_cast<Nox_Function>(+start));
  EXPECT_EQ(got, &arg);
  EXPECT_EQ(se->getFunction(se, "other", &got), nullptr);
  Se_Fop eomOnly{};
  EXPECT_EQ(se->evaluate(se, &eomOnly, nullptr, nullptr, 1), hap_OK);
  // Start comes before end even for a request that only ends the message.
  EXPECT_EQ(ends, (std::vector<HapCode>{1000, hap_OK}));
  EXPECT_STREQ(se->fcodeName(se, nullptr), "null");
}

// ---- coupling ----
const Se_CouplingFn listA[] = {couplingA, nullptr};
// The order inside a list matters: queues run in the order in which their functions were first
// met.
const Se_CouplingFn listBA[] = {couplingB, couplingA, nullptr};
const Se_CouplingFn listAB[] = {couplingA, couplingB, nullptr};
const Se_CouplingFn listB[] = {couplingB, nullptr};

// Four nodes set the same value and differ only in their coupling lists; the fifth record has
// neither command nor query. The table points at this object's own arrays and members, so a set
// must stay where it was built and not be copied. The member ops comes first because the nodes are
// built from it.
struct CoupledSet {
  Ops ops{se_anySetU16, se_queryU16};
  NodeCode a{&IST_count, ops, storeOnly, listA};
  NodeCode ab{&IST_count, ops, storeOnly, listAB};
  NodeCode ba{&IST_count, ops, storeOnly, listBA};
  NodeCode b{&IST_count, ops, storeOnly, listB};
  Se_FcodeBodyS plain{nullptr, nullptr, 4};
  const Se_FcodeBodyS* records[5];
  const char* names[5] = {"a", "ab", "ba", "b", "plain"};
  Se_FcodeTable table;
  CoupledSet() {
    // The numbers must equal the positions in records, as the lookup goes by number.
    a.body.number = 0;
    ab.body.number = 1;
    ba.body.number = 2;
    b.body.number = 3;
    const Se_FcodeBodyS* r[] = {&a.body, &ab.body, &ba.body, &b.body, &plain};
    for (int i = 0; i < 5; ++i) records[i] = r[i];
    table = {0, 5, names, records, nullptr};
  }
};

class CouplingTest : public EvaluatorTest {
 protected:
  // Stores the same 1 each time, so what differs between calls is only the coupling list and
  // whether the message ends.
  HapCode set(const Se_FcodeBodyS* f, uint8_t eom) {
    Scpi_ParmValue v = numberNarrow(1, nox_U16);
    Scpi_ParmValue* parms[] = {&v};
    Se_Fop r = request(f, 0, parms, 1);
    return se->evaluate(se, &r, nullptr, nullptr, eom);
  }
  CoupledSet s;
};

// The codes arrive as ab, a, ba. Function A is listed by all three and B by two, hence n=3 and
// n=2. A runs first because ab names it first; the reversed order in ba comes too late to matter.
TEST_F(CouplingTest, QueuesRunOnceAtEndOfMessageInTheOrderFirstMet) {
  openEvaluator(&s.table);
  EXPECT_EQ(set(&s.ab.body, 0), hap_OK);
  EXPECT_EQ(set(&s.a.body, 0), hap_OK);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(set(&s.ba.body, 1), hap_hapReported);  // B fails: reported, A still runs
  EXPECT_EQ(calls, (std::vector<std::string>{"A n=3 bumped=0", "B n=2 bumped=0"}));
  ASSERT_FALSE(reports().empty());
  EXPECT_EQ(reports().back().code, HAP_SETTINGS_CONFLICT);
  // The engine was emptied.
  calls.clear();
  Se_Fop eomOnly{};
  EXPECT_EQ(se->evaluate(se, &eomOnly, nullptr, nullptr, 1), hap_OK);
  EXPECT_TRUE(calls.empty());
}

// The a record fills only queue A and b only queue B, so bumping b marks B alone.
TEST_F(CouplingTest, BumpedFunctionCodeMarksOnlyItsOwnQueues) {
  openEvaluator(&s.table);
  EXPECT_EQ(set(&s.a.body, 0), hap_OK);
  EXPECT_EQ(set(&s.b.body, 0), hap_OK);
  EXPECT_EQ(se->setBumpFlag(se, &s.b.body), hap_OK);
  EXPECT_EQ(se->setBumpFlag(se, &s.plain), hap_OK);  // no node: queue set 0
  HapCode rc = hap_fail;
  EXPECT_EQ(se->getBumpFlag(se, &s.b.body, &rc), 1);
  EXPECT_EQ(rc, hap_OK);
  EXPECT_EQ(se->getBumpFlag(se, &s.a.body, &rc), 0);
  EXPECT_EQ(se->clearBumpFlag(se, &s.ab.body), hap_OK);  // never had one: nothing stored
  Se_Fop eomOnly{};
  EXPECT_EQ(se->evaluate(se, &eomOnly, nullptr, nullptr, 1), hap_hapReported);
  EXPECT_EQ(calls, (std::vector<std::string>{"A n=1 bumped=0", "B n=1 bumped=1"}));
  // Number 9 lies outside the table of five. getBumpFlag then returns 0, just as for a code that
  // is not bumped, so a caller has to look at rc to tell the two apart.
  Se_FcodeBodyS stranger{nullptr, nullptr, 9};
  EXPECT_EQ(se->setBumpFlag(se, &stranger), hap_fail);
  EXPECT_EQ(se->getBumpFlag(se, &stranger, &rc), 0);
  EXPECT_EQ(rc, hap_fail);
}

// A queue takes 20 entries. After the 21st the engine refuses until the message ends; that end
// runs no coupling function, reports hap_fail and clears the engine.
TEST_F(CouplingTest, OverflowRunsNoCouplingFunctionAndResetsTheEngine) {
  openEvaluator(&s.table);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(set(&s.a.body, 0), hap_OK);
  EXPECT_EQ(set(&s.a.body, 0), hap_fail);  // a 21st entry
  HapCode rc = hap_OK;
  // While overflowed, the flag query fails too, even for a known code.
  EXPECT_EQ(se->getBumpFlag(se, &s.a.body, &rc), 0);
  EXPECT_EQ(rc, hap_fail);
  Se_Fop eomOnly{};
  EXPECT_EQ(se->evaluate(se, &eomOnly, nullptr, nullptr, 1), hap_hapReported);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(reports().back().code, hap_fail);
  EXPECT_EQ(set(&s.a.body, 1), hap_OK);
  // A count of 1 and not 21 shows that the earlier entries are gone.
  EXPECT_EQ(calls, std::vector<std::string>{"A n=1 bumped=0"});
}

TEST_F(CouplingTest, TracesNameTheFunctionCodes) {
  openEvaluator(&s.table);
  traced.clear();
  se->registerFunction(se, "verbose", reinterpret_cast<Nox_Function>(tracer), nullptr);
  EXPECT_EQ(set(&s.a.body, 1), hap_OK);
  ASSERT_GE(traced.size(), 3u);
  // The first trace is the raw format string, since the tracer does not fill in names.
  EXPECT_EQ(traced[0], "se_evaluateSomeOrAll(%s,FCOD_%s");
  EXPECT_EQ(se->fcodeByName(se, "ba"), &s.ba.body);
  EXPECT_EQ(se->fcodeByName(se, "zz"), nullptr);
  EXPECT_STREQ(se->fcodeName(se, &s.b.body), "b");
}

// Uses the coupling engine alone, without an evaluator. Ten different functions fit and the
// eleventh does not. Ten entries are well below the 20 a queue can take, so it is the number of
// functions that overflows here.
TEST_F(CouplingTest, ElevenCouplingFunctionsOverflow) {
  Se_Coupling* c = se_couplingOpen(nullptr, mm);
  ASSERT_NE(c, nullptr);
  // Eleven distinct functions: lambdas without captures convert to distinct pointers.
  Se_CouplingFn fns[] = {
      [](Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) -> HapCode { return 0; },
      [](Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) -> HapCode { return 1; },
      [](Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) -> HapCode { return 2; },
      [](Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) -> HapCode { return 3; },
      [](Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) -> HapCode { return 4; },
      [](Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) -> HapCode { return 5; },
      [](Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) -> HapCode { return 6; },
      [](Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) -> HapCode { return 7; },
      [](Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) -> HapCode { return 8; },
      [](Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) -> HapCode { return 9; },
      [](Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**) -> HapCode { return 10; },
  };
  Se_FcodeBodyS f{nullptr, nullptr, 0};
  for (int i = 0; i < 10; ++i) {
    const Se_CouplingFn one[] = {fns[i], nullptr};
    ASSERT_EQ(c->couple(c, &f, one), hap_OK);
  }
  const Se_CouplingFn eleventh[] = {fns[10], nullptr};
  EXPECT_EQ(c->couple(c, &f, eleventh), hap_fail);
  EXPECT_EQ(c->overflowed, 1);
  // The failing end of message still resets the engine, so the count and the overflow mark are 0
  // afterwards.
  EXPECT_EQ(c->endOfMessage(c), hap_fail);
  EXPECT_EQ(c->queueCount, 0);
  EXPECT_EQ(c->overflowed, 0);
  c->close(c);
}

}  // namespace
