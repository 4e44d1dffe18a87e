// Driver core in one task: error reports and merging, registration, open and close, input
// leases to characters, output with END and MAV, serial poll, control and status, the USB build's
// trace history.
#include "src/noxdrvr/drvrcore/tests/fake_transport.h"

#include <thread>

#include "framework/happenings.h"
#include "src/noxdrvr/drvrcore/src/core_internal.h"

namespace {

// Fixture for tests on the sockets build, opened as a raw-socket connection. The base SetUp has to
// run before openHandle.
class TelsockCore : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    openHandle(false);
  }
};
// The same fixture opened as the USB build, which differs in accepted names and control codes, in
// null-block handling and in tracing.
class UsbCore : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    openHandle(true);
  }
};

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Entries of the USB trace history since hist_init whose text begins with one of the prefixes.
struct Traced {
  std::string text;
  uint32_t value;
  // Lets whole vectors of entries be compared in one EXPECT_EQ; the stream operator below makes a
  // mismatch readable.
  bool operator==(const Traced&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Traced& t) {
  return os << '"' << t.text << "\" " << std::hex << t.value << std::dec;
}
std::vector<Traced> traced(std::initializer_list<const char*> prefixes) {
  std::vector<Traced> out;
  for (uint32_t i = histstart; i != histidx; i = (i + 1) % HIST_SIZE) {
    const std::string text = histbuf[i].text;
    for (const char* p : prefixes)
      if (startsWith(text, p)) {
        out.push_back({text, histbuf[i].value});
        // An entry that matches several prefixes is still listed once.
        break;
      }
  }
  return out;
}
constexpr uint32_t kNoValue = HIST_NO_VALUE;

// ---- error reporting ----

TEST_F(TelsockCore, ReportFormatsOnceNegatesAndMarksState) {
  // Cleared first, so that finding the flag set afterwards proves that this report set it.
  core()->driverState &= ~DRVRSTATE_ERRREPORTED;
  int32_t e = 15;
  EXPECT_EQ(0, telsock_coreReportError(h_, &e, 14, nullptr, "MODULE_GETCHAR", "../drvrcore/src/gets",
                                       77, false, nullptr));
  EXPECT_EQ(-15, e);
  ASSERT_EQ(1u, errors_.copy().size());
  const ErrorLog::Entry r = errors_.copy()[0];
  EXPECT_EQ(15, r.error);
  EXPECT_EQ(14, r.operation);
  EXPECT_EQ("ERROR 15,I/O timeout; Operation: getChar; Routine: MODULE_GETCHAR(); "
            "File: ../drvrcore/src/gets, Line: 77",
            r.text);
  EXPECT_NE(0u, core()->driverState & DRVRSTATE_ERRREPORTED);
  // The variable now holds -15. The minus sign is what marks an error as reported, so the second
  // call adds nothing.
  telsock_coreReportError(h_, &e, 14, nullptr, "MODULE_GETCHAR", "f", 1, false, nullptr);
  EXPECT_EQ(1u, errors_.copy().size());  // already reported
}

// A part is left out when its input is missing: operation 0, or a null or empty routine or file
// name. The line number 3 appears in no text because it is printed only with a file. Operations
// without a name print as Unknown(n), and errors without a text as an unknown critical error.
TEST_F(TelsockCore, ReportTextsForOperationsAndNumbers) {
  struct Row {
    int32_t error, operation;
    const char* routine;
    const char* file;
    const char* text;
  };
  const Row rows[] = {
      {5, 0, nullptr, nullptr, "ERROR 5,parameter error"},
      {5, 7, "", "", "ERROR 5,parameter error; Operation: Unknown(7)"},
      {5, 150, nullptr, nullptr, "ERROR 5,parameter error; Operation: Unknown(150)"},
      {10, 41, nullptr, nullptr, "ERROR 10,unknown critical error; Operation: ioc_eof_terminate"},
      {50, 0, nullptr, nullptr, "ERROR 50,unknown critical error"},
      {1000004, 100, "socket_write", nullptr,
       "ERROR 1000004,unknown critical error; Operation: driver routine; Routine: socket_write()"},
  };
  for (const Row& r : rows) {
    errors_.clear();
    // A copy, since the report negates the variable it is given.
    int32_t e = r.error;
    telsock_coreReportError(h_, &e, r.operation, nullptr, r.routine, r.file, 3, false, nullptr);
    ASSERT_EQ(1u, errors_.copy().size()) << r.text;
    EXPECT_EQ(r.text, errors_.copy()[0].text);
  }
}

// With a second pointer the report combines an earlier error with the current one. Each value that
// is still positive, other than 36, is reported in order, and then the prior variable holds the
// winner, negated. For 5 and 15 both are reported and -15 stays; for -7 and 17 only 17 is reported
// and -7 stays.
TEST_F(TelsockCore, TwoErrorsMergeByPriority) {
  struct Row {
    int32_t prior, current;
    int32_t priorAfter;
    std::vector<int32_t> reported;
  };
  const Row rows[] = {
      {5, 15, -15, {5, 15}},  // a critical error replaces a minor one
      {15, 5, -15, {15, 5}},  // otherwise the first wins
      {0, 5, -5, {5}},        // anything replaces nothing
      {33, 32, -33, {33, 32}},
      {-7, 17, -7, {17}},     // two criticals: the first, already reported
      {36, 2, -2, {2}},       // 36 is only negated
  };
  for (const Row& r : rows) {
    errors_.clear();
    int32_t prior = r.prior, current = r.current;
    telsock_coreReportError(h_, &current, 30, &prior, "R", "F", 1, false, nullptr);
    EXPECT_EQ(r.priorAfter, prior) << r.prior << "," << r.current;
    // The current error ends up negated whether or not it won, so the caller cannot report it
    // again.
    EXPECT_EQ(-r.current, current);
    std::vector<int32_t> got;
    for (const auto& e : errors_.copy()) got.push_back(e.error);
    EXPECT_EQ(r.reported, got) << r.prior << "," << r.current;
  }
}

// A handled error is negated like a reported one, but neither reaches the callback nor sets the
// reported flag. On a closed handle even a real error such as 17 is only negated.
TEST_F(TelsockCore, HandledIsNeverReportedAndClosedHandleHasNoCallback) {
  core()->driverState &= ~DRVRSTATE_ERRREPORTED;
  int32_t e = DRVR_ERR_HANDLED;
  telsock_coreReportError(h_, &e, 30, nullptr, "R", "F", 1, false, nullptr);
  EXPECT_EQ(-36, e);
  EXPECT_TRUE(errors_.copy().empty());
  EXPECT_EQ(0u, core()->driverState & DRVRSTATE_ERRREPORTED);
  core()->driverState |= DRVRSTATE_CLOSED;
  e = 17;
  telsock_coreReportError(h_, &e, 30, nullptr, "R", "F", 1, false, nullptr);
  EXPECT_EQ(-17, e);
  EXPECT_TRUE(errors_.copy().empty());
  // Taken back so that the handle counts as open again for whatever runs after the test.
  core()->driverState &= ~DRVRSTATE_CLOSED;
}

TEST_F(TelsockCore, ReportWithCallersTextStandardFormAndCut) {
  int32_t e = 17;
  EXPECT_EQ(0, drvrcore::coreReportErrorMsg(core(), &e, 21, nullptr, "R", "F", 9, true, false,
                                            " (%s %d)", "fd", 4));
  // With the standard form chosen, the caller's formatted text is placed right after the operation
  // name; the second call below passes false there and gets its text alone.
  EXPECT_EQ(-17, e);
  ASSERT_EQ(1u, errors_.copy().size());
  EXPECT_EQ("ERROR 17,I/O error; Operation: putBlock (fd 4); Routine: R(); File: F, Line: 9",
            errors_.copy()[0].text);
  errors_.clear();
  const std::string longText(600, 'x');
  e = 2;
  // A text that is too long is still delivered, cut to 511 characters, and the return value tells
  // the caller of the cut.
  EXPECT_EQ(DRVR_ERR_PARAMETER, drvrcore::coreReportErrorMsg(core(), &e, 0, nullptr, nullptr, nullptr,
                                                             0, false, false, "%s", longText.c_str()));
  ASSERT_EQ(1u, errors_.copy().size());
  EXPECT_EQ(std::string(511, 'x'), errors_.copy()[0].text);
}

// ---- registration and open ----

TEST_F(TelsockCore, RegistrationNamesOfTheSocketsBuild) {
  static int calls = 0;
  // The unary plus turns a lambda without captures into a plain function pointer, which the cast
  // to Drvr_Routine needs. That also is why the counter is static.
  auto srqA = [](int32_t, void*) { calls += 1; };
  auto srqB = [](int32_t, void*) { calls += 100; };
  int tagA = 0, tagB = 0;
  EXPECT_EQ(hap_OK, h_->registerFunction(h_, "SRQCNotify", reinterpret_cast<Drvr_Routine>(+srqA), &tagA));
  // Registering a name again replaces both the routine and its data pointer, as the lookup below
  // shows.
  EXPECT_EQ(hap_OK, h_->registerFunction(h_, "SRQCNotify", reinterpret_cast<Drvr_Routine>(+srqB), &tagB));
  void* data = nullptr;
  EXPECT_EQ(reinterpret_cast<Drvr_Routine>(+srqB), h_->getFunction(h_, "SRQCNotify", &data));
  EXPECT_EQ(&tagB, data);
  errors_.clear();
  EXPECT_EQ(hap_systemError, h_->registerFunction(h_, "RLCNotify", reinterpret_cast<Drvr_Routine>(+srqA), nullptr));
  // Starts with a recognisable address to show that a failed lookup leaves the caller's data
  // pointer alone.
  void* untouched = &tagA;
  EXPECT_EQ(nullptr, h_->getFunction(h_, "GETNotify", &untouched));
  EXPECT_EQ(&tagA, untouched);
  EXPECT_EQ(hap_systemError, h_->registerFunction(h_, "SuspendResumeNotify", reinterpret_cast<Drvr_Routine>(+srqA), nullptr));
  const auto reports = errors_.copy();
  // Two refused registrations and one failed lookup, each reported once. Looking up an
  // unregistered handle name further down is different: it returns null without a report.
  ASSERT_EQ(3u, reports.size());
  EXPECT_TRUE(startsWith(reports[0].text, "ERROR 5,parameter error; Operation: registerFunction; Routine: MODULE_REGISTERFUNCTION()"));
  EXPECT_TRUE(startsWith(reports[1].text, "ERROR 5,parameter error; Operation: getFunction; Routine: MODULE_GETFUNCTION()"));
  int reporter = 0;
  EXPECT_EQ(hap_OK, h_->registerHandle(h_, "hapreporter", &reporter));
  EXPECT_EQ(&reporter, h_->getHandle(h_, "hapreporter"));
  errors_.clear();
  EXPECT_EQ(nullptr, h_->getHandle(h_, "scpi"));
  EXPECT_TRUE(errors_.copy().empty());
  EXPECT_EQ(hap_systemError, h_->registerHandle(h_, "scpi", &reporter));
}

// SuspendResumeNotify and GETNotify, refused or unknown in the sockets build, are accepted here; a
// name that nobody takes still ends in hap_systemError.
TEST_F(UsbCore, RegistrationOffersNamesToTheTransportFirst) {
  auto f = [](void*) {};
  EXPECT_EQ(hap_OK, h_->registerFunction(h_, "SuspendResumeNotify", reinterpret_cast<Drvr_Routine>(+f), nullptr));
  EXPECT_EQ(hap_OK, h_->registerFunction(h_, "GETNotify", reinterpret_cast<Drvr_Routine>(+f), nullptr));
  EXPECT_EQ(hap_OK, h_->registerFunction(h_, "DeadlockNotify", reinterpret_cast<Drvr_Routine>(+f), nullptr));
  EXPECT_EQ(hap_systemError, h_->registerFunction(h_, "MACNotify", reinterpret_cast<Drvr_Routine>(+f), nullptr));
}

// The open entry of both vector tables returns null silently. The status call afterwards shows
// that the handle already open is not disturbed.
TEST_F(TelsockCore, OpenSlotRefusesWithoutCallingAnyone) {
  errors_.clear();
  EXPECT_EQ(nullptr, h_->vectors->open());
  EXPECT_EQ(nullptr, usb_vectors.open());
  EXPECT_TRUE(errors_.copy().empty());
  EXPECT_EQ(DRVR_CONN_RAW_SOCKET, status(ios_connection_type));
}

TEST(CoreOpen, FailedSetUpIsReportedOnceAndClosesTheHandle) {
  freshPlatform();
  FakeWire w;
  DrvrTransportOps o = fake::ops(false);
  telsock_coreSetTransport(&o);
  // This manager keeps released memory, which lets the test look at the handle's state word after
  // the close.
  fake::KeepingMemMgr keep;
  ErrorLog log;
  int32_t err = -1;
  Drvr_Handle* h = telsock_coreOpenInit(&keep.mm, DRVR_CONN_TELNET, &err);
  ASSERT_NE(nullptr, h);
  *static_cast<FakeWire**>(drvrcore_transport(h)) = &w;
  // Registered before the failure is provoked; otherwise the report of the failed open would have
  // nowhere to go.
  h->registerFunction(h, "ErrorNotify", reinterpret_cast<Drvr_Routine>(&ErrorLog::notify), &log);
  // No callout: 5, and the open fails through the completion.
  err = telsock_coreConnectCallout(h, nullptr, nullptr);
  // The value is positive, so nothing has been reported yet. telsock_coreOpenComplete makes the
  // one report, closes the handle and returns the negated code.
  EXPECT_EQ(5, err);
  EXPECT_EQ(-5, telsock_coreOpenComplete(h, &err));
  ASSERT_EQ(1u, log.copy().size());
  EXPECT_TRUE(startsWith(log.copy()[0].text,
                         "ERROR 5,parameter error; Operation: open; Routine: MODULE_OPENCOMPLETE(); "
                         "File: ../drvrcore/src/open, Line: "));
  EXPECT_GE(keep.released, 1);
  const auto events = w.eventsCopy();
  // The transport's close is called with 1 and with 0 in the course of one failed open.
  EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "close 1"));
  EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "close 0"));
  // The handle's memory (kept by the manager) is marked closed: a second close touches nothing.
  EXPECT_EQ(DRVRSTATE_CLOSED, drvrcore_cast(h)->driverState);
  EXPECT_EQ(7, telsock_coreCloseRoutine(h, nullptr));
  EXPECT_EQ(LEX_EOF, h->getChar(h));
  // Neither the second close nor the read on the closed handle adds a report.
  EXPECT_EQ(1u, log.copy().size());
}

