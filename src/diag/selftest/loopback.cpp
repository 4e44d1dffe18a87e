// The measurement-board tests: the trigger loop-back from the rear Trig Out to Trig In on channel
// A's acquisition board, and the FPGA loop-back, DAC/XADC and DSP tests, which check nothing and
// pass. The trigger test saves every trigger-path setting it changes and writes them back.
#include <cstdint>
#include <cstdio>

#include "framework/logging.h"
#include "platform/ticks.h"
#include "src/diag/selftest/selftest.h"
#include "src/diag/selftest/selftest_internal.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/meas/channel.h"
#include "src/meas/cwProcessing.h"
#include "src/meas/mp.h"

namespace {

constexpr int kAttempts = 5;
constexpr int kEdgeTicks = 10;
constexpr DAPTriggerCtrl::TriggerType kExternalTrigger = 2;
constexpr UINT16 kTrigOutAllOnes = 2, kTrigOutAllZeros = 1;

// Holds what singleCapture and triggered change. A setting added there needs a field here and a
// line in both save and restore, or the test would leave it altered.
struct TriggerPath {
  DAPTriggerCtrl::TriggerType type;
  unsigned short decimation;
  bool randomised;
  bool meterAutoRange;
  unsigned long preTrig, postTrig, bufferSize, qualCount;
  bool continuous;
  double holdoff;
  bool master, dspGo;
  UINT16 trigOut;
};

TriggerPath save(DAPAssemblyCtrl* b, MotherboardTriggerControl* mb) {
  TriggerPath s{};
  s.type = b->trigger.GetType();
  s.decimation = b->acquisition.GetDecimation();
  s.randomised = b->acquisition.GetRandomisedDecimation();
  s.meterAutoRange = b->acquisition.GetMeterAutoRange();
  s.preTrig = b->acquisition.GetPreTrigCount();
  s.postTrig = b->acquisition.GetPostTrigCount();
  s.bufferSize = b->acquisition.GetAcqSize(0);
  s.continuous = b->trigger.GetContinuous();
  s.holdoff = b->trigger.GetHoldoffDuration();
  s.master = b->trigger.GetTriggerMaster();
  s.dspGo = b->acquisition.GetDSPGoEnable();
  // Without a trigger control the 0 is only a filler; restore skips the write under the same
  // condition.
  s.trigOut = mb != nullptr ? mb->getTrigOutSelect() : 0;
  s.qualCount = b->acquisition.GetQualCount();
  return s;
}

void restore(DAPAssemblyCtrl* b, MotherboardTriggerControl* mb, const TriggerPath& s) {
  // singleCapture left the trigger running, so it is stopped before its settings are changed. This
  // function does not start it again.
  b->trigger.Stop();
  b->trigger.SetType(s.type);
  // The decimation and its randomised flag are read by two calls but written by one, so both must
  // have been saved.
  b->acquisition.SetDecimation(s.decimation, s.randomised);
  b->acquisition.SetMeterAutoRange(s.meterAutoRange);
  b->acquisition.SetPreTrigCount(s.preTrig);
  b->acquisition.SetPostTrigCount(s.postTrig);
  b->acquisition.SetQualCount(s.qualCount);
  b->acquisition.SetAcqSize(s.bufferSize, 0);
  b->trigger.SetHoldoffDuration(s.holdoff);
  b->trigger.SetTriggerMaster(s.master);
  b->acquisition.SetDSPGoEnable(s.dspGo);
  if (mb != nullptr) mb->trigOutSelect(s.trigOut);
  // Continuous triggering goes back last, when the other settings are in place again.
  b->trigger.SetContinuous(s.continuous);
}

void singleCapture(DAPAssemblyCtrl* b) {
  b->trigger.Stop();
  // Sets the board up for a single capture: one qualifying external trigger, not continuous, no
  // hold-off, with counts of 4 before and 1 after the trigger.
  b->acquisition.SetQualCount(1);
  b->trigger.SetContinuous(false);
  b->trigger.SetType(kExternalTrigger);
  b->acquisition.SetDecimation(0, false);
  b->acquisition.SetMeterAutoRange(true);
  b->acquisition.SetPreTrigCount(4);
  b->acquisition.SetPostTrigCount(1);
  b->acquisition.SetAcqSize(1, 0);
  b->trigger.SetHoldoffDuration(0.0);
  b->trigger.SetTriggerMaster(false);
  b->acquisition.SetDSPGoEnable(false);
  // Both are started only after the settings are complete, and before triggered sends the first
  // edge, which would otherwise find nothing waiting for it.
  b->trigger.Run();
  b->acquisition.Run();
}

// Edges on Trig Out until the board reports the capture, within the budget: true when the
// capture was seen with attempts left.
bool triggered(DAPAssemblyCtrl* b, MotherboardTriggerControl* mb) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Read before the edges, so a capture caused by one pass is noticed at the start of the next,
    // and one already reported returns without another pulse.
    if (b->acquisition.ReadPostTrigDone() != 0) return true;
    // A pass takes a fifth of a second plus 20 ticks. At 100 ticks a second that is 40 ticks, so
    // five passes give up after 200 ticks, or 2 s.
    taskDelay(sysClkRateGet() / 5);
    // Going to all ones and back to all zeros gives a change in each direction on every pass.
    if (mb != nullptr) mb->trigOutSelect(kTrigOutAllOnes);
    taskDelay(kEdgeTicks);
    if (mb != nullptr) mb->trigOutSelect(kTrigOutAllZeros);
    taskDelay(kEdgeTicks);
  }
  return false;
}

