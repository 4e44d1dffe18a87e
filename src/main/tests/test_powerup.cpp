// Power-up state values over the real instrument state: the acquisition-mode rule per channel,
// the forced values, the alternate identification from the NVRAM (through stand-in readers that
// succeed or fail as each case says) and the GPIB address without a GPIB connection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "manager/tests/manager_env.h"
#include "src/main/powerup.h"
#include "src/utils/tests/log_capture.h"

namespace {

// The type tag must fit T: the value travels as an untyped pointer, so the compiler cannot catch a
// mismatch. A failed read is reported with EXPECT, because ASSERT cannot be used in a function
// that returns a value.
template <typename T>
T get(const Is_IdStruct* d, int element, uint8_t type) {
  T v{};
  EXPECT_EQ(istateHandle->lockedGet(istateHandle, d, &v, element, type), hap_OK);
  return v;
}
// ASSERT leaves only this helper; the calling test records the failure and carries on with its
// next line.
template <typename T>
void put(const Is_IdStruct* d, T v, int element, uint8_t type) {
  ASSERT_EQ(istateHandle->lockedSet(istateHandle, d, &v, element, type), hap_OK);
}
// The 64-byte buffer has to hold the longest string parameter read here, the manufacturer text of
// 49 characters and its terminator.
std::string getString(const Is_IdStruct* d) {
  char text[64] = {};
  EXPECT_EQ(istateHandle->lockedGet(istateHandle, d, text, 0, nox_STRING), hap_OK);
  return text;
}
// At most 63 characters are copied into a zeroed buffer, so the text stays terminated whatever its
// length.
void putString(const Is_IdStruct* d, const char* text) {
  char value[64] = {};
  std::strncpy(value, text, sizeof value - 1);
  ASSERT_EQ(istateHandle->lockedSet(istateHandle, d, value, 0, nox_STRING), hap_OK);
}

// What the stand-in NVRAM answers: a state read (failing, or a byte) and a string read.
struct NvAnswer {
  // A failing state read leaves the caller's buffer untouched, so `state` does not matter in that
  // case.
  bool stateFails;
  char state;
  bool stringFails;
  std::string text;
};
NvAnswer manufacturer, model;
int lastManufacturerLength = 0, lastModelLength = 0;

// A length other than 1 fails like a broken read, so a wrong request shows up in the tests.
// Success writes two bytes, the state and a terminator, so the caller's buffer needs room for
// both.
int readState(const NvAnswer& a, char* buf, int len) {
  if (a.stateFails || len != 1) return -1;
  buf[0] = a.state;
  buf[1] = 0;
  return 0;
}
// As the board's reader: `len` bytes of the field, then a terminator.
int readString(const NvAnswer& a, char* buf, int len) {
  if (a.stringFails) return -1;
  // Writes len + 1 bytes: a 50-byte request needs a 51-byte buffer. Text shorter than the request
  // is padded with zeros.
  std::memset(buf, 0, size_t(len) + 1);
  std::memcpy(buf, a.text.data(), std::min(a.text.size(), size_t(len)));
  return 0;
}
// The entries are matched by position: manufacturer state, manufacturer string, model state, model
// string. The string readers also note the requested length, which the NVRAM test checks.
const PowerUpNvReads standIn = {
    [](char* b, int l) { return readState(manufacturer, b, l); },
    [](char* b, int l) { lastManufacturerLength = l; return readString(manufacturer, b, l); },
    [](char* b, int l) { return readState(model, b, l); },
    [](char* b, int l) { lastModelLength = l; return readString(model, b, l); }};

class PowerUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wipeSave();
    ASSERT_TRUE(NoxInit());
    // Has to be in place before set_IStates_to_power_up_values runs, as that call reads the NVRAM
    // through these entries.
    powerUpNvReads = standIn;
    manufacturer = {false, 0, false, ""};
    model = {false, 0, false, ""};
  }
  void TearDown() override {
    delete noxManager;
    noxManager = nullptr;
    // The global handles are cleared together with the manager, so the next test cannot start on
    // those of the deleted one.
    istateHandle = nullptr;
    memMgrHandle = nullptr;
    hrScpiHandle = nullptr;
  }
  TestHardware hw;
};

