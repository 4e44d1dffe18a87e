// The LAN instrument driver against a test that stands in for the server side (the noxinet link):
// it appends cells to the fill queue, signals the message exchange and reads the output ring.
#include "src/noxdrv/inet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/happenings.h"
#include "platform/tests/kernel_fixture.h"

namespace {

using namespace std::chrono_literals;

// Driver threads as well as the test thread can reach the assert handler, so appending to
// g_asserts takes this lock.
std::mutex g_assertLock;
std::vector<std::string> g_asserts;
// Returns normally, so the driver runs on past a failed assert and the failure surfaces in
// TearDown, which reports the first recorded expression.
void recordAssert(const char* expr, const char*, int32_t) {
  std::lock_guard<std::mutex> hold(g_assertLock);
  g_asserts.push_back(expr);
}

// What the output reader handed over: the bytes, and the positions that carried END.
struct Collected {
  std::mutex lock;
  std::string bytes;
  // Indexes into bytes of each byte that came with END. They count from the last time bytes was
  // emptied, and collect() empties bytes without touching this list.
  std::vector<size_t> ends;
  uint32_t accept = UINT32_MAX;  // bytes the current read still accepts
};
Collected g_read;

// Installed as the driver's read routine. On entry *count is what the driver offers, on return
// what was taken. With accept at 4 and 10 bytes offered it appends 4, leaves accept at 0, sets
// *count to 4 and returns 0, so the driver has to keep the other 6 for a later read.
int32_t collectBytes(InetDriverEntry*, const uint8_t* source, uint32_t* count, uint8_t end) {
  std::lock_guard<std::mutex> hold(g_read.lock);
  const uint32_t n = *count < g_read.accept ? *count : g_read.accept;
  g_read.bytes.append(reinterpret_cast<const char*>(source), n);
  g_read.accept -= n;
  *count = n;
  // The last byte appended is the one that carries END. Without the n > 0 test, a call that takes
  // nothing would mark an earlier byte, or wrap below zero on an empty string.
  if (end && n > 0) g_read.ends.push_back(g_read.bytes.size() - 1);
  // 1 asks for more: there is still room and the message has not ended. A full read or an END
  // gives 0.
  return g_read.accept > 0 && !end ? 1 : 0;
}

// A happening reporter that records the codes given to its seventh entry.
struct FakeReporter {
  // Must stay the first member: report() receives a pointer to hr and casts it straight back to
  // the FakeReporter around it.
  HapReporter hr{};
  // Not guarded by a lock, so it suits tests where the driver reports on the same thread that
  // later reads the codes.
  std::vector<int16_t> codes;
  static uint8_t report(HapReporter* r, HapCode code) {
    reinterpret_cast<FakeReporter*>(r)->codes.push_back(code);
    return 0;
  }
  FakeReporter() { hr.report = report; }
};

// Polls on the calling thread, testing the condition before the clock, so a condition that already
// holds returns true without sleeping. Conditions may have side effects: some callers collect
// output inside them, and each evaluation then adds to what was gathered.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The member initialisers read the driver's live object counts at construction, so a named
// LiveCounts is a baseline and a fresh LiveCounts{} is the state now. Comparing the two shows a
// leaked or doubly closed mutex, semaphore or event.
struct LiveCounts {
  int32_t mutexes = inet_liveMutexCount();
  int32_t semaphores = inet_liveSemaphoreCount();
  int32_t events = inet_liveEventCount();
  bool operator==(const LiveCounts& o) const {
    return mutexes == o.mutexes && semaphores == o.semaphores && events == o.events;
  }
};

// Each test gets one open driver, "inst0" with unit 8 on "qxib7" with unit 7 at bus address 13,
// while the fixture plays the server side through the entry. A test that opens further handles
// must close them itself, because TearDown expects the object counts and the driver table to be
// back where they began.
class InetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    freshPlatform();
    g_asserts.clear();
    previous_ = inet_setAssertHandler(recordAssert);
    {
      std::lock_guard<std::mutex> hold(g_read.lock);
      g_read.bytes.clear();
      g_read.ends.clear();
      g_read.accept = UINT32_MAX;
    }
    inet_setReadBytesRoutine(collectBytes);
    mm = os_memMgrOpen();
    ASSERT_NE(mm, nullptr);
    // Taken before open(), so all that the open creates has to be gone again once TearDown has
    // closed the handle. The value from the fixture's construction predates freshPlatform() and is
    // replaced here.
    before = LiveCounts{};
    h = open();
    ASSERT_NE(h, nullptr);
    e = h->entry;
    d = &h->head;
  }
  void TearDown() override {
    // h is null when the test has closed the handle itself; closing again would use a freed
    // handle.
    if (h != nullptr) inet_close(d);
    EXPECT_TRUE(LiveCounts{} == before);
    // Closing the last handle must leave the table empty and drop the global memory manager. This
    // is checked before mm is closed, since the driver was opened on mm.
    EXPECT_EQ(inetDriverShared_Data->first, nullptr);
    EXPECT_EQ(inetGlobalMemMgr, nullptr);
    inet_setReadBytesRoutine(nullptr);
    inet_setDriverConfigHooks(nullptr, nullptr);
    mm->close(mm);
    inet_setAssertHandler(previous_);
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty vector.
    EXPECT_TRUE(g_asserts.empty()) << g_asserts.front();
  }

  InetHandle* open(int16_t outputBytes = 2048, int16_t inputCells = 1024) {
    int32_t error = -1;
    InetHandle* handle = inet_open("inst0", 8, "qxib7", 7, 13, inputCells, outputBytes, 4, mm,
                                   nullptr, nullptr, &error);
    // On success error must have become 0. On failure the value is compared with itself, which
    // passes, and the null handle is left for the caller to notice.
    EXPECT_EQ(error, handle ? 0 : error);
    return handle;
  }

  // The server side, as the link does it.
  void lock() { ASSERT_EQ(inet_lockMutex(e->sharedMutex, 0), 0); }
  void unlock() { ASSERT_EQ(inet_unlockMutex(e->sharedMutex), 0); }
  // Writes cells into the fill queue under the shared mutex, as 16-bit values so that
  // pseudo-characters fit beside plain bytes. It does not look at freeCells first, so the caller
  // must stay within the space left in the queue.
  void feed(const std::vector<uint16_t>& cells) {
    lock();
    for (uint16_t c : cells) {
      e->fill->nextFree->store(c);
      ++e->fill->nextFree;
      --e->fill->freeCells;
    }
    // The flag is cleared before the signal and under the mutex, so one wait gets one wake-up and
    // a later feed does not signal a reader that has already gone on.
    if (e->fill->readerWaiting) {
      e->fill->readerWaiting = 0;
      inet_signalDriver(e, 0);
    }
    unlock();
  }
  // Adds one end cell after the text, so "ab" occupies three cells. The text should be plain
  // ASCII: where char is signed, a byte above 127 would widen to a large cell value instead of
  // staying a byte.
  void feedText(const std::string& text, uint16_t end = LEX_NL_END) {
    std::vector<uint16_t> cells(text.begin(), text.end());
    cells.push_back(end);
    feed(cells);
  }
  // inet_mepe works on state shared with the parser side, so each signal is given with the shared
  // mutex held. The outcome is handed back for the test to compare.
  int32_t mepe(int16_t signal) {
    lock();
    const int32_t outcome = inet_mepe(e, signal, 0);
    unlock();
    return outcome;
  }
  // One read of the server side: everything the reader hands over.
  std::string collect() {
    lock();
    // Marks the server as reading before the output is processed. collectBytes then runs inside
    // inet_process_output and takes g_read.lock while the shared mutex is held; the mutex is
    // released before g_read.lock is taken again below, so the two locks are nested in one order.
    e->serverReading = 1;
    inet_process_output(e);
    unlock();
    std::lock_guard<std::mutex> hold(g_read.lock);
    // Takes the bytes and empties the buffer, so successive calls give consecutive pieces of the
    // output and an empty string means that nothing was delivered. g_read.accept is not reset: a
    // test that lowers it must raise it again.
    std::string out = g_read.bytes;
    g_read.bytes.clear();
    return out;
  }
  int32_t control(int32_t code, Drvr_Word value = 0) {
    const Drvr_CtrlBlock b{code, value};
    return d->vectors->control(d, &b);
  }
  Drvr_Word status(int32_t code) {
    const Drvr_CtrlBlock b{code, 0};
    return d->vectors->status(d, &b);
  }
  // Reads from the physical start of the ring, not from the read position, so it shows a record's
  // header only when that record was written at outBase.
  std::vector<uint8_t> ringBytes(size_t n) { return {e->outBase, e->outBase + n}; }

  MemMgr* mm = nullptr;
  InetHandle* h = nullptr;
  InetDriverEntry* e = nullptr;
  Drvr_Handle* d = nullptr;
  // Object counts without the fixture's own handle; TearDown compares against them.
  LiveCounts before;
  inet_AssertHandler previous_ = nullptr;
};

