// The built-in-test, measurement-board and detector diagnostics on the simulated motherboard with
// both channels' real tasks: trigger routing, recorder outputs, the memory dump and multiplexer
// over the bus map, the board EEPROM, the channel suffix and the sensor families.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/logging.h"
#include "framework/semeval/fcode.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/bus.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/hardware/tests/log_capture.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/board_env.h"

// Calls the command handlers directly and checks them from three sides: the returned code, the
// state of the trigger control, channel or sensor, and what the simulated FPGA or a counting bus
// device received. The fixture shares one board environment and its two global channels between
// the tests, so tests that change sensor, board-record or instrument-state values save them first
// and put them back. Many outputs are preloaded with a value that is no expected answer, such as 7
// or 0xFFFF, so that an untouched output can be told from an answered one.
void TrigIntAnalogSel(short channelIndex, unsigned char sel);

namespace {

// Builds the suffix block a handler receives. The first number is the channel, 1 for A and 2 for
// B; the second picks the recorder in the recorder test and stays 1 elsewhere.
Nox_IntAlignStruct sfx(uint16_t first, uint16_t second = 1) { return Nox_IntAlignStruct{{first, second, 0, 0}}; }

class DiagBist : public ::testing::Test {
 protected:
  // Needed before the first SetUp, which checks the global channel pointers before it calls
  // boardEnvironment() itself.
  static void SetUpTestSuite() { boardEnvironment(); }
  void SetUp() override {
    // A fatal assertion in SetUp keeps the test body from running, so no test goes on to use a
    // null channel or trigger control.
    ASSERT_NE(channelA, nullptr);
    ASSERT_NE(channelB, nullptr);
    ASSERT_NE(cwStuff, nullptr);
    ASSERT_NE(cwStuff->trigCtrl, nullptr);
    fpga = boardEnvironment().fpga;
  }
  sim::MotherboardFpga* fpga = nullptr;
};

TEST_F(DiagBist, TimeBaseRoutesTheTriggerOutputAndClearsItsState) {
  MotherboardTriggerControl* t = cwStuff->trigCtrl;
  // Set to true first, so that the false read afterwards shows the command cleared it. The same is
  // done again before switching off.
  writeBool(IST_trig_output, 0, true);
  ASSERT_EQ(hap_OK, diag_bist_10MHz_on_off(1));
  EXPECT_EQ(fpga->trigOutSelection(), 0);
  EXPECT_FALSE(readBool(IST_trig_output, 0));
  uint8_t on = 7;
  diag_bist_10MHz_on_off_q(&on);
  EXPECT_EQ(on, 1);

  writeBool(IST_trig_output, 0, true);
  ASSERT_EQ(hap_OK, diag_bist_10MHz_on_off(0));
  EXPECT_EQ(fpga->trigOutSelection(), 1);
  EXPECT_FALSE(readBool(IST_trig_output, 0));
  // Selections 1 and 2 answer nothing; 3 (the trigger) answers 0.
  for (UINT16 sel : {1, 2}) {
    // The selection is made through the trigger control because the on/off command gives only 0
    // and 1 here, and the query has to be tried on the others too.
    t->trigOutSelect(sel);
    uint8_t v = 7;
    diag_bist_10MHz_on_off_q(&v);
    EXPECT_EQ(v, 7) << sel;
  }
  t->trigOutSelect(3);
  uint8_t v = 7;
  diag_bist_10MHz_on_off_q(&v);
  EXPECT_EQ(v, 0);
}

TEST_F(DiagBist, InternalAnalogTriggerSelectsEachRouteInTurn) {
  MotherboardTriggerControl* t = cwStuff->trigCtrl;
  struct Case {
    uint16_t suffix;
    uint8_t sel;
    long trig, adcIn;
    UINT16 out;
  } cases[] = {{1, 1, 1, 0, 3}, {2, 5, 2, 1, 3}, {1, 0, 3, 2, 1}, {2, 0, 3, 2, 1}};
  // A nonzero sel routes the channel's own signal: channel 1 gives trigger 1 and ADC input 0,
  // channel 2 gives trigger 2 and ADC input 1, both with output 3. With sel 0 the channel no
  // longer matters, and both rows expect 3, 2 and 1.
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "suffix " << k.suffix << " sel " << int(k.sel));
    const Nox_IntAlignStruct s = sfx(k.suffix);
    ASSERT_EQ(hap_OK, diag_bistTrigIntAnalogSel(&s, k.sel));
    EXPECT_EQ(t->getTrigSelect(), k.trig);
    EXPECT_EQ(t->getMADTrigInSelect(), k.adcIn);
    EXPECT_EQ(t->getTrigOutSelect(), k.out);
    // The control's own record and the FPGA's register are checked apart: the first shows what was
    // selected, the second that it reached the hardware model.
    EXPECT_EQ(fpga->trigOutSelection(), k.out);
  }
}

