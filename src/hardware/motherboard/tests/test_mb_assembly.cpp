// The motherboard assembly over the simulated host board (its peripheral-bus block carries the
// FPGA interrupt and the configuration device), the motherboard FPGA, the LCD controller and,
// for the LVDS entry, the front panel.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/happenings.h"
#include "platform/bus.h"
#include "platform/instrumentClock.h"
#include "platform/interrupts.h"
#include "sim/lcd/lcdController.h"
#include "sim/motherboard/motherboardFpga.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/dsMoDli.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"
#include "src/hardware/frontpanel/tests/fpanelFixture.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/hardware/motherboard/tests/mb_channels_recorder.h"
#include "src/hardware/tests/log_capture.h"

namespace {

// Stands in for the update command: fills the block and says how much arrived.
struct ImageFeeder : MotherboardAssembly {
  using MotherboardAssembly::MotherboardAssembly;
  // Called after UpdateInit has accepted the image's size, because the copy itself checks no
  // bounds. The received count is separate from the copied length, which lets a test present a
  // full buffer as a transfer cut short.
  void fill(const std::vector<UINT8>& image, long received) {
    std::memcpy(blockBuffer, image.data(), image.size());
    receivedCount = received;
  }
};

// Host board with the panel on UART 1, the motherboard FPGA on the host's block and, unless a
// test wants the LVDS line, the LCD controller (whose register window hides the loop-back field).
class MotherboardAssemblyTest : public FpanelFixture {
 protected:
  // The tests that need a front-panel driver get it by building a FrontPanelIfaceAssembly of their
  // own.
  bool startsDriver() override { return false; }
  void SetUp() override {
    FpanelFixture::SetUp();
    mbChannelsRecorder::reset();
    if (withLcd()) {
      lcd = std::make_unique<sim::LcdController>();
      ASSERT_EQ(OK, lcd->map());
      lcd->setReportedMemSize(kVideoBytes);
    }
    // The peripheral-bus block answers as it does once the host assembly configured its FPGA.
    board->pub().gate(nullptr);
    fpga = std::make_unique<sim::MotherboardFpga>(board->pub());
    ASSERT_TRUE(fpga->windowsMapped());
    // The lambda looks at the flag when it is called, so a test can force the line low long after
    // SetUp.
    panel->setLvdsInput([this] { return lvdsStuck ? 0 : fpga->lvdsLoopback(); });
  }
  // The order matters: the assembly goes first, while the simulated devices it works on still
  // exist. The global manager pointer is cleared before the manager is destroyed, and the
  // interrupt is disabled before the FPGA that raises it disappears.
  void TearDown() override {
    assembly.reset();
    // The handle has to be fetched while the panel assembly still exists; it is left in the base
    // fixture's field before that fixture's own TearDown runs.
    if (panelAssembly) drv = panelAssembly->GetFPDrvHandle();
    panelAssembly.reset();
    hwManager = nullptr;
    manager.reset();
    intDisable(sim::kMotherboardIntVector);
    fpga.reset();
    display_driver = nullptr;
    lcd.reset();
    // The timing is static, so the short waits set by the flash test would otherwise carry over
    // into later tests.
    MotherboardFlashCtrl::SetTiming({});
    FpanelFixture::TearDown();
  }
  virtual bool withLcd() { return true; }
  template <class A = MotherboardAssembly>
  A* build() {
    // The fixture owns the result, and the returned pointer is valid until the next build or
    // reset. When a test builds twice, the new assembly is constructed before the old one is
    // destroyed.
    auto* a = new A(&latches, 0x40000000);
    assembly.reset(a);
    return a;
  }
  void setRevisionByte(UINT8 byte) {
    // The guard holds the simulated device while the test touches its memory directly.
    sim::Device::Guard g(*fpga);
    fpga->i2c(0).mbEeprom()[4095] = byte;
  }
  UINT8 revisionByte() {
    sim::Device::Guard g(*fpga);
    return fpga->i2c(0).mbEeprom()[4095];
  }
  std::string info() {
    std::string text;
    assembly->GetInfo(&text);
    return text;
  }
  // SelfTest has to run before its entries are fetched. Entry 0 is the LVDS line and entry 1 the
  // video memory; the overall result is optional.
  std::vector<Hardware::SelfTestEntry> selfTest(bool* result = nullptr) {
    const bool r = assembly->SelfTest();
    if (result) *result = r;
    std::vector<Hardware::SelfTestEntry> e;
    assembly->GetSelfTestInfo(&e);
    return e;
  }
  // Latches one chop pair of channel `ch` and stops the chopper, leaving its source pending.
  void onePendingChopPair(int ch) {
    // Callers switch the assembly's interrupt off first; otherwise the handler could serve the
    // pair before the test looks at it.
    MotherboardCWCtrl* cw = ch == 0 ? assembly->GetChannelACWCtrlHandle() : assembly->GetChannelBCWCtrlHandle();
    const unsigned before = fpga->chopPairs(ch);
    cw->setWSeriesChopRate(true);
    cw->chopperInterruptEnable(true);
    cw->chopperEnable(true);
    // Compares with the count taken before the chopper started, so pairs latched earlier do not
    // satisfy the wait.
    ASSERT_TRUE(eventually([&] { return fpga->chopPairs(ch) > before; }));
    cw->chopperEnable(false);
  }