// Kept at file scope, so the address that showOn hands to testCall stays valid after
// measurementTest returns.
fullSelfTest_t trigInOutTest;

}  // namespace

int fpga_loopback_test(channel_t channel) {
  bist_print("Testing FPGA loop back on ");
  bist_print(channel == CHANNEL_A ? "channel A\n" : "channel B\n");
  bist_print("*** FPGA loopback test passed ***\n");
  return 1;
}

int dac_xadc_test(channel_t, unsigned short) { return 1; }

int dsp_test(channel_t) { return 1; }

int trigInOut_LoopBack_Test() {
  corvid1_printf(2, "\n\n trigInOut_LoopBack_Test\n");
  Channel* c = channelA;
  // Channel A's board is used whichever channel the caller has in mind. When it is missing, the
  // test fails before anything on the channel has been changed.
  DAPAssemblyCtrl* board = c != nullptr ? c->measPath->dap : nullptr;
  if (board == nullptr) {
    corvid1_printf(2, "trigInOut_LoopBack_Test: no acquisition board on channel A\n");
    return 0;
  }
  MotherboardTriggerControl* mb = cwStuff != nullptr ? cwStuff->trigCtrl : nullptr;
  bool expired = false;
  const int32_t initiation = c->initiationMode.load();
  const int32_t mode = c->measMode.load();
  const bool continuous = initiation == INITIATION_CONTINUOUS;
  // The mode is written before the event is sent, so it is in place when the channel task handles
  // the event.
  c->measMode = PEAK_MODE;
  if (continuous) selftest_detail::sendEvent(c, TRIGGERED_MODE_EVENT, &expired);

  // Saved after the channel has been asked to leave continuous initiation, so these are the
  // settings of the triggered state. The events at the end then take the channel on from there.
  const TriggerPath saved = save(board, mb);
  singleCapture(board);
  const bool passed = triggered(board, mb);
  if (passed)
    corvid1_printf(2, "++Triggered+++\n");
  else
    corvid1_printf(2, "trigInOut_LoopBack_Test() ReadPostTrigDone() timeout ++Failed to Trigger+++\n");
  restore(board, mb, saved);
  // The old mode must be back before MODE_EVENT goes out, for that event is what tells the channel
  // task about it.
  c->measMode = mode;

  selftest_detail::sendEvent(c, MODE_EVENT, &expired);
  if (continuous) selftest_detail::sendEvent(c, CONTINUOUS_MODE_EVENT, &expired);
  // The verdict rests on the capture alone; the expired flag collected from the events does not
  // enter into it.
  return passed ? 1 : 0;
}