// ---- open, entries, registration ----

TEST_F(InetTest, OpenFillsTheHandleAndTheEntryAndNamesEveryObjectAfterTheEntry) {
  EXPECT_EQ(d->vectors, &inet_vectors);
  EXPECT_EQ(d->getChar, inet_vectors.getChar);
  EXPECT_EQ(d->layerContext, nullptr);
  EXPECT_EQ(h->index, 0);
  EXPECT_STREQ(e->deviceName, "inst0");
  // An interface name or unit was given at open, so the bus address counts.
  EXPECT_EQ(e->hasBusAddress, 1);
  EXPECT_EQ(e->closeState, 0);
  // The ring has 2048 bytes and starts with 2047 free: one byte is always held back from the
  // writer.
  EXPECT_EQ(e->outFree, 2047);
  EXPECT_EQ(e->pendingSignal, BRQ);
  EXPECT_EQ(e->mepeState, IDLE_ST);
  char name[INET_NAME_SIZE];
  inet_createName(name, "inet_ShMemHndlMutex", 0, 0);
  EXPECT_STREQ(name, "inet_ShMemHndlMutex_00000000_00000000");
  // The server side reaches the same objects by name.
  inet_createName(name, "inet_ShMemHndlMutex", e->index, e->serial);
  int32_t error = -1;
  // Creating under a name that exists yields the same handle and adds a use, which is why each of
  // these is closed again; otherwise the counts in TearDown would not match.
  inet_MutexHandle shared = inet_createMutex(name, &error);
  EXPECT_EQ(shared, e->sharedMutex);
  inet_closeMutex(shared);
  inet_createName(name, "inet_DrvWaitEvent", e->index, e->serial);
  inet_EventHandle wait = inet_createEvent(name, &error);
  EXPECT_EQ(wait, e->drvWaitEvent);
  inet_closeEvent(wait);
  inet_MutexHandle table = inet_createMutex(inetTableMutexName, &error);
  EXPECT_EQ(table, h->tableMutex);
  inet_closeMutex(table);
  EXPECT_EQ(inet_abortOperation(), 0);
}

TEST_F(InetTest, ASecondOpenOfTheSameNameOrUnitFailsAndLeavesTheFirstUntouched) {
  // Each case repeats exactly one of the four identities already taken: device name, device unit
  // 8, interface name, interface unit 7. The other three are fresh, so each check is shown to work
  // alone.
  struct Case {
    const char* device;
    int32_t deviceLu;
    const char* iface;
    int32_t ifaceLu;
  } cases[] = {{"inst0", 20, "x", 21}, {"a", 8, "x", 21}, {"a", 20, "qxib7", 21},
               {"a", 20, "x", 7}};
  const LiveCounts opened;
  for (const Case& c : cases) {
    int32_t error = -1;
    EXPECT_EQ(inet_open(c.device, c.deviceLu, c.iface, c.ifaceLu, 13, 16, 64, 4, mm, nullptr,
                        nullptr, &error),
              nullptr);
    EXPECT_EQ(error, 29) << c.device << c.deviceLu;
    // A refused open has to give back whatever it had created before it found the clash.
    EXPECT_TRUE(LiveCounts{} == opened);
  }
  EXPECT_EQ(inetDriverShared_Data->first, e);
  EXPECT_EQ(e->next, nullptr);
  feedText("A");
  EXPECT_EQ(inet_get_char(d), 'A');
  EXPECT_EQ(status(ios_connection_type), 1u);
}

TEST_F(InetTest, AddressesUnitsNamesAndSizesAreCheckedAtOpen) {
  // The cases sit on the edges of the ranges: addresses 0 to 30, units 0 to 10000 and -1 for no
  // unit. The address is checked only when an interface name or unit is present, so 99 passes with
  // neither. All refusals here give error 21.
  struct Case {
    const char* device;
    int32_t deviceLu;
    const char* iface;
    int32_t ifaceLu;
    int16_t address;
    int32_t error;
  } cases[] = {
      {"d1", -1, "i1", -1, 31, 21},   // an interface name: the address is checked
      {"d1", -1, "", 30, 31, 21},     // an interface unit: likewise
      {"d1", -1, "", -1, 31, 0},      // neither: not checked
      {"d1", -1, "i1", -1, -1, 21},
      {"d1", 10001, "i1", -1, 13, 21},
      {"d1", -1, "i1", 10001, 13, 21},
      {"d1", -2, "i1", -1, 13, 21},
      {"d1", 10000, "i1", 0, 30, 0},
      {nullptr, -1, nullptr, -1, 99, 0},  // null names become empty ones
      {"0123456789012345678901234567890", -1, "", -1, 0, 0},   // 31 characters fit
      {"01234567890123456789012345678901", -1, "", -1, 0, 21},  // 32 do not
      {"d1", -1, "01234567890123456789012345678901234567890123456789012345678901234", -1, 0, 21},
  };
  const LiveCounts opened;
  for (const Case& c : cases) {
    int32_t error = -1;
    InetHandle* other = inet_open(c.device, c.deviceLu, c.iface, c.ifaceLu, c.address, 16, 64, 4,
                                  mm, nullptr, nullptr, &error);
    // The message guards against a null device because streaming a null char pointer is undefined.
    EXPECT_EQ(error, c.error) << (c.device ? c.device : "null") << " " << c.deviceLu << " "
                              << c.ifaceLu << " " << c.address;
    EXPECT_EQ(other != nullptr, c.error == 0);
    if (other != nullptr) {
      // Expects 1 when there is a non-empty interface name or a unit other than -1. The unit 0
      // counts as present.
      EXPECT_EQ(other->entry->hasBusAddress, (c.iface && *c.iface) || c.ifaceLu != -1 ? 1 : 0);
      // Closed before the next case, because several cases use "d1" and would otherwise fail as
      // duplicates and not for the reason under test.
      inet_close(&other->head);
    }
    EXPECT_TRUE(LiveCounts{} == opened);
  }
}

TEST_F(InetTest, TheSeventeenthEntryIsRefusedAndEveryCloseGivesItsObjectsBack) {
  std::vector<InetHandle*> more;
  // The fixture's handle holds index 0, so fifteen more fill the sixteen places. Names and units
  // 101 to 115 differ; the empty interface name and unit -1 repeat throughout, which shows that
  // absent identities do not clash.
  for (int i = 1; i < 16; ++i) {
    const std::string name = "dev" + std::to_string(i);
    int32_t error = -1;
    InetHandle* other = inet_open(name.c_str(), 100 + i, "", -1, 0, 8, 64, 4, mm, nullptr,
                                  nullptr, &error);
    ASSERT_NE(other, nullptr) << i;
    EXPECT_EQ(other->index, i);
    more.push_back(other);
  }
  const LiveCounts full;
  int32_t error = -1;
  EXPECT_EQ(inet_open("dev16", 116, "", -1, 0, 8, 64, 4, mm, nullptr, nullptr, &error), nullptr);
  // "dev16" and unit 116 are both unused, so the refusal comes from the full table (9) and not
  // from a duplicate (29).
  EXPECT_EQ(error, 9);
  EXPECT_TRUE(LiveCounts{} == full);
  // A freed index is taken again, the lowest first.
  inet_close(&more[4]->head);
  InetHandle* again = inet_open("dev16", 116, "", -1, 0, 8, 64, 4, mm, nullptr, nullptr, &error);
  ASSERT_NE(again, nullptr);
  // more[4] was opened with i = 5 and held index 5, the one gap in the table, so the new handle
  // must land there.
  EXPECT_EQ(again->index, 5);
  // Replaces the closed handle, so the loop below closes the new one and does not close the old
  // one twice.
  more[4] = again;
  for (InetHandle* other : more) inet_close(&other->head);
}

