// Sensor-dependent, frequency and recall keys by sensor class and table state, and the duty-cycle
// warning by sensor kind and type.
#include "src/fpanel/tests/fpanel_env.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/cftables.h"
#include "src/meas/saverecall.h"

namespace {
// Presses sensor-dependent, frequency and recall keys and runs the duty-cycle warnings, then
// compares what they asked for with a table of sensor cases. The menu and field callbacks are
// replaced by functions that append to one shared vector, while the display double keeps a
// separate log, so a frequency press is judged from both. Tests set a detection, a correction set
// or a table first, press, and then read the vector, which the press helpers clear beforehand.
// Sensor records and duty-cycle states are reached through globals and outlive a test, so the
// fixture puts them back.
Fp2_MenuData recCalTables{}, recTerm{};
Fp2_AFData recFreq{}, recKey{};

// The sensor's cal-factor tables menu, as the display hands it out.
const Fp2_MenuPtr calTablesMenu = &recCalTables;

const Fp2_MenuPtr termMenu = &recTerm;
const Fp2_AFPtr freqAF = &recFreq;
const Fp2_AFPtr keyAF = &recKey;

// One request made by a key routine. The record is compared by address only, and the meaning of
// steps depends on what: the roles for "open", the signed step count for "step", and 0 for "menu".
struct Call {
  std::string what;
  const void* record;
  int steps;
};
std::vector<Call> calls;

HapCode openMenu(Fp2_MenuHandle*, const Fp2_MenuData* m) {
  calls.push_back({"menu", m, 0});
  return hap_OK;
}
HapCode selectAF(Fp2_AFHandle*, const Fp2_AFPtr* r, uint8_t roles, const uint8_t*, ...) {
  calls.push_back({"open", r, roles});
  return hap_OK;
}
HapCode stepAF(Fp2_AFHandle*, const Fp2_AFPtr* r, int16_t steps, const uint8_t*, ...) {
  calls.push_back({"step", r, steps});
  return hap_OK;
}

class SensorKeys : public fpt::Env {
 protected:
  void SetUp() override {
    fpt::Env::SetUp();
    resetChannelTableStates();
    menu = Fp2_MenuHandle{};
    menu.openMenu = openMenu;
    af.fpa_selectAF = selectAF;
    af.fpa_stepAF = stepAF;
    calls.clear();
    // Neither channel has the number -1, so a refused press can be told from one that chose
    // channel 0 or 1.
    displayDouble.frequencyChannel = -1;
    displayDouble.sensorCalTablesMenu = calTablesMenu;
  }
  void TearDown() override {
    for (Channel* c : channels) c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_A, 0);
    writeBool(IST_sense_corr_dcycle_state, 0, false);
    writeBool(IST_sense_corr_dcycle_state, 1, false);
    fpt::Env::TearDown();
  }
  // Detection goes through the function pointer in the sensor record itself. The type is a plain
  // int here so that the case tables can hold bare numbers, and it is cast only at this point.
  static void detect(int ch, int32_t kind, int type, int32_t variant) {
    sensor* s = channels[ch]->sensorRecord;
    s->setDetection(s, kind, static_cast<sensor_type_t>(type), variant);
  }
  // Writes the selected set and its on/off state separately, because the two can disagree: a set
  // can be on while the selection is 99, and the frequency key then has a live label but does
  // nothing.
  static void set1(int ch, uint16_t sel, bool on) {
    writeState<uint16_t>(IST_sense_corr_cset_sel, ch, nox_U16, sel);
    writeBool(IST_sense_corr_cset_state, ch, on);
  }
  void pressFreq(int ch) {
    calls.clear();
    fpanel_freqKeyPressed(&menu, &af, channels[ch], &freqAF, IST_display_freq, termMenu);
  }
  // Clears the record before the press, so that each expectation sees one press only. A null next
  // means that no menu is opened, leaving at most the field step in the vector; with a menu given,
  // the menu comes first and the step second.
  void pressRule(int rule, int ch, int op, const Fp2_MenuData* next) {
    calls.clear();
    fpanel_sensorDependentKeyPressed(rule, &menu, &af, channels[ch], op, &keyAF, nullptr, next);
  }
  Fp2_MenuHandle menu{};
};

