// The IEEE 488.2 common commands and the SYSTem handlers through a connection's whole chain
// (parser, trees, wrappers, handlers), on the real channel tasks, the status reporter and the
// simulated host board's NVRAM; the reset engine and the registers are recording doubles.
#include <gtest/gtest.h>

#include "src/noxdrvr/gpib/qxib.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/nvRam.h"
#include "board/sysLib.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/host/hostBoardIic.h"
#include "src/display/disp.h"
#include "src/display/dispport.h"
#include "src/display/popupmgr.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/meas_env.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/notify.h"
#include "src/scpi/opc_handlers.h"
#include "src/scpi/system_handlers.h"
#include "src/meas/predefinedsetups.h"
#include "src/meas/saverecall.h"
#include "src/scpi/tests/scpi_chain.h"

namespace {

// The display's keyboard as the handlers use it: lock state and the codes handed over.
struct KeyboardLog {
  std::atomic<int> locks{0};
  std::vector<int> keys;
  std::vector<bool> keyWaited;
};
KeyboardLog keyLog;

void kbLock(fp_Keyboard* k) {
  k->locked = 1;
  ++keyLog.locks;
}
void kbUnlock(fp_Keyboard* k) { k->locked = 0; }
void kbSave(remoteKbd*, uint8_t code) {
  keyLog.keys.push_back(code);
  keyLog.keyWaited.push_back(true);
}
void kbSaveNoWait(remoteKbd*, uint8_t code) {
  keyLog.keys.push_back(code);
  keyLog.keyWaited.push_back(false);
}

fp_Keyboard fakeKeyboard{};
remoteKbd fakeRemote{};
display_struct fakeDisplay{};

// The queued errors ("number,text" joined by "|") without the parser's context of the command,
// which the reporter appends as ";<command><NL><Err>" where a handler gave no text of its own.
std::string errs() {
  std::string out;
  std::string all = errors() + "|";
  for (size_t start = 0, bar; (bar = all.find('|', start)) != std::string::npos; start = bar + 1) {
    std::string e = all.substr(start, bar - start);
    if (e.empty()) continue;
    if (e.size() >= 5 && e.compare(e.size() - 5, 5, "<Err>") == 0) e = e.substr(0, e.find(';'));
    out += (out.empty() ? "" : "|") + e;
  }
  return out;
}

int32_t fpState() { return readEnum(IST_fp_state, 0); }
void setFpState(int32_t v) { writeEnum(IST_fp_state, 0, v); }

std::string nvManufacturer() {
  char text[NV_PRJ_ALT_MANUF_STRING_SIZE + 1] = {};
  EXPECT_EQ(ppmcNvAlternateManufacturerStringRead(text, NV_PRJ_ALT_MANUF_STRING_SIZE), 0);
  return text;
}

int nvManufacturerState() {
  char state[2] = {};
  EXPECT_EQ(ppmcNvAlternateManufacturerStateRead(state, 1), 0);
  return state[0];
}

class CommonSystemTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    measTestEnvironment(true);
    ASSERT_NE(channelA, nullptr);
    saveRecall_startUp();
    ASSERT_NE(saveRecall, nullptr);
    ASSERT_NE(channelB, nullptr);
    static bool done = false;
    if (done) return;
    done = true;
    static sim::HostBoardIic board{sim::HostBoardIic::Settings{}};
    ASSERT_EQ(board.map(), OK);
    ASSERT_EQ(iicLibInit(), 0);
    ASSERT_EQ(eepromLibInit(), 0);
    ASSERT_EQ(sysIICInit(), 0);
    char serial[] = "US12345678";
    ASSERT_EQ(0, ppmcNvProductSerialNumberWrite(serial, 10));
    fakeKeyboard.lock = kbLock;
    fakeKeyboard.unlock = kbUnlock;
    fakeRemote.keyboard = &fakeKeyboard;
    fakeRemote.saveKeycode = kbSave;
    fakeRemote.saveKeycodeNoWait = kbSaveNoWait;
    fakeKeyboard.remote = &fakeRemote;
    fakeDisplay.keyboard = &fakeKeyboard;
    display = &fakeDisplay;
    popUpMgr = popUpMgr_create();
    display_installPort();   // the handlers reach the display through its table
  }
  void SetUp() override {
    for (int16_t r = 0; r < 20; ++r)   // every register of either command language
      if (saveRecall->isUsed(r)) saveRecall->clearRegister(r);
    keyLog.locks = 0;
    keyLog.keys.clear();
    keyLog.keyWaited.clear();
    fakeDisplay.remoteState = 0;
    for (int i = 0; i < 2; ++i) {
      scpi_operationPending(i, 0);
      channels[i]->autoscaleRunning = 0;
      sensor* s = channels[i]->sensorRecord;
      s->setDetection(s, SENSOR_KIND_NONE, SENSOR_NONE, 0);
    }
    writeEnum(IST_lang_mode, 0, 0);
    hrScpiHandle->clearStatus(hrScpiHandle);
    errs();
  }
  void TearDown() override {
    for (int i = 0; i < 2; ++i) {
      scpi_operationPending(i, 0);
      channels[i]->dataWaiterTask = 0;
      channels[i]->zeroCalWaiterTask = 0;
    }
    opc_measWaitTicks = 120000;
  }
};