TEST_F(DiagBist, TriggerInputImpedanceReadsBack) {
  // The 2 shows that the setting is kept as a flag: it reads back as 1.
  for (uint8_t on : {1, 0, 2}) {
    ASSERT_EQ(hap_OK, diag_bist_50Ohm_trig_in_enable(on));
    uint8_t v = 7;
    diag_bist_50Ohm_trig_in_enable_q(&v);
    EXPECT_EQ(v, on != 0 ? 1 : 0) << int(on);
  }
}

TEST_F(DiagBist, RecorderValuesReachTheirOutputAndAbove4095WriteZero) {
  struct Case {
    uint16_t recorder, value, written;
    uint32_t offset;
  } cases[] = {{1, 4095, 4095, 0x10}, {1, 4096, 0, 0x10}, {2, 1234, 1234, 0x12}, {3, 17, 17, 0x12}, {2, 65535, 0, 0x12}};
  // Recorder 1 writes at offset 0x10, while 2 and 3 both write at 0x12. A value above 4095 is
  // neither refused nor clamped: 4096 returns OK, writes 0 and reads back as 0.
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "recorder " << k.recorder << " value " << k.value);
    const Nox_IntAlignStruct s = sfx(1, k.recorder);
    ASSERT_EQ(hap_OK, diagSetRecValue(&s, k.value));
    EXPECT_EQ(fpga->written(k.offset), k.written);
    uint16_t back = 0xFFFF;
    ASSERT_EQ(hap_OK, diagGetRecValue(&s, &back));
    EXPECT_EQ(back, k.written);
  }
  // The other output kept its own value.
  const Nox_IntAlignStruct one = sfx(1, 1);
  // The two values must differ, or a write that reached both outputs would go unnoticed.
  ASSERT_EQ(hap_OK, diagSetRecValue(&one, 100));
  const Nox_IntAlignStruct two = sfx(1, 2);
  ASSERT_EQ(hap_OK, diagSetRecValue(&two, 200));
  EXPECT_EQ(fpga->written(0x10), 100);
  EXPECT_EQ(fpga->written(0x12), 200);
}

TEST_F(DiagBist, RunBistSetsTheTemperatureUpdateFlagOfBothChannels) {
  // The flag is the inverse of the argument: any of the nonzero values 1 and 5 turns temperature
  // updates off, and 0 turns them on. The list ends in 0, which leaves the updates enabled on both
  // channels for the tests that follow.
  for (uint8_t v : {1, 0, 5, 0}) {
    ASSERT_EQ(hap_OK, diag_bist_rbist(v));
    EXPECT_EQ(channelA->tempUpdateEnabled.load(), v == 0 ? 1 : 0);
    EXPECT_EQ(channelB->tempUpdateEnabled.load(), v == 0 ? 1 : 0);
  }
}

