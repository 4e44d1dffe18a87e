// The tee reporter: fan-out in slot order, result collection, argument lists per reporter,
// slot management, tees of tees, and forwarding from several tasks at once.
#include <gtest/gtest.h>

#include <thread>

#include "framework/memmgr.h"
#include "framework/status/tee.h"
#include "framework/status/tests/recording_reporter.h"

namespace {

// Sends reports into a two-slot tee and reads the outcome from a log that the recording reporters
// a and b share. Slots start empty, so a test that wants forwarding calls setReporter() first. The
// tee calls its reporters in slot order and returns 1 if one of them did, else 0. The entries' who
// field, 1 for a and 2 for b, shows the order of the calls.
class Tee : public ::testing::Test {
 protected:
  void SetUp() override {
    mm = os_memMgrOpen();
    tee = hr_openTee(mm, 2);
    ASSERT_NE(tee, nullptr);
  }
  void TearDown() override {
    // The outer tee is closed first, while an inner one it may point to still exists. inner stays
    // null in tests that do not open it.
    for (Hr_TeeHandle* t : {tee, inner})
      if (t) t->reporter.head.close(t);
    mm->close(mm);
  }
  HapReporter* r() { return &tee->reporter; }
  MemMgr* mm = nullptr;
  Hr_TeeHandle* tee = nullptr;
  Hr_TeeHandle* inner = nullptr;
  ReportLog log;
  RecordingReporter a{1, &log}, b{2, &log};
};

TEST_F(Tee, EmptyTeeHandlesEveryReport) {
  EXPECT_EQ(r()->report(r(), HAP_SETTINGS_CONFLICT), 0);
  EXPECT_EQ(r()->reportText(r(), HAP_SETTINGS_CONFLICT, "%d", 5), 0);
  EXPECT_EQ(r()->reportMessage(r(), HAP_SETTINGS_CONFLICT, nullptr, 5), 0);
  // Zero slots is a valid size: reports succeed, but even index 0 is out of range.
  Hr_TeeHandle* none = hr_openTee(mm, 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->reporter.report(&none->reporter, hap_syntax), 0);
  EXPECT_EQ(none->setReporter(none, 0, &a.head), 1);
  none->reporter.head.close(none);
}

TEST_F(Tee, AnyFailingReporterMakesResultOneAfterAllAreCalled) {
  struct Case {
    uint8_t ra, rb, expected;
  };
  // The row {1, 0, 1} shows that a failure in the first slot neither stops the second nor is
  // overwritten by its success.
  const Case cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
  ASSERT_EQ(tee->setReporter(tee, 0, &a.head), 0);
  ASSERT_EQ(tee->setReporter(tee, 1, &b.head), 0);
  for (const Case& c : cases) {
    a.result = c.ra;
    b.result = c.rb;
    log.entries.clear();
    EXPECT_EQ(r()->report(r(), hap_syntax), c.expected);
    EXPECT_EQ(r()->reportText(r(), hap_syntax, "x"), c.expected);
    EXPECT_EQ(r()->reportMessage(r(), hap_syntax, nullptr, 1), c.expected);
    // Three reports to two reporters make 6 entries, with who running 1, 2, 1, 2, 1, 2.
    ASSERT_EQ(log.entries.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(log.entries[i].who, i % 2 + 1) << "first slot first";
  }
}

TEST_F(Tee, EveryReporterGetsTheArgumentsFromTheStart) {
  tee->setReporter(tee, 0, &a.head);
  tee->setReporter(tee, 1, &b.head);
  EXPECT_EQ(r()->reportText(r(), HAP_SETTINGS_CONFLICT, "%d/%s/%.1f", 5, "abc", 2.5), 0);
  int marker;
  // The address serves as a recognisable value; the test compares the pointer and does not read
  // through it.
  const auto* message = reinterpret_cast<const Mcat_MessageNode*>(&marker);
  EXPECT_EQ(r()->reportMessage(r(), hap_argOutOfRange, message, 42), 0);
  ASSERT_EQ(log.entries.size(), 4u);
  // Entries 0 and 1 come from reportText(), 2 and 3 from reportMessage(). Formatting uses up an
  // argument list, so b's text would differ from a's if both read from the same one.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(log.entries[i].slot, 8);
    EXPECT_EQ(log.entries[i].code, HAP_SETTINGS_CONFLICT);
    EXPECT_EQ(log.entries[i].text, "5/abc/2.5");
    EXPECT_EQ(log.entries[2 + i].slot, 10);
    EXPECT_EQ(log.entries[2 + i].code, hap_argOutOfRange);
    EXPECT_EQ(log.entries[2 + i].message, message);
    EXPECT_EQ(log.entries[2 + i].text, "42");
  }
}

TEST_F(Tee, SetReporterChecksIndexAndEmptySlotsAreSkipped) {
  // With two slots the valid indexes are 0 and 1, so 2 and -1 lie just outside.
  EXPECT_EQ(tee->setReporter(tee, 2, &a.head), 1);
  EXPECT_EQ(tee->setReporter(tee, -1, &a.head), 1);
  EXPECT_EQ(tee->setReporter(nullptr, 0, &a.head), 1);
  EXPECT_EQ(r()->report(r(), hap_syntax), 0);
  EXPECT_TRUE(log.entries.empty());
  // Slot 0 stays empty, so the report has to pass over it to reach b.
  EXPECT_EQ(tee->setReporter(tee, 1, &b.head), 0);
  r()->report(r(), hap_syntax);
  // A null reporter clears the slot. Of the reports sent, just the one before this is logged.
  EXPECT_EQ(tee->setReporter(tee, 1, nullptr), 0);
  r()->report(r(), hap_syntax);
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].who, 2);
}

