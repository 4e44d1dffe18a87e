// The four parameter sets of the trace forms over the instrument manager's state vector,
// evaluator and message catalogue: what each member reads after open(), its name and label, the
// sample readings, the fixed text, a gate-number change reaching every set, and a second open()
// binding nothing more.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "generated/params/istate_params.h"
#include "gui/objects/noxbase.h"
#include "manager/NoxManager.h"
#include "src/display/traceForms/TraceFormParams.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"

// The records of the linked front-panel description.
extern const Fp2_AFPtr AFUN_traceCtrl_gateNoEnum;
// The tests compare the addresses of these record pointers with those the members hold, so they
// must be the linked objects themselves and not copies.
extern const Fp2_AFPtr AFUN_mytimeGatingLength;
extern const Fp2_AFPtr AFUN_timeGatingLength1;
extern const Fp2_AFPtr AFUN_trigSource;
extern const Fp2_AFPtr AFUN_trigOutput;

namespace {

// Opened once for the whole suite, as the front-panel task does.
TraceParams* traceSet = nullptr;
gateParams* gateSet = nullptr;
TriggerParams* triggerSet = nullptr;
fullWidthTraceParams* fullWidthSet = nullptr;

// The sets share one state vector, so a value written for one set is seen by the others; tests
// that compare with an earlier value put it back before moving to the next set.
class TraceFormParamsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The environment comes first, since the sets are opened over the instrument manager it
    // provides.
    measTestEnvironment(false);
    ASSERT_NE(noxManager, nullptr);
    // When the suite is run again in the same process, the sets of the first run are kept and no
    // second group is opened.
    if (traceSet != nullptr) return;
    fullWidthSet = new fullWidthTraceParams();
    fullWidthSet->open();
    gateSet = new gateParams();
    gateSet->open();
    traceSet = new TraceParams();
    traceSet->open();
    triggerSet = new TriggerParams();
    triggerSet->open();
  }
};

// One bound member: its reading, its parameter and a value to put there (not the default).
struct Bound {
  // Names the row in failure messages, and is also the key by which the text test finds the
  // expected text.
  const char* what;
  CNoxBaseObj* object;
  // Calls the member's get() each time, so a row never holds an old reading.
  std::function<double()> read;
  // The address of the parameter's descriptor pointer, not the descriptor: getIstate() is compared
  // with this address, and the writes dereference it.
  const Is_IdStruct* const* istate;
  double value;
  const char* name;
};

// Writes element 0 of the parameter directly in the state, bypassing the member, so that a later
// get() shows whether the member really reads from there. The descriptor's type picks the
// conversion from double.
void put(const Is_IdStruct* d, double v) {
  switch (d->type) {
    case nox_F64: writeState<double>(d, 0, nox_F64, v); break;
    case nox_ENUM: writeEnum(d, 0, static_cast<int32_t>(v)); break;
    case nox_BOOLEAN: writeBool(d, 0, v != 0); break;
    // FAIL() leaves only this helper; the calling test goes on with the failure recorded.
    default: FAIL() << "unexpected type " << int(d->type);
  }
}

// The member is captured by reference and must outlive the function returned. Enum values become
// doubles without loss, so exact comparison holds for every type of member.
template <class M>
std::function<double()> reader(M& m) {
  return [&m] { return static_cast<double>(m.get()); };
}

