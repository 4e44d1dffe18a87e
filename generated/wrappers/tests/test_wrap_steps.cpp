// The knob's scale steps through the evaluator's step request on the instrument's state vector:
// each list holds exactly its decimal values in order, a value off the list is first moved onto
// a neighbouring entry, the end of a list clips, wraps or leaves the value as its record says,
// and only the element the request addresses changes.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "generated/commands/tests/chain_fixture.h"
#include "generated/wrappers/wrappers.h"

namespace {

// The order is an index: kRecords, kParms, kNames, the expected sizes and the operations table are
// all laid out by it, so a new list needs an entry in each of them, ahead of kLists.
enum List { kWatt, kdBm, kTime, kCCDF, kLists };
// kFlags and the want array of the beyond-the-ends test follow this order; kRules is the count,
// not a rule.
enum Rule { kClip, kWrap, kKeep, kRules };
constexpr int kRecordCount = int(kLists) * int(kRules);

// The lists as decimal text.
std::vector<std::string> decimals(List l) {
  std::vector<std::string> v;
  switch (l) {
    case kWatt:
      // Sixteen decades of 1, 2, 5 give 48 values, and the closing 1e7 makes 49.
      for (int e = -9; e <= 6; ++e)
        for (int m : {1, 2, 5}) v.push_back(std::to_string(m) + "e" + std::to_string(e));
      v.push_back("1e7");
      break;
    case kdBm:
      v = {"0.00100023028502", "0.00100046062307", "0.00100115195553", "0.00100230523807",
           "0.00100461579027", "0.00101157945425", "0.00102329299228", "0.00104712854805",
           "0.0011220184543",  "0.00125892541179", "0.00158489319246", "0.00316227766016",
           "0.01"};
      break;
    case kTime:
      v = {"2e-9", "5e-9"};
      // Seven decades of three values, with the two before and the one after, make 24.
      for (int e = -8; e <= -2; ++e)
        for (int m : {1, 2, 5}) v.push_back(std::to_string(m) + "e" + std::to_string(e));
      v.push_back("0.1");
      break;
    default:
      v = {"0.001", "0.0015", "0.002", "0.003", "0.005", "0.0075", "0.01", "0.015", "0.02", "0.03",
           "0.05"};
  }
  return v;
}
// strtod turns each text into the nearest double, so the tests can compare with plain equality
// instead of a tolerance.
std::vector<double> values(List l) {
  std::vector<double> v;
  for (const std::string& s : decimals(l)) v.push_back(std::strtod(s.c_str(), nullptr));
  return v;
}

// These are addresses of the record pointers, so a record is looked up only when an entry is
// dereferenced, not while this table is initialised.
const Se_FcodeBodyS* const* const kRecords[kLists] = {
    &FCOD_fcod_senseYScaleDivWatts, &FCOD_fcod_senseYScaleDivdB, &FCOD_fcod_senseXScaleDiv_fp,
    &FCOD_fcod_CCDFtraceCtrl_ScaleDiv};
// The watt and dB lists step the same parameter, so a put for one overwrites the value of the
// other.
const Is_IdStruct* const* const kParms[kLists] = {&IST_sense_traceYScaleDiv,
                                                  &IST_sense_traceYScaleDiv,
                                                  &IST_sense_traceXScaleDiv,
                                                  &IST_CCDFtraceCtrl_scalediv};
// kKeep sets neither clip nor wrap; that absence is what leaves the value where it is at the end
// of a list.
const uint8_t kFlags[kRules] = {SE_FLAG_CLIP | SE_FLAG_REPORT, SE_FLAG_WRAP, SE_FLAG_REPORT};

// The four scale records, each with the three end rules, their nodes finishing with the no-action
// wrapper, in a table segment of their own behind the instrument's.
struct RuleRecords {
  static constexpr uint32_t kFirst = 100000;
  uint8_t flags[kLists][kRules];
  Se_StepAction steps[kLists][kRules];
  Se_ParmOps ops[kLists][kRules];
  Se_Parm parms[kLists][kRules];
  const Se_Parm* bindings[kLists][kRules][1];
  Se_Node nodes[kLists][kRules];
  Se_Command commands[kLists][kRules];
  Se_FcodeBodyS bodies[kLists][kRules];
  const Se_FcodeBodyS* records[kRecordCount];
  Se_FcodeTable instrument, extra;
  Se_Info info;

