// SCPI over USB end to end in one process: the manager's USB remote interface over the whole
// stack (driver, class layer, transport, low level, SX2 driver, DMA channels, descriptors) on
// the simulated USB controller, DMA controller and interrupt controller, driven by the
// simulated USBTMC host, at high and at full speed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/nvRam.h"
#include "board/sysLib.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "manager/NoxManager.h"
#include "manager/servers/NoxUsbRemote.h"
#include "manager/tests/manager_env.h"
#include "platform/interrupts.h"
#include "platform/tests/kernel_fixture.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostUsbController.h"
#include "sim/peers/usbBenchHost.h"
#include "sim/peers/usbtmcHost.h"
#include "src/usb/dma.h"
#include "src/usb/sx2.h"
#include "src/usb/tmc488.h"
#include "src/usb/usbhist.h"

namespace {

// The serial number is the one SetUp writes to non-volatile memory. The last field may be anything
// without a comma, and the newline is part of the match.
const std::regex kIdentity("Quantrel Technologies,Q7732A,US12345678,[^,]*\n");

// Brings up the whole stack for each case and takes it down again. The parameter is the bus speed:
// true for high, false for full.
class UsbEndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    wipeSave();
    // Each case starts from power-up: no USB interrupt connected from the last one.
    for (int v : {5, 6, 25, 30}) intDisable(v);
    // The driver layers keep their state in globals that survive from case to case, so they are
    // put back by hand before anything starts.
    hostCpu = Sx2HostCpu{};
    usbll_resetState();
    dmaResetState();
    persistentUsbInterrupt = 0;
    sx2IntEnableShadow = 0xBE;
    tmc488_DriverState = 0;
    sysClockConfigSet(SysClockConfig{});
    // The simulated bus must be mapped before the board libraries below are initialised on it.
    iic = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
    ASSERT_EQ(iic->map(), OK);
    ASSERT_EQ(iicLibInit(), 0);
    ASSERT_EQ(eepromLibInit(), 0);
    ASSERT_EQ(sysIICInit(), 0);
    ASSERT_EQ(OK, uic.claim());
    ASSERT_EQ(OK, dma.claim());
    // The simulated parts are claimed and wired together before the controller is mapped, and all
    // of them stand before NoxInit runs.
    dma.attachUic(&uic);
    ASSERT_EQ(OK, gpio.map());
    controller.attach(&dma, &gpio, &uic);
    ASSERT_EQ(OK, controller.map());
    ASSERT_TRUE(NoxInit());
    std::string serial = "US12345678";
    // Written before the interface starts; the host later meets it both in string descriptor 3 and
    // in the *IDN? answer.
    ASSERT_EQ(0, ppmcNvProductSerialNumberWrite(serial.data(), static_cast<int>(serial.size())));
    usb = std::make_unique<NoxUsbRemote>(noxManager);
    // Both buffers are 32768 bytes; the long-message tests choose their lengths to exceed this.
    ASSERT_EQ(0, usb->Start(0x8000, 0x8000));
    host.setTimeoutMs(20000);  // a bound only: a loaded machine parses 100 kB slowly
    if (enumerateInSetUp) {
      ASSERT_TRUE(host.enumerate(GetParam())) << host.lastError();
    }
    // Taken after start-up and enumeration, so TearDown compares only what the test body caused.
    stops = histStopCount;
  }
  void TearDown() override {
    EXPECT_EQ(stops, histStopCount) << "a consistency stop was reached";
    // The trace is printed only for a failed case, while the stack is still up.
    if (HasFailure()) hist_print(0);
    // The remote interface was built on noxManager, so it goes before the manager is deleted.
    usb.reset();
    delete noxManager;
    noxManager = nullptr;
    // These globals would otherwise still point into the deleted case when the next one
    // initialises.
    istateHandle = nullptr;
    memMgrHandle = nullptr;
    hrScpiHandle = nullptr;
    // Taken down in reverse: the controller first, then the parts attached to it.
    controller.unmap();
    gpio.unmap();
    dma.release();
    uic.release();
    iic.reset();
  }

  // The transfer finished on the device's side (its FIFO-empty interrupt ran).
  static bool idle() {
    return eventually([] {
      // The flag is changed by the device's side, so it is read with interrupts locked.
      const int key = intLock();
      const bool done = !bulkInTransferInProgress;
      intUnlock(key);
      return done;
    });
  }

  // Failures are recorded without ending the test, and a missing answer comes back as an empty
  // string. Waiting for idle() keeps the caller's next step from overlapping the end of this
  // transfer.
  std::string ask(const std::string& text, uint32_t maxSize = 4096) {
    const auto answer = host.query(text, maxSize);
    // Only the start of the text is shown, as some tests send 100 kB.
    EXPECT_TRUE(answer.has_value()) << "no answer to " << text.substr(0, 40) << ": "
                                     << host.lastError();
    EXPECT_TRUE(idle());
    return answer.value_or("");
  }

  TestHardware hw;
  std::unique_ptr<sim::HostBoardIic> iic;
  sim::SimUic uic;
  sim::HostDmaController dma;
  sim::HostGpio gpio;
  sim::SimUsbController controller;
  // Bound to controller, which therefore has to be declared above it.
  sim::UsbtmcHost host{controller};
  std::unique_ptr<NoxUsbRemote> usb;
  uint32_t stops = 0;
  bool enumerateInSetUp = true;
};

