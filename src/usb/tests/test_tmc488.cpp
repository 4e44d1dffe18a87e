// The USBTMC class layer over the scripted lower layer: open and close, the receive path, the
// bulk-OUT abort and discard, the transmit path and the direct write.
#include "src/usb/tests/tmc488_fixture.h"

#include "platform/busmem.h"
#include "platform/tasks.h"
#include "src/usb/usbirq.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

using scripted::lower;

// The tests play the USB host against the class layer. For reception, hostSendOut queues bulk-OUT
// bytes, pumpIsr lets the interrupt side move them into rxBuf, and get() or readMessage() consumes
// them. For transmission, put() and hostRequestIn() may come in either order; once both are there
// a transfer is recorded, and completeTransfer() finishes it and releases its bytes. Calls that
// take a locked flag may return with the lock held, so unlockIfHeld() must follow before the test
// goes on. The test data are letters that depend on index and seed, so lost, repeated or shifted
// bytes show up in a comparison.
std::string pattern(size_t n, unsigned seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + seed) % 26);
  return s;
}

// --- record and open ---

using Tmc488Open = Tmc488Fixture;

TEST_F(Tmc488Open, SecondOpenGivesNullAndStillClearsTheLowLevelFlags) {
  // The flags are shared with the interrupt side, so they are set as one step with interrupts
  // locked.
  const int key = intLock();
  bulkOutTransferInProgress = 1;
  bulkInTransferInProgress = 1;
  rxAbortClearFlag = 1;
  txAbortFlag = 1;
  intUnlock(key);
  tmc488_DriverState = 33;
  EXPECT_EQ(nullptr, tmc488_open(2, h_, mm_));
  // The refused open must leave the first caller's record in place, although it resets the flags
  // around it.
  EXPECT_EQ(rec_, hTmc488);
  EXPECT_EQ(0, bulkOutTransferInProgress);
  EXPECT_EQ(0, bulkInTransferInProgress);
  EXPECT_EQ(0, rxAbortClearFlag);
  EXPECT_EQ(0, txAbortFlag);
  EXPECT_EQ(0, tmc488_DriverState);
}

TEST_F(Tmc488Open, DmaBlocksComeFromBusMemoryAtTheirBoundaries) {
  EXPECT_NE(0xFFFFFFFFu, busMemBusAddress(rec_->rxBuf->data));
  // The last byte is checked, not the first, to show that the block lies in bus memory up to its
  // end.
  EXPECT_NE(0xFFFFFFFFu, busMemBusAddress(rec_->txBuf->data + txSize() - 1));
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(rec_->txHeaderBuffer) & 31);
  // The header needs a 32-byte boundary, so its block is larger and the header starts up to 31
  // bytes into it. The first scatter/gather element must then point at the aligned address, not at
  // the start of the block.
  EXPECT_LE(rec_->txHeaderBuffer - rec_->txHeaderBlock, 31);
  EXPECT_EQ(busMemBusAddress(rec_->txHeaderBuffer), rec_->txSgList->element[0].address);
  EXPECT_EQ(12u, rec_->txSgList->element[0].length);
  EXPECT_EQ(rxSize(), rec_->rxBuf->size);
  EXPECT_EQ(txSize(), rec_->txBuf->size);
}

TEST_F(Tmc488Open, OtherIoctlCodesGoToTheGenericDevice) {
  _Vx_usr_arg_t block[4] = {0, 0, 0, 0};
  EXPECT_EQ(73, tmc488_ioctl(rec_, 0x80000003u, block));
  EXPECT_EQ(0, tmc488_ioctl(rec_, 0x80000007u, block));
  EXPECT_EQ(73, tmc488_create());
  uint8_t b[4];
  EXPECT_EQ(0, tmc488_read(rec_, b, 4));
}

std::atomic<int> g_irq30Calls{0};
// Masks its own vector and clears the request to enable it, so one pulse gives exactly one call.
void irq30(_Vx_usr_arg_t) {
  ++g_irq30Calls;
  intDisable(USB_IRQ5_VECTOR);
  needToEnableIrq5 = 0;
}

TEST_F(Tmc488Open, BufferOperationsLeaveTheirLockThroughTheInterrupt30Rule) {
  ASSERT_EQ(OK, intConnect(USB_IRQ5_VECTOR, irq30, 0));
  intDisable(USB_IRQ5_VECTOR);
  g_irq30Calls = 0;
  // The pulse comes while the vector is disabled and stays pending. The handler can therefore run
  // only if cbuf_fill, on leaving its lock, sees needToEnableIrq5 and enables the vector.
  intPulse(USB_IRQ5_VECTOR);
  needToEnableIrq5 = 1;
  const uint8_t byte = 1;
  int32_t n = 0;
  EXPECT_EQ(0, cbuf_fill(rec_->txBuf, &byte, 1, 0, &n, nullptr));
  // Lets a pending handler finish before the count is read.
  intDrain();
  EXPECT_EQ(1, g_irq30Calls.load());
  cbuf_reset(rec_->txBuf);
}