// The rows every set holding them binds alike, for one set's members.
template <class S>
std::vector<Bound> sharedRows(S& s) {
  // The reference positions stay within 1 .. 3, the range the members accept. The Y position takes
  // 1 and the X position 2, so swapped bindings would not go unnoticed.
  return {
      {"gate start", &s.gateStart, reader(s.gateStart), &IST_sense_timeGatingStart, 2.5e-4, "Time:"},
      {"gate length", &s.gateLength, reader(s.gateLength), &IST_sense_timeGatingLength, 3.5e-4, "Time:"},
      {"Y scale per division", &s.yScalePerDiv, reader(s.yScalePerDiv),
       &IST_mime_SystemHardkey_comms_spectrum_yScalePerDiv, 5.0, "Y Scale (dBm):"},
      {"Y reference", &s.yReference, reader(s.yReference), &IST_mime_SystemHardkey_comms_spectrum_yRef, -12.0,
       "Y Ref:"},
      {"Y reference position", &s.yReferencePosition, reader(s.yReferencePosition),
       &IST_mime_SystemHardkey_comms_spectrum_yRefPosition, 1, "Ref Pos"},
      {"X scale per division", &s.xScalePerDiv, reader(s.xScalePerDiv),
       &IST_mime_SystemHardkey_comms_spectrum_xScalePerDiv, 13.0, "X Scale (ms):"},
      {"X reference", &s.xReference, reader(s.xReference), &IST_mime_SystemHardkey_comms_spectrum_xRef, 4.0,
       "X Ref:"},
      {"X reference position", &s.xReferencePosition, reader(s.xReferencePosition),
       &IST_mime_SystemHardkey_comms_spectrum_xRefPosition, 2, "Ref Pos"},
  };
}

// For the sets that have a gate-number member; the trigger set's rows are built separately,
// without one.
template <class S>
std::vector<Bound> withGateNumber(S& s) {
  std::vector<Bound> rows = sharedRows(s);
  rows.push_back({"gate number", &s.gateNumber, reader(s.gateNumber), &IST_traceCtrl_gateNoEnum, 2, "Gate:"});
  return rows;
}

// Eight shared rows and eight of its own make sixteen. The trigger output is an enum member over a
// boolean parameter, so its 1 is written as true and must read back as 1.
std::vector<Bound> triggerRows(TriggerParams& s) {
  std::vector<Bound> rows = sharedRows(s);
  const std::vector<Bound> own = {
      {"trigger source", &s.triggerSource, reader(s.triggerSource), &IST_trig_source_tmp, 1, "Source"},
      {"trigger mode", &s.triggerMode, reader(s.triggerMode), &IST_lennTamselTempTrigMode, 0, "Mode"},
      {"trigger level", &s.triggerLevel, reader(s.triggerLevel), &IST_trig_level, 0.002, "Level"},
      {"trigger delay", &s.triggerDelay, reader(s.triggerDelay), &IST_trig_delay, 1.5e-5, "Delay"},
      {"trigger slope", &s.triggerSlope, reader(s.triggerSlope), &IST_trig_slope, 1, "Slope"},
      {"trigger holdoff", &s.triggerHoldoff, reader(s.triggerHoldoff), &IST_trig_holdoff, 2e-6, "Holdoff"},
      {"trigger hysteresis", &s.triggerHysteresis, reader(s.triggerHysteresis), &IST_trig_hysteresis, 0.5,
       "Hysteresis"},
      {"trigger output", &s.triggerOutput, reader(s.triggerOutput), &IST_trig_output, 1, "Output"},
  };
  rows.insert(rows.end(), own.begin(), own.end());
  return rows;
}

struct Set {
  const char* name;
  CTraceFormParams* set;
  std::vector<Bound> rows;
};

// Called from within the tests, because the set pointers are null until the suite's set-up has
// run. Every call builds the rows afresh.
std::vector<Set> allSets() {
  return {{"TraceParams", traceSet, withGateNumber(*traceSet)},
          {"gateParams", gateSet, withGateNumber(*gateSet)},
          {"TriggerParams", triggerSet, triggerRows(*triggerSet)},
          {"fullWidthTraceParams", fullWidthSet, withGateNumber(*fullWidthSet)}};
}

TEST_F(TraceFormParamsTest, AfterOpenEveryBoundMemberReadsTheStateOfItsBinding) {
  for (const Set& s : allSets()) {
    for (const Bound& b : s.rows) {
      SCOPED_TRACE(std::string(s.name) + " " + b.what);
      const double before = b.read();
      put(*b.istate, b.value);
      EXPECT_EQ(b.read(), b.value);
      // Had the state already held this value, a member that ignored its binding could pass the
      // check above.
      EXPECT_NE(before, b.value) << "the value put differs from the one read before";
      EXPECT_EQ(b.object->getIstate(), b.istate);
      // Needed for the next set as well: it binds the same parameter, and its own reading
      // beforehand must differ from the value put.
      put(*b.istate, before);
      EXPECT_EQ(b.read(), before) << "read from the state, not kept";
    }
  }
}