  static constexpr UINT32 kVideoBytes = 4096;
  // The assembly keeps company with this manager by address, so it must exist before build() and
  // outlast the assembly.
  LatchManager latches;
  std::unique_ptr<sim::LcdController> lcd;
  std::unique_ptr<sim::MotherboardFpga> fpga;
  std::unique_ptr<MotherboardAssembly> assembly;
  std::unique_ptr<FrontPanelIfaceAssembly> panelAssembly;
  std::unique_ptr<HardwareManager> manager;
  // Atomic because the panel's input callback reads it while the test body changes it.
  std::atomic<bool> lvdsStuck{false};
};

TEST_F(MotherboardAssemblyTest, ComesUpWithItsInformationAndInterrupts) {
  fpga->setFpgaVersion(0x0112);
  setRevisionByte(3);
  // The capture has to exist before build(), since the version message is logged during
  // construction. The same version appears as 0112 in the information string but as 112 in the
  // log.
  LogCapture log;
  build();
  EXPECT_EQ(MotherboardAssembly::kStatusReady, assembly->GetHardwareStatus());
  EXPECT_EQ("Name,Motherboard Assembly,Part Number,Q7732-60003,Firmware Revision,0112,Hardware Revision,3", info());
  EXPECT_EQ(3, assembly->GetCurrentMotherboardHWRev());
  const std::string text = log.text();
  EXPECT_NE(std::string::npos, text.find("MotherboardAssembly - MotherBoard FPGA Version is 112 ."));
  EXPECT_TRUE(assembly->InterruptsEnabled());
  EXPECT_TRUE(fpga->masterEnabled());
  EXPECT_EQ(0u, fpga->interruptEnable()) << "every source starts off";
  EXPECT_EQ(0x40800000u, assembly->GetJamJTAGIOAddr());
  EXPECT_EQ(0x400C0000u, assembly->GetGraphicsMemBaseAddr());
  EXPECT_EQ(-1, assembly->GetSectorSize());
  // Every controller exists.
  EXPECT_NE(nullptr, assembly->GetADCCtrlHandle());
  EXPECT_NE(nullptr, assembly->GetDACCtrlHandle());
  EXPECT_NE(nullptr, assembly->GetTrigCtrlHandle());
  EXPECT_NE(nullptr, assembly->GetRTCCtrlHandle());
  EXPECT_NE(nullptr, assembly->GetChannelBPeakCtrlHandle());
  EXPECT_NE(nullptr, assembly->GetChannelBSensorCtrlHandle());
  EXPECT_NE(nullptr, assembly->GetChBSensEEPROMCtrl());
  EXPECT_NE(nullptr, assembly->GetChBMBEEPROMCtrl());
  EXPECT_NE(nullptr, assembly->GetChBSensLatchCtrl());
  EXPECT_NE(nullptr, assembly->GetFlashCtrlHandle());
  // The named registers reach the latch commands; the reference switch is the 0xC4 word.
  ASSERT_TRUE(latches.SetActive("Ref CAlibrator"));
  // Two routes lead to the same register: first the latch selected by name, then the handle the
  // assembly gives out.
  ASSERT_TRUE(latches.SetValue(0x1234));
  EXPECT_EQ(0x1234, fpga->written(0xC4));
  assembly->GetRefCalibratorHandle()->Write(static_cast<UINT16>(0xFFFF));
  EXPECT_EQ(0xFFFF, fpga->written(0xC4));
  // The names are lookup keys and have to match the registered strings letter for letter, odd
  // spelling included.
  for (const char* name : {"ADC Plus 1.5 V", "ADC Internal Fill Scale", "FPGA Version", "Trigger Select",
                           "Recorder 2 Out", "Ref CAl Pot Address"})
    EXPECT_TRUE(latches.SetActive(name)) << name;
}

TEST_F(MotherboardAssemblyTest, HardwareRevisionFromTheEepromByte) {
  // The byte is taken as a signed number and anything below 1 becomes revision 1: 0xFF is -1, 0x80
  // is -128 and 0x00 is zero, while 0x7F remains 127.
  struct Case {
    UINT8 byte;
    int revision;
  } cases[] = {{0xFF, 1}, {0x00, 1}, {0x7F, 127}, {0x80, 1}, {0x02, 2}};
  for (const Case& c : cases) {
    setRevisionByte(c.byte);
    build();
    signed char revision = 0;
    ASSERT_TRUE(assembly->GetHWRevision(&revision));
    EXPECT_EQ(c.revision, revision) << int(c.byte);
    EXPECT_EQ(c.revision, assembly->GetCurrentMotherboardHWRev());
    std::string text;
    ASSERT_TRUE(assembly->GetVersionString(text, 1));
    EXPECT_EQ(std::to_string(c.revision), text);
  }
}

TEST_F(MotherboardAssemblyTest, WriteInfoStoresTheRevisionOrRefuses) {
  build();
  setRevisionByte(5);
  // Only the first three digits of "12345" count, giving 123. "300" does not fit a byte and is
  // stored as 300 - 256 = 44.
  struct Case {
    const char* text;
    bool ok;
    UINT8 stored;
    const char* log;
  } cases[] = {
      {"12345", true, 123, nullptr},
      {"7", true, 7, nullptr},
      {"300", true, 44, nullptr},   // low eight bits
      {"1,2", false, 7, "Incorrect number of values (expected 1, got 2)."},
      {"", false, 7, "not a decimal number"},
      {"ab", false, 7, "not a decimal number"},
      {"-4", false, 7, "not a decimal number"},
  };
  // Refused rows are compared with the last accepted value, not with their own stored column.
  // After "300" that value is 44, so a refusal must leave 44 in the EEPROM.
  UINT8 last = 5;
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(c.ok, assembly->WriteInfo(c.text)) << c.text;
    if (c.ok) last = c.stored;
    EXPECT_EQ(last, revisionByte()) << c.text;
    if (c.log) {
      EXPECT_NE(std::string::npos, log.text().find(c.log)) << c.text;
    }
  }
  EXPECT_NE(std::string::npos, info().find("Hardware Revision,44"));
}