  RuleRecords() {
    for (int l = 0; l < kLists; ++l)
      for (int r = 0; r < kRules; ++r) {
        // Reads the node member of the callee, which holds only for records of the node form;
        // TheInstrumentsRecordsStepThroughTheirOperations asserts that form for the four records
        // used here.
        const Se_Node* real = (*kRecords[l])->command->callee.node;
        flags[l][r] = kFlags[r];
        // Copies the instrument's own step action, so its operation and list stay as they are and
        // only the end rule is replaced.
        steps[l][r] = *real->bindings[0]->ops->step;
        steps[l][r].flags = &flags[l][r];
        ops[l][r] = *real->bindings[0]->ops;
        // Step keys and knob share the altered action; changing only one would leave the other on
        // the instrument's flags.
        ops[l][r].step = ops[l][r].knob = &steps[l][r];
        parms[l][r] = {real->bindings[0]->parm, &ops[l][r]};
        bindings[l][r][0] = &parms[l][r];
        nodes[l][r] = {nullptr, W_noAction, 1, 0, bindings[l][r]};
        commands[l][r] = {se_formNode, {.node = &nodes[l][r]}, nullptr};
        // Numbers the records row by row: kTime (2) with kWrap (1) gives 2 * 3 + 1 = 7, so its
        // function code is 100007. The place in records and the offset from kFirst must stay
        // equal.
        const uint32_t n = l * kRules + r;
        bodies[l][r] = {&commands[l][r], nullptr, kFirst + n};
        records[n] = &bodies[l][r];
      }
    extra = {kFirst, kRecordCount, nullptr, records, nullptr};
    // Works on copies of the table head and the info, so linking the extra segment leaves
    // inst_semeval unchanged for other tests.
    instrument = *inst_semeval.fcodes;
    instrument.next = &extra;
    info = inst_semeval;
    info.fcodes = &instrument;
  }
};

class ScaleSteps : public ChainFixture {
 protected:
  // The evaluator is opened on pointers into this member, so it has to stay in place for as long
  // as that evaluator is in use.
  RuleRecords rules;
  void SetUp() override {
    openChain();
    // A failed ASSERT inside openChain returns only from openChain, so the failure has to be
    // checked here before se is used.
    ASSERT_FALSE(HasFatalFailure());
    // Replaces the chain's evaluator by one that knows the extra records. The new one starts
    // without the handles given to the old, hence the three registrations below.
    se->head.close(se);
    se = se_open(mm, &rules.info);
    ASSERT_NE(se, nullptr);
    ASSERT_EQ(se->registerHandle(se, "istate", is), hap_OK);
    ASSERT_EQ(se->registerHandle(se, "rlock", rl), hap_OK);
    ASSERT_EQ(se->registerHandle(se, "hapreporter", &shr->reporter), hap_OK);
  }
  // Elements: the channel for the trace scales, element 0 for the CCDF scale.
  void put(List l, double v, uint16_t channel = 1) {
    ASSERT_EQ(is->set(is, *kParms[l], &v, l == kCCDF ? 0 : channel - 1, nox_F64), hap_OK);
  }
  double got(List l, uint16_t channel = 1) {
    // If get fails without writing, the -2 comes back, which no list contains, so the comparison
    // in the test fails.
    double v = -2;
    is->get(is, *kParms[l], &v, l == kCCDF ? 0 : channel - 1, nox_F64);
    return v;
  }
  // Hands the evaluator a ready request with one parameter, bypassing the parser. The count
  // travels in the parameter's lead, and its kind tells a step key from the knob.
  HapCode stepOn(const Se_FcodeBodyS* f, int16_t count, uint16_t channel = 1,
                 uint32_t kind = se_dtStep) {
    Scpi_ParmValue v{};
    v.kind = kind;
    v.lead.count = count;
    Scpi_ParmValue* parms[] = {&v};
    // The channel is the first suffix and counts from 1, while put and got turn it into an element
    // counted from 0.
    const Nox_IntAlignStruct sfx{{channel, 0, 0, 0}};
    const Se_Fop r{f, 0, &sfx, 1, parms};
    const HapCode rc = se->evaluate(se, &r, nullptr, nullptr, 0);
    errors();  // the clip's report, when there is one
    return rc;
  }
  HapCode step(List l, Rule r, int16_t count, uint16_t channel = 1) {
    return stepOn(&rules.bodies[l][r], count, channel);
  }
};

const char* const kNames[kLists] = {"watts", "dB", "time", "CCDF"};

TEST_F(ScaleSteps, ListsHoldTheirDecimalValuesInAscendingOrder) {
  for (int li = 0; li < kLists; ++li) {
    const List l = static_cast<List>(li);
    SCOPED_TRACE(kNames[l]);
    const std::vector<double> want = values(l);
    // Checks the sizes first, so a value missing from the expected list is noticed before the
    // walk.
    ASSERT_EQ(want.size(), std::vector<size_t>({49, 13, 24, 11})[l]);
    put(l, want[0]);
    EXPECT_EQ(step(l, kClip, -1), hap_OK);
    EXPECT_EQ(got(l), want[0]) << "nothing below the first entry";
    // Each step starts from the value the previous one left, so a single wrong entry would spoil
    // the rest; the ASSERTs stop at the first.
    for (size_t j = 1; j < want.size(); ++j) {
      SCOPED_TRACE(decimals(l)[j]);
      ASSERT_EQ(step(l, kClip, 1), hap_OK);
      ASSERT_EQ(got(l), want[j]);  // exactly the double of the decimal text
    }
    EXPECT_EQ(step(l, kClip, 1), hap_OK);
    EXPECT_EQ(got(l), want.back()) << "nothing above the last entry";
  }
}

TEST_F(ScaleSteps, CountsMoveAlongTheListFromAnEntryAndFromBetweenTwo) {
  for (int li = 0; li < kLists; ++li) {
    const List l = static_cast<List>(li);
    const std::vector<double> L = values(l);
    // Starting in the middle keeps the end rules out of play: the shortest list has 11 entries, so
    // m is 5 and counts of -3 to 3 stay within indices 2 to 8.
    const int m = static_cast<int>(L.size()) / 2;
    for (int count : {-3, -1, 0, 1, 3}) {
      SCOPED_TRACE(std::string(kNames[l]) + " count " + std::to_string(count));
      put(l, L[m]);
      EXPECT_EQ(step(l, kClip, static_cast<int16_t>(count)), hap_OK);
      EXPECT_EQ(got(l), L[m + count]) << "from an entry";
      // Between L[m] and L[m+1]: down snaps to L[m+1] first, up (and 0) to L[m].
      put(l, (L[m] + L[m + 1]) / 2);
      EXPECT_EQ(step(l, kClip, static_cast<int16_t>(count)), hap_OK);
      // For the CCDF list the start is 0.00875, between 0.0075 and 0.01. Count -1 snaps to 0.01
      // and steps to 0.0075; count 1 snaps to 0.0075 and steps to 0.01; count 0 only snaps, to
      // 0.0075.
      EXPECT_EQ(got(l), count < 0 ? L[m + 1 + count] : L[m + count]) << "from between";
    }
  }
}

TEST_F(ScaleSteps, EdgeCasesAndTheEndRules) {
  const double dB1 = 0.001 * std::pow(10.0, 0.1);  // 1 dB per division computed elsewhere
  // The dB1 rows need a start slightly off the list. The computed value lies just above the
  // twelve-digit entry, so a step down snaps to 0.00158489319246 and then lands on
  // 0.00125892541179.
  ASSERT_NE(dB1, 0.00125892541179);
  // Wrapping goes to the opposite end and does not carry the remainder: 0.03 is index 9 of the 11
  // CCDF entries, and 3 more would be index 12, which gives 0.001 (index 0) and not 0.0015 (index
  // 1).
  const struct {
    List list;
    Rule rule;
    double start;
    int16_t count;
    double want;
  } cases[] = {
      {kWatt, kClip, 0.003, -1, 0.002},
      {kWatt, kClip, 0.003, 1, 0.005},
      {kWatt, kClip, 0.002, 1, 0.005},
      {kTime, kClip, 0.07, -1, 0.05},
      {kTime, kClip, 0.07, 1, 0.1},
      {kCCDF, kClip, 0.04, -1, 0.03},
      {kCCDF, kClip, 0.04, 1, 0.05},
      {kCCDF, kClip, 0.0015, 3, 0.005},
      {kCCDF, kClip, 0.006, 0, 0.005},
      {kCCDF, kClip, 0.0075, 0, 0.0075},
      {kdBm, kClip, dB1, 1, 0.00158489319246},
      {kdBm, kClip, dB1, -1, 0.00125892541179},
      {kdBm, kClip, dB1, 0, 0.00125892541179},
      // Beyond a count's reach of the end.
      {kCCDF, kClip, 0.03, 3, 0.05},
      {kCCDF, kWrap, 0.03, 3, 0.001},
      {kCCDF, kKeep, 0.03, 3, 0.03},
      {kCCDF, kClip, 0.0015, -3, 0.001},
      {kCCDF, kWrap, 0.0015, -3, 0.05},
      {kCCDF, kKeep, 0.0015, -3, 0.0015},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(kNames[c.list]) + " rule " + std::to_string(c.rule) + " from " +
                 std::to_string(c.start) + " count " + std::to_string(c.count));
    put(c.list, c.start);
    EXPECT_EQ(step(c.list, c.rule, c.count), hap_OK);
    EXPECT_EQ(got(c.list), c.want);
  }
}