TEST(CoreOpen, ConnectCalloutRunsAtOnceWithConnected) {
  freshPlatform();
  DrvrTransportOps o = fake::ops(false);
  telsock_coreSetTransport(&o);
  fake::KeepingMemMgr keep;
  FakeWire w;
  int32_t err = -1;
  Drvr_Handle* h = telsock_coreOpenInit(&keep.mm, DRVR_CONN_RAW_SOCKET, &err);
  ASSERT_NE(nullptr, h);
  *static_cast<FakeWire**>(drvrcore_transport(h)) = &w;
  // Static because a lambda without captures has to reach it; cleared separately, since a static
  // keeps its contents when the test is repeated.
  static std::vector<int> seen;
  seen.clear();
  auto callout = [](Drvr_Handle* hh, uint8_t connected, void*) -> int32_t {
    seen.push_back(connected);
    // The connection task may register while the handle is still opening.
    return hh->registerHandle(hh, "hapreporter", hh) == hap_OK ? 0 : 9;
  };
  err = telsock_coreConnectCallout(h, callout, nullptr);
  EXPECT_EQ(0, err);
  EXPECT_EQ(0, telsock_coreOpenComplete(h, &err));
  // The callout ran exactly once, with connected equal to 1, and what it registered during opening
  // is still there after completion.
  EXPECT_EQ(std::vector<int>{1}, seen);
  EXPECT_EQ(h, h->getHandle(h, "hapreporter"));
  EXPECT_EQ(0u, drvrcore_cast(h)->driverState & DRVRSTATE_OPENING);
  // No fixture closes this handle, so the test does it.
  h->vectors->close(h);
}