TEST(Tmc488Time, ComputeMicrosecondsUsesTheTimeBaseFrequency) {
  freshPlatform();
  // 25,000,000 ticks make one second, so a tick is 0.04 microseconds; the arguments are upper and
  // lower word of the end, then of the start.
  EXPECT_DOUBLE_EQ(1000000.0, computeMicroseconds(0, 25000000, 0, 0));
  EXPECT_DOUBLE_EQ(2000.0, computeMicroseconds(1, 50000, 1, 0));
  // From 0xFFFFFFF3 it is 13 ticks to the carry and 12 more after it, 25 ticks or 1 microsecond.
  // Subtracting the lower words alone would go wrong here.
  EXPECT_DOUBLE_EQ(1.0, computeMicroseconds(1, 12, 0, 0xFFFFFFF3u));  // across the upper word
}

// --- receive ---

using Tmc488Rx = Tmc488Fixture;

TEST_F(Tmc488Rx, FiveBytesWithEomEndOnTheLastAndTheirPadIsDropped) {
  scripted::hostSendOut(1, "*IDN?", true);
  scripted::pumpIsr();
  const Piece p = get();
  EXPECT_EQ(0, p.status);
  EXPECT_TRUE(p.isBytes);
  EXPECT_EQ("*IDN?", p.bytes);
  EXPECT_TRUE(p.end);
  // Transfers are padded to a multiple of four, so 5 data bytes bring 3 more. The state returns to
  // expecting a token only once these are consumed as well.
  EXPECT_EQ(RxTokenExpected, rec_->rxBufState);
  EXPECT_EQ(0, rec_->rxBuf->count);  // 3 pad bytes gone
}

TEST_F(Tmc488Rx, FourBytesWithoutEomContinueInTheNextTransfer) {
  scripted::hostSendOut(1, "MEAS", false);
  scripted::hostSendOut(2, "?\n", true);
  scripted::pumpIsr();
  const Piece first = get();
  EXPECT_EQ("MEAS", first.bytes);
  // The last byte of a transfer ends the message only if its header carried EOM.
  EXPECT_FALSE(first.end);
  EXPECT_EQ(RxTokenExpected, rec_->rxBufState);  // no pad after 4 bytes
  const Piece second = get();
  EXPECT_EQ("?\n", second.bytes);
  EXPECT_TRUE(second.end);
}

// A small buffer lets a short message reach the wrap at its end.
class Tmc488SmallRx : public Tmc488Fixture {
 protected:
  int32_t rxSize() const override { return 256; }
};

TEST_F(Tmc488SmallRx, DataWrappingTheBufferEndComeInTwoPiecesEndOnlyOnTheSecond) {
  const std::string a = pattern(200), b = pattern(100, 3);
  scripted::hostSendOut(1, a, true);
  scripted::pumpIsr();
  EXPECT_EQ(a, readMessage());
  scripted::hostSendOut(2, b, true);
  scripted::pumpIsr();
  const Piece p1 = get();
  const Piece p2 = get();
  // Each transfer takes 4 bytes of token and 12 of header ahead of its data. The first used 4 + 12
  // + 200 = 216, the second's overhead ends at 232, so 24 data bytes fit before the end of the
  // buffer and the other 76 continue at its start.
  EXPECT_EQ(256 - (216 + 16), static_cast<int>(p1.bytes.size()));
  EXPECT_FALSE(p1.end);
  EXPECT_TRUE(p2.end);
  EXPECT_EQ(b, p1.bytes + p2.bytes);
}

TEST_F(Tmc488Rx, TriggerGivesLexGetMakesALocalDeviceWithRenRemoteAndQueuesGet) {
  rec_->renState = 1;
  scripted::hostSendTrigger(7);
  scripted::pumpIsr();
  const Piece p = get();
  EXPECT_EQ(0, p.status);
  EXPECT_FALSE(p.isBytes);
  EXPECT_EQ(LEX_GET, p.word);
  EXPECT_FALSE(p.end);
  // With REN set, a trigger takes a local device to remote. This change is queued before the
  // trigger itself, so its receiver learns of the remote state first.
  EXPECT_EQ(1, rec_->localRemoteState);
  EXPECT_EQ(0x80, rec_->addressStatus);
  // The notes are delivered by another task, so they are awaited before their order is compared.
  ASSERT_TRUE(eventually([&] { return notes().size() >= 2; }));
  EXPECT_EQ((std::vector<std::string>{"RLC 128", "GET"}), notes());
  EXPECT_EQ(RxTokenExpected, rec_->rxBufState);
}

