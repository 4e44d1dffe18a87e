// CALibration, the fixed power range, the sensor temperature, the V2P table choice and the
// frequency command's table corrections against the real channel tasks on the simulated
// motherboard.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/rlock.h"
#include "framework/semeval/semeval.h"
#include "framework/status/shr.h"
#include "generated/fcodes/fcodes.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/meas/cftables.h"
#include "src/meas/fdotables.h"
#include "src/meas/display_port.h"
#include "src/meas/tests/display_double.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensorControl.h"
#include "src/meas/tests/board_env.h"
#include "src/meas/trigger.h"
#include "src/meas/v2p_xlate.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/opc_handlers.h"

namespace {

// Empties the SCPI error queue and returns the texts in the order read, without their numbers.
// Number 0 means the queue is empty, and the limit of 40 ends the loop in any case. The buffer is
// zeroed and offered one byte short, so its last byte stays a terminator.
std::vector<std::string> takeErrors() {
  std::vector<std::string> out;
  for (int i = 0; i < 40; ++i) {
    char text[256] = {};
    int16_t number = 0;
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    if (number == 0) break;
    out.push_back(text);
  }
  return out;
}

// Header suffixes as the parser hands them over: the first element is the channel number counted
// from 1, while the instrument state is indexed from 0. So kA goes with index 0, and kC names a
// channel 3 that the handlers refuse.
const Nox_IntAlignStruct kA{{1, 0, 0, 0}};
const Nox_IntAlignStruct kB{{2, 0, 0, 0}};
const Nox_IntAlignStruct kC{{3, 0, 0, 0}};

// One row of a table test: the sensor that is detected, an optional preparation, the handler call
// with the code it has to return, and an optional look at the state afterwards. `before` and
// `check` may be null.
struct Case {
  const char* what;
  int32_t kind;
  sensor_type_t type;
  std::function<void()> before;
  std::function<HapCode()> call;
  HapCode code;
  std::function<void()> check;
};

// Looks through the display calls recorded since the last take. reset() throws away older ones, so
// in a table row a hit comes from that row's own command.
bool rangeUpdateShown() {
  for (const DisplayCall& d : displayDouble_takeCalls())
    if (d.name == "infoWindowUpdate" && d.param == IST_range_setting) return true;
  return false;
}

class ChannelCorrections : public ::testing::Test {
 protected:
  // An evaluator of the instrument's function codes on the instrument state, for the handlers
  // that re-apply the frequency through its function code.
  static void SetUpTestSuite() {
    // The simulated board has to be up before channelA and the memory manager are used. Both
    // belong to the whole program, so this is done once for the suite and not for each test.
    boardEnvironment();
    ASSERT_NE(channelA, nullptr);
    Rlock_Handle* rl = rl_open(memMgrHandle, &inst_rl);
    ASSERT_NE(rl, nullptr);
    Se_Handle* se = se_open(memMgrHandle, &inst_semeval);
    ASSERT_NE(se, nullptr);
    se->registerHandle(se, "istate", istateHandle);
    se->registerHandle(se, "rlock", rl);
    se->registerHandle(se, "hapreporter", &hrScpiHandle->reporter);
    // Published last, when the three handles are registered, so a handler that evaluates a
    // function code finds them in place.
    semevalHandle = se;
  }
  // Reset on both sides: before, so a test does not depend on what ran earlier; after, because
  // channelA and the instrument state live on beyond this suite.
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Puts channel A into a known state: analog D-type sensor, average mode, immediate trigger
  // (source 5), trigger count 1, automatic zero and calibration off, reference cal factor 1.
  // Channel B, the correction tables, the sweep and the acquisition mode are not covered, so a
  // test that changes those has to put them back itself.
  static void reset() {
    Channel* c = channelA;
    c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
    c->measMode = AVERAGE_MODE;
    c->bufferedMode = 0;
    writeEnum(IST_sense_sensorMode, 0, 0);
    writeEnum(IST_trig_source, 0, 5);
    writeEnum(IST_range_setting, 0, 0);
    writeEnum(IST_alternate_range_setting, 0, 1);
    writeState<uint16_t>(IST_trig_count, 0, nox_U16, 1);
    writeBool(IST_cal_auto, 0, false);
    writeBool(IST_zero_auto, 0, false);
    writeState<double>(IST_cal_rcf, 0, nox_F64, 1.0);
    writeEnum(IST_sense_v2p_override, 0, 0);
    // The range settings written above reach the channel's own copy only through this event. It is
    // waited for, so the channel task is not still busy with it when the test goes on. The errors
    // and display calls are dropped after it, so that whatever the reset caused is not counted as
    // the test's.
    scpi_sendEventToChannelAndWait(c, RANGE_EVENT);
    takeErrors();
    displayDouble_takeCalls();
  }
  // The order matters: reset() fits an analog sensor, so the row's sensor is set after it, and
  // `before` comes last because some rows change the detected sensor's range. The comparisons are
  // EXPECTs, so one failing row does not hide the rest.
  static void run(const Case* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const Case& r = rows[i];
      reset();
      channelA->sensorRecord->setDetection(channelA->sensorRecord, r.kind, r.type, 0);
      if (r.before) r.before();
      EXPECT_EQ(r.call(), r.code) << r.what;
      if (r.check) r.check();
    }
  }
};