TEST_F(TraceFormParamsTest, ABoundMemberIsLabelledWithItsName) {
  for (const Set& s : allSets()) {
    for (const Bound& b : s.rows) {
      SCOPED_TRACE(std::string(s.name) + " " + b.what);
      EXPECT_STREQ(b.object->getName(), b.name);
      EXPECT_STREQ(b.object->getLabel(), b.name);
    }
  }
}

TEST_F(TraceFormParamsTest, SampleReadingsCarryTheirNameValueAndUnit) {
  // These readings are fixed values with no parameter behind them, so they are tested apart from
  // the bound rows. The gate set's powers are in dBm, while those of the other sets listed are in
  // w.
  struct Sample {
    const char* what;
    CSimpleObj<double>* object;
    const char* name;
    double value;
    const char* unit;
  } samples[] = {
      {"trace power 1", &traceSet->power1, "Power:", 19.87, "w"},
      {"trace power 2", &traceSet->power2, "Power:", 19.87, "w"},
      {"gate power 1", &gateSet->power1, "Power:", 19.87, "dBm"},
      {"gate power 2", &gateSet->power2, "Power:", 19.87, "dBm"},
      {"trigger power 1", &triggerSet->power1, "Power:", 19.87, "w"},
      {"full-width power 2", &fullWidthSet->power2, "Power:", 19.87, "w"},
      {"gate delta time", &gateSet->deltaTime, "\\f7)\\f2T:", 68.2, "us"},
      {"gate average", &gateSet->average, "Avg:", 37.9, "mW"},
      {"gate peak", &gateSet->peak, "Peak:", 238.0, "nW"},
      {"gate peak to average", &gateSet->peakToAverage, "Pk-Avg:", 690.0, "%"},
      {"full-width delta time", &fullWidthSet->deltaTime, "\\f7)\\f2T:", 68.2, "us"},
      {"full-width peak to average", &fullWidthSet->peakToAverage, "Pk-Avg:", 690.0, "%"},
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.what);
    EXPECT_STREQ(s.object->getName(), s.name);
    EXPECT_EQ(s.object->get(), s.value);
    const std::string text = s.object->getString();
    // The sizes are unsigned: a text shorter than its unit would make the subtraction below wrap
    // round and substr() throw, so the test stops here instead.
    ASSERT_GE(text.size(), std::strlen(s.unit));
    EXPECT_EQ(text.substr(text.size() - std::strlen(s.unit)), s.unit) << text;
  }
  // The backslashes are characters of the name: two codes of three characters each, then ")", "T"
  // and ":", make 9. Read as form-feed escapes, the name would have only 7.
  EXPECT_EQ(std::strlen(gateSet->deltaTime.getName()), 9u);
}

