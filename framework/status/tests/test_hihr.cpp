// The human-interface reporter: the instrument's out-of-range report, merging, full-queue
// policies, priority ordering and threshold, withdraw and clear, reading with and without
// removal, history mode, update notifications and reporting from several tasks.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/mcat.h"
#include "framework/memmgr.h"
#include "framework/status/hihr.h"
#include "framework/status/hihr_table.h"

namespace {

// ---- a small catalogue: "Over" and the empty text ----
const uint8_t englishOnly[] = {9, 255, 255, 255, 255, 255, 255, 255, 255, 0};
const char* const overTexts[] = {"Over"};
const char* const emptyTexts[] = {""};
const char* const withArgTexts[] = {"<%d>"};
const Mcat_MessageNode overNode = {englishOnly, 0, overTexts};
const Mcat_MessageNode emptyNode = {englishOnly, 1, emptyTexts};
const Mcat_MessageNode withArgNode = {englishOnly, 2, withArgTexts};
const Mcat_MessageNode* const MESS_over = &overNode;
const Mcat_MessageNode* const MESS_empty = &emptyNode;
const Mcat_MessageNode* const catalogueMessages[] = {&overNode, &emptyNode, &withArgNode};
const Mcat_TableNode catalogueNode = {3, catalogueMessages, nullptr};
const Mcat_Info catalogueInfo = {{[](const void*) { return 400; }, nox_infoFail},
                                 {nullptr, nullptr, nullptr, nullptr}, 10, 0, 3, &catalogueNode};

// ---- a fixture table exercising every rule ----
const char sep[] = ": ";
// {error queue, capacity, max text, attribute, ordering, policy, remove on read, merge, index,
//  separator}
const Hihr_QueueDesc QA = {1, 3, 16, 7, HIHR_APPEND, HIHR_DROP_OLDEST, 1, HIHR_MERGE_NEWEST, 0, 2, sep};
const Hihr_QueueDesc QP = {0, 3, 16, 0, HIHR_BY_PRIORITY, HIHR_DROP_OLDEST, 0, HIHR_MERGE_NEVER, 1, 2, sep};
const Hihr_QueueDesc QR = {0, 2, 16, 0, HIHR_APPEND, HIHR_REFUSE, 1, HIHR_MERGE_ANY, 2, 2, sep};
const Hihr_QueueDesc QN = {0, 2, 16, 0, HIHR_APPEND, HIHR_DROP_NEWEST, 1, HIHR_MERGE_NEVER, 3, 2, sep};
const Hihr_QueueDesc QH = {0, 4, 16, 0, HIHR_APPEND, HIHR_DROP_OLDEST, 0, HIHR_MERGE_NEVER, -1, 0, nullptr};

const Hihr_Removal removeAlways = {{0, 0, 0}, HIHR_REMOVE_ON_READ};
const Hihr_Removal removeIfQueue = {{0, 0, 0}, HIHR_REMOVE_IF_QUEUE_SAYS};
const Hihr_Removal keep = {{0, 0, 0}, 0};
const Hihr_Priority prio0 = {100, 0, 0, 0}, prio1 = {101, 0, 0, 1}, prio2 = {102, 0, 0, 2};

const Hihr_Report R_newest = {&MESS_over, &QA, HIHR_MERGE_NEWEST, 0, &removeIfQueue, &prio0};
const Hihr_Report R_any = {&MESS_over, &QA, HIHR_MERGE_ANY, 0, &removeIfQueue, &prio0};
const Hihr_Report R_never = {&MESS_over, &QA, HIHR_MERGE_NEVER, 0, &removeAlways, &prio0};
const Hihr_Report R_bare = {&MESS_over, &QA, HIHR_MERGE_NEVER, 1, &removeIfQueue, &prio0};
const Hihr_Report R_keep = {&MESS_over, &QA, HIHR_MERGE_NEVER, 0, &keep, &prio0};
const Hihr_Report R_p0 = {&MESS_empty, &QP, HIHR_MERGE_QUEUE_DEFAULT, 0, &removeIfQueue, &prio0};
const Hihr_Report R_p1 = {&MESS_empty, &QP, HIHR_MERGE_QUEUE_DEFAULT, 0, &removeIfQueue, &prio1};
const Hihr_Report R_p2 = {&MESS_empty, &QP, HIHR_MERGE_QUEUE_DEFAULT, 0, &removeAlways, &prio2};
const Hihr_Report R_refuse = {&MESS_empty, &QR, HIHR_MERGE_QUEUE_DEFAULT, 0, &removeIfQueue, &prio0};
const Hihr_Report R_dropNewest = {&MESS_empty, &QN, HIHR_MERGE_QUEUE_DEFAULT, 0, &removeIfQueue, &prio0};

const Hihr_Action A1 = {nullptr, HIHR_POST, &R_newest};
const Hihr_Action A2 = {nullptr, HIHR_POST, &R_any};
const Hihr_Action A3 = {nullptr, HIHR_POST, &R_never};
const Hihr_Action A4 = {nullptr, HIHR_POST, &R_bare};
const Hihr_Action A5 = {nullptr, HIHR_POST, &R_p0};
const Hihr_Action A6 = {nullptr, HIHR_POST, &R_p1};
const Hihr_Action A7 = {nullptr, HIHR_POST, &R_p2};
const Hihr_Action A8 = {nullptr, HIHR_POST, &R_refuse};
const Hihr_Action A9 = {nullptr, HIHR_POST, &R_dropNewest};
const Hihr_Action A10 = {nullptr, HIHR_WITHDRAW, &R_newest};
const Hihr_Action A11 = {nullptr, HIHR_CLEAR_QUEUE, &R_newest};
const Hihr_Action A12 = {nullptr, HIHR_CLEAR_HISTORY, nullptr};
const Hihr_Action A13 = {nullptr, HIHR_POST, &R_keep};
const Hihr_Action A14b = {nullptr, HIHR_POST, &R_never};
const Hihr_Action A14 = {&A14b, HIHR_POST, &R_newest};
const Hihr_Action A15b = {nullptr, HIHR_POST, &R_never};
const Hihr_Action A15 = {&A15b, 7, &R_newest};   // unknown kind: fails, the chain goes on

const Hihr_HapEntry E[] = {{1, 0, &A1},   {2, 0, &A2},   {3, 0, &A3},   {4, 0, &A4},
                           {5, 0, &A5},   {6, 0, &A6},   {7, 0, &A7},   {8, 0, &A8},
                           {9, 0, &A9},   {10, 0, &A10}, {11, 0, &A11}, {12, 0, &A12},
                           {13, 0, &A13}, {14, 0, &A14}, {15, 0, &A15}};
const Hihr_HapEntry* const fixtureHaps[] = {&E[0], &E[1], &E[2],  &E[3],  &E[4],
                                            &E[5], &E[6], &E[7],  &E[8],  &E[9],
                                            &E[10], &E[11], &E[12], &E[13], &E[14]};
const Hihr_QueueDesc* const fixtureQueues[] = {&QA, &QP, &QR, &QN};
const Hihr_Info fixtureInfo = {{[](const void*) { return 311; }, nox_infoFail}, 0, 4, &QH,
                               fixtureQueues, 15, fixtureHaps};

struct Seen {
  std::string text;
  uint32_t repeat;
  bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Seen& s) { return o << s.text << "x" << s.repeat; }

class Hihr : public ::testing::Test {
 protected:
  void open(const Hihr_Info* info, uint8_t mode, bool withCatalogue = true) {
    h = hihr_open(mm, info, mode);
    ASSERT_NE(h, nullptr);
    if (withCatalogue) {
      ASSERT_EQ(h->registerHandle(h, "mcatHandle", mcat), hap_OK);
    }
  }
  void SetUp() override {
    mm = os_memMgrOpen();
    mcat = mcat_open(mm, &catalogueInfo);
    ASSERT_NE(mcat, nullptr);
  }
  void TearDown() override {
    if (h) h->reporter.head.close(h);
    mcat->head.close(mcat);
    mm->close(mm);
  }
  template <class... A>
  uint8_t post(HapCode code, const char* format, A... a) {
    return h->reporter.reportText(&h->reporter, code, format, a...);
  }
  // The queue's entries from the oldest, read without removing anything.
  std::vector<Seen> peek(const Hihr_QueueDesc& q) { return read(q, false); }
  std::vector<Seen> read(const Hihr_QueueDesc& q, bool remove = true, uint16_t first = 0) {
    Hihr_ReadRecord recs[64];
    char texts[2048];
    uint16_t n = 0;
    uint32_t attr = 0;
    int rc = remove ? h->readQueue(h, recs, texts, sizeof texts, first, 64, &q, &n, nullptr, &attr)
                    : hihr_debug_read(h, recs, texts, sizeof texts, first, 64, &q, &n, nullptr, &attr);
    EXPECT_EQ(rc, HIHR_READ_OK);
    EXPECT_EQ(attr, q.readerAttribute);
    std::vector<Seen> out;
    for (int i = 0; i < n; ++i) out.push_back({recs[i].text, recs[i].repeat});
    return out;
  }
  MemMgr* mm = nullptr;
  Mcat_Handle* mcat = nullptr;
  Hihr_Handle* h = nullptr;
};

// ---- the instrument's table ----

TEST_F(Hihr, OutOfRangeTextPostsAndMerges) {
  open(&inst_hihr, HIHR_NORMAL);
  EXPECT_EQ(post(hap_argOutOfRange, "%s", "abc"), 0);
  EXPECT_EQ(peek(QUE_error_q), (std::vector<Seen>{{"abc", 1}}));
  EXPECT_EQ(post(hap_argOutOfRange, "%s", "abc"), 0);
  EXPECT_EQ(peek(QUE_error_q), (std::vector<Seen>{{"abc", 2}}));
  EXPECT_TRUE(peek(QUE_advisory_q).empty());
  EXPECT_EQ(post(hap_syntax, "%s", "abc"), 0);   // no entry for this code
  EXPECT_EQ(h->reporter.report(&h->reporter, HAP_SETTINGS_CONFLICT), 0);
  EXPECT_EQ(peek(QUE_error_q).size(), 1u);
}

TEST_F(Hihr, TwentyFirstEntryPushesOutOldest) {
  open(&inst_hihr, HIHR_NORMAL);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(post(hap_argOutOfRange, "v%d", i), 0);
  std::vector<Seen> q = peek(QUE_error_q);
  ASSERT_EQ(q.size(), 20u);
  EXPECT_EQ(q.front().text, "v1");
  EXPECT_EQ(q.back().text, "v20");
}

TEST_F(Hihr, ReadingRemovesDebugReadKeeps) {
  open(&inst_hihr, HIHR_NORMAL);
  post(hap_argOutOfRange, "x");
  Hihr_ReadRecord rec;
  char texts[128];
  uint16_t n = 0;
  uint32_t attr = 99;
  ASSERT_EQ(hihr_debug_read(h, &rec, texts, sizeof texts, 0, 20, &QUE_error_q, &n, nullptr, &attr), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(static_cast<int16_t>(rec.code), hap_argOutOfRange);
  EXPECT_EQ(rec.attribute, 0u);
  EXPECT_STREQ(rec.text, "x");
  ASSERT_EQ(h->readQueue(h, &rec, texts, sizeof texts, 0, 20, &QUE_error_q, &n, nullptr, &attr), 0);
  EXPECT_EQ(n, 1);
  EXPECT_TRUE(peek(QUE_error_q).empty());
}

TEST_F(Hihr, LongTextIsCutTo64) {
  open(&inst_hihr, HIHR_NORMAL);
  std::string longText(100, 'q');
  post(hap_argOutOfRange, "%s", longText.c_str());
  EXPECT_EQ(peek(QUE_error_q), (std::vector<Seen>{{std::string(64, 'q'), 1}}));
}

TEST_F(Hihr, ThresholdPurgesAndBlocksLowerPriorities) {
  open(&inst_hihr, HIHR_NORMAL);
  post(hap_argOutOfRange, "a");
  ASSERT_EQ(h->setPriorityThreshold(h, 1), hap_OK);
  EXPECT_TRUE(peek(QUE_error_q).empty());
  EXPECT_EQ(post(hap_argOutOfRange, "b"), 0);
  EXPECT_TRUE(peek(QUE_error_q).empty());
  int16_t level = 0;
  EXPECT_EQ(h->getPriorityThreshold(h, &level), hap_OK);
  EXPECT_EQ(level, 1);
  ASSERT_EQ(h->setPriorityThreshold(h, 0), hap_OK);
  post(hap_argOutOfRange, "c");
  EXPECT_EQ(peek(QUE_error_q).size(), 1u);
}

TEST_F(Hihr, InstrumentKeepsNoTimeStamps) {
  open(&inst_hihr, HIHR_NORMAL);
  auto fn = [](uint8_t*, void*) {};
  EXPECT_EQ(h->registerFunction(h, "timeStamp", reinterpret_cast<Nox_Function>(+fn), nullptr),
            hap_fail);
  EXPECT_EQ(h->getFunction(h, "timeStamp", nullptr), nullptr);
}

TEST_F(Hihr, WithoutCatalogueNothingIsPosted) {
  open(&inst_hihr, HIHR_NORMAL, false);
  EXPECT_EQ(post(hap_argOutOfRange, "abc"), 1);
  EXPECT_EQ(h->reporter.reportMessage(&h->reporter, hap_argOutOfRange, &withArgNode, 1), 1);
  EXPECT_TRUE(peek(QUE_error_q).empty());
}

TEST_F(Hihr, MessageReportUsesCatalogueTextAsFormat) {
  open(&inst_hihr, HIHR_NORMAL);
  EXPECT_EQ(h->reporter.reportMessage(&h->reporter, hap_argOutOfRange, &withArgNode, 42), 0);
  EXPECT_EQ(peek(QUE_error_q), (std::vector<Seen>{{"<42>", 1}}));
}

TEST_F(Hihr, HistoryRecordsErrorQueueReportsOnly) {
  open(&inst_hihr, HIHR_HISTBUFF);
  for (int i = 0; i < 45; ++i) EXPECT_EQ(post(hap_argOutOfRange, "h%d", i), 0);
  std::vector<Seen> all = read(HIST_history);   // reading never removes in history mode
  ASSERT_EQ(all.size(), 40u);
  EXPECT_EQ(all.front().text, "h5");
  EXPECT_EQ(read(HIST_history).size(), 40u);
  // Only the history queue belongs to this instance.
  Hihr_ReadRecord rec;
  char texts[64];
  uint16_t n;
  uint32_t attr;
  EXPECT_EQ(h->readQueue(h, &rec, texts, sizeof texts, 0, 1, &QUE_error_q, &n, nullptr, &attr),
            HIHR_READ_NOT_MINE);
}

// ---- rules, on the fixture table ----

struct Post {
  HapCode code;
  const char* text;
};
struct RuleCase {
  const char* name;
  std::vector<Post> posts;
  const Hihr_QueueDesc* queue;
  std::vector<Seen> expected;
  uint8_t lastResult;
};

TEST_F(Hihr, MergingFullQueuesPrioritiesWithdrawAndClear) {
  const RuleCase cases[] = {
      {"merge with newest", {{1, "a"}, {1, "a"}}, &QA, {{"Over: a", 2}}, 0},
      {"merge newest compares the newest only", {{1, "a"}, {1, "b"}, {1, "a"}}, &QA,
       {{"Over: a", 1}, {"Over: b", 1}, {"Over: a", 1}}, 0},
      {"merge with any", {{2, "a"}, {2, "b"}, {2, "a"}}, &QA, {{"Over: a", 2}, {"Over: b", 1}}, 0},
      {"never merge", {{3, "a"}, {3, "a"}}, &QA, {{"Over: a", 1}, {"Over: a", 1}}, 0},
      {"other report, same text", {{1, "a"}, {2, "a"}}, &QA, {{"Over: a", 1}, {"Over: a", 1}}, 0},
      {"no explanation", {{4, "zzz"}}, &QA, {{"Over", 1}}, 0},
      {"nothing formatted: no separator", {{1, ""}}, &QA, {{"Over", 1}}, 0},
      {"cut to the queue's 16", {{3, "0123456789abcdef"}}, &QA, {{"Over: 0123456789", 1}}, 0},
      {"full: drop oldest", {{3, "1"}, {3, "2"}, {3, "3"}, {3, "4"}}, &QA,
       {{"Over: 2", 1}, {"Over: 3", 1}, {"Over: 4", 1}}, 0},
      {"full: drop newest", {{9, "1"}, {9, "2"}, {9, "3"}}, &QN, {{"1", 1}, {"3", 1}}, 0},
      {"full: refuse", {{8, "1"}, {8, "2"}, {8, "3"}}, &QR, {{"1", 1}, {"2", 1}}, 1},
      {"full: refuse still merges", {{8, "1"}, {8, "2"}, {8, "1"}}, &QR, {{"1", 2}, {"2", 1}}, 0},
      {"priority order", {{5, "a"}, {7, "b"}, {6, "c"}}, &QP, {{"b", 1}, {"c", 1}, {"a", 1}}, 0},
      {"equal priority keeps arrival order", {{6, "x"}, {6, "y"}}, &QP, {{"x", 1}, {"y", 1}}, 0},
      {"full by priority frees the first", {{7, "a"}, {7, "b"}, {7, "c"}, {5, "d"}}, &QP,
       {{"b", 1}, {"c", 1}, {"d", 1}}, 0},
      {"full by priority refuses a higher one", {{5, "a"}, {5, "b"}, {5, "c"}, {6, "d"}}, &QP,
       {{"a", 1}, {"b", 1}, {"c", 1}}, 1},
      {"withdraw", {{1, "a"}, {3, "b"}, {1, "c"}, {10, ""}}, &QA, {{"Over: b", 1}}, 0},
      {"clear", {{1, "a"}, {3, "b"}, {11, ""}}, &QA, {}, 0},
      {"chain of two posts", {{14, "q"}}, &QA, {{"Over: q", 1}, {"Over: q", 1}}, 0},
      {"unknown kind fails, chain goes on", {{15, "k"}}, &QA, {{"Over: k", 1}}, 1},
      {"clear history does nothing in normal mode", {{1, "a"}, {12, ""}}, &QA, {{"Over: a", 1}}, 0},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    open(&fixtureInfo, HIHR_NORMAL);
    uint8_t result = 0;
    for (const Post& p : c.posts) result = post(p.code, "%s", p.text);
    EXPECT_EQ(result, c.lastResult);
    EXPECT_EQ(peek(*c.queue), c.expected);
    h->reporter.head.close(h);
    h = nullptr;
  }
}

TEST_F(Hihr, RemovalOnReadFollowsReportAndQueue) {
  struct Case {
    HapCode code;
    const Hihr_QueueDesc* queue;
    bool removed;
  };
  const Case cases[] = {
      {1, &QA, true},    // mode 2, queue removes on read
      {3, &QA, true},    // mode 1
      {13, &QA, false},  // mode 0: kept
      {5, &QP, false},   // mode 2, queue keeps on read
      {7, &QP, true},    // mode 1 regardless of the queue
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    open(&fixtureInfo, HIHR_NORMAL);
    post(c.code, "r");
    EXPECT_EQ(read(*c.queue).size(), 1u);
    EXPECT_EQ(peek(*c.queue).size(), c.removed ? 0u : 1u);
    h->reporter.head.close(h);
    h = nullptr;
  }
}

TEST_F(Hihr, ReadFromPositionAndArgumentChecks) {
  open(&fixtureInfo, HIHR_NORMAL);
  post(13, "a");
  post(13, "b");
  post(13, "c");
  EXPECT_EQ(read(QA, true, 1), (std::vector<Seen>{{"Over: b", 1}, {"Over: c", 1}}));
  Hihr_ReadRecord recs[4];
  char texts[64];
  uint16_t n = 0;
  uint32_t attr = 0;
  EXPECT_EQ(h->readQueue(nullptr, recs, texts, 64, 0, 4, &QA, &n, nullptr, &attr), HIHR_READ_NO_TABLE);
  EXPECT_EQ(h->readQueue(h, nullptr, texts, 64, 0, 4, &QA, &n, nullptr, &attr), HIHR_READ_BAD_ARGUMENT);
  EXPECT_EQ(h->readQueue(h, recs, texts, 0, 0, 4, &QA, &n, nullptr, &attr), HIHR_READ_BAD_ARGUMENT);
  EXPECT_EQ(h->readQueue(h, recs, texts, 64, 4, 4, &QA, &n, nullptr, &attr), HIHR_READ_BAD_ARGUMENT);
  EXPECT_EQ(h->readQueue(h, recs, texts, 64, 0, 4, &QA, nullptr, nullptr, &attr), HIHR_READ_BAD_ARGUMENT);
  EXPECT_EQ(h->readQueue(h, recs, texts, 64, 0, 4, &QH, &n, nullptr, &attr), HIHR_READ_NOT_MINE);
  EXPECT_EQ(h->readQueue(h, recs, texts, 64, 0, 4, nullptr, &n, nullptr, &attr), HIHR_READ_NOT_MINE);
  EXPECT_EQ(h->queueIndex(h, &QP), 1);
  EXPECT_EQ(h->queueIndex(h, &QH), -1);
  EXPECT_EQ(h->queueIndex(h, nullptr), -2);
}

TEST_F(Hihr, SmallTextBufferStopsWithCopiedEntriesCounted) {
  open(&fixtureInfo, HIHR_NORMAL);
  post(3, "a");   // "Over: a" needs 8 bytes
  post(3, "b");
  post(3, "c");
  Hihr_ReadRecord recs[3];
  char texts[20];
  uint16_t n = 0;
  uint32_t attr = 0;
  EXPECT_EQ(h->readQueue(h, recs, texts, sizeof texts, 0, 3, &QA, &n, nullptr, &attr),
            HIHR_READ_TEXT_FULL);
  EXPECT_EQ(n, 2);
  EXPECT_STREQ(recs[0].text, "Over: a");
  EXPECT_STREQ(recs[1].text, "Over: b");
  EXPECT_EQ(peek(QA), (std::vector<Seen>{{"Over: c", 1}}));
}

TEST_F(Hihr, FixtureHistoryAndClear) {
  open(&fixtureInfo, HIHR_HISTBUFF);
  EXPECT_EQ(post(5, "advisory"), 0);   // QP is not the error queue: ignored with success
  for (int i = 0; i < 5; ++i) post(3, "%d", i);
  EXPECT_EQ(peek(QH), (std::vector<Seen>{{"Over: 1", 1}, {"Over: 2", 1}, {"Over: 3", 1}, {"Over: 4", 1}}))
      << "a history without a separator of its own uses the report queue's";
  EXPECT_EQ(post(12, ""), 0);
  EXPECT_TRUE(peek(QH).empty());
}

TEST_F(Hihr, UpdateOnRegistrationAndEveryChange) {
  open(&fixtureInfo, HIHR_NORMAL);
  struct Log {
    std::vector<const Hihr_QueueDesc*> calls;
  } log;
  auto update = [](Hihr_Handle* hh, const Hihr_QueueDesc* q, void* arg) -> HapCode {
    static_cast<Log*>(arg)->calls.push_back(q);
    // Reading from inside the update re-enters the lock.
    Hihr_ReadRecord rec[4];
    char texts[128];
    uint16_t n;
    uint32_t attr;
    hihr_debug_read(hh, rec, texts, sizeof texts, 0, 4, q, &n, nullptr, &attr);
    return hap_OK;
  };
  ASSERT_EQ(h->registerFunction(h, "update", reinterpret_cast<Nox_Function>(+update), &log), hap_OK);
  EXPECT_EQ(log.calls, (std::vector<const Hihr_QueueDesc*>{&QA, &QP, &QR, &QN}));
  log.calls.clear();
  post(1, "a");        // post
  post(1, "a");        // merge
  post(10, "");        // withdraw
  post(10, "");        // nothing to withdraw: no update
  post(5, "p");
  h->setPriorityThreshold(h, 1);   // purges QP
  EXPECT_EQ(log.calls, (std::vector<const Hihr_QueueDesc*>{&QA, &QA, &QA, &QP, &QP}));
  void* arg = nullptr;
  EXPECT_EQ(h->getFunction(h, "update", &arg), reinterpret_cast<Nox_Function>(+update));
  EXPECT_EQ(arg, &log);
}

TEST_F(Hihr, ModuleSlotsAndOpenChecks) {
  open(&inst_hihr, HIHR_NORMAL);
  EXPECT_EQ(h->reporter.head.version(h), 311);
  for (auto op : h->reporter.head.reserved) EXPECT_EQ(op(h), hap_systemError);
  for (auto op : h->unused18to25) EXPECT_EQ(op(h), hap_systemError);
  EXPECT_EQ(h->getHandle(h, "mcatHandle"), mcat);
  EXPECT_EQ(h->registerHandle(h, "mcat", mcat), hap_fail);
  EXPECT_EQ(h->getHandle(h, "mcat"), nullptr);
  EXPECT_EQ(h->registerFunction(h, "keyPress", nullptr, nullptr), hap_fail);
  EXPECT_EQ(hihr_open(mm, &inst_hihr, 2), nullptr);
  EXPECT_EQ(hihr_open(nullptr, &inst_hihr, 0), nullptr);
  EXPECT_EQ(hihr_open(mm, nullptr, 0), nullptr);
  Hihr_Info other = inst_hihr;
  other.head.version = [](const void*) { return 300; };   // same major version
  Hihr_Handle* same = hihr_open(mm, &other, HIHR_NORMAL);
  ASSERT_NE(same, nullptr);
  same->reporter.head.close(same);
  other.head.version = [](const void*) { return 411; };
  EXPECT_EQ(hihr_open(mm, &other, HIHR_NORMAL), nullptr);
  other = inst_hihr;
  other.history = nullptr;
  EXPECT_EQ(hihr_open(mm, &other, HIHR_HISTBUFF), nullptr);
}

TEST_F(Hihr, TwoTasksPostWhileAThirdReads) {
  open(&fixtureInfo, HIHR_NORMAL);
  constexpr int perTask = 1000;
  // Merge-any keeps one entry per text, so nothing is pushed out: every post is counted once,
  // either in what the reader took or in what is left.
  auto poster = [this](const char* text) {
    for (int i = 0; i < perTask; ++i) post(2, "%s", text);
  };
  uint64_t taken = 0;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      for (const Seen& s : read(QA)) taken += s.repeat;
    }
  });
  std::thread t1(poster, "A"), t2(poster, "B");
  t1.join();
  t2.join();
  done = true;
  reader.join();
  for (const Seen& s : peek(QA)) taken += s.repeat;
  EXPECT_EQ(taken, 2u * perTask);
}

}  // namespace
