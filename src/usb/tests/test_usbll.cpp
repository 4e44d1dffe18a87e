// The USB low level on the simulated controller: the bulk-OUT header path, endpoint operations
// and lock, and the interrupt path with its deferred half.
#include "src/usb/tests/usbll_fixture.h"
#include "src/usb/usbtl.h"
#include "src/utils/tests/log_capture.h"

#include <atomic>
#include <chrono>
#include <thread>

using Reg = sim::SimUsbController::RegAccess;
using Writes = std::vector<Reg>;

namespace {

std::string caseName(const std::string& text) {
  std::string n = text;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

}  // namespace

// ---------------------------------------------------------------- refused headers

struct Refused {
  const char* name;
  std::vector<uint8_t> bytes;
};

class RefusedHeader : public UsbLowLevelFixture, public ::testing::WithParamInterface<Refused> {};

std::vector<uint8_t> withByte(std::vector<uint8_t> h, size_t at, uint8_t v) {
  h[at] = v;
  return h;
}

const std::vector<uint8_t> kGood = UsbLowLevelFixture::message(7, "*IDN?\n");

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedHeader,
    ::testing::Values(Refused{"bTag 0", withByte(withByte(kGood, 1, 0), 2, 0xFF)},
                      Refused{"wrong bTagInverse", withByte(kGood, 2, 0x00)},
                      Refused{"non-zero byte 3", withByte(kGood, 3, 1)},
                      Refused{"MsgID 0", withByte(kGood, 0, 0)},
                      Refused{"MsgID 126", withByte(kGood, 0, 126)},
                      Refused{"MsgID 127", withByte(kGood, 0, 127)},
                      Refused{"unknown MsgID", withByte(kGood, 0, 5)},
                      Refused{"OTS with TransferSize 0", UsbLowLevelFixture::header(1, 9, 0)},
                      // Data and pad would not fit the low level's FIFO count.
                      Refused{"OTS with TransferSize 0x7FFFFFFD", UsbLowLevelFixture::header(1, 9, 0x7FFFFFFD)},
                      Refused{"OTS with TransferSize 0xFFFFFF00", UsbLowLevelFixture::header(1, 9, 0xFFFFFF00)}),
    [](const auto& info) { return caseName(info.param.name); });

TEST_P(RefusedHeader, StallsEndpoint2AndDrainsTheFifo) {
  intDisable(25);  // read the header from the refill, whose result is the header path's
  std::vector<uint8_t> bytes = GetParam().bytes;
  ASSERT_TRUE(usb_.hostOut(bytes));
  EXPECT_EQ(65, refill());
  EXPECT_TRUE(usb_.stalled(2));
  EXPECT_EQ(0u, usb_.ep2Bytes());
  EXPECT_FALSE(locked<bool>([] { return bulkOutTransferInProgress || needToCopyHeader; }));
  EXPECT_FALSE(usb_.hostOut(kGood)) << "the stalled pipe takes nothing";
  intEnable(25);

  // The host clears the halt; the next valid transfer goes through.
  ASSERT_TRUE(clearHalt());
  ASSERT_TRUE(send(message(8, "*RST\n")));
  EXPECT_EQ("*RST\n", readMessage());
}

TEST_F(UsbLowLevelFixture, VendorSpecificHeadersLogTheOpenCase) {
  TestLogCapture log;
  send(withByte(kGood, 0, 126));
  EXPECT_TRUE(log.has("(./src/usbll_sx2:")) << log.text();
  EXPECT_TRUE(usb_.stalled(2));
}

TEST_F(UsbLowLevelFixture, HeaderCutShortByAnEmptyFifoStalls) {
  intDisable(25);
  usb_.hostOut({1, 3, 0xFC, 0, 4, 0, 0, 0});
  EXPECT_EQ(65, refill());
  EXPECT_TRUE(usb_.stalled(2));
  intEnable(25);
}