TEST_F(InetTest, ClosingTheHandleWhileLinksAreOpenLeavesTheEntryUntilTheLastLinkFreesIt) {
  int32_t error = -1;
  InetHandle* other = inet_open("dev", -1, "", -1, 0, 8, 64, 4, mm, nullptr, nullptr, &error);
  ASSERT_NE(other, nullptr);
  // Kept apart because the handle is gone after inet_close, while the entry must outlive it as
  // long as a link counts on it.
  InetDriverEntry* entry = other->entry;
  // Stands in for one open link, which is enough to make the close leave the entry behind.
  entry->linkCount = 1;
  inet_close(&other->head);
  // Out of the table at once, so no new link finds it; still allocated, its name still taken.
  EXPECT_EQ(inetDriverShared_Data->first, e);
  EXPECT_EQ(entry->closeState, 1);
  // Bit 1 belongs to index 1. It stays set so that no new open can take the index while the entry
  // still exists.
  EXPECT_NE(inetDriverShared_Data->mask & 2u, 0u);
  int32_t index = -1, address = -1, kind = 0;
  InetDriverEntry* found = nullptr;
  EXPECT_EQ(inet_findDriverEntry("dev", -1, &index, &address, &kind, &found), 21);
  // The last link to close frees it.
  entry->linkCount = 0;
  // With the handle closed and no links left, this call frees the entry, so it must not be touched
  // afterwards. The mask falls from 3 to 1, the fixture's index 0.
  EXPECT_EQ(inet_closeDriverHandle(entry, entry->memMgr), 0);
  EXPECT_EQ(inetDriverShared_Data->mask, 1u);
}

TEST_F(InetTest, TheLibraryRegistryIsToldOfEachEntryAndItsRefusalFailsTheOpen) {
  // Static because lambdas without captures can reach them, and captures would prevent the
  // conversion to plain function pointers. They must also outlive the test body: TearDown closes
  // the fixture's handle while these hooks are still installed.
  static std::vector<std::string> calls;
  static int32_t answer = 0;
  calls.clear();
  auto reg = [](const char* dn, int32_t dl, const char* in, int32_t il) -> int32_t {
    calls.push_back(std::string("+") + dn + std::to_string(dl) + in + std::to_string(il));
    return answer;
  };
  auto unreg = [](const char* dn, int32_t dl, const char* in, int32_t il) -> int32_t {
    calls.push_back(std::string("-") + dn + std::to_string(dl) + in + std::to_string(il));
    return 0;
  };
  inet_setDriverConfigHooks(reg, unreg);
  int32_t error = -1;
  InetHandle* other = inet_open("dev", 3, "bus", 4, 5, 8, 64, 4, mm, nullptr, nullptr, &error);
  ASSERT_NE(other, nullptr);
  inet_close(&other->head);
  const LiveCounts opened;
  answer = 9;
  EXPECT_EQ(inet_open("dev", 3, "bus", 4, 5, 8, 64, 4, mm, nullptr, nullptr, &error), nullptr);
  EXPECT_EQ(error, 9);
  EXPECT_TRUE(LiveCounts{} == opened);
  // The successful open and close give "+" and "-". The refused open adds a lone "+": an entry the
  // registry did not accept is not unregistered.
  const std::vector<std::string> expected = {"+dev3bus4", "-dev3bus4", "+dev3bus4"};
  EXPECT_EQ(calls, expected);
  answer = 0;
}

TEST_F(InetTest, FindDriverEntryByNameOrUnit) {
  // An address of -1 means that none was given. The kinds come out as 1 for the device, 2 for an
  // interface with an address and 3 for an interface without one. Digits are matched as a unit,
  // decimal or with 0x, and a sign or trailing letter spoils the match. A device name with an
  // address is refused.
  struct Case {
    const char* name;
    int32_t address;
    int32_t error;
    int32_t kind;
  } cases[] = {
      {"inst0", -1, 0, 1}, {"inst0", 5, 21, 0}, {"qxib7", -1, 0, 3}, {"qxib7", 13, 0, 2},
      {"8", -1, 0, 1},     {"8", 5, 21, 0},     {"0x8", -1, 0, 1},   {"7", -1, 0, 3},
      {"7", 4, 0, 2},      {"9", -1, 21, 0},    {"other", -1, 21, 0}, {"", -1, 21, 0},
      {"-8", -1, 21, 0},   {"8x", -1, 21, 0},
  };
  for (const Case& c : cases) {
    int32_t index = -1, address = -1, kind = 0;
    InetDriverEntry* found = nullptr;
    EXPECT_EQ(inet_findDriverEntry(c.name, c.address, &index, &address, &kind, &found), c.error)
        << c.name << " " << c.address;
    if (c.error == 0) {
      EXPECT_EQ(kind, c.kind) << c.name << " " << c.address;
      EXPECT_EQ(found, e);
      EXPECT_EQ(index, 0);
      // The address reported is the entry's own: asking for "7" with address 4 gives kind 2 and
      // still 13 here.
      EXPECT_EQ(address, 13);
    }
  }
  int32_t index = -1, address = -1, kind = 0;
  InetDriverEntry* found = nullptr;
  // maxLinks is 4, so with three links a fourth may still be found; with four the lookup fails
  // with 9.
  e->linkCount = 3;
  EXPECT_EQ(inet_findDriverEntry("inst0", -1, &index, &address, &kind, &found), 0);
  e->linkCount = 4;  // a fifth link while maxLinks is 4
  EXPECT_EQ(inet_findDriverEntry("inst0", -1, &index, &address, &kind, &found), 9);
  // The count must be back at 0, or the close in TearDown would leave the entry waiting for links
  // that do not exist.
  e->linkCount = 0;
}

TEST_F(InetTest, RegistrationKnowsTheHapReporterAndTheEightNotifyNamesOnly) {
  FakeReporter reporter;
  EXPECT_EQ(d->registerHandle(d, "hapreporter", &reporter.hr), INET_HAP_OK);
  EXPECT_EQ(d->getHandle(d, "hapreporter"), &reporter.hr);
  EXPECT_EQ(d->registerHandle(d, "stream", &reporter.hr), INET_HAP_SYSTEM_ERROR);
  EXPECT_EQ(d->getHandle(d, "stream"), nullptr);
  // The unary plus turns the lambda into a plain function pointer, which reinterpret_cast can then
  // convert.
  auto routine = reinterpret_cast<Drvr_Routine>(+[](void*) {});
  const char* names[] = {"MACNotify",  "RLCNotify",    "DCASNotify",  "GETNotify",
                         "SRQCNotify", "UntermNotify", "InterrNotify", "DeadlockNotify"};
  int data = 0;
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(d->registerFunction(d, names[i], routine, &data), INET_HAP_OK) << names[i];
    void* out = nullptr;
    EXPECT_EQ(d->getFunction(d, names[i], &out), routine);
    EXPECT_EQ(out, &data);
    // The position in names is also the slot in the entry's notify table, so the order of this
    // list matters.
    EXPECT_EQ(e->notify[i].routine, routine);
  }
  void* untouched = &reporter;
  EXPECT_EQ(d->registerFunction(d, "ErrorNotify", routine, &data), INET_HAP_SYSTEM_ERROR);
  EXPECT_EQ(d->getFunction(d, "ErrorNotify", &untouched), nullptr);
  // Looking up an unknown name returns null and leaves the caller's data pointer as it was.
  EXPECT_EQ(untouched, &reporter);
  EXPECT_EQ(d->registerFunction(d, nullptr, routine, &data), INET_HAP_SYSTEM_ERROR);
}

