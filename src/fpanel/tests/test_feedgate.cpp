// The feed-gate discipline's set through the front-panel engine: entries outside a byte are
// clamped into 0..255 before the byte set stores them. The fixture's parameter is not a byte, so
// the value handed on is what is checked.
#include "framework/fpanel/tests/fp_fixture.h"

namespace fpfix {
namespace {

using FeedGate = EngineFixture;

TEST_F(FeedGate, NumberIsClampedIntoTheByteRange) {
  Fp2_AFData gate = afLevel;
  gate.discipline = &DISC_uint8Decimal_feedGate;
  const Fp2_AFPtr gateRec = &gate;
  struct Case {
    double entered;
    int32_t stored;
  };
  for (const Case& c : {Case{300.0, 255}, Case{-4.0, 0}, Case{17.0, 17}, Case{255.0, 255}}) {
    SCOPED_TRACE(c.entered);
    Fp2_Value v{};
    v.v.kind = se_dtNumber;
    v.v.lead.valueType = nox_F64;
    v.v.data.number.wide.f64 = c.entered;
    EXPECT_EQ(af->fpa_setValue(af, &gateRec, &v, nullptr, &tablesMode()), hap_OK);
    EXPECT_DOUBLE_EQ(v.v.data.number.wide.f64, c.stored);
  }
}

}  // namespace
}  // namespace fpfix