// In these handlers the value 0 is OFF, 1 is ON and 2 is ONCE, and the last argument is the number
// of channels. That is why suffix 2 is refused in the first row, where the count is 1. Rows that
// expect a refusal with a check also show that the stored state did not follow the command, or
// what it was put back to.
TEST_F(ChannelCorrections, CalibrationCommandCases) {
  const Case rows[] = {
      {"CALibration2 on a one-channel meter", SENSOR_KIND_NONE, SENSOR_NONE, nullptr,
       [] { return cal_all(&kB, 1); }, HAP_HEADER_SUFFIX_OUT_OF_RANGE, nullptr},
      {"zero and calibration without a sensor", SENSOR_KIND_NONE, SENSOR_NONE, nullptr,
       [] { return cal_all(&kA, 2); }, HAP_HARDWARE_MISSING,
       [] { EXPECT_EQ(scpi_isOperationPending(0), 0) << "nothing requested"; }},
      {"AUTO OFF with a sensor that cannot calibrate itself", SENSOR_KIND_EEPROM, SENSOR_PELLIN,
       [] { writeBool(IST_cal_auto, 0, true); }, [] { return cal_auto(&kA, 0, 2); }, hap_OK,
       [] { EXPECT_TRUE(readBool(IST_cal_auto, 0)) << "nothing changed"; }},
      {"AUTO ON with a sensor that cannot calibrate itself", SENSOR_KIND_EEPROM, SENSOR_PELLIN, nullptr,
       [] { return cal_auto(&kA, 1, 2); }, HAP_HARDWARE_MISSING, nullptr},
      {"AUTO ON with a Quiggle sensor", SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, nullptr,
       [] { return cal_auto(&kA, 1, 2); }, hap_OK, [] { EXPECT_TRUE(readBool(IST_cal_auto, 0)); }},
      {"AUTO ON with a Quiggle sensor while a buffered external trigger runs", SENSOR_KIND_EEPROM, SENSOR_QUIGGLE,
       [] { channelB->bufferedMode = 1; }, [] { return cal_auto(&kA, 1, 2); }, HAP_SETTINGS_CONFLICT,
       [] {
         // reset() leaves channel B alone, so its flag is cleared here; otherwise the following
         // AUTO ON rows would meet the same conflict. The row also shows that the other channel's
         // buffered mode blocks a command for channel A.
         channelB->bufferedMode = 0;
         EXPECT_FALSE(readBool(IST_cal_auto, 0));
       }},
      {"ZERO:AUTO ON with a trigger count of 2", SENSOR_KIND_EEPROM, SENSOR_QUIGGLE,
       [] { writeState<uint16_t>(IST_trig_count, 0, nox_U16, 2); }, [] { return cal_zero(&kA, 1, 2); },
       HAP_SETTINGS_CONFLICT, [] { EXPECT_FALSE(readBool(IST_zero_auto, 0)); }},
      {"ZERO:AUTO ON with a Quiggle sensor", SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, nullptr,
       [] { return cal_zero(&kA, 1, 2); }, hap_OK, [] { EXPECT_TRUE(readBool(IST_zero_auto, 0)); }},
      {"ZERO:AUTO ON with an analog sensor", SENSOR_KIND_ANALOG, SENSOR_T330X_D, nullptr,
       [] { return cal_zero(&kA, 1, 2); }, HAP_HARDWARE_MISSING, nullptr},
      {"ZERO:NORMal:AUTO ON", SENSOR_KIND_EEPROM, SENSOR_PELLIN, nullptr, [] { return cal_zero_norm(&kA, 1, 2); },
       hap_illegalParmValue, nullptr},
      {"ZERO:NORMal:AUTO OFF with an analog sensor", SENSOR_KIND_ANALOG, SENSOR_T330X_D, nullptr,
       [] { return cal_zero_norm(&kA, 0, 2); }, HAP_HARDWARE_MISSING, nullptr},
      {"ZERO:NORMal:AUTO ONCE outside the normal path", SENSOR_KIND_EEPROM, SENSOR_PELLIN, nullptr,
       [] { return cal_zero_norm(&kA, 2, 2); }, HAP_SETTINGS_CONFLICT, nullptr},
      {"RCFactor with an EEPROM-calibrated sensor", SENSOR_KIND_EEPROM, SENSOR_VESK,
       [] { writeState<double>(IST_cal_rcf, 0, nox_F64, 0.95); }, [] { return cal_rcf(&kA, istateHandle, 2); },
       HAP_HARDWARE_MISSING, [] { EXPECT_EQ(readState<double>(IST_cal_rcf, 0, nox_F64, 0), 1.0); }},
      {"RCFactor with an analog sensor", SENSOR_KIND_ANALOG, SENSOR_T330X_D,
       [] { writeState<double>(IST_cal_rcf, 0, nox_F64, 0.95); }, [] { return cal_rcf(&kA, istateHandle, 2); },
       hap_OK, [] { EXPECT_EQ(readState<double>(IST_cal_rcf, 0, nox_F64, 0), 0.95); }},
      {"RCALibration with suffix 3", SENSOR_KIND_ANALOG, SENSOR_T330X_D, nullptr, [] { return cal_rcal(&kC, 1); },
       HAP_HEADER_SUFFIX_OUT_OF_RANGE, nullptr},
  };
  run(rows, std::size(rows));

  // The queries: the state of a self-calibrating sensor only; the front panel's form of the
  // reference cal factor answers the value with its own refusal.
  writeBool(IST_cal_auto, 0, true);
  // 9 is no possible answer, so a handler that returns hap_OK without writing its result is
  // caught.
  uint8_t on = 9;
  EXPECT_EQ(cal_auto_q(&kA, &on, 2), hap_OK);
  EXPECT_EQ(on, 0) << "an analog sensor";
  // The stored flag is still true from above; only the sensor has changed. The answer goes from 0
  // to 1 because this sensor can calibrate itself.
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 0);
  EXPECT_EQ(cal_auto_q(&kA, &on, 2), hap_OK);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(cal_zero_norm_q(&kB, &on, 1), HAP_HEADER_SUFFIX_OUT_OF_RANGE);
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_VESK, 0);
  double rcf = 0;
  // Both forms write the value although they do not return hap_OK. rcf is set back to 0 between
  // them, so the second comparison cannot pass on what the first one wrote.
  EXPECT_EQ(cal_rcf_q(&kA, &rcf, 0.9, 2), HAP_HARDWARE_MISSING);
  EXPECT_EQ(rcf, 0.9);
  rcf = 0;
  EXPECT_EQ(cal_rcf_fp_q(&kA, &rcf, 0.9, 2), HAP_DUMMY_HAPPENING);
  EXPECT_EQ(rcf, 0.9);
}

// The query waits for the channel's zero and calibration and answers its outcome; a completion
// left from an earlier request does not answer it.
TEST_F(ChannelCorrections, CalibrateAllQueryWaitsForTheChannelAndAnswersItsOutcome) {
  Channel* c = channelA;
  // If the query did not clear this old completion before waiting, it would return at once, with
  // the request still pending and the old outcome as its answer.
  semGive(c->zeroCalDoneSem);   // stale
  c->zeroFailed = 1;            // from an earlier zero
  uint16_t failed = 9;
  ASSERT_EQ(call_all_q(&kA, &failed, 2), hap_OK);
  EXPECT_EQ(scpi_isOperationPending(0), 0) << "the channel ended the request";
  const uint16_t first = failed;
  // The test does not assume how the simulated zero and calibration turn out. It only requires the
  // answer to agree with the channel's two flags: 1 if either part failed, else 0.
  EXPECT_EQ(first, (c->zeroFailed != 0 || c->calFailed != 0) ? 1 : 0);
  // A take without waiting has to fail here. A completion left in the semaphore would end the next
  // wait before its own request was done.
  EXPECT_NE(semTake(c->zeroCalDoneSem, NO_WAIT), OK) << "the completion was consumed";

  // The command form returns at once with the operation pending; the query behind it waits for
  // that one to end before it asks again.
  ASSERT_EQ(cal_all(&kA, 2), hap_OK);
  // Two requests end during this call, the command's and the query's own, and neither may leave a
  // completion behind.
  EXPECT_EQ(call_all_q(&kA, &failed, 2), hap_OK);
  EXPECT_EQ(scpi_isOperationPending(0), 0);
  EXPECT_NE(semTake(c->zeroCalDoneSem, NO_WAIT), OK);
}