TEST_F(InetTest, ControlAndStatusCodes) {
  EXPECT_EQ(status(ios_connection_type), 1u);
  EXPECT_EQ(status(ios_get_address), 13u);
  EXPECT_EQ(status(ios_get_input_dwell), 200u);
  EXPECT_EQ(status(ios_get_output_dwell), 200u);
  EXPECT_EQ(control(ioc_set_input_dwell, 1000), 0);
  // The numbers fit steps of 5 with one extra step stored: 1000 / 5 + 1 = 201, read back as (201 -
  // 1) * 5 = 1000. By the same rule 7 is cut to one step and reads back as 5 below.
  EXPECT_EQ(h->inputDwell, 201);
  EXPECT_EQ(status(ios_get_input_dwell), 1000u);
  control(ioc_set_output_dwell, 7);
  EXPECT_EQ(status(ios_get_output_dwell), 5u);
  control(ioc_set_address, 0x1205);
  // The upper byte of the value does not reach the address: 0x1205 leaves 5.
  EXPECT_EQ(status(ios_get_address), 5u);
  control(ioc_set_userptr, 0xABCD);
  EXPECT_EQ(status(ios_get_userptr), 0xABCDu);
  for (int32_t code : {ios_driver_status, ios_hostname, ios_ipaddr, ios_sockets_portno,
                       ios_telnet_prompt, ios_telnet_echo_mode, 13, 40})
    EXPECT_EQ(status(code), 0u) << code;
  feedText("ab");
  EXPECT_EQ(status(ios_inbuff_count), 3u);
  EXPECT_EQ(inet_get_char(d), 'a');
  EXPECT_EQ(status(ios_inbuff_count), 2u);
  feedText("c");
  // The count spans both queues: the two cells left from "ab" and the two that "c" put in the
  // other queue.
  EXPECT_EQ(status(ios_inbuff_count), 4u);
  EXPECT_EQ(control(ioc_clear_input), 0);
  EXPECT_EQ(status(ios_inbuff_count), 0u);
  // Codes that do nothing here change nothing.
  for (int32_t code : {ioc_reset_driver, ioc_telnet_prompt, ioc_telnet_echo_mode,
                       ioc_device_clear, ioc_flush_output, 17, 99})
    EXPECT_EQ(control(code, 1), 0) << code;
  EXPECT_EQ(status(ios_get_address), 5u);
  EXPECT_EQ(e->specialState.load(), 0);
  EXPECT_EQ(e->mepeState, IDLE_ST);
}

// ---- input ----

TEST_F(InetTest, GetBlockStopsBeforeAPseudoCharacterAndLeavesItToBeReadNext) {
  feed({'a', 'b', LEX_END, 'c', LEX_NL_END});
  uint8_t buffer[10] = {};
  // A byte buffer cannot represent a pseudo-character, so the block ends early, with 2 of the 10
  // bytes asked for, and the caller has to fetch the next cell with inet_get_char.
  EXPECT_EQ(inet_get_block(d, buffer, 10), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "ab");
  EXPECT_EQ(inet_get_char(d), LEX_END);
  EXPECT_EQ(inet_get_block(d, buffer, 10), 1);
  EXPECT_EQ(buffer[0], 'c');
  EXPECT_EQ(inet_get_char(d), LEX_NL_END);
  // Steps back one cell, and it works for a pseudo-character as well as for a byte.
  inet_unget_char(d);
  EXPECT_EQ(inet_get_char(d), LEX_NL_END);
}

TEST_F(InetTest, AReaderWithoutInputWaitsUntilTheServerFillsTheQueue) {
  // got starts at -1, so it tells whether inet_get_char has returned yet.
  std::atomic<int> got{-1};
  std::thread parser([&] { got = inet_get_char(d); });
  ASSERT_TRUE(waitUntil([&] {
    lock();
    // A waiting reader marks both queues, so whichever one the server fills next will wake it. The
    // flags are read under the shared mutex that guards them.
    const bool waiting = e->queueA.readerWaiting && e->queueB.readerWaiting;
    unlock();
    return waiting;
  }));
  EXPECT_EQ(got.load(), -1);
  feedText("Z");
  parser.join();
  EXPECT_EQ(got.load(), 'Z');
  // feed() clears only the flag of the queue it filled; a sum of 0 shows that the driver cleared
  // the other.
  EXPECT_EQ(e->queueA.readerWaiting + e->queueB.readerWaiting, 0);
}

TEST_F(InetTest, PutAndClearInputLeavesOnlyThePseudoCharacterForTheRestAndOnceMore) {
  feedText("abcdef");
  EXPECT_EQ(inet_get_char(d), 'a');
  feedText("xyz");
  lock();
  // "abcdef" with its end is 7 cells, of which one was read, so 6 are overwritten in place. The 4
  // cells of "xyz" and its end shrink to a single one, which makes 7 pseudo-characters in all
  // before fresh input is seen.
  inet_put_and_clear_input(e, LEX_DCAS, 0);
  unlock();
  // The rest of the current queue, then the refilled queue's one cell.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(inet_get_char(d), LEX_DCAS) << i;
  EXPECT_EQ(inet_get_char(d), LEX_DCAS);
  feedText("q");
  EXPECT_EQ(inet_get_char(d), 'q');
}

// ---- output ----

struct RecordCase {
  int32_t count;
  std::vector<uint8_t> head;  // tag and length bytes of the first record
};

TEST_F(InetTest, StringRecordsCarryOneByteOrZeroAndFourByteLengths) {
  // The tag is 1. Lengths from 1 to 255 take one byte; a zero there says that four bytes follow,
  // lowest first. So 256 is 00 01 00 00, and 1000, which is 0x3E8, is E8 03 00 00.
  const RecordCase cases[] = {{1, {1, 1}}, {255, {1, 255}}, {256, {1, 0, 0x00, 0x01, 0, 0}},
                              {1000, {1, 0, 0xE8, 0x03, 0, 0}}};
  for (const RecordCase& c : cases) {
    control(ioc_clear_output);
    lock();
    // Winds the ring back to its start so that ringBytes sees this case's header. All four
    // positions and counts change together under the mutex, and outFree returns to 2048 - 1.
    e->outWrite = e->outCommitted = e->outBase;
    e->outRead.store(e->outBase);
    e->outReadable = 0;
    e->outFree = 2047;
    unlock();
    std::vector<uint8_t> data(c.count);
    for (int32_t i = 0; i < c.count; ++i) data[i] = static_cast<uint8_t>(i * 7);
    inet_put_block(d, data.data(), c.count);
    EXPECT_EQ(ringBytes(c.head.size()), c.head) << c.count;
    EXPECT_EQ(0, std::memcmp(e->outBase + c.head.size(), data.data(), data.size()));
    // The largest case takes 6 + 1000 bytes, so no record wraps and the committed position can be
    // computed by plain addition.
    EXPECT_EQ(e->outCommitted, e->outBase + c.head.size() + c.count);
    EXPECT_EQ(collect(), std::string(data.begin(), data.end()));
  }
  inet_put_block(d, nullptr, 5);
  inet_put_block(d, reinterpret_cast<const uint8_t*>("x"), 0);
  // Null data and a zero length leave no record behind, neither committed nor half written.
  EXPECT_EQ(e->outCommitted, e->outWrite);
  lock();
  EXPECT_EQ(test_output_available(e), 0);
  unlock();
}

TEST_F(InetTest, ALongBlockIsSplitIntoRecordsOfTheRingLessTwenty) {
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
  // Needs its own thread: the first record takes 2028 + 6 of the 2047 free bytes, so the second
  // has to wait until the loop below has emptied the ring.
  std::thread parser([&] { inet_put_block(d, data.data(), 5000); });
  std::vector<uint32_t> lengths;
  std::string bytes;
  ASSERT_TRUE(waitUntil([&] {
    lock();
    while (test_output_available(e)) {
      EXPECT_EQ(inet_get_output_byte(e), 1);
      const uint8_t first = inet_get_output_byte(e);
      // A zero first length byte means that the real length is in the next four bytes; a length of
      // zero itself does not occur.
      const uint32_t length = first != 0 ? first : inet_get_output_long(e);
      lengths.push_back(length);
      for (uint32_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(inet_get_output_byte(e)));
    }
    // As a reader, the test must wake a writer that stopped on a full ring. Without this the
    // parser thread would stay blocked and join() would hang.
    if (e->putBlocked) {
      e->putBlocked = 0;
      inet_signalDriver(e, 0);
    }
    unlock();
    return lengths.size() >= 3;
  }));
  parser.join();
  // 2048 - 20 = 2028 bytes go into each full record, and 5000 - 2 * 2028 = 944 remain for the
  // last.
  EXPECT_EQ(lengths, (std::vector<uint32_t>{2028, 2028, 944}));
  EXPECT_EQ(bytes, std::string(data.begin(), data.end()));
}