// The bench's host enumerates by itself and takes the bench control's `usb` commands.
class UsbBenchCommands : public UsbEndToEnd {
 protected:
  // The constructor runs before SetUp, so the flag is in place when SetUp looks at it.
  UsbBenchCommands() { enumerateInSetUp = false; }
};

INSTANTIATE_TEST_SUITE_P(Speeds, UsbBenchCommands, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "HighSpeed" : "FullSpeed"; });

INSTANTIATE_TEST_SUITE_P(Speeds, UsbEndToEnd, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "HighSpeed" : "FullSpeed"; });

}  // namespace

TEST_P(UsbEndToEnd, TheHostSeesTheDescriptorSet) {
  const std::vector<uint8_t> set(descriptorTable, descriptorTable + nDescriptorBytes);
  EXPECT_EQ(std::vector<uint8_t>(set.begin(), set.begin() + 18), host.deviceDescriptor());
  // The high-speed configuration starts at byte 28 and the full-speed one 39 bytes later, at 67.
  // Whichever the bus does not use is served as the other-speed descriptor.
  const size_t current = GetParam() ? 28 : 67, other = GetParam() ? 67 : 28;
  EXPECT_EQ(std::vector<uint8_t>(set.begin() + long(current), set.begin() + long(current) + 39),
            host.configurationDescriptor());
  ASSERT_EQ(39u, host.otherSpeedDescriptor().size());
  // The same bytes go out under type 7, other-speed configuration, so the type is checked on its
  // own rather than by comparing the whole set.
  EXPECT_EQ(7, host.otherSpeedDescriptor()[1]);
  // Byte 22 is 9 for the configuration, 9 for the interface and 4 into the first endpoint: the low
  // byte of its packet size.
  EXPECT_EQ(set[other + 22], host.otherSpeedDescriptor()[22]);
  EXPECT_EQ("Quantrel Technologies", host.stringDescriptor(1));
  EXPECT_EQ("Q7732A", host.stringDescriptor(2));
  EXPECT_EQ("US12345678", host.stringDescriptor(3));
  EXPECT_EQ("tmc488", host.stringDescriptor(4));
  EXPECT_EQ(1, controller.configuration());
  EXPECT_EQ(GetParam() ? 512 : 64, wMaxPacketSize);
  // 1536 bytes at high speed and 192 at full speed.
  EXPECT_EQ(3 * wMaxPacketSize, fifoSize);
}

TEST_P(UsbEndToEnd, IdentityAndErrorQueue) {
  EXPECT_TRUE(std::regex_match(ask("*IDN?\n"), kIdentity));
  ASSERT_TRUE(host.write("*XYZ\n"));
  // rfind with position 0 tests the prefix only, so the wording of the error is left open.
  EXPECT_EQ(0u, ask("SYST:ERR?\n").rfind("-113,", 0));
  // 32 is the command error bit. Reading the register clears it, so the +32 further down comes
  // from the later messages.
  EXPECT_EQ("+32\n", ask("*ESR?\n"));
  EXPECT_TRUE(std::regex_match(ask("*IDN?\n"), kIdentity));
  // A later unit that fails still ends the response of the first, and the exchange goes on.
  EXPECT_EQ("1996.0\n", ask("SYST:VERS?;BOGUS;SYST:VERS?\n"));
  // By SCPI's path rule the second unit is looked up below SYST, as SYST:SYST:VERS?, and fails.
  // That is why one answer comes back and the command error is set again.
  EXPECT_EQ("1996.0\n", ask("SYST:VERS?;SYST:VERS?\n"));
  EXPECT_EQ("+32\n", ask("*ESR?\n"));
  EXPECT_TRUE(std::regex_match(ask("*IDN?\n"), kIdentity));
}

