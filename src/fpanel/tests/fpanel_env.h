// What the front-panel routine tests share: the instrument state with the evaluator and both
// channel objects, a window state of their own, an active-function object that reports a chosen
// active function and default suffix, and the pop-ups the routines request.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "src/display/disp.h"
#include "src/fpanel/fpanel_routines.h"
#include "generated/fcodes/fcodes.h"
#include "src/meas/tests/user_tables_env.h"

namespace fpt {

struct PopUp {
  int kind;        // -1: the area restored
  std::string text;
};
extern std::vector<PopUp> popUps;
extern const Fp2_AFPtr* activeAF;
extern const Fp2_SuffixData* activeSuffix;

// The evaluator's set of a number through a function code (suffix 1-based).
HapCode setNumber(const Se_FcodeBodyS* fcode, uint16_t suffix, double v);
HapCode setEnumCode(const Se_FcodeBodyS* fcode, uint16_t suffix, int32_t v);

class Env : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  fp_windows win{};
  Fp2_AFHandle af{};
  Fp2_AFHandle* savedAF = nullptr;
};

}  // namespace fpt