// Channel A has no acquisition board here: the trigger loop-back fails (1); the other tests pass.
TEST_F(DiagBist, MeasurementTestsAnswerTheOppositeSenseAndRefuseUnknownTests) {
  const Nox_IntAlignStruct s = sfx(1);
  // In out, 7 means the preloaded byte must be left alone, 0 is a pass and 1 a failure. Test 2
  // takes 511 but refuses 512, while test 3 takes 9999, so that limit belongs to test 2 alone.
  // With se_dtDef the 512 is ignored and the default applies.
  struct Case {
    uint16_t test, param;
    Se_DataType kind;
    HapCode expected;
    uint8_t out;
  } cases[] = {{0, 0, se_dtNumber, hap_illegalParmValue, 7},
               {5, 0, se_dtNumber, hap_illegalParmValue, 7},
               {2, 512, se_dtNumber, hap_illegalParmValue, 7},
               {2, 512, se_dtDef, hap_OK, 0},   // left out: 5
               {2, 511, se_dtNumber, hap_OK, 0},
               {1, 0, se_dtNumber, hap_OK, 0},
               {3, 9999, se_dtNumber, hap_OK, 0},
               {4, 0, se_dtNumber, hap_OK, 1}};
  for (const Case& k : cases) {
    uint8_t out = 7;
    EXPECT_EQ(diag_bist_meas_q(&s, k.test, k.param, k.kind, &out), k.expected) << k.test << "," << k.param;
    EXPECT_EQ(out, k.out) << k.test << "," << k.param;
  }
  // The separate trigger query must agree with test 4 in the table above.
  uint8_t trig = 7;
  ASSERT_EQ(hap_OK, diag_bist_trig_q(&s, &trig));
  EXPECT_EQ(trig, 1);
}

// Every handler on a channel refuses a suffix other than 1 and 2 and changes nothing.
TEST_F(DiagBist, ChannelSuffixOutsideOneAndTwoIsRefused) {
  uint8_t u8 = 0;
  Nox_Block blk{};
  uint16_t a = 0, n = 4;
  // The lambdas give handlers of different shapes one signature. Outputs are captured and the
  // other arguments fixed, so the suffix is the one thing that varies between calls.
  const std::vector<std::pair<const char*, std::function<HapCode(const Nox_IntAlignStruct*)>>> handlers = {
      {"meas", [&](auto s) { return diag_bist_meas_q(s, 1, 0, se_dtNumber, &u8); }},
      {"trig", [&](auto s) { return diag_bist_trig_q(s, &u8); }},
      {"aint", [&](auto s) { return diag_bistTrigIntAnalogSel(s, 1); }},
      {"met mode", [&](auto s) { return diag_met_mode(s, 0); }},
      {"met range", [&](auto s) { return diag_met_range(s, 0); }},
      {"eeprom?", [&](auto s) { return diag_met_boar_eepr_q(s, &a, &n, &blk); }},
      {"cdate", [&](auto s) { return diag_met_boar_cdate_q(s, &blk); }},
      {"cplace", [&](auto s) { return diag_met_boar_cplace_q(s, &blk); }},
      {"int", [&](auto s) { return diag_int_sens_stat(s, 1); }},
      {"overload?", [&](auto s) { return diag_det_range_overload_q(s, &u8); }},
      {"overload clear", [&](auto s) { return diag_det_range_overload_clear(s); }},
      {"det mode", [&](auto s) { return diag_det_mode(s, 0); }},
      {"third", [&](auto s) { return diag_det_third(s); }},
      {"zero start", [&](auto s) { return diag_det_peak_zero_start(s); }},
      {"zero stop", [&](auto s) { return diag_det_peak_zero_stop(s); }},
  };
  // The output selection serves as witness for side effects: the "aint" handler changes it on a
  // valid suffix, so an unchanged value shows that it stopped before routing.
  const UINT16 before = cwStuff->trigCtrl->getTrigOutSelect();
  // 0 and 3 lie just outside the accepted pair and 65535 is the largest suffix the field holds. 0
  // matters most, because a channel index made by subtracting 1 would fall below the first
  // channel.
  for (uint16_t suffix : {0, 3, 65535})
    for (const auto& [name, h] : handlers) {
      const Nox_IntAlignStruct s = sfx(suffix);
      EXPECT_EQ(h(&s), HAP_HEADER_SUFFIX_OUT_OF_RANGE) << name << " suffix " << suffix;
    }
  EXPECT_EQ(cwStuff->trigCtrl->getTrigOutSelect(), before);
}

