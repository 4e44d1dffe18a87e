// A channel built while its acquisition board is up reaches that board's DSP through its
// command layer and takes the board's measurement completions.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/sysLib.h"
#include "sim/dap/dapBench.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/meas/tests/meas_env.h"

namespace {

void other(void*) {}

struct Board {
  sim::HostBoardIic hostBoard{sim::HostBoardIic::Settings{}};
  sim::HostDmaController dma;
  std::unique_ptr<sim::DapBench> bench;
  LatchManager latches;
  std::unique_ptr<DAPAssembly> assembly;
  std::unique_ptr<DAPAssemblyCtrl> ctrl;
};

// Channels and boards live for the life of the program.
Board* board = nullptr;
std::vector<Channel*>* built = new std::vector<Channel*>;

TEST(ChannelDsp, TheChannelSendsThroughItsBoardAndTakesItsCompletions) {
  measTestEnvironment(false);
  board = new Board;
  Board* b = board;
  sysClockConfigSet(SysClockConfig{});
  ASSERT_EQ(OK, b->hostBoard.map());
  ASSERT_EQ(0, iicLibInit());
  ASSERT_EQ(0, eepromLibInit());
  ASSERT_EQ(0, sysIICInit());
  ASSERT_EQ(OK, b->dma.claim());
  b->bench = sim::dapAttach(dapTestSettings());
  ASSERT_NE(nullptr, b->bench);
  b->assembly = std::make_unique<DAPAssembly>(&b->latches, 0);
  b->ctrl = std::make_unique<DAPAssemblyCtrl>(b->assembly.get());
  ASSERT_TRUE(b->ctrl->PreInitialise());
  ASSERT_TRUE(b->assembly->EnableInterrupt());
  ASSERT_TRUE(b->ctrl->PostInitialise());

  Channel* a = new Channel(CHANNEL_A);
  built->push_back(a);
  awaitTemperatureTask(a);
  Channel* bChannel = new Channel(CHANNEL_B);  // its board is not up: nothing reaches board A
  built->push_back(bChannel);
  awaitTemperatureTask(bChannel);
  ASSERT_EQ(b->ctrl.get(), a->measPath->dap);
  EXPECT_EQ(nullptr, bChannel->measPath->dap);
  sim::DapDsp& dsp = b->bench->board(0)->dsp();
  dsp.clearHostMessages();
  a->measPath->dsp->setSensorType(SENSOR_PELLIN);
  bChannel->measPath->dsp->setSensorType(SENSOR_QUIGGLE);
  EXPECT_EQ((std::vector<std::vector<UINT32>>{{0x1044, 1, 7}}), dsp.hostMessages());
  EXPECT_EQ(b->ctrl->link.GetDSPProcessingState(), a->measPath->dsp->read_processingState());
  EXPECT_EQ(2u, bChannel->measPath->dsp->read_processingState());  // no board reads idle
  // The board's completion callback is channel A's.
  DAPHostToDSPCtrl::MeasCompleteClbk previous = nullptr;
  void* argument = nullptr;
  ASSERT_TRUE(b->ctrl->link.RegisterMeasCompleteClbk(other, nullptr, &previous, &argument));
  EXPECT_EQ(&Channel::MeasCompleteEvent, previous);
  EXPECT_EQ(a, argument);
  b->ctrl->link.RegisterMeasCompleteClbk(previous, argument);
}

}  // namespace