// ---- *IDN?, *RST, *RCL, *SAV, *CLS ----

TEST_F(CommonSystemTest, IdentityTakesTheAlternateStringsWhenTheirSwitchesAreOn) {
  struct Case {
    uint8_t manufacturerOn, modelOn;
    const char* answer;
  };
  const Case cases[] = {
      {0, 0, "Quantrel Technologies,Q7732A,US12345678,A2.06.01"},
      {1, 0, "Acme Meters,Q7732A,US12345678,A2.06.01"},
      {0, 1, "Quantrel Technologies,X100,US12345678,A2.06.01"},
      {1, 1, "Acme Meters,X100,US12345678,A2.06.01"},
  };
  char manufacturer[50] = "Acme Meters";
  char model[20] = "X100";
  istateHandle->lockedSet(istateHandle, IST_alternate_manufacString, manufacturer, 0, nox_STRING);
  istateHandle->lockedSet(istateHandle, IST_alternate_modelString, model, 0, nox_STRING);
  for (const Case& c : cases) {
    istateHandle->lockedSet(istateHandle, IST_using_alternate_manufacString, &c.manufacturerOn, 0, nox_BOOLEAN);
    istateHandle->lockedSet(istateHandle, IST_using_alternate_modelString, &c.modelOn, 0, nox_BOOLEAN);
    EXPECT_EQ(scpi("*IDN?"), c.answer);
  }
  const uint8_t off = 0;
  istateHandle->lockedSet(istateHandle, IST_using_alternate_manufacString, &off, 0, nox_BOOLEAN);
  istateHandle->lockedSet(istateHandle, IST_using_alternate_modelString, &off, 0, nox_BOOLEAN);
  EXPECT_EQ(errs(), "");
}

// The pop-ups asked for while the FIFO's push operation is recorded (the reset engine empties the
// FIFO itself, where the display task would have shown the pop-up meanwhile).
std::vector<popUpMsg> pushedPopUps;
int (*fifoPush)(popUpFifo*, const popUpMsg*) = nullptr;
int recordPush(popUpFifo* f, const popUpMsg* m) {
  pushedPopUps.push_back(*m);
  return fifoPush(f, m);
}

TEST_F(CommonSystemTest, ResetAndPresetRunTheEngineBehindTheirPopUp) {
  struct Case {
    const char* command;
    const char* popUp;
  };
  for (const Case& c : {Case{"*RST", " Resetting Instrument "}, Case{"SYST:PRES", " Presetting instrument "}}) {
    writeBool(IST_sense_average_state, 0, false);
    pushedPopUps.clear();
    fifoPush = popUpMgr->fifo->push;
    popUpMgr->fifo->push = recordPush;
    EXPECT_EQ(scpi(c.command), "") << c.command;
    popUpMgr->fifo->push = fifoPush;
    EXPECT_TRUE(readBool(IST_sense_average_state, 0)) << c.command << ": the state is the default again";
    ASSERT_EQ(pushedPopUps.size(), 2u) << c.command;
    EXPECT_EQ(pushedPopUps[0].header, 0u) << c.command;
    EXPECT_EQ(pushedPopUps[0].kind, 2) << c.command;
    EXPECT_STREQ(pushedPopUps[0].text, c.popUp);
    EXPECT_EQ(pushedPopUps[1].header, 1u) << c.command << ": cleared after the reset";
  }
  EXPECT_EQ(errs(), "");
}