TEST_F(InetTest, TheReaderDeliversRecordsAndTheEndAsALineFeedWithEnd) {
  inet_put_char(d, 'A');
  inet_put_block(d, reinterpret_cast<const uint8_t*>("BCD"), 3);
  // Output counts as available from the first committed record, before the message has ended.
  EXPECT_EQ(inet_spoll_read(d) & INET_STB_MAV, INET_STB_MAV);
  // 256 lies outside the byte range and marks the end of the message. It reaches the reader as a
  // line feed with END, here at index 4 after "ABCD".
  inet_put_char(d, 256);
  EXPECT_EQ(collect(), "ABCD\n");
  EXPECT_EQ(g_read.ends, std::vector<size_t>{4});
  EXPECT_EQ(e->pendingSignal, RMT_SENT);
  EXPECT_EQ(e->outState, OUT_NEXT_RECORD);
  // A read that takes only part of a string gets the rest on the next read.
  inet_put_block(d, reinterpret_cast<const uint8_t*>("0123456789"), 10);
  g_read.accept = 4;
  // The reader accepts 4 of 10 bytes, so the driver must remember its place within the record for
  // the next read.
  EXPECT_EQ(collect(), "0123");
  g_read.accept = UINT32_MAX;
  EXPECT_EQ(collect(), "456789");
}

TEST_F(InetTest, WritesWrapAroundTheRingAndKeepOneByteFromTheReader) {
  std::string expected;
  std::thread parser([&] {
    // 40 records of 97 bytes plus a two-byte header make 3960 bytes, more than the 2047 the ring
    // can hold, so the write position has to pass the end. Each record repeats one letter, which
    // makes a misplaced piece visible.
    for (int i = 0; i < 40; ++i) {
      std::string chunk(97, static_cast<char>('a' + i % 26));
      inet_put_block(d, reinterpret_cast<const uint8_t*>(chunk.data()), 97);
    }
  });
  for (int i = 0; i < 40; ++i) expected += std::string(97, static_cast<char>('a' + i % 26));
  std::string got;
  ASSERT_TRUE(waitUntil([&] {
    got += collect();
    return got.size() >= expected.size();
  }));
  parser.join();
  EXPECT_EQ(got, expected);
}

TEST_F(InetTest, ACallRecordRemovedByClearOutputStillRunsOnTheDriverCallbackThread) {
  static std::atomic<int> runs{0};
  static std::atomic<bool> onOtherThread{false};
  static std::thread::id testThread;
  runs = 0;
  testThread = std::this_thread::get_id();
  auto routine = +[](void* argument) {
    onOtherThread = std::this_thread::get_id() != testThread;
    runs += *static_cast<int*>(argument);
  };
  // The call record holds this variable's address, so it must live until the callback thread has
  // run the routine. Adding its value also proves that the argument arrived.
  int three = 3;
  inet_put_block(d, reinterpret_cast<const uint8_t*>("lost"), 4);
  inet_put_call(d, routine, &three);
  // Queuing the call does not run it; that waits until the record is read or discarded.
  EXPECT_EQ(runs.load(), 0);
  // The clear drops the text record but passes the call on, so cleanup tied to a call is not lost
  // with the output.
  EXPECT_EQ(control(ioc_clear_output), 0);
  ASSERT_TRUE(waitUntil([] { return runs.load() == 3; }));
  EXPECT_TRUE(onOtherThread.load());
  EXPECT_EQ(collect(), "");
  EXPECT_EQ(inet_spoll_read(d) & INET_STB_MAV, 0);
  // A call the reader reaches runs the same way.
  inet_put_call(d, routine, &three);
  collect();
  ASSERT_TRUE(waitUntil([] { return runs.load() == 6; }));
}

TEST_F(InetTest, ADiscardedWaitRecordStillWakesTheParserInPutWait) {
  std::atomic<bool> returned{false};
  std::thread parser([&] {
    inet_put_wait(d);
    returned = true;
  });
  ASSERT_TRUE(waitUntil([&] {
    lock();
    // The ring is unused so far, so any committed position other than the base means that the wait
    // record is in. The second round cannot use this test, because the position has already moved,
    // and asks for available output instead.
    const bool committed = e->outCommitted != e->outBase;
    unlock();
    return committed;
  }));
  control(ioc_clear_output);
  parser.join();
  EXPECT_TRUE(returned.load());
  // One the reader passes wakes it as well.
  returned = false;
  std::thread second([&] {
    inet_put_wait(d);
    returned = true;
  });
  ASSERT_TRUE(waitUntil([&] {
    lock();
    const bool committed = test_output_available(e) != 0;
    unlock();
    return committed;
  }));
  collect();
  second.join();
  EXPECT_TRUE(returned.load());
}

// ---- message exchange ----

TEST_F(InetTest, MessageExchangeTransitionsWithoutActions) {
  // Signals given one after another from IDLE_ST and the state they must end in. For example
  // NEW_DATA, VALID_QUERY, EOM_PARSED, RMT_SENT goes through READ_ST, QUERY_ST and RESPONSE_ST to
  // DONE_ST. BRQ and VALID_QUERY reach SEND_ST in either order, and the last row holds signals
  // that IDLE_ST ignores.
  struct Case {
    std::vector<int16_t> signals;
    int16_t state;
  } cases[] = {
      {{NEW_DATA}, READ_ST},
      {{NEW_DATA, VALID_QUERY}, QUERY_ST},
      {{NEW_DATA, EOM_PARSED}, IDLE_ST},
      {{NEW_DATA, BRQ}, READ_BRQ_ST},
      {{NEW_DATA, BRQ, VALID_QUERY}, SEND_ST},
      {{NEW_DATA, VALID_QUERY, BRQ}, SEND_ST},
      {{NEW_DATA, VALID_QUERY, EOM_PARSED}, RESPONSE_ST},
      {{NEW_DATA, VALID_QUERY, EOM_PARSED, RMT_SENT}, DONE_ST},
      {{NEW_DATA, VALID_QUERY, BRQ, RMT_SENT}, SEND_TERM_ST},
      {{NEW_DATA, VALID_QUERY, BRQ, RMT_SENT, EOM_PARSED}, DONE_ST},
      {{NEW_DATA, VALID_QUERY, EOM_PARSED, RMT_SENT, NEW_DATA}, READ_ST},
      {{NEW_DATA, VALID_QUERY, RF_BLOCKED, IB_OVERFLOW}, QUERY_ST},
      {{GET_BLOCKED, VALID_QUERY, EOM_PARSED, RF_BLOCKED, RMT_SENT, IB_OVERFLOW}, IDLE_ST},
  };
  for (const Case& c : cases) {
    lock();
    // Forced by hand so that each row starts from the same state, whatever the row before left.
    e->mepeState = IDLE_ST;
    unlock();
    for (int16_t s : c.signals) EXPECT_EQ(mepe(s), MEPE_NONE);
    EXPECT_EQ(e->mepeState, c.state) << c.signals.size();
    EXPECT_EQ(e->specialState.load(), 0);
  }
  // Signals above 7 and every signal in OFF_ST change nothing.
  mepe(NEW_DATA);
  EXPECT_EQ(mepe(8), 0);
  EXPECT_EQ(mepe(-1), 0);
  EXPECT_EQ(e->mepeState, READ_ST);
  control(ioc_mepe_off);
  for (int16_t s = NEW_DATA; s <= IB_OVERFLOW; ++s) EXPECT_EQ(mepe(s), 0);
  EXPECT_EQ(e->mepeState, OFF_ST);
  EXPECT_EQ(e->specialState.load(), 0);
}

