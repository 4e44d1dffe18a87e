// Numeric enumerations: snapping a typed number to the nearest list entry, stepping through the
// list, and the limit reaction at its ends.
#include <cmath>

#include "framework/semeval/nenum.h"
#include "framework/semeval/tests/se_fixture.h"
#include "framework/semeval/tests/se_records.h"

using namespace sefix;

namespace {

// Ascending entries closed by a 0, which is never picked itself; an entry of value 0 is therefore
// impossible.
const double calcList[] = {1, 2, 5, 10, 0};
// Groups of three, each with the lower edge, the value and the upper edge of a band, closed by a
// group of zeros. Between 1.1 and 1.8, for instance, lies a gap that belongs to no entry.
const double specList[] = {0.9, 1, 1.1, 1.8, 2, 2.2, 4.5, 5, 5.5, 0, 0, 0};

// An action receives only the Se_SetPdb, so these two functions bind the list and its matching
// hook.
HapCode setCalc(Se_SetPdb* pdb) { return se_enumNum(pdb, calcList, se_nEnumCalcF64); }
HapCode setSpec(Se_SetPdb* pdb) { return se_enumNum(pdb, specList, se_nEnumSpecF64); }

class NEnumTest : public SeFixture {
 protected:
  // Installs the same function as set, step, knob and MAX action and gives set and step the same
  // flags, so each kind of value ends up in the list code under test.
  HapCode run(Se_ActionFn fn, uint8_t flags, double start, Scpi_ParmValue v) {
    put<double>(IST_scale, start);
    clearReports();
    Ops ops(fn, se_queryF64);
    ops.setFlags = flags;
    ops.stepFlags = flags;
    // No step size is given: a step moves by positions in the list, not by an amount.
    ops.step = {fn, nullptr, &ops.stepFlags, 0};
    ops.knob = ops.step;
    ops.ops.step = &ops.step;
    ops.ops.knob = &ops.knob;
    // A MAX action of the list form: the list hook has no rule for it.
    ops.max = {fn, &ops.maxSpec, 0};
    ops.ops.max = &ops.max;
    NodeCode code(&IST_scale, ops, storeOnly);
    if (se) se->head.close(se);
    openEvaluator(&code.table);
    Scpi_ParmValue* parms[] = {&v};
    Se_Fop r = request(&code.body, 0, parms, 1);
    return se->evaluate(se, &r, nullptr, nullptr, 0);
  }
  std::string lastText() {
    auto r = reports();
    return r.empty() ? std::string("<none>") : r.back().text;
  }
};

// The border between neighbours is their midpoint, 3.5 between 2 and 5 and 7.5 between 5 and 10.
// Past the ends the rows fit half of the adjoining gap: 12.4 still passes as 10 without a report,
// while 12.6 is clipped.
TEST_F(NEnumTest, MidpointListSnapsTypedNumbersToTheNearestEntry) {
  const struct {
    double typed, stored;
    const char* text;
  } cases[] = {{3.4, 2, "<none>"},   {3.6, 5, "<none>"},  {1.4, 1, "<none>"},
               {12.4, 10, "<none>"}, {7.0, 5, "<none>"},  {8.0, 10, "<none>"},
               {0.4, 1, "value clipped to lower limit."},
               {12.6, 10, "value clipped to upper limit."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(run(setCalc, 0xC0, 2, number(c.typed)), hap_OK);
    EXPECT_EQ(get<double>(IST_scale), c.stored);
    EXPECT_EQ(lastText(), c.text);
  }
}

// Three down from 2 would pass the start; the step is then dropped whole, not cut short at 1.
TEST_F(NEnumTest, StepsMoveThroughTheListAndReactAtItsEnds) {
  const struct {
    const char* name;
    double start;
    int16_t count;
    uint8_t flags;
    double stored;
    const char* text;
  } cases[] = {
      {"up one", 2, 1, 0xC0, 5, "<none>"},
      {"down two", 10, -2, 0xC0, 2, "<none>"},
      {"up from the end clips", 10, 1, 0xC0, 10, "value clipped to upper limit."},
      {"up from the end wraps", 10, 1, 0x20, 1, "<none>"},
      {"down from the start wraps", 1, -1, 0x20, 10, "<none>"},
      {"down past the start keeps", 2, -3, 0x40, 2, "lower limit exceeded; no change."},
      {"zero count keeps", 5, 0, 0xC0, 5, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(setCalc, c.flags, c.start, step(c.count)), hap_OK);
    EXPECT_EQ(get<double>(IST_scale), c.stored);
    EXPECT_EQ(lastText(), c.text);
  }
  // The knob moves the same way.
  EXPECT_EQ(run(setCalc, 0xC0, 1, step(2, se_dtKnob)), hap_OK);
  EXPECT_EQ(get<double>(IST_scale), 5.0);
}

// A typed number is snapped, but a step needs the current value's position in the list, and 3 has
// none.
TEST_F(NEnumTest, SteppingFromAValueNotInTheListFailsAndWritesNothing) {
  EXPECT_EQ(run(setCalc, 0xC0, 3, step(1)), hap_systemError);
  EXPECT_EQ(get<double>(IST_scale), 3.0);
}

TEST_F(NEnumTest, OtherKindsAndNanAreRefused) {
  // MAX reaches the list hook because run() attaches an action for it; hap_systemError is thus the
  // hook's refusal, not a null action's hap_fail.
  EXPECT_EQ(run(setCalc, 0xC0, 2, kindOnly(se_dtMax)), hap_systemError);
  EXPECT_EQ(run(setCalc, 0xC0, 2, number(std::nan(""))), hap_illegalParmValue);
  EXPECT_EQ(get<double>(IST_scale), 2.0);
}

// In a gap the next higher entry is taken, not the nearest: 3.0 becomes 5 although 2 is closer.
// Above the last band the last entry is taken, so 9.0 gives 5. With the report flag alone the
// start value stays.
TEST_F(NEnumTest, ExplicitBandsPickTheNextEntryOrKeepTheValueBetweenBands) {
  const struct {
    double typed;
    uint8_t flags;
    double stored;
    const char* text;
  } cases[] = {
      {1.05, 0xC0, 1, "<none>"},
      {2.1, 0x00, 2, "<none>"},
      {1.5, 0x40, 5.0 /*start*/, "outside numeric enum guard band; no change."},
      {1.5, 0xC0, 2, "outside numeric enum guard band; close value picked."},
      {3.0, 0xA0, 5, "<none>"},
      {9.0, 0xC0, 5, "outside numeric enum guard band; close value picked."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(run(setSpec, c.flags, 5, number(c.typed)), hap_OK);
    EXPECT_EQ(get<double>(IST_scale), c.stored);
    if (c.flags & SE_FLAG_REPORT) {
      EXPECT_EQ(lastText(), c.text);
    } else {
      EXPECT_EQ(lastText(), "<none>");
    }
  }
}

}  // namespace