TEST_F(CommonSystemTest, SaveAndRecallCheckTheRegisterRangeOfTheCommandLanguage) {
  struct Case {
    int32_t language;
    int reg;
    bool accepted;
  };
  const Case cases[] = {
      {0, 0, false}, {0, 1, true}, {0, 10, true}, {0, 11, false},
      {1, 0, false}, {1, 11, true}, {1, 19, true}, {1, 20, false},
  };
  for (const Case& c : cases) {
    writeEnum(IST_lang_mode, 0, c.language);
    const std::string where = std::to_string(c.reg) + " in language " + std::to_string(c.language);
    // *SAV fills the register, and *RCL of a filled register answers nothing.
    scpi("*SAV " + std::to_string(c.reg));
    if (c.accepted) {
      EXPECT_EQ(errs(), "") << "*SAV " << where;
      EXPECT_TRUE(saveRecall->isUsed(int16_t(c.reg))) << "*SAV " << where;
    } else {
      EXPECT_EQ(errs(), "-224,Illegal parameter value") << "*SAV " << where;
    }
    scpi("*RCL " + std::to_string(c.reg));
    EXPECT_EQ(errs(), c.accepted ? "" : "-224,Illegal parameter value") << "*RCL " << where;
  }
  writeEnum(IST_lang_mode, 0, 0);
}

TEST_F(CommonSystemTest, SaveAndRecallTakeTheirOwnNumberNotTheSharedScratch) {
  // Another connection's store into the scratch parameter must not reach this command.
  writeState<uint8_t>(IST_dummy_8_bit_register, 0, nox_U8, 7);
  scpi("*SAV 3");
  EXPECT_TRUE(saveRecall->isUsed(3));
  EXPECT_FALSE(saveRecall->isUsed(7));
  scpi("*SAV 4");
  writeState<uint8_t>(IST_dummy_8_bit_register, 0, nox_U8, 9);
  scpi("*RCL 4");   // register 9 is free: recalling it would be a settings conflict
  EXPECT_EQ(errs(), "");
}

TEST_F(CommonSystemTest, RecallOfAFreeRegisterReportsTheRegistersCode) {
  ASSERT_FALSE(saveRecall->isUsed(2));
  scpi("*RCL 2");
  EXPECT_EQ(errs(), "-221,Settings conflict");
}

TEST_F(CommonSystemTest, ClearStatusAlsoWithdrawsAnOutstandingOpc) {
  scpi("*OPC");
  EXPECT_EQ(setOPC.load(), 1);
  scpi("*CLS");
  EXPECT_EQ(setOPC.load(), 0);
}

// ---- *OPC? and *WAI ----

TEST_F(CommonSystemTest, OpcQueryAnswersAtOnceWithNothingPending) {
  const ULONG start = tickGet();
  EXPECT_EQ(scpi("*OPC?"), "+1");
  EXPECT_LT(tickGet() - start, ULONG(sysClkRateGet()));
  EXPECT_EQ(errs(), "");
}

TEST_F(CommonSystemTest, OpcQueryOnAChannelWaitingForABusTriggerReportsADeadlock) {
  writeEnum(IST_trig_source, 0, 3);   // BUS
  scpi_operationPending(0, 1);
  const ULONG start = tickGet();
  EXPECT_EQ(scpi("*OPC?"), "+1");
  EXPECT_LT(tickGet() - start, ULONG(sysClkRateGet()));
  EXPECT_EQ(errs(), "-214,Trigger deadlock");
  writeEnum(IST_trig_source, 0, 5);
}

TEST_F(CommonSystemTest, OpcQueryWaitsForTheMeasurementOfAnImmediateChannel) {
  writeEnum(IST_trig_source, 1, 5);   // IMMediate
  scpi_operationPending(1, 1);
  std::atomic<bool> sent{false};
  // The channel's result, as the channel task sends it to its data waiter.
  const int helper = taskSpawnFn("tRES", 120, 0, 4000, [&sent] {
    ASSERT_TRUE(eventually([] { return channelB->dataWaiterTask.load() != 0; }));
    taskDelay(sysClkRateGet() / 5);
    sent = true;
    scpi_operationPending(1, 0);
    eventSend(channelB->dataWaiterTask.load(), channelB->dataReadyEventBits);
  });
  ASSERT_NE(helper, ERROR);
  EXPECT_EQ(scpi("*OPC?"), "+1");
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(channelB->dataWaiterTask.load(), 0);
  EXPECT_EQ(errs(), "");
  taskWaitEnd(helper, 5 * sysClkRateGet());
}