TEST_F(SensorKeys, FrequencyKeyByTableSensorAndSets) {
  struct Case {
    const char* name;
    int32_t kind;
    int type;
    int32_t variant;
    uint16_t sel;
    bool on;
    // The label and the action are separate expectations because they differ in one row: with the
    // set on at 99 the entry counts as allowed and the colour is 1, yet the press opens nothing.
    bool label;
    bool acts;
  };
  const Case cases[] = {
      {"analog, no set", SENSOR_KIND_ANALOG, 0, 0, 99, false, false, false},
      {"analog, set on at 99", SENSOR_KIND_ANALOG, 0, 0, 99, true, true, false},
      {"analog, set 3 on", SENSOR_KIND_ANALOG, 0, 0, 3, true, true, true},
      {"analog, set 3 off", SENSOR_KIND_ANALOG, 0, 0, 3, false, false, false},
      {"EEPROM variant 0", SENSOR_KIND_EEPROM, 5, 0, 99, false, true, true},
      {"type 9 variant 1", SENSOR_KIND_EEPROM, 9, 1, 99, false, false, false},
      {"no sensor, set on", SENSOR_KIND_NONE, 10, 0, 4, true, true, true},
      {"no sensor, no set", SENSOR_KIND_NONE, 10, 0, 99, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    detect(1, c.kind, c.type, c.variant);
    set1(1, c.sel, c.on);
    EXPECT_EQ(fpanel_freqEntryAllowed(channels[1]), c.label);
    EXPECT_EQ(fpanel_labelColourFreqKey(channels[1]), c.label ? 1 : 9);
    displayDouble.frequencyChannel = -1;
    // Empties the display double's log, so that the list built below holds only what this press
    // caused.
    displayDouble_takeCalls();
    pressFreq(1);
    // The display starts the entry: its channel, its normalised frequency, the value kept.
    std::vector<std::string> display;
    for (const DisplayCall& d : displayDouble_takeCalls()) {
      if (d.name == "saveCurrentIState") {
        EXPECT_EQ(d.param, IST_display_freq);
      }
      display.push_back(d.name + " " + std::to_string(d.a));
    }
    const std::vector<std::string> started{"setFrequencyChannel 1", "setUpNormalisedFrequency 1",
                                           "saveCurrentIState 1"};
    // Whole vectors are compared, so the order counts as well: channel first, then the normalised
    // frequency, then the saved value. A refused press must leave the list empty.
    EXPECT_EQ(display, c.acts ? started : std::vector<std::string>{});
    if (c.acts) {
      // Has to be an assertion that stops the test, since the next lines index the vector and
      // would read past its end if a call were absent.
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_EQ(calls[0].what, "menu");
      EXPECT_EQ(calls[0].record, termMenu);
      EXPECT_EQ(calls[1].what, "open");
      EXPECT_EQ(calls[1].record, &freqAF);
      EXPECT_EQ(calls[1].steps, 7);
      EXPECT_EQ(displayDouble.frequencyChannel.load(), 1);
    } else {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(displayDouble.frequencyChannel.load(), -1);
    }
  }
}

TEST_F(SensorKeys, RulesBySensorClass) {
  struct Case {
    const char* name;
    int32_t kind;
    int type;
    int32_t variant;
    bool rule0, rule1, vesk;
  };
  // The kind and the type count together: type 9 variant 1 passes rule 1 as EEPROM but not as
  // analog. EEPROM variant 0 is the one row that rule 0 refuses, and also the one where the
  // table-or-VESK question answers true.
  const Case cases[] = {
      {"analog", SENSOR_KIND_ANALOG, 0, 0, true, true, false},
      {"EEPROM variant 0", SENSOR_KIND_EEPROM, 5, 0, false, true, true},
      {"EEPROM type 9 variant 1", SENSOR_KIND_EEPROM, 9, 1, true, true, false},
      {"analog type 9 variant 1", SENSOR_KIND_ANALOG, 9, 1, true, false, false},
      {"none", SENSOR_KIND_NONE, 10, 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    detect(0, c.kind, c.type, c.variant);
    EXPECT_EQ(fpanel_tableOnOrVesk(0), c.vesk);
    pressRule(0, 0, 0, nullptr);
    EXPECT_EQ(calls.size(), c.rule0 ? 1u : 0u);
    pressRule(1, 0, 4, nullptr);
    ASSERT_EQ(calls.size(), c.rule1 ? 1u : 0u);
    if (c.rule1) {
      EXPECT_EQ(calls[0].what, "step");
      EXPECT_EQ(calls[0].steps, 1);
    }
    // Rule 2 does nothing for every sensor class in the table, including those that pass both
    // other rules.
    pressRule(2, 0, 0, nullptr);
    EXPECT_TRUE(calls.empty());
  }
  detect(0, SENSOR_KIND_ANALOG, 0, 0);
  // Operation 3 steps the field by -1, where operation 4 in the loop above stepped it by 1. The
  // menu is opened before the step.
  pressRule(0, 0, 3, termMenu);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].record, termMenu);
  EXPECT_EQ(calls[1].steps, -1);
}