TEST_P(UsbEndToEnd, AMessageLongerThanTheReceiveBuffer) {
  std::string text;
  while (text.size() < 100000) text += "*CLS;";
  text += "*IDN?\n";
  EXPECT_TRUE(std::regex_match(ask(text), kIdentity));
}

TEST_P(UsbEndToEnd, AResponseLongerThanTheTransmitBufferComesOverSeveralRequests) {
  std::string text, expected;
  // 12000 answers of 3 characters make 36000 bytes, more than the 32768 of the transmit buffer. At
  // 4096 per request the host has to ask at least nine times.
  for (int i = 0; i < 12000; ++i) {
    text += "*ESR?;";
    expected += "+0;";
  }
  // The last separator becomes the terminator, in the command and in the expected answer alike.
  text.back() = '\n';
  expected.back() = '\n';
  const std::string answer = ask(text, 4096);
  EXPECT_GT(answer.size(), 0x8000u);
  // Compared as a bool so that a mismatch does not print two strings of 36000 characters.
  EXPECT_TRUE(answer == expected) << answer.size() << " bytes, " << answer.substr(0, 60);
}

TEST_P(UsbEndToEnd, AbortBulkOutMidTransferThenTheNextMessageParses) {
  const uint8_t tag = host.nextTag();
  // The header announces 8000 bytes but only 611 follow, 11 of text and 600 semicolons, so the
  // device is left in the middle of the transfer.
  std::vector<uint8_t> part = sim::UsbtmcHost::header(1, tag, 8000, 1);
  const std::string start = "*IDN?;*CLS;";
  part.insert(part.end(), start.begin(), start.end());
  part.resize(part.size() + 600, ';');
  ASSERT_TRUE(host.rawOut(part));
  // The abort names the tag of the transfer it ends, so the tag is kept from above.
  const auto r = host.initiateAbortBulkOut(tag);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(sim::UsbtmcHost::STATUS_SUCCESS, r.status());
  sim::UsbtmcHost::Result check;
  // The abort may still be pending after it was accepted, so the status is polled until it is
  // final.
  ASSERT_TRUE(eventually([&] {
    check = host.checkAbortBulkOutStatus();
    return check.ok && check.status() != sim::UsbtmcHost::STATUS_PENDING;
  }));
  EXPECT_EQ(sim::UsbtmcHost::STATUS_SUCCESS, check.status());
  // Bulk-OUT is freed from its halt before the next message is sent. The identity that follows
  // shows that nothing of the aborted text reaches the parser.
  ASSERT_TRUE(host.clearHalt(0x02));
  EXPECT_TRUE(std::regex_match(ask("*IDN?\n"), kIdentity));
}

TEST_P(UsbEndToEnd, ATransferSizeLargerThanSentIsAborted) {
  EXPECT_TRUE(std::regex_match(ask("*IDN?\n"), kIdentity));
  const uint8_t tag = host.nextTag();
  std::vector<uint8_t> b = sim::UsbtmcHost::header(1, tag, 5000, 1);
  b.insert(b.end(), 100, ' ');
  ASSERT_TRUE(host.rawOut(b));
  // 5000 bytes were announced and 100 sent. Here the host helper returns one final status, so the
  // test does no polling of its own.
  EXPECT_EQ(sim::UsbtmcHost::STATUS_SUCCESS, host.abortBulkOut(tag));
  EXPECT_TRUE(std::regex_match(ask("*IDN?\n"), kIdentity));
}