TEST_F(CommonSystemTest, OpcQueryMeasurementWaitIsBoundedAndReported) {
  writeEnum(IST_trig_source, 0, 5);
  scpi_operationPending(0, 1);
  opc_measWaitTicks = sysClkRateGet() / 2;
  EXPECT_EQ(scpi("*OPC?"), "+1");
  EXPECT_EQ(errs(), "-310,System error;sm_request timed out, meas ChA");
}

TEST_F(CommonSystemTest, OpcQueryPollOfAnEndlessAutoScaleIsBoundedByTheMeasurementWait) {
  writeEnum(IST_trig_source, 0, 5);
  scpi_operationPending(0, 1);
  channelA->autoscaleRunning = 1;
  opc_measWaitTicks = sysClkRateGet() / 2;
  const ULONG start = tickGet();
  EXPECT_EQ(scpi("*WAI;*OPC?"), "+1");
  EXPECT_LT(tickGet() - start, ULONG(4 * sysClkRateGet()));
  channelA->autoscaleRunning = 0;
}

TEST_F(CommonSystemTest, OpcQueryWaitsForAZeroOrCalibrationAndReportsItsExpiry) {
  opc_zeroCalWaitTicks = sysClkRateGet() / 2;
  // A zero requested as the CALibration handlers and the front panel do: the operation marked
  // pending with the request's kind. The zero ends as the channel task ends it: the operation and
  // the request cleared, then the *OPC event.
  writeEnum(IST_trig_source, 0, 3);   // BUS: not a trigger deadlock while a zero runs
  scpi_operationPending(0, 1);
  channelA->zeroRequested = 1;
  static std::atomic<bool> ended;
  ended = false;
  const int helper = taskSpawnFn("tZER", 120, 0, 4000, [] {
    taskDelay(sysClkRateGet() / 10);
    ended = true;
    scpi_operationPending(0, 0);
    channelA->zeroRequested = 0;
    eventSend(channelA->zeroCalWaiterTask.load(), channelA->zeroCalDoneEventBits);
  });
  ASSERT_NE(helper, ERROR);
  EXPECT_EQ(scpi("*OPC?"), "+1");
  EXPECT_TRUE(ended.load());
  EXPECT_EQ(errs(), "");
  taskWaitEnd(helper, 5 * sysClkRateGet());
  // A calibration that never ends.
  scpi_operationPending(0, 1);
  channelA->calRequested = 1;
  EXPECT_EQ(scpi("*OPC?"), "+1");
  EXPECT_EQ(errs(), "-310,System error;sm_request timed out, zero/cal ChA");
  // A measurement pending with no request: a bus trigger that nobody sends is a deadlock.
  channelA->calRequested = 0;
  const ULONG start = tickGet();
  EXPECT_EQ(scpi("*OPC?"), "+1");
  EXPECT_LT(tickGet() - start, ULONG(sysClkRateGet()));
  EXPECT_EQ(errs(), "-214,Trigger deadlock");
  scpi_operationPending(0, 0);
  writeEnum(IST_trig_source, 0, 5);
  opc_zeroCalWaitTicks = 9000;
}

// ---- SYSTem:PRESet ----

// A preset's effect: the set-up's frequency on the channel (0 Hz is set by no set-up).
double frequencyOf(int ch) { return readState<double>(IST_conf_frequency, ch, nox_F64, -1.0); }

TEST_F(CommonSystemTest, PresetWithASetUpNeedsAPellinOrQuiggleSensor) {
  writeState<double>(IST_conf_frequency, 0, nox_F64, 0.0);
  writeBool(IST_sense_average_state, 0, false);
  scpi("SYST:PRES RAD");
  EXPECT_EQ(errs(), "-241,Hardware missing;S6020 series sensor required");
  EXPECT_EQ(frequencyOf(0), 0.0) << "nothing preset";
  EXPECT_FALSE(readBool(IST_sense_average_state, 0));
  scpi("SYST:PRES");   // the default needs no such sensor
  EXPECT_TRUE(readBool(IST_sense_average_state, 0)) << "preset to the defaults";
  writeBool(IST_sense_average_state, 0, false);
  scpi("SYST:PRES DEF");
  EXPECT_TRUE(readBool(IST_sense_average_state, 0)) << "preset to the defaults";
  EXPECT_EQ(errs(), "");
}