// Headers mutated at random in their check bytes (MsgID, bTag, bTagInverse, byte 3): each one is
// either taken as the message or trigger it names, or refused with a stall of EP2 and an empty
// FIFO, never anything in between; after the host clears the halt the pipe works again.
TEST_F(UsbLowLevelFixture, RandomHeadersAreTakenOnlyWhenTheyPassTheCheck) {
  uint32_t seed = 0x2545F491u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  int taken = 0, refused = 0;
  for (int round = 0; round < 160; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const uint8_t tag = static_cast<uint8_t>(1 + round % 255);
    std::vector<uint8_t> bytes = message(tag, "*CLS\n");
    const uint32_t r = next();
    const uint8_t value = static_cast<uint8_t>(r >> 8);
    switch (r % 5) {
      case 0: bytes[0] = value; break;
      case 1: bytes[1] = value; break;
      case 2: bytes[2] = value; break;
      case 3: bytes[3] = static_cast<uint8_t>(value & 0x03); break;
      default:  // a consistent tag pair, 0 included
        bytes[1] = static_cast<uint8_t>(value & 0x07);
        bytes[2] = static_cast<uint8_t>(~bytes[1]);
        break;
    }
    if (bytes[0] == TMC_MSG_REQUEST_DEV_DEP_MSG_IN) bytes[0] = 3;  // the IN path is elsewhere
    const bool trigger = bytes[0] == TMC_MSG_TRIGGER;
    if (trigger) bytes.resize(12);  // a TRIGGER carries no data
    const bool valid = (bytes[0] == TMC_MSG_DEV_DEP_MSG_OUT || trigger) && bytes[1] != 0 &&
                       bytes[2] == static_cast<uint8_t>(~bytes[1]) && bytes[3] == 0;

    ASSERT_TRUE(send(bytes));
    if (valid) {
      ++taken;
      EXPECT_FALSE(usb_.stalled(2));
      if (trigger)
        EXPECT_EQ(LEX_GET, readWord());
      else
        EXPECT_EQ("*CLS\n", readMessage());
    } else {
      ++refused;
      EXPECT_TRUE(usb_.stalled(2));
      EXPECT_EQ(0, locked<int32_t>([&] { return rec_->rxBuf->count; })) << "nothing stored";
      ASSERT_TRUE(clearHalt());
    }
    EXPECT_EQ(0u, usb_.ep2Bytes());
    EXPECT_FALSE(locked<bool>([] { return bulkOutTransferInProgress || needToCopyHeader; }));
  }
  EXPECT_GT(taken, 10);
  EXPECT_GT(refused, 10);
  ASSERT_TRUE(send(message(9, "*RST\n")));
  EXPECT_EQ("*RST\n", readMessage());
}

// ---------------------------------------------------------------- accepted headers

TEST_F(UsbLowLevelFixture, MessageReachesTheReaderWithEnd) {
  ASSERT_TRUE(send(message(1, "MEAS?\n")));
  EXPECT_EQ("MEAS?\n", readMessage());
  EXPECT_FALSE(usb_.stalled(2));
  EXPECT_EQ(0u, usb_.ep2Bytes());
}

class SmallBuffer : public UsbLowLevelFixture {
 protected:
  int32_t rxSize() const override { return size_; }
  static inline int32_t size_ = 48;
};

TEST_F(SmallBuffer, OddTransferSizeDrainsItsPadToo) {
  // 48 bytes: token and header fit, the data space (32) is below the DMA's margin.
  intDisable(25);
  usb_.hostOut(message(2, "ABCDE"));
  refill();
  EXPECT_EQ(8, locked<int32_t>([] { return nFifoBytesToDrain; }));
  EXPECT_EQ(1, locked<int>([] { return bulkOutTransferInProgress; }));
  EXPECT_EQ(16, locked<int32_t>([&] { return rec_->rxBuf->count; }));
  intEnable(25);
}

struct Space {
  int32_t rxSize;
  bool trigger;
  bool held;
};

class FreeSpace : public UsbLowLevelFixture, public ::testing::WithParamInterface<Space> {
 protected:
  int32_t rxSize() const override { return GetParam().rxSize; }
};