TEST_F(MotherboardAssemblyTest, VersionStringsAndTheOneOutOfRange) {
  fpga->setFpgaVersion(0x00AB);
  build();
  // A recognisable starting value shows that a refused index leaves the caller's string untouched.
  // Index 0 is the FPGA version as four hexadecimal digits.
  std::string s = "kept";
  EXPECT_FALSE(assembly->GetVersionString(s, 2));
  EXPECT_EQ("kept", s);
  ASSERT_TRUE(assembly->GetVersionString(s, 0));
  EXPECT_EQ("00AB", s);
}

TEST_F(MotherboardAssemblyTest, ClockReadingSetsTheInstrumentClock) {
  {
    sim::Device::Guard g(*fpga);
    fpga->rtc().setTime(
        sim::RtcTime{.weekday = 7, .day = 15, .month = 3, .year = 7, .hours = 10, .minutes = 20, .seconds = 30});
  }
  // Weekday 7 becomes 0, month 3 becomes 2 and year 7 becomes 107, counted from 1900. That date
  // was a Thursday, so the weekday evidently comes from the argument and not from the date; the
  // day of the year is simply left at 0.
  const std::tm tm = MotherboardAssembly::RtcToCalendar(7, 15, 3, 7, 10, 20, 30);
  EXPECT_EQ(0, tm.tm_wday);
  EXPECT_EQ(15, tm.tm_mday);
  EXPECT_EQ(2, tm.tm_mon);
  EXPECT_EQ(107, tm.tm_year);
  EXPECT_EQ(1, tm.tm_isdst);
  EXPECT_EQ(0, tm.tm_yday);
  build();
  vx_timespec now{};
  ASSERT_EQ(OK, vx_clock_gettime(VX_CLOCK_REALTIME, &now));
  const long expected = 1173954030;  // 2007-03-15 10:20:30 UTC
  // The clock runs on after it is set, so the reading is checked against a window of five seconds
  // instead of one exact value.
  EXPECT_GE(now.tv_sec, expected);
  EXPECT_LE(now.tv_sec, expected + 5);
  // A clock that never answers leaves the instrument clock alone.
  {
    // The inner block releases the guard before SetSystemTime has to reach the same device.
    sim::Device::Guard g(*fpga);
    fpga->rtc().setStuckState(0xFFFF);
  }
  LogCapture log;
  EXPECT_FALSE(assembly->SetSystemTime());
  EXPECT_NE(std::string::npos, log.text().find("ERROR: Low supply voltage of the RTC"));
  vx_timespec after{};
  vx_clock_gettime(VX_CLOCK_REALTIME, &after);
  // The clock still runs from the earlier setting, hence the wider margin.
  EXPECT_LE(after.tv_sec, expected + 10);
  // The instrument clock outlives this test, so it is put back to the host's time for whatever
  // runs next.
  const auto host = std::chrono::system_clock::now().time_since_epoch();
  const vx_timespec back{static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(host).count()), 0};
  vx_clock_settime(VX_CLOCK_REALTIME, &back);
}