// Covers the time limit of the query: with the channel unable to run the request, the call has to
// come back with an error and without an answer instead of blocking the connection for good.
TEST_F(ChannelCorrections, CalibrateAllQueryIsBoundedWhenTheChannelNeverEnds) {
  Channel* c = channelA;
  // The limit is shared by the whole program, so it is saved here and put back once the late
  // request has ended.
  const int saved = scpi_zeroCalTimeoutMs.load();
  scpi_zeroCalTimeoutMs = 200;
  // The channel task is held on the calibration lock, so the request is not handled meanwhile.
  ASSERT_EQ(semTake(semChannelCalLock, 5 * sysClkRateGet()), OK);
  uint16_t failed = 9;
  // The handler gives up after the 200 ms set above. `failed` keeps its 9, so a caller cannot take
  // a timeout for an outcome.
  EXPECT_EQ(call_all_q(&kA, &failed, 2), HAP_DUMMY_HAPPENING);
  EXPECT_EQ(failed, 9) << "no answer";
  // With the lock free, the channel task gets to the request that the query no longer waits for.
  // The test stays until it has ended, so that it does not run on into the next test.
  semGive(semChannelCalLock);
  EXPECT_TRUE(eventually([] { return scpi_isOperationPending(0) == 0; }, 20000));
  scpi_zeroCalTimeoutMs = saved;
  // The late request may give its completion after the query has left. It is taken here so that no
  // later wait finds it.
  while (semTake(c->zeroCalDoneSem, NO_WAIT) == OK) {
  }
  const std::vector<std::string> errors = takeErrors();
  // An ASSERT, because errors[0] below must not be read from an empty list.
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("zero/calibration did not end"), std::string::npos);
}

// *OPC? after a zero or calibration requested remotely waits for the channel to end it, whatever
// the trigger source: it takes the zero/calibration wait (no trigger deadlock, no measurement
// wait). The channel task is kept from the request by its calibration lock until the wait is in
// place.
TEST_F(ChannelCorrections, OpcQueryWaitsForARequestedZeroOrCalibration) {
  // `source` is the stored trigger source (3 bus, 4 hold, 5 immediate). `zero` and `cal` are the
  // request marks that channel A has to carry while the request waits.
  struct Row {
    const char* what;
    int32_t source;
    HapCode (*request)();
    uint8_t zero, cal;
  };
  const Row rows[] = {
      {"zero, immediate trigger", 5, [] { return cal_zero(&kA, 2, 2); }, 1, 0},
      {"zero, bus trigger", 3, [] { return cal_zero(&kA, 2, 2); }, 1, 0},
      {"calibration, hold trigger", 4, [] { return cal_auto(&kA, 2, 2); }, 0, 1},
      {"zero and calibration, bus trigger", 3, [] { return cal_all(&kA, 2); }, 1, 1},
  };
  // A wrong (measurement) wait ends within the test and reports.
  opc_measWaitTicks = 3 * sysClkRateGet();
  for (const Row& r : rows) {
    reset();
    writeEnum(IST_trig_source, 0, r.source);
    // Static, so that the spawned function can reach them without captures. A static is
    // initialised only once, so both are set again for each row. The stages: 1, the holder has the
    // lock; 2, the request is made; 3, the holder is about to let go.
    static std::atomic<int> stage;
    static std::atomic<int> dataWaiterMeanwhile;
    stage = 0;
    dataWaiterMeanwhile = -1;
    // The test task will be blocked inside opc_q, so another task has to hold the calibration lock
    // and release it later. The holder waits for stage 2, then half a second more, which gives the
    // test task time to be inside its wait, and only then looks at who is registered as waiting
    // for data.
    const int holder = taskSpawnFn("tHLD", 120, 0, 4000, [] {
      if (semTake(semChannelCalLock, 5 * sysClkRateGet()) != OK) return;
      stage = 1;
      while (stage.load() != 2) taskDelay(1);
      taskDelay(sysClkRateGet() / 2);
      dataWaiterMeanwhile = channelA->dataWaiterTask.load();
      stage = 3;
      semGive(semChannelCalLock);
    });
    ASSERT_NE(holder, ERROR);
    // The request must not go out before the lock is held. The channel task could otherwise finish
    // it at once, and the marks checked below would already be gone.
    ASSERT_TRUE(eventually([] { return stage.load() == 1; }));
    ASSERT_EQ(r.request(), hap_OK) << r.what;
    EXPECT_EQ(channelA->zeroRequested.load(), r.zero) << r.what;
    EXPECT_EQ(channelA->calRequested.load(), r.cal) << r.what;
    stage = 2;
    int8_t answer = 0;
    EXPECT_EQ(opc_q(&answer, istateHandle), hap_OK) << r.what;
    EXPECT_EQ(answer, 1) << r.what;
    // Stage 3 is set just before the lock is given back. Finding it on return shows that opc_q
    // outlasted the hold; a 2 would mean that it answered while the channel was still kept from
    // the request.
    EXPECT_EQ(stage.load(), 3) << r.what << ": answered before the channel could run the request";
    // 0 means that no task was registered for a measurement result during the hold. The starting
    // value -1 would mean that the holder never got as far as looking.
    EXPECT_EQ(dataWaiterMeanwhile.load(), 0) << r.what << ": took the measurement wait";
    EXPECT_EQ(scpi_isOperationPending(0), 0) << r.what;
    EXPECT_FALSE(channelA->zeroOrCalRequested()) << r.what << ": the ended request still marked";
    EXPECT_EQ(takeErrors(), std::vector<std::string>{}) << r.what;
    // A measurement pending next is not taken for the request: with a bus trigger a deadlock.
    if (r.source == 3) {
      // Marks an operation as pending without any zero or calibration behind it. The query has to
      // see that nothing will trigger the measurement and report this at once.
      scpi_operationPending(0, 1);
      const ULONG start = tickGet();
      EXPECT_EQ(opc_q(&answer, istateHandle), hap_OK) << r.what;
      // Less than one second, well under the 3 seconds allowed for the measurement wait, so the
      // return comes from the deadlock check and not from a wait that ran out. The unsigned
      // difference stays right when the tick counter wraps.
      EXPECT_LT(tickGet() - start, ULONG(sysClkRateGet())) << r.what;
      EXPECT_EQ(takeErrors(), std::vector<std::string>{"Trigger deadlock"}) << r.what;
      // No measurement will ever end this operation, so the test clears the mark itself.
      scpi_operationPending(0, 0);
    }
    // The holder has to be gone before the next row sets the shared stage back to 0.
    taskWaitEnd(holder, 5 * sysClkRateGet());
    while (semTake(channelA->zeroCalDoneSem, NO_WAIT) == OK) {
    }
  }
  opc_measWaitTicks = 120000;
  // Leaves no task named as the one waiting for a zero or calibration.
  channelA->zeroCalWaiterTask = 0;
}

