/*
 * Drives DAPAssemblyCtrl against a simulated board and checks start-up, run and abort sequencing,
 * the self-tests and the wait for a finished measurement. Each test first calls build() or
 * buildForCapture(), which fit the boards, create the controller and bring it up in the order
 * PreInitialise, EnableInterrupt, PostInitialise. The outcome is then judged from the board's
 * side, by register bits read through field() and by the type of the last message the DSP
 * received. Faults are set in the DSP model after start-up, so they hit only the call being
 * tested.
 */
#include "framework/logging.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/tests/link_fixture.h"
#include "src/hardware/tests/log_capture.h"

#include <atomic>
#include <string>

namespace {

class ControllerTest : public LinkFixture {
 protected:
  void TearDown() override {
    // The controller was built on assembly.get(), a pointer it does not own, so it is destroyed
    // before the base fixture's teardown runs.
    ctrl.reset();
    LinkFixture::TearDown();
  }
  void build(const sim::DapBenchSettings& s) {
    fitBoards(s, 0);
    ctrl = std::make_unique<DAPAssemblyCtrl>(assembly.get());
    ASSERT_TRUE(ctrl->PreInitialise());
    ASSERT_TRUE(assembly->EnableInterrupt());
    ASSERT_TRUE(ctrl->PostInitialise());
  }
  void build() { build(dapTestSettings()); }
  // The 4 MB capture comes by DMA (FPGA revision 0x8A) within the firmware's own waits; in the
  // thread-sanitizer build the processor reads it word by word with a long reply wait.
  void buildForCapture() {
    if (!kThreadSanitizer) {
      build();
      ASSERT_TRUE(ctrl->link.GetLinkFifo()->GetDMAFlag());
      return;
    }
    sim::DapBenchSettings s = dapTestSettings();
    s.boards[0].revision = 0x01;
    build(s);
    DAPHostToDSPCtrl::SetReplyTimeout(120000);
  }
  // Extracts one bit of what the board model reports as written at a BAR1 offset. With 0x41 there,
  // bits 0 and 6 give 1 and bit 1 gives 0.
  UINT32 field(UINT32 offset, int bit) { return (board().bar1Written(offset) >> bit) & 1; }

