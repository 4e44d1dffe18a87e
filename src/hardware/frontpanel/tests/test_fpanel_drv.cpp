/*
 * Checks the front-panel driver from both ends of a simulated serial line: a test calls `drv`,
 * then looks at the return code, the lines the `panel` model received and the events the callback
 * left in EventLog. Events and late replies arrive on their own time, so tests wait with
 * `eventually`, or call `init` as a barrier because its reply comes after whatever was queued
 * before it. Table tests reuse one driver for their rows, so received lines, log text or events
 * are cleared or captured per row. The image validator is also tested alone, without the fixture.
 * The derived fixtures near the end change the model's settings before set-up to reach the text
 * length limits.
 */
#include <fcntl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/bus.h"
#include "platform/files.h"
#include "sim/motherboard/motherboardFpga.h"
#include "src/hardware/frontpanel/tests/fpanelFixture.h"
#include "src/hardware/tests/log_capture.h"

namespace {

using Events = std::vector<std::pair<unsigned, unsigned>>;

// An Intel HEX image: data records of `count` bytes each, then the end-of-file record, each
// line ended as `lineEnd`.
std::string hexImage(int records, const char* lineEnd = "\r\n", bool withEof = true) {
  // Record 1 shows the layout: address 0x0004, data 10 13 16 19, byte sum 0x5A, so the line is
  // ":0400040010131619A6".
  std::string out;
  char buf[64];
  for (int r = 0; r < records; ++r) {
    const unsigned addr = unsigned(r) * 4;
    // The checksum covers the count byte (4), both address bytes and the data, so the sum starts
    // with the first three.
    unsigned sum = 4 + (addr >> 8) + (addr & 0xFF);
    std::snprintf(buf, sizeof buf, ":04%04X00", addr);
    out += buf;
    for (int i = 0; i < 4; ++i) {
      const unsigned b = unsigned(r * 16 + i * 3) & 0xFF;
      sum += b;
      std::snprintf(buf, sizeof buf, "%02X", b);
      out += buf;
    }
    // Two's complement of the low byte of the sum; the outer mask turns 0x100 into 00 when that
    // low byte is zero.
    std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    out += buf;
    out += lineEnd;
  }
  // Leaving this record out gives images that are cut short, or a piece that can be appended after
  // another image's end.
  if (withEof) out += std::string(":00000001FF") + lineEnd;
  return out;
}

// Whether the log holds `message` (its line end is the logger's own).
bool logged(const std::string& log, std::string message) {
  while (!message.empty() && message.back() == '\n') message.pop_back();
  // An empty message is found in any log, so a caller that expects silence has to test for that
  // separately.
  return log.find(message) != std::string::npos;
}

// Puts bytes straight into the host's receiver without going through the panel model, so a test
// can deliver frames the model would not send.
void inject(sim::HostUart& uart, const std::string& frame) {
  uart.receive(reinterpret_cast<const UINT8*>(frame.data()), frame.size());
}

// Adds a view of the panel's received lines by function code to the common fixture.
class FpanelDrv : public FpanelFixture {
 protected:
  // Lines the panel received that begin with `code`.
  std::vector<std::string> sent(UINT8 code) {
    std::vector<std::string> out;
    // The code byte is cut off, so callers compare payloads alone; a command without a payload
    // yields an empty string. Lines count from the last `clearReceived`.
    for (const std::string& l : panel->received())
      if (!l.empty() && UINT8(l[0]) == code) out.push_back(l.substr(1));
    return out;
  }
};

// One pass over the plain requests with a healthy panel: commands are checked by the state of the
// model, queries by the values that come back.
TEST_F(FpanelDrv, BringsTheDisplayUpAndReadsItsRecords) {
  ASSERT_EQ(0u, drv->init(drv));
  EXPECT_EQ(0u, drv->lcdVccOn(drv));
  EXPECT_EQ(0u, drv->enableLvds(drv));
  EXPECT_EQ(0u, drv->displayDutyCycle(drv, 180));
  EXPECT_EQ(0u, drv->backlightOn(drv));
  EXPECT_TRUE(panel->lcdSupply());
  EXPECT_TRUE(panel->lvds());
  EXPECT_TRUE(panel->backlight());
  EXPECT_EQ(100, panel->dutyCycle());  // clamped

  fpanelInfoRecord info{};
  ASSERT_EQ(0u, drv->readInfo(drv, &info));
  EXPECT_STREQ("FP01", info.field1);
  EXPECT_STREQ("Q6227-61001", info.field2);
  EXPECT_STREQ("GB45000123A", info.serialNumber);
  EXPECT_STREQ("1.07", info.firmwareRev);

  char rev[255];
  ASSERT_EQ(0u, drv->firmwareRevision(drv, rev));
  EXPECT_STREQ("1.07", rev);

  panel->setVoltages(11.9f, 2.45f, 0.9f);
  // The second argument comes back as `intLogicResult`, and the text as `keypadMatrixText` with
  // `keypadMatrixPassed` at 0.
  panel->setKeypadResult("ROW3", 0);
  fpanelSelfTestRecord st{};
  ASSERT_EQ(0u, drv->selfTest(drv, &st));
  EXPECT_EQ(0x3A5Cu, st.checksum);
  EXPECT_FLOAT_EQ(11.9f, st.supplyVolts);
  EXPECT_FLOAT_EQ(2.45f, st.refVolts);
  EXPECT_EQ(0, st.keypadMatrixPassed);
  EXPECT_STREQ("ROW3", st.keypadMatrixText);
  EXPECT_EQ(0, st.intLogicResult);

  float v = 0;
  // The 0.9 set above as the third voltage is what this separate query returns, so both requests
  // draw on the same model value.
  ASSERT_EQ(0u, drv->displayThermVoltage(drv, &v));
  EXPECT_NEAR(0.9, v, 1e-4);
  ASSERT_EQ(0u, drv->diagTemperature(drv, &v));
  EXPECT_NEAR(31.5, v, 1e-3);

  fpanelOnTimeRecord on{};
  ASSERT_EQ(0u, drv->onTime(drv, &on));
  EXPECT_EQ(1234, on.hours);
  EXPECT_EQ(5, on.minutes);
  EXPECT_EQ(6, on.seconds);

  panel->setPowerOnKey(0x52);
  unsigned char key = 0;
  ASSERT_EQ(0u, drv->powerOnKey(drv, &key));
  EXPECT_EQ(0x52, key);
}

// Five actions give four events, because releasing a key is not reported. Turning the knob one way
// or the other uses different codes, 0xA7 and 0xA8.
TEST_F(FpanelDrv, EnabledKeysKnobAndSwitchReachTheCallback) {
  const unsigned char keys[] = {0x41, 0x50};
  ASSERT_EQ(0u, drv->enableKey(drv, keys, 2));
  ASSERT_EQ(0u, drv->enableRpg(drv));
  ASSERT_EQ(0u, drv->enableRpgSwitch(drv));
  panel->press(0x50);
  panel->release(0x50);
  panel->turn(3);
  panel->turn(-2);
  panel->pushKnob();
  ASSERT_TRUE(eventually([&] {
    // The callback may be adding events while this looks at them, so the size is read under the
    // log's mutex.
    std::lock_guard g(EventLog::m);
    return EventLog::events.size() == 4;
  }));
  // The backward turn keeps its sign through the unsigned argument: -2 is expected as 0xFFFFFFFE.
  const Events expected = {{0xA5, 0x50}, {0xA7, 3}, {0xA8, unsigned(-2)}, {0x96, 0x80}};
  EXPECT_EQ(expected, EventLog::take());
}

// The first event of a held key carries the ordinary key code 0xA5 and the following ones the
// repeat code 0xA6.
TEST_F(FpanelDrv, HeldKeyRepeatsOnlyWithRepeatEnabled) {
  const unsigned char key[] = {0x44};
  ASSERT_EQ(0u, drv->enableKey(drv, key, 1));
  ASSERT_EQ(0u, drv->keyRepeatDelay(drv, 100));
  ASSERT_EQ(0u, drv->keyRepeatRate(drv, 50));
  ASSERT_EQ(0u, drv->enableKeyRepeat(drv, key, 1));
  panel->hold(0x44);
  ASSERT_TRUE(eventually([] {
    std::lock_guard g(EventLog::m);
    // Three events mean the press and at least two repeats; more may arrive before the release, so
    // the count is a lower bound.
    return EventLog::events.size() >= 3;
  }));
  panel->release(0x44);
  const Events got = EventLog::take();
  EXPECT_EQ(std::make_pair(0xA5u, 0x44u), got[0]);
  EXPECT_EQ(std::make_pair(0xA6u, 0x44u), got[1]);
}

// Frames the dispatcher must drop, and what it logs for each (empty: nothing at all).
TEST_F(FpanelDrv, DroppedFramesTable) {
  const unsigned char key[] = {0x45};
  ASSERT_EQ(0u, drv->enableKey(drv, key, 1));  // 0x45 enabled, its repeat not
  // The key codes 0x40 and 0x7F lie just outside the accepted range. The literal "\xA3" "0\n" is
  // split because a hex escape would otherwise swallow the following 0 as another digit.
  struct Case {
    std::string frame;
    const char* log;
  } cases[] = {
      {"\xA5\x46\n", ""},         // key not enabled
      {"\xA6\x45\n", ""},         // repeat not enabled
      {"\xA5\x40\n", "FP_DRV: Invalid FUNC_KEY_CODE key code, 0x40\n"},
      {"\xA5\x7F\n", "FP_DRV: Invalid FUNC_KEY_CODE key code, 0x7F\n"},
      {"\xA6\x7F\n", "FP_DRV: Invalid FUNC_KEY_CODE_REPEAT key code, 0x7F\n"},
      {"\x96x\n", "FP_DRV: Invalid FUNC_RPG_SWITCH message format, 0x96,0x78\n"},
      {"\x85\x41\n", "FP_DRV: Discarding func 0x85\n"},  // nobody asked
      {"\xA3" "0\n", "FP_DRV: Discarding func 0xA3\n"},
      {"\x30\n", "FP_DRV: Discarding func 0x30\n"},
      {"\xEE\n", "FP_DRV: Unexpected func = 0xEE\n"},
  };
  for (const Case& c : cases) {
    // A fresh capture per row keeps a message from an earlier row from satisfying this one.
    LogCapture capture;
    inject(board->uart(1), c.frame);
    // A reply proves the frame before it was handled.
    ASSERT_EQ(0u, drv->init(drv));
    EXPECT_TRUE(logged(capture.text(), c.log)) << c.log;
    // For rows with an empty text the check above passes whatever was logged, so silence is proved
    // here by the absence of the driver's prefix.
    if (!*c.log) {
      EXPECT_EQ(std::string::npos, capture.text().find("FP_DRV")) << capture.text();
    }
    EXPECT_TRUE(EventLog::take().empty());
  }
}

// A request that has timed out must no longer own the caller's variable: the reply arrives 300 ms
// late, is logged as discarded, and `volts` keeps its -1.
TEST_F(FpanelDrv, LateReplyIsDiscardedAndNeverWritten) {
  panel->setReplyDelayMs(300);
  LogCapture capture;
  float volts = -1.0f;
  EXPECT_EQ(FP_ERR_TIMEOUT, drv->displayThermVoltage(drv, &volts));
  // The value is only worth checking after the late reply has been handled, so the test waits for
  // the discard message first.
  ASSERT_TRUE(eventually([&] { return capture.text().find("Discarding func 0x9B") != std::string::npos; }));
  EXPECT_EQ(-1.0f, volts);
  panel->setReplyDelayMs(0);
  EXPECT_EQ(0u, drv->init(drv));
}

// A malformed reply does not complete the request, so the caller sees the same timeout as with a
// silent panel and only the log tells them apart.
TEST_F(FpanelDrv, SilentOrMalformedPanelTimesOut) {
  panel->setSilent(true);
  EXPECT_EQ(FP_ERR_TIMEOUT, drv->init(drv));
  EXPECT_EQ(FP_ERR_TIMEOUT, drv->lcdVccOn(drv));
  panel->setSilent(false);
  struct Case {
    UINT32 (*call)(FPD);
    const char* log;
  } cases[] = {
      {[](FPD d) { return d->init(d); }, "FP_DRV: Invalid FUNC_INITIALIZED msg format, 0x81,0x7E\n"},
      {[](FPD d) { fpanelInfoRecord r; return d->readInfo(d, &r); }, "FP_DRV: Formatting error, func=0xB0\n"},
      {[](FPD d) { fpanelSelfTestRecord r; return d->selfTest(d, &r); }, "FP_DRV: Formatting error, func=0xA1\n"},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    // Set anew for each row, since the count of 1 covers just the next reply.
    panel->setMalformedReplies(1);
    EXPECT_EQ(FP_ERR_TIMEOUT, c.call(drv)) << c.log;
    EXPECT_TRUE(logged(capture.text(), c.log)) << capture.text();
  }
}

// Reads the payload as the panel got it, which shows limits and units together: a gate time of
// 1234 goes out as 123, a duty cycle scale of 10 is raised to 80, and a serial number of 14
// characters is cut to 11.
TEST_F(FpanelDrv, NumericPayloadsAreClampedAndScaled) {
  struct Case {
    UINT32 (*call)(FPD);
    UINT8 code;
    const char* payload;
  } cases[] = {
      {[](FPD d) { return d->keyRepeatRate(d, 10); }, 0x8A, "5"},
      {[](FPD d) { return d->keyRepeatRate(d, 9999); }, 0x8A, "255"},
      {[](FPD d) { return d->keyRepeatDelay(d, 99); }, 0x8B, "10"},
      {[](FPD d) { return d->rpgGateTime(d, 1234); }, 0x91, "123"},
      {[](FPD d) { return d->soundBeeper(d, 99, 20); }, 0x90, "60 5"},
      {[](FPD d) { return d->dutyCycleScale(d, 10); }, 0xAB, "80"},
      {[](FPD d) { return d->diagAveraging(d, 0); }, 0xC8, "1"},
      {[](FPD d) { return d->diagAveraging(d, 200); }, 0xC8, "64"},
      {[](FPD d) { return d->setSerialNumber(d, "SHORT"); }, 0xB1, "SHORT"},
      {[](FPD d) { return d->setSerialNumber(d, "ABCDEFGHIJKLMN"); }, 0xB1, "ABCDEFGHIJK"},
  };
  for (const Case& c : cases) {
    // The checks below expect exactly one line per code, so lines from the previous row must be
    // gone.
    panel->clearReceived();
    EXPECT_EQ(0u, c.call(drv));
    const auto lines = sent(c.code);
    ASSERT_EQ(1u, lines.size()) << c.payload;
    EXPECT_EQ(c.payload, lines[0]);
    // Each status command is followed by its status query.
    EXPECT_EQ(1u, sent(0xA2).size());
  }
}

// Separates three outcomes: a list that is too long is an error, a list with no usable code
// succeeds without sending, and a mixed list is sent without its unusable codes.
TEST_F(FpanelDrv, CodeListsTooLongOrEmptySendNothing) {
  // The codes themselves are valid, so only the length can cause the refusal.
  std::vector<unsigned char> many(63, 0x41);
  const unsigned char outside[] = {0x40, 0x7F, 0x20};
  const unsigned char leds[] = {0x7F, 0x41, 0x10};
  std::vector<unsigned char> ledMany(64, 0x41);
  panel->clearReceived();
  EXPECT_EQ(FP_ERR_BAD_ARG, drv->enableKey(drv, many.data(), 63));
  EXPECT_EQ(0u, drv->enableKey(drv, outside, 3));
  EXPECT_EQ(FP_ERR_BAD_ARG, drv->ledOn(drv, ledMany.data(), 64));
  // Has to come before the valid LED call, which does send a line.
  EXPECT_TRUE(panel->received().empty());
  EXPECT_EQ(0u, drv->ledOn(drv, leds, 3));
  ASSERT_EQ(1u, sent(0x97).size());
  // 0x10 is dropped while 0x7F stays, so LEDs accept a code that is refused for keys. The line
  // keeps the caller's order, whereas the model lists its lit LEDs in ascending order.
  EXPECT_EQ("\x7F\x41", sent(0x97)[0]);
  EXPECT_EQ((std::vector<UINT8>{0x41, 0x7F}), panel->ledsOn());
}

// Bits 0x08 and 0x10 alone count as success. Once another bit is set the whole byte is returned,
// so 0x0C comes back as 0x0C and not as 0x04.
TEST_F(FpanelDrv, StatusBitsDecideTheResultAndAFailedEnableIsUndone) {
  struct Case {
    UINT8 bits;
    UINT32 result;
  } cases[] = {{0x08, 0}, {0x10, 0}, {0x18, 0}, {0x01, 1}, {0x0C, 0x0C}, {0x1F, 0x1F}};
  for (const Case& c : cases) {
    panel->setStatusBits(c.bits);
    EXPECT_EQ(c.result, drv->enableKeyClicks(drv)) << int(c.bits);
  }
  // enableAllKeys failed (status 0x1F): the driver's table is restored, so a key the panel now
  // sends is dropped.
  panel->setStatusBits(0x01);
  EXPECT_EQ(1u, drv->enableAllKeys(drv));
  panel->setStatusBits(0);
  // The model did enable the key, so the press below really sends a frame and it is the driver's
  // own table that drops it.
  EXPECT_TRUE(panel->keyEnabled(0x48));
  panel->press(0x48);
  panel->release(0x48);
  // The reply to this request shows that the key frame has already been handled, so an empty event
  // log is conclusive.
  ASSERT_EQ(0u, drv->init(drv));
  EXPECT_TRUE(EventLog::take().empty());
}

TEST_F(FpanelDrv, LineAtAnotherRateIsNoise) {
  ASSERT_EQ(OK, sysSerialBaudSet(sysSerialChanGet(1), 9600));
  EXPECT_EQ(FP_ERR_TIMEOUT, drv->init(drv));
  ASSERT_EQ(OK, sysSerialBaudSet(sysSerialChanGet(1), 57600));
  // The garbled frame had no line end the panel could see: it spoils the next line too.
  EXPECT_EQ(FP_ERR_TIMEOUT, drv->init(drv));
  EXPECT_EQ(0u, drv->init(drv));
  // Of the three attempts only the last is recorded as a line, so neither the noise nor the
  // spoiled line was taken for a command.
  EXPECT_EQ(1u, panel->received().size());
}

// Calls the validator directly on writable copies, because it edits the buffer in place while
// checking it.
TEST(FpanelValidate, ImageTable) {
  const std::string good = hexImage(3);
  struct Case {
    const char* what;
    std::string image;
    bool ok;
    const char* log;
  } cases[] = {
      {"good", good, true, ""},
      {"lower-case digits", std::string(":04000000") + "0a0b0c0d" + "D2\r\n:00000001FF\r\n", false,
       "invalid csum"},
      {"no end-of-file record", hexImage(2, "\r\n", false), false, "missing EOF record"},
      {"a record after EOF", good + hexImage(1, "\r\n", false), false, "EOF record too early"},
      {"a blank line after EOF", good + "\r\n", false, "EOF record too early"},
      {"LF-only line ends", hexImage(2, "\n"), false, "missing colon"},
      {"bad checksum", std::string(":0400000000000000FF\r\n:00000001FF\r\n"), false, "invalid csum (0xFF, 0xFC)"},
      {"last record without its line end", good.substr(0, good.size() - 2), false, "missing EOF record"},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    // Exactly the image's size, so any write past it is caught.
    std::vector<char> buf(c.image.begin(), c.image.end());
    EXPECT_EQ(c.ok, fpanelDrv_validateImage(buf.data(), long(buf.size()))) << c.what;
    // The row for the good image has an empty text, which is found in any log; its real check is
    // the return value.
    EXPECT_NE(std::string::npos, capture.text().find(c.log)) << c.what << ": " << capture.text();
  }
  std::vector<char> buf(good.begin(), good.end());
  ASSERT_TRUE(fpanelDrv_validateImage(buf.data(), long(buf.size())));
  // A first record is 19 characters long, so index 19 held the carriage return; it is now a line
  // feed, and the one at index 20 is unchanged.
  EXPECT_EQ('\n', buf[19]);  // after the first record's checksum
  EXPECT_EQ('\n', buf[20]);
}

// One refusal of a record is answered by sending it again, without restarting the download.
TEST_F(FpanelDrv, DownloadSendsEveryRecordAndRecoversFromOneRefusal) {
  const std::string image = hexImage(4);
  panel->refuseRecord(2);
  EXPECT_EQ(0u, drv->fwUpdate(drv, image.data(), long(image.size()), false));
  EXPECT_TRUE(panel->downloadComplete());
  // Four data records and the end-of-file record; the refused attempt is not counted by the model.
  EXPECT_EQ(5, panel->downloadRecords());
  EXPECT_EQ(1u, sent(FUNC_FW_DOWNLOAD).size());
  // Records go out with a single line feed after their checksum.
  std::vector<std::string> records;
  for (const std::string& l : panel->received())
    if (!l.empty() && l[0] == ':') records.push_back(l);
  ASSERT_EQ(6u, records.size());  // the refused one twice
  // The refused record is the second, counted from one, so its two copies sit at indexes 1 and 2.
  EXPECT_EQ(records[1], records[2]);
  EXPECT_EQ(":00000001FF", records[5]);
}

// The result depends on how far the panel got: a record refused twice needs recovery, a panel that
// reports completion early is a success, and a download that never starts is an image error.
TEST_F(FpanelDrv, DownloadOutcomesTable) {
  struct Case {
    const char* what;
    void (*fault)(sim::FrontPanel&);
    bool noStart;
    UINT32 result;
    int records;
  } cases[] = {
      {"second refusal", [](sim::FrontPanel& p) { p.refuseRecord(2, 2); }, false, FP_ERR_RECOVERY, 1},
      {"early completion", [](sim::FrontPanel& p) { p.completeAt(2); }, false, 0, 2},
      {"silent panel", [](sim::FrontPanel& p) { p.setSilent(true); }, false, FP_ERR_IMAGE, 0},
      {"no start command", [](sim::FrontPanel&) {}, true, FP_ERR_IMAGE, 0},
  };
  for (const Case& c : cases) {
    panel.reset();  // the old model lets go of the line before the new one takes it
    panel = std::make_unique<sim::FrontPanel>(board->uart(1));
    // The fault is set on a new model, so nothing is carried over from the previous row.
    c.fault(*panel);
    LogCapture capture;
    const std::string image = hexImage(4);
    EXPECT_EQ(c.result, drv->fwUpdate(drv, image.data(), long(image.size()), c.noStart)) << c.what;
    EXPECT_EQ(c.records, panel->downloadRecords()) << c.what;
    if (std::string(c.what) == "second refusal") {
      EXPECT_NE(std::string::npos, capture.text().find("update failure. Recovery needed.")) << c.what;
    }
  }
  // An unusable image never reaches the panel.
  panel->clearReceived();
  // Bare line feeds fail validation, which happens before the start command would be sent.
  const std::string bad = hexImage(2, "\n");
  EXPECT_EQ(FP_ERR_IMAGE, drv->fwUpdate(drv, bad.data(), long(bad.size()), false));
  EXPECT_TRUE(panel->received().empty());
}

// An empty name is a bad argument, while a name that cannot be opened gives the same result as an
// unusable image.
TEST_F(FpanelDrv, UpdateFromFileStaysInsideTheFlashFileSystem) {
  const std::string image = hexImage(2);
  const int fd = ioOpen("/tffs/fp.hex", O_CREAT | O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(int(image.size()), ioWrite(fd, image.data(), image.size()));
  ioClose(fd);
  EXPECT_EQ(FP_ERR_BAD_ARG, drv->fwUpdateFromFile(drv, "", false));
  EXPECT_EQ(FP_ERR_IMAGE, drv->fwUpdateFromFile(drv, "/tffs/none.hex", false));
  // Names outside the flash file system, devices among them, are never opened.
  for (const char* name : {"/tffs/../../etc/passwd", "/tyCo/1", "/null", "/etc/passwd"}) {
    LogCapture capture;
    EXPECT_EQ(FP_ERR_IMAGE, drv->fwUpdateFromFile(drv, name, false)) << name;
    EXPECT_NE(std::string::npos, capture.text().find(std::string("Failed to open file '") + name + "'."))
        << name << ": " << capture.text();
  }
  // Checked before the valid update below, which does reach the panel.
  EXPECT_TRUE(panel->received().empty());
  EXPECT_EQ(0u, drv->fwUpdateFromFile(drv, "/tffs/fp.hex", false));
  EXPECT_TRUE(panel->downloadComplete());
}

// The driver is a single instance, so `create` hands back the one the fixture already holds.
TEST_F(FpanelDrv, CreateReturnsTheSameDriverUntilDeleted) {
  EXPECT_EQ(drv, fpanelDrv_create());
  drv->start(drv, nullptr, 55);  // already running: nothing happens
  EXPECT_EQ(0u, drv->init(drv));
}

}  // namespace

namespace {

// Ties two models together: what is written to the motherboard register is seen by the panel as
// its input level and reported by the self-test.
TEST_F(FpanelDrv, SelfTestReportsTheLevelOfTheMotherboardLoopBack) {
  sim::MotherboardFpga motherboard(board->pub());
  ASSERT_TRUE(motherboard.lvdsMapped());
  panel->setLvdsInput([&] { return motherboard.lvdsLoopback(); });
  // Only bit 0 counts: 0x20010001 and 0x00000001 both read as 1, and 0x20010000 as 0 despite its
  // upper bits.
  for (UINT32 word : {0x20010001u, 0x20010000u, 0x00000001u}) {
    busWrite32(sim::kMotherboardLvdsAddress, word);
    fpanelSelfTestRecord r{};
    ASSERT_EQ(0u, drv->selfTest(drv, &r));
    EXPECT_EQ(int(word & 1), r.lvdsGpi0) << std::hex << word;
  }
  EXPECT_EQ(0x00000001u, busRead32(sim::kMotherboardLvdsAddress));
}

}  // namespace

namespace {

// Texts at and beyond their destinations: the firmware revision (254 characters and the NUL) and
// the self-test's keypad text (15 and the NUL).
class FpanelDrvLongTexts : public FpanelDrv {
 protected:
  sim::FrontPanel::Settings panelSettings() override {
    sim::FrontPanel::Settings s;
    s.firmware = std::string(revisionLength, 'R');
    return s;
  }
  // Static, so a derived fixture can set it before set-up builds the panel; it outlives the test
  // and has to be put back afterwards.
  static inline size_t revisionLength = 254;
};

TEST_F(FpanelDrvLongTexts, RevisionFillsItsBufferExactly) {
  // Exactly the documented room, on the heap so that a byte past it is caught.
  auto text = std::make_unique<char[]>(255);
  ASSERT_EQ(0u, drv->firmwareRevision(drv, text.get()));
  EXPECT_EQ(std::string(254, 'R'), text.get());
}

// The limit is tested on both sides: 15 characters and the NUL fill the field, while 16 are
// refused outright and not cut short.
TEST_F(FpanelDrvLongTexts, KeypadTextLongerThanItsFieldIsRefused) {
  struct Case {
    std::string text;
    bool taken;
  } cases[] = {{std::string(15, 'K'), true}, {std::string(16, 'K'), false}, {std::string(200, 'K'), false}};
  for (const Case& c : cases) {
    panel->setKeypadResult(c.text, 1);
    LogCapture capture;
    auto record = std::make_unique<fpanelSelfTestRecord>();
    // A known pattern makes any write visible. In the refused cases the last byte of the text
    // field must still be 0x5A.
    std::memset(record.get(), 0x5A, sizeof *record);
    const UINT32 r = drv->selfTest(drv, record.get());
    if (c.taken) {
      EXPECT_EQ(0u, r);
      EXPECT_EQ(c.text, record->keypadMatrixText);
      EXPECT_EQ(0, record->keypadMatrixPassed);
      EXPECT_EQ(1, record->intLogicResult);
    } else {
      EXPECT_EQ(FP_ERR_TIMEOUT, r) << c.text.size();
      EXPECT_TRUE(logged(capture.text(), "FP_DRV: Formatting error, func=0xA1\n")) << capture.text();
      EXPECT_EQ(0x5A, UINT8(record->keypadMatrixText[15])) << "nothing written";
    }
  }
}

// Makes the revision one character longer than the caller's buffer can hold with its NUL.
class FpanelDrvRevisionTooLong : public FpanelDrvLongTexts {
 protected:
  void SetUp() override {
    // Must precede the base set-up, which builds the panel from these settings.
    revisionLength = 255;
    FpanelDrvLongTexts::SetUp();
  }
  void TearDown() override {
    FpanelDrvLongTexts::TearDown();
    // Restored for later tests that rely on 254.
    revisionLength = 254;
  }
};

TEST_F(FpanelDrvRevisionTooLong, LineLongerThanAReadNeverReachesTheCaller) {
  // The reply line (code, 255 characters, line feed) is longer than one read: its first part
  // has no line feed and its rest no function code; both are dropped and the request times out.
  LogCapture capture;
  auto text = std::make_unique<char[]>(255);
  // A marker that shows whether even part of the oversized reply was copied out.
  text[0] = 'x';
  EXPECT_EQ(FP_ERR_TIMEOUT, drv->firmwareRevision(drv, text.get()));
  EXPECT_EQ('x', text[0]);
  EXPECT_TRUE(logged(capture.text(), "FP_DRV: Missing line feed, func=0x83\n")) << capture.text();
  EXPECT_EQ(0u, drv->init(drv)) << "the line recovers";
}

}  // namespace