// The clock is read in the instrument's zone, never the host's: a host zone far from UTC changes
// nothing, an instrument zone east of UTC moves the instant back by its offset.
TEST_F(MotherboardAssemblyTest, ClockReadingIgnoresTheHostZone) {
  {
    sim::Device::Guard g(*fpga);
    fpga->rtc().setTime(
        sim::RtcTime{.weekday = 4, .day = 15, .month = 3, .year = 7, .hours = 10, .minutes = 20, .seconds = 30});
  }
  const char* oldTz = std::getenv("TZ");
  // The text is copied because setenv may invalidate the pointer getenv returned. From here on the
  // old pointer only tells whether the variable was set at all.
  const std::string savedTz = oldTz ? oldTz : "";
  // POSIX zone strings count westward, so -12 means twelve hours east of UTC. In mid-March this
  // rule also has daylight saving in force, which would make any use of the host's zone show up as
  // a large error.
  setenv("TZ", "NZST-12NZDT,M9.5.0,M4.1.0/3", 1);
  tzset();
  build();
  // Zones are seconds east of UTC. The same 10:20:30 on the chip is one hour earlier in UTC for
  // 3600, and five hours later for -5 * 3600.
  struct Case {
    long zone;
    long expected;
  } cases[] = {{0, 1173954030}, {3600, 1173954030 - 3600}, {-5 * 3600, 1173954030 + 5 * 3600}};
  for (const Case& c : cases) {
    ASSERT_EQ(OK, instrumentZoneSet(c.zone));
    ASSERT_TRUE(assembly->SetSystemTime());
    vx_timespec now{};
    ASSERT_EQ(OK, vx_clock_gettime(VX_CLOCK_REALTIME, &now));
    EXPECT_GE(now.tv_sec, c.expected) << c.zone;
    EXPECT_LE(now.tv_sec, c.expected + 5) << c.zone;
  }
  // Both zones are global state. The variable is removed, not set to an empty string, if it did
  // not exist before, and tzset makes the C library take up the change.
  instrumentZoneSet(0);
  if (oldTz) setenv("TZ", savedTz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  const auto host = std::chrono::system_clock::now().time_since_epoch();
  // The instrument clock was moved to 2007; a host time more than a day past that instant shows
  // that the setting stayed inside the simulated platform.
  EXPECT_GT(std::chrono::duration_cast<std::chrono::seconds>(host).count(), 1173954030 + 86400)
      << "the host's clock was not set";
  const vx_timespec back{static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(host).count()), 0};
  vx_clock_settime(VX_CLOCK_REALTIME, &back);
}

