// Bound scalars on the instrument's state vector, set through test function codes evaluated by
// the real evaluator, and written directly.
#include <cmath>
#include <string>

#include "gui/objects/noxscalar.h"
#include "gui/objects/tests/nox_fixture.h"

using namespace noxtest;

namespace {

const double gainUpper[] = {10.0};
const double gainLower[] = {-10.0};
sefix::Ops gainOps(se_anySetF64, se_queryF64);
const bool gainLimited = (gainOps.limits(gainUpper, gainLower), true);
sefix::NodeCode gainCode(IST_linear_editing_value, gainOps, countingWrapper);
const Se_FcodeBodyS* const FCOD_gain = &gainCode.body;

sefix::Ops channelOps(se_anySetI32, se_queryI32);
sefix::NodeCode channelCode(IST_ist_channel, channelOps, countingWrapper);
const Se_FcodeBodyS* const FCOD_channel = &channelCode.body;

sefix::Ops modeOps(se_anySetEnum, se_queryEnum);
sefix::NodeCode modeCode(IST_inputSettingsChannel, modeOps, countingWrapper);
const Se_FcodeBodyS* const FCOD_mode = &modeCode.body;

sefix::Ops rcalOps(se_anySetBool, se_queryBool);
sefix::NodeCode rcalCode(IST_cal_rcal, rcalOps, countingWrapper);
const Se_FcodeBodyS* const FCOD_rcal = &rcalCode.body;

sefix::Ops hostOps(se_actSetStringPtr, se_queryStringPtr);
sefix::NodeCode hostCode(IST_lanHostNameStr, hostOps, countingWrapper);
const Se_FcodeBodyS* const FCOD_lanHostNameStr = &hostCode.body;

using NoxScalar = NoxFixture;

TEST_F(NoxScalar, NotAccessibleResults) {
  CNoxBooleanObj b;
  CNoxEnumObj e;
  CNoxFloat64Obj f;
  CNoxInt32Obj i;
  CNoxStringObj s;
  auto check = [&] {
    EXPECT_FALSE(b.get());
    EXPECT_EQ(e.get(), 0);
    EXPECT_EQ(e.getMin(), 0);
    EXPECT_EQ(f.get(), 666.0);
    EXPECT_EQ(f.getMin(), 2.666);
    EXPECT_EQ(f.getMax(), 2.666);
    EXPECT_EQ(i.get(), 2);
    EXPECT_EQ(i.getMin(), 2);
    EXPECT_EQ(i.getMax(), 2);
    EXPECT_STREQ(s.get(), "");
  };
  check();  // no bundle at all
  for (CNoxBaseObj* o : std::initializer_list<CNoxBaseObj*>{&b, &e, &f, &i, &s})
    o->setNoxHandles(&handles);
  check();  // a bundle, but nothing bound
  b.setIstate(&IST_cal_rcal);
  e.setIstate(&IST_inputSettingsChannel);
  f.setIstate(&IST_linear_editing_value);
  f.setMinMaxIstate(&IST_ist_channel_min, &IST_ist_channel_max);  // an i32 read as f64: refused
  i.setIstate(&IST_ist_channel);
  s.setIstate(&IST_lanHostNameStr);
  handles.is = nullptr;
  check();  // bound, but the bundle has no state handle
  handles.is = is;
  EXPECT_EQ(f.getMin(), 2.666);  // the state refuses the type
  b.write(true);
  EXPECT_TRUE(read<uint8_t>(IST_cal_rcal));
  // A parameter of another type: the state refuses and the default comes back.
  CNoxInt32Obj wrongType;
  wrongType.setNoxHandles(&handles);
  wrongType.setIstate(&IST_linear_editing_value);
  EXPECT_EQ(wrongType.get(), 2);
}

TEST_F(NoxScalar, FloatSetBeyondTheLimitIsClippedAndCoupled) {
  openEvaluator(&gainCode.table);
  CNoxFloat64Obj f;
  Counter c;
  f.setNoxHandles(&handles);
  f.setIstate(&IST_linear_editing_value);
  f.setFcode(&FCOD_gain);
  f.attach(&c);
  f.set(25.0);
  EXPECT_EQ(f.get(), 10.0);
  EXPECT_EQ(wrapperLog.calls, 1);
  ASSERT_FALSE(reports().empty());
  EXPECT_EQ(reports().back().code, hap_argOutOfRange);
  EXPECT_EQ(c.seen.size(), 1u);
  // The same value again: nothing is evaluated, nobody is notified.
  f.set(10.0);
  EXPECT_EQ(wrapperLog.calls, 1);
  EXPECT_EQ(c.seen.size(), 1u);
  // A NaN never equals the held value: it is evaluated.
  f.set(std::nan(""));
  EXPECT_EQ(wrapperLog.calls, 2);
}

TEST_F(NoxScalar, WriteBypassesLimitsAndStillSignals) {
  openEvaluator(&gainCode.table);
  CNoxFloat64Obj f;
  Counter c;
  f.setNoxHandles(&handles);
  f.setIstate(&IST_linear_editing_value);
  f.setFcode(&FCOD_gain);
  f.attach(&c);
  f.write(25.0);
  EXPECT_EQ(f.get(), 25.0);
  EXPECT_EQ(wrapperLog.calls, 0);
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(c.seen.size(), 1u);
  f.write(25.0);
  EXPECT_EQ(c.seen.size(), 1u);
}

TEST_F(NoxScalar, SetWithoutFunctionCodeDoesNothing) {
  openEvaluator(&gainCode.table);
  CNoxFloat64Obj f;
  CNoxBooleanObj b;
  CNoxStringObj s;
  for (CNoxBaseObj* o : std::initializer_list<CNoxBaseObj*>{&f, &b, &s}) o->setNoxHandles(&handles);
  f.setIstate(&IST_linear_editing_value);
  b.setIstate(&IST_cal_rcal);
  s.setIstate(&IST_lanHostNameStr);
  f.set(3.0);
  b.set(true);
  s.set("x");
  EXPECT_EQ(f.get(), 0.0);
  EXPECT_FALSE(b.get());
  EXPECT_STREQ(s.get(), "Q-Q7732A-?????");
  EXPECT_EQ(wrapperLog.calls, 0);
}

TEST_F(NoxScalar, EnumEvaluatesOrWritesDirectly) {
  openEvaluator(&modeCode.table);
  CNoxEnumObj e;
  Counter c;
  e.setNoxHandles(&handles);
  e.setIstate(&IST_inputSettingsChannel);
  e.setFcode(&FCOD_mode);
  e.attach(&c);
  e.set(1);
  EXPECT_EQ(e.get(), 1);
  EXPECT_EQ(wrapperLog.calls, 1);
  EXPECT_EQ(c.seen.size(), 1u);
  e.set(1);
  EXPECT_EQ(wrapperLog.calls, 1);
  e.evaluateValue(false);
  e.set(5);
  EXPECT_EQ(e.get(), 5);
  EXPECT_EQ(wrapperLog.calls, 1);  // written, not evaluated
  EXPECT_EQ(c.seen.size(), 2u);    // the state still signalled
}

TEST_F(NoxScalar, BooleanSetEvaluatesOnlyAChange) {
  openEvaluator(&rcalCode.table);
  CNoxBooleanObj b;
  b.setNoxHandles(&handles);
  b.setIstate(&IST_cal_rcal);
  b.setFcode(&FCOD_rcal);
  b.set(false);
  EXPECT_EQ(wrapperLog.calls, 0);
  b.set(true);
  EXPECT_TRUE(b.get());
  EXPECT_TRUE(b.currentValue());
  EXPECT_EQ(wrapperLog.calls, 1);
  b.write(false);
  EXPECT_FALSE(b.get());
  EXPECT_EQ(wrapperLog.calls, 1);
}

TEST_F(NoxScalar, TextTooLongIsCutByTheEvaluator) {
  openEvaluator(&hostCode.table);
  CNoxStringObj s;
  Counter c;
  s.setNoxHandles(&handles);
  s.setIstate(&IST_lanHostNameStr);
  s.setFcode(&FCOD_lanHostNameStr);
  s.attach(&c);
  s.set("a-host-name-far-too-long");
  EXPECT_STREQ(s.get(), "a-host-name-fa");  // 14 characters and the terminating zero
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].text, "string too long.");
  EXPECT_EQ(c.seen.size(), 1u);
  // Texts are not compared: the same text is evaluated again, and the state signals nothing.
  s.set("a-host-name-fa");
  EXPECT_EQ(wrapperLog.calls, 2);
  EXPECT_EQ(c.seen.size(), 1u);
  // A direct write cuts the same way and reports nothing.
  s.write("another-name-too-long");
  EXPECT_STREQ(s.get(), "another-name-t");
  EXPECT_EQ(reports().size(), 1u);
  EXPECT_EQ(wrapperLog.calls, 2);
}