TEST_F(InetTest, BrqInIdleIsUnterminatedAndOutputIsDiscardedUntilTheParserEndsTheMessage) {
  static std::atomic<int> notified{0};
  notified = 0;
  d->registerFunction(d, "UntermNotify", reinterpret_cast<Drvr_Routine>(+[](void*) { ++notified; }),
                      nullptr);
  // A request to read while no query has been received: there is no response to give, so the
  // exchange reports it as unterminated.
  EXPECT_EQ(mepe(BRQ), MEPE_UNTERMINATED);
  EXPECT_EQ(e->mepeState, DONE_ST);
  EXPECT_EQ(e->specialState.load(), INET_SPECIAL_UNTERM);
  // The parser gets this although no input was fed, which is how it learns of the condition.
  EXPECT_EQ(inet_get_char(d), LEX_UNTERM);
  // The notification comes from the callback thread, so it has to be waited for.
  ASSERT_TRUE(waitUntil([] { return notified.load() == 1; }));
  inet_put_block(d, reinterpret_cast<const uint8_t*>("gone"), 4);
  EXPECT_EQ(collect(), "");
  EXPECT_EQ(inet_spoll_read(d) & INET_STB_MAV, 0);
  // The parser ends the message and releases the condition; output flows again.
  EXPECT_EQ(control(ioc_eom_parsed), INET_HAP_OK);
  control(ioc_release_error);
  EXPECT_EQ(e->specialState.load(), 0);
  EXPECT_EQ(status(ios_inbuff_count), 0u);
  inet_put_block(d, reinterpret_cast<const uint8_t*>("kept"), 4);
  EXPECT_EQ(collect(), "kept");
}

TEST_F(InetTest, NewDataWhileSendingInterruptsAndTheParserReadsLexInterrupt) {
  static std::atomic<int> notified{0};
  notified = 0;
  d->registerFunction(d, "InterrNotify", reinterpret_cast<Drvr_Routine>(+[](void*) { ++notified; }),
                      nullptr);
  feedText("*IDN?");
  for (int16_t s : {NEW_DATA, VALID_QUERY, BRQ}) mepe(s);
  ASSERT_EQ(e->mepeState, SEND_ST);
  // Cleared so that the check below proves that the interruption itself sets BRQ again.
  e->pendingSignal = 0;
  EXPECT_EQ(mepe(NEW_DATA), MEPE_INTERRUPTED);
  EXPECT_EQ(e->mepeState, READ_ST);
  EXPECT_EQ(e->pendingSignal, BRQ);
  EXPECT_EQ(e->outState, OUT_DISCARDING);
  // Comes in place of the unread "*IDN?" that was fed above.
  EXPECT_EQ(inet_get_char(d), LEX_INTERRUPT);
  ASSERT_TRUE(waitUntil([] { return notified.load() == 1; }));
  // The parser ends the message it could not finish and releases the condition.
  EXPECT_EQ(control(ioc_eom_parsed), INET_HAP_OK);
  EXPECT_EQ(e->mepeState, IDLE_ST);
  // Ending the message does not resume output. Only ioc_release_error does, so a parser that
  // leaves out the release keeps losing its output.
  EXPECT_EQ(e->outState, OUT_DISCARDING);
  control(ioc_release_error);
  EXPECT_EQ(e->outState, OUT_NEXT_RECORD);
  EXPECT_EQ(e->specialState.load(), 0);
  EXPECT_EQ(status(ios_inbuff_count), 0u);
}

TEST_F(InetTest, EndOfMessageWithInputWaitingInterrupts) {
  feedText("*IDN?");
  mepe(NEW_DATA);
  mepe(VALID_QUERY);
  // The message ends while the six cells of "*IDN?" and its end are still unread. New input before
  // the response was read counts as an interruption, so the state becomes READ_ST and not
  // RESPONSE_ST.
  EXPECT_EQ(control(ioc_eom_parsed), INET_HAP_INTERRUPTED);
  EXPECT_EQ(e->mepeState, READ_ST);
}

TEST_F(InetTest, AParserThatFindsTheRingFullWhileTheServerWaitsForInputSpaceIsDeadlocked) {
  FakeReporter reporter;
  d->registerHandle(d, "hapreporter", &reporter.hr);
  static std::atomic<int> notified{0};
  notified = 0;
  d->registerFunction(d, "DeadlockNotify",
                      reinterpret_cast<Drvr_Routine>(+[](void*) { ++notified; }), nullptr);
  mepe(NEW_DATA);
  mepe(VALID_QUERY);
  lock();
  // Half of the deadlock: the server cannot deliver more input. The other half is the 3000-byte
  // response below, which exceeds the 2047 free bytes. With both sides waiting for each other, the
  // driver has to give up the output.
  e->serverBlocked |= INET_SRV_WRITE_WAIT;  // the server waits on a full input queue
  unlock();
  std::vector<uint8_t> response(3000, 'r');
  inet_put_block(d, response.data(), 3000);  // returns: nobody reads the ring
  EXPECT_EQ(reporter.codes, std::vector<int16_t>{INET_HAP_DEADLOCKED});
  EXPECT_EQ(e->mepeState, DEADLOCK_ST);
  EXPECT_EQ(e->specialState.load(), INET_SPECIAL_DEADLOCK);
  // The driver takes back the server's wait mark and signals its event, so the server can go on
  // writing input.
  EXPECT_EQ(e->serverBlocked, 0);
  EXPECT_EQ(inet_waitEvent(e->srvWaitEvent, 1000), 0);  // the server was woken
  ASSERT_TRUE(waitUntil([] { return notified.load() == 1; }));
  // The parser goes on; its output is dropped until the end of the message recovers.
  inet_put_block(d, response.data(), 10);
  EXPECT_EQ(collect(), "");
  // Here the end of the message alone ends the condition and restores the output, without
  // ioc_release_error, unlike the unterminated and interrupted cases.
  EXPECT_EQ(control(ioc_eom_parsed), INET_HAP_DEADLOCKED);
  EXPECT_EQ(e->mepeState, IDLE_ST);
  EXPECT_EQ(e->specialState.load(), 0);
  EXPECT_EQ(e->outState, OUT_NEXT_RECORD);
  inet_put_block(d, reinterpret_cast<const uint8_t*>("ok"), 2);
  EXPECT_EQ(collect(), "ok");
}

TEST_F(InetTest, AWriterThatFindsTheRingFullWaitsForTheReader) {
  mepe(NEW_DATA);
  mepe(VALID_QUERY);
  // Larger than the ring, so the writer must stop part way. Nothing is marked in serverBlocked,
  // which is what separates an ordinary wait from a deadlock.
  std::vector<uint8_t> response(3000, 'w');
  std::atomic<bool> done{false};
  std::thread parser([&] {
    inet_put_block(d, response.data(), 3000);
    done = true;
  });
  ASSERT_TRUE(waitUntil([&] {
    lock();
    const bool blocked = e->putBlocked != 0;
    unlock();
    return blocked;
  }));
  EXPECT_FALSE(done.load());
  EXPECT_EQ(e->mepeState, QUERY_ST);  // not deadlocked: the server is not blocked writing
  std::string got;
  // Each collect() frees ring space and lets the writer continue, so the 3000 bytes arrive over
  // several reads.
  ASSERT_TRUE(waitUntil([&] {
    got += collect();
    return got.size() >= 3000;
  }));
  parser.join();
  EXPECT_EQ(got, std::string(3000, 'w'));
}

TEST_F(InetTest, EofTerminateGivesLexEofAndReleasesAWriterWaitingForSpace) {
  std::vector<uint8_t> response(3000, 'w');
  std::thread parser([&] { inet_put_block(d, response.data(), 3000); });
  ASSERT_TRUE(waitUntil([&] {
    lock();
    const bool blocked = e->putBlocked != 0;
    unlock();
    return blocked;
  }));
  EXPECT_EQ(control(ioc_eof_terminate), 0);
  // Returns only if the terminate woke the writer, since nobody has read from the ring.
  parser.join();
  EXPECT_EQ(e->specialState.load(), INET_SPECIAL_CLEAR);
  EXPECT_EQ(inet_get_char(d), LEX_EOF);
  // What the writer had already put in the ring is gone as well.
  EXPECT_EQ(collect(), "");
  // Only the release ends the condition.
  EXPECT_EQ(control(ioc_eom_parsed), INET_HAP_OK);
  EXPECT_EQ(e->specialState.load(), INET_SPECIAL_CLEAR);
  control(ioc_release_error);
  EXPECT_EQ(e->specialState.load(), 0);
  EXPECT_EQ(e->mepeState, IDLE_ST);
  EXPECT_EQ(e->outState, OUT_NEXT_RECORD);
  feedText("x");
  EXPECT_EQ(inet_get_char(d), 'x');
}