TEST_F(MotherboardAssemblyTest, I2cClockOptions) {
  build();
  // Option 1 selects the higher rate and scales the delay by the same factor, 1200 / 200 = 6; 0
  // and 2 both give the normal rate. The normal cases come last, so the global multiplier is back
  // at 1.0 when the test ends.
  struct Case {
    long option;
    UINT16 rate;
    float multiplier;
  } cases[] = {{1, 1200, 6.0f}, {0, 200, 1.0f}, {2, 200, 1.0f}};
  for (const Case& c : cases) {
    assembly->configureI2cClock(c.option);
    EXPECT_EQ(c.rate, fpga->written(0x1D6)) << c.option;
    EXPECT_EQ(c.multiplier, i2cDelayMultiplier) << c.option;
  }
}

TEST_F(MotherboardAssemblyTest, VideoMemoryTestAndItsFailure) {
  build();
  bool passed = false;
  auto entries = selfTest(&passed);
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("Video Memory", entries[1].testName);
  EXPECT_TRUE(entries[1].passed);
  // The pattern was left in memory: the downward pass ends writing 0x5555.
  EXPECT_EQ(0x5555, busRead16(0x400C0000));
  // The last 16-bit word starts two bytes before the end, at offset 4094, so both ends of the
  // memory are checked.
  EXPECT_EQ(0x5555, busRead16(0x400C0000 + kVideoBytes - 2));
  // Memory that does not answer fails at its first word.
  unsigned long address = 0;
  unsigned short read = 0, expected = 0;
  // The output parameters describe the first mismatch: its address, the 0xFFFF that unanswered
  // reads return, and the pattern that had been written.
  EXPECT_FALSE(assembly->TestVideoMemory(0x50000000, 64, &address, &read, &expected));
  EXPECT_EQ(0x50000000u, address);
  EXPECT_EQ(0xFFFF, read);
  EXPECT_EQ(0x5555, expected);
}