TEST_F(Tmc488Rx, TriggerWhileRemoteQueuesOnlyGet) {
  rec_->renState = 1;
  rec_->localRemoteState = 1;
  scripted::hostSendTrigger(7);
  scripted::pumpIsr();
  EXPECT_EQ(LEX_GET, get().word);
  ASSERT_TRUE(eventually([&] { return !notes().empty(); }));
  // Gives a wrongly queued remote/local note time to turn up before the list is compared.
  taskDelay(2);
  EXPECT_EQ((std::vector<std::string>{"GET"}), notes());
}

TEST_F(Tmc488Rx, TransferFarLargerThanTheBufferStreamsThrough) {
  const std::string big = pattern(100000, 5);
  scripted::hostSendOut(9, big, true);
  scripted::hostSendOut(10, "AFTER", true);
  scripted::pumpIsr();
  int pieces = 0;
  const std::string got = readMessage(&pieces);
  EXPECT_EQ(big.size(), got.size());
  // Compared as a bool so that a failure does not print two strings of 100000 characters.
  EXPECT_TRUE(got == big);
  EXPECT_GT(pieces, 3);
  // A byte lost or left over in the long transfer would put this one's header out of step.
  EXPECT_EQ("AFTER", readMessage());
}

TEST_F(Tmc488Rx, InputCountIsTheBytesInTheBuffer) {
  scripted::hostSendOut(1, "ABCDEFGH", true);
  scripted::pumpIsr();
  int32_t n = -1;
  EXPECT_EQ(0, tmc488_inbuffCount(rec_, &n));
  // The count covers the overhead too: 4 bytes of token, 12 of header and 8 of data. Eight is a
  // multiple of four, so there is no pad.
  EXPECT_EQ(4 + 12 + 8, n);
}

// --- bulk-OUT abort and discard ---

using Tmc488Abort = Tmc488Fixture;

// Builds the 8-byte SETUP packet of a class request to endpoint 2, with the bTag in wValue and a
// 2-byte answer. The buffer is static, so the pointer outlives the call, but the next call
// overwrites it.
const uint8_t* abortSetup(uint8_t bRequest, uint8_t bTag) {
  static uint8_t setup[8];
  const uint8_t s[8] = {0xA2, bRequest, bTag, 0, 0x02, 0, 2, 0};
  std::memcpy(setup, s, 8);
  return setup;
}

TEST_F(Tmc488Abort, AbortAfterPartOfATransferShortensItAsTheHostSees) {
  struct Case {
    uint32_t size;
    size_t arrived;
    bool consumerInside;  // the consumer took the header (and a first piece) before the abort
  };
  const Case cases[] = {{100, 60, false}, {100, 60, true}, {101, 61, false}, {101, 61, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "/" << c.arrived << " inside " << c.consumerInside);
    scripted::resetHost();
    const std::string data = pattern(c.arrived, c.size);
    // The header announces c.size bytes while only c.arrived are sent, which leaves the transfer
    // open for the abort.
    scripted::hostSendOut(5, data, true, c.size);
    scripted::pumpIsr();
    ASSERT_EQ(1, bulkOutTransferInProgress);
    std::string got;
    if (c.consumerInside) got = get().bytes;
    uint8_t response[2] = {};
    tmc488_initiateAbortBulkOut(rec_, abortSetup(1, 5), response);
    EXPECT_EQ(0x01, response[0]);
    EXPECT_EQ(5, response[1]);
    // The DMA moves halfwords: an odd last byte was still in the FIFO.
    const size_t moved = c.arrived & ~size_t{1};
    // The host learns from this count how much was taken. For 61 bytes sent it is 60, because the
    // odd one is lost with the drained FIFO.
    EXPECT_EQ(moved, rec_->nBytesRxd);
    EXPECT_EQ(2, rec_->aboState);
    EXPECT_EQ(1, rec_->aboStatus);
    EXPECT_EQ(1, count("stall 2"));
    EXPECT_EQ(1, count("abortRead 2"));
    EXPECT_EQ(1, count("drain 2"));
    EXPECT_EQ(0, bulkOutTransferInProgress);
    // The rest of the message: what arrived, no pad dropped, then the next transfer intact.
    scripted::hostSendOut(6, "NEXT", true);
    scripted::pumpIsr();
    // A consumer already inside took everything that had arrived before the abort, so there is
    // nothing more to read. Otherwise the shortened transfer is still complete in the buffer and
    // reads as a message of its own.
    if (!c.consumerInside) got = readMessage();
    EXPECT_EQ(data.substr(0, moved), got);
    EXPECT_EQ("NEXT", readMessage());
    EXPECT_EQ(0, rec_->rxBuf->count);
  }
}

