// Requests on the default control endpoint through the transport thread: the class requests,
// the local/remote state they drive, the status byte on interrupt-IN and the device clear; and
// the transport layer's own rules (standard requests, the bulk-OUT complete message, the generic
// device's interface query, the write wait).
#include "src/usb/tests/usb_driver_fixture.h"

#include "src/usb/usbtl.h"

#include <atomic>
#include <cstring>

namespace {

using scripted::ControlResult;
using scripted::lower;
using Bytes = std::vector<uint8_t>;

// One SETUP packet through the transport thread.
ControlResult setup(uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                    uint16_t length) {
  return scripted::control(type, request, value, index, length);
}

constexpr uint8_t kClassIn = 0xA1;     // class, device-to-host, interface
constexpr uint8_t kClassInEp = 0xA2;   // class, device-to-host, endpoint

using UsbControl = UsbDriverFixture;

// --- malformed and split requests, one table ---

struct RequestCase {
  const char* what;
  void (*before)(Tmc488Interface*);
  uint8_t type, request;
  uint16_t value, index, length;
  bool stalled;
  Bytes answer;  // empty with stalled: nothing answered
  bool (*after)(Tmc488Interface*);
};

void none(Tmc488Interface*) {}
bool unchanged(Tmc488Interface* r) {
  return r->aboState == 0 && r->abiState == 0 && r->clearState == 0 && r->localRemoteState == 0;
}

Bytes capabilities() {
  Bytes b = {0x01, 0x00, 0x00, 0x01, 0x04, 0x01, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x07, 0x0F};
  b.resize(24, 0);
  return b;
}

const RequestCase kRequests[] = {
    {"GET_CAPABILITIES wLength 18", none, kClassIn, 7, 0, 0, 18, true, {}, unchanged},
    {"GET_CAPABILITIES wLength 24", none, kClassIn, 7, 0, 0, 24, false, capabilities(), unchanged},
    {"INITIATE_ABORT_BULK_IN wValue 0", none, kClassInEp, 3, 0, 0x86, 2, true, {}, unchanged},
    {"INITIATE_ABORT_BULK_IN wIndex 0x06", none, kClassInEp, 3, 1, 0x06, 2, true, {}, unchanged},
    {"INITIATE_ABORT_BULK_OUT wValue 256", none, kClassInEp, 1, 256, 0x02, 2, true, {},
     unchanged},
    {"CHECK_ABORT_BULK_OUT_STATUS wLength 7", none, kClassInEp, 2, 0, 0x02, 7, true, {},
     unchanged},
    {"class request host-to-device", none, 0x21, 7, 0, 0, 24, true, {}, unchanged},
    {"class request wLength 0", none, kClassIn, 7, 0, 0, 0, true, {}, unchanged},
    {"unknown bRequest", none, kClassIn, 99, 0, 0, 8, true, {}, unchanged},
    {"vendor request", none, 0xC1, 1, 0, 0, 8, true, {}, unchanged},
    {"REN_CONTROL wValue 2", none, kClassIn, 160, 2, 0, 1, true, {},
     [](Tmc488Interface* r) { return unchanged(r) && r->renState == 0; }},
    {"INITIATE_ABORT_BULK_OUT during a clear", [](Tmc488Interface* r) { r->clearState = 1; },
     kClassInEp, 1, 5, 0x02, 2, false, {0x83, 0x00},
     [](Tmc488Interface* r) { return r->aboState == 0 && r->clearState == 1; }},
    {"CHECK_CLEAR_STATUS with none", none, kClassIn, 6, 0, 0, 2, false, {0x82, 0x00}, unchanged},
    {"CHECK_CLEAR_STATUS with a clear done",
     [](Tmc488Interface* r) {
       r->clearState = 2;
       r->clearStatus = 1;
     },
     kClassIn, 6, 0, 0, 2, false, {0x01, 0x00},
     [](Tmc488Interface* r) { return r->clearState == 0; }},
    {"CHECK_CLEAR_STATUS while the host must read bulk-IN",
     [](Tmc488Interface* r) {
       r->clearState = 1;
       r->bmClear = 1;
     },
     kClassIn, 6, 0, 0, 2, false, {0x02, 0x01},
     [](Tmc488Interface* r) { return r->clearState == 1; }},
    {"CHECK_ABORT_BULK_IN_STATUS with none", none, kClassInEp, 4, 0, 0x86, 8, false,
     {0x82, 0, 0, 0, 0, 0, 0, 0}, unchanged},
    {"INITIATE_ABORT_BULK_IN with nothing in flight", none, kClassInEp, 3, 7, 0x86, 2, false,
     {0x80, 0x00}, unchanged},
    {"GET_CAPABILITIES while an abort bulk-IN is in progress",
     [](Tmc488Interface* r) { r->abiState = 1; }, kClassIn, 7, 0, 0, 24, false,
     [] {
       Bytes b(24, 0);
       b[0] = 0x83;
       return b;
     }(),
     [](Tmc488Interface* r) { return r->abiState == 1; }},
    {"INITIATE_CLEAR abandons an abort bulk-IN", [](Tmc488Interface* r) { r->abiState = 1; },
     kClassIn, 5, 0, 0, 1, false, {0x01},
     [](Tmc488Interface* r) { return r->abiState == 0 && r->clearState != 0; }},
    {"INDICATOR_PULSE", none, kClassIn, 64, 0, 0, 1, false, {0x01}, unchanged},
    // The data stage never exceeds wLength; a longer one stays whole.
    {"READ_STATUS_BYTE wLength 1", none, kClassIn, 128, 0x05, 0, 1, false, {0x01}, unchanged},
    {"READ_STATUS_BYTE wLength 2", none, kClassIn, 128, 0x05, 0, 2, false, {0x01, 0x05},
     unchanged},
    {"GET_CAPABILITIES wLength 64", none, kClassIn, 7, 0, 0, 64, false, capabilities(), unchanged},
};

class UsbRequests : public UsbDriverFixture, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(UsbRequests, AnswerOrStallAsTheRequestTableSays) {
  const RequestCase& c = GetParam();
  c.before(rec_);
  const ControlResult r = setup(c.type, c.request, c.value, c.index, c.length);
  EXPECT_EQ(c.stalled, r.stalled);
  if (c.stalled) {
    EXPECT_TRUE(r.answers.empty());
  } else {
    ASSERT_EQ(1u, r.answers.size());
    EXPECT_EQ(c.answer, r.answers[0]);
  }
  EXPECT_TRUE(c.after(rec_));
}

INSTANTIATE_TEST_SUITE_P(Table, UsbRequests, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return scripted::testName(info.param.what); });

