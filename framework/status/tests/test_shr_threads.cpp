// The shared SCPI reporter used from several tasks at once: two tasks queue explained errors and
// toggle a condition while a third reads the queue; no error, explanation or order is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "framework/memmgr.h"
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "framework/status/tests/fake_stream.h"

namespace {

TEST(ShrThreads, TwoReportingTasksAndAReader) {
  MemMgr* mm = os_memMgrOpen();
  HrScpiHandle* h = shr_open(mm, inst_shr);
  ASSERT_NE(h, nullptr);
  FakeStream stream;
  h->registerHandle(h, "stream", &stream.head);
  h->setEnable(h, &REG_STAT_DEV, 0x0002);

  constexpr int perTask = 3000;
  auto writer = [h](char who) {
    for (int i = 0; i < perTask; ++i) {
      int16_t queued = 0;
      do {   // stay below the overflow point: this test is about locking, not overflow
        h->errorCount(h, &queued);
        if (queued >= 20) std::this_thread::yield();
      } while (queued >= 20);
      h->reporter.reportText(&h->reporter, HAP_SETTINGS_CONFLICT, "%c%d", who, i);
      h->reporter.report(&h->reporter, i % 2 ? HAP_STAT_DEV_ONE_COND_CLR : HAP_STAT_DEV_ONE_COND_SET);
    }
  };
  std::vector<std::string> got;
  std::thread reader([&] {
    char text[140];
    int16_t number = 0;
    while (got.size() < 2u * perTask) {
      h->readError(h, sizeof text, &number, text);
      if (number != 0) {
        EXPECT_EQ(number, -221);
        got.push_back(text);
      } else {
        std::this_thread::yield();
      }
      int16_t ev;
      h->readEvent(h, &REG_STAT_DEV, &ev);
    }
  });
  std::thread a(writer, 'A'), b(writer, 'B');
  a.join();
  b.join();
  reader.join();

  int next[2] = {0, 0};
  const std::string prefix = "Settings conflict;";
  for (const std::string& t : got) {
    ASSERT_EQ(t.compare(0, prefix.size(), prefix), 0) << t;
    int who = t[prefix.size()] == 'A' ? 0 : 1;
    EXPECT_EQ(std::stoi(t.substr(prefix.size() + 1)), next[who]) << t;
    next[who] = std::stoi(t.substr(prefix.size() + 1)) + 1;
  }
  EXPECT_EQ(next[0], perTask);
  EXPECT_EQ(next[1], perTask);
  int16_t left = -1;
  h->errorCount(h, &left);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(stream.stb() & 0x04, 0);   // the queue bit follows the empty queue
  h->reporter.head.close(h);
  mm->close(mm);
}

}  // namespace