TEST_F(ScaleSteps, BeyondTheEndsTheSnapJumpsAsWritten) {
  // Above the last entry a step down snaps to the first entry; below the first a step up snaps
  // to the last; the end rule then acts on the snapped value.
  for (int li = 0; li < kLists; ++li) {
    const List l = static_cast<List>(li);
    const std::vector<double> L = values(l);
    const double first = L.front(), last = L.back();
    // The keep rule keeps the snapped value, not the start. For the CCDF list, 0.1 with count -1
    // snaps to 0.001 and cannot go lower: clip and keep give 0.001, wrap gives 0.05.
    const struct {
      double start;
      int16_t count;
      double clip, wrap, keep;
    } cases[] = {{last * 2, -1, first, last, first}, {first / 2, 1, last, first, last}};
    for (const auto& c : cases) {
      const double want[kRules] = {c.clip, c.wrap, c.keep};
      for (int r = 0; r < kRules; ++r) {
        // to_string prints six decimals, so the smallest starts appear as 0.000000 in the trace.
        SCOPED_TRACE(std::string(kNames[l]) + " from " + std::to_string(c.start) + " rule " +
                     std::to_string(r));
        put(l, c.start);
        EXPECT_EQ(step(l, static_cast<Rule>(r), c.count), hap_OK);
        EXPECT_EQ(got(l), want[r]);
      }
    }
  }
}