TEST_F(CommonSystemTest, PresetMnemonicsNumberTheSetUps) {
  struct Case {
    const char* mnemonic;
    int number;
    sensor_type_t type;
    int channel;
  };
  const Case cases[] = {
      {"RADar", 1, SENSOR_PELLIN, 0}, {"GSM900", 2, SENSOR_QUIGGLE, 1}, {"EDGE", 4, SENSOR_PELLIN, 1},
      {"WL802DOT11A", 5, SENSOR_PELLIN, 0}, {"TDSC", 13, SENSOR_QUIGGLE, 0}, {"CDMA2000", 14, SENSOR_PELLIN, 0},
      {"CDMA", 10, SENSOR_PELLIN, 0}, {"DMEPRT", 21, SENSOR_PELLIN, 0}, {"LTE", 22, SENSOR_QUIGGLE, 1},
  };
  for (const Case& c : cases) {
    sensor* s = channels[c.channel]->sensorRecord;
    s->setDetection(s, SENSOR_KIND_EEPROM, c.type, 0);
    writeState<double>(IST_conf_frequency, c.channel, nox_F64, 0.0);
    scpi(std::string("SYST:PRES ") + c.mnemonic);
    EXPECT_EQ(errs(), "") << c.mnemonic;
    EXPECT_EQ(frequencyOf(c.channel), predefinedSetups[c.number].frequency) << c.mnemonic;
    EXPECT_EQ(readState<double>(IST_sense_traceLength, c.channel, nox_F64, -1.0),
              predefinedSetups[c.number].traceLength) << c.mnemonic;
    s->setDetection(s, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  }
  scpi("SYST:PRES GSM");
  EXPECT_EQ(errs().rfind("-224,", 0), 0u);
  EXPECT_EQ(errs(), "");
}

// ---- front-panel state, keys ----

TEST_F(CommonSystemTest, RemoteLocalAndLockoutTransitionsOfTheFrontPanelState) {
  struct Case {
    int32_t from;
    const char* command;
    int32_t to;
    bool locksKeys;
  };
  const Case cases[] = {
      {1, "SYST:REM", 0, true}, {1, "SYST:RWL", 2, true}, {0, "SYST:RWL", 2, false},
      {2, "SYST:REM", 0, false}, {0, "SYST:LOC", 1, false}, {2, "SYST:LOC", 1, false},
  };
  for (const Case& c : cases) {
    setFpState(c.from);
    keyLog.locks = 0;
    fakeDisplay.remoteState = 0;
    scpi(c.command);
    EXPECT_EQ(fpState(), c.to) << c.command << " from " << c.from;
    EXPECT_EQ(keyLog.locks.load(), c.locksKeys ? 1 : 0) << c.command << " from " << c.from;
    EXPECT_EQ(fakeDisplay.remoteState, c.locksKeys ? 1u : 0u) << c.command << " from " << c.from;
  }
  setFpState(1);
  EXPECT_EQ(errs(), "");
}

TEST_F(CommonSystemTest, KeyTakesOnlyCodesFrom0x41To0x62) {
  const int codes[] = {0x40, 0x41, 0x62, 0x63, 0};
  for (int code : codes) scpi("SYST:KEY " + std::to_string(code));
  EXPECT_EQ(keyLog.keys, (std::vector<int>{0x41, 0x62}));
  // Without a front-panel task nobody would release a waiting sender.
  EXPECT_EQ(keyLog.keyWaited, (std::vector<bool>{false, false}));
  EXPECT_EQ(errs(), "-222,Data out of range|-222,Data out of range|-222,Data out of range");
}

// ---- LAN addresses ----

TEST_F(CommonSystemTest, DottedQuadParser) {
  struct Case {
    const char* text;
    bool ok;
    int32_t octets[4];
  };
  const Case cases[] = {
      {"1.2.3.4", true, {1, 2, 3, 4}},
      {"255.255.252.0", true, {255, 255, 252, 0}},
      {"010.001.002.003", true, {10, 1, 2, 3}},
      {"1.2.3", false, {}},
      {"1.2.3.256", false, {}},
      {"01234.1.1.1", false, {}},
      {"1.2.3.4567890123", false, {}},   // 16 characters
      {"1..3.4444", false, {}},
      {"1.2.3.4.", false, {}},
      {"1.2.3.-4", false, {}},
      {"1.a.3.4", false, {}},
      {"1.2.3.", false, {}},
      {"1.2.3.4 ", false, {}},
  };
  for (const Case& c : cases) {
    char text[32];
    std::strcpy(text, c.text);
    int32_t octets[4] = {-1, -1, -1, -1};
    const HapCode code = syst_comms_parseIpv4(text, octets);
    EXPECT_EQ(code, c.ok ? hap_OK : HAP_INVALID_FORMAT) << c.text;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(octets[i], c.ok ? c.octets[i] : -1) << c.text << " octet " << i;
  }
}

TEST_F(CommonSystemTest, LanCommandsStoreTheirOctetsOnlyWhenTheWholeTextIsGood) {
  struct Case {
    const char* header;
    const Is_IdStruct* first;
  };
  const Case cases[] = {
      {"SYST:COMM:LAN:ADDR", IST_mime_SystemHardkey_comms_lanIP1Address},
      {"SYST:COMM:LAN:SMAS", IST_mime_SystemHardkey_comms_subnetMaskIP1Address},
      {"SYST:COMM:LAN:DGAT", IST_mime_SystemHardkey_comms_defaultGatewayIP1Address},
  };
  const Is_IdStruct* const all[3][4] = {
      {IST_mime_SystemHardkey_comms_lanIP1Address, IST_mime_SystemHardkey_comms_lanIP2Address,
       IST_mime_SystemHardkey_comms_lanIP3Address, IST_mime_SystemHardkey_comms_lanIP4Address},
      {IST_mime_SystemHardkey_comms_subnetMaskIP1Address, IST_mime_SystemHardkey_comms_subnetMaskIP2Address,
       IST_mime_SystemHardkey_comms_subnetMaskIP3Address, IST_mime_SystemHardkey_comms_subnetMaskIP4Address},
      {IST_mime_SystemHardkey_comms_defaultGatewayIP1Address, IST_mime_SystemHardkey_comms_defaultGatewayIP2Address,
       IST_mime_SystemHardkey_comms_defaultGatewayIP3Address, IST_mime_SystemHardkey_comms_defaultGatewayIP4Address},
  };
  for (int k = 0; k < 3; ++k) {
    auto octets = [&] {
      std::string s;
      for (int i = 0; i < 4; ++i) s += std::to_string(readState<int32_t>(all[k][i], 0, nox_I32, -1)) + ".";
      return s;
    };
    scpi(std::string(cases[k].header) + " \"10.1.2.3\"");
    EXPECT_EQ(octets(), "10.1.2.3.") << cases[k].header;
    EXPECT_EQ(errs(), "");
    scpi(std::string(cases[k].header) + " \"192.168.1.256\"");
    EXPECT_EQ(octets(), "10.1.2.3.") << cases[k].header;
    EXPECT_EQ(errs(), "-232,Invalid format");
  }
}

// ---- persona ----

TEST_F(CommonSystemTest, PersonaManufacturerAcceptsTheTwoNamesInAnyCase) {
  scpi("SYST:PERS:MAN \"morvane TECHNOLOGIES\"");
  EXPECT_EQ(errs(), "");
  EXPECT_EQ(nvManufacturer(), "Morvane Technologies");
  EXPECT_EQ(nvManufacturerState(), 1);
  EXPECT_EQ(scpi("SYST:PERS:MAN?"), "\"Morvane Technologies\"");
  scpi("SYST:PERS:MAN \"acme\"");
  EXPECT_EQ(errs(), "-158,String data not allowed");
  EXPECT_EQ(nvManufacturer(), "Morvane Technologies");
  scpi("SYST:PERS:MAN \"Quantrel technologies\"");
  EXPECT_EQ(nvManufacturer(), "Quantrel Technologies");
  scpi("SYST:PERS:MAN:DEF");
  EXPECT_EQ(nvManufacturerState(), 0);
  EXPECT_EQ(nvManufacturer(), "");
  EXPECT_EQ(scpi("SYST:PERS:MAN?"), "\"\"");
  EXPECT_EQ(scpi("SYST:PERS:MAN:DEF?"), "\"Quantrel Technologies\"");
  EXPECT_EQ(errs(), "");
}

TEST_F(CommonSystemTest, PersonaModelStoresNothingAndItsDefaultClearsTheNvram) {
  char model[] = "Other";
  ASSERT_EQ(ppmcNvAlternateModelStringWrite(model, 5), 0);
  char on[1] = {1};
  ASSERT_EQ(ppmcNvAlternateModelStateWrite(on, 1), 0);
  scpi("SYST:PERS:MOD \"X9\"");
  EXPECT_EQ(scpi("SYST:PERS:MOD?"), "\"\"");
  char text[NV_PRJ_ALT_MODEL_STRING_SIZE + 1] = {};
  ASSERT_EQ(ppmcNvAlternateModelStringRead(text, NV_PRJ_ALT_MODEL_STRING_SIZE), 0);
  EXPECT_STREQ(text, "Other");
  scpi("SYST:PERS:MOD:DEF");
  ASSERT_EQ(ppmcNvAlternateModelStringRead(text, NV_PRJ_ALT_MODEL_STRING_SIZE), 0);
  EXPECT_STREQ(text, "");
  char state[2] = {};
  ASSERT_EQ(ppmcNvAlternateModelStateRead(state, 1), 0);
  EXPECT_EQ(state[0], 0);
  EXPECT_EQ(scpi("SYST:PERS:MOD:DEF?"), "\"Q7732A\"");
  EXPECT_EQ(errs(), "");
}

// ---- notifications, GPIB address, header list, version ----

TEST_F(CommonSystemTest, ErrorQueueNotificationFollowsTheQueue) {
  void* argument = reinterpret_cast<void*>(1);
  EXPECT_EQ(hrScpiHandle->getFunction(hrScpiHandle, "errorNotify", &argument),
            reinterpret_cast<Nox_Function>(errorNotify));
  EXPECT_EQ(argument, nullptr);
  EXPECT_EQ(interface_error.load(), 0);
  // The status byte's queue bit through a real connection is the end-to-end test's.
  scpi("SYST:KEY 1");
  EXPECT_EQ(interface_error.load(), 1);
  EXPECT_EQ(scpi("SYST:ERR?").rfind("-222,", 0), 0u);
  EXPECT_EQ(interface_error.load(), 0);
}

TEST_F(CommonSystemTest, GpibAddressIsLimitedAndAnswersNoErrorWhateverTheManagerSays) {
  // Without a GPIB connection the manager refuses a new address.
  EXPECT_FALSE(noxManager->SetGpibAddress(5));
  noxManager->returnToLocal();
  EXPECT_FALSE(noxManager->isRemote());
  EXPECT_FALSE(scpi_changeQxibAddress(5));
  scpi("SYST:COMM:GPIB:ADDR 5");
  EXPECT_EQ(errs(), "");   // the manager refuses; the command still succeeds
  EXPECT_EQ(scpi("SYST:COMM:GPIB:ADDR?"), "+5");
  // Beyond the bus's 30 the limit clips and reports.
  scpi("SYST:COMM:GPIB:ADDR 31");
  EXPECT_NE(errs(), "");
  EXPECT_EQ(scpi("SYST:COMM:GPIB:ADDR?"), "+30");
  scpi("SYST:COMM:GPIB:ADDR 13");
}

TEST_F(CommonSystemTest, CleanUpClosesAnOpenGpibStreamOnly) {
  scpi_cleanup(0);   // none open: nothing to do
  static int closes;
  closes = 0;
  static Drvr_Vectors vectors{};
  vectors.close = [](Drvr_Handle*) { ++closes; };
  // The stream the GPIB connection's open published, with the driver's operations replaced.
  static Qxib_Handle stream{};
  stream.head.vectors = &vectors;
  qxib_stream = &stream;
  scpi_cleanup(0);
  EXPECT_EQ(closes, 1);
  qxib_stream = nullptr;
  EXPECT_EQ(qxib_getStatus(), 0);
  EXPECT_EQ(qxib_isRemote(1), 0);
}

TEST_F(CommonSystemTest, HeaderListLeavesOutDiagnostics) {
  const std::string list = scpi("SYST:HELP:HEAD?");
  ASSERT_GT(list.size(), 100u);
  EXPECT_EQ(list[0], '#');
  EXPECT_NE(list.find(":SYSTem:PRESet"), std::string::npos);
  EXPECT_NE(list.find("*RST/nquery/"), std::string::npos);
  EXPECT_EQ(list.find(":DIAGnostic"), std::string::npos);
  EXPECT_EQ(list.find("_TRG"), std::string::npos);
  EXPECT_EQ(scpi("SYST:VERS?"), "1996.0");
  EXPECT_EQ(errs(), "");
}

}  // namespace