TEST_F(Tmc488Abort, AbortCutsATransferAtAnyByteIncludingItsPad) {
  struct Case {
    uint32_t size;
    size_t sent;  // data and pad bytes the host got out before the abort
    bool consumerInside;
  };
  // Each case stays below the padded length, so the transfer is still open: 103 of 104 bytes for
  // size 103, 102 of 104 for size 101.
  const Case cases[] = {{100, 0, false},  {100, 1, false},  {100, 2, true},    {100, 3, true},
                        {100, 33, false}, {100, 99, true},  {103, 103, false}, {103, 103, true},
                        {102, 103, false}, {102, 103, true}, {101, 102, true},  {102, 102, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << "/" << c.sent << " inside " << c.consumerInside);
    std::vector<uint8_t> bytes = scripted::header(TMC_MSG_DEV_DEP_MSG_OUT, 5, c.size, 1);
    const std::string data = pattern(c.size, static_cast<unsigned>(c.sent));
    for (size_t i = 0; i < c.sent; ++i)
      bytes.push_back(i < c.size ? static_cast<uint8_t>(data[i]) : 0xEE);
    scripted::hostSendRaw(bytes);
    scripted::pumpIsr();
    ASSERT_EQ(1, bulkOutTransferInProgress);
    // The DMA moves halfwords: an odd last byte is still in the FIFO when the abort comes.
    const size_t arrived = std::min<size_t>(c.sent & ~size_t{1}, c.size);
    std::string got;
    if (c.consumerInside) got = get().bytes;
    uint8_t response[2] = {};
    tmc488_initiateAbortBulkOut(rec_, abortSetup(1, 5), response);
    EXPECT_EQ(0x01, response[0]);
    EXPECT_EQ(arrived, rec_->nBytesRxd);
    scripted::hostSendOut(6, "NEXT", true);
    scripted::pumpIsr();
    // Reads on only if data are left. With nothing arrived, or all of it already taken, the next
    // piece belongs to the following transfer, and reading here would swallow it.
    if (arrived > got.size()) got += readMessage();
    EXPECT_EQ(data.substr(0, arrived), got);
    EXPECT_EQ("NEXT", readMessage());
    EXPECT_EQ(0, rec_->rxBuf->count);
    EXPECT_EQ(RxTokenExpected, rec_->rxBufState);
  }
}

TEST_F(Tmc488Abort, AbortNamingAnotherBTagChangesNothing) {
  scripted::hostSendOut(5, pattern(40), true, 100);
  scripted::pumpIsr();
  uint8_t response[2] = {};
  tmc488_initiateAbortBulkOut(rec_, abortSetup(1, 9), response);
  EXPECT_EQ(0x81, response[0]);
  // The answer names the transfer really in progress, 5, while the record keeps the bTag that was
  // asked for, 9. The endpoint is not stalled and the transfer goes on.
  EXPECT_EQ(5, response[1]);
  EXPECT_EQ(0, rec_->aboState);
  EXPECT_EQ(9, rec_->aboBTag);
  EXPECT_EQ(0, count("stall 2"));
  EXPECT_EQ(1, bulkOutTransferInProgress);
}

TEST_F(Tmc488Abort, AbortWithNothingInProgressFails) {
  scripted::hostSendOut(4, "DONE", true);
  scripted::pumpIsr();
  EXPECT_EQ("DONE", readMessage());
  uint8_t response[2] = {};
  // The bTag matches the last transfer, but that one is complete, so the request fails with 0x80,
  // unlike the 0x81 for a wrong bTag during a transfer.
  tmc488_initiateAbortBulkOut(rec_, abortSetup(1, 4), response);
  EXPECT_EQ(0x80, response[0]);
  EXPECT_EQ(4, response[1]);
  EXPECT_EQ(0, rec_->aboState);
  EXPECT_EQ(0, count("stall 2"));
}