TEST_F(MotherboardAssemblyTest, LcdThatDoesNotOpenLeavesTheBoardOut) {
  // Has to happen before build(), because the assembly opens the LCD controller while it is
  // constructed.
  lcd->setAbsent(true);
  LogCapture log;
  build();
  EXPECT_EQ(MotherboardAssembly::kStatusNoGraphics, assembly->GetHardwareStatus());
  EXPECT_NE(std::string::npos, log.text().find("InitGraphicsController() failed."));
  EXPECT_FALSE(assembly->InterruptsEnabled());
  EXPECT_FALSE(fpga->masterEnabled());
  const auto entries = selfTest();
  ASSERT_EQ(2u, entries.size());
  EXPECT_FALSE(entries[1].passed);
  EXPECT_EQ("Not run: the LCD controller did not open", entries[1].text);
}

TEST_F(MotherboardAssemblyTest, UpdateInitCases) {
  build();
  // The calls depend on each other. Image 17 and unequal sizes are refused without leaving a block
  // behind, so the first valid request succeeds.
  EXPECT_EQ(hap_fail, assembly->UpdateInit(DiagUpdateImage(17), 64, 64));
  EXPECT_EQ(hap_illegalParmValue, assembly->UpdateInit(DiagUpdateImage(18), 100, 200));
  EXPECT_EQ(hap_OK, assembly->UpdateInit(DiagUpdateImage(18), 64, 64));
  LogCapture log;
  // A second request without UpdateDone conflicts with the block still held. The refusal also
  // drops that block, which is why the same request succeeds straight afterwards.
  EXPECT_EQ(HAP_settingsConflict, assembly->UpdateInit(DiagUpdateImage(18), 64, 64));
  EXPECT_NE(std::string::npos, log.text().find("blockData is non-zero."));
  EXPECT_EQ(hap_OK, assembly->UpdateInit(DiagUpdateImage(18), 64, 64));
  EXPECT_TRUE(assembly->UpdateDone(true));
  // The negative sizes agree with each other, so they get past the comparison that refused 100 and
  // 200 and fail for lack of memory instead.
  EXPECT_EQ(hap_outOfMemory, assembly->UpdateInit(DiagUpdateImage(18), -8, -8));
  EXPECT_FALSE(assembly->UpdateDone(false));
}

TEST_F(MotherboardAssemblyTest, ImageEighteenIsProgrammedOnlyWhole) {
  // Short waits keep the test quick; the simulated erase of 2000 microseconds fits inside the 5 ms
  // erase wait.
  MotherboardFlashCtrl::Timing t;
  t.startDelayMs = 0;
  t.eraseWaitMs = 5;
  t.erasePollMs = 1;
  t.pageWaitUs = 0;
  t.pagePollUs = 10;
  MotherboardFlashCtrl::SetTiming(t);
  sim::Epcs4& dev = board->pub().configDevice();
  {
    sim::Device::Guard g(board->pub());
    dev.setEraseTime(std::chrono::microseconds(2000));
    dev.setPageTime(std::chrono::microseconds(0));
    // 0xA5 differs from the erased value 0xFF, so the test can tell untouched memory from memory
    // that was erased but not programmed.
    dev.fill(0xA5);
  }
  auto* feeder = build<ImageFeeder>();
  std::vector<UINT8> image(300);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<UINT8>(i * 7);
  // Cut short: nothing is programmed.
  ASSERT_EQ(hap_OK, feeder->UpdateInit(DiagUpdateImage(18), 300, 300));
  feeder->fill(image, 200);
  long percent = -1;
  // The failure must also release the block: the next UpdateInit follows without an UpdateDone and
  // would otherwise report HAP_settingsConflict.
  EXPECT_EQ(hap_fail, feeder->UpdateBlock(&percent));
  EXPECT_EQ(0, percent);
  {
    sim::Device::Guard g(board->pub());
    EXPECT_EQ(0xA5, dev.memory()[0]) << "not even erased";
  }
  // Whole: programmed and verified; the interrupts stay off afterwards.
  ASSERT_EQ(hap_OK, feeder->UpdateInit(DiagUpdateImage(18), 300, 300));
  feeder->fill(image, 300);
  EXPECT_EQ(hap_OK, feeder->UpdateBlock(&percent));
  EXPECT_EQ(100, percent);
  {
    sim::Device::Guard g(board->pub());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), dev.memory().begin()));
    // The byte just past the 300-byte image changed from 0xA5 to 0xFF, so it was erased and not
    // written.
    EXPECT_EQ(0xFF, dev.memory()[300]);
  }
  EXPECT_FALSE(feeder->InterruptsEnabled());
  EXPECT_FALSE(feeder->UpdateDone(false));
  // The shell command reports the assembly's own controller, not "no controller" (-1).
  LogCapture log;
  MBFlashUpdate(nullptr);
  EXPECT_NE(std::string::npos, log.text().find("MotherboardFlashCtrl: err = 0.")) << log.text();
}