// ---- input ----

struct LeaseCase {
  const char* name;
  bool usb;
  std::vector<FakeLease> leases;
  // Signed 16-bit values, because pseudo characters such as LEX_END come in the same stream as the
  // data bytes.
  std::vector<int16_t> expected;
};

// Builds a lease of plain bytes, where the end of a message can only be told by the flag.
FakeLease bytes(const std::string& s, bool end) {
  FakeLease l;
  l.bytes.assign(s.begin(), s.end());
  l.end = end;
  return l;
}
// Builds a lease of 16-bit words, which can carry pseudo characters such as LEX_GET themselves.
FakeLease words(std::vector<int16_t> w, bool end) {
  FakeLease l;
  l.words = std::move(w);
  l.end = end;
  return l;
}

// Derives from CoreFixture directly and opens the handle in the test body, because the build to
// open is part of the case.
class LeaseToChars : public CoreFixture, public ::testing::WithParamInterface<LeaseCase> {};

TEST_P(LeaseToChars, GetCharDeliversDataAndPseudoCharacters) {
  const LeaseCase& c = GetParam();
  openHandle(c.usb);
  for (const FakeLease& l : c.leases) {
    std::lock_guard<std::mutex> g(wire_.m);
    wire_.input.push_back(l);
  }
  std::vector<int16_t> got;
  // Reads exactly as many values as are expected, so no read is made once the input has run out.
  for (size_t i = 0; i < c.expected.size(); ++i) got.push_back(getChar());
  EXPECT_EQ(c.expected, got);
  EXPECT_TRUE(wire_.input.empty());  // every lease was given back
  EXPECT_TRUE(errors_.copy().empty());
}

// An end flag normally adds one value after the last byte: AB gives A, B, LEX_END. If the last
// byte is a newline, the two merge, so AB and newline give three values, not four. Without the
// flag the newline stays data, and a message split over two leases gets its end only after the
// second.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeaseToChars,
    ::testing::Values(
        LeaseCase{"EndAfterLastByte", false, {bytes("AB", true)}, {'A', 'B', LEX_END}},
        LeaseCase{"NewlineWithEndBecomesNlEnd", false, {bytes("AB\n", true)}, {'A', 'B', LEX_NL_END}},
        LeaseCase{"NewlineWithoutEndStaysData", false, {bytes("AB\n", false)}, {'A', 'B', '\n'}},
        LeaseCase{"MessageAcrossTwoLeases", false, {bytes("A", false), bytes("B", true)}, {'A', 'B', LEX_END}},
        LeaseCase{"TwoMessages", false, {bytes("*CLS\n", true), bytes("X", true)},
                  {'*', 'C', 'L', 'S', LEX_NL_END, 'X', LEX_END}},
        LeaseCase{"TriggerWord", true, {words({LEX_GET}, false)}, {LEX_GET}},
        LeaseCase{"WordLeaseWithNlEnd", true, {words({'A', LEX_NL_END}, true)}, {'A', LEX_NL_END}},
        LeaseCase{"UsbBytesWithEnd", true, {bytes("Q?", true)}, {'Q', '?', LEX_END}}),
    [](const auto& info) { return std::string(info.param.name); });

