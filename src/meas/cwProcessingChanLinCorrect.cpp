// The Pellin V2P linearity correction of the CW chop engine: a Q1.31 reading looked up in the
// range's segmented table (5 segments of 65 points) with linear interpolation.
#include <cstring>

#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/cwProcessing.h"

float cwProcessing::V2PLinearityCorrection(float value, linCorrectInp_t kind, int rangeIndex,
                                           const V2P_table_f32* tables) {
  int32_t x = 0;
  if (kind == LIN_CORRECT_FLOAT) {
    x = cw_floatToFraction(value);
  } else if (kind == LIN_CORRECT_Q31) {
    // Here the float parameter only carries the 32 bits of an integer reading, so they are copied
    // and not converted.
    std::memcpy(&x, &value, sizeof x);
  } else {
    handle_assert_error("0", "src/meas/cwProcessingChanLinCorrect", 117);
  }
  if (tables == nullptr) return 0.0f;
  const V2P_table_f32& T = tables[rangeIndex < 0 ? 0 : rangeIndex];
  if (x > 0x1FFFF) {
    const uint32_t ux = static_cast<uint32_t>(x);
    uint32_t testMask = 0x60000000u;
    uint32_t indexMask = 0x7E000000u;
    uint32_t fractionMask = 0x01FFFFFFu;
    int indexShift = 25;
    int fractionShift = 6;
    int shifts = 0;
    // Each miss moves two bits down, to the next lower segment. For x = 0x08000000 the second mask
    // hits, so s is 3, i is 0x08000000 >> 23 = 16 and f is 0. As i stays within 0..63, point i + 1
    // exists.
    while (shifts < 4 && (ux & testMask) == 0) {
      testMask >>= 2;
      indexMask >>= 2;
      fractionMask >>= 2;
      indexShift -= 2;
      fractionShift += 2;
      ++shifts;
    }
    const int s = 4 - shifts;
    const int i = static_cast<int>((ux & indexMask) >> indexShift);
    const float f = cw_fractionToFloat(static_cast<int32_t>((ux & fractionMask) << fractionShift));
    return T[s][i] + f * (T[s][i + 1] - T[s][i]);
  }
  const float d = T[0][2] - T[0][1];
  // Extends the line through points 1 and 2 downwards, negative readings included; x = 0x20000
  // would give T[0][1], so both branches meet.
  return cw_fractionToFloat(x) * d * 16384.0f + (T[0][1] - d);
}