TEST_F(MotherboardAssemblyTest, ChopDataIsServedBeforeTheSensorChange) {
  build();
  // With delivery held back, both sources can become pending together; otherwise the first would
  // be served before the second exists and the order would prove nothing.
  assembly->DisableInterrupt();
  onePendingChopPair(0);
  assembly->GetChannelASensorCtrlHandle()->sensorChangeInterruptEnable(true);
  fpga->plugSensor(0, 0, sim::SensorIdKind::Eeprom);
  // 0x0002 is channel A's chop data and 0x0008 its sensor change. Masking with the enable register
  // leaves out causes that are not switched on.
  EXPECT_EQ(0x000A, fpga->interruptCauses() & fpga->interruptEnable());
  assembly->EnableInterrupt(true);
  // The line may drop while the handler is still running, so intDrain follows before the recorded
  // calls are compared.
  ASSERT_TRUE(eventually([&] { return !fpga->interruptLine(); }));
  intDrain();
  EXPECT_EQ((std::vector<std::string>{"chop A", "sensor A"}), mbChannelsRecorder::take());
  EXPECT_EQ(0, busRead16(0x400000CC));
}

TEST_F(MotherboardAssemblyTest, WithTheFlagClearNothingIsServed) {
  build();
  assembly->DisableInterrupt();
  onePendingChopPair(1);
  // Taken after the helper has stopped the chopper, as the reference for the comparison at the
  // end.
  const unsigned pairs = fpga->chopPairs(1);
  assembly->InterruptHandler();   // the window of DisableInterrupt: the flag is clear
  EXPECT_TRUE(mbChannelsRecorder::take().empty());
  EXPECT_EQ(0x0004, busRead16(0x400000CC)) << "left pending, not read";
  EXPECT_EQ(pairs, fpga->chopPairs(1));
}

TEST_F(MotherboardAssemblyTest, SourcesWithoutTheirChannelAreDrained) {
  // SetUp marks both channels present, so this must come after it and before any interrupt can
  // arrive.
  mbChannelsRecorder::setPresent(0, false);
  fpga->settableSignal(0).setCwOverRange(true);
  build();
  MotherboardCWCtrl* cw = assembly->GetChannelACWCtrlHandle();
  cw->setWSeriesChopRate(true);
  cw->overRangeInterruptEnable(true);
  cw->chopperInterruptEnable(true);
  cw->chopperEnable(true);
  ASSERT_TRUE(eventually([&] { return fpga->chopPairs(0) > 3; }));
  cw->chopperEnable(false);
  intDrain();
  ASSERT_TRUE(eventually([&] { return !fpga->interruptLine(); }));
  intDrain();
  EXPECT_TRUE(mbChannelsRecorder::take().empty());
  EXPECT_EQ(0, busRead16(0x400000CC));
  // Chop data can be cleared by reading it, so its enable 0x0002 stays. The over-range condition
  // persists with nobody to handle it, so its enable 0x0020 is removed.
  EXPECT_EQ(0x0002, fpga->interruptEnable()) << "the over-range source was dropped, chop data read";
}