  std::unique_ptr<DAPAssemblyCtrl> ctrl;
};

TEST_F(ControllerTest, StartUpEnablesTheSampleLink) {
  build();
  EXPECT_EQ(ctrl.get(), DAPAssemblyCtrl::ForChannel(0));
  EXPECT_TRUE(ctrl->acquisition.GetLinkEnable());
  EXPECT_EQ(0u, field(0x020, 0));
}

TEST_F(ControllerTest, RunAbortsFirstThenStartsAcquisitionAndTheDsp) {
  build();
  ASSERT_TRUE(ctrl->Run());
  EXPECT_EQ(1u, field(0x020, 0));
  // The start message 0x1001 must be the last one. Had the abort followed it, 0x1004 would stand
  // here, as it does at the end of this test.
  EXPECT_EQ(0x1001u, dsp().lastHostType());
  EXPECT_EQ(2u, ctrl->link.GetDSPProcessingState());  // nothing to acquire: idle
  ASSERT_TRUE(ctrl->Pause());
  EXPECT_EQ(3u, ctrl->link.GetDSPProcessingState());
  ASSERT_TRUE(ctrl->Resume());
  ASSERT_TRUE(ctrl->Abort());
  EXPECT_EQ(0u, field(0x020, 0));
  EXPECT_EQ(0x1004u, dsp().lastHostType());
}

TEST_F(ControllerTest, RunWithAFailingAbortReturnsFalseWithAcquisitionStopped) {
  build();
  // Starting the acquisition directly sets the enable bit, so the 0 expected at the end shows that
  // the failing Run() cleared it.
  ctrl->acquisition.Run();
  dsp().setFault(sim::DspFault::TransferBusy);
  std::atomic<int> result{-1};
  // The busy transfer trips an assertion that suspends the calling task, so Run() gets a task of
  // its own and the test can resume it from outside. The initial -1 separates "not returned yet"
  // from false.
  const int tid = taskSpawnFn("tRunTest", 100, 0, 65536, [&] { result = ctrl->Run() ? 1 : 0; });
  ASSERT_TRUE(eventually([&] { return taskIsSuspended(tid) == TRUE; }));  // the send's assertion
  taskResume(tid);
  ASSERT_EQ(OK, taskWaitEnd(tid, 5 * sysClkRateGet()));
  EXPECT_EQ(0, result.load());
  EXPECT_EQ(0u, field(0x020, 0));
  EXPECT_NE(0x1001u, dsp().lastHostType());
}

TEST_F(ControllerTest, EchoReturnsWhatTheDspSendsBack) {
  build();
  unsigned long back = 0;
  ASSERT_TRUE(ctrl->SelfTestEcho(0xDEADBEEF, &back));
  EXPECT_EQ(0xDEADBEEFul, back);
  dsp().setFault(sim::DspFault::NoReply);
  // Shortened so that the unanswered echo fails soon instead of using up the normal reply wait.
  DAPHostToDSPCtrl::SetReplyTimeout(200);
  EXPECT_FALSE(ctrl->SelfTestEcho(1, &back));
}

TEST_F(ControllerTest, FlashTestChecksTheIdsOfTheFlashType) {
  build();
  EXPECT_TRUE(ctrl->SelfTestFlash());
  // An old board's chip read as the new board's type fails on the manufacturer id and never
  // asks for the device id.
  TearDown();
  sim::DapBenchSettings s = dapTestSettings();
  s.boards[0].generation = 0;
  build(s);
  EXPECT_TRUE(ctrl->SelfTestFlash());
  assembly->GetFlashDrvHandle()->SetFlashType(Amd29LV065FlashDrv::FLASH_TYPE_1);
  // The threshold is raised around the failing call so that the id message reaches the capture,
  // then put back to 1.
  SetC1PrintfLogThresholdLevel(3);
  LogCapture log;
  EXPECT_FALSE(ctrl->SelfTestFlash());
  SetC1PrintfLogThresholdLevel(1);
  const std::string text = log.text();
  EXPECT_NE(std::string::npos, text.find("Unexpected Manufacturer ID (expected 0x20, got 0x")) << text;
  EXPECT_EQ(std::string::npos, text.find("Device ID"));
}

TEST_F(ControllerTest, ZbtRamPassesAcrossTheCounterWrap) {
  buildForCapture();
  int calls = 0;
  auto mine = [](void* n) { ++*static_cast<int*>(n); };
  ctrl->link.RegisterMeasCompleteClbk(mine, &calls);
  EXPECT_TRUE(ctrl->SelfTestZBTRAM());  // 0x100000 samples wrap 64 times
  DAPHostToDSPCtrl::MeasCompleteClbk cb = nullptr;
  void* arg = nullptr;
  // Registering again with the two extra arguments hands back the previous registration. Getting
  // `mine` and &calls shows that the self-test restored the caller's callback after using its own.
  ctrl->link.RegisterMeasCompleteClbk(mine, &calls, &cb, &arg);
  EXPECT_EQ(+mine, cb);
  EXPECT_EQ(&calls, arg);
  EXPECT_EQ(0, calls);  // the test's completion went to its own callback
  EXPECT_EQ(0u, field(0x020, 6));  // test source off again
}

TEST_F(ControllerTest, ZbtRamFailsAtASkippedSample) {
  buildForCapture();
  // Index 4999 holds 4999 and index 5000 holds 5001, so the step is 2 where the check wants 1. The
  // counter has not wrapped yet, since 0x100000 / 64 gives a wrap every 16384 samples.
  dsp().setFault(sim::DspFault::SkippedSample, 5000);
  LogCapture log;
  EXPECT_FALSE(ctrl->SelfTestZBTRAM());
  EXPECT_NE(std::string::npos, log.text().find("ZBT-RAM self-test failed at index 5000 (currSample = 5001, prevSample = 4999)."))
      << log.text();
}

TEST_F(ControllerTest, ZbtRamFailsOnAShortReply) {
  buildForCapture();
  for (const UINT32 words : {UINT32{0x1000}, UINT32{1}, UINT32{0}}) {  // an empty reply has no first sample
    SCOPED_TRACE(words);
    dsp().setFault(sim::DspFault::ShortCapture, words);
    LogCapture log;
    EXPECT_FALSE(ctrl->SelfTestZBTRAM());
    EXPECT_NE(std::string::npos, log.text().find("ZBT-RAM reply holds " + std::to_string(words) + " words")) << log.text();
  }
}

TEST_F(ControllerTest, ZbtRamWithoutCompletionRestoresEverything) {
  buildForCapture();
  DAPTriggerCtrl& t = ctrl->trigger;
  DAPAcqCtrl& a = ctrl->acquisition;
  // Every setting gets a recognisable value, so one that the self-test changes and fails to put
  // back is caught by its own expectation below.
  t.SetType(2);
  a.SetDecimation(3, true);
  a.SetMeterAutoRange(false);
  a.SetPreTrigCount(100);
  a.SetPostTrigCount(200);
  a.SetAcqSize(1000, 0);
  a.EnableGainOffsetCorr(true);
  t.SetHoldoffDuration(1e-3);
  t.SetTriggerMaster(true);
  t.Stop();
  int calls = 0;
  auto mine = [](void* n) { ++*static_cast<int*>(n); };
  ctrl->link.RegisterMeasCompleteClbk(mine, &calls);
  // The getters report what the host objects remember; these snapshots also compare what was
  // written to the board before and after.
  const std::vector<UINT32> before = {board().bar1Written(0x008), board().bar1Written(0x00C), board().bar1Written(0x804),
                                      board().bar1Written(0x010), board().bar1Written(0x084), board().bar1Written(0x088)};
  dsp().setFault(sim::DspFault::NoMeasComplete);
  LogCapture log;
  const ULONG start = tickGet();
  EXPECT_FALSE(ctrl->SelfTestZBTRAM());
  // The wait must last its full two seconds. The unsigned subtraction stays right even if the tick
  // counter wraps in between.
  EXPECT_GE(tickGet() - start, ULONG(2 * sysClkRateGet()));
  EXPECT_NE(std::string::npos, log.text().find("SelfTestZBTRAM(): waiting for results timeout."));
  EXPECT_EQ(2u, t.GetType());
  EXPECT_EQ(3, a.GetDecimation());
  EXPECT_TRUE(a.GetRandomisedDecimation());
  EXPECT_FALSE(a.GetMeterAutoRange());
  EXPECT_EQ(100u, a.GetPreTrigCount());
  EXPECT_EQ(200u, a.GetPostTrigCount());
  EXPECT_EQ(1000u, a.GetAcqSize(0));
  EXPECT_TRUE(a.GetGainOffsetCorrEnable());
  EXPECT_DOUBLE_EQ(1e-3, t.GetHoldoffDuration());
  EXPECT_TRUE(t.GetTriggerMaster());
  EXPECT_FALSE(t.GetRunTrig());  // it was not running before
  EXPECT_EQ(0u, field(0x020, 6));
  const std::vector<UINT32> after = {board().bar1Written(0x008), board().bar1Written(0x00C), board().bar1Written(0x804),
                                     board().bar1Written(0x010), board().bar1Written(0x084), board().bar1Written(0x088)};
  EXPECT_EQ(before, after);
  DAPHostToDSPCtrl::MeasCompleteClbk cb = nullptr;
  void* arg = nullptr;
  ctrl->link.RegisterMeasCompleteClbk(mine, &calls, &cb, &arg);
  EXPECT_EQ(+mine, cb);
  EXPECT_EQ(&calls, arg);
}

TEST_F(ControllerTest, WaitMeasCompleteIsReleasedByCancel) {
  build();
  std::atomic<int> result{-1};
  const int tid = taskSpawnFn("tWaitTest", 100, 0, 65536, [&] { result = ctrl->WaitMeasComplete() ? 1 : 0; });
  // After five ticks the result is still -1, so the task is blocked in the wait when the cancel
  // comes. The cancel makes the wait return false and leaves the abort type 0x1004 as the last
  // message.
  taskDelay(5);
  EXPECT_EQ(-1, result.load());
  ctrl->CancelWaitMeasComplete();
  ASSERT_EQ(OK, taskWaitEnd(tid, 5 * sysClkRateGet()));
  EXPECT_EQ(0, result.load());
  EXPECT_EQ(0x1004u, dsp().lastHostType());
}

TEST_F(ControllerTest, BoardSelfTestUsesTheController) {
  buildForCapture();
  EXPECT_TRUE(assembly->SelfTest());
  std::vector<Hardware::SelfTestEntry> list;
  assembly->GetSelfTestInfo(&list);
  // Guards the loop below, which would pass without checking anything on an empty list.
  ASSERT_GE(list.size(), 4u);
  for (const auto& e : list) EXPECT_TRUE(e.passed) << e.testName << ": " << e.text;
}

}  // namespace