TEST_F(Tee, TeeFeedsTee) {
  inner = hr_openTee(mm, 2);
  ASSERT_NE(inner, nullptr);
  inner->setReporter(inner, 0, &a.head);
  inner->setReporter(inner, 1, &b.head);
  tee->setReporter(tee, 0, &inner->reporter);
  // The failure starts in the inner tee's second slot and has to come out of the outer tee as 1.
  b.result = 1;
  EXPECT_EQ(r()->reportText(r(), HAP_SETTINGS_CONFLICT, "%d", 7), 1);
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0].text, "7");
  EXPECT_EQ(log.entries[1].text, "7");
}

TEST_F(Tee, ModuleSlots) {
  EXPECT_EQ(tee->reporter.head.version(tee), 405);
  for (auto op : tee->reporter.head.reserved) EXPECT_EQ(op(tee), hap_systemError);
  for (auto op : tee->unused12to19) EXPECT_EQ(op(tee), hap_systemError);
  EXPECT_EQ(hr_openTee(mm, -1), nullptr);
  EXPECT_EQ(hr_openTee(nullptr, 2), nullptr);
}

TEST_F(Tee, TwoTasksReportOneAtATime) {
  tee->setReporter(tee, 0, &a.head);
  tee->setReporter(tee, 1, &b.head);
  constexpr int perTask = 2000;
  auto work = [this](HapCode code) {
    for (int i = 0; i < perTask; ++i)
      i % 2 ? r()->report(r(), code) : r()->reportText(r(), code, "%d", i);
  };
  // Each task has its own code, so a pair of entries with different codes would reveal two mixed
  // reports.
  std::thread t1(work, hap_syntax), t2(work, HAP_SETTINGS_CONFLICT);
  t1.join();
  t2.join();
  EXPECT_FALSE(a.overlapped);
  EXPECT_FALSE(b.overlapped);
  // Two tasks times 2000 reports times two reporters gives 8000 entries.
  ASSERT_EQ(log.entries.size(), 4u * perTask);
  // Each report reaches a then b before the next report starts.
  for (size_t i = 0; i < log.entries.size(); i += 2) {
    EXPECT_EQ(log.entries[i].who, 1);
    EXPECT_EQ(log.entries[i + 1].who, 2);
    EXPECT_EQ(log.entries[i].code, log.entries[i + 1].code);
  }
}

}  // namespace