TEST_F(Tmc488Abort, DeviceClearAbortStallsAndDrainsOnceAndEveryGetFailsUntilCleared) {
  scripted::hostSendOut(5, pattern(40), true, 100);
  scripted::pumpIsr();
  bool locked = false;
  EXPECT_EQ(0, tmc488_abortRead(rec_, -32, &locked));
  // The second abort finds the first still in force, so it must not stall or drain again. Either
  // sign of the code gives the positive status 32 to the reader.
  EXPECT_EQ(0, tmc488_abortRead(rec_, 32, &locked));
  EXPECT_EQ(1, count("stall 2"));
  EXPECT_EQ(1, count("drain 2"));
  EXPECT_EQ(32, get().status);
  EXPECT_EQ(0, tmc488_discardRead(rec_, &locked));
  EXPECT_EQ(0, rec_->rxBuf->count);
  // The clear comes after the discard, so the buffer is already empty when reading is allowed
  // again.
  EXPECT_EQ(0, tmc488_abortReadClear(rec_, &locked));
  unlockIfHeld(&locked);
  EXPECT_EQ(1, count("abortReadClear 2"));
  scripted::hostSendOut(6, "AGAIN", true);
  scripted::pumpIsr();
  EXPECT_EQ("AGAIN", readMessage());
}

TEST_F(Tmc488Abort, DiscardWhileATransferArrivesDropsExactlyTheBytesStillComing) {
  const std::string data = pattern(200);
  scripted::hostSendOut(3, data.substr(0, 50), true, 200);
  scripted::pumpIsr();
  bool locked = false;
  EXPECT_EQ(0, tmc488_discardRead(rec_, &locked));
  unlockIfHeld(&locked);
  EXPECT_EQ(0, rec_->rxBuf->count);
  EXPECT_EQ(Discarding, rec_->rxBufState);
  // 200 bytes were announced and 50 had arrived, so 150 are still to be thrown away as they come
  // in.
  EXPECT_EQ(150, rec_->remainingRxDiscardBytes);
  std::vector<uint8_t> rest(data.begin() + 50, data.end());
  scripted::hostSendRaw(rest);
  scripted::hostSendOut(4, "KEPT", true);
  scripted::pumpIsr();
  // This transfer follows directly behind the dropped bytes. Discarding one byte too many or too
  // few would destroy its header.
  EXPECT_EQ("KEPT", readMessage());
  EXPECT_EQ(0, rec_->discardInProgress);
}

TEST_F(Tmc488Abort, DiscardWithNothingInProgressEmptiesTheBuffer) {
  scripted::hostSendOut(3, "GONE", true);
  scripted::pumpIsr();
  bool locked = false;
  EXPECT_EQ(0, tmc488_discardRead(rec_, &locked));
  unlockIfHeld(&locked);
  EXPECT_EQ(0, rec_->rxBuf->count);
  // With no transfer open there is nothing to wait for, so the next bytes must be taken as a
  // header and not discarded.
  scripted::hostSendOut(4, "NEW", true);
  scripted::pumpIsr();
  EXPECT_EQ("NEW", readMessage());
}

TEST_F(Tmc488Abort, HostileSequencesNeverReachAConsistencyStop) {
  // Reused bTags, aborts of every kind at every stage, triggers and discards between them.
  for (int round = 0; round < 8; ++round) {
    scripted::hostSendOut(5, pattern(30 + round), true, 90);
    scripted::pumpIsr();
    if (round & 1) get();
    uint8_t response[2] = {};
    tmc488_initiateAbortBulkOut(rec_, abortSetup(1, 5), response);
    scripted::hostSendOut(5, "X", round & 2);
    scripted::hostSendTrigger(5);
    scripted::pumpIsr();
    if (round & 4) {
      bool locked = false;
      tmc488_discardRead(rec_, &locked);
      unlockIfHeld(&locked);
    } else {
      tmc488_suspendBulkOutActions();
      tmc488_resumeBulkOutActions();
    }
    // Drain what is left, whatever it is.
    for (int i = 0; i < 10 && rec_->rxBuf->count > 0; ++i) get();
  }
  scripted::hostSendOut(1, "OK", true);
  scripted::pumpIsr();
  EXPECT_EQ("OK", readMessage());
}

// --- transmit ---

using Tmc488Tx = Tmc488Fixture;