INSTANTIATE_TEST_SUITE_P(Table, FreeSpace,
                         ::testing::Values(Space{16, false, true}, Space{17, false, true},
                                           Space{18, false, false}, Space{4, true, true},
                                           Space{5, true, true}, Space{6, true, false}),
                         [](const auto& info) {
                           return std::string(info.param.trigger ? "Trigger" : "Ots") + "Free" +
                                  std::to_string(info.param.rxSize);
                         });

TEST_P(FreeSpace, HoldsOffOrStores) {
  const Space c = GetParam();
  intDisable(25);
  usb_.hostOut(c.trigger ? header(128, 4, 0, 0) : message(4, "DATA"));
  refill();
  refill();  // a second attempt while still blocked signals nothing new
  const int32_t stored = locked<int32_t>([&] { return rec_->rxBuf->count; });
  EXPECT_EQ(c.held, locked<bool>([] { return needToCopyHeader != 0; }));
  if (c.held) {
    EXPECT_EQ(0, stored);
    EXPECT_EQ(1, traces("usbll_rxBufFull:calling MEPE with IB_OVERFLOW"));
    EXPECT_EQ(c.trigger ? 0u : 4u, usb_.ep2Bytes()) << "the data wait in the FIFO";
  } else if (c.trigger) {
    EXPECT_EQ(4, stored);
    EXPECT_EQ(0, traces("usbll_rxBufFull:calling MEPE with IB_OVERFLOW"));
    intEnable(25);
    EXPECT_EQ(LEX_GET, readWord());
    EXPECT_TRUE(eventually([&] { return gets_ == 1; }));
  } else {
    EXPECT_EQ(16, stored);
    EXPECT_EQ(1, locked<int>([] { return bulkOutTransferInProgress; }));
    EXPECT_EQ(1, traces("usbll_rxBufFull:calling MEPE with IB_OVERFLOW"));
    EXPECT_FALSE(doubles::hasCall("dma0 4"));
  }
  intEnable(25);
}

class PartlyFree : public UsbLowLevelFixture {
 protected:
  int32_t rxSize() const override { return 1016; }
};

TEST_F(PartlyFree, LongMessageIsMovedInPiecesAsRoomAppears) {
  std::string text(2000, 0);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(send(message(5, text)));
  ASSERT_FALSE(doubles::record().calls.empty());
  EXPECT_TRUE(doubles::hasCall("dma0 960")) << "token and header take 16 of 1016";
  EXPECT_EQ(1040, locked<int32_t>([] { return nFifoBytesToDrain; }));
  EXPECT_EQ(text, readMessage());
  EXPECT_EQ(0, doubles::record().dmaShortfall);
  EXPECT_EQ(0u, usb_.ep2Bytes());
}

TEST_F(UsbLowLevelFixture, SecondHeaderWaitsBehindAHeldOne) {
  locked<int>([] { return tmc488_DriverState = 32; });
  std::vector<uint8_t> both = message(1, "ABCD");
  const std::vector<uint8_t> second = message(2, "WXYZ");
  both.insert(both.end(), second.begin(), second.end());
  ASSERT_TRUE(send(both));
  EXPECT_EQ(1, locked<int>([] { return needToCopyHeader; }));
  EXPECT_EQ(1, locked<int>([] { return uncopiedBulkOutHeader[1]; }));
  EXPECT_EQ(20u, usb_.ep2Bytes()) << "the held transfer's data and the next transfer stay";
  locked<int>([] { return tmc488_DriverState = 0; });
  EXPECT_EQ("ABCD", readMessage());
  EXPECT_EQ("WXYZ", readMessage());
}

// ---------------------------------------------------------------- REQUEST_DEV_DEP_MSG_IN