// 300 is neither a byte nor a known pseudo character. The reader gets LEX_EOF, and the cause is
// reported as error 30 under getChar.
TEST_F(TelsockCore, OutOfRangeWordBecomesEofWithSystemError) {
  {
    std::lock_guard<std::mutex> g(wire_.m);
    wire_.input.push_back(words({300}, false));
  }
  EXPECT_EQ(LEX_EOF, getChar());
  ASSERT_EQ(1, errors_.count(30));
  EXPECT_TRUE(startsWith(errors_.copy()[0].text, "ERROR 30,system error; Operation: getChar; Routine: MODULE_GETCHAR()"));
}

// A block holds data only. For the first row it returns the 5 bytes before the newline, and the
// newline joined with the end is left for getChar. When the maximum comes first, as with 4 of
// ABCDEF, the next read continues with E.
TEST_F(TelsockCore, GetBlockStopsAtMessageEndAndLeavesTheEndForGetChar) {
  struct Row {
    std::string text;
    int32_t max;
    std::string block;
    int16_t next;
  };
  const Row rows[] = {{"*IDN?\n", 100, "*IDN?", LEX_NL_END},
                      {"ABC", 100, "ABC", LEX_END},
                      {"XYZ\n", 100, "XYZ", LEX_NL_END},
                      {"ABCDEF", 4, "ABCD", 'E'}};
  for (const Row& r : rows) {
    wire_.push(r.text, true);
    uint8_t buf[128] = {};
    const int32_t n = h_->vectors->getBlock(h_, buf, r.max);
    EXPECT_EQ(r.block, std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)));
    EXPECT_EQ(r.next, getChar()) << r.text;
    // The cut block leaves F and the end mark behind; they are read here so that no input of this
    // row is left over.
    if (r.next == 'E') {
      EXPECT_EQ('F', getChar());
      EXPECT_EQ(LEX_END, getChar());
    }
  }
}

// The trigger is no data byte, so the block comes back empty and the trigger stays in place for
// getChar instead of being lost.
TEST_F(UsbCore, GetBlockLeavesTriggerForGetChar) {
  wire_.pushWords({LEX_GET}, false);
  uint8_t buf[8];
  EXPECT_EQ(0, h_->vectors->getBlock(h_, buf, 8));
  EXPECT_EQ(LEX_GET, getChar());
}

// There is room for one pushed-back value, and it may be an end as well as a character. After a
// read a single push-back is allowed; a second one without a read between them raises an
// assertion.
TEST_F(TelsockCore, UngetCharRepeatsTheLastValueEvenAnEnd) {
  wire_.push("Z", true);
  EXPECT_EQ('Z', getChar());
  h_->vectors->ungetChar(h_);
  EXPECT_EQ('Z', getChar());
  EXPECT_EQ(LEX_END, getChar());
  h_->vectors->ungetChar(h_);
  EXPECT_EQ(LEX_END, getChar());
  // A second push-back in a row is a fault of the caller.
  h_->vectors->ungetChar(h_);
  h_->vectors->ungetChar(h_);
  ASSERT_EQ(1u, coreAsserts().size());
  coreAsserts().clear();
}

TEST_F(TelsockCore, GetBlockServesPushBackFirstAndRefusesNull) {
  wire_.push("AB", true);
  EXPECT_EQ('A', getChar());
  h_->vectors->ungetChar(h_);
  uint8_t buf[8] = {};
  // The pushed-back A and the B still in the lease arrive in one block, in their order.
  EXPECT_EQ(2, h_->vectors->getBlock(h_, buf, 8));
  EXPECT_EQ("AB", std::string(reinterpret_cast<char*>(buf), 2));
  EXPECT_EQ(LEX_END, getChar());
  errors_.clear();
  // The sockets build rejects a null buffer even for 0 bytes, while a real buffer with count 0 is
  // no error. The USB build accepts both, as the next test shows for null.
  EXPECT_EQ(0, h_->vectors->getBlock(h_, nullptr, 0));
  EXPECT_EQ(1, errors_.count(5));
  EXPECT_EQ(0, h_->vectors->getBlock(h_, buf, 0));
}

TEST_F(UsbCore, NullBlockWithZeroCountIsAccepted) {
  EXPECT_EQ(0, h_->vectors->getBlock(h_, nullptr, 0));
  EXPECT_TRUE(errors_.copy().empty());
}

TEST_F(TelsockCore, InputCountAddsPushBackAndWithheldEnd) {
  wire_.push("Q", true);
  EXPECT_EQ('Q', getChar());  // lease used up, LEX_END withheld
  h_->vectors->ungetChar(h_);
  // One for the pushed-back Q and one for the end that has not been handed out.
  EXPECT_EQ(2, status(ios_inbuff_count));
  wire_.push("ABCD", false);
  EXPECT_EQ('Q', getChar());
  EXPECT_EQ(LEX_END, getChar());
  EXPECT_EQ('A', getChar());
  EXPECT_EQ(3, status(ios_inbuff_count));  // B, C, D not yet handed out
}

// ---- output ----