TEST_F(Tmc488Tx, SmallResponseWithEomAnswersALargerRequestAndClearsMav) {
  for (const bool requestFirst : {false, true}) {
    SCOPED_TRACE(requestFirst);
    // The exchange as it stands while a response is sent (it sees RMT_SENT, BRQ is a no-op).
    drvrcore_cast(h_)->mepeState = SEND_ST;
    if (requestFirst) {
      EXPECT_EQ(0, scripted::hostRequestIn(3, 100));
    }
    EXPECT_EQ(0, put(pattern(40), true));
    EXPECT_TRUE(mav());
    if (!requestFirst) {
      EXPECT_EQ(0, scripted::hostRequestIn(3, 100));
    }
    // Whichever of response and request comes second starts the transfer, and it starts only once.
    ASSERT_EQ(1u, lower().transfers.size());
    const scripted::Transfer t = scripted::completeTransfer();
    EXPECT_EQ(2, t.header[0]);
    EXPECT_EQ(3, t.header[1]);
    // The header carries the complement of the bTag: 3 inverted is 0xFC.
    EXPECT_EQ(0xFC, t.header[2]);
    EXPECT_EQ(40u, t.transferSize());
    EXPECT_TRUE(t.eom());
    EXPECT_EQ(pattern(40), t.text());
    EXPECT_EQ(2, t.width);
    // MAV falls only when the transfer has completed and nothing else is queued, not when it
    // starts.
    EXPECT_FALSE(mav());
    EXPECT_EQ(SEND_rmt_ST, drvrcore_cast(h_)->mepeState);  // RMT_SENT reached the exchange
    drvrcore_cast(h_)->mepeState = OFF_ST;
    EXPECT_EQ(0, rec_->txBuf->count);
  }
}

TEST_F(Tmc488Tx, SmallResponseWithoutEomWaitsFor512BytesOrAFlush) {
  EXPECT_EQ(0, scripted::hostRequestIn(4, 1000));
  EXPECT_EQ(0, put(pattern(300), false));
  // The request is waiting, but 300 bytes without EOM are too few to start a transfer; the flush
  // sends them as they are.
  EXPECT_TRUE(lower().transfers.empty());
  EXPECT_EQ(0, flush(false));
  ASSERT_EQ(1u, lower().transfers.size());
  const scripted::Transfer t = scripted::completeTransfer();
  EXPECT_EQ(300u, t.transferSize());
  EXPECT_FALSE(t.eom());
  EXPECT_FALSE(mav());  // nothing is queued any more

  EXPECT_EQ(0, scripted::hostRequestIn(5, 1000));
  EXPECT_EQ(0, put(pattern(500), false));
  EXPECT_TRUE(lower().transfers.empty());
  // 500 + 12 reaches 512, the amount that starts a transfer without EOM or flush.
  EXPECT_EQ(0, put(pattern(12), false));
  ASSERT_EQ(1u, lower().transfers.size());
  EXPECT_EQ(512u, scripted::completeTransfer().transferSize());
}

TEST_F(Tmc488Tx, RequestSmallerThanTheQueueTakesExactlyItsSize) {
  const std::string r = pattern(50);
  EXPECT_EQ(0, put(r, true));
  EXPECT_EQ(0, scripted::hostRequestIn(1, 20));
  const scripted::Transfer a = scripted::completeTransfer();
  EXPECT_EQ(20u, a.transferSize());
  // EOM belongs to the last byte of the response, so the first 20 of 50 bytes go without it and
  // the other 30 carry it.
  EXPECT_FALSE(a.eom());
  // The rest stays queued until the host asks again; one request allows one transfer.
  EXPECT_TRUE(lower().transfers.empty());
  EXPECT_EQ(0, scripted::hostRequestIn(2, 100));
  const scripted::Transfer b = scripted::completeTransfer();
  EXPECT_EQ(30u, b.transferSize());
  EXPECT_TRUE(b.eom());
  EXPECT_EQ(r, a.text() + b.text());
  EXPECT_FALSE(mav());
}

TEST_F(Tmc488Tx, TermCharEndsTheTransferAtTheFirstMatch) {
  EXPECT_EQ(0, put("1.5\n2.5\n", true));
  EXPECT_EQ(0, scripted::hostRequestIn(1, 100, true, '\n'));
  const scripted::Transfer a = scripted::completeTransfer();
  EXPECT_EQ("1.5\n", a.text());
  EXPECT_TRUE(a.termChar());
  EXPECT_FALSE(a.eom());
  EXPECT_EQ(0, scripted::hostRequestIn(2, 100, true, '\n'));
  const scripted::Transfer b = scripted::completeTransfer();
  EXPECT_EQ("2.5\n", b.text());
  EXPECT_TRUE(b.termChar());
  // The second line ends on the terminator and is also the end of the response, so both bits are
  // set.
  EXPECT_TRUE(b.eom());
  // A match beyond the requested size is not marked.
  EXPECT_EQ(0, put("abcdef\n", true));
  // The terminator is the seventh byte, and only three were requested.
  EXPECT_EQ(0, scripted::hostRequestIn(3, 3, true, '\n'));
  const scripted::Transfer c = scripted::completeTransfer();
  EXPECT_EQ("abc", c.text());
  EXPECT_FALSE(c.termChar());
}

