/*
 * Builds and dismantles the simulated hardware under the DSP link tests, and supplies helpers for
 * waiting, running tasks and making messages. fitBoards goes bottom up: host board, DMA
 * controller, bench, assembly; fit then adds the link. TearDown runs the other way, and tests also
 * call it between cases to start again from nothing.
 */
#include "src/hardware/dapAssembly/tests/link_fixture.h"

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/nvBootParams.h"
#include "board/sysLib.h"

// The link holds a raw pointer to the assembly, so it goes first; the bench goes after the
// assembly that was built on it.
void LinkFixture::TearDown() {
  link.reset();
  assembly.reset();
  bench.reset();
  dmaController.release();
  hostBoard.reset();
  nvBootParamsForget();
  DAPHostToDSPCtrl::SetReplyTimeout(5000);
}

void LinkFixture::fitBoards(const sim::DapBenchSettings& s, long channel) {
  channel_ = channel;
  // The host board survives repeated calls until TearDown drops it, so its libraries are
  // initialised once per host board.
  if (!hostBoard) {
    sysClockConfigSet(SysClockConfig{});
    hostBoard = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
    ASSERT_EQ(OK, hostBoard->map());
    ASSERT_EQ(0, iicLibInit());
    ASSERT_EQ(0, eepromLibInit());
    ASSERT_EQ(0, sysIICInit());
    nvBootParamsForget();
  }
  ASSERT_EQ(OK, dmaController.claim());
  bench = sim::dapAttach(s);
  ASSERT_NE(nullptr, bench);
  assembly = std::make_unique<DAPAssembly>(&latches, channel);
  ASSERT_EQ(3u, assembly->GetHardwareStatus());
}

void LinkFixture::fit(const sim::DapBenchSettings& s, long channel, bool booted) {
  fitBoards(s, channel);
  link = std::make_unique<DAPHostToDSPCtrl>(assembly.get());
  ASSERT_EQ(booted, link->Initialise());
  // The interrupt is enabled only after a boot that was expected to succeed; a link expected to
  // fail stays without it.
  if (booted) {
    ASSERT_TRUE(assembly->EnableInterrupt());
  }
}

bool LinkFixture::eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    // The lower bound of one tick matters when the clock runs below 100 Hz: 60 / 100 is 0, which
    // would poll without waiting.
    taskDelay(std::max(1, sysClkRateGet() / 100));
  }
  return done();
}

bool LinkFixture::runsToEnd(const std::function<void()>& body) {
  const int tid = taskSpawnFn("tLinkTest", 100, 0, 65536, body);
  for (int i = 0; i < 500; ++i) {
    if (taskWaitEnd(tid, 1) == OK) return true;
    if (taskIsSuspended(tid)) {
      taskDelete(tid);
      return false;
    }
  }
  // Running out of rounds also returns false, so the recorded failure is what tells it from a
  // suspension.
  ADD_FAILURE() << "task neither ended nor was suspended";
  return false;
}

// The message is allocated with new and handed over to the caller.
DAPMsg* LinkFixture::message(DAPMsg::MsgType type, std::initializer_list<UINT32> words) {
  auto* m = new DAPMsg(type, words.size());
  unsigned long i = 0;
  for (UINT32 w : words) m->data[i++] = w;
  return m;
}

DAPMsg* LinkFixture::counting(DAPMsg::MsgType type, unsigned long size, UINT32 first) {
  auto* m = new DAPMsg(type, size);
  for (unsigned long i = 0; i < size; ++i) m->data[i] = first + UINT32(i);
  return m;
}