// The power reference is not switched under a zero or calibration that a CALibration command
// requested and the channel has not yet ended; the channel task is kept from the request by its
// calibration lock meanwhile.
TEST_F(ChannelCorrections, ReferenceIsNotSwitchedWhileARequestedZeroOrCalibrationRuns) {
  // `referenceState` is the argument of the output command, 0 for off and 1 for on. `refusal` is
  // the part of the error text that tells which of the two operations stood in the way.
  struct Row {
    const char* what;
    HapCode (*request)();
    uint8_t referenceState;
    const char* refusal;
  };
  const Row rows[] = {
      {"calibration, reference off", [] { return cal_auto(&kA, 2, 2); }, 0, "Doing channel calibration"},
      {"zero, reference on", [] { return cal_zero(&kA, 2, 2); }, 1, "Doing channel zero"},
  };
  for (const Row& r : rows) {
    reset();
    // The test task can hold the lock itself here, unlike in the *OPC? test, because neither the
    // request nor the refused output command waits for the channel.
    ASSERT_EQ(semTake(semChannelCalLock, 5 * sysClkRateGet()), OK) << r.what;
    ASSERT_EQ(r.request(), hap_OK) << r.what;
    EXPECT_EQ(outp_rosc_state(r.referenceState), HAP_DUMMY_HAPPENING) << r.what;
    const std::vector<std::string> errors = takeErrors();
    // Exactly one error, and the size is asserted before errors[0] is used.
    ASSERT_EQ(errors.size(), 1u) << r.what;
    EXPECT_NE(errors[0].find(r.refusal), std::string::npos) << r.what << ": " << errors[0];
    semGive(semChannelCalLock);
    // Once the request has ended, the same output command with the same argument has to succeed.
    // This shows that the pending request, and not the argument or the sensor, caused the refusal.
    EXPECT_TRUE(eventually([] { return scpi_isOperationPending(0) == 0; }, 20000)) << r.what;
    EXPECT_EQ(outp_rosc_state(r.referenceState), hap_OK) << r.what << ": the request has ended";
    takeErrors();
    // Nobody waited for this request, so its completion may still be in the semaphore and would
    // end a later wait too early.
    while (semTake(channelA->zeroCalDoneSem, NO_WAIT) == OK) {
    }
  }
}

// The stored setting is the commanded range plus one: range 0 is stored as 1 and range 1 as 2. The
// command carries the range and the checks read the setting, so the two numbers differ by one
// throughout.
TEST_F(ChannelCorrections, FixedRangeCases) {
  const Case rows[] = {
      {"a Quiggle sensor", SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, nullptr,
       [] { return sense_pow_ac_range_c(istateHandle, 0, &kA); }, HAP_HARDWARE_MISSING, nullptr},
      {"an analog sensor", SENSOR_KIND_ANALOG, SENSOR_T330X_D, nullptr,
       [] { return sense_pow_ac_range_c(istateHandle, 0, &kA); }, HAP_HARDWARE_MISSING, nullptr},
      {"channel 3", SENSOR_KIND_EEPROM, SENSOR_VESK, nullptr,
       [] { return sense_pow_ac_range_c(istateHandle, 0, &kC); }, HAP_HEADER_SUFFIX_OUT_OF_RANGE, nullptr},
      {"range 0 on a W-series sensor", SENSOR_KIND_EEPROM, SENSOR_VESK, nullptr,
       [] { return sense_pow_ac_range_c(istateHandle, 0, &kA); }, hap_OK,
       [] {
         EXPECT_EQ(readEnum(IST_range_setting, 0), 1);
         // This is the channel's own copy, which changes when its task handles the range event.
         // Comparing it right after the command shows that the handler waited for the event.
         EXPECT_EQ(channelA->rangeSetting, 1) << "the range event was handled";
         EXPECT_EQ(readEnum(IST_alternate_range_setting, 0), 1) << "not a Pellin sensor";
         EXPECT_TRUE(rangeUpdateShown());
         uint8_t automatic = 9;
         EXPECT_EQ(sense_pow_ac_range_auto_q(&kA, readEnum(IST_range_setting, 0), &automatic), hap_OK);
         // Setting 1 is a fixed range, so the query for automatic ranging answers 0. The 9 put in
         // before shows that it was written.
         EXPECT_EQ(automatic, 0);
       }},
      // An over-range request of the automatic ranging left pending when the range is fixed.
      {"range 0 with an over-range request pending", SENSOR_KIND_EEPROM, SENSOR_VESK,
       [] {
         // The sensor starts in the upper range with a request for the upper range outstanding. If
         // the handler did not drop the request, the channel would stay in, or go back to, the
         // upper range although the user fixed the lower one.
         channelA->sensorRecord->sensorRange = RANGE_UPPER;
         channelA->pendingOverRangeRange = RANGE_UPPER;
       },
       [] { return sense_pow_ac_range_c(istateHandle, 0, &kA); }, hap_OK,
       [] {
         EXPECT_EQ(channelA->sensorRecord->sensorRange, RANGE_LOWER) << "the fixed range, not the request";
         EXPECT_EQ(channelA->pendingOverRangeRange.load(), 0);
       }},
      {"automatic ranging with an over-range request pending", SENSOR_KIND_EEPROM, SENSOR_VESK,
       [] {
         // The counterpart of the row above: with automatic ranging the pending request is carried
         // out, so the sensor moves from the lower to the upper range. In both rows the request is
         // cleared to 0 afterwards.
         channelA->sensorRecord->sensorRange = RANGE_LOWER;
         channelA->pendingOverRangeRange = RANGE_UPPER;
       },
       [] { return sense_pow_ac_range_auto_c(&kA, istateHandle, 1); }, hap_OK,
       [] {
         EXPECT_EQ(channelA->sensorRecord->sensorRange, RANGE_UPPER) << "the request";
         EXPECT_EQ(channelA->pendingOverRangeRange.load(), 0);
       }},
      {"range 1 on a Pellin sensor on the normal path", SENSOR_KIND_EEPROM, SENSOR_PELLIN,
       [] {
         // Peak mode puts the channel on the normal path, as the row requires. The alternate
         // setting starts at 0 because reset() leaves it at 1, which would make a change to 1
         // invisible.
         channelA->measMode = PEAK_MODE;
         writeEnum(IST_alternate_range_setting, 0, 0);
       },
       [] { return sense_pow_ac_range_c(istateHandle, 1, &kA); }, hap_OK,
       [] {
         EXPECT_EQ(readEnum(IST_range_setting, 0), 2);
         // The expected value follows the acquisition mode the board happens to be in: mode 2
         // leaves the 0 written above, and other modes turn it into 1.
         EXPECT_EQ(readEnum(IST_alternate_range_setting, 0), trigger_getAcquisitionMode(0) != 2 ? 1 : 0);
       }},
  };
  run(rows, std::size(rows));

  // The query answers the sensor's present range, or the limits.
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_VESK, 0);
  // The range is written straight into the sensor record, so the answer 1 can only match the
  // sensor's present range. MIN then answers 0 with the sensor still in the upper range, so the
  // limits do not depend on it.
  channelA->sensorRecord->sensorRange = RANGE_UPPER;
  uint16_t range = 9;
  EXPECT_EQ(sense_pow_ac_range_q(&range, se_dtDef, 1, 0, 1, &kA), hap_OK);
  EXPECT_EQ(range, 1) << "the present range, not the stored setting";
  EXPECT_EQ(sense_pow_ac_range_q(&range, se_dtMin, 2, 0, 1, &kA), hap_OK);
  EXPECT_EQ(range, 0) << "MIN";
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
  EXPECT_EQ(sense_pow_ac_range_q(&range, se_dtDef, 1, 0, 1, &kA), HAP_HARDWARE_MISSING);
}

