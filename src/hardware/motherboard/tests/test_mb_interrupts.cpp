// The FPGA interrupt seen from an interrupt routine that serves sources the way the motherboard
// dispatcher does: read the pending word, serve each set bit, read again until it reads 0.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/interrupts.h"
#include "src/hardware/motherboard/MotherboardCWCtrl.h"
#include "src/hardware/motherboard/MotherboardSensorCtrl.h"
#include "src/hardware/motherboard/tests/mbFixture.h"

namespace {

struct Served {
  std::atomic<unsigned> calls{0};
  std::atomic<unsigned> chop[2] = {0, 0};
  std::atomic<unsigned> sensor[2] = {0, 0};
  std::atomic<unsigned> overRange[2] = {0, 0};
  std::atomic<unsigned> longestLoop{0};
  std::atomic<bool> runaway{false};
  MotherboardCWCtrl* cw[2] = {nullptr, nullptr};
};

void dispatch(_Vx_usr_arg_t arg) {
  Served& s = *reinterpret_cast<Served*>(arg);
  ++s.calls;
  unsigned loops = 0;
  UINT16 pending = busRead16(0x400000CC);
  while (pending != 0) {
    if (++loops > 1000) {  // a source that is never served would keep us here
      s.runaway = true;
      break;
    }
    for (int ch = 0; ch < 2; ++ch) {
      if (pending & (0x2 << ch)) {
        UINT32 first, second;
        s.cw[ch]->readCWMeas(&first, &second);
        ++s.chop[ch];
      }
    }
    for (int ch = 0; ch < 2; ++ch)
      if (pending & (0x8 << ch)) ++s.sensor[ch];
    for (int ch = 0; ch < 2; ++ch) {
      if (pending & (0x20 << ch)) {
        // What the measurement path does with an over-range: switch the source off.
        s.cw[ch]->overRangeInterruptEnable(false);
        ++s.overRange[ch];
      }
    }
    pending = busRead16(0x400000CC);
  }
  if (loops > s.longestLoop) s.longestLoop = loops;
}

// Leaves the vector disabled however the test ends, so no routine outlives its data.
struct VectorGuard {
  ~VectorGuard() { intDisable(sim::kMotherboardIntVector); }
};

TEST(MotherboardInterrupts, StormIsServedAndEnds) {
  sim::MotherboardFpga fpga;
  ASSERT_TRUE(fpga.windowsMapped());
  MemMapAddress enable(0x400000CC, Address::WO, 0);
  MaskedAddressHandle<UINT16> chopA(&enable, 1, 1), chopB(&enable, 2, 1), sensA(&enable, 3, 1),
      sensB(&enable, 4, 1), overA(&enable, 5, 1), overB(&enable, 6, 1);
  MotherboardCWCtrl cwA(56, 72, 76, 84, 100, &chopA, &overA);
  MotherboardCWCtrl cwB(60, 74, 80, 92, 100, &chopB, &overB);
  MotherboardSensorCtrl senseA(CHANNEL_A, &sensA, 56);
  MotherboardSensorCtrl senseB(CHANNEL_B, &sensB, 60);

  Served served;
  VectorGuard guard;
  served.cw[0] = &cwA;
  served.cw[1] = &cwB;
  ASSERT_EQ(intConnect(sim::kMotherboardIntVector, dispatch, reinterpret_cast<_Vx_usr_arg_t>(&served)), OK);
  ASSERT_EQ(intEnable(sim::kMotherboardIntVector), OK);
  MemMapAddress master(0x40800006, Address::RW, 0);
  MaskedAddressHandle<UINT16> masterEnable(&master, 2, 1);
  masterEnable.Write(static_cast<UINT16>(1));

  fpga.settableSignal(0).setCwOverRange(true);
  for (MotherboardCWCtrl* cw : {&cwA, &cwB}) {
    cw->setWSeriesChopRate(true);
    cw->chopperInterruptEnable(true);
    cw->chopperEnable(true);
  }
  cwA.overRangeInterruptEnable(true);
  senseA.sensorChangeInterruptEnable(true);
  senseB.sensorChangeInterruptEnable(true);

  // 400 ms of plugs at the least, and on until each chopper has delivered more than 100 pairs
  // (a loaded host serves them more slowly).
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  const auto until = end + std::chrono::seconds(30);
  int plugs = 0;
  while (std::chrono::steady_clock::now() < end ||
         ((fpga.chopPairs(0) <= 100 || fpga.chopPairs(1) <= 100) && std::chrono::steady_clock::now() < until)) {
    fpga.plugSensor(plugs % 2, 0, plugs % 4 < 2 ? sim::SensorIdKind::Eeprom : sim::SensorIdKind::None);
    ++plugs;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  cwA.chopperEnable(false);
  cwB.chopperEnable(false);
  intDrain();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  intDrain();

  EXPECT_FALSE(served.runaway.load());
  EXPECT_FALSE(fpga.interruptLine()) << "nothing left pending";
  EXPECT_EQ(busRead16(0x400000CC), 0);
  for (int ch = 0; ch < 2; ++ch) {
    const unsigned delivered = fpga.chopPairs(ch);
    EXPECT_GT(delivered, 100u) << ch;
    // Every pair was either read by the routine or replaced before it got there.
    EXPECT_EQ(served.chop[ch].load() + fpga.chopOverruns(ch), delivered) << ch;
    EXPECT_GT(served.sensor[ch].load(), 0u) << ch;
  }
  EXPECT_EQ(served.overRange[0].load(), 1u) << "served once, then switched off";
  EXPECT_EQ(served.overRange[1].load(), 0u);
  EXPECT_LT(served.longestLoop.load(), 10u);

  const unsigned calls = served.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(served.calls.load(), calls) << "the routine is not called again once everything is served";

  masterEnable.Write(static_cast<UINT16>(0));
}

TEST(MotherboardInterrupts, MasterEnableGatesTheLine) {
  sim::MotherboardFpga fpga;
  MemMapAddress enable(0x400000CC, Address::WO, 0);
  MaskedAddressHandle<UINT16> sensA(&enable, 3, 1);
  MotherboardSensorCtrl senseA(CHANNEL_A, &sensA, 56);
  senseA.sensorChangeInterruptEnable(true);
  fpga.plugSensor(0, 1, sim::SensorIdKind::B);
  EXPECT_FALSE(fpga.interruptLine());
  busWrite16(0x40800006, 0x0004);
  EXPECT_TRUE(fpga.interruptLine());
  busWrite16(0x40800006, 0x0000);
  EXPECT_FALSE(fpga.interruptLine());
  EXPECT_EQ(busRead16(0x400000CC), 0x0008) << "the source stays pending while masked";
}

}  // namespace

namespace {

TEST(MotherboardInterrupts, HostBlockPolaritySetsTheSenseOfTheLine) {
  sim::MotherboardFpga fpga;
  busWrite16(0x40800006, 0x0004);
  EXPECT_FALSE(fpga.interruptLine()) << "active high: nothing pending, nothing raised";
  EXPECT_EQ(busRead16(0x40800008) & 0x0004, 0);
  busWrite16(0x4080000A, 0x0000);  // input 2 active low
  EXPECT_TRUE(fpga.interruptLine());
  EXPECT_EQ(busRead16(0x40800008) & 0x0004, 0x0004);
  busWrite16(0x4080000A, 0x0004);
  EXPECT_FALSE(fpga.interruptLine());
  busWrite16(0x40800006, 0x0000);
}

}  // namespace