// Mode 0 is replaced at power-up by 1 or 2 depending on the trigger source, and continuous
// initiation is switched on; modes 1 and 2 keep all three values.
TEST_F(PowerUpTest, AcquisitionModeRulePerChannelAndForcedValues) {
  struct Case {
    int32_t mode, source;
    uint8_t continuous;
    int32_t wantMode, wantSource;
    uint8_t wantContinuous;
  } cases[] = {
      {0, 2, 0, 1, 2, 1},   // a triggered source keeps its source, mode 1
      {0, 0, 0, 1, 0, 1},
      {0, 1, 0, 1, 1, 1},
      {0, 6, 0, 1, 6, 1},
      {0, 3, 0, 2, 5, 1},   // bus: immediate, free run
      {0, 4, 0, 2, 5, 1},   // hold
      {0, 5, 0, 2, 5, 1},
      {1, 3, 0, 1, 3, 0},   // modes 1 and 2 are left alone
      {2, 4, 0, 2, 4, 0},
      {2, 0, 1, 2, 0, 1},
  };
  const int n = int(sizeof cases / sizeof cases[0]);
  // The index wraps, so the tenth run pairs the last row with the first and every row is tried on
  // both channels.
  for (int i = 0; i < n; ++i) {
    // Channel A takes case i, channel B the next, so the two channels differ.
    const Case* c[2] = {&cases[i], &cases[(i + 1) % n]};
    for (int ch = 0; ch < 2; ++ch) {
      put<int32_t>(IST_acquisitionMode, c[ch]->mode, ch, nox_ENUM);
      put<int32_t>(IST_trig_source, c[ch]->source, ch, nox_ENUM);
      put<uint8_t>(IST_init_continuous, c[ch]->continuous, ch, nox_BOOLEAN);
      // Speed 1, count 7 and the values below differ from the expected results, so a pass proves
      // that the call wrote them.
      put<int32_t>(IST_sense_speed, 1, ch, nox_ENUM);
      put<uint16_t>(IST_trig_count, 7, ch, nox_U16);
    }
    put<int32_t>(IST_trig_runStop, 0, 0, nox_ENUM);
    put<uint8_t>(IST_diag_zero_drift_check, 0, 0, nox_BOOLEAN);
    put<int32_t>(IST_qxibAddress, 13, 0, nox_I32);

    set_IStates_to_power_up_values();

    for (int ch = 0; ch < 2; ++ch) {
      SCOPED_TRACE("case " + std::to_string(i) + " channel " + std::to_string(ch));
      EXPECT_EQ(get<int32_t>(IST_acquisitionMode, ch, nox_ENUM), c[ch]->wantMode);
      EXPECT_EQ(get<int32_t>(IST_trig_source, ch, nox_ENUM), c[ch]->wantSource);
      EXPECT_EQ(get<uint8_t>(IST_init_continuous, ch, nox_BOOLEAN), c[ch]->wantContinuous);
      EXPECT_EQ(get<int32_t>(IST_sense_speed, ch, nox_ENUM), 0);
      EXPECT_EQ(get<uint16_t>(IST_trig_count, ch, nox_U16), 1);
    }
    EXPECT_EQ(get<int32_t>(IST_trig_runStop, 0, nox_ENUM), 1);
    EXPECT_EQ(get<uint8_t>(IST_diag_zero_drift_check, 0, nox_BOOLEAN), 1);
    EXPECT_EQ(get<int32_t>(IST_qxibAddress, 0, nox_I32), 0);   // no GPIB connection
  }
}

TEST_F(PowerUpTest, AlternateIdentificationFromTheNvram) {
  // Sixty characters, more than either string read asks for, so both parameters have to cut it.
  const std::string fifty(60, 'M');
  struct Case {
    const char* name;
    NvAnswer answer;
    bool wantUsing;
    std::string wantManufacturer, wantModel;   // "" : left as it was ("before")
    const char* logged;
  } cases[] = {
      {"state 1", {false, 1, false, "Acme Instruments"}, true, "Acme Instruments", "Acme Instruments", nullptr},
      {"state 0", {false, 0, false, "Acme"}, false, "", "", nullptr},
      {"state 2", {false, 2, false, "Acme"}, false, "", "", nullptr},
      {"state read fails", {true, 1, false, "Acme"}, true /* untouched: it was true */, "", "", "StateRead FAILED"},
      {"string read fails", {false, 1, true, "Acme"}, true, "", "", "StringRead FAILED"},
      // Longer than the parameter: cut to it and terminated.
      {"long text", {false, 1, false, fifty}, true, std::string(49, 'M'), std::string(19, 'M'), nullptr},
  };
  // One answer serves both names in each case, so a mix-up in the handling of either shows against
  // the same expectations.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    putString(IST_alternate_manufacString, "before");
    putString(IST_alternate_modelString, "before");
    // Both flags start true: states 0 and 2 must actively clear them, while a failed state read
    // must leave them as they are.
    put<uint8_t>(IST_using_alternate_manufacString, 1, 0, nox_BOOLEAN);
    put<uint8_t>(IST_using_alternate_modelString, 1, 0, nox_BOOLEAN);
    manufacturer = c.answer;
    model = c.answer;
    // The capture must exist before the call to see what it logs.
    TestLogCapture log;
    set_IStates_to_power_up_values();

    EXPECT_EQ(get<uint8_t>(IST_using_alternate_manufacString, 0, nox_BOOLEAN), c.wantUsing ? 1 : 0);
    EXPECT_EQ(get<uint8_t>(IST_using_alternate_modelString, 0, nox_BOOLEAN), c.wantUsing ? 1 : 0);
    EXPECT_EQ(getString(IST_alternate_manufacString),
              c.wantManufacturer.empty() ? "before" : c.wantManufacturer);
    EXPECT_EQ(getString(IST_alternate_modelString), c.wantModel.empty() ? "before" : c.wantModel);
    if (c.logged) {
      EXPECT_TRUE(log.has(std::string("ppmcNvAlternateManufacturer") + c.logged)) << log.text();
      EXPECT_TRUE(log.has(std::string("ppmcNvAlternateModel") + c.logged)) << log.text();
    } else {
      EXPECT_FALSE(log.has("FAILED")) << log.text();
    }
  }
  // These are the lengths from the last string reads. With them the 60-character text ends up as
  // 49 and 19 characters, since the terminator takes one place of each parameter.
  EXPECT_EQ(lastManufacturerLength, 50);
  EXPECT_EQ(lastModelLength, 20);
}

// Complements the failed-read row above, where the flag started true. Only with both starting
// values is it shown that the flag is kept rather than forced.
TEST_F(PowerUpTest, AFailedStateReadLeavesTheUsingFlagFalseToo) {
  put<uint8_t>(IST_using_alternate_manufacString, 0, 0, nox_BOOLEAN);
  manufacturer = {true, 1, false, "Acme"};
  model = {false, 0, false, ""};
  set_IStates_to_power_up_values();
  EXPECT_EQ(get<uint8_t>(IST_using_alternate_manufacString, 0, nox_BOOLEAN), 0);
}

}  // namespace