TEST_F(ScaleSteps, AValueOneBitOffAnEntryIsSnappedFirst) {
  for (int li = 0; li < kLists; ++li) {
    const List l = static_cast<List>(li);
    const std::vector<double> L = values(l);
    const int k = static_cast<int>(L.size()) / 2;
    SCOPED_TRACE(kNames[l]);
    // The 1.0 and 0.0 only give the direction, so L[k] must lie strictly between them; the largest
    // of the four middle entries is 0.1, in the watt list.
    const double above = std::nextafter(L[k], 1.0), below = std::nextafter(L[k], 0.0);
    put(l, above);
    // Count 0 shows the snap on its own; a comparison with a tolerance would take the value for an
    // entry and leave it unchanged.
    EXPECT_EQ(step(l, kClip, 0), hap_OK);
    EXPECT_EQ(got(l), L[k]);
    put(l, above);
    EXPECT_EQ(step(l, kClip, 1), hap_OK);
    EXPECT_EQ(got(l), L[k + 1]);
    put(l, below);
    EXPECT_EQ(step(l, kClip, -1), hap_OK);
    EXPECT_EQ(got(l), L[k - 1]);
  }
}

TEST_F(ScaleSteps, OnlyTheRequestedChannelChanges) {
  // The CCDF scale is left out because put and got use element 0 for it whatever the channel.
  for (List l : {kWatt, kdBm, kTime}) {
    for (int32_t shown : {0, 1}) {
      SCOPED_TRACE(std::string(kNames[l]) + " with the input settings on channel " +
                   std::to_string(shown + 1));
      // Tries both settings, so a step that followed the channel on display instead of the
      // request's suffix would change the wrong element in one of the two passes.
      ASSERT_EQ(is->set(is, IST_inputSettingsChannel, &shown, 0, nox_ENUM), hap_OK);
      const std::vector<double> L = values(l);
      const double off = (L[3] + L[4]) / 2;
      put(l, off, 1);
      put(l, off, 2);
      // From between L[3] and L[4], up ends on L[4] and down on L[3], so the two channels finish
      // on different values and a mix-up shows.
      EXPECT_EQ(step(l, kClip, 1, 2), hap_OK);
      EXPECT_EQ(got(l, 2), L[4]);
      EXPECT_EQ(got(l, 1), off);
      EXPECT_EQ(step(l, kClip, -1, 1), hap_OK);
      EXPECT_EQ(got(l, 1), L[3]);
      EXPECT_EQ(got(l, 2), L[4]);
    }
  }
}