TEST_F(UsbLowLevelFixture, RequestWhileTheResponseIsCommittedWaitsForTheEmptyFifo) {
  locked<int>([] {
    bulkInTransferInProgress = 1;
    bCommittedBulkInBytes = 1;
    return 0;
  });
  ASSERT_TRUE(send(header(2, 11, 64, 0)));
  EXPECT_FALSE(usb_.stalled(2));
  EXPECT_EQ(1, locked<int>([] { return needToCopyBulkOutHeaderWithIts; }));
  EXPECT_EQ(64u, locked<uint32_t>([] {
              uint32_t v;
              std::memcpy(&v, uncopiedBulkOutHeaderWithIts + 4, 4);
              return v;
            })) << "TransferSize in host order";

  // The bulk-IN FIFO-empty interrupt replays it once the response has left.
  doubles::replayWhenBulkInEmpty();
  EXPECT_TRUE(eventually([] {
    return locked<bool>([] { return !needToCopyBulkOutHeaderWithIts && currentSendDevDepMsg[1] == 11; });
  }));
  EXPECT_EQ(1, locked<int>([] { return bulkInTransferInProgress; }));
  EXPECT_EQ(1, locked<int>([&] { return rec_->itsValid; }));
}

TEST_F(UsbLowLevelFixture, RequestWhileChannel1IsBusyStalls) {
  locked<int>([] {
    bulkInTransferInProgress = 1;
    bCommittedBulkInBytes = 1;
    return 0;
  });
  dma_.setFault(1, sim::HostDmaController::Fault::NeverComplete);
  dcrWrite(0x108, sim::HostDmaController::CR_CE | sim::HostDmaController::CR_TM_SW_MEM_TO_MEM);
  ASSERT_NE(0u, sysDcrDmasrGet() & USBLL_DMASR_CH1_BUSY);
  ASSERT_TRUE(send(header(2, 12, 64, 0)));
  EXPECT_TRUE(usb_.stalled(2));
  EXPECT_EQ(0, locked<int>([] { return needToCopyBulkOutHeaderWithIts; }));
}

// ---------------------------------------------------------------- endpoint operations

struct EndpointOp {
  const char* name;
  std::function<void()> op;
  Writes expected;
};

class EndpointWrites : public UsbLowLevelFixture,
                       public ::testing::WithParamInterface<EndpointOp> {};

const Reg toggleAddr[] = {{true, 0x3A, 0x83}, {true, 0x3B, 0xE6}};

INSTANTIATE_TEST_SUITE_P(
    Table, EndpointWrites,
    ::testing::Values(
        EndpointOp{"stall 6 with flush", [] { usbll_stallEndpoint(6, 1); },
                   {{true, 0x08, 0xE7}, {true, 0x20, 0x40}}},
        EndpointOp{"stall 2 without flush", [] { usbll_stallEndpoint(2, 0); },
                   {{true, 0x06, 0xA7}}},
        EndpointOp{"stall 8 with flush", [] { usbll_stallEndpoint(8, 1); },
                   {{true, 0x09, 0xF6}, {true, 0x20, 0x80}}},
        EndpointOp{"stall 0", [] { usbll_stallEndpoint(0, 1); }, {{true, 0x32, 0xFF}}},
        EndpointOp{"request error", [] { usbll_requestError(); }, {{true, 0x32, 0xFF}}},
        EndpointOp{"unstall 2", [] { usbll_unstallEndpoint(2); },
                   {{true, 0x06, 0xA3}, {true, 0x20, 0x10}, toggleAddr[0], toggleAddr[1],
                    {true, 0x3C, 0x02}, {true, 0x3C, 0x22}}},
        EndpointOp{"unstall 6", [] { usbll_unstallEndpoint(6); },
                   {{true, 0x08, 0xE3}, toggleAddr[0], toggleAddr[1], {true, 0x3C, 0x16},
                    {true, 0x3C, 0x36}}},
        EndpointOp{"unstall 8", [] { usbll_unstallEndpoint(8); },
                   {{true, 0x09, 0xF2}, toggleAddr[0], toggleAddr[1], {true, 0x3C, 0x18},
                    {true, 0x3C, 0x38}}},
        EndpointOp{"unstall invalid", [] { usbll_unstallEndpoint(4); }, {}},
        EndpointOp{"flush 6", [] { usbll_flushFifo(6); }, {{true, 0x20, 0x40}}},
        EndpointOp{"flush invalid", [] { usbll_flushFifo(1); }, {}},
        EndpointOp{"attach", [] { usbll_disconnect(0); }, {{true, 0x01, 0x00}}},
        EndpointOp{"detach", [] { usbll_disconnect(1); }, {{true, 0x01, 0x01}}}),
    [](const auto& info) { return caseName(info.param.name); });

