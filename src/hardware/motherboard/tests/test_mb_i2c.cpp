/*
 * Runs the EEPROM and latch drivers over two simulated I2C controllers, then inspects the
 * simulator's memories, its reset, stop and latch-write counters, and the log. Drivers on the same
 * channel share one I2cCtrl, so a failure caused through one can disturb the others; several tests
 * therefore finish with a further access to show that the bus recovered. Channel A starts with a
 * sensor EEPROM holding a known image, while channel B has none.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "src/hardware/motherboard/I2cCtrl.h"
#include "src/hardware/motherboard/mbTypes.h"
#include "src/hardware/motherboard/tests/mbFixture.h"

namespace {

// The factor 37 is odd, so any 256 consecutive bytes are distinct (11, 48, 85, ...) and a read
// that is a few addresses off cannot match.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
  return v;
}

class I2cTest : public MotherboardTest {
 protected:
  void SetUp() override {
    // The base class goes first because the lines below already use its fpga.
    MotherboardTest::SetUp();
    image = pattern(8192);
    fpga.plugSensor(0, 0, sim::SensorIdKind::Eeprom, image);
  }
  std::vector<uint8_t> image;
  // Offset of the channel's registers from MB_FPGA_BASE. The controllers are declared before the
  // drivers, which take their addresses, so they are built first and destroyed last.
  I2cCtrl ctrlA{156};
  I2cCtrl ctrlB{170};
  EEPROMDrv sensorA{&ctrlA, I2C_DEVICE_SENSOR_EEPROM, EEPROM_LOCATION_SENSOR};
  EEPROMDrv mbA{&ctrlA, I2C_DEVICE_MB_EEPROM, EEPROM_LOCATION_MOTHERBOARD};
  EEPROMDrv sensorB{&ctrlB, I2C_DEVICE_SENSOR_EEPROM, EEPROM_LOCATION_SENSOR};
  EEPROMDrv mbB{&ctrlB, I2C_DEVICE_MB_EEPROM, EEPROM_LOCATION_MOTHERBOARD};
  LatchDrv latchA{&ctrlA};
};

TEST_F(I2cTest, ConstructionPulsesReset) {
  EXPECT_GE(fpga.i2c(0).resetPulses(), 1u);
  EXPECT_GE(fpga.i2c(1).resetPulses(), 1u);
  EXPECT_EQ(sensorA.ChipSize(), 8192u);
  EXPECT_EQ(mbA.ChipSize(), 4096u);
}

TEST_F(I2cTest, SensorEepromReadsMatchTheImage) {
  struct Case {
    unsigned short address, count;
  } cases[] = {{0, 1}, {0, 4}, {1, 5}, {0x100, 37}, {8188, 4}, {8191, 1}, {4000, 200}};
  for (const Case& c : cases) {
    // The extra byte is a guard that shows any store beyond the requested count.
    std::vector<unsigned char> buf(c.count + 1, 0xEE);
    ASSERT_TRUE(sensorA.Read(buf.data(), c.address, c.count)) << c.address << "+" << c.count;
    for (unsigned i = 0; i < c.count; ++i) ASSERT_EQ(buf[i], image[c.address + i]) << c.address << "+" << i;
    EXPECT_EQ(buf[c.count], 0xEE) << "nothing stored past the count";
    EXPECT_FALSE(fpga.i2c(0).reading()) << "the sequential read was ended";
  }
}

TEST_F(I2cTest, FiveByteReadStopsBeforeTheSecondWord) {
  // The counters run from construction onwards, so tests compare differences and not absolute
  // values.
  const unsigned stops = fpga.i2c(0).stopPulses();
  unsigned char buf[8];
  std::fill(std::begin(buf), std::end(buf), 0xEE);
  // Five bytes are one full word plus one byte of the next. buf[4] must come from address 14, and
  // the read must be ended with a single stop pulse.
  ASSERT_TRUE(sensorA.Read(buf, 10, 5));
  EXPECT_EQ(fpga.i2c(0).stopPulses() - stops, 1u);
  EXPECT_EQ(buf[4], image[14]);
  EXPECT_EQ(buf[5], 0xEE);
}

TEST_F(I2cTest, ZeroCountResetsAndReadsNothing) {
  const unsigned resets = fpga.i2c(0).resetPulses();
  const unsigned stops = fpga.i2c(0).stopPulses();
  // The image holds 0x7F at address 100, so a stray store would change this 0xEE.
  unsigned char b = 0xEE;
  EXPECT_TRUE(sensorA.Read(&b, 100, 0));
  EXPECT_EQ(b, 0xEE);
  EXPECT_EQ(fpga.i2c(0).stopPulses(), stops);
  EXPECT_GE(fpga.i2c(0).resetPulses() - resets, 2u) << "a forced reset before and after";
}

TEST_F(I2cTest, RangeChecksRefuseWithoutTouchingTheBus) {
  LogCapture log(3);
  const unsigned resets = fpga.i2c(0).resetPulses();
  unsigned char buf[16];
  struct Case {
    EEPROMDrv* drv;
    // 8190 + 3 and 4090 + 7 each pass the end by one byte. {4096, 0} is refused although it asks
    // for nothing, because the start address itself is outside the chip.
    unsigned short address, count;
  } reads[] = {{&sensorA, 8192, 1}, {&sensorA, 8190, 3}, {&mbA, 4096, 0}, {&mbA, 4090, 7}};
  for (const Case& c : reads) EXPECT_FALSE(c.drv->Read(buf, c.address, c.count));
  EXPECT_FALSE(mbA.Write(1, 4096));
  EXPECT_FALSE(sensorA.Write(1, 8192));
  // The range check must come before the forced reset that even a zero-count read performs, or a
  // bad call would disturb the bus.
  EXPECT_EQ(fpga.i2c(0).resetPulses(), resets);
  EXPECT_EQ(log.count("EEPROMDrv::Read FAILED, address 8190, noofbytes 3, chipsize 8192\n"), 1);
  EXPECT_EQ(log.count("EEPROMDrv::Read FAILED"), 4);
}

TEST_F(I2cTest, MotherboardEepromWriteAndReadBack) {
  ASSERT_TRUE(mbA.Write(0x42, 4095));
  // A different value on the other channel at the same last address shows that the two buses do
  // not reach each other's chip.
  ASSERT_TRUE(mbB.Write(0x17, 4095));
  EXPECT_EQ(fpga.i2c(0).mbEeprom()[4095], 0x42);
  EXPECT_EQ(fpga.i2c(1).mbEeprom()[4095], 0x17);
  unsigned char b = 0;
  ASSERT_TRUE(mbA.Read(&b, 4095, 1));
  EXPECT_EQ(b, 0x42);
  ASSERT_TRUE(mbA.Read(&b, 0, 1));
  EXPECT_EQ(b, 0xFF) << "an erased cell";
}

TEST_F(I2cTest, SensorEepromWriteGoesThroughItsOwnCommandRegister) {
  ASSERT_TRUE(sensorA.Write(0xA5, 5000));
  EXPECT_EQ(fpga.i2c(0).sensorEeprom()[5000], 0xA5);
  // 5000 % 4096 = 904 is the cell that would have changed if the write had gone to the smaller
  // motherboard chip with its address wrapped.
  EXPECT_EQ(fpga.i2c(0).mbEeprom()[5000 % 4096], 0xFF);
  unsigned char b = 0;
  ASSERT_TRUE(sensorA.Read(&b, 5000, 1));
  EXPECT_EQ(b, 0xA5);
}

TEST_F(I2cTest, NackFailsOneTransactionAndTheNextSucceeds) {
  LogCapture log(1);
  fpga.i2c(0).injectNack(1);
  EXPECT_FALSE(mbA.Write(7, 16));
  // The message prints the address in hexadecimal, so 16 appears as 10.
  EXPECT_EQ(log.count("Failed writing to Sensor address:10, value:7, count = "), 1);
  EXPECT_TRUE(mbA.Write(7, 16));
  EXPECT_EQ(fpga.i2c(0).mbEeprom()[16], 7);
}

TEST_F(I2cTest, ReadWithoutASensorEepromFailsWithinItsBudget) {
  LogCapture log(1);
  unsigned char buf[8];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sensorB.Read(buf, 0, 8));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(log.count("Read  failed: reading byte 0 out of 8 at 0, count - 0\n"), 1);
  EXPECT_LT(secs, 2.0);
  // The bus was reset: a motherboard EEPROM access on the same bus works.
  EXPECT_TRUE(mbB.Read(buf, 0, 8));
}

TEST_F(I2cTest, SensorPulledMidReadFails) {
  unsigned char buf[64];
  std::atomic<bool> done{false};
  // Pull the sensor once the controller has started reading it, however slowly this host runs.
  std::thread puller([&] {
    // Bounded to 5000 polls, so the thread ends even if the read never starts. The inner scope
    // drops the simulator's guard before sleeping; holding it longer would stall the very read
    // being waited for.
    for (int i = 0; i < 5000; ++i) {
      {
        sim::Device::Guard g(fpga);
        if (fpga.i2c(0).reading()) break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    fpga.unplugSensor(0, 0);
    done = true;
  });
  const bool ok = sensorA.Read(buf, 0, 64);  // 16 words, at least 11 ms
  // Must precede the end of the test whatever the result, since destroying a joinable std::thread
  // terminates the program.
  puller.join();
  EXPECT_FALSE(ok);
}

TEST_F(I2cTest, LatchWriteAndShadowRead) {
  unsigned char v = 0xEE;
  // Answered from the driver's remembered copy, which starts at 0. That copy changes after a
  // successful write, so it keeps matching the hardware when a write fails.
  EXPECT_TRUE(latchA.Read(&v));
  EXPECT_EQ(v, 0) << "nothing written yet";
  EXPECT_TRUE(latchA.Write(0x5A));
  EXPECT_EQ(fpga.i2c(0).latch(), 0x5A);
  const unsigned writes = fpga.i2c(0).latchWrites();
  EXPECT_TRUE(latchA.Read(&v));
  EXPECT_EQ(v, 0x5A);
  EXPECT_EQ(fpga.i2c(0).latchWrites(), writes) << "a read does not touch the bus";

  LogCapture log(1);
  fpga.i2c(0).injectNack(1);
  EXPECT_FALSE(latchA.Write(0x33));
  EXPECT_EQ(log.count("Sensor Latch i2c Write() failed, count = "), 1);
  EXPECT_TRUE(latchA.Read(&v));
  EXPECT_EQ(v, 0x5A) << "a failed write is not remembered";
}

TEST_F(I2cTest, StuckBusPulsesResetTwiceAndFailsWithinItsBudget) {
  LogCapture log(3);
  fpga.i2c(0).setStuckBusy(true);
  const unsigned resets = fpga.i2c(0).resetPulses();
  EXPECT_FALSE(latchA.Write(1));
  EXPECT_EQ(log.count("2nd try reset end i2c Status 0X0\n"), 2) << "before the write and in the forced reset after";
  EXPECT_EQ(log.count("Sensor Latch i2c Write() failed, count = 0\n"), 1);
  EXPECT_GE(fpga.i2c(0).resetPulses() - resets, 5u);
  // With the bus free again the same driver works without being rebuilt; the failure leaves no
  // lasting state behind.
  fpga.i2c(0).setStuckBusy(false);
  EXPECT_TRUE(latchA.Write(1));
}

TEST_F(I2cTest, ErrorAtStartMakesResetPulse) {
  fpga.i2c(0).injectNack(1);
  // Written straight to the register, because a failing driver call would end in its own reset and
  // clear the error before the test could see it.
  busWrite16(MB_FPGA_BASE + 156 + 0xA, 0x0001);  // a latch command that fails, leaving the error bit
  ASSERT_TRUE(ctrlA.i2cError());
  const unsigned resets = fpga.i2c(0).resetPulses();
  ctrlA.reset(false);
  EXPECT_EQ(fpga.i2c(0).resetPulses() - resets, 1u);
  EXPECT_FALSE(ctrlA.i2cError());
  EXPECT_TRUE(ctrlA.isWriteComplete());
  const unsigned again = fpga.i2c(0).resetPulses();
  // Without force, reset pulses when it finds a fault, as above, and skips the pulse once the bus
  // is idle.
  ctrlA.reset(false);
  EXPECT_EQ(fpga.i2c(0).resetPulses(), again) << "an idle bus is left alone";
}

TEST_F(I2cTest, DelayMultiplierStretchesTheWaits) {
  unsigned char buf[32];
  auto timeRead = [&] {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(sensorA.Read(buf, 0, 32));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  const double fast = timeRead();
  // A global setting: it has to return to 1.0 before the test ends or the tests that follow would
  // run slowly. The EXPECT checks in between do not leave the function, so the restoring line is
  // reached.
  i2cDelayMultiplier = 6.0f;
  const double slow = timeRead();
  i2cDelayMultiplier = 1.0f;
  // 9 scaled waits of 700 us: at least 6.3 ms, and 37.8 ms at six times. Waits are lower
  // bounds, so only these hold on a loaded machine.
  EXPECT_GT(fast, 6.3);
  EXPECT_GT(slow, 6.0 * 6.3);
}

TEST_F(I2cTest, ReadHoldsTheControllerLockThenTheDisplayListLock) {
  SEM_ID dl = semBCreate(SEM_Q_FIFO, SEM_FULL);
  ASSERT_NE(dl, nullptr);
  // Shared by the whole class, so it must be set back to null before the semaphore is deleted;
  // otherwise later reads would use a dead handle.
  EEPROMDrv::SetDisplayListLock(dl);
  for (int which = 0; which < 2; ++which) {
    // Hold one lock; the read must wait for it.
    if (which == 0)
      ctrlA.lock();
    else
      ASSERT_EQ(semTake(dl, WAIT_FOREVER), OK);
    std::atomic<bool> finished{false};
    // The read needs its own thread, as it is meant to block while this one holds the lock.
    std::thread reader([&] {
      unsigned char b[4];
      EXPECT_TRUE(sensorA.Read(b, 0, 4));
      finished = true;
    });
    // Leaves the reader time to finish if nothing held it back, so that finished being false means
    // it is waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(finished.load()) << "lock " << which;
    if (which == 0)
      ctrlA.unlock();
    else
      semGive(dl);
    reader.join();
    EXPECT_TRUE(finished.load());
  }
  // Both locks are free again after the read.
  EXPECT_EQ(semTake(dl, NO_WAIT), OK);
  semGive(dl);
  EEPROMDrv::SetDisplayListLock(nullptr);
  semDelete(dl);
}

}  // namespace