// --- local/remote ---

struct LrStep {
  const char* what;
  void (*act)(UsbDriverFixture&);
  int32_t state;
  uint8_t status;
  const char* note;  // RLCNotify delivered, or null for none
};

void renOn(UsbDriverFixture&) { setup(kClassIn, 160, 1, 0, 1); }
void renOff(UsbDriverFixture&) { setup(kClassIn, 160, 0, 0, 1); }
void data(UsbDriverFixture& f) { f.send("*CLS\n", true); }
void lockout(UsbDriverFixture&) { setup(kClassIn, 162, 0, 0, 1); }
void goLocal(UsbDriverFixture&) { setup(kClassIn, 161, 0, 0, 1); }
void suspend(UsbDriverFixture&) { scripted::busEvent(UsbLLint_Suspend); }

struct LrCase {
  const char* name;
  std::vector<LrStep> steps;
};

const LrCase kLocalRemote[] = {
    {"RenThenDataGivesRemote",
     {{"REN on", renOn, LocalState, 0x00, nullptr},
      {"data", data, RemoteState, 0x80, "RLC 128"}}},
    {"DataWithoutRenStaysLocal", {{"data", data, LocalState, 0x00, nullptr}}},
    {"LockoutWhileLocalWithoutRenChangesNothing",
     {{"LOCAL_LOCKOUT", lockout, LocalState, 0x00, nullptr}}},
    {"LockoutWhileRemote",
     {{"REN on", renOn, LocalState, 0x00, nullptr},
      {"data", data, RemoteState, 0x80, "RLC 128"},
      {"LOCAL_LOCKOUT", lockout, RemoteWithLockoutState, 0xC0, "RLC 192"}}},
    {"RenOffFromRemoteWithLockout",
     {{"REN on", renOn, LocalState, 0x00, nullptr},
      {"data", data, RemoteState, 0x80, "RLC 128"},
      {"LOCAL_LOCKOUT", lockout, RemoteWithLockoutState, 0xC0, "RLC 192"},
      {"REN off", renOff, LocalState, 0x00, "RLC 0"}}},
    {"SuspendFromRemoteWithLockout",
     {{"REN on", renOn, LocalState, 0x00, nullptr},
      {"data", data, RemoteState, 0x80, "RLC 128"},
      {"LOCAL_LOCKOUT", lockout, RemoteWithLockoutState, 0xC0, "RLC 192"},
      {"suspend", suspend, LocalWithLockoutState, 0x40, "RLC 64"}}},
    {"GoToLocalFromRemoteWithLockoutKeepsTheLockout",
     {{"REN on", renOn, LocalState, 0x00, nullptr},
      {"data", data, RemoteState, 0x80, "RLC 128"},
      {"LOCAL_LOCKOUT", lockout, RemoteWithLockoutState, 0xC0, "RLC 192"},
      {"GO_TO_LOCAL", goLocal, LocalWithLockoutState, 0x40, "RLC 64"},
      {"data", data, RemoteWithLockoutState, 0xC0, "RLC 192"}}},
};