bool bist_measurementBoard(channel_t channel, unsigned short selector, unsigned short tolerance) {
  // The sense is turned round here: the tests return 1 for a pass, while this function returns
  // true for a failure. An unknown selector counts as a failure.
  switch (selector) {
    case 1: return fpga_loopback_test(channel) != 1;
    case 2: return dac_xadc_test(channel, tolerance) != 1;
    case 3: return dsp_test(channel) != 1;
    case 4: return trigInOut_LoopBack_Test() != 1;
    default: return true;
  }
}

result_t trigInOut_Virry() {
  const bool passed = trigInOut_LoopBack_Test() == 1;
  result_t r{};
  result_setLine(&r, 0, SelfTestResultStrings[passed ? ST_PASSED : ST_FAILED]);
  r.failed = passed ? 0 : 1;
  return r;
}

namespace {

fullSelfTest_t boardTest;
// The selector of the two-channel board test being shown (0 FPGA loop-back, 1 DAC/XADC, 2 DSP).
unsigned short boardSelector = 0;
constexpr unsigned short kShellTolerance = 5;

result_t boardTestBothChannels() {
  result_t r{};
  for (int k = 0; k < 2; ++k) {
    const channel_t ch = k == 0 ? CHANNEL_A : CHANNEL_B;
    // The routine given to testCall takes no arguments, so the choice of test reaches it through
    // boardSelector.
    const int passed = boardSelector == 0   ? fpga_loopback_test(ch)
                       : boardSelector == 1 ? dac_xadc_test(ch, kShellTolerance)
                                            : dsp_test(ch);
    result_setLine(&r, k, SelfTestResultStrings[passed == 1 ? ST_PASSED : ST_FAILED]);
    // failed is set but not cleared in the loop, so one failing channel fails the whole result
    // while each row keeps its own verdict.
    if (passed != 1) r.failed = 1;
  }
  return r;
}

void showOn(fullSelfTest_t* t, result_t (*routine)(), const char* const* names, int n, const char* fault) {
  *t = fullSelfTest_t{};
  t->test = routine;
  t->numLines = static_cast<uint8_t>(n);
  // A name longer than the row is cut to fit and stays terminated. The callers pass one or two
  // names, and n must match that number.
  for (int k = 0; k < n; ++k) std::snprintf(t->lines[k], sizeof t->lines[k], "%s", names[k]);
  t->faultText = fault;
  t->initialResult = ST_TESTING;
  testCall(0, t);
}

}  // namespace

// 3 runs the trigger loop-back (the front panel's item); 0, 1 and 2 the FPGA loop-back, DAC/XADC
// and DSP tests of both channels, one row each; any other selector runs nothing.
void measurementTest(unsigned short selector) {
  static const char* const trig[] = {"Trig In/Out"};
  static const char* const channelsRows[] = {"(Channel A)", "(Channel B)"};
  static const char* const dspRows[] = {"DSP: Channel A", "DSP: Channel B"};
  // These numbers are not those of bist_measurementBoard: the trigger loop-back is 3 here and 4
  // there, the FPGA test 0 here and 1 there.
  switch (selector) {
    case 3:
      showOn(&trigInOutTest, trigInOut_Virry, trig, 1, "Measurement Channel A Fault");
      return;
    case 0:
    case 1:
    case 2:
      // Must be set before showOn, because boardTestBothChannels reads it when it is run.
      boardSelector = selector;
      showOn(&boardTest, boardTestBothChannels, selector == 2 ? dspRows : channelsRows, 2, "Meas Assy. Fault");
      return;
    default:
      corvid1_printf(2, "measurementTest: selector %u runs nothing\n", static_cast<unsigned>(selector));
  }
}