// 2 is ONCE. It must leave the stored setting alone and still make the channel range once, which
// shows only in the event and in the display update.
TEST_F(ChannelCorrections, AutomaticRangingOnceSendsTheRangeEventAndShowsTheSetting) {
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_VESK, 0);
  // Written to the state without an event, so the channel's copy still holds the 0 from reset().
  // It becomes 2 only if the command sends the range event.
  writeEnum(IST_range_setting, 0, 2);
  EXPECT_EQ(sense_pow_ac_range_auto_c(&kA, istateHandle, 2), hap_OK);
  EXPECT_EQ(readEnum(IST_range_setting, 0), 2) << "no parameter change";
  EXPECT_EQ(channelA->rangeSetting, 2) << "the range event was handled";
  EXPECT_TRUE(rangeUpdateShown());
}

// Goes through the sensors that have no temperature first, then through a channel that does not
// exist, and ends with the one sensor type that is read.
TEST_F(ChannelCorrections, TemperatureOnlyForAQuiggleSensor) {
  float degrees = -1;
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0);
  EXPECT_EQ(fcod_sense_temp_q(&kA, &degrees), HAP_HARDWARE_MISSING);
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  EXPECT_EQ(fcod_sense_temp_q(&kA, &degrees), HAP_HARDWARE_MISSING);
  EXPECT_EQ(fcod_sense_temp_q(&kC, &degrees), HAP_HEADER_SUFFIX_OUT_OF_RANGE);
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE, 0);
  SensorControl* control = channelA->sensorRecord->control;
  // Asserted, because the next line writes through the pointer.
  ASSERT_NE(control, nullptr);
  control->tempDegrees = -273.0f;   // nothing the read can give
  EXPECT_EQ(fcod_sense_temp_q(&kA, &degrees), hap_OK);
  EXPECT_NE(degrees, -273.0f) << "the temperature was read afresh";
  // The answer is the value that the read left in the sensor's control object, so the two must be
  // equal to the last bit.
  EXPECT_EQ(degrees, control->tempDegrees);
}

// 0 chooses the A-type table and 1 the D-type table. A change multiplies the gain by 4749/4956 on
// the way to D and by the inverse on the way back, so the handler has to notice when the chosen
// table is already in use.
TEST_F(ChannelCorrections, V2pTableChoiceRescalesTheGainOncePerChange) {
  sensor* s = channelA->sensorRecord;
  std::vector<std::string> errors;
  // The two refusals return the same code, so only the queued text tells a missing sensor from one
  // of the wrong type.
  s->setDetection(s, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  EXPECT_EQ(sens_v2p_c(&kA, istateHandle, 1), HAP_DUMMY_HAPPENING);
  errors = takeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("No sensor fitted"), std::string::npos);
  s->setDetection(s, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
  EXPECT_EQ(sens_v2p_c(&kA, istateHandle, 1), HAP_DUMMY_HAPPENING);
  errors = takeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(" Sensor is not an A-Type"), std::string::npos);

  s->setDetection(s, SENSOR_KIND_ANALOG, SENSOR_T330X_A, 0);
  s->analogV2P = &A_type_V2P;
  // 1000000000 * 4749 is about 4.7e12, far above the 32-bit limit of about 4.3e9. The product has
  // to be formed in 64 bits before the division.
  s->cwGainLower = 1000000000u;   // beyond 32-bit products
  const int32_t initiation = channelA->initiationMode.load();
  EXPECT_EQ(sens_v2p_c(&kA, istateHandle, 1), hap_OK);
  EXPECT_EQ(s->analogV2P, &D_type_V2P);
  // Integer division cuts the result to 958232445.
  EXPECT_EQ(s->cwGainLower, 1000000000ull * 4749 / 4956);
  EXPECT_EQ(readEnum(IST_sense_v2p_override, 0), 1);
  EXPECT_EQ(sens_v2p_c(&kA, istateHandle, 1), hap_OK) << "DTYPe again";
  // A second scaling would lower the gain again, although the table stayed the same.
  EXPECT_EQ(s->cwGainLower, 1000000000ull * 4749 / 4956) << "rescaled once";
  // The mode read before the change has to be in force again after it; otherwise a table choice
  // would change how the channel is triggered.
  EXPECT_EQ(channelA->initiationMode.load(), initiation) << "back in its initiation mode";
  EXPECT_EQ(sens_v2p_c(&kA, istateHandle, 0), hap_OK);
  EXPECT_EQ(s->analogV2P, &A_type_V2P);
  // Going back does not restore the start value exactly: 958232445 * 4956 / 4749 is cut to
  // 999999999. The expected value is therefore computed with the same two cuts and not written as
  // 1000000000.
  EXPECT_EQ(s->cwGainLower, (1000000000ull * 4749 / 4956) * 4956 / 4749);
  EXPECT_EQ(readEnum(IST_sense_v2p_override, 0), 0);
  int32_t selection = 9;
  EXPECT_EQ(sens_v2p_q(&selection, 1), hap_OK);
  EXPECT_EQ(selection, 1);
}