TEST_P(UsbEndToEnd, AbortBulkInMidResponse) {
  std::string text;
  // The answers come to 12000 bytes, which takes many packets at either speed.
  for (int i = 0; i < 4000; ++i) text += "*ESR?;";
  text.back() = '\n';
  ASSERT_TRUE(host.write(text));
  // The device sends what the parser has made so far: the host asks again until it holds a
  // packet of a transfer that has more to come, and aborts that one.
  bool caught = false;
  for (int tries = 0; tries < 100 && !caught; ++tries) {
    // Asks for more than the whole answer, so the size requested never cuts a transfer short.
    ASSERT_TRUE(host.requestIn(100000));
    for (;;) {
      sim::SimUsbController::InPacket p;
      ASSERT_TRUE(eventually([&] {
        p = controller.hostIn(6);
        return p.kind == sim::SimUsbController::InPacket::Data;
      }));
      // A short packet ends the transfer. It is too late to abort that one, so the outer loop
      // requests again.
      if (int(p.data.size()) < host.packetSize()) break;
      // A full packet with another already waiting proves that the transfer is still under way.
      if (controller.inPacketsWaiting(6) > 0) {
        caught = true;
        break;
      }
    }
  }
  ASSERT_TRUE(caught);
  EXPECT_EQ(sim::UsbtmcHost::STATUS_SUCCESS, host.abortBulkIn());
  EXPECT_FALSE(controller.stalled(6));
  EXPECT_TRUE(std::regex_match(ask("*IDN?\n"), kIdentity));
}

TEST_P(UsbEndToEnd, InitiateClearWithCheckClearStatus) {
  ASSERT_TRUE(host.write("*IDN?\n"));  // an answer waits to be read
  const auto r = host.initiateClear();
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(sim::UsbtmcHost::STATUS_SUCCESS, r.status());
  sim::UsbtmcHost::Result check;
  ASSERT_TRUE(eventually([&] {
    check = host.checkClearStatus();
    return check.ok && check.status() != sim::UsbtmcHost::STATUS_PENDING;
  }));
  EXPECT_EQ(sim::UsbtmcHost::STATUS_SUCCESS, check.status());
  ASSERT_TRUE(host.clearHalt(0x02));
  // The first answer was never read. One plain identity here shows that the clear dropped it and
  // that the exchange starts afresh.
  EXPECT_TRUE(std::regex_match(ask("*IDN?\n"), kIdentity));
}

struct BadHeader {
  const char* name;
  // Gets a fresh valid tag, which a case may ignore in order to break the header.
  std::vector<uint8_t> (*make)(uint8_t tag);
};

TEST_P(UsbEndToEnd, BadHeadersStallBulkOutAndTheHostRecovers) {
  const BadHeader cases[] = {
      {"bad bTag", [](uint8_t) { return sim::UsbtmcHost::header(1, 0, 4, 1); }},
      {"bad bTagInverse",
       [](uint8_t t) {
         auto h = sim::UsbtmcHost::header(1, t, 4, 1);
         // This byte should hold the complement of the tag. A byte never equals its own
         // complement, so the tag itself is wrong for every value.
         h[2] = t;
         return h;
       }},
      {"TransferSize 0", [](uint8_t t) { return sim::UsbtmcHost::header(1, t, 0, 1); }},
      {"vendor MsgID", [](uint8_t t) { return sim::UsbtmcHost::header(126, t, 4, 1); }},
  };
  for (const BadHeader& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = c.make(host.nextTag());
    b.insert(b.end(), {'*', 'C', 'L', 'S'});
    host.rawOut(b);
    ASSERT_TRUE(eventually([this] { return controller.stalled(2); }));
    // While the endpoint is stalled even a correct header is refused; only clearHalt opens it
    // again.
    EXPECT_FALSE(host.rawOut(sim::UsbtmcHost::header(1, host.nextTag(), 4, 1)));
    ASSERT_TRUE(host.clearHalt(0x02));
    EXPECT_TRUE(std::regex_match(ask("*IDN?\n"), kIdentity));
  }
}

TEST_P(UsbEndToEnd, ReadStatusByteAndItsInterruptInAnswer) {
  auto s = host.readStatusByte();
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(sim::UsbtmcHost::STATUS_SUCCESS, s.status);
  // 0x10 is MAV, which must be clear while no answer waits.
  EXPECT_EQ(0, s.stb & 0x10);
  ASSERT_TRUE(host.write("*IDN?\n"));  // the answer waits: MAV
  ASSERT_TRUE(eventually([this] {
    const auto t = host.readStatusByte();
    // A negative value would have the 0x10 bit set as well (-1 does), so it is ruled out before
    // the mask is applied.
    return t.ok && t.stb >= 0 && (t.stb & 0x10);
  }));
  ASSERT_TRUE(host.read().has_value());
  ASSERT_TRUE(idle());
  const auto caps = host.getCapabilities();
  ASSERT_TRUE(caps.ok);
  EXPECT_EQ(0x18u, caps.data.size());
  EXPECT_EQ(sim::UsbtmcHost::STATUS_SUCCESS, caps.status());
  EXPECT_EQ(sim::UsbtmcHost::STATUS_SUCCESS, host.indicatorPulse().status());
}