// The commands × sensor family table: the family's operation runs exactly for the families
// that the command needs, otherwise HAP_HARDWARE_MISSING and nothing runs.
int thirdCalls = 0, startCalls = 0, stopCalls = 0;

TEST_F(DiagBist, DetectorCommandsNeedTheirSensorFamily) {
  struct Family {
    const char* name;
    int32_t kind;
    sensor_type_t type;
  } families[] = {{"Pellin", SENSOR_KIND_EEPROM, SENSOR_PELLIN},
                  {"Quiggle", SENSOR_KIND_EEPROM, SENSOR_QUIGGLE},
                  {"W-series Dorvin", SENSOR_KIND_EEPROM, SENSOR_DORVIN},
                  {"W-series Vesk", SENSOR_KIND_EEPROM, SENSOR_VESK},
                  {"analog", SENSOR_KIND_ANALOG, SENSOR_T330X_A},
                  {"none", SENSOR_KIND_NONE, SENSOR_NONE}};
  // Expected: det mode, third, zero start, zero stop.
  const bool ok[][4] = {{true, false, true, true},   {true, false, true, false}, {true, true, false, false},
                        {true, false, false, false}, {true, false, false, false}, {false, false, false, false}};
  sensor* s = channelB->sensorRecord;
  // Channel B's record belongs to the shared environment, so everything the loop overwrites is
  // kept here and put back at the end of the test.
  const auto savedThird = s->thirdPathOn;
  const auto savedStart = s->peakZeroStart;
  const auto savedStop = s->peakZeroStop;
  const int32_t savedKind = s->kind.load();
  const sensor_type_t savedType = s->type.load();
  const m_mode_t savedMode = s->mode;
  const Nox_IntAlignStruct b = sfx(2);
  // f indexes both families and ok, so the two arrays must keep the same order and the same number
  // of rows.
  for (size_t f = 0; f < std::size(families); ++f) {
    SCOPED_TRACE(families[f].name);
    s->kind = families[f].kind;
    s->type = families[f].type;
    s->mode = PEAK_MODE;
    // Counting replacements are installed for every family, including those that must refuse, so a
    // wrong call is counted and does not run the real operation. They capture nothing, which is
    // why the counters live at namespace scope.
    s->thirdPathOn = [](sensor*) { ++thirdCalls; };
    s->peakZeroStart = [](sensor*) { ++startCalls; };
    s->peakZeroStop = [](sensor*) { ++stopCalls; };
    thirdCalls = startCalls = stopCalls = 0;
    // Turns a table entry into the expected code. Quiggle's row {true, false, true, false} means
    // that mode and zero start answer OK, third and zero stop are refused, and the three counters
    // end at 0, 1 and 0.
    const auto code = [](bool yes) { return yes ? hap_OK : HAP_HARDWARE_MISSING; };
    EXPECT_EQ(diag_det_mode(&b, 1), code(ok[f][0]));   // peak mode, which peak zeroing needs
    EXPECT_EQ(diag_det_third(&b), code(ok[f][1]));
    EXPECT_EQ(thirdCalls, ok[f][1] ? 1 : 0);
    EXPECT_EQ(diag_det_peak_zero_start(&b), code(ok[f][2]));
    EXPECT_EQ(startCalls, ok[f][2] ? 1 : 0);
    EXPECT_EQ(diag_det_peak_zero_stop(&b), code(ok[f][3]));
    EXPECT_EQ(stopCalls, ok[f][3] ? 1 : 0);
  }
  // Peak zeroing needs the sensor in peak mode: in average mode it is refused before the family's
  // operation (which would assert).
  s->kind = SENSOR_KIND_EEPROM;
  // Pellin is the family that accepts both zero start and zero stop in the table above, so the
  // mode is the only ground left for a refusal.
  s->type = SENSOR_PELLIN;
  s->mode = AVERAGE_MODE;
  startCalls = stopCalls = 0;
  EXPECT_EQ(diag_det_peak_zero_start(&b), HAP_SETTINGS_CONFLICT);
  EXPECT_EQ(diag_det_peak_zero_stop(&b), HAP_SETTINGS_CONFLICT);
  EXPECT_EQ(startCalls + stopCalls, 0);
  s->mode = savedMode;
  s->thirdPathOn = savedThird;
  s->peakZeroStart = savedStart;
  s->peakZeroStop = savedStop;
  s->kind = savedKind;
  s->type = savedType;
}

