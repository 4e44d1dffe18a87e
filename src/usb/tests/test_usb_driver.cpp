// The USB instrument driver: what usb_Open accepts and sends down, the extension routines, the
// message-exchange conditions with their notifications and release, the service request on
// interrupt-IN and the device clear.
#include "src/usb/tests/usb_driver_fixture.h"

#include "framework/happenings.h"

#include <atomic>
#include <cctype>
#include <cstring>

namespace {

using scripted::lower;

// --- usb_Open ---

struct OpenCase {
  // scripted::testName turns this text into the suffix of the generated test's name.
  const char* name;
  // Applied after the test body has filled in a product, serial number and manufacturer that
  // usb_Open accepts, so a refusal can be put down to this change alone.
  void (*change)(UsbProductData&);
  int32_t rx, tx;
  int32_t error;
  // With 0 the open must succeed and the two sizes below are compared; with anything else the
  // sizes are not looked at.
  int32_t rxSize, txSize;  // the class layer's buffers when opened
};

std::string longText(size_t n) { return std::string(n, 'M'); }

// The size cases pin the rounding: 10000 becomes 9728, which is 19 * 512, and both 1000 and -5 are
// lifted to 8192. The refused product data all answer with the same error, 5.
const OpenCase kOpenCases[] = {
    {"defaults", [](UsbProductData&) {}, 32768, 32768, 0, 32768, 32768},
    {"sizes rounded down", [](UsbProductData&) {}, 10000, 10000, 0, 9728, 9728},
    {"sizes raised", [](UsbProductData&) {}, 1000, -5, 0, 8192, 8192},
    {"dt1 without trigger", [](UsbProductData& p) { p.trigger = 0; }, 32768, 32768, 5, 0, 0},
    {"rl1 without remote/local", [](UsbProductData& p) { p.remoteLocal = 0; }, 32768, 32768, 5,
     0, 0},
    {"488.2 without sr1", [](UsbProductData& p) { p.sr1 = 0; p.scpi = 0; }, 32768, 32768, 5, 0,
     0},
    {"colon in serial", [](UsbProductData& p) { p.serialNumber = "12:34"; }, 32768, 32768, 5, 0,
     0},
    {"null product", [](UsbProductData& p) { p.product = nullptr; }, 32768, 32768, 5, 0, 0},
    {"manufacturer of 200 characters",
     [](UsbProductData& p) {
       // Static because the product data keeps only the pointer: usb_Open reads the text after
       // this lambda has returned.
       static const std::string t = longText(200);
       p.manufacturer = t.c_str();
     },
     32768, 32768, 5, 0, 0},
    {"texts over the descriptor copy",
     [](UsbProductData& p) {
       // 100 + 100 characters plus the 3 of serial "SN1" make 203, which is refused, while the 193
       // of the next case still pass.
       static const std::string a = longText(100), b = longText(100);
       p.manufacturer = a.c_str();
       p.product = b.c_str();
     },
     32768, 32768, 5, 0, 0},
    {"texts just fitting the descriptor copy",
     [](UsbProductData& p) {
       static const std::string a = longText(126), b = longText(64);
       p.manufacturer = a.c_str();
       p.product = b.c_str();  // 126 + 64 + 3 = 193 characters: 516 bytes
     },
     32768, 32768, 0, 32768, 32768},
};

class UsbOpenFixture : public ::testing::Test {
 protected:
  // The lower layer's script is reset here, so a test that wants a failing start must set it in
  // its own body, before usb_Open.
  void SetUp() override {
    freshPlatform();
    scripted::reset();
    mm_ = os_memMgrOpen();
  }
  // The handle takes its memory manager from here, so each test closes the handle it opened before
  // this runs.
  void TearDown() override { mm_->close(mm_); }
  MemMgr* mm_ = nullptr;
};
class UsbOpen : public UsbOpenFixture, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(UsbOpen, VetsTheProductDataAndSizesTheBuffers) {
  const OpenCase& c = GetParam();
  // The accepted baseline comes first and the case's change last; the other order would overwrite
  // what the case altered.
  UsbProductData pd = usb_defaultProductData();
  pd.product = "Q7732A";
  pd.serialNumber = "SN1";
  pd.manufacturer = "Maker";
  c.change(pd);
  // Neither 0 nor 5, so a usb_Open that leaves the error unwritten fails the comparison.
  int32_t error = -1;
  Drvr_Handle* h = usb_Open(c.rx, c.tx, mm_, &pd, &error);
  EXPECT_EQ(c.error, error);
  if (c.error != 0) {
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(nullptr, hTmc488);
    EXPECT_FALSE(lower().productSeen);  // refused before anything was opened
    return;
  }
  ASSERT_NE(nullptr, h);
  Tmc488Interface* rec = usb_driver(h)->tmc488Interface;
  EXPECT_EQ(c.rxSize, rec->rxBuf->size);
  EXPECT_EQ(c.txSize, rec->txBuf->size);
  // Closing must also clear the global hTmc488, which the refused cases expect to find null.
  h->vectors->close(h);
  EXPECT_EQ(nullptr, hTmc488);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsbOpen, ::testing::ValuesIn(kOpenCases),
                         [](const auto& info) { return scripted::testName(info.param.name); });

// Zero or null counts as "not given" for the vendor and manufacturer and is replaced, while a
// given product id passes through. The USB version and interface class are not the caller's to
// choose: 0x0110 goes down as 0x0200, and class 0 is kept as 0xFE.
TEST_F(UsbOpenFixture, ZeroVendorAndNullManufacturerTakeTheDefaultsAndBcdUsbIsForced) {
  UsbProductData pd = usb_defaultProductData();
  pd.product = "Q7732A";
  pd.serialNumber = "SN1";
  pd.idVendor = 0;
  pd.idProduct = 0x7732;
  pd.manufacturer = nullptr;
  pd.bcdUSB = 0x0110;
  pd.bInterfaceClass = 0;
  int32_t error = -1;
  Drvr_Handle* h = usb_Open(32768, 32768, mm_, &pd, &error);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(0, error);
  ASSERT_TRUE(lower().productSeen);
  EXPECT_EQ(0xF055, lower().idVendor);
  EXPECT_EQ(0x7732, lower().idProduct);
  EXPECT_EQ("Quantrel Technologies", lower().manufacturer);
  EXPECT_EQ(0x0200, lower().bcdUSB);
  EXPECT_EQ(0xFE, usb_driver(h)->productData.bInterfaceClass);
  const Drvr_CtrlBlock type{ios_connection_type, 0};
  EXPECT_EQ(6u, h->vectors->status(h, &type));
  h->vectors->close(h);
}

TEST_F(UsbOpenFixture, ALowLevelThatCannotStartGivesDeviceNotAccessibleAndLeavesNothingOpen) {
  // The lower layer's own code, 73, must not leak out: the caller sees 3 instead.
  lower().llInitResult = 73;
  UsbProductData pd = usb_defaultProductData();
  pd.product = "Q7732A";
  pd.serialNumber = "SN1";
  int32_t error = -1;
  EXPECT_EQ(nullptr, usb_Open(32768, 32768, mm_, &pd, &error));
  EXPECT_EQ(3, error);
  EXPECT_EQ(nullptr, hTmc488);
}

// --- extensions ---

using UsbDriver_ = UsbDriverFixture;

TEST_F(UsbDriver_, UnknownControlCodeIsReportedAsNotSupported) {
  control(77, 0);
  EXPECT_TRUE(notes_.has("Error 8 op 30")) << ::testing::PrintToString(notes_.all());
}

TEST_F(UsbDriver_, ActivityNotifyIsKeptByTheExtensionAndGetNotifyByTheCore) {
  // The unary plus turns the captureless lambda into a plain function pointer, which the cast
  // needs.
  auto routine = reinterpret_cast<Drvr_Routine>(+[](int32_t*, void*) {});
  EXPECT_EQ(0, h_->registerFunction(h_, DRVR_NAME_ACTIVITY, routine, this));
  EXPECT_EQ(reinterpret_cast<Drvr_ActivityNotify>(routine), usb_driver(h_)->activityNotify);
  void* data = nullptr;
  EXPECT_EQ(routine, h_->getFunction(h_, DRVR_NAME_ACTIVITY, &data));
  EXPECT_EQ(this, data);
  // Registering the activity routine must leave the GET routine, onGet, in place in the core.
  EXPECT_EQ(reinterpret_cast<Drvr_GETNotify>(&onGet), drvrcore_cast(h_)->getNotify);
}

TEST_F(UsbDriver_, StatusExtensionsAnswerSpeedPacketsAndDmaDirection) {
  // The counter is zeroed first so that the count of 1 belongs to the short message sent next.
  lower().packetsOut = 0;
  send("*CLS\n", true);
  EXPECT_EQ(1u, status(ios_received_packet_count));
  EXPECT_EQ(1u, status(ios_speed_status));
  // The speed status follows this flag at each query; nothing is cached at open.
  inHighSpeedConfig = 0;
  EXPECT_EQ(0u, status(ios_speed_status));
  EXPECT_EQ(3u, status(ios_dma_direction));
  hostCpuBusActivity = 1;
  EXPECT_EQ(0u, status(ios_suspend_status));
  EXPECT_EQ(1u, status(ios_connect));
  // A global that outlives the fixture's handle, so it is put back for the tests that follow.
  hostCpuBusActivity = 0;
}

TEST_F(UsbDriver_, AnInputAbortIsSeenAtOnceAndInputFlowsAgainAfterItsClear) {
  send("ABC", false);
  bool locked = false;
  // The first flag, together with error 23, sets the input abort. These calls may return with the
  // handle locked and say so in locked, hence the conditional unlock after each one.
  usb_coreAbortInputOutput(h_, 23, true, false, false, false, false, false, false, false, 100,
                           &locked);
  if (locked) usb_coreUnlockHndl(h_, &locked);
  EXPECT_EQ(23, usb_driver(h_)->inputAbortError);
  const void* piece = nullptr;
  // count and end start with values the aborted call should not leave, so the 0 checked below
  // shows that count was really written.
  int32_t count = 1;
  bool bytes = false, end = true;
  usb_coreLockHndl(h_, DRVR_CORE_TIMEOUT_MS, &locked);
  EXPECT_EQ(23, drvrcore_cast(h_)->ops->inputGetBuffer(h_, &piece, &count, &bytes, &end, &locked));
  if (locked) usb_coreUnlockHndl(h_, &locked);
  EXPECT_EQ(0, count);
  // Error 0 with the fourth flag lifts the abort again.
  usb_coreAbortInputOutput(h_, 0, false, false, false, true, false, false, false, false, 100,
                           &locked);
  if (locked) usb_coreUnlockHndl(h_, &locked);
  EXPECT_EQ(0, usb_driver(h_)->inputAbortError);
  send("DEF\n", true, 2);
  int16_t pseudo = 0;
  EXPECT_EQ("ABCDEF", readUntilPseudo(&pseudo));  // an abort without a discard keeps the input
  EXPECT_EQ(LEX_NL_END, pseudo);
}

// --- message-exchange conditions ---

constexpr int kBound = 300;  // ticks any hand-over may take

// Drives the message-exchange states through real traffic, so that each test starts from a state
// the driver reached itself rather than from one poked into its fields.
class UsbMepe : public UsbDriverFixture {
 protected:
  // A query parsed and answered, its response left unread: RESPONSE_ST.
  void answeredQuery() {
    // The order matters: the message is read to its end, ioc_valid_query moves the state to
    // QUERY_ST, and the answer then moves it to RESPONSE_ST.
    send("*IDN?\n", true);
    int16_t pseudo = 0;
    EXPECT_EQ("*IDN?", readUntilPseudo(&pseudo));
    EXPECT_EQ(LEX_NL_END, pseudo);
    control(ioc_valid_query);
    EXPECT_EQ(QUERY_ST, mepeState());
    EXPECT_EQ(0, answer("ID"));
    EXPECT_EQ(RESPONSE_ST, mepeState());
  }
  // The answered query's response left unread while a new command arrives.
  void interrupted() {
    answeredQuery();
    send("*CLS\n", true, 2);
    // A failed ASSERT here returns from this helper alone; the calling test still goes on.
    ASSERT_TRUE(eventually([&] { return notes_.has("Interr"); }));
  }
};

TEST_F(UsbMepe, ANewCommandBeforeTheResponseIsReadIsInterruptedAndParsesAfterTheRelease) {
  interrupted();
  EXPECT_EQ(READ_ST, mepeState());
  EXPECT_EQ(35, tmc488_DriverState);
  EXPECT_NE(0u, driverState() & DRVRSTATE_INTERRUPTED);
  // The unread response is discarded (just after the notify job is queued).
  EXPECT_TRUE(eventually([&] {
    // The count also changes outside this task, so it is read with interrupts locked.
    const int key = intLock();
    const bool empty = rec_->txBuf->count == 0;
    intUnlock(key);
    return empty;
  }));
  // Until the release the parser gets this pseudo character in place of the waiting command.
  EXPECT_EQ(LEX_INTERRUPT, getChar());
  control(ioc_release_error);
  EXPECT_EQ(0, tmc488_DriverState);
  EXPECT_EQ(0u, driverState() & DRVRSTATE_MEPECOND);
  int16_t pseudo = 0;
  EXPECT_EQ("*CLS", readUntilPseudo(&pseudo));  // the held-off command, intact
  EXPECT_EQ(LEX_NL_END, pseudo);
}

TEST_F(UsbMepe, ARequestWhileTheParserWaitsForTheRestOfAMessageIsUnterminated) {
  send("*IDN", false);
  std::string got;
  // Atomic because the reader task writes it. got needs no such care, as it is read only after
  // taskWaitEnd.
  std::atomic<int> pseudo{0};
  const int reader = taskSpawnFn("tParser", 100, 0, 32768, [&] {
    int16_t p = 0;
    got = readUntilPseudo(&p);
    pseudo = p;
  });
  // The request must come after the reader has begun to wait. Without a waiting reader the same
  // request only marks the byte request, as the next test shows.
  ASSERT_TRUE(eventually([&] {
    const int key = intLock();
    const bool waiting = rec_->appWaitingRx != 0;
    intUnlock(key);
    return waiting;
  }));
  request(3, 100);
  ASSERT_EQ(OK, taskWaitEnd(reader, kBound));
  EXPECT_EQ("*IDN", got);
  EXPECT_EQ(LEX_UNTERM, pseudo.load());
  EXPECT_EQ(DONE_ST, mepeState());
  ASSERT_TRUE(eventually([&] { return notes_.has("Unterm"); }));
  EXPECT_EQ(34, tmc488_DriverState);
  control(ioc_release_error);
  EXPECT_EQ(0, tmc488_DriverState);
  // The held request went on to the transmit path: the next response answers it.
  send("*OPC?\n", true, 4);
  int16_t p = 0;
  EXPECT_EQ("*OPC?", readUntilPseudo(&p));
  control(ioc_valid_query);
  EXPECT_EQ(0, answer("1"));
  EXPECT_EQ("1\n", response().text());
}

TEST_F(UsbMepe, ARequestWithNoReaderWaitingOnlyMarksTheByteRequest) {
  send("*IDN", false);
  request(3, 100);
  EXPECT_EQ(READ_brq_ST, mepeState());
  EXPECT_EQ(0, tmc488_DriverState);
  EXPECT_EQ(0, usb_driver(h_)->brqMark);
  // Gives the notify task time to run, so that the missing notification means something.
  taskDelay(2);
  EXPECT_FALSE(notes_.has("Unterm"));
}

class UsbDeadlock : public UsbDriverFixture {};

TEST_F(UsbDeadlock, OverflowWhileTheFormatterWaitsIsADeadlockThatEomParsedLeavesForRead) {
  send("*IDN?\n", true);
  int16_t pseudo = 0;
  readUntilPseudo(&pseudo);
  control(ioc_valid_query);
  // Three buffers' worth cannot fit, so putBlock has to wait as long as the host does not read.
  const std::string big(3 * bufferBytes(), 'x');
  const int writer = taskSpawnFn("tFormatter", 100, 0, 32768, [&] {
    h_->vectors->putBlock(h_, reinterpret_cast<const uint8_t*>(big.data()),
                          static_cast<int32_t>(big.size()));
  });
  // The formatter may be held up at either of two places, for data or for a token, so either flag
  // will do.
  ASSERT_TRUE(eventually([&] {
    const int key = intLock();
    const bool waiting = rec_->appWaitingTxToCopyData || rec_->appWaitingTxToCopyToken;
    intUnlock(key);
    return waiting;
  }));
  EXPECT_EQ(QUERY_ST, mepeState());
  // The host goes on writing without reading: the input buffer fills.
  scripted::hostSendOut(2, std::string(2 * bufferBytes(), 'y'), true);
  scripted::pumpIsr();
  ASSERT_TRUE(eventually([&] { return notes_.has("Deadlock"); }));
  EXPECT_EQ(DEADLOCK_ST, mepeState());
  EXPECT_EQ(33, tmc488_DriverState);
  ASSERT_EQ(OK, taskWaitEnd(writer, kBound));  // the output was aborted
  EXPECT_GT(rec_->rxBuf->count, 0);             // the input is kept
  // The call answers with the condition it ends. As input is still buffered, the state becomes
  // READ_ST and the parser can carry on.
  EXPECT_EQ(hap_deadlocked, control(ioc_eom_parsed));
  EXPECT_EQ(READ_ST, mepeState());  // input waits
  EXPECT_EQ(0, tmc488_DriverState);
  EXPECT_EQ(0u, driverState() & DRVRSTATE_MEPECOND);
}

TEST_F(UsbMepe, ASecondConditionAnswersWithTheStandingOneAndADeviceClearComesFirst) {
  interrupted();
  bool locked = false;
  // 34 is reported while 35 stands: the answer is 35 and the new condition leaves no state bit.
  EXPECT_EQ(35, usb_reportMepeCond(h_, 34, false, false, &locked));
  if (locked) usb_coreUnlockHndl(h_, &locked);
  EXPECT_EQ(0u, driverState() & DRVRSTATE_UNTERM);
  EXPECT_EQ(0, usb_deviceClear(h_));
  EXPECT_TRUE(notes_.has("DCAS"));
  // After the device clear the answer is 32 instead of 35, and the reported deadlock is again not
  // recorded.
  EXPECT_EQ(32, usb_reportMepeCond(h_, 33, false, false, &locked));
  if (locked) usb_coreUnlockHndl(h_, &locked);
  EXPECT_EQ(0u, driverState() & DRVRSTATE_DEADLOCK);
}

TEST_F(UsbMepe, ReleasingAConditionThatDoesNotStandAnswersTheOneThatDoes) {
  interrupted();
  bool locked = false;
  // Asking to release 33 while 35 stands changes nothing; the return value tells the caller what
  // still holds.
  EXPECT_EQ(35, usb_releaseMepeCond(h_, 33, MEPE_ORIGIN_PARSER_CTRL, false, false, &locked));
  if (locked) usb_coreUnlockHndl(h_, &locked);
  EXPECT_NE(0u, driverState() & DRVRSTATE_INTERRUPTED);
  EXPECT_EQ(35, tmc488_DriverState);
}

// --- service request ---

TEST_F(UsbMepe, MavOfAResponseWithItsEnableSetRequestsServiceOnInterruptInAndClearsRqs) {
  // The enable is set before the response exists, so MAV rising is what triggers the request.
  h_->vectors->spollEnSet(h_, DRVR_STB_MAV);
  answeredQuery();
  ASSERT_TRUE(eventually([&] { return !ep8Words().empty(); }));
  // The low byte 0x50 is 0x10 for MAV plus 0x40 for RQS.
  EXPECT_EQ(0x8150, ep8Words()[0]);  // {0x81, MAV | RQS}
  EXPECT_EQ(0, drvrcore_cast(h_)->statusByte & DRVR_STB_RQS);
  ASSERT_TRUE(eventually([&] { return notes_.has("SRQC 0"); }));
  const auto n = notes_.all();
  const auto set = std::find(n.begin(), n.end(), "SRQC 1");
  const auto cleared = std::find(n.begin(), n.end(), "SRQC 0");
  // "SRQC 0" is known to be in the list. Were "SRQC 1" missing, set would be the end iterator and
  // this would fail, so both presence and order are checked.
  EXPECT_TRUE(set < cleared);
  // The service request must not use up the response: the host can still fetch it.
  EXPECT_EQ("ID\n", [&] {
    request(5, 100);
    return response().text();
  }());
}

// --- notify task ---

TEST_F(UsbMepe, AFullNotifyQueueLosesTheJobWithoutBlocking) {
  // Hold the notify task inside a routine so that the queue fills.
  static std::atomic<bool> release{false};
  // Static, like release, because a lambda without captures can reach no local variables; both are
  // therefore reset at the start of the test.
  static std::atomic<int> ran{0};
  release = false;
  ran = 0;
  auto hold = +[](void*) {
    ++ran;
    while (!release.load()) taskDelay(1);
  };
  // The routine's address travels as an integer argument of the message.
  const UsbNotifyMsg m{USB_WAKEUP_CALLBACK, UsbDCcb_GET, reinterpret_cast<_Vx_usr_arg_t>(hold),
                       0, 0, 0};
  EXPECT_EQ(0, usb_queueNotifyMsg(h_, &m));
  // Once the first job runs it has left the queue, so exactly USB_NOTIFY_QUEUE_DEPTH further jobs
  // fit.
  ASSERT_TRUE(eventually([&] { return ran.load() == 1; }));
  int refused = 0;
  // Adds 1 for each call that returns 30. Of depth + 3 jobs the last three find the queue full,
  // and the loop ending at all shows that the caller is not blocked.
  for (int i = 0; i < USB_NOTIFY_QUEUE_DEPTH + 3; ++i) refused += usb_queueNotifyMsg(h_, &m) == 30;
  EXPECT_EQ(3, refused);
  release = true;
  // The held job plus the queued ones run; the refused three are gone.
  ASSERT_TRUE(eventually([&] { return ran.load() == 1 + USB_NOTIFY_QUEUE_DEPTH; }));
}

}  // namespace