TEST_P(UsbEndToEnd, AQueryLeavesTheCoresStepsInTheTraceHistory) {
  // Empties the history so that the entries found below belong to this query.
  hist_init();
  EXPECT_TRUE(std::regex_match(ask("*IDN?\n"), kIdentity));
  // The parser's reads, and MAV set while the answer is queued and cleared once it has gone.
  bool read = false, mavSet = false, mavCleared = false;
  EXPECT_TRUE(eventually([&] {
    const int key = intLock();
    // The history is a ring: the walk goes from histstart up to, not including, histidx and wraps
    // at HIST_SIZE. Interrupts stay locked so that no entry is added meanwhile.
    for (uint32_t i = histstart; i != histidx; i = (i + 1) % HIST_SIZE) {
      const std::string text = histbuf[i].text ? histbuf[i].text : "";
      read |= text == "coreGetChar,ret, getChar=" && histbuf[i].value == '*';
      mavSet |= text == "IntSpollSet: bitPattern=" && histbuf[i].value == 0x10;
      // A clear counts only once MAV has been seen set; one logged before that says nothing about
      // this answer.
      mavCleared |= mavSet && text == "IntSpollClear: bitPattern=" && histbuf[i].value == 0x10;
    }
    intUnlock(key);
    return read && mavSet && mavCleared;
  }));
  // Checked one by one so that a failure tells which step is missing.
  EXPECT_TRUE(read);
  EXPECT_TRUE(mavSet);
  EXPECT_TRUE(mavCleared);
}

TEST_P(UsbEndToEnd, RemoteEnableLocalLockoutAndGoToLocal) {
  EXPECT_EQ(sim::UsbtmcHost::STATUS_SUCCESS, host.renControl(true).status());
  // The bulk exchange must work with remote enabled as well as after it has been switched off
  // again below.
  EXPECT_TRUE(std::regex_match(ask("*IDN?\n"), kIdentity));
  EXPECT_EQ(sim::UsbtmcHost::STATUS_SUCCESS, host.localLockout().status());
  EXPECT_EQ(sim::UsbtmcHost::STATUS_SUCCESS, host.goToLocal().status());
  EXPECT_EQ(sim::UsbtmcHost::STATUS_SUCCESS, host.renControl(false).status());
  EXPECT_TRUE(std::regex_match(ask("*IDN?\n"), kIdentity));
}

TEST_P(UsbEndToEnd, SuspendAndResume) {
  EXPECT_TRUE(std::regex_match(ask("*IDN?\n"), kIdentity));
  host.suspend();
  // The device takes the suspend on its transport thread; the host resumes once it has (and
  // gives it the time a host leaves after resume before the next transfer).
  ASSERT_TRUE(eventually([] {
    // Polls the trace for the text logged on entering suspend, stopping at the first match.
    // Resuming before that would test nothing.
    const int key = intLock();
    bool seen = false;
    for (uint32_t i = histstart; i != histidx && !seen; i = (i + 1) % HIST_SIZE)
      seen = histbuf[i].text && std::strcmp(histbuf[i].text, "Entering Suspended State") == 0;
    intUnlock(key);
    return seen;
  }));
  taskDelay(10);
  host.resume();
  taskDelay(10);
  EXPECT_TRUE(std::regex_match(ask("*IDN?\n"), kIdentity));
}