TEST_F(DiagBist, ModesAndRangesOutsideTheirValuesAreRefused) {
  const Nox_IntAlignStruct s = sfx(1);
  // The arguments are signed, so each command is tried below its range as well as at the first
  // value above it: 2 for the mode and 3 for the range.
  EXPECT_EQ(diag_met_mode(&s, 2), hap_illegalParmValue);
  EXPECT_EQ(diag_met_mode(&s, -1), hap_illegalParmValue);
  EXPECT_EQ(diag_met_range(&s, 3), hap_illegalParmValue);
  EXPECT_EQ(diag_met_range(&s, -1), hap_illegalParmValue);
}

// The board EEPROM: bytes written from an address read back as "%d," each; a count above 128
// reads 128; while the channel runs continuously (or the TC update is on) both are refused.
TEST_F(DiagBist, BoardEepromWritesReadBackAndARunningAcquisitionRefuses) {
  const Nox_IntAlignStruct s = sfx(2);
  // Both flags must be false before the EEPROM can be reached. The continuous flag is channel B's,
  // at index 1; the TC update flag is used at index 0.
  const bool savedCont = readBool(IST_init_continuous, 1), savedTc = readBool(IST_diag_TC_update, 0);
  writeBool(IST_init_continuous, 1, false);
  writeBool(IST_diag_TC_update, 0, false);

  std::vector<Scpi_ParmValue> values(4);
  // The first number is the address and the rest are the bytes, so 17, 0 and 255 go to addresses
  // 200, 201 and 202. 0 and 255 are the ends of a byte's range.
  const uint16_t numbers[] = {200, 17, 0, 255};
  for (size_t i = 0; i < values.size(); ++i) {
    values[i].kind = se_dtNumber;
    values[i].lead.valueType = nox_U16;
    values[i].data.number.narrow.u16 = numbers[i];
  }
  std::vector<Scpi_ParmValue*> parms;
  // The list holds pointers into values, so values must not be resized from here on. Later edits
  // of its elements reach the handler through the same fop.
  for (auto& v : values) parms.push_back(&v);
  Se_Fop fop{};
  fop.count = uint16_t(parms.size());
  fop.parms = parms.data();
  ASSERT_EQ(hap_OK, diag_met_boar_eepr_c(&s, &fop));
  uint16_t address = 200, count = 3;
  Nox_Block blk{};
  ASSERT_EQ(hap_OK, diag_met_boar_eepr_q(&s, &address, &count, &blk));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blk.data), blk.length), "17,0,255,");

  // Address and count are passed by pointer, so they are set again before a query that needs other
  // values. The 200 asked for here is cut to 128, and counting commas counts bytes because each
  // byte prints exactly one.
  address = 0;
  count = 200;
  ASSERT_EQ(hap_OK, diag_met_boar_eepr_q(&s, &address, &count, &blk));
  const std::string all(reinterpret_cast<const char*>(blk.data), blk.length);
  EXPECT_EQ(std::count(all.begin(), all.end(), ','), 128);
  EXPECT_EQ(all.back(), ',');

  // A running acquisition: refused, and nothing written.
  for (int running = 0; running < 2; ++running) {
    // The first pass sets only the continuous flag and the second only the TC update flag, which
    // shows that either alone is enough for a refusal.
    writeBool(IST_init_continuous, 1, running == 0);
    writeBool(IST_diag_TC_update, 0, running == 1);
    // 99 differs from the stored 17, so a write that slipped through would show in the read below,
    // once the flags are cleared.
    values[1].data.number.narrow.u16 = 99;
    EXPECT_EQ(diag_met_boar_eepr_c(&s, &fop), HAP_SETTINGS_CONFLICT);
    address = 200;
    count = 1;
    EXPECT_EQ(diag_met_boar_eepr_q(&s, &address, &count, &blk), HAP_SETTINGS_CONFLICT);
  }
  writeBool(IST_init_continuous, 1, false);
  writeBool(IST_diag_TC_update, 0, false);
  address = 200;
  count = 1;
  ASSERT_EQ(hap_OK, diag_met_boar_eepr_q(&s, &address, &count, &blk));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blk.data), blk.length), "17,");

  // A value that is no number writes nothing.
  values[2].kind = se_dtString;
  // The good 88 stands before the bad value in the list. A handler that stored bytes as it went
  // would already have written it, so reading 17 shows that the whole list is checked first.
  values[1].data.number.narrow.u16 = 88;
  EXPECT_EQ(diag_met_boar_eepr_c(&s, &fop), hap_illegalParmValue);
  ASSERT_EQ(hap_OK, diag_met_boar_eepr_q(&s, &address, &count, &blk));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blk.data), blk.length), "17,");

  writeBool(IST_init_continuous, 1, savedCont);
  writeBool(IST_diag_TC_update, 0, savedTc);
}