TEST_F(TelsockCore, EndMarkFlushesOnceTheMessageWasParsedAndClearsMav) {
  const uint8_t data[] = {'1', '2'};
  h_->vectors->putBlock(h_, data, 2);
  EXPECT_EQ(DRVR_STB_MAV, core()->statusByte & DRVR_STB_MAV);
  // 0x10A is the newline 0x0A with the end mark 0x100 added. Only the newline reaches the wire as
  // data.
  h_->vectors->putChar(h_, 0x10A);
  EXPECT_EQ("12\n", wire_.bufferedCopy());  // end of message not parsed yet: no flush
  EXPECT_EQ(0, control(ioc_eom_parsed));
  h_->vectors->putChar(h_, 'X');
  h_->vectors->putChar(h_, 0x10A);
  // Both ends go out with a single flush: the first had to wait because the incoming message was
  // not yet parsed, the second came after ioc_eom_parsed. The flush also takes away MAV and the
  // end-of-message state.
  EXPECT_EQ("12\nX\n", wire_.sentCopy());
  EXPECT_EQ(0, core()->statusByte & DRVR_STB_MAV);
  EXPECT_EQ(0u, core()->driverState & DRVRSTATE_EOM);
  const auto events = wire_.eventsCopy();
  EXPECT_EQ(1, std::count(events.begin(), events.end(), "flush END"));
}

// The other order: the response ends first and the message is parsed later, with no further output
// to trigger the flush. The next read has to do it, or the response would stay in the buffer.
TEST_F(TelsockCore, NextReadFlushesAResponseEndedBeforeTheMessageEnd) {
  h_->vectors->putChar(h_, 'R');
  h_->vectors->putChar(h_, 0x10A);
  control(ioc_eom_parsed);
  wire_.push("N", true);
  EXPECT_EQ('N', getChar());
  EXPECT_EQ("R\n", wire_.sentCopy());
  EXPECT_EQ(0, core()->statusByte & DRVR_STB_MAV);
}

// MAV follows bytes really written, so an empty block must not raise it. A null block and a null
// routine are each reported as error 5, even with count 0.
TEST_F(TelsockCore, EmptyBlockWritesNothingAndLeavesMav) {
  const uint8_t d = 'x';
  h_->vectors->putBlock(h_, &d, 0);
  EXPECT_EQ(0, core()->statusByte & DRVR_STB_MAV);
  EXPECT_EQ("", wire_.bufferedCopy());
  errors_.clear();
  h_->vectors->putBlock(h_, nullptr, 0);
  h_->vectors->putCall(h_, nullptr, nullptr);
  EXPECT_EQ(2, errors_.count(5));
}

TEST_F(TelsockCore, OutputAfterDeviceClearIsDroppedUntilRelease) {
  EXPECT_EQ(0, control(ioc_device_clear));
  errors_.clear();
  const uint8_t d[] = {'a', 'b'};
  static int called = 0;
  // The initialiser of a static runs only once, so the counter is set back here for repeated runs.
  called = 0;
  h_->vectors->putChar(h_, 'x');
  h_->vectors->putBlock(h_, d, 2);
  h_->vectors->putWait(h_);
  h_->vectors->putCall(h_, [](void*) { ++called; }, nullptr);
  // The four output calls are each reported with error 32 and write nothing, but the routine given
  // to putCall still runs; a caller that relies on it for cleanup is not left waiting.
  EXPECT_EQ(1, called);
  EXPECT_EQ(4, errors_.count(32));
  EXPECT_EQ("", wire_.bufferedCopy());
  EXPECT_EQ(LEX_DCAS, getChar());
  control(ioc_release_error);
  errors_.clear();
  h_->vectors->putBlock(h_, d, 2);
  EXPECT_EQ("ab", wire_.bufferedCopy());
  EXPECT_TRUE(errors_.copy().empty());
}

TEST_F(TelsockCore, FlushOutputControlSendsWithEnd) {
  h_->vectors->putChar(h_, 'x');
  // Only the low byte of the argument counts. 0x100 therefore sends the data without END, and MAV
  // stays set because the response is not finished; the later 1 sends END and clears it.
  EXPECT_EQ(0, control(ioc_flush_output, 0x100));  // low byte 0: no END
  EXPECT_EQ("x", wire_.sentCopy());
  EXPECT_EQ(DRVR_STB_MAV, core()->statusByte & DRVR_STB_MAV);
  h_->vectors->putChar(h_, 'y');
  EXPECT_EQ(0, control(ioc_flush_output, 1));
  EXPECT_EQ("xy", wire_.sentCopy());
  EXPECT_EQ(0, core()->statusByte & DRVR_STB_MAV);
  const auto events = wire_.eventsCopy();
  EXPECT_EQ((std::vector<std::string>{"flush", "flush END"}), events);
}

// Dropping the output has to clear MAV too, otherwise the status byte would announce a response
// that no longer exists.
TEST_F(TelsockCore, ClearOutputDropsUnsentDataAndMav) {
  h_->vectors->putChar(h_, 'q');
  control(ioc_eom_parsed);
  EXPECT_EQ(0, control(ioc_clear_output));
  EXPECT_EQ("", wire_.bufferedCopy());
  EXPECT_EQ(0, core()->statusByte & DRVR_STB_MAV);
  EXPECT_EQ(0u, core()->driverState & DRVRSTATE_EOM);
}

TEST_F(UsbCore, ConditionsOfTheMessageExchangeEndReadsOnceAndAreReleased) {
  struct Row {
    uint32_t state;
    int16_t pseudo;
    int32_t error;
    const char* released;
  };
  const Row rows[] = {{DRVRSTATE_INTERRUPTED, LEX_INTERRUPT, 35, "release cond 35"},
                      {DRVRSTATE_UNTERM, LEX_UNTERM, 34, "release cond 34"}};
  for (const Row& r : rows) {
    errors_.clear();
    // Set directly because no message-exchange layer runs here; getChar looks at the state before
    // it takes any input.
    core()->driverState |= r.state;  // as the message-exchange layer sets it
    EXPECT_EQ(r.pseudo, getChar());
    EXPECT_EQ(1, errors_.count(r.error));
    const uint8_t d = 'z';
    h_->vectors->putBlock(h_, &d, 1);  // output is dropped meanwhile
    // One report from the read and one from the dropped block.
    EXPECT_EQ(2, errors_.count(r.error));
    EXPECT_EQ(0, control(ioc_release_error));
    const auto events = wire_.eventsCopy();
    EXPECT_NE(events.end(), std::find(events.begin(), events.end(), r.released));
    EXPECT_EQ(0u, core()->driverState & DRVRSTATE_MEPECOND);
    // The read kept its pseudo character in savedRelChar. The release puts back LEX_INVALID_CHAR,
    // passes the condition's error number to the transport and clears the state bits.
    EXPECT_EQ(LEX_INVALID_CHAR, core()->savedRelChar);
  }
}