TEST_F(SensorKeys, TableOnOffNeedsPointsInConsistentLists) {
  CfTable table;
  CfTable* saved = cfTable;
  cfTable = &table;
  detect(0, SENSOR_KIND_ANALOG, 0, 0);
  table.highlightedTable = 2;
  table.select(2);
  table.clearTable(2);
  // Moves the selection away from table 2 while highlightedTable stays 2, so the key's answer has
  // to come from the highlighted table and not from the selected one.
  table.select(99);
  ASSERT_EQ(table.getSize(2), 0);
  pressRule(0, 0, 4, calTablesMenu);
  EXPECT_TRUE(calls.empty());   // the highlighted table has no points
  // Two frequencies take three ratios: a cal-factor list holds one entry more than its frequency
  // list, and that is the consistent state in which the key acts.
  double hz[] = {1e6, 2e6}, ratios[] = {1.0, 0.99, 0.98};
  table.select(2);
  table.newFrequencies(hz, 2);
  table.newCfs(ratios, 3);
  table.select(99);
  pressRule(0, 0, 4, calTablesMenu);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].record, calTablesMenu);
  EXPECT_EQ(calls[1].what, "step");
  // A self-calibrating sensor needs no table: the pre-check does not apply, rule 0 refuses.
  detect(0, SENSOR_KIND_EEPROM, 5, 0);
  pressRule(0, 0, 4, calTablesMenu);
  EXPECT_TRUE(calls.empty());
  cfTable = saved;
}

TEST_F(SensorKeys, DutyCycleWarningByKindAndType) {
  struct Case {
    int32_t kind;
    int type;
    bool on;
    bool warns;
  };
  // Among these rows only EEPROM types 5 and 7 warn, and only with the duty cycle on. Type 5 as an
  // analog sensor stays silent, so the type alone does not decide.
  const Case cases[] = {{SENSOR_KIND_EEPROM, 5, true, true},  {SENSOR_KIND_EEPROM, 7, true, true},
                        {SENSOR_KIND_EEPROM, 6, true, false}, {SENSOR_KIND_EEPROM, 8, true, false},
                        {SENSOR_KIND_EEPROM, 9, true, false}, {SENSOR_KIND_ANALOG, 5, true, false},
                        {SENSOR_KIND_EEPROM, 5, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    for (int ch = 0; ch < 2; ++ch) {
      detect(ch, c.kind, c.type, 0);
      writeBool(IST_sense_corr_dcycle_state, ch, c.on);
      // Drops pop-ups and errors left by the previous channel or by the set-up just above, since
      // the counts below are exact.
      fpt::popUps.clear();
      takeErrors();
      ch == 0 ? dtyCycWSeriesChA() : dtyCycWSeriesChB();
      const std::vector<std::string> errors = takeErrors();
      if (!c.warns) {
        EXPECT_TRUE(fpt::popUps.empty());
        EXPECT_TRUE(errors.empty());
        continue;
      }
      const char* name = ch == 0 ? "ChA" : "ChB";
      ASSERT_EQ(fpt::popUps.size(), 2u);
      EXPECT_EQ(fpt::popUps[0].kind, 9);
      EXPECT_EQ(fpt::popUps[0].text,
                std::string("With duty cycle on \n") + name + " accuracy may\nbe impaired using\nWCP sensor");
      EXPECT_EQ(fpt::popUps[1].kind, -1);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_NE(errors[0].find(std::string(name) + " Dty Cyc may impair accuracy with WCP sensor"), std::string::npos);
    }
  }
}

TEST_F(SensorKeys, RecallKeyOnAnEmptyRegisterDoesNothing) {
  SaveRecall registers;
  SaveRecall* saved = saveRecall;
  saveRecall = &registers;
  ASSERT_FALSE(registers.isUsed(4));
  EXPECT_EQ(fpanel_labelColourRecallKey(4), 9);
  calls.clear();
  fpanel_recallKeyPressed(4, &menu, termMenu);
  EXPECT_TRUE(calls.empty());
  // Without any register store the label must still get the colour of an empty register, so the
  // colour routine has to cope with a null pointer here.
  saveRecall = nullptr;
  EXPECT_EQ(fpanel_labelColourRecallKey(4), 9);
  saveRecall = saved;
}

}  // namespace