// A cal-factor table corrects an analog sensor's cal factor at the frequency; a read that gives
// nothing (a table cleared while selected and on) keeps the factor and refuses the command.
TEST_F(ChannelCorrections, FrequencyAppliesTheCalFactorTableAndRefusesAFailedRead) {
  userTables_startUp();
  ASSERT_NE(cfTable, nullptr);
  const unsigned short t = 7;
  double hz[] = {1e9, 2e9};
  double cfs[] = {1.0, 0.9, 0.8};   // the reference first
  // The editing calls work on the selected table, so it is selected first and cleared before new
  // points go in. Selecting 99 afterwards leaves no table selected for editing.
  cfTable->select(t);
  cfTable->clearFreqPts(t);
  cfTable->newFrequencies(hz, 2);
  cfTable->clearCfPts(t);
  cfTable->newCfs(cfs, 3);
  cfTable->select(99);
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
  // The odd 123.4 Hz shows the cut to whole kHz: the state reads back 1.5e9, and the measurement
  // frequency, kept in kHz, is 1500000.
  writeState<double>(IST_conf_frequency, 0, nox_F64, 1.5e9 + 123.4);
  EXPECT_EQ(conf_frequency_c(istateHandle, 1, t, 0, 99, &kA), hap_OK);
  EXPECT_EQ(readState<double>(IST_conf_frequency, 0, nox_F64, 0), 1.5e9);
  EXPECT_EQ(readState<int32_t>(IST_meas_freq, 0, nox_I32, 0), 1500000);
  // 1.5 GHz lies midway between 1 GHz (0.9) and 2 GHz (0.8), which gives 0.85. The loss is what is
  // missing to 1, so 0.15. The first entry, 1.0, is the reference and has no frequency.
  EXPECT_NEAR(readState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 0), 0.85, 1e-9);
  EXPECT_NEAR(readState<double>(IST_sense_corr_loss1_mag, 0, nox_F64, 0), 0.15, 1e-9);

  // The table is emptied while the command is still told that it is selected and on. With its
  // points, 1.2 GHz would have given 0.88, so the 0.85 expected below is clearly the old factor.
  cfTable->clearTable(t);
  writeState<double>(IST_conf_frequency, 0, nox_F64, 1.2e9);
  EXPECT_EQ(conf_frequency_c(istateHandle, 1, t, 0, 99, &kA), HAP_SETTINGS_CONFLICT);
  EXPECT_NEAR(readState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 0), 0.85, 1e-9) << "kept";
  EXPECT_EQ(readState<double>(IST_conf_frequency, 0, nox_F64, 0), 1.2e9) << "the frequency is taken";

  // reset() does not cover the correction values, so the factor, the loss and the frequency are
  // put back here, the last through the handler with both tables off.
  writeState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 1.0);
  writeState<double>(IST_sense_corr_loss1_mag, 0, nox_F64, 0.0);
  writeState<double>(IST_conf_frequency, 0, nox_F64, 50e6);
  EXPECT_EQ(conf_frequency_c(istateHandle, 0, 99, 0, 99, &kA), hap_OK);
}

// Tables chosen by name and switched on correct the channel at its frequency; switching the
// offset table off puts the offset back to 1.
TEST_F(ChannelCorrections, TablesSelectedByNameAndSwitchedOnCorrectAtTheFrequency) {
  userTables_startUp();
  ASSERT_NE(cfTable, nullptr);
  ASSERT_NE(fdoTable, nullptr);
  unsigned char cfName[] = "LOSSY";
  unsigned char fdoName[] = "CABLE";
  // Cal-factor table 8 and offset table 4 get the names that the commands below look up.
  // changeName answers 0 when the name is taken.
  ASSERT_EQ(cfTable->changeName(8, cfName), 0);
  ASSERT_EQ(fdoTable->changeName(4, fdoName), 0);
  // Both tables use these two frequencies, and the channel is set to 2 GHz, midway between them.
  // The expected results are therefore plain means: (0.9 + 0.7) / 2 = 0.8 for the cal factor and
  // (1.2 + 1.4) / 2 = 1.3 for the offset.
  double hz[] = {1e9, 3e9};
  double cfs[] = {1.0, 0.9, 0.7};
  double offs[] = {1.2, 1.4};
  cfTable->select(8);
  cfTable->clearFreqPts(8);
  cfTable->newFrequencies(hz, 2);
  cfTable->clearCfPts(8);
  cfTable->newCfs(cfs, 3);
  cfTable->select(99);
  fdoTable->select(4);
  fdoTable->clearFreqPts(4);
  fdoTable->newFrequencies(hz, 2);
  fdoTable->clearOffsetPts(4);
  fdoTable->newOffsets(offs, 2);
  fdoTable->select(99);
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0);
  // Starts with nothing selected, both corrections off and both factors at 1, so that each later
  // step can be told apart by what it changes.
  writeState<uint16_t>(IST_sense_corr_cset_sel, 0, nox_U16, 99);
  writeState<uint16_t>(IST_sense_corr_cset2_sel, 0, nox_U16, 99);
  writeBool(IST_sense_corr_cset_state, 0, false);
  writeBool(IST_sense_corr_cset2_state, 0, false);
  writeState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 1.0);
  writeState<double>(IST_sense_corr_gain4_mag, 0, nox_F64, 1.0);
  writeState<double>(IST_conf_frequency, 0, nox_F64, 2e9);
  // The first suffix is the channel, the second picks the table kind: 1 for cal factors, 2 for
  // frequency-dependent offsets.
  const Nox_IntAlignStruct set1{{1, 1, 0, 0}}, set2{{1, 2, 0, 0}};

  // A well-formed name that no table has and a name with a character that is not allowed get
  // different codes. The last two rows succeed and leave tables 8 and 4 selected for the steps
  // below.
  struct Row {
    const char* name;
    const Nox_IntAlignStruct* set;
    HapCode code;
  } rows[] = {{"NOSUCH", &set1, HAP_FILE_NAME_NOT_FOUND}, {"BAD-NAME", &set1, hap_illegalParmValue},
              {"LOSSY", &set1, hap_OK}, {"CABLE", &set2, hap_OK}};
  for (const Row& r : rows)
    EXPECT_EQ(sense_corr_cset_sel_c(r.name, istateHandle, 0, 0, 2e9, r.set), r.code) << r.name;
  // Selecting while the correction is off changes only the selection.
  EXPECT_EQ(readState<uint16_t>(IST_sense_corr_cset_sel, 0, nox_U16, 0), 8);
  EXPECT_EQ(readState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 0), 1.0);
  Nox_Block name{};
  // The query gets both selected table numbers, 8 and 4, and the second suffix decides which of
  // them is turned into a name.
  EXPECT_EQ(sense_corr_cset_sel_q(&name, &set1, 8, 4), hap_OK);
  // The answer is a block with a length, so the string is built from both and does not rely on a
  // terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data), name.length), "LOSSY");
  EXPECT_EQ(sense_corr_cset_sel_q(&name, &set2, 8, 99), hap_OK);
  // 99 stands for no table, and the query then succeeds with an empty name instead of an error.
  EXPECT_EQ(name.length, 0u) << "no offset table selected";

  // Switching on re-applies the frequency through the function code.
  EXPECT_EQ(sense_corr_cset_state_c(1, istateHandle, 8, 4, 2e9, 1.0, &set1), hap_OK);
  EXPECT_TRUE(readBool(IST_sense_corr_cset_state, 0));
  // Besides the channel's switch there is an on/off flag for each table, indexed by table number;
  // both have to agree.
  EXPECT_TRUE(readBool(IST_cf_tableOnOffChA, 8));
  EXPECT_NEAR(readState<double>(IST_sense_corr_gain1_mag, 0, nox_F64, 0), 0.8, 1e-9);
  EXPECT_EQ(sense_corr_cset_state_c(1, istateHandle, 8, 4, 2e9, 1.0, &set2), hap_OK);
  EXPECT_NEAR(readState<double>(IST_sense_corr_gain4_mag, 0, nox_F64, 0), 1.3, 1e-9);
  // Only the offset correction goes off. Its factor has to return to 1, since a leftover 1.3 would
  // go on scaling readings with no table shown as active.
  EXPECT_EQ(sense_corr_cset_state_c(0, istateHandle, 8, 4, 2e9, 1.0, &set2), hap_OK);
  EXPECT_FALSE(readBool(IST_sense_corr_cset2_state, 0));
  EXPECT_EQ(readState<double>(IST_sense_corr_gain4_mag, 0, nox_F64, 0), 1.0);
  EXPECT_FALSE(readBool(IST_fdo_tableOnOffChA, 4));

  // An EEPROM-calibrated sensor brings its own cal factors.
  channelA->sensorRecord->setDetection(channelA->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_VESK, 0);
  // Selecting and switching on are both refused for this sensor. The cal-factor correction that
  // was on a moment ago reads as off after the refused command.
  EXPECT_EQ(sense_corr_cset_sel_c("LOSSY", istateHandle, 0, 0, 2e9, &set1), HAP_HARDWARE_MISSING);
  EXPECT_EQ(sense_corr_cset_state_c(1, istateHandle, 8, 4, 2e9, 1.0, &set1), HAP_HARDWARE_MISSING);
  EXPECT_FALSE(readBool(IST_sense_corr_cset_state, 0));
  // The tables are shared by the whole program, so their contents are removed again.
  cfTable->clearTable(8);
  fdoTable->clearTable(4);
}

}  // namespace