// ---- serial poll ----

TEST_F(TelsockCore, MavEnabledGivesOneServiceRequestPerResponse) {
  static std::vector<int> srq;
  srq.clear();
  h_->registerFunction(h_, "SRQCNotify",
                       reinterpret_cast<Drvr_Routine>(+[](int32_t v, void*) { srq.push_back(v); }), nullptr);
  h_->vectors->spollEnSet(h_, 0x10);
  h_->vectors->putChar(h_, 'a');
  h_->vectors->putChar(h_, 'b');
  EXPECT_EQ("SRQ +80\n", wire_.srqLines);  // 0x50: MAV and RQS
  // The callback gets 1 when the request starts and 0 when the transport's poll ends it.
  EXPECT_EQ((std::vector<int>{1, 0}), srq);
  EXPECT_EQ(DRVR_STB_MAV, core()->statusByte);  // RQS cleared by the poll
  // Bit 6 is not stored at this point but worked out on reading: 0x10 is both set and enabled, so
  // 0x40 is added and the result is 0x50.
  EXPECT_EQ(0x50, h_->vectors->spollRead(h_));  // MSS
}

// Bit 6 belongs to the driver: setting 0x40 has no effect, and enabling 0xFF stores 0xBF. On
// reading it is on whenever a set bit is enabled, so 0x20 with enable 0x20 reads 0x60 and with
// enable 0 reads 0x20.
TEST_F(TelsockCore, StatusAndEnableBytes) {
  struct Row {
    const char* name;
    uint8_t set, enable;
    uint8_t read, enRead;
    int srqs;
  };
  const Row rows[] = {
      {"MssWithEnabledBit", 0x20, 0x20, 0x60, 0x20, 1},
      {"NoMssWithoutEnable", 0x20, 0x00, 0x20, 0x00, 0},
      {"EnableStoredWithoutBit6", 0x00, 0xFF, 0x00, 0xBF, 0},
      {"Bit6CannotBeSet", 0x40, 0x00, 0x00, 0x00, 0},
      {"EnablingASetBitRequestsAtOnce", 0x04, 0x04, 0x44, 0x04, 1},
  };
  for (const Row& r : rows) {
    h_->vectors->spollClear(h_, 0xFF);
    h_->vectors->spollEnSet(h_, 0);
    // Emptied after the two calls above, so that only requests caused by this row are counted.
    wire_.srqLines.clear();
    h_->vectors->spollSet(h_, r.set);
    // Enabling comes after setting, so in the rows with a request it is the enabling of an already
    // set bit that causes it.
    h_->vectors->spollEnSet(h_, r.enable);
    EXPECT_EQ(r.read, h_->vectors->spollRead(h_)) << r.name;
    EXPECT_EQ(r.enRead, h_->vectors->spollEnRead(h_)) << r.name;
    EXPECT_EQ(r.srqs, static_cast<int>(std::count(wire_.srqLines.begin(), wire_.srqLines.end(), '\n'))) << r.name;
  }
}

TEST_F(TelsockCore, DisablingTheLastSetBitEndsAStandingRequest) {
  static std::vector<int> srq;
  srq.clear();
  // Without this operation nobody polls the request at once, so bit 6 stays in the stored byte:
  // 0x08 with 0x40 is 0x48. Taking the last enabled bit away then has to clear it and call back
  // with 0.
  ops_.serviceRequest = nullptr;  // no controller: RQS stays until polled or cleared
  h_->registerFunction(h_, "SRQCNotify",
                       reinterpret_cast<Drvr_Routine>(+[](int32_t v, void*) { srq.push_back(v); }), nullptr);
  h_->vectors->spollSet(h_, 0x08);
  h_->vectors->spollEnSet(h_, 0x08);
  EXPECT_EQ(0x48, core()->statusByte);
  h_->vectors->spollEnSet(h_, 0x00);
  EXPECT_EQ(0x08, core()->statusByte);
  EXPECT_EQ((std::vector<int>{1, 0}), srq);
}

// ---- control and status ----

TEST_F(TelsockCore, UnsupportedCodesReportUnderTheirOperation) {
  struct Row {
    bool isControl;
    int32_t code;
    int32_t operation;
  };
  const Row rows[] = {{true, ioc_set_address, 34},     {true, ioc_return_to_local, 33},
                      {true, 17, 30},                  {false, ios_get_address, 64},
                      {false, ios_address_status, 65}, {false, 13, 60}};
  for (const Row& r : rows) {
    errors_.clear();
    const Drvr_Word result = r.isControl ? control(r.code) : status(r.code);
    EXPECT_EQ(0, result);
    const auto reports = errors_.copy();
    ASSERT_EQ(1u, reports.size()) << r.code;
    EXPECT_EQ(8, reports[0].error);
    EXPECT_EQ(r.operation, reports[0].operation);
  }
  // Answered here, but refused by the USB build in the next test.
  EXPECT_EQ(0x7F000001, status(ios_ipaddr));
}

// These codes are known, so they report under their own operations, 70 and 44, and not under the
// general ones.
TEST_F(UsbCore, SocketCodesAreNotSupported) {
  errors_.clear();
  EXPECT_EQ(0, status(ios_ipaddr));
  EXPECT_EQ(0, control(ioc_telnet_prompt, 0));
  const auto reports = errors_.copy();
  ASSERT_EQ(2u, reports.size());
  EXPECT_EQ(70, reports[0].operation);
  EXPECT_EQ(44, reports[1].operation);
  EXPECT_EQ(DRVR_CONN_USB, status(ios_connection_type));
}

TEST_F(TelsockCore, AfterEofTerminateOnlyTypeAndUserPointerAnswer) {
  control(ioc_set_userptr, 0x1234);
  EXPECT_EQ(0, control(ioc_eof_terminate));
  EXPECT_EQ(LEX_EOF, getChar());
  // The end of input is lasting: a second read gets LEX_EOF as well.
  EXPECT_EQ(LEX_EOF, getChar());
  EXPECT_EQ(DRVR_CONN_RAW_SOCKET, status(ios_connection_type));
  EXPECT_EQ(0x1234, status(ios_get_userptr));
  errors_.clear();
  EXPECT_EQ(0, status(ios_inbuff_count));
  // A refused status call returns 0, which looks like an empty input buffer; only the report with
  // error 24 tells the two apart.
  EXPECT_EQ(1, errors_.count(24));
  // A reset with no character makes the driver usable again.
  EXPECT_EQ(0, control(ioc_reset_driver, 0));
  wire_.push("K", true);
  EXPECT_EQ('K', getChar());
}