// ---- serial poll and callbacks ----

struct SrqcLog {
  std::mutex lock;
  std::vector<int32_t> states;
  std::thread::id thread;
  // Runs on the driver's callback thread, with the log itself as the data pointer registered
  // beside the routine.
  static void notify(int32_t state, void* data) {
    auto* log = static_cast<SrqcLog*>(data);
    std::lock_guard<std::mutex> hold(log->lock);
    log->states.push_back(state);
    log->thread = std::this_thread::get_id();
  }
  // Returns a copy, so callers can compare it after the lock is released.
  std::vector<int32_t> get() {
    std::lock_guard<std::mutex> hold(lock);
    return states;
  }
};

// A link as far as the driver side uses it: its server callback objects and thread.
struct TestLink {
  InetLink link;
  std::atomic<int> srqs{0};
  std::thread::id srqThread;
  // Both words set in open() must come back: the first finds this object, and the second has to be
  // 77 for the request to count. The thread id is stored before the atomic count goes up, so
  // whoever sees the count also sees the id.
  static void intr(Drvr_Word argument, Drvr_Word srqArgument) {
    auto* t = reinterpret_cast<TestLink*>(argument);
    t->srqThread = std::this_thread::get_id();
    if (srqArgument == 77) ++t->srqs;
  }
  // Builds the link in dependency order: named objects, driver-side handles, thread and last the
  // entry's list. The driver finds links through that list, so one appears there only when its
  // thread can serve it.
  void open(InetDriverEntry* e, MemMgr* mm, bool srq) {
    link.entry = e;
    link.memMgr = mm;
    int32_t error = 0;
    char name[INET_NAME_SIZE];
    // The link's address is part of each name, which keeps the objects of two links on one entry
    // apart.
    inet_createName(name, "inet_SrvClbkSem", e->index, reinterpret_cast<Drvr_Word>(&link));
    link.srvClbkSem = inet_createSemaphore(0, 32, name, &error);
    inet_createName(name, "inet_SrvClbkMutex", e->index, reinterpret_cast<Drvr_Word>(&link));
    link.srvClbkMutex = inet_createMutex(name, &error);
    inet_createName(name, "inet_SrvClbkWaitEvent", e->index, reinterpret_cast<Drvr_Word>(&link));
    link.srvClbkWaitEvent = inet_createEvent(name, &error);
    link.srqEnabled = srq ? 1 : 0;
    link.intrRoutine = intr;
    link.intrArgument = reinterpret_cast<Drvr_Word>(this);
    link.srqArgument = 77;
    // The OS layer's use count of a named object is not guarded against a second create while
    // the object is waited on, so the driver side's handles are made before the thread starts.
    ASSERT_EQ(clbk_initDriverHandles(&link), 0);
    ASSERT_EQ(inet_createSrvClbkThread(&link), 0);
    inet_lockMutex(e->srvListMutex, 0);
    link.next = e->linkList;
    e->linkList = &link;
    inet_unlockMutex(e->srvListMutex);
  }
  // Undoes open() from the end: unlinking first stops new work from arriving, then the thread is
  // stopped, and then the objects it waits on are closed. It must be called before the TestLink
  // goes out of scope, since the entry's list points into it.
  void close(InetDriverEntry* e) {
    inet_lockMutex(e->srvListMutex, 0);
    // Walks the pointers to the links, so the head of the list needs no special case. The link has
    // to be in the list, as the loop has no test for its end.
    InetLink** at = &e->linkList;
    while (*at != &link) at = &(*at)->next;
    *at = link.next;
    inet_unlockMutex(e->srvListMutex);
    inet_closeSrvClbkThread(&link);
    // Server-side and driver-side handles are separate uses of the same named objects, so both
    // sets are closed.
    for (inet_SemaphoreHandle s : {link.srvClbkSem, link.drvSrvClbkSem})
      if (s) inet_closeSemaphore(s);
    for (inet_MutexHandle m : {link.srvClbkMutex, link.drvSrvClbkMutex})
      if (m) inet_closeMutex(m);
    for (inet_EventHandle v : {link.srvClbkWaitEvent, link.drvSrvClbkWaitEvent})
      if (v) inet_closeEvent(v);
  }
};

TEST_F(InetTest, EnablingMessageAvailableRequestsServiceOnceAndClearingItWithdrawsTheRequest) {
  SrqcLog log;
  TestLink withSrq, without;
  withSrq.open(e, mm, true);
  without.open(e, mm, false);
  d->registerFunction(d, "SRQCNotify", reinterpret_cast<Drvr_Routine>(SrqcLog::notify), &log);
  inet_put_block(d, reinterpret_cast<const uint8_t*>("x"), 1);  // the commit sets MAV
  EXPECT_EQ(inet_spoll_read(d), INET_STB_MAV);
  // 0x10 is the message-available bit, already set by the commit above. Enabling it afterwards is
  // enough to raise a service request.
  inet_sen_set(d, 0x10);
  EXPECT_EQ(inet_sen_read(d), 0x10);
  EXPECT_EQ(e->statusByte.load(), INET_STB_MAV | INET_STB_RQS);
  EXPECT_EQ(inet_spoll_read(d), INET_STB_MAV | INET_STB_RQS);
  ASSERT_TRUE(waitUntil([&] { return withSrq.srqs.load() == 1 && log.get().size() == 1; }));
  // Neither the same enable again nor more output asks a second time.
  inet_sen_set(d, 0x10);
  inet_put_block(d, reinterpret_cast<const uint8_t*>("y"), 1);
  inet_spoll_set(d, 0x10);
  // That nothing more happens cannot be polled for, so a late second request gets a moment to show
  // up before the counts are checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(withSrq.srqs.load(), 1);
  // This link was opened without service requests enabled, so it is passed over.
  EXPECT_EQ(without.srqs.load(), 0);
  EXPECT_NE(withSrq.srqThread, std::this_thread::get_id());
  EXPECT_EQ(log.get(), std::vector<int32_t>{1});
  EXPECT_NE(log.thread, std::this_thread::get_id());
  inet_spoll_clear(d, 0x10);
  EXPECT_EQ(inet_spoll_read(d), 0);
  ASSERT_TRUE(waitUntil([&] { return log.get().size() == 2; }));
  // 1 when the request was raised, 0 when clearing its cause withdrew it.
  EXPECT_EQ(log.get(), (std::vector<int32_t>{1, 0}));
  withSrq.close(e);
  without.close(e);
}

TEST_F(InetTest, TheRequestServiceBitCannotBeGivenAndDisablingWithdrawsTheRequest) {
  SrqcLog log;
  d->registerFunction(d, "SRQCNotify", reinterpret_cast<Drvr_Routine>(SrqcLog::notify), &log);
  // Bit 0x40 is the driver's own result. It is masked out of the status byte and of the enable
  // mask alike.
  inet_spoll_set(d, 0x40);
  inet_sen_set(d, 0x40);
  EXPECT_EQ(e->statusByte.load(), 0);
  EXPECT_EQ(inet_sen_read(d), 0);
  inet_sen_set(d, 0x24);
  inet_spoll_set(d, 0x44);  // bit 2 newly set and enabled
  // 0x44 loses its 0x40 on the way in and leaves 0x04. That bit is in the enable mask 0x24, so the
  // driver itself adds 0x40, giving 0x44.
  EXPECT_EQ(e->statusByte.load(), 0x44);
  EXPECT_EQ(inet_spoll_read(d), 0x44);
  inet_spoll_clear(d, 0x40);  // RQS stays
  EXPECT_EQ(e->statusByte.load(), 0x44);
  inet_sen_set(d, 0x20);  // no enabled bit left: the request goes
  // 0x04 & 0x20 is 0, so the request is withdrawn while the status bit behind it stays.
  EXPECT_EQ(e->statusByte.load(), 0x04);
  EXPECT_EQ(inet_spoll_read(d), 0x04);
  ASSERT_TRUE(waitUntil([&] { return log.get().size() == 2; }));
  EXPECT_EQ(log.get(), (std::vector<int32_t>{1, 0}));
}