TEST_F(Tmc488Tx, TwoResponsesNeverShareATransfer) {
  EXPECT_EQ(0, put("FIRST\n", true));
  EXPECT_EQ(0, put("SECOND\n", true));
  EXPECT_EQ(0, scripted::hostRequestIn(1, 1000));
  const scripted::Transfer a = scripted::completeTransfer();
  EXPECT_EQ("FIRST\n", a.text());
  EXPECT_TRUE(a.eom());
  // The second response is still queued, so MAV must survive the completion of the first.
  EXPECT_TRUE(mav());
  EXPECT_EQ(0, scripted::hostRequestIn(2, 1000));
  const scripted::Transfer b = scripted::completeTransfer();
  EXPECT_EQ("SECOND\n", b.text());
  EXPECT_TRUE(b.eom());
  EXPECT_FALSE(mav());
}

TEST_F(Tmc488Tx, BlocksExtendTheOpenTokenAndAWordAboveByteEndsTheMessage) {
  bool locked = false;
  // Single characters written one after another join one message, so they leave in one transfer
  // and not in eight.
  for (char c : std::string("+1.0E+00")) EXPECT_EQ(0, tmc488_noxPutWord(rec_, c, &locked));
  // LEX_END is a word, not a character: it adds the newline and sets EOM.
  EXPECT_EQ(0, tmc488_noxPutWord(rec_, LEX_END, &locked));
  unlockIfHeld(&locked);
  EXPECT_EQ(0, scripted::hostRequestIn(1, 64));
  const scripted::Transfer t = scripted::completeTransfer();
  EXPECT_EQ("+1.0E+00\n", t.text());
  EXPECT_TRUE(t.eom());
}

TEST_F(Tmc488Tx, SecondRequestBeforeTheFirstIsAnsweredIsRefused) {
  EXPECT_EQ(0, scripted::hostRequestIn(1, 100));
  // The refusal stalls endpoint 6 but leaves the first request's header in place, so its bTag is
  // still the one answered.
  EXPECT_EQ(65, scripted::hostRequestIn(2, 100));
  EXPECT_EQ(1, count("stall 6"));
  EXPECT_EQ(0, put("ANSWER\n", true));
  const scripted::Transfer t = scripted::completeTransfer();
  EXPECT_EQ(1, t.header[1]);  // the first request is answered
  EXPECT_EQ("ANSWER\n", t.text());
}

TEST_F(Tmc488Tx, RequestForNoBytesIsRefused) {
  EXPECT_EQ(65, scripted::hostRequestIn(1, 0));
  // The refused request must not stay valid, or the next put() would start a transfer for it.
  EXPECT_EQ(0, rec_->itsValid);
  EXPECT_EQ(0, put("X\n", true));
  EXPECT_TRUE(lower().transfers.empty());
  EXPECT_EQ(0, scripted::hostRequestIn(2, 10));
  EXPECT_EQ("X\n", scripted::completeTransfer().text());
}

TEST_F(Tmc488Tx, DiscardInFlightLetsTheTransferCompleteAndDropsTheRest) {
  EXPECT_EQ(0, put(pattern(40), true));
  EXPECT_EQ(0, put("QUEUED\n", true));
  EXPECT_EQ(0, scripted::hostRequestIn(1, 20));
  ASSERT_EQ(1u, lower().transfers.size());
  bool locked = false;
  EXPECT_EQ(0, tmc488_discardWrite(rec_, &locked));
  unlockIfHeld(&locked);
  // 20 bytes are already with the DMA, so the discard cannot finish yet. MAV and the buffer are
  // released when that transfer completes.
  EXPECT_TRUE(mav());
  const scripted::Transfer t = scripted::completeTransfer();
  EXPECT_EQ(pattern(40).substr(0, 20), t.text());
  EXPECT_FALSE(mav());
  EXPECT_EQ(0, rec_->txBuf->count);
  // The new request finds nothing to send and stays open, and the next response answers it.
  EXPECT_EQ(0, scripted::hostRequestIn(2, 100));
  EXPECT_TRUE(lower().transfers.empty());
  EXPECT_EQ(0, put("FRESH\n", true));
  EXPECT_EQ("FRESH\n", scripted::completeTransfer().text());
}