TEST_F(TraceFormParamsTest, ActiveFunctionsFormatOrEditAsEachSetBindsThem) {
  struct Case {
    const char* what;
    CNoxBaseObj* object;
    // The record that turns the member's value into text; each case has one.
    const Fp2_AFPtr* format;
    // The record that edits the member, or null where the set binds the member for display only.
    const Fp2_AFPtr* edit;
  } cases[] = {
      {"trace gate number", &traceSet->gateNumber, &AFUN_traceCtrl_gateNoEnum, nullptr},
      {"gate gate number", &gateSet->gateNumber, &AFUN_traceCtrl_gateNoEnum, nullptr},
      {"full-width gate number", &fullWidthSet->gateNumber, &AFUN_traceCtrl_gateNoEnum, &AFUN_traceCtrl_gateNoEnum},
      {"trace gate length", &traceSet->gateLength, &AFUN_timeGatingLength1, &AFUN_timeGatingLength1},
      {"gate gate length", &gateSet->gateLength, &AFUN_mytimeGatingLength, &AFUN_mytimeGatingLength},
      {"trigger source", &triggerSet->triggerSource, &AFUN_trigSource, nullptr},
      {"trigger output", &triggerSet->triggerOutput, &AFUN_trigOutput, &AFUN_trigOutput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compared by address. The trace and gate sets bind different length records, so equal
    // behaviour would not be enough.
    EXPECT_EQ(c.object->getFormatAfun(), c.format);
    EXPECT_EQ(c.object->getEditAfun(), c.edit);
  }
}

// The screens' fields show a member's text: no bound member of any set answers "ERROR" for
// want of an active function, and the scale, reference and position members show the value of
// their state.
TEST_F(TraceFormParamsTest, EveryBoundMemberShowsItsValueAsText) {
  // Texts for the values in the shared rows: scales and references with one decimal, positions as
  // whole numbers.
  const std::vector<std::pair<std::string, std::string>> shown = {
      {"Y scale per division", "5.0"}, {"Y reference", "-12.0"}, {"X scale per division", "13.0"},
      {"X reference", "4.0"}, {"Y reference position", "1"}, {"X reference position", "2"}};
  for (const Set& s : allSets()) {
    for (const Bound& b : s.rows) {
      SCOPED_TRACE(testing::Message() << s.name << ", " << b.what);
      put(*b.istate, b.value);
      const std::string text = b.object->getString();
      EXPECT_NE(text, "ERROR");
      for (const auto& [what, start] : shown)
        if (what == b.what) {
          // The expected text must begin at the first character that is not a blank, so padding
          // before it and a unit after it are both allowed. "  5.0" gives 2 on both sides and
          // passes; "15.0" gives 0 and 1 and fails.
          EXPECT_EQ(text.find_first_not_of(' '), text.find(start)) << text;
        }
    }
  }
}

TEST_F(TraceFormParamsTest, EverySetsTextIsTamselTest) {
  for (const Set& s : allSets()) EXPECT_STREQ(s.set->getString(), "tamsel test") << s.name;
}

// Counts the notifications of the subjects it observes.
struct Counter : CSimpleObserver {
  void update(ISubject*) override { ++updates; }
  int updates = 0;
};

TEST_F(TraceFormParamsTest, AGateNumberSetThroughOneSetReachesEverySetHoldingOne) {
  // Three separate members bound to one parameter. The trigger set is absent because its rows hold
  // no gate number.
  CNoxEnumObj* members[] = {&traceSet->gateNumber, &gateSet->gateNumber, &fullWidthSet->gateNumber};
  Counter counters[3];
  for (int i = 0; i < 3; ++i) counters[i].attachTo(members[i]);
  const int32_t before = traceSet->gateNumber.get();
  // Always differs from the present number, so the set is a real change: 3 goes to 1, and a lower
  // number goes up by one.
  const int32_t next = before == 3 ? 1 : before + 1;
  gateSet->gateNumber.set(next);
  EXPECT_EQ(readEnum(IST_traceCtrl_gateNoEnum, 0), next) << "through the function code";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(members[i]->get(), next) << i;
    // Exactly one notification each: none would leave a form showing the old gate, and two would
    // make it redraw twice.
    EXPECT_EQ(counters[i].updates, 1) << i << ": once";
  }
  // The counters are local and the members live on, so they are detached first; the restoring
  // write below then reaches no counter.
  for (int i = 0; i < 3; ++i) counters[i].detachFrom(members[i]);
  writeEnum(IST_traceCtrl_gateNoEnum, 0, before);
}

TEST_F(TraceFormParamsTest, TriggerOutputSetThroughItsMemberReachesTheBooleanParameter) {
  const bool before = readBool(IST_trig_output, 0);
  // The member deals in 0 and 1 while the parameter is a boolean. The opposite of the present
  // state is set first and then the present one, so both directions are covered and the state ends
  // as it began.
  triggerSet->triggerOutput.set(before ? 0 : 1);
  EXPECT_EQ(readBool(IST_trig_output, 0), !before);
  EXPECT_EQ(triggerSet->triggerOutput.get(), before ? 0 : 1);
  triggerSet->triggerOutput.set(before ? 1 : 0);
  EXPECT_EQ(readBool(IST_trig_output, 0), before);
}