TEST_P(EndpointWrites, WritesTheControllerRegisters) {
  GetParam().op();
  EXPECT_EQ(GetParam().expected, writes());
}

TEST_F(UsbLowLevelFixture, StallWaitsForTheControllerToTakeIt) {
  const auto t0 = std::chrono::steady_clock::now();
  usbll_stallEndpoint(6, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::microseconds(30));
  EXPECT_TRUE(usb_.stalled(6));
  EXPECT_EQ(sim::SimUsbController::InPacket::Stall, usb_.hostIn(6).kind);
}

TEST_F(UsbLowLevelFixture, CommitWithoutDataSendsAZeroLengthPacket) {
  const uint8_t none[1] = {};
  usbll_write(6, none, 0, 1);
  const auto p = usb_.hostIn(6);
  EXPECT_EQ(sim::SimUsbController::InPacket::Data, p.kind);
  EXPECT_TRUE(p.data.empty());
  EXPECT_EQ(1, endOfTransfer);

  for (uint8_t b : {'4', '2', '\n'}) sysOutByte(USBLL_EP6_PORT, b);
  usbll_write(6, none, 0, 0);
  EXPECT_EQ((std::vector<uint8_t>{'4', '2', '\n'}), usb_.hostIn(6).data) << "a short packet";
  EXPECT_EQ(sim::SimUsbController::InPacket::Nak, usb_.hostIn(6).kind);
}

TEST_F(UsbLowLevelFixture, InterruptInWordGoesOutFirstByteFirst) {
  const uint8_t notify[2] = {0x81, 0x42};
  usbll_write(8, notify, 2, 0);
  EXPECT_EQ((std::vector<uint8_t>{0x81, 0x42}), usb_.hostIn(8).data);
}

TEST_F(UsbLowLevelFixture, ControlWriteIsTheDataStage) {
  const uint8_t answer[3] = {1, 2, 3};
  usbll_write(0, answer, 3, 1);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), usb_.ep0Data());
}

struct Drain {
  const char* name;
  size_t hostBytes;
  sim::SimUsbController::Fault fault;
  int32_t reported;
  bool logs;
};

class DrainFifo : public UsbLowLevelFixture, public ::testing::WithParamInterface<Drain> {};

INSTANTIATE_TEST_SUITE_P(
    Table, DrainFifo,
    ::testing::Values(Drain{"empty", 0, sim::SimUsbController::Fault::None, 2, false},
                      Drain{"100 bytes", 100, sim::SimUsbController::Fault::None, 102, false},
                      Drain{"never drains", 8, sim::SimUsbController::Fault::FifoNeverDrains,
                            1538, true}),
    [](const auto& info) { return caseName(info.param.name); });

TEST_P(DrainFifo, ReportsTheBytesRead) {
  intDisable(25);
  if (GetParam().hostBytes) usb_.hostOut(std::vector<uint8_t>(GetParam().hostBytes, 0x55));
  usb_.setFault(GetParam().fault);
  TestLogCapture log;
  int32_t n = -1;
  EXPECT_EQ(0, usbll_drainFifo(2, &n));
  EXPECT_EQ(GetParam().reported, n);
  EXPECT_EQ(GetParam().logs, log.has("Bulk-OUT not empty after 1536 reads")) << log.text();
  if (GetParam().fault == sim::SimUsbController::Fault::None) {
    EXPECT_EQ(0u, usb_.ep2Bytes());
  }
  usb_.setFault(sim::SimUsbController::Fault::None);
  intEnable(25);
}

TEST_F(UsbLowLevelFixture, DrainOfTheBulkInFifoCountsWhatItHeld) {
  int32_t n = -1;
  usbll_drainFifo(6, &n);
  EXPECT_EQ(0, n) << "empty";
  for (int i = 0; i < 3 * 64; ++i) sysOutByte(USBLL_EP6_PORT, 1);
  usbll_drainFifo(6, &n);
  EXPECT_EQ(192, n) << "full at full-speed packet size";
}

