/*
 * Tests register numbers that act as plain storage until a device claims their range, and again
 * after release. Claims outlive a test, so each test releases its own.
 */
#include "platform/dcr.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Reads add one, so 41 written and 42 read proves the device answered, not the plain register.
class Unit : public DcrDevice {
 public:
  UINT32 dcrRead(int dcrn) override { return regs[dcrn] + 1; }
  void dcrWrite(int dcrn, UINT32 value) override { regs[dcrn] = value; }
  std::map<int, UINT32> regs;
};

TEST(Dcr, UnclaimedRegistersKeepWhatWasWritten) {
  dcrWrite(0x2F0, 0x12345678);
  EXPECT_EQ(0x12345678u, dcrRead(0x2F0));
  dcrWrite(DCR_COUNT, 5);
  EXPECT_EQ(0u, dcrRead(DCR_COUNT));
  EXPECT_EQ(0u, dcrRead(-1));
}

TEST(Dcr, ClaimedRangeGoesToItsUnitAndReleaseRestoresThePlainRegister) {
  Unit u;
  dcrWrite(0x301, 7);
  ASSERT_EQ(OK, dcrClaim(0x300, 4, &u, "unit"));
  dcrWrite(0x301, 41);
  EXPECT_EQ(41u, u.regs[0x301]);
  EXPECT_EQ(42u, dcrRead(0x301));
  EXPECT_EQ(0u, dcrRead(0x304));  // outside the claim: plain
  ASSERT_EQ(OK, dcrRelease(0x300));
  // The 7 stored before the claim survived it; the 41 went to the unit alone.
  EXPECT_EQ(7u, dcrRead(0x301));
}

TEST(Dcr, RefusesOverlappingOrBadClaims) {
  Unit a, b;
  ASSERT_EQ(OK, dcrClaim(0x310, 8, &a, "a"));
  EXPECT_EQ(ERROR, dcrClaim(0x317, 2, &b, "b"));
  EXPECT_EQ(ERROR, dcrClaim(0x30F, 2, &b, "b"));
  EXPECT_EQ(ERROR, dcrClaim(0x320, 0, &b, "b"));
  EXPECT_EQ(ERROR, dcrClaim(DCR_COUNT - 1, 2, &b, "b"));
  EXPECT_EQ(ERROR, dcrClaim(0x330, 1, nullptr, "b"));
  // 0x310 to 0x317 are taken, so 0x318 is the first free number.
  EXPECT_EQ(OK, dcrClaim(0x318, 2, &b, "b"));
  EXPECT_EQ(OK, dcrRelease(0x310));
  EXPECT_EQ(OK, dcrRelease(0x318));
  EXPECT_EQ(ERROR, dcrRelease(0x318));
}

}  // namespace