// With no condition pending the call must not reach the transport, so the event list stays empty.
TEST_F(TelsockCore, ReleaseErrorWithoutDeviceClearDoesNothing) {
  errors_.clear();
  EXPECT_EQ(0, control(ioc_release_error));
  EXPECT_TRUE(errors_.copy().empty());
  EXPECT_TRUE(wire_.eventsCopy().empty());
}

TEST_F(TelsockCore, DriverStatusShowsAndClearsCompletionFlags) {
  wire_.push("a", false);
  getChar();
  h_->vectors->putChar(h_, 'b');
  // Called with 1, the status returns the completion flags and then clears them, so the second
  // call no longer shows them. A caller that needs several flags has to take them from one result.
  const uint32_t first = static_cast<uint32_t>(status(ios_driver_status, 1));
  EXPECT_NE(0u, first & DRVRSTATE_READDONE);
  EXPECT_NE(0u, first & DRVRSTATE_WRITEDONE);
  const uint32_t second = static_cast<uint32_t>(status(ios_driver_status, 1));
  EXPECT_EQ(0u, second & (DRVRSTATE_READDONE | DRVRSTATE_WRITEDONE | DRVRSTATE_ERRREPORTED));
}

// The result of the message exchange is turned into a hap_ code: deadlock gives hap_deadlocked and
// releases condition 33 in the same call, 0 gives hap_OK and an I/O error gives hap_systemError.
// The casts compare the answer as the 16-bit code it carries.
TEST_F(UsbCore, EomParsedDuringDeadlockAnswersDeadlockedAndReleasesIt) {
  wire_.mepeResult = DRVR_ERR_DEADLOCK;
  EXPECT_EQ(hap_deadlocked, static_cast<int16_t>(control(ioc_eom_parsed)));
  const auto events = wire_.eventsCopy();
  EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "release cond 33"));
  wire_.mepeResult = 0;
  EXPECT_EQ(hap_OK, static_cast<int16_t>(control(ioc_eom_parsed)));
  wire_.mepeResult = DRVR_ERR_IO_ERROR;
  EXPECT_EQ(hap_systemError, static_cast<int16_t>(control(ioc_eom_parsed)));
  errors_.clear();
}

// ---- USB trace history ----

TEST_F(UsbCore, ReadsAndTheirConditionsAreTraced) {
  {
    std::lock_guard<std::mutex> g(wire_.m);
    wire_.input.push_back(bytes("A", true));
  }
  // Starts the history anew after opening, so that only the calls below are in it.
  hist_init();
  EXPECT_EQ('A', getChar());
  EXPECT_EQ(LEX_END, getChar());
  core()->driverState |= DRVRSTATE_INTERRUPTED;  // as the message-exchange layer sets it
  EXPECT_EQ(LEX_INTERRUPT, getChar());
  EXPECT_EQ(0, control(ioc_release_error));
  const uint32_t interrupted = DRVRSTATE_INTERRUPTED;
  // Each read leaves an entry on the way in and one with its value on the way out, and the
  // interrupted read puts the condition between them. The release traces the state and the saved
  // character as they were before it clears them.
  const std::vector<Traced> expected = {
      {"coreGetChar", kNoValue},
      {"coreGetChar,ret, getChar=", 'A'},
      {"coreGetChar", kNoValue},
      {"coreGetChar,ret, getChar=", uint32_t(LEX_END)},
      {"coreGetChar", kNoValue},
      {"getDrvStateErrCk,INTERRUPTED,ret LEX_INTERRUPT,driverState", interrupted},
      {"coreGetChar,ret, getChar=", uint32_t(LEX_INTERRUPT)},
      {"ioc_release_error:driverState=", interrupted},
      {"ioc_release_error:savedRelChar=", uint32_t(LEX_INTERRUPT)},
  };
  // The state word carries completion flags as well; compare its condition bits.
  std::vector<Traced> got = traced({"coreGetChar", "getDrvStateErrCk", "ioc_release_error"});
  for (Traced& t : got)
    if (t.text.find("driverState") != std::string::npos) t.value &= DRVRSTATE_MEPECOND | DRVRSTATE_DCAS;
  EXPECT_EQ(expected, got);
  errors_.clear();
}

// A read refused on entry ends with the text "char=", not "getChar=", so the history shows that it
// never got as far as the input.
TEST_F(UsbCore, EntryFailureIsTraced) {
  EXPECT_EQ(0, control(ioc_eof_terminate));
  hist_init();
  EXPECT_EQ(LEX_EOF, getChar());
  EXPECT_EQ((std::vector<Traced>{{"coreGetChar", kNoValue}, {"coreGetChar,ret, char=", uint32_t(LEX_EOF)}}),
            traced({"coreGetChar"}));
  errors_.clear();
}

// The transport reports an unterminated condition while the state word has no such bit yet. The
// error must neither be dropped nor wait for the bit: it is traced once and reported at least
// once.
TEST_F(UsbCore, TransportConditionErrorWithoutItsStateIsTracedAndReported) {
  {
    std::lock_guard<std::mutex> g(wire_.m);
    wire_.input.push_back(bytes("A", false));
    wire_.releaseError = DRVR_ERR_UNTERMINATED;  // met before the state says so
  }
  hist_init();
  getChar();
  EXPECT_EQ(1u, traced({"getDrvStateErrCk,DCAS/MEPE err before state"}).size());
  EXPECT_LE(1, errors_.count(DRVR_ERR_UNTERMINATED));
  errors_.clear();
}

