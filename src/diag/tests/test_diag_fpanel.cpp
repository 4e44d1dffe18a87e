// The front-panel diagnostics against the panel driver and the simulated panel processor: what
// reached the panel for each command and boundary value (or nothing), a failing panel command,
// and the text replies built from the panel's records.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "framework/happenings.h"
#include "framework/logging.h"
#include "framework/istate/valuetypes.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"
#include "src/hardware/frontpanel/tests/fpanelFixture.h"
#include "src/hardware/tests/log_capture.h"

namespace {

// A request with a Boolean and a list of numbers, as the evaluator hands a list command: every
// position of the command, those left out of kind se_dtDef.
struct ListRequest {
  std::vector<Scpi_ParmValue> values;
  std::vector<Scpi_ParmValue*> pointers;
  Se_Fop fop{};
  ListRequest(bool on, const std::vector<int>& codes) {
    values.resize(65);
    for (auto& v : values) v.kind = se_dtDef;
    values[0].kind = se_dtBoolean;
    values[0].lead.boolValue = on ? 1 : 0;
    for (size_t i = 0; i < codes.size(); ++i) {
      values[i + 1].kind = se_dtNumber;
      values[i + 1].lead.valueType = nox_I32;
      values[i + 1].data.number.word.i32 = codes[i];
    }
    for (auto& v : values) pointers.push_back(&v);
    fop.count = uint16_t(values.size());
    fop.parms = pointers.data();
  }
};

std::string text(const Nox_Block& b) { return std::string(reinterpret_cast<const char*>(b.data), b.length); }

class DiagFpanelTest : public FpanelFixture {
 protected:
  bool startsDriver() override { return false; }
  void SetUp() override {
    FpanelFixture::SetUp();
    assembly = std::make_unique<FrontPanelIfaceAssembly>();
    ASSERT_EQ(FrontPanelIfaceAssembly::kStatusReady, assembly->GetHardwareStatus());
    hw.AddHardware({HardwareManager::FRONT_PANEL, assembly.get()});
    panel->clearReceived();
  }
  void TearDown() override {
    drv = assembly->GetFPDrvHandle();
    assembly.reset();
    FpanelFixture::TearDown();
  }
  // The lines the panel received since the last call, without the error-status queries.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const std::string& l : panel->received())
      if (!l.empty() && UINT8(l[0]) != 0xA2) out.push_back(l);
    panel->clearReceived();
    return out;
  }
  static std::string frame(UINT8 code, const std::string& payload = "") { return std::string(1, char(code)) + payload; }

  HardwareManager hw{HardwareManager::NoBoards{}};
  std::unique_ptr<FrontPanelIfaceAssembly> assembly;
};