struct Counting {
  int32_t packetSize;
  uint32_t bytes;
  uint32_t packets;
};

class PacketCounters : public UsbLowLevelFixture,
                       public ::testing::WithParamInterface<Counting> {};

INSTANTIATE_TEST_SUITE_P(Table, PacketCounters,
                         ::testing::Values(Counting{512, 1024, 3}, Counting{64, 100, 2},
                                           Counting{512, 1000, 2}, Counting{64, 0, 1}),
                         [](const auto& info) {
                           return "Size" + std::to_string(info.param.packetSize) + "Bytes" +
                                  std::to_string(info.param.bytes);
                         });

TEST_P(PacketCounters, CountPackets) {
  wMaxPacketSize = GetParam().packetSize;
  const uint32_t in = usbll_nBulkInPacketsSent(), out = usbll_nBulkOutPacketsReceived();
  usbll_updatePacketsSent(GetParam().bytes);
  usbll_updatePacketsReceived(GetParam().bytes);
  EXPECT_EQ(GetParam().packets, usbll_nBulkInPacketsSent() - in);
  EXPECT_EQ(GetParam().packets, usbll_nBulkOutPacketsReceived() - out);
}

TEST_F(UsbLowLevelFixture, LockNestsAndRefusesAnUnmatchedRelease) {
  EXPECT_EQ(0, usbll_lock());
  EXPECT_EQ(0, usbll_lock());
  EXPECT_EQ(0, usbll_unlock());
  EXPECT_EQ(0, usbll_unlock());
  TestLogCapture log;
  EXPECT_EQ(73, usbll_unlock());
  EXPECT_TRUE(log.has("usbll_unlock(),ct"));
  EXPECT_EQ(0, usbll.lockDepth);
}

TEST_F(UsbLowLevelFixture, LockExcludesOtherTasks) {
  usbll_lock();
  std::atomic<bool> got{false};
  std::thread other([&] {
    usbll_lock();
    got = true;
    usbll_unlock();
  });
  taskDelay(5);
  EXPECT_FALSE(got);
  usbll_unlock();
  other.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(0, usbll.lockDepth);
}

TEST_F(UsbLowLevelFixture, InterruptMaskingNests) {
  EXPECT_EQ(1, usbInterruptsEnabled) << "the driver's start enables once";
  usbll_disableInterrupts();
  usbll_disableInterrupts();
  usbll_enableInterrupts();
  EXPECT_EQ(0, usbInterruptsEnabled);
  EXPECT_EQ(0u, sysDcrRead(DCR_UIC0_ER) & USBLL_UIC_EXT0);
  usb_.raise(0x02);
  intDrain();
  EXPECT_TRUE(usb_.interruptAsserted()) << "masked: nobody took the cause";
  usbll_enableInterrupts();
  intDrain();
  EXPECT_FALSE(usb_.interruptAsserted());
}

TEST_F(UsbLowLevelFixture, BulkInEmptyFollowsTheFlag) {
  EXPECT_EQ(1, usbll_bulkInEmpty(6));
  sysOutByte(USBLL_EP6_PORT, 1);
  EXPECT_EQ(0, usbll_bulkInEmpty(6));
  locked<int>([] { return dmaChan1Active = 1; });
  usbll_write(6, nullptr, 0, 0);
  usb_.hostIn(6);
  EXPECT_EQ(0, usbll_bulkInEmpty(6)) << "while channel 1 runs";
  dmaChan1Active = 0;
}

TEST_F(UsbLowLevelFixture, SetupFieldsComeInHostOrder) {
  intDisable(25);
  usb_.hostSetup({0xA1, 0x07, 0x34, 0x12, 0x02, 0x00, 0x01, 0x00});
  uint8_t b[8] = {};
  EXPECT_EQ(0, usbll_getSetupData(b));
  uint16_t wValue, wIndex, wLength;
  std::memcpy(&wValue, b + 2, 2);
  std::memcpy(&wIndex, b + 4, 2);
  std::memcpy(&wLength, b + 6, 2);
  EXPECT_EQ(0xA1, b[0]);
  EXPECT_EQ(0x1234, wValue);
  EXPECT_EQ(2, wIndex);
  EXPECT_EQ(1, wLength);
  intEnable(25);
}