TEST_F(ScaleSteps, TheInstrumentsRecordsStepThroughTheirOperations) {
  const Se_ActionFn ops[kLists] = {W_stepYScaleWatt, W_stepYScaledBm, W_stepXScale,
                                   W_stepCCDFScale};
  for (int l = 0; l < kLists; ++l) {
    SCOPED_TRACE(kNames[l]);
    const Se_Command* c = (*kRecords[l])->command;
    // Must come before the node is read, since callee has other forms too.
    ASSERT_EQ(c->kind & SE_FORM_MASK, uint32_t(se_formNode));
    const Se_Parm* b = c->callee.node->bindings[0];
    EXPECT_EQ(b->parm, *kParms[l]);
    ASSERT_NE(b->ops->step, nullptr);
    EXPECT_EQ(b->ops->step->action, ops[l]);
    EXPECT_EQ(b->ops->knob, b->ops->step);
    // These are the flags of kClip, which ties the kClip results of the other tests to the
    // instrument's own records.
    EXPECT_EQ(*b->ops->step->flags, SE_FLAG_CLIP | SE_FLAG_REPORT);
  }
  // The CCDF record's node ends with the no-action wrapper, so it steps as it stands, by the
  // step keys and by the knob.
  put(kCCDF, 0.04);
  EXPECT_EQ(stepOn(FCOD_fcod_CCDFtraceCtrl_ScaleDiv, 1), hap_OK);
  EXPECT_EQ(got(kCCDF), 0.05);
  // Two entries down from 0.05 pass 0.03 and reach 0.02, with the count sent as a knob turn.
  EXPECT_EQ(stepOn(FCOD_fcod_CCDFtraceCtrl_ScaleDiv, -2, 1, se_dtKnob), hap_OK);
  EXPECT_EQ(got(kCCDF), 0.02);
}

}  // namespace