TEST_F(DiagBist, CalibrationDateAndPlaceAreTheBoardsTexts) {
  const Nox_IntAlignStruct s = sfx(1);
  mbEepromData_t& board = channelA->measPath->board;
  // The texts are edited in the channel's live board record, so the whole record is copied and
  // restored afterwards.
  const mbEepromData_t saved = board;
  std::memset(board.calDate, 'D', sizeof board.calDate);   // all 32 used: no terminator
  // snprintf ends this text with a zero, and the reply must hold its 7 characters without that
  // zero.
  std::snprintf(board.calPlace, sizeof board.calPlace, "%s", "Bench 4");
  Nox_Block blk{};
  ASSERT_EQ(hap_OK, diag_met_boar_cdate_q(&s, &blk));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blk.data), blk.length), std::string(32, 'D'));
  ASSERT_EQ(hap_OK, diag_met_boar_cplace_q(&s, &blk));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(blk.data), blk.length), "Bench 4");
  board = saved;
}

// Memory on the bus that counts its reads.
class Ram : public BusDevice {
 public:
  // As large as the dump test's mapping. The multiplexer test maps only the first 0x200 bytes.
  // busRead indexes this without a check of its own, so a mapping must not be larger.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x2000);
  int reads = 0;
  UINT32 lastOffset = 0;
  // Puts the value together high byte first: 'A' and 0x20 read with width 2 give 0x4120. The
  // counter lets a test tell a command refused before any access from one that touched the bus.
  bool busRead(UINT32 offset, int width, UINT32& value) override {
    ++reads;
    lastOffset = offset;
    value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | bytes[offset + UINT32(i)];
    return true;
  }
  // Writes are acknowledged and dropped, so the contents stay as the test set them.
  bool busWrite(UINT32, int, UINT32) override { return true; }
};