TEST_F(UsbLowLevelFixture, InterfaceInformationFromTheDescriptors) {
  uint8_t info[USB_IFINFO_BYTES] = {};
  std::strcpy(reinterpret_cast<char*>(info), "other");
  usbll_getInterfaceInfo(nullptr, info);
  for (int i = USB_IFINFO_NUM_ENDPOINTS; i < USB_IFINFO_BYTES; ++i) ASSERT_EQ(0, info[i]);

  std::strcpy(reinterpret_cast<char*>(info), "tmc488");
  usbll_getInterfaceInfo(nullptr, info);
  uint32_t n;
  std::memcpy(&n, info + USB_IFINFO_NUM_ENDPOINTS, 4);
  EXPECT_EQ(3u, n);
  EXPECT_EQ(0xFE, info[36]);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 2, 6, 8}),
            (std::vector<int>{info[39], info[40], info[41], info[42], info[43], info[44]}));
  uint32_t high, full;
  const uint8_t* ep8 = info + USB_IFINFO_ENTRIES + 8 * USB_IFINFO_ENTRY_BYTES;
  std::memcpy(&high, ep8 + USB_IFINFO_CAP_HIGH, 4);
  std::memcpy(&full, ep8 + USB_IFINFO_CAP_FULL, 4);
  EXPECT_EQ(1024u, high);
  EXPECT_EQ(128u, full);
  EXPECT_EQ(0x88, ep8[2]);
  EXPECT_EQ(1, info[USB_IFINFO_ENTRIES + 6 * USB_IFINFO_ENTRY_BYTES + USB_IFINFO_FLAG]);
}

// ---------------------------------------------------------------- interrupt path

UsbServiceMsg busActivity() {
  UsbServiceMsg m{};
  m.reason = USBTL_REASON_INTERRUPT;
  m.kind = UsbLLint_Suspend;
  m.event = 0xFFFF;
  m.status = 0x02;
  return m;
}

TEST_F(UsbLowLevelFixture, BusActivityMeansSuspendOnlyAfterTraffic) {
  hostCpuBusActivity = 0;
  UsbServiceMsg quiet = busActivity();
  quiet.kind = 0;
  usbll_interruptDPC(&quiet);
  EXPECT_EQ(1, quiet.handled) << "no traffic since the last: no suspend";

  usb_.raise(0x20);  // traffic: a FLAGS interrupt
  intDrain();
  ASSERT_EQ(1, hostCpuBusActivity);
  UsbServiceMsg after = busActivity();
  after.kind = 0;
  usbll_interruptDPC(&after);
  EXPECT_EQ(0, after.handled);
  EXPECT_EQ(UsbLLint_Suspend, after.kind);
  EXPECT_EQ(0, hostCpuBusActivity);
}

struct Speed {
  bool high;
  Writes lengths;
  int32_t fifo;
};

class Enumeration : public UsbLowLevelFixture, public ::testing::WithParamInterface<Speed> {};

INSTANTIATE_TEST_SUITE_P(
    Table, Enumeration,
    ::testing::Values(Speed{false,
                            {{true, 0x0A, 0x50}, {true, 0x0B, 0x40}, {true, 0x0E, 0xA0},
                             {true, 0x0F, 0x40}},
                            192},
                      Speed{true,
                            {{true, 0x0A, 0x52}, {true, 0x0B, 0x00}, {true, 0x0E, 0xA2},
                             {true, 0x0F, 0x00}},
                            1536}),
    [](const auto& info) { return std::string(info.param.high ? "High" : "Full"); });