TEST_F(MotherboardAssemblyTest, SourceThatStaysPendingIsMasked) {
  // The recorder's measurement path takes the over-range but never switches it off.
  fpga->settableSignal(1).setCwOverRange(true);
  build();
  MotherboardCWCtrl* cw = assembly->GetChannelBCWCtrlHandle();
  cw->setWSeriesChopRate(true);
  // The chop interrupt stays off although the chopper runs, so the recorder sees nothing but
  // over-range calls.
  cw->overRangeInterruptEnable(true);
  cw->chopperEnable(true);
  ASSERT_TRUE(eventually([&] { return (fpga->interruptEnable() & 0x40) == 0; }));
  cw->chopperEnable(false);
  intDrain();
  EXPECT_FALSE(fpga->interruptLine());
  const auto calls = mbChannelsRecorder::take();
  // The recorder accepts the call on each pass, but the signal stays on. The handler therefore
  // repeats up to its pass limit and then clears enable bit 0x40, leaving exactly one call per
  // pass.
  EXPECT_EQ(size_t(MotherboardAssembly::kMaxInterruptPasses), calls.size());
  for (const std::string& c : calls) EXPECT_EQ("over-range B", c);
}

// The LVDS entry needs the loop-back field, which the LCD controller's window hides.
class MotherboardLvdsTest : public MotherboardAssemblyTest {
 protected:
  bool withLcd() override { return false; }
  void SetUp() override {
    // The base SetUp creates the FPGA that the next check looks at.
    MotherboardAssemblyTest::SetUp();
    ASSERT_TRUE(fpga->lvdsMapped());
    fpanelDrvWaitSet(300);
  }
  void withPanel() {
    panelAssembly = std::make_unique<FrontPanelIfaceAssembly>();
    ASSERT_EQ(FrontPanelIfaceAssembly::kStatusReady, panelAssembly->GetHardwareStatus());
    manager = std::make_unique<HardwareManager>(HardwareManager::NoBoards{});
    manager->AddHardware({HardwareManager::FRONT_PANEL, panelAssembly.get()});
    // The self test finds the front panel through this global; when it is null the LVDS entry
    // reports "Missing FP".
    hwManager = manager.get();
  }
};

TEST_F(MotherboardLvdsTest, LvdsEntryCases) {
  struct Case {
    const char* name;
    bool panel;
    bool silent;
    bool stuck;
    bool passed;
    const char* text;
  } cases[] = {
      {"loop follows", true, false, false, true, ""},
      {"no front panel", false, false, false, false, "Missing FP"},
      {"silent panel", true, true, false, false, "FP Comms"},
      {"loop stuck low", true, false, true, false, "Read 0, expected 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The panel has to be answering while its assembly comes up, so it is silenced only after both
    // assemblies exist.
    if (c.panel) withPanel();
    build();
    panel->setSilent(c.silent);
    lvdsStuck = c.stuck;
    bool result = true;
    const auto entries = selfTest(&result);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("LVDS", entries[0].testName);
    EXPECT_EQ(c.passed, entries[0].passed);
    EXPECT_EQ(c.text, entries[0].text);
    EXPECT_FALSE(result) << "video memory never ran without the LCD controller";
    EXPECT_EQ(MotherboardAssembly::kStatusSelfTestFailed, assembly->GetHardwareStatus());
    if (c.passed) {
      // A passing run leaves the loop driven low again.
      EXPECT_EQ(0, fpga->lvdsLoopback());
    }
    // The panel answers again before anything is taken down, so the silent case does not affect
    // the clean-up or the next case.
    panel->setSilent(false);
    lvdsStuck = false;
    assembly.reset();
    hwManager = nullptr;
    manager.reset();
    if (panelAssembly) {
      // The driver is deleted explicitly, through a handle fetched before its assembly goes.
      // TearDown then finds no panel assembly and does not pick up a stale handle.
      fpanelDrv_delete(panelAssembly->GetFPDrvHandle());
      panelAssembly.reset();
    }
  }
}

}  // namespace