class UsbLocalRemote : public UsbDriverFixture, public ::testing::WithParamInterface<LrCase> {};

TEST_P(UsbLocalRemote, StatesAddressStatusAndNotificationsFollowTheEvents) {
  for (const LrStep& s : GetParam().steps) {
    SCOPED_TRACE(s.what);
    notes_.clear();
    s.act(*this);
    EXPECT_EQ(s.state, rec_->localRemoteState);
    EXPECT_EQ(s.status, rec_->addressStatus);
    EXPECT_EQ(s.status, status(ios_address_status));
    if (s.note) {
      EXPECT_TRUE(eventually([&] { return notes_.has(s.note); }));
    } else {
      taskDelay(2);
      for (const auto& n : notes_.all()) EXPECT_NE(0u, n.rfind("RLC", 0)) << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Events, UsbLocalRemote, ::testing::ValuesIn(kLocalRemote),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbControl, ReturnToLocalFromTheInstrumentLeavesRemote) {
  renOn(*this);
  data(*this);
  ASSERT_EQ(RemoteState, rec_->localRemoteState);
  control(ioc_return_to_local);
  EXPECT_EQ(LocalState, rec_->localRemoteState);
  EXPECT_EQ(0x00, rec_->addressStatus);
}

TEST_F(UsbControl, SuspendAndResumeReachSuspendResumeNotify) {
  static UsbNotes seen;
  seen.clear();
  h_->registerFunction(h_, DRVR_NAME_SUSPENDRESUME,
                       reinterpret_cast<Drvr_Routine>(+[](uint8_t s, void*) {
                         seen.add(s ? "suspended" : "resumed");
                       }),
                       nullptr);
  scripted::busEvent(UsbLLint_Suspend);
  scripted::busEvent(UsbLLint_Resume);
  ASSERT_TRUE(eventually([&] { return seen.all().size() == 2; }));
  EXPECT_EQ((std::vector<std::string>{"suspended", "resumed"}), seen.all());
}

// --- status byte ---

TEST_F(UsbControl, ReadStatusByteAnswersItsTagAndSendsTheStatusByteOnInterruptIn) {
  h_->vectors->spollSet(h_, 0x04);
  const ControlResult r = setup(kClassIn, 128, 0x85, 0, 3);
  EXPECT_FALSE(r.stalled);
  ASSERT_EQ(1u, r.answers.size());
  EXPECT_EQ((Bytes{0x01, 0x05, 0x00}), r.answers[0]);
  ASSERT_TRUE(eventually([&] { return !ep8Words().empty(); }));
  EXPECT_EQ(0x8504, ep8Words()[0]);
}

TEST_F(UsbControl, Request255PrintsTheHistoryAndEndsTheTransferWithAZeroLengthStatus) {
  const ControlResult r = setup(kClassIn, 255, 0, 0, 1);
  EXPECT_FALSE(r.stalled);
  ASSERT_EQ(1u, r.answers.size());
  EXPECT_TRUE(r.answers[0].empty());
}

// --- device clear ---

TEST_F(UsbControl, InitiateClearWhileAMessageArrivesClearsTheDeviceAndTheNextMessageParses) {
  send("*IDN", false);  // the rest never comes
  const ControlResult init = setup(kClassIn, 5, 0, 0, 1);
  ASSERT_EQ(1u, init.answers.size());
  EXPECT_EQ((Bytes{0x01}), init.answers[0]);
  EXPECT_TRUE(notes_.has("DCAS"));
  EXPECT_EQ((Bytes{0x02, 0x00}), setup(kClassIn, 6, 0, 0, 2).answers.at(0));
  // The parser sees the clear and releases it.
  int16_t pseudo = 0;
  readUntilPseudo(&pseudo);
  EXPECT_EQ(LEX_DCAS, pseudo);
  control(ioc_release_error);
  EXPECT_EQ((Bytes{0x01, 0x00}), setup(kClassIn, 6, 0, 0, 2).answers.at(0));
  EXPECT_EQ((Bytes{0x82, 0x00}), setup(kClassIn, 6, 0, 0, 2).answers.at(0));
  EXPECT_EQ(IDLE_ST, mepeState());
  send("*CLS\n", true, 2);
  EXPECT_EQ("*CLS", readUntilPseudo(&pseudo));
  EXPECT_EQ(LEX_NL_END, pseudo);
}

// --- transport layer ---

struct StandardCase {
  const char* what;
  uint8_t type, request;
  uint16_t value;
  bool stalled;
};

const StandardCase kStandard[] = {
    {"SET_FEATURE of another feature", 0x00, 3, 1, true},
    {"CLEAR_FEATURE of another feature", 0x02, 1, 2, true},
    {"GET_DESCRIPTOR type 9", 0x80, 6, 0x0900, true},
    {"GET_DESCRIPTOR type 0", 0x80, 6, 0x0000, true},
    {"reserved type", 0x60, 1, 0, true},
    {"SET_ADDRESS", 0x00, 5, 3, true},
    {"GET_DESCRIPTOR type 2", 0x80, 6, 0x0200, false},
    {"GET_STATUS", 0x80, 0, 0, false},
    {"GET_INTERFACE", 0x81, 10, 0, false},
};

class UsbStandard : public UsbDriverFixture, public ::testing::WithParamInterface<StandardCase> {};

TEST_P(UsbStandard, RequestsOutsideTheTableStallEndpointZero) {
  const StandardCase& c = GetParam();
  const ControlResult r = setup(c.type, c.request, c.value, 0, 8);
  EXPECT_EQ(c.stalled, r.stalled);
  EXPECT_TRUE(r.answers.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, UsbStandard, ::testing::ValuesIn(kStandard),
                         [](const auto& info) { return scripted::testName(info.param.what); });

TEST_F(UsbControl, EndpointHaltIsSetAndClearedWithAZeroLengthStatus) {
  const ControlResult set = setup(0x02, 3, 0, 0x86, 0);
  EXPECT_EQ(1, std::count(lower().calls.begin(), lower().calls.end(), "stall 6"));
  ASSERT_EQ(1u, set.answers.size());
  EXPECT_TRUE(set.answers[0].empty());
  setup(0x02, 1, 0, 0x86, 0);
  EXPECT_EQ(1, std::count(lower().calls.begin(), lower().calls.end(), "unstall 6"));
}

TEST_F(UsbControl, TwoQuickBulkOutCompleteCallsQueueOneMessage) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    int key = intLock();
    const int32_t refills = lower().refills;
    EXPECT_EQ(0, usbtl_queueBulkOutCompleteMsg());
    EXPECT_EQ(0, usbtl_queueBulkOutCompleteMsg());
    EXPECT_EQ(1, bulkOutCompleteMsg);
    intUnlock(key);
    scripted::fence();
    key = intLock();
    EXPECT_EQ(0, bulkOutCompleteMsg);
    EXPECT_EQ(refills + 1, lower().refills);  // one completion reached the receive path
    intUnlock(key);
  }
}

TEST_F(UsbControl, InterfaceQueryWithAShortOutputFailsAndLeavesTheOutput) {
  uint8_t out[USB_IFINFO_BYTES - 1];
  std::memset(out, 0x5A, sizeof out);
  const char name[] = "tmc488";
  EXPECT_EQ(73, genUsb_ioctl(rec_->genUsbHandle, 0x80000000u,
                             reinterpret_cast<_Vx_usr_arg_t>(name), sizeof name,
                             reinterpret_cast<_Vx_usr_arg_t>(out), sizeof out));
  for (uint8_t b : out) ASSERT_EQ(0x5A, b);
  uint8_t full[USB_IFINFO_BYTES] = {};
  EXPECT_EQ(0, genUsb_ioctl(rec_->genUsbHandle, 0x80000000u,
                            reinterpret_cast<_Vx_usr_arg_t>(name), sizeof name,
                            reinterpret_cast<_Vx_usr_arg_t>(full), sizeof full));
  EXPECT_EQ(6, full[USB_IFINFO_BULKIN_EP]);
  EXPECT_EQ(73, genUsb_ioctl(rec_->genUsbHandle, 0x80000003u, 0, 0, 0, 0));
}

TEST_F(UsbControl, ATransmitEventWithNoJobQueuedIsLoggedAndTheThreadGoesOn) {
  UsbServiceMsg m{};
  m.reason = USBTL_REASON_INTERRUPT;
  m.kind = UsbLLint_Endpt;
  m.event = USBTL_EVENT_TRANSMIT;
  m.endpoint = 6;
  scripted::post(m);
  scripted::fence();  // the thread did not wait for a job
  EXPECT_FALSE(setup(kClassIn, 7, 0, 0, 24).stalled);
}

TEST_F(UsbControl, AWriteWhoseTransferWasAbortedEndsAtTheNextWaitSlice) {
  usbtl_setWriteSliceMs(20);
  lower().ep6Completes = false;
  std::atomic<int32_t> written{-1};
  const int writer = taskSpawnFn("tWrite", 100, 0, 32768, [&] {
    const uint8_t bytes[8] = {};
    written = genUsb_write(rec_->genUsbHandle, bytes, 8, 1);
  });
  taskDelay(5);
  EXPECT_EQ(-1, written.load());  // waiting for its completion
  const int key = intLock();
  txAbortFlag = 1;
  intUnlock(key);
  EXPECT_EQ(OK, taskWaitEnd(writer, 300));
  EXPECT_EQ(0, written.load());
  const int k2 = intLock();
  txAbortFlag = 0;
  intUnlock(k2);
  usbtl_setWriteSliceMs(0);
}

TEST_F(UsbControl, AWriteLongerThanTheFifoGoesOutInChunksAndOnlyTheLastEnds) {
  std::string data(131072 + 100, 'z');
  EXPECT_EQ(static_cast<int32_t>(data.size()),
            genUsb_write(rec_->genUsbHandle, reinterpret_cast<const uint8_t*>(data.data()),
                         static_cast<int32_t>(data.size()), 1));
  EXPECT_EQ(1, std::count(lower().calls.begin(), lower().calls.end(), "write 6 131072"));
  EXPECT_EQ(1, std::count(lower().calls.begin(), lower().calls.end(), "write 6 100 end"));
}

}  // namespace