TEST_F(InetTest, AFullQueueHoldsThe33rdPosterUntilTheQueueHasDrained) {
  static std::atomic<bool> release{false};
  static std::atomic<bool> stalled{false};
  static std::mutex orderLock;
  static std::vector<int> order;
  release = false;
  stalled = false;
  order.clear();
  auto stall = +[](void*) {
    stalled = true;
    while (!release.load()) std::this_thread::sleep_for(1ms);
  };
  auto record = +[](void* argument) {
    std::lock_guard<std::mutex> hold(orderLock);
    order.push_back(static_cast<int>(reinterpret_cast<intptr_t>(argument)));
  };
  inet_putCallRoutine(e, stall, nullptr, 1);
  // The stalling routine must have left the queue and be running; otherwise it would still hold a
  // place and the 32 posts below would block this thread.
  ASSERT_TRUE(waitUntil([] { return stalled.load(); }));
  for (intptr_t i = 1; i <= 32; ++i) inet_putCallRoutine(e, record, reinterpret_cast<void*>(i), 1);
  EXPECT_EQ(e->drvCallbackThread->count, 32);
  std::atomic<bool> posted{false};
  // The 33rd post blocks its caller, so it is made from a thread of its own.
  std::thread poster([&] {
    inet_putCallRoutine(e, record, reinterpret_cast<void*>(33), 1);
    posted = true;
  });
  ASSERT_TRUE(waitUntil([&] {
    inet_lockMutex(e->drvClbkMutex, 0);
    const bool blocked = e->drvCallbackThread->drvBlocked != 0;
    inet_unlockMutex(e->drvClbkMutex);
    return blocked;
  }));
  EXPECT_FALSE(posted.load());
  release = true;
  poster.join();
  ASSERT_TRUE(waitUntil([] {
    std::lock_guard<std::mutex> hold(orderLock);
    return order.size() == 33;
  }));
  std::vector<int> expected;
  for (int i = 1; i <= 33; ++i) expected.push_back(i);
  // Items run in the order posted, including the one whose poster had to wait.
  EXPECT_EQ(order, expected);
}

TEST_F(InetTest, StoppingTheCallbackThreadDropsQueuedItemsUnrun) {
  static std::atomic<bool> release{false};
  static std::atomic<bool> stalled{false};
  static std::atomic<int> runs{0};
  release = false;
  stalled = false;
  runs = 0;
  inet_putCallRoutine(e, +[](void*) {
    stalled = true;
    while (!release.load()) std::this_thread::sleep_for(1ms);
  }, nullptr, 1);
  ASSERT_TRUE(waitUntil([] { return stalled.load(); }));
  for (int i = 0; i < 5; ++i) inet_putCallRoutine(e, +[](void*) { ++runs; }, nullptr, 1);
  // Fetched before the close starts. It stays usable for the check below because the callback
  // thread is still held in the stalled routine.
  InetCallbackThread* thread = e->drvCallbackThread;
  // inet_close waits for the running routine to return, so it needs its own thread while this one
  // keeps the routine stalled. Releasing only after stopping is set makes sure that the five
  // queued items meet a stopping thread.
  std::thread closer([&] { inet_close(d); });
  ASSERT_TRUE(waitUntil([&] { return thread->stopping.load() != 0; }));
  release = true;
  closer.join();
  // Keeps TearDown from closing the handle a second time.
  h = nullptr;
  EXPECT_EQ(runs.load(), 0);
}

TEST_F(InetTest, ConnectNotificationsCarryTheClientCountAndTheConnectedFlag) {
  struct Call {
    Drvr_Handle* handle;
    int32_t clients;
    uint8_t connected;
  };
  static std::mutex callLock;
  static std::vector<Call> calls;
  calls.clear();
  auto notify = +[](Drvr_Handle* handle, int32_t clients, uint8_t connected, void* data) -> int32_t {
    std::lock_guard<std::mutex> hold(callLock);
    // A call with the wrong data pointer is not recorded, which makes the wait for four calls
    // fail.
    if (data == &calls) calls.push_back({handle, clients, connected});
    return 0;
  };
  int32_t error = -1;
  InetHandle* other = inet_open("dev", -1, "", -1, 0, 8, 64, 4, mm, notify, &calls, &error);
  ASSERT_NE(other, nullptr);
  // Links made: n is the count after; links removed: 1 minus the count before.
  for (int32_t n : {1, 2, 1 - 2, 1 - 1}) inet_ConnectNotify(other->entry, n);
  ASSERT_TRUE(waitUntil([] {
    std::lock_guard<std::mutex> hold(callLock);
    return calls.size() == 4;
  }));
  const int32_t clients[] = {1, 2, 1, 0};
  const uint8_t connected[] = {1, 1, 0, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].handle, &other->head);
    EXPECT_EQ(calls[i].clients, clients[i]) << i;
    EXPECT_EQ(calls[i].connected, connected[i]) << i;
  }
  inet_close(&other->head);
}

TEST_F(InetTest, ReturnToLocalNotifiesOnlyFromRemoteWithoutLockout) {
  SrqcLog log;  // the RLC routine has the same shape
  d->registerFunction(d, "RLCNotify", reinterpret_cast<Drvr_Routine>(SrqcLog::notify), &log);
  struct Case {
    uint8_t before;
    uint8_t after;
  } cases[] = {{0x80, 0x00}, {0xC0, 0xC0}, {0x04, 0x04}, {0x84, 0x04}};
  size_t expected = 0;
  for (const Case& c : cases) {
    lock();
    e->addressStatus = c.before;
    unlock();
    EXPECT_EQ(control(ioc_return_to_local), 0);
    EXPECT_EQ(status(ios_address_status), c.after);
    if (c.before != c.after) ++expected;
  }
  ASSERT_TRUE(waitUntil([&] { return log.get().size() == expected; }));
  // The routine receives the address status after the change, one call for each of the two cases
  // that changed it.
  EXPECT_EQ(log.get(), (std::vector<int32_t>{0x00, 0x04}));
}

TEST_F(InetTest, ReturnToLocalReachesEveryLinkOnItsServerCallbackThread) {
  static std::mutex signalLock;
  static std::vector<std::pair<InetLink*, int32_t>> signals;
  static std::thread::id ranOn;
  signals.clear();
  // The server side's handler for signals to a link. TearDown does not reset it, so this test does
  // so itself once both links are closed.
  inet_setBusSignalRoutine(+[](InetLink* link, int32_t signal) -> int32_t {
    std::lock_guard<std::mutex> hold(signalLock);
    signals.emplace_back(link, signal);
    ranOn = std::this_thread::get_id();
    return 0;
  });
  TestLink first, second;
  // Opened without service requests: the return to local must reach it all the same, while the
  // service request further down must not.
  first.open(e, mm, false);
  second.open(e, mm, true);
  EXPECT_EQ(control(ioc_return_to_local), 0);
  ASSERT_TRUE(waitUntil([] {
    std::lock_guard<std::mutex> hold(signalLock);
    return signals.size() == 2;
  }));
  {
    std::lock_guard<std::mutex> hold(signalLock);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    for (const auto& s : signals) EXPECT_EQ(s.second, CLBK_RETURN_TO_LOCAL);
    // Two signals alone could both have gone to one link; different links show that each got its
    // own.
    EXPECT_NE(signals[0].first, signals[1].first);
  }
  // A service request found by the server side goes through the driver thread to the links.
  lock();
  EXPECT_EQ(inet_srvSRQintr(e, 0), 0);
  unlock();
  ASSERT_TRUE(waitUntil([&] { return second.srqs.load() == 1; }));
  EXPECT_EQ(first.srqs.load(), 0);
  first.close(e);
  second.close(e);
  inet_setBusSignalRoutine(nullptr);
}

}  // namespace
