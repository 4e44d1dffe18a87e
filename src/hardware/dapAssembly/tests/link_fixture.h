// Driver + simulated board pair for the DSP link: board A (or B) with its DSP model, the
// processor's DMA controller, the host board's NVRAM (boot line), the assembly and an initialised link, the board interrupt enabled.
#pragma once
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/dap/dapBench.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPHostToDSPCtrl.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The thread-sanitizer build runs every memory access several times slower: a 4 MB DMA there
// takes close to the firmware's one-second DMA wait on a loaded machine.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

class LinkFixture : public ::testing::Test {
 protected:
  void TearDown() override;
  // Builds the boards from `s` and the assembly of `channel`; no link yet.
  void fitBoards(const sim::DapBenchSettings& s, long channel = 0);
  // Builds the boards and an initialised link of `channel`; `booted` expects Initialise's result.
  void fit(const sim::DapBenchSettings& s, long channel = 0, bool booted = true);
  void fitDefault() { fit(dapTestSettings()); }

  sim::DapBoard& board() { return *bench->board(channel_ == 0 ? 0 : 1); }
  sim::DapDsp& dsp() { return board().dsp(); }
  // Polls (10 ms apart, at most 2 s) until `done`.
  static bool eventually(const std::function<bool()>& done);
  // Runs `body` in a task; true when the task ended, false when it was suspended (an assertion).
  static bool runsToEnd(const std::function<void()>& body);
  static DAPMsg* message(DAPMsg::MsgType type, std::initializer_list<UINT32> words);
  static DAPMsg* counting(DAPMsg::MsgType type, unsigned long size, UINT32 first = 1);

  sim::HostDmaController dmaController;
  std::unique_ptr<sim::HostBoardIic> hostBoard;  // the NVRAM with the boot line
  std::unique_ptr<sim::DapBench> bench;
  LatchManager latches;
  std::unique_ptr<DAPAssembly> assembly;
  std::unique_ptr<DAPHostToDSPCtrl> link;
  long channel_ = 0;
};