// A field edit sets its member, which runs the member's function code: the scale, reference
// and position parameters take the value, in every set.
TEST_F(TraceFormParamsTest, ScalesReferencesAndPositionsSetThroughTheirMembersReachTheirParameters) {
  // One edit, written against the base class so that the same list serves all four sets.
  struct Edit {
    const char* what;
    std::function<void(CTraceFormParams&, double)> set;
    const Is_IdStruct* istate;
    double value;
  };
  // Wraps a pointer to a member of the base class; applied to a set, it calls set() on that set's
  // own member.
  auto real = [](CNoxFloat64Obj CTraceFormParams::*m) {
    return [m](CTraceFormParams& s, double v) { (s.*m).set(v); };
  };
  auto position = [](CNoxEnumObj CTraceFormParams::*m) {
    return [m](CTraceFormParams& s, double v) { (s.*m).set(static_cast<int32_t>(v)); };
  };
  // Each value differs from the one the shared rows use for the same parameter, so the edit is a
  // change even if the state still holds a row's value.
  const std::vector<Edit> edits = {
      {"Y scale per division", real(&CTraceFormParams::yScalePerDiv),
       IST_mime_SystemHardkey_comms_spectrum_yScalePerDiv, 7.0},
      {"Y reference", real(&CTraceFormParams::yReference), IST_mime_SystemHardkey_comms_spectrum_yRef, -3.0},
      {"Y reference position", position(&CTraceFormParams::yReferencePosition),
       IST_mime_SystemHardkey_comms_spectrum_yRefPosition, 2},
      {"X scale per division", real(&CTraceFormParams::xScalePerDiv),
       IST_mime_SystemHardkey_comms_spectrum_xScalePerDiv, 9.0},
      {"X reference", real(&CTraceFormParams::xReference), IST_mime_SystemHardkey_comms_spectrum_xRef, 6.0},
      {"X reference position", position(&CTraceFormParams::xReferencePosition),
       IST_mime_SystemHardkey_comms_spectrum_xRefPosition, 1},
  };
  for (const Set& s : allSets()) {
    for (const Edit& e : edits) {
      SCOPED_TRACE(testing::Message() << s.name << ", " << e.what);
      const double before = e.istate->type == nox_F64 ? readState<double>(e.istate, 0, nox_F64, 0.0)
                                                       : static_cast<double>(readEnum(e.istate, 0));
      // An edit to the value already present would prove nothing, so the test stops here.
      ASSERT_NE(before, e.value);
      // Goes through the member, as a field edit does, while the readings before and after come
      // directly from the state.
      e.set(*s.set, e.value);
      const double after = e.istate->type == nox_F64 ? readState<double>(e.istate, 0, nox_F64, 0.0)
                                                      : static_cast<double>(readEnum(e.istate, 0));
      EXPECT_EQ(after, e.value);
      put(e.istate, before);
    }
  }
  // A reference position is 1, 2 or 3: one outside is clipped to the nearer end (each clip puts
  // up the out-of-range notice for its 3.75 s, so one case per end).
  const struct {
    CNoxEnumObj* member;
    int32_t outside, taken;
  } clips[] = {{&traceSet->yReferencePosition, 0, 1}, {&fullWidthSet->xReferencePosition, 4, 3}};
  for (const auto& c : clips) {
    SCOPED_TRACE(c.outside);
    const int32_t before = c.member->get();
    // Starting from 2, the middle position, both clipped results are changes: 0 must give 1 and 4
    // must give 3. A member that merely refused the value would stay at 2 and fail.
    c.member->set(2);
    c.member->set(c.outside);
    EXPECT_EQ(c.member->get(), c.taken);
    c.member->set(before);
  }
}

TEST_F(TraceFormParamsTest, ASecondOpenRegistersNothing) {
  // Counts the occupied places of the state list. Opening the four sets again must leave the count
  // as it was, or repeated opens would go on filling a list of fixed size.
  auto entries = [] {
    int n = 0;
    for (int i = 0; i < kIstateListSize; ++i) n += istateList[i] != nullptr;
    return n;
  };
  const int before = entries();
  traceSet->open();
  gateSet->open();
  triggerSet->open();
  fullWidthSet->open();
  EXPECT_EQ(entries(), before);
}

}  // namespace