TEST_F(Tmc488Tx, DiscardWithNothingInFlightClearsQueueAndMav) {
  EXPECT_EQ(0, put("OLD\n", true));
  bool locked = false;
  EXPECT_EQ(0, tmc488_discardWrite(rec_, &locked));
  unlockIfHeld(&locked);
  EXPECT_FALSE(mav());
  EXPECT_EQ(0, rec_->txBuf->count);
  EXPECT_EQ(0, scripted::hostRequestIn(1, 100));
  // The old response must not turn up for a request that comes after the discard.
  EXPECT_TRUE(lower().transfers.empty());
}

TEST_F(Tmc488Tx, AbortFailsEveryOperationUntilCleared) {
  bool locked = false;
  EXPECT_EQ(0, tmc488_abortWrite(rec_, -33, &locked));
  // The negative code of the abort comes back positive. The X refused here must not appear in the
  // transfer after the clear.
  EXPECT_EQ(33, put("X", true));
  EXPECT_EQ(33, flush(true));
  EXPECT_EQ(0, tmc488_abortWriteClear(rec_, &locked));
  EXPECT_EQ(1, count("abortWriteClear 6"));
  EXPECT_EQ(0, put("Y\n", true));
  EXPECT_EQ(0, scripted::hostRequestIn(1, 10));
  EXPECT_EQ("Y\n", scripted::completeTransfer().text());
}

TEST_F(Tmc488Tx, DataAtAnOddAddressUseByteWideDma) {
  EXPECT_EQ(0, put("ABC", true));     // odd length from an even start: halfwords
  EXPECT_EQ(0, put("DEFG\n", true));  // queued behind it, starting at an odd address
  EXPECT_EQ(0, scripted::hostRequestIn(1, 10));
  const scripted::Transfer a = scripted::completeTransfer();
  EXPECT_EQ("ABC", a.text());
  EXPECT_EQ(2, a.width);
  EXPECT_EQ(0, scripted::hostRequestIn(2, 10));
  const scripted::Transfer b = scripted::completeTransfer();
  EXPECT_EQ("DEFG\n", b.text());
  // The three bytes before it put this response at an odd address, where halfword transfers are
  // not possible. The start address decides the width, not the length, as the first response
  // shows.
  EXPECT_EQ(1, b.width);
}

// Header and data make 12 + 500 = 512 bytes, exactly one high-speed bulk packet. A full packet
// does not end a transfer, so two more bytes are sent to make the last packet short.
TEST_F(Tmc488Tx, DirectWriteWhoseTotalIsAPacketGetsTwoPadBytes) {
  inHighSpeedConfig = 1;
  EXPECT_EQ(0, scripted::hostRequestIn(1, 1000));
  const std::string data = pattern(500);
  EXPECT_EQ(500, tmc488_write(rec_, reinterpret_cast<const uint8_t*>(data.data()), 500));
  ASSERT_EQ(1u, lower().directWrites.size());
  const auto& w = lower().directWrites[0];
  ASSERT_EQ(514u, w.size());
  // The size field counts the data alone, so the host can tell the two pad bytes from them.
  EXPECT_EQ(500u, w[4] | w[5] << 8u);
  EXPECT_EQ(1, w[8]);
  EXPECT_EQ(data, std::string(w.begin() + 12, w.begin() + 512));
  EXPECT_EQ(0, w[512]);
  EXPECT_EQ(0, w[513]);
  // The direct write uses up the request, so a later response needs a new one.
  EXPECT_EQ(0, rec_->itsValid);
}

TEST_F(Tmc488Tx, DirectWriteLongerThanTheRequestGoesOnUnderIt) {
  inHighSpeedConfig = 1;
  EXPECT_EQ(0, scripted::hostRequestIn(1, 3000));
  const std::string data = pattern(5000);
  EXPECT_EQ(5000, tmc488_write(rec_, reinterpret_cast<const uint8_t*>(data.data()), 5000));
  std::string sent;
  std::vector<uint32_t> sizes;
  // The pieces are joined first, because the test is about the byte stream and not about how many
  // writes it took.
  for (const auto& w : lower().directWrites) sent.append(w.begin(), w.end());
  // Transfer 1: header + 3000 data (3012 bytes, not a packet multiple); transfer 2: 2000.
  ASSERT_EQ(3012u + 2012u, sent.size());
  EXPECT_EQ(data.substr(0, 3000), sent.substr(12, 3000));
  // The first transfer stops at the requested 3000 bytes without EOM; only the second, with the
  // remaining 2000, ends the message.
  EXPECT_EQ(0, sent[8] & 1);
  EXPECT_EQ(1, sent[3012 + 8] & 1);
  // The second header starts at 3012 and takes 12 bytes, so its data begin at 3024.
  EXPECT_EQ(data.substr(3000), sent.substr(3024));
}

}  // namespace
