// Bound arrays and tables on the instrument's state vector: element numbering, suffixes from 1,
// indexes past the end, and the current-index forms.
#include <string>

#include "gui/objects/noxarray.h"
#include "gui/objects/tests/nox_fixture.h"

using namespace noxtest;

namespace {

const Fp2_AFData levelRecord = {"AFUN_level"};
const Fp2_AFPtr AFUN_level = &levelRecord;
const Fp2_MenuData levelMenuRecord = {"MENU_level"};
const Fp2_MenuData* const MENU_level = &levelMenuRecord;

sefix::Ops autoOps(se_anySetBool, se_queryBool);
sefix::NodeCode autoCode(IST_cal_auto, autoOps, countingWrapper);
const Se_FcodeBodyS* const FCOD_calAuto = &autoCode.body;

sefix::Ops sourceOps(se_anySetEnum, se_queryEnum);
sefix::NodeCode sourceCode(IST_trig_source, sourceOps, countingWrapper);
const Se_FcodeBodyS* const FCOD_trigSource = &sourceCode.body;

sefix::Ops measModeOps(se_anySetEnum, se_queryEnum);
sefix::NodeCode measModeCode(IST_calc_measMode, measModeOps, countingWrapper);
const Se_FcodeBodyS* const FCOD_measMode = &measModeCode.body;

sefix::Ops feedOps(se_anySetEnum, se_queryEnum);
sefix::NodeCode feedCode(IST_calc_feedChannel, feedOps, countingWrapper);
const Se_FcodeBodyS* const FCOD_feedChannel = &feedCode.body;

using NoxArray = NoxFixture;

TEST_F(NoxArray, FreshArraysGiveTheirDefaults) {
  CNoxBooleanArrayObj b;
  CNoxEnumArrayObj e;
  CNoxFloat64ArrayObj f;
  CNoxInt32ArrayObj i;
  EXPECT_EQ(b.getSize(), 0);
  EXPECT_EQ(e.getSize(), 0);
  EXPECT_EQ(f.getSize(), 0);
  EXPECT_EQ(i.getSize(), 0);
  EXPECT_FALSE(b.get(0L));
  EXPECT_EQ(e.get(0L), 0);
  EXPECT_EQ(f.get(1L), 666.0);
  EXPECT_EQ(i.get(1L), 666);
  EXPECT_EQ(e.getMin(), 0);
  EXPECT_EQ(f.getMin(), 2.666);
  EXPECT_EQ(i.getMax(), 2);
  EXPECT_STREQ(b.getString(0L), "");
  EXPECT_STREQ(e.getString(0L), "");
  EXPECT_STREQ(i.getString(0L), "");
  EXPECT_STREQ(f.getString(0L), "ERROR");
}

TEST_F(NoxArray, SizesFollowTheBoundCount) {
  CNoxBooleanArrayObj b;
  CNoxInt32ArrayObj i;
  b.setIstate(&IST_cal_auto, 2);
  i.setIstate(&IST_sense_average_count, 2);
  EXPECT_EQ(i.getSize(), 2);
  EXPECT_EQ(b.getSize(), 0);
  b.setSize(3);  // above the count: the size stays, the states follow
  EXPECT_EQ(b.getSize(), 0);
  b.setState(2L, tState(4));
  EXPECT_EQ(b.getState(2L), tState(4));
  b.setSize(2);
  EXPECT_EQ(b.getSize(), 2);
  EXPECT_EQ(b.getState(1L), tState(0));
}

TEST_F(NoxArray, FloatAndIntegerArraysNumberElementsFromOne) {
  CNoxFloat64ArrayObj f;
  CNoxInt32ArrayObj i;
  f.setNoxHandles(&handles);
  i.setNoxHandles(&handles);
  f.setIstate(&IST_trig_level, 2);
  i.setIstate(&IST_sense_average_count, 2);
  f.set(1L, 5.0);
  EXPECT_EQ(read<double>(IST_trig_level, 0), 5.0);
  EXPECT_EQ(f.get(1L), 5.0);
  i.set(2L, 7);
  EXPECT_EQ(read<int32_t>(IST_sense_average_count, 1), 7);
  EXPECT_EQ(i.get(2L), 7);
  // Element number 0 and numbers past the end touch nothing and give the default.
  const double before[2] = {read<double>(IST_trig_level, 0), read<double>(IST_trig_level, 1)};
  for (long n : {0L, 3L, -1L, 1000L}) {
    f.set(n, 99.0);
    i.set(n, 99);
    EXPECT_EQ(f.get(n), 666.0) << n;
    EXPECT_EQ(i.get(n), 666) << n;
  }
  EXPECT_EQ(read<double>(IST_trig_level, 0), before[0]);
  EXPECT_EQ(read<double>(IST_trig_level, 1), before[1]);
  EXPECT_EQ(read<int32_t>(IST_sense_average_count, 0), 4);
}

TEST_F(NoxArray, BooleanSetEvaluatesWithTheElementSuffix) {
  openEvaluator(&autoCode.table);
  CNoxBooleanArrayObj b;
  b.setNoxHandles(&handles);
  b.setIstate(&IST_cal_auto, 2);
  b.setFcode(&FCOD_calAuto);
  b.set(1L, false);
  EXPECT_FALSE(b.get(1L));
  EXPECT_TRUE(b.get(0L));
  ASSERT_EQ(wrapperLog.calls, 1);
  EXPECT_EQ(wrapperLog.suffixes[0], std::vector<int>{2});
  b.set(1L, false);  // already false
  b.set(2L, false);  // past the end: neither the state nor the evaluator is reached
  b.set(-1L, false);
  EXPECT_EQ(wrapperLog.calls, 1);
  EXPECT_FALSE(b.get(2L));
}

TEST_F(NoxArray, EnumSetByFunctionCodeOrDirectlyAndAtTheCurrentIndex) {
  openEvaluator(&sourceCode.table);
  CNoxEnumArrayObj e;
  CSimpleObj<int32_t> channel;
  Counter c;
  e.setNoxHandles(&handles);
  e.setIstate(&IST_trig_source, 2);
  e.setFcode(&FCOD_trigSource);
  e.setpIndex(&channel, &channel, &channel);
  e.attach(&c);
  e.set(1L, 3);
  EXPECT_EQ(read<int32_t>(IST_trig_source, 1), 3);
  ASSERT_EQ(wrapperLog.calls, 1);
  EXPECT_EQ(wrapperLog.suffixes[0], std::vector<int>{2});
  EXPECT_EQ(c.seen.size(), 1u);  // through the coupling registry
  e.set(2L, 1);                  // past the end
  EXPECT_EQ(wrapperLog.calls, 1);
  EXPECT_EQ(e.get(2L), 0);

  channel.set(1);               // the index changes: the array's observers hear of it
  EXPECT_EQ(c.seen.size(), 2u);
  EXPECT_EQ(e.get(), 3);
  e.evaluateValue(false);
  e.set(4);                     // the element at the current index, written directly
  EXPECT_EQ(read<int32_t>(IST_trig_source, 1), 4);
  EXPECT_EQ(read<int32_t>(IST_trig_source, 0), 5);
  EXPECT_EQ(wrapperLog.calls, 1);
}

TEST_F(NoxArray, FloatClampingVisitsEveryElement) {
  CNoxFloat64ArrayObj f;
  f.setNoxHandles(&handles);
  f.setIstate(&IST_trig_level, 2);
  f.setMinIstate(&IST_recorder_low_limit);
  f.set(1L, 5.0);
  f.set(2L, 20.0);
  f.setMin(10.0);
  EXPECT_EQ(read<double>(IST_recorder_low_limit), 10.0);
  EXPECT_EQ(f.getMin(), 10.0);
  EXPECT_EQ(f.get(1L), 10.0);
  EXPECT_EQ(f.get(2L), 20.0);
  f.setMax(15.0);  // no maximum bound: the elements are clamped all the same
  EXPECT_EQ(f.get(2L), 15.0);
  EXPECT_EQ(f.getMax(), 2.666);
}

TEST_F(NoxArray, FormattingPassesSuffixesFromOneAndStopsPastTheEnd) {
  CNoxFloat64ArrayObj f;
  CNoxInt32ArrayObj i;
  f.setNoxHandles(&handles);
  i.setNoxHandles(&handles);
  f.setIstate(&IST_trig_level, 2);
  i.setIstate(&IST_sense_average_count, 2);
  f.setFormatAfun(&AFUN_level);
  i.setFormatAfun(&AFUN_level);
  EXPECT_STREQ(f.getString(1L), "AFUN_level:2");
  ASSERT_EQ(af.calls.size(), 1u);
  EXPECT_EQ(af.calls[0].subopMode, 60);
  EXPECT_EQ(af.calls[0].roles, 1);
  // Past the parameter's elements (the float array has no count check): the engine is not asked.
  EXPECT_STREQ(f.getString(2L), "");
  EXPECT_STREQ(f.getString(-1L), "");
  EXPECT_STREQ(i.getString(2L), "");
  EXPECT_STREQ(i.getString(-1L), "");
  EXPECT_EQ(af.calls.size(), 1u);
  af.emptyFormat = true;
  EXPECT_STREQ(f.getString(0L), " ");
  EXPECT_STREQ(i.getString(0L), "");
}

TEST_F(NoxArray, IntegerActivateOpensTheElementAtTheCurrentIndex) {
  CNoxInt32ArrayObj i;
  CSimpleObj<int32_t> channel;
  i.setNoxHandles(&handles);
  i.setIstate(&IST_sense_average_count, 2);
  i.setAfun(&AFUN_level);
  i.setEditMenu(&MENU_level);
  i.setpIndex(&channel, &channel, &channel);
  i.activate();
  ASSERT_EQ(af.calls.size(), 1u);
  EXPECT_EQ(af.calls[0].op, "select");
  EXPECT_EQ(af.calls[0].roles, 7);
  EXPECT_EQ(af.calls[0].subopMode, 60);
  EXPECT_EQ(af.calls[0].suffixes, std::vector<int>{1});
  EXPECT_EQ(menu.calls, std::vector<std::string>{"open MENU_level"});
}

// ---- tables ----

TEST_F(NoxArray, FreshTablesGiveTheirDefaults) {
  CNoxFloat64TwoDArrayObj f;
  CNoxInt32TwoDArrayObj i;
  CNoxEnum2DArrayObj e;
  EXPECT_EQ(f.getSize(), 0);
  EXPECT_EQ(f.get(1L, 0L), 1987.0);
  EXPECT_EQ(i.get(0L, 0L), 1987);
  EXPECT_EQ(e.get(0L, 0L), 0);
  EXPECT_EQ(f.getMin(), 2.666);
  EXPECT_EQ(i.getMax(), 42);
}

TEST_F(NoxArray, GateTableAddressesRowNumberAndColumnPosition) {
  CNoxFloat64TwoDArrayObj g;
  g.setNoxHandles(&handles);
  g.setIstate(&IST_sense_timeGatingStart, 2, 4);
  EXPECT_EQ(g.getSize(), 0);
  g.set(1L, 0L, 1e-3);
  g.set(2L, 3L, 2e-3);
  EXPECT_EQ(read<double>(IST_sense_timeGatingStart, 0), 1e-3);
  EXPECT_EQ(read<double>(IST_sense_timeGatingStart, 7), 2e-3);
  EXPECT_EQ(g.get(2L, 3L), 2e-3);
  // Row number 0, rows and columns past the end: nothing written, the default read.
  struct Cell {
    long row, column;
  };
  for (Cell c : {Cell{0, 0}, Cell{3, 0}, Cell{1, 4}, Cell{1, -1}, Cell{-5, 2}}) {
    g.set(c.row, c.column, 9.0);
    EXPECT_EQ(g.get(c.row, c.column), 1987.0) << c.row << "," << c.column;
  }
  for (int e = 0; e < 8; ++e) EXPECT_NE(read<double>(IST_sense_timeGatingStart, e), 9.0) << e;
}

TEST_F(NoxArray, TableFormattingAndTheCurrentElement) {
  CNoxFloat64TwoDArrayObj g;
  CNoxInt32TwoDArrayObj n;
  CSimpleObj<int32_t> row, column;
  Counter c;
  g.setNoxHandles(&handles);
  n.setNoxHandles(&handles);
  g.setIstate(&IST_sense_timeGatingStart, 2, 4);
  n.setIstate(&IST_calc_gateNumber, 4, 2);
  g.setFormatAfun(&AFUN_level);
  n.setFormatAfun(&AFUN_level);
  g.setpIndices(&row, &row, &row, &column, &column, &column);
  n.setpIndices(&row, &row, &row, &column, &column, &column);
  g.attach(&c);
  EXPECT_STREQ(g.getString(1L, 3L), "AFUN_level:2:4");
  EXPECT_STREQ(g.getString(2L, 0L), "");  // past the rows: the engine is not asked
  row.set(1);
  column.set(1);
  EXPECT_EQ(c.seen.size(), 2u);           // one notification per index change
  EXPECT_STREQ(g.getString(), "AFUN_level:2:1");
  EXPECT_STREQ(n.getString(), "AFUN_level:2:2");
  // The gate-number parameter is not a 32-bit integer: reads give the default, writes nothing.
  n.set(0L, 1L, 3);
  EXPECT_EQ(n.get(0L, 1L), 1987);
  EXPECT_EQ(read<uint8_t>(IST_calc_gateNumber, 1), 1);
}

TEST_F(NoxArray, EnumTableEvaluatesWithTwoSuffixes) {
  openEvaluator(&measModeCode.table);
  CNoxEnum2DArrayObj m;
  CSimpleObj<int32_t> row, column;
  m.setNoxHandles(&handles);
  m.setIstate(&IST_calc_measMode, 5, 2);
  m.setFcode(&FCOD_measMode);
  m.setFormatAfun(&AFUN_level);
  m.setpIndices(&row, &row, &row, &column, &column, &column);
  m.set(1L, 0L, 2);
  EXPECT_EQ(read<int32_t>(IST_calc_measMode, 2), 2);
  ASSERT_EQ(wrapperLog.calls, 1);
  EXPECT_EQ(wrapperLog.suffixes[0], (std::vector<int>{2, 1}));
  m.set(1L, 0L, 2);  // unchanged
  EXPECT_EQ(wrapperLog.calls, 1);
  row.set(1);
  EXPECT_EQ(m.get(), 2);
  m.evaluateValue(false);
  column.set(1);
  m.set(3);  // current element (1, 1), written directly
  EXPECT_EQ(read<int32_t>(IST_calc_measMode, 3), 3);
  EXPECT_EQ(wrapperLog.calls, 1);
  EXPECT_STREQ(m.getString(0L, 2L), "");
  EXPECT_STREQ(m.getString(5L, 0L), "");
  EXPECT_STREQ(m.getString(4L, 1L), "AFUN_level:5:2");
}

TEST_F(NoxArray, EnumTableBoundBeyondItsParameterStopsAtTheParameter) {
  openEvaluator(&feedCode.table);
  CNoxEnum2DArrayObj f;
  f.setNoxHandles(&handles);
  f.setIstate(&IST_calc_feedChannel, 5, 2);  // the parameter has four rows
  f.setFcode(&FCOD_feedChannel);
  f.setFormatAfun(&AFUN_level);
  EXPECT_EQ(f.get(4L, 0L), 0);
  f.set(4L, 0L, 1);
  EXPECT_EQ(wrapperLog.calls, 0);
  EXPECT_STREQ(f.getString(4L, 0L), "");
  EXPECT_TRUE(af.calls.empty());
  f.set(3L, 1L, 1);  // the last cell of the parameter
  EXPECT_EQ(read<int32_t>(IST_calc_feedChannel, 7), 1);
  EXPECT_EQ(wrapperLog.calls, 1);
}

}  // namespace