TEST_F(NoxScalar, TextLivesInTheObjectsBufferSizedToTheParameter) {
  CNoxStringObj host, domain;
  host.setNoxHandles(&handles);
  domain.setNoxHandles(&handles);
  host.setIstate(&IST_lanHostNameStr);
  domain.setIstate(&IST_lanDomainNameStr);
  domain.write("example.test.xyz-too-long");
  const char* h = host.get();
  const char* d = domain.get();
  EXPECT_STREQ(h, "Q-Q7732A-?????");
  EXPECT_STREQ(d, "example.test.xy");  // 15 characters of a 16-byte parameter
  EXPECT_NE(h, d);
}

TEST_F(NoxScalar, MinAndMaxPullTheValueByDirectWrite) {
  openEvaluator(&channelCode.table);
  CNoxInt32Obj i;
  i.setNoxHandles(&handles);
  i.setIstate(&IST_ist_channel);
  i.setFcode(&FCOD_channel);
  i.setMinMaxIstate(&IST_ist_channel_min, &IST_ist_channel_max);
  i.write(7);
  i.setMin(5);  // 7 is above: only the minimum changes
  EXPECT_EQ(read<int32_t>(IST_ist_channel_min), 5);
  EXPECT_EQ(i.getMin(), 5);
  EXPECT_EQ(i.get(), 7);
  i.setMax(5);
  EXPECT_EQ(read<int32_t>(IST_ist_channel_max), 5);
  EXPECT_EQ(i.getMax(), 5);
  EXPECT_EQ(i.get(), 5);
  EXPECT_EQ(wrapperLog.calls, 0);  // pulled in by writes, never evaluated

  // Without a minimum parameter the value is still pulled up.
  CNoxFloat64Obj f;
  f.setNoxHandles(&handles);
  f.setIstate(&IST_linear_editing_value);
  f.setMin(3.5);
  EXPECT_EQ(f.get(), 3.5);
  f.setMax(std::nan(""));  // a NaN pulls nothing
  EXPECT_EQ(f.get(), 3.5);
}

}  // namespace