TEST_F(DiagBist, MemoryDumpPrintsMappedWordsAndRefusesTheRest) {
  constexpr UINT32 kBase = 0x71000000;
  Ram ram;
  ASSERT_EQ(OK, busMap(kBase, UINT32(ram.bytes.size()), &ram, "dump memory"));
  ram.bytes[0] = 'A';
  ram.bytes[1] = 0x20;   // a blank: not printed as a character
  ram.bytes[2] = 0x12;
  ram.bytes[3] = 'z';
  // The count is in 16-bit words. 2049 words are 4098 bytes and would fit the 0x2000 mapped, so
  // that refusal comes from the limit on the count. From kBase + 0x1FFE only one word fits, and
  // the second would start at 0x2000.
  struct Case {
    uint32_t address, count;
    Se_DataType kind;
    HapCode expected;
  } refused[] = {{kBase + 1, 4, se_dtNumber, hap_illegalParmValue},
                 {0, 4, se_dtNumber, hap_argOutOfRange},
                 {kBase, 2049, se_dtNumber, hap_argOutOfRange},
                 {kBase, 1048577, se_dtNumber, hap_argOutOfRange},
                 {kBase + 0x1FFE, 2, se_dtNumber, hap_illegalParmValue},   // runs past the mapping
                 {0x7F000000, 1, se_dtNumber, hap_illegalParmValue}};
  for (const Case& k : refused) {
    EXPECT_EQ(bist_peek(k.address, k.count, k.kind), k.expected) << std::hex << k.address << " " << k.count;
    // The whole span has to be checked before the first read: in the case that runs past the
    // mapping, the first word is readable and must still not be touched.
    EXPECT_EQ(ram.reads, 0);
  }
  const int saved = GetC1PrintfLogThresholdLevel();
  SetC1PrintfLogThresholdLevel(2);
  {
    LogCapture log;
    ASSERT_EQ(hap_OK, bist_peek(kBase, 2, se_dtNumber));
    const std::string text = log.text();
    EXPECT_NE(text.find("  Addr   16-bit int    Hi & Lo (hex)    Hi & Lo (ASCII)"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(55, '-')), std::string::npos);
    char first[96], second[96];
    std::snprintf(first, sizeof first, "%6x    %7d        %2x    %2x          %c\r", unsigned(kBase), 0x4120, 0x41, 0x20, 'A');
    std::snprintf(second, sizeof second, "%6x    %7d        %2x    %2x%11s    %c\r", unsigned(kBase + 2), 0x127A, 0x12, 0x7A, "", 'z');
    EXPECT_NE(text.find(first), std::string::npos) << text;
    EXPECT_NE(text.find(second), std::string::npos) << text;
  }
  // Two words took two reads, so each word is fetched in a single access.
  EXPECT_EQ(ram.reads, 2);
  // A count of 0, and one left out, print one word.
  for (Se_DataType kind : {se_dtNumber, se_dtDef}) {
    ram.reads = 0;
    // For the count left out, 500 is passed along with se_dtDef. One read shows that the number is
    // ignored.
    ASSERT_EQ(hap_OK, bist_peek(kBase, kind == se_dtDef ? 500 : 0, kind));
    EXPECT_EQ(ram.reads, 1);
  }
  SetC1PrintfLogThresholdLevel(saved);
  // ram is a local variable, so its mapping has to be removed before the test returns.
  busUnmap(kBase);
}

TEST_F(DiagBist, MultiplexerReadsItsInputRegisterOnly) {
  constexpr UINT32 kMux = 0x00F01800;
  Ram ram;
  ASSERT_EQ(OK, busMap(kMux, 0x200, &ram, "multiplexer"));
  // 8 is the first input refused; its register would lie at 8 * 0x40 = 0x200, just past the
  // mapping.
  EXPECT_EQ(diag_bist_mux(8), hap_illegalParmValue);
  EXPECT_EQ(ram.reads, 0);
  for (uint8_t input : {0, 3, 7}) {
    ASSERT_EQ(hap_OK, diag_bist_mux(input));
    // Input n reads the register n * 0x40 above the base: input 3 is at offset 0xC0 and input 7 at
    // 0x1C0.
    EXPECT_EQ(kMux + ram.lastOffset, kMux + input * 0x40u) << int(input);
  }
  EXPECT_EQ(ram.reads, 3);
  EXPECT_EQ(kMux + ram.lastOffset, 0x00F019C0u);
  busUnmap(kMux);
  // Unmapped: refused without a read.
  EXPECT_EQ(diag_bist_mux(0), hap_illegalParmValue);
}

}  // namespace