TEST_F(DiagFpanelTest, CommandsAtTheirBoundsReachThePanelOrNothingDoes) {
  struct Case {
    const char* what;
    std::function<HapCode(HardwareManager*)> call;
    HapCode result;
    std::vector<std::string> frames;  // what the panel received; empty: nothing
  };
  const std::vector<Case> cases = {
      {"KEY ON,64", [](HardwareManager* h) { ListRequest r(true, {64}); return diag_fpan_key_c(h, 1, &r.fop); },
       hap_illegalParmValue, {}},
      {"KEY ON,65,126", [](HardwareManager* h) { ListRequest r(true, {65, 126}); return diag_fpan_key_c(h, 1, &r.fop); },
       hap_OK, {frame(0x88, "A~")}},
      {"KEY ON,65,127", [](HardwareManager* h) { ListRequest r(true, {65, 127}); return diag_fpan_key_c(h, 1, &r.fop); },
       hap_illegalParmValue, {}},
      {"KEY OFF,70", [](HardwareManager* h) { ListRequest r(false, {70}); return diag_fpan_key_c(h, 0, &r.fop); },
       hap_OK, {frame(0x89, "F")}},
      {"KEY:REP ON,66", [](HardwareManager* h) { ListRequest r(true, {66}); return diag_fpan_key_repeat_c(h, 1, &r.fop); },
       hap_OK, {frame(0x8C, "B")}},
      {"KEY:REP ON,200", [](HardwareManager* h) { ListRequest r(true, {200}); return diag_fpan_key_repeat_c(h, 1, &r.fop); },
       hap_illegalParmValue, {}},
      {"LED ON,127", [](HardwareManager* h) { ListRequest r(true, {127}); return diag_fpan_led_c(h, 1, &r.fop); },
       hap_OK, {frame(0x97, "\x7F")}},
      {"LED OFF,65", [](HardwareManager* h) { ListRequest r(false, {65}); return diag_fpan_led_c(h, 0, &r.fop); },
       hap_OK, {frame(0x98, "A")}},
      {"LED ON,65,128", [](HardwareManager* h) { ListRequest r(true, {65, 128}); return diag_fpan_led_c(h, 1, &r.fop); },
       hap_illegalParmValue, {}},
      {"KEY:RRAT 49", [](HardwareManager* h) { return diag_fpan_key_repeat_rate_c(h, 49); }, hap_illegalParmValue, {}},
      {"KEY:RRAT 50", [](HardwareManager* h) { return diag_fpan_key_repeat_rate_c(h, 50); }, hap_OK, {frame(0x8A, "5")}},
      {"KEY:RRAT 2550", [](HardwareManager* h) { return diag_fpan_key_repeat_rate_c(h, 2550); }, hap_OK,
       {frame(0x8A, "255")}},
      {"KEY:RRAT 2551", [](HardwareManager* h) { return diag_fpan_key_repeat_rate_c(h, 2551); }, hap_illegalParmValue, {}},
      {"RDEL 99", [](HardwareManager* h) { return diag_fpan_key_repeat_delay_c(h, 99); }, hap_illegalParmValue, {}},
      {"RDEL 100", [](HardwareManager* h) { return diag_fpan_key_repeat_delay_c(h, 100); }, hap_OK, {frame(0x8B, "10")}},
      {"BEEP 61,1000", [](HardwareManager* h) { return diag_fpan_beep_c(h, 61, 1000); }, hap_illegalParmValue, {}},
      {"BEEP 10,49", [](HardwareManager* h) { return diag_fpan_beep_c(h, 10, 49); }, hap_illegalParmValue, {}},
      {"BEEP 60,2550", [](HardwareManager* h) { return diag_fpan_beep_c(h, 60, 2550); }, hap_OK, {frame(0x90, "60 255")}},
      {"RPG:GATE 99", [](HardwareManager* h) { return diag_fpan_rpg_gate_c(h, 99); }, hap_illegalParmValue, {}},
      {"RPG:GATE 2550", [](HardwareManager* h) { return diag_fpan_rpg_gate_c(h, 2550); }, hap_OK, {frame(0x91, "255")}},
      {"DCYC 100", [](HardwareManager* h) { return diag_fpan_duty_cycle_c(h, 100); }, hap_OK, {frame(0x99, "100")}},
      {"DCYC 101", [](HardwareManager* h) { return diag_fpan_duty_cycle_c(h, 101); }, hap_illegalParmValue, {}},
      {"DCSC 79", [](HardwareManager* h) { return diag_fpan_duty_cycle_scale_c(h, 79); }, hap_illegalParmValue, {}},
      {"DCSC 80", [](HardwareManager* h) { return diag_fpan_duty_cycle_scale_c(h, 80); }, hap_OK, {frame(0xAB, "80")}},
      {"DCSC 100", [](HardwareManager* h) { return diag_fpan_duty_cycle_scale_c(h, 100); }, hap_OK, {frame(0xAB, "100")}},
      {"AVER 0", [](HardwareManager* h) { return diag_fpan_averaging_c(h, 0); }, hap_illegalParmValue, {}},
      {"AVER 1", [](HardwareManager* h) { return diag_fpan_averaging_c(h, 1); }, hap_OK, {frame(0xC8, "1")}},
      {"AVER 64", [](HardwareManager* h) { return diag_fpan_averaging_c(h, 64); }, hap_OK, {frame(0xC8, "64")}},
      {"AVER 65", [](HardwareManager* h) { return diag_fpan_averaging_c(h, 65); }, hap_illegalParmValue, {}},
      {"KEY:ALL OFF", [](HardwareManager* h) { return diag_fpan_key_all_c(h, 0); }, hap_OK, {frame(0x87)}},
      {"KEY:CLIC ON", [](HardwareManager* h) { return diag_fpan_key_click_c(h, 1); }, hap_OK, {frame(0x8E)}},
      {"RPG OFF", [](HardwareManager* h) { return diag_fpan_rpg_c(h, 0); }, hap_OK, {frame(0x93)}},
      {"RPG:SWIT ON", [](HardwareManager* h) { return diag_fpan_rpg_switch_c(h, 1); }, hap_OK, {frame(0x94)}},
      {"LVDS OFF", [](HardwareManager* h) { return diag_fpan_lvds_c(h, 0); }, hap_OK, {frame(0x9D)}},
      {"VCC ON", [](HardwareManager* h) { return diag_fpan_therm_vcc_c(h, 1); }, hap_OK, {frame(0x9E)}},
      {"BACK OFF", [](HardwareManager* h) { return diag_fpan_backlight_c(h, 0); }, hap_OK, {frame(0xAA)}},
      {"ONT:CLE", [](HardwareManager* h) { return diag_fpan_on_time_clear_c(h); }, hap_OK, {frame(0xCF)}},
      {"SN", [](HardwareManager* h) { return fcod_diag_fpan_serial_number_c(h, "GB47000999Z"); }, hap_OK,
       {frame(0xB1, "GB47000999Z")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, c.call(&hw));
    EXPECT_EQ(c.frames, sent());
  }
  EXPECT_TRUE(panel->keyEnabled('A') == false && panel->keyEnabled('~') == false);  // KEY:ALL OFF came after
  EXPECT_TRUE(panel->ledOn(0x7F));
  EXPECT_EQ("GB47000999Z", panel->serial());
}

TEST_F(DiagFpanelTest, AFailingPanelCommandAnswersFailWithItsLogLine) {
  struct Case {
    const char* operation;
    std::function<HapCode(HardwareManager*)> call;
  } cases[] = {
      {"keyRepeatRate", [](HardwareManager* h) { return diag_fpan_key_repeat_rate_c(h, 100); }},
      {"ledOn", [](HardwareManager* h) { ListRequest r(true, {80}); return diag_fpan_led_c(h, 1, &r.fop); }},
      {"backlightOff", [](HardwareManager* h) { return diag_fpan_backlight_c(h, 0); }},
      {"init", [](HardwareManager* h) { return diag_fpan_init_c(h); }},
  };
  SetC1PrintfLogThresholdLevel(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    LogCapture log;
    panel->failCommands(1);
    EXPECT_EQ(hap_fail, c.call(&hw));
    const std::string logged = log.text();
    EXPECT_NE(std::string::npos, logged.find(std::string("fpanelDrv->") + c.operation + "() failed")) << logged;
  }
  // A failed query leaves its reply alone.
  uint8_t key = 99;
  panel->failCommands(1);
  EXPECT_EQ(hap_fail, diag_fpan_key_power_on_q(&hw, &key));
  EXPECT_EQ(99, key);
  Nox_Block blk{7, nullptr};
  panel->failCommands(1);
  EXPECT_EQ(hap_fail, diag_fpan_self_test_q(&hw, &blk));
  EXPECT_EQ(7u, blk.length);
}

TEST_F(DiagFpanelTest, SelfTestTextOfPassedAndFailedRecords) {
  struct Case {
    const char* keypad;
    int logic;
    const char* expected;
  } cases[] = {
      {"0", 1,
       "csum = 0x3A5C, supply voltage = 12.000V, A2D ref voltage = 2.500V, keypad matrix = PASS, keypad int logic = "
       "PASS, lvds GP0 = 0"},
      {"0", 0,
       "csum = 0x3A5C, supply voltage = 12.000V, A2D ref voltage = 2.500V, keypad matrix = PASS, keypad int logic = "
       "FAILED, lvds GP0 = 0"},
      {"ROW3 COL2 SHORT", 1,
       "csum = 0x3A5C, supply voltage = 12.000V, A2D ref voltage = 2.500V, keypad matrix (FAILED) = ROW3 COL2 SHORT, "
       "keypad int logic = PASS, lvds GP0 = 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keypad);
    panel->setKeypadResult(c.keypad, c.logic);
    Nox_Block blk{};
    ASSERT_EQ(hap_OK, diag_fpan_self_test_q(&hw, &blk));
    EXPECT_EQ(c.expected, text(blk));
  }
  panel->setChecksum(0xBEEF);
  panel->setVoltages(11.5f, 2.25f, 1.0f);
  panel->setLvdsInput([] { return 1; });
  Nox_Block blk{};
  ASSERT_EQ(hap_OK, diag_fpan_self_test_q(&hw, &blk));
  EXPECT_EQ("csum = 0xBEEF, supply voltage = 11.500V, A2D ref voltage = 2.250V, keypad matrix (FAILED) = ROW3 COL2 "
            "SHORT, keypad int logic = PASS, lvds GP0 = 1",
            text(blk));
}

TEST_F(DiagFpanelTest, RecordQueriesFormatThePanelsAnswers) {
  panel->setOnTime(321, 7, 45);
  panel->setInfo("FP02", "Q6227-61002", "GB46000777B", "2.01");
  panel->setTemperature(28.25f);
  panel->setVoltages(12.0f, 2.5f, 1.75f);
  Nox_Block blk{};
  ASSERT_EQ(hap_OK, diag_fpan_on_time_q(&hw, &blk));
  EXPECT_EQ("  321  7 45", text(blk));
  ASSERT_EQ(hap_OK, dfcod_diag_fpan_info_q(&hw, &blk));
  EXPECT_EQ("FP02,Q6227-61002,GB46000777B,2.01", text(blk));
  ASSERT_EQ(hap_OK, diag_fpan_revision_q(&hw, &blk));
  EXPECT_EQ("2.01", text(blk));
  float t = 0, v = 0;
  ASSERT_EQ(hap_OK, diag_fpan_temperature_q(&hw, &t));
  EXPECT_FLOAT_EQ(28.25f, t);
  ASSERT_EQ(hap_OK, diag_fpan_therm_voltage_q(&hw, &v));
  EXPECT_FLOAT_EQ(1.75f, v);
  panel->setPowerOnKey('Q');
  uint8_t key = 0;
  ASSERT_EQ(hap_OK, diag_fpan_key_power_on_q(&hw, &key));
  EXPECT_EQ('Q', key);
}

// Each connection task keeps its own reply text: a second task's query leaves the first's intact.
TEST_F(DiagFpanelTest, TextRepliesBelongToTheirTask) {
  panel->setOnTime(1, 2, 3);
  Nox_Block mine{};
  ASSERT_EQ(hap_OK, diag_fpan_on_time_q(&hw, &mine));
  std::thread other([this] {
    Nox_Block theirs{};
    panel->setInfo("FP09", "Q6227-61009", "GB46000999C", "3.00");
    EXPECT_EQ(hap_OK, dfcod_diag_fpan_info_q(&hw, &theirs));
    EXPECT_EQ("FP09,Q6227-61009,GB46000999C,3.00", text(theirs));
  });
  other.join();
  EXPECT_EQ("    1  2  3", text(mine));
}

TEST_F(DiagFpanelTest, WithoutThePanelAssemblyTheHardwareIsMissing) {
  HardwareManager none{HardwareManager::NoBoards{}};
  EXPECT_EQ(HAP_HARDWARE_MISSING, diag_fpan_init_c(&none));
  EXPECT_EQ(hap_illegalParmValue, diag_fpan_averaging_c(&none, 0));  // ranges are checked first
  EXPECT_TRUE(sent().empty());
}

}  // namespace