// The sweep edges: a W-series sensor takes them cut to whole kHz, anything else keeps the edge
// the channel had.
TEST_F(ChannelCorrections, SweepEdgesNeedAWSeriesSensorAndAreCutToWholeKHz) {
  Channel* c = channelA;
  // No sweep is active and both edges start at 50 MHz, so the first row can show that setting the
  // start leaves the stop alone.
  c->sweepStep = 0;
  c->sweepStart = c->sweepStop = 50e6;
  // `parm` tells which edge the row commands. `start` and `stop` are the edges expected after it,
  // and since nothing is reset between the rows, each row builds on the one before.
  struct Row {
    const char* what;
    int32_t kind;
    sensor_type_t type;
    int32_t variant;
    const Is_IdStruct* parm;
    HapCode code;
    double start, stop;
  } rows[] = {
      {"start with a W-series sensor", SENSOR_KIND_EEPROM, SENSOR_VESK, 0, IST_sweep_freq_start, hap_OK,
       1.234567e9, 50e6},
      {"stop with a W-series sensor", SENSOR_KIND_EEPROM, SENSOR_PELLIN, 0, IST_sweep_freq_stop, hap_OK,
       1.234567e9, 1.234567e9},
      {"start with an analog sensor", SENSOR_KIND_ANALOG, SENSOR_T330X_D, 0, IST_sweep_freq_start,
       HAP_HARDWARE_MISSING, 1.234567e9, 1.234567e9},
      {"stop with the Tolvik that cannot step", SENSOR_KIND_EEPROM, SENSOR_TOLVIK, 1, IST_sweep_freq_stop,
       HAP_HARDWARE_MISSING, 1.234567e9, 1.234567e9},
      {"stop without a sensor", SENSOR_KIND_NONE, SENSOR_NONE, 0, IST_sweep_freq_stop, HAP_HARDWARE_MISSING,
       1.234567e9, 1.234567e9},
  };
  for (const Row& r : rows) {
    // `variant` matters for the Tolvik row, where variant 1 is the one that cannot step in
    // frequency.
    c->sensorRecord->setDetection(c->sensorRecord, r.kind, r.type, r.variant);
    writeState<double>(r.parm, 0, nox_F64, 1.2345678e9);   // as the node stores it
    // The command has to match the state entry written just above, so it is chosen by the same
    // pointer.
    const HapCode got = r.parm == IST_sweep_freq_start ? sweep_freq_start_c(1.2345678e9, istateHandle, &kA)
                                                       : sweep_freq_stop_c(1.2345678e9, istateHandle, &kA);
    EXPECT_EQ(got, r.code) << r.what;
    // 1.2345678e9 Hz is 1234567.8 kHz, which is cut, not rounded, to 1.234567e9. In a refused row
    // the state was already overwritten with the uncut value, so reading 1.234567e9 there shows
    // that the handler put the channel's old edge back.
    EXPECT_EQ(c->sweepStart, r.start) << r.what;
    EXPECT_EQ(c->sweepStop, r.stop) << r.what;
    EXPECT_EQ(readState<double>(IST_sweep_freq_start, 0, nox_F64, 0), r.start) << r.what;
    EXPECT_EQ(readState<double>(IST_sweep_freq_stop, 0, nox_F64, 0), r.stop) << r.what;
  }
  double f = 0;
  // The query answers the stored value it is given. Channel 2 is accepted here, while suffix 3 is
  // refused before any answer counts.
  EXPECT_EQ(sweep_freq_stop_q(&f, nullptr, 2e9, 1e3, 1e12, 50e6, &kB), hap_OK);
  EXPECT_EQ(f, 2e9);
  EXPECT_EQ(sweep_freq_start_q(&f, nullptr, 2e9, 1e3, 1e12, 50e6, &kC), HAP_HEADER_SUFFIX_OUT_OF_RANGE);
  // The edges are set back in the state and in the channel, because reset() touches neither.
  writeState<double>(IST_sweep_freq_start, 0, nox_F64, 50e6);
  writeState<double>(IST_sweep_freq_stop, 0, nox_F64, 50e6);
  c->sweepStart = c->sweepStop = 50e6;
}