// Setting 0x20 makes no request because only 0x10 is enabled, and it reads back without bit 6.
// Setting 0x10 does, so the SpollReq entries lie between those of IntSpollSet, and the status byte
// is 0x20 + 0x10 + 0x40 = 0x70. Operation 90 stands for setting and 91 for clearing.
TEST_F(UsbCore, SerialPollOperationsAreTraced) {
  hist_init();
  h_->vectors->spollEnSet(h_, 0x10);
  h_->vectors->spollSet(h_, 0x20);
  EXPECT_EQ(0x20, h_->vectors->spollRead(h_));
  h_->vectors->spollSet(h_, 0x10);  // enabled: requests service, which the transport polls
  h_->vectors->spollClear(h_, 0x30);
  const std::vector<Traced> expected = {
      {"SpollEnSet: enter,enableRegister", 0x10},
      {"SpollEnSet: exit", kNoValue},
      {"IntSpollSet: bitPattern=", 0x20},
      {"IntSpollSet: currentOp=", 90},
      {"IntSpollSet: exit,currentOp=", 90},
      {"SpollRead: enter", kNoValue},
      {"SpollRead: exit,spollStat", 0x20},
      {"IntSpollSet: bitPattern=", 0x10},
      {"IntSpollSet: currentOp=", 90},
      {"SpollReq: enter", kNoValue},
      {"SpollReq: exit,statusByte='", 0x70},
      {"IntSpollSet: exit,currentOp=", 90},
      {"IntSpollClear: bitPattern=", 0x30},
      {"IntSpollClear: currentOp=", 91},
      {"IntSpollClear: exit,currentOp=", 91},
  };
  EXPECT_EQ(expected, traced({"Spoll", "IntSpoll"}));
}

// Success leaves just the entry made before the call. Deadlock and interruption add a fixed text
// without a value, and any other failure adds its error number, here 17.
TEST_F(UsbCore, EndOfMessageOutcomesAreTraced) {
  struct Row {
    int32_t mepe;
    std::vector<Traced> expected;
  };
  const std::string calling = "ioc_eom_parsed:Calling MEPE with EOM_PARSED_SI";
  const Row rows[] = {
      {0, {{calling, kNoValue}}},
      {DRVR_ERR_DEADLOCK, {{calling, kNoValue}, {"ioc_eom_parsed: DEADLOCKED hap", kNoValue}}},
      {DRVR_ERR_INTERRUPTED,
       {{calling, kNoValue}, {"ioc_eom_parsed:INTERRUPTED hap,releaseMepeCond", kNoValue}}},
      {DRVR_ERR_IO_ERROR, {{calling, kNoValue}, {"ioc_eom_parsed:TODO:OTHER ERROR ", 17}}},
  };
  for (const Row& r : rows) {
    wire_.mepeResult = r.mepe;
    hist_init();
    control(ioc_eom_parsed);
    EXPECT_EQ(r.expected, traced({"ioc_eom_parsed"})) << r.mepe;
  }
  wire_.mepeResult = DRVR_ERR_IO_ERROR;
  hist_init();
  control(ioc_valid_query);
  EXPECT_EQ((std::vector<Traced>{{"ioc_valid_query:MEPE_VALID_QUERY_SI", kNoValue},
                                 {"ioc_valid_query:MEPE ERROR =", 17}}),
            traced({"ioc_valid_query"}));
  wire_.mepeResult = 0;
  errors_.clear();
}

TEST_F(TelsockCore, SocketsBuildTracesNothing) {
  {
    std::lock_guard<std::mutex> g(wire_.m);
    wire_.input.push_back(bytes("A", true));
  }
  hist_init();
  getChar();
  h_->vectors->spollSet(h_, 0x20);
  h_->vectors->spollRead(h_);
  control(ioc_eom_parsed);
  control(ioc_release_error);
  // Adding HIST_SIZE before the subtraction keeps the distance right when the ring has wrapped and
  // histidx is below histstart.
  EXPECT_EQ(1u, (histidx + HIST_SIZE - histstart) % HIST_SIZE);  // "hist_init" alone
}

// A reset brings a handle back after ioc_eof_terminate, but not after a disconnect: it reports
// error 2, the disconnect state remains and reads still end in LEX_EOF.
TEST_F(TelsockCore, ResetOnADisconnectedHandleFailsWithDisconnect) {
  ASSERT_EQ(0, telsock_coreDisconnectDrvr(h_, false, nullptr));
  // Only reports made by the reset itself are to be counted.
  errors_.clear();
  EXPECT_EQ(0, control(ioc_reset_driver, 261));
  EXPECT_EQ(1, errors_.count(2));
  EXPECT_NE(0u, core()->driverState & DRVRSTATE_DISCONNECT);
  EXPECT_EQ(LEX_EOF, getChar());
}

// The OS wrappers refuse a missing object instead of handing it to the OS layer; a lock held by
// one task times out for another.
TEST(CoreOsWrappers, MissingObjectsAndTimeOut) {
  using namespace drvrcore;
  EXPECT_EQ(DRVR_ERR_INVALID_HANDLE, coreLockMutex(nullptr, 10));
  EXPECT_EQ(DRVR_ERR_INVALID_HANDLE, coreUnlockMutex(nullptr));
  EXPECT_EQ(DRVR_ERR_INVALID_HANDLE, coreDestroyMutex(nullptr));
  EXPECT_EQ(DRVR_ERR_INVALID_HANDLE, coreWaitSemaphore(nullptr, 10));
  EXPECT_EQ(DRVR_ERR_INVALID_HANDLE, coreReleaseSemaphore(nullptr, 1));
  EXPECT_EQ(DRVR_ERR_INVALID_HANDLE, coreDestroySemaphore(nullptr));

  int32_t err = -1;
  inet_MutexHandle m = coreCreateMutex(nullptr, &err);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(0, err);
  ASSERT_EQ(0, coreLockMutex(m, 10));
  int32_t other = 0;
  // The lock is tried from a second thread because the test's own thread holds it. The join comes
  // before the result is read, so the two threads never use the variable at the same time.
  std::thread([&] { other = coreLockMutex(m, 20); }).join();
  EXPECT_EQ(DRVR_ERR_IO_TIMEOUT, other);
  EXPECT_EQ(0, coreUnlockMutex(m));
  EXPECT_EQ(0, coreDestroyMutex(m));

  inet_SemaphoreHandle s = coreCreateSemaphore(nullptr, 1, &err);
  ASSERT_NE(nullptr, s);
  // The first wait uses up the initial count of 1; nothing releases the semaphore afterwards, so
  // the second one has to time out.
  EXPECT_EQ(0, coreWaitSemaphore(s, 0));  // the initial count
  EXPECT_EQ(DRVR_ERR_IO_TIMEOUT, coreWaitSemaphore(s, 0));  // 0 waits one millisecond
  EXPECT_EQ(0, coreDestroySemaphore(s));
}

}  // namespace