TEST_P(Enumeration, SetsPacketLengthsForTheSpeed) {
  fifoSize = 0;
  usb_.enumerate(GetParam().high);
  // The flush is the speed change's last register write, made after the sizes are set; seeing
  // it through the controller's lock orders the reads below after the driver's writes.
  Writes w;
  ASSERT_TRUE(eventually([&] {
    w = writes();
    return w.size() >= 5 && w[4] == Reg{true, 0x20, 0xD0};
  })) << ::testing::PrintToString(writes());
  EXPECT_EQ(GetParam().fifo, fifoSize);
  EXPECT_EQ(GetParam().high ? 1 : 0, inHighSpeedConfig);
  EXPECT_EQ(GetParam().lengths, Writes(w.begin(), w.begin() + 4));
  EXPECT_EQ((Reg{true, 0x20, 0xD0}), w[4]) << "all FIFOs flushed";
}

TEST_F(UsbLowLevelFixture, TwoStatusBitsInOneMessageAreReported) {
  TestLogCapture log;
  UsbServiceMsg m{};
  m.reason = USBTL_REASON_INTERRUPT;
  m.status = 0x41;
  usbll_interruptDPC(&m);
  EXPECT_TRUE(log.has("unexpected interruptStatus,= 0x41")) << log.text();
  UsbServiceMsg one{};
  one.reason = USBTL_REASON_INTERRUPT;
  one.status = 0x01;
  usbll_interruptDPC(&one);
  EXPECT_EQ(1, traces("ll_DPC:unexpected interruptStatus"));
}

TEST_F(UsbLowLevelFixture, UnhandledCauseBitsAreDropped) {
  EXPECT_EQ(0, usbll_isr(0x0118));  // 0x08, 0x10 and the high byte only
}

TEST_F(UsbLowLevelFixture, DmaCompletionBecomesAnEndpointEvent) {
  readLength = 960;
  sysDcrWrite(DCR_DMACR0 + 1, 0);
  UsbServiceMsg m{};
  m.reason = USBTL_REASON_INTERRUPT;
  m.event = 0x10;
  m.status = USBLL_DMASR_CH0_EOT;
  usbll_interruptDPC(&m);
  EXPECT_EQ(0, m.handled);
  EXPECT_EQ(2, m.endpoint);
  EXPECT_EQ(UsbLLint_Endpt, m.kind);
  EXPECT_EQ(960u, m.rxBytes);
}

TEST(UsbLowLevelStart, FailuresOfTheLayersBelow) {
  freshPlatform();
  for (int failing : {0, 1, 2}) {
    doubles::reset();
    if (failing == 0) doubles::record().descriptorBytes = 0;
    if (failing == 1) doubles::record().drvInitResult = -1;
    if (failing == 2) persistentUsbInterrupt = 1;
    void* rec = nullptr;
    EXPECT_EQ(73, usbll_init(0, &rec, nullptr, nullptr, nullptr, nullptr)) << failing;
    EXPECT_EQ(&usbll, rec);
    inet_closeMutex(usbll.mutex);
  }
}

TEST(UsbControllerWindow, BoardWordAndReadyStayVisible) {
  freshPlatform();
  sim::HostBoardConfig config(0x4320);
  sim::HostGpio gpio;
  ASSERT_EQ(OK, config.map());
  ASSERT_EQ(OK, gpio.map());
  sim::SimUsbController usb;
  usb.attach(nullptr, &gpio, nullptr);
  ASSERT_EQ(OK, usb.map(&config));
  EXPECT_EQ(0x4320, sysInWord(BOARD_CFG_ADDRESS)) << "the configuration word keeps answering";
  EXPECT_NE(0u, sysInLong(GPIO0_IR) & sim::SimUsbController::GPIO_READY);
  usb.setFault(sim::SimUsbController::Fault::NotReady);
  EXPECT_EQ(0u, sysInLong(GPIO0_IR) & sim::SimUsbController::GPIO_READY);
  usb.unmap();
  // An interrupt routine of an earlier case, still connected, may be reading the controller: it
  // ends before the controller goes.
  intDrain();
  EXPECT_EQ(0x4320, sysInWord(BOARD_CFG_ADDRESS)) << "and is served by itself again";
}