TEST_P(UsbBenchCommands, WriteReadStatusByteClearAndAbort) {
  sim::UsbBenchHost bench(controller);
  // Before start() a command has to answer with an error rather than wait for a device.
  EXPECT_EQ("error the USB host has not enumerated the meter", bench.command("read"));
  bench.start(GetParam(), 5000);
  ASSERT_TRUE(eventually([&] { return bench.enumerated(); }, 1000));
  EXPECT_EQ(GetParam(), controller.highSpeedBus());
  EXPECT_EQ("ok 0", bench.command("stb"));
  EXPECT_EQ("ok", bench.command("write *IDN?"));
  // The bench prints the status byte in decimal: 16 is 0x10.
  ASSERT_TRUE(eventually([&] { return bench.command("stb") == "ok 16"; }));  // MAV
  const std::string answer = bench.command("read");
  // Drops the leading "ok " and puts back the newline that the pattern demands and the bench's
  // reply lacks.
  EXPECT_TRUE(std::regex_match(answer.substr(3) + "\n", kIdentity)) << answer;
  EXPECT_EQ("ok", bench.command("write *XYZ"));
  EXPECT_EQ("ok", bench.command("clear"));
  EXPECT_EQ("ok bulk-out 0x80 bulk-in 0x80", bench.command("abort"));  // nothing to abort: FAILED
  EXPECT_EQ("ok", bench.command("write *IDN?"));
  EXPECT_EQ(0u, bench.command("read").rfind("ok Quantrel Technologies,", 0));
  EXPECT_EQ("error usb write needs a text", bench.command("write"));
  // A word the bench does not know must also give a reply beginning with "error ".
  EXPECT_EQ(0u, bench.command("reset").rfind("error ", 0));
}

// A long request/answer loop, the host sending each query and its request back to back and
// taking the answer as soon as it is there: a message must never be lost on the way to the
// parser however the host's packets meet the firmware's receive completion.
TEST_P(UsbEndToEnd, AQueryLoopLosesNoMessage) {
  // Ends after 15 seconds or 50000 rounds, whichever comes first, so a slow machine runs fewer
  // rounds instead of failing.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  for (int round = 0; round < 50000 && std::chrono::steady_clock::now() < until; ++round) {
    // Keeps the value between 0 and 29999. It differs from round to round, so a lost or repeated
    // message shows up as a wrong number.
    const std::string value = std::to_string(round % 30000);
    // The second colon starts again from the root; without it the query would be looked up below
    // STAT:DEV.
    const std::string text = ":STAT:DEV:ENAB " + value + ";:STAT:DEV:ENAB?\n";
    const uint8_t outTag = host.nextTag();
    std::vector<uint8_t> out = sim::UsbtmcHost::header(1, outTag, uint32_t(text.size()), 1);
    out.insert(out.end(), text.begin(), text.end());
    // Pads the transfer to a multiple of four: for value 0, 12 + 33 = 45 bytes become 48. The
    // header still says 33, so the padding is not taken as text.
    out.resize((out.size() + 3) & ~size_t(3), 0);
    ASSERT_TRUE(controller.hostOut(out)) << "round " << round;
    const uint8_t inTag = host.nextTag();
    // Sent without waiting for the query to be parsed, which puts the two transfers as close
    // together as the host can.
    ASSERT_TRUE(controller.hostOut(sim::UsbtmcHost::header(2, inTag, 64, 0))) << "round " << round;
    std::vector<uint8_t> in;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const sim::SimUsbController::InPacket p = controller.hostIn(6);
      ASSERT_NE(sim::SimUsbController::InPacket::Stall, p.kind) << "round " << round;
      if (p.kind == sim::SimUsbController::InPacket::Data) {
        in.insert(in.end(), p.data.begin(), p.data.end());
        // A packet below the full size ends the answer. The longest, "+29999\n" behind 12 header
        // bytes, is 19 bytes and fits in one packet at either speed.
        if (int(p.data.size()) < wMaxPacketSize) break;
        continue;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no answer in round " << round;
      // Polls without sleeping, so the answer is taken as soon as it is there.
      std::this_thread::yield();
    }
    ASSERT_GE(in.size(), 12u) << "round " << round;
    EXPECT_EQ(2, in[0]);
    // The tag ties the answer to this round's request and not to an earlier one.
    ASSERT_EQ(inTag, in[1]) << "round " << round;
    // The length is little-endian in bytes 4 to 7. The top byte is widened before the shift, since
    // an int could overflow there.
    const size_t size = in[4] | in[5] << 8 | in[6] << 16 | size_t(in[7]) << 24;
    // Checked before the string below is cut out, so a wrong length cannot reach past the received
    // bytes.
    ASSERT_LE(12 + size, in.size()) << "round " << round;
    ASSERT_EQ("+" + value + "\n", std::string(in.begin() + 12, in.begin() + 12 + long(size)))
        << "round " << round;
  }
}