// The point count switches the sweep on only with an external trigger: buffer and trigger counts
// follow it, a trace window and the trace go off; a count below 2 goes back to one reading.
TEST_F(ChannelCorrections, SweepPointsNeedAnExternalTriggerAndSetTheCounts) {
  Channel* c = channelA;
  c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_EEPROM, SENSOR_VESK, 0);
  // The sweep runs from 1 GHz to 10 GHz. Ten points leave nine gaps, which gives the step of
  // exactly 1 GHz checked further down.
  c->sweepStep = 0;
  c->sweepStart = 1e9;
  c->sweepStop = 10e9;
  // Saved because the test switches this mode several times and reset() does not restore it.
  const int32_t savedAcquisition = readEnum(IST_acquisitionMode, 0);

  // IMMediate: refused with the reported text, the count reads back what it was.
  writeState<int32_t>(IST_sweep_freq_step, 0, nox_I32, 10);
  // The count is already in the state when the handler runs, so a refusal has to undo it: the 10
  // must read back as the channel's 0.
  EXPECT_EQ(sweep_freq_step_c(10, istateHandle, &kA), HAP_DUMMY_HAPPENING);
  EXPECT_EQ(readState<int32_t>(IST_sweep_freq_step, 0, nox_I32, -1), 0);
  const std::vector<std::string> errors = takeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Invalid acquisition mode."), std::string::npos) << errors[0];
  EXPECT_EQ(readState<uint16_t>(IST_trig_count, 0, nox_U16, 0), 1);

  // EXTernal, not free running: ten points.
  writeEnum(IST_trig_source, 0, 2);
  writeEnum(IST_acquisitionMode, 0, 1);
  writeBool(IST_trac_stat, 0, true);
  // Window 0 shows digits (format 0) and window 1 a trace (format 3), in the display double and,
  // for window 1, in the state as well. The sweep has to change both places.
  displayDouble.windowFormat[0] = 0;
  displayDouble.windowFormat[1] = 3;
  writeState<int32_t>(IST_disp_wind_form, 1, nox_ENUM, 3);
  // The sweep switches perpetual gating off and has to remember that it was on; the end of the
  // test looks for this 1 again.
  c->perpetualGateActive = 1;
  writeState<int32_t>(IST_sweep_freq_step, 0, nox_I32, 10);
  // Drops what the preparation recorded, so the search below sees only what the command itself did
  // to the display.
  displayDouble_takeCalls();
  EXPECT_EQ(sweep_freq_step_c(10, istateHandle, &kA), hap_OK);
  EXPECT_EQ(c->sweepStep, 10);
  // One reading per point: the channel's buffer and trigger counts and their two state entries all
  // have to become 10. If one of them lagged behind, the sweep and the trigger system would
  // disagree on when it is complete.
  EXPECT_EQ(c->bufferCount, 10);
  EXPECT_EQ(c->trigCount, 10);
  EXPECT_EQ(readState<uint16_t>(IST_trig_count, 0, nox_U16, 0), 10);
  EXPECT_EQ(readState<int32_t>(IST_sense_buff_count, 0, nox_I32, 0), 10);
  EXPECT_DOUBLE_EQ(c->frequencyStep, 1e9);
  // The channel moves to the first point at once, and the frequency it had been set to is kept
  // aside in sweepSavedFrequency.
  EXPECT_EQ(c->frequency, 1e9);
  EXPECT_EQ(c->sweepSavedFrequency, readState<double>(IST_conf_frequency, 0, nox_F64, -1));
  EXPECT_EQ(c->perpetualGateActive, 0);
  EXPECT_FALSE(readBool(IST_trac_stat, 0));
  EXPECT_EQ(readState<int32_t>(IST_disp_wind_form, 1, nox_ENUM, -1), 0);
  EXPECT_EQ(displayPort_frameFormat(1), 0) << "the trace window shows digits";
  bool formatSet = false, menuRefreshed = false;
  // The calls may come in any order and with others between them, so the loop only notes whether
  // each of the two was seen.
  for (const DisplayCall& d : displayDouble_takeCalls()) {
    formatSet = formatSet || (d.name == "setWindowFormat" && d.a == 1 && d.b == 0);
    menuRefreshed = menuRefreshed || d.name == "refreshDisplayTypeMenu";
  }
  EXPECT_TRUE(formatSet);
  EXPECT_TRUE(menuRefreshed) << "a display-type menu shown follows the window's new format";
  EXPECT_TRUE(takeErrors().empty());

  // Free run is refused even with the external source; the sweep stays as it was.
  writeEnum(IST_acquisitionMode, 0, 2);
  writeState<int32_t>(IST_sweep_freq_step, 0, nox_I32, 4);
  EXPECT_EQ(sweep_freq_step_c(4, istateHandle, &kA), HAP_DUMMY_HAPPENING);
  // The refused 4 is replaced by the 10 of the running sweep and not by 0: a refusal restores what
  // the channel has.
  EXPECT_EQ(readState<int32_t>(IST_sweep_freq_step, 0, nox_I32, -1), 10);
  EXPECT_EQ(c->bufferCount, 10);
  takeErrors();

  // Back to no sweep.
  writeEnum(IST_acquisitionMode, 0, 1);
  writeState<int32_t>(IST_sweep_freq_step, 0, nox_I32, 0);
  // A count of 0 takes the sweep apart: counts back to 1, step to 0, and the gating that was put
  // aside back on.
  EXPECT_EQ(sweep_freq_step_c(0, istateHandle, &kA), hap_OK);
  EXPECT_EQ(c->sweepStep, 0);
  EXPECT_EQ(c->bufferCount, 1);
  EXPECT_EQ(c->frequencyStep, 0.0);
  EXPECT_EQ(readState<uint16_t>(IST_trig_count, 0, nox_U16, 0), 1);
  EXPECT_EQ(readState<int32_t>(IST_sense_buff_count, 0, nox_I32, 0), 1);
  EXPECT_EQ(c->perpetualGateActive, 1) << "perpetual gating restored";

  // Without a sensor nothing is taken.
  c->sensorRecord->setDetection(c->sensorRecord, SENSOR_KIND_NONE, SENSOR_NONE, 0);
  // The state is written first here too, so the refusal has to bring it back to 0.
  writeState<int32_t>(IST_sweep_freq_step, 0, nox_I32, 5);
  EXPECT_EQ(sweep_freq_step_c(5, istateHandle, &kA), HAP_HARDWARE_MISSING);
  EXPECT_EQ(readState<int32_t>(IST_sweep_freq_step, 0, nox_I32, -1), 0);

  // Gating, edges, acquisition mode, window format and the display double lie outside reset(), so
  // they are put back by hand for the tests that follow.
  c->perpetualGateActive = 0;
  c->sweepStart = c->sweepStop = 50e6;
  writeEnum(IST_acquisitionMode, 0, savedAcquisition);
  writeState<int32_t>(IST_disp_wind_form, 1, nox_ENUM, 0);
  displayDouble_reset();
}
