// What the front-panel routine tests share: the instrument state with the evaluator and both
// channel objects, the display double (reset for each test) for the display's entry state, an
// active-function object that reports a chosen active function and default suffix, and the
// pop-ups the routines request of the double.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "src/fpanel/fpanel_routines.h"
#include "generated/fcodes/fcodes.h"
#include "src/meas/tests/user_tables_env.h"

namespace fpt {

struct PopUp {
  int kind;        // -1: the area restored
  std::string text;
};
// The pop-up requests and area restores among the calls the double recorded; reading takes the
// double's calls.
class PopUpLog {
 public:
  void clear();
  size_t size();
  bool empty() { return size() == 0; }
  const PopUp& operator[](size_t i);

 private:
  void drain();
  std::vector<PopUp> seen;
};
extern PopUpLog popUps;
extern const Fp2_AFPtr* activeAF;
extern const Fp2_SuffixData* activeSuffix;

// The evaluator's set of a number through a function code (suffix 1-based).
HapCode setNumber(const Se_FcodeBodyS* fcode, uint16_t suffix, double v);
HapCode setEnumCode(const Se_FcodeBodyS* fcode, uint16_t suffix, int32_t v);

class Env : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Fp2_AFHandle af{};
  Fp2_AFHandle* savedAF = nullptr;
};

}  // namespace fpt
