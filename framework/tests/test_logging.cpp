// Debug logging: level filter, line assembly, cutting, task prefix and colours, whole lines from
// several tasks, and the time helpers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "framework/happenings.h"
#include "framework/logging.h"
#include "platform/interrupts.h"
#include "platform/logger.h"
#include "platform/tasks.h"

namespace {

// Sends log calls to a temporary file and compares what lands there with the expected text.
// LoggingTest sets the file up, output() flushes, reads and empties it, and lines() splits that
// text, so each call sees just what was logged since the one before. prefix() builds the task
// column that starts a fresh line. The level threshold, the colour switch and the log descriptor
// are global, so TearDown() sets them back. The plain TESTs cover string, colour table and time
// helpers that need no log file.
int logIndented(int indent, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = LoggingPrintf(indent, format, args);
  va_end(args);
  return r;
}

// Name of the calling task padded to the log's task column.
std::string prefix() {
  std::string name = taskName(0);
  // Pads to 10 columns but leaves at least one space: a name of 4 letters gets 6 spaces, one of 12
  // letters gets 1. The inner min keeps the unsigned subtraction from wrapping on long names.
  return name + std::string(std::max<size_t>(1, 10 - std::min<size_t>(10, name.size())), ' ');
}

// The log goes to a fresh file for each test.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char path[] = "/tmp/tess_log_XXXXXX";
    fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The file lives on until fd is closed, and nothing stays behind in /tmp even if the test
    // crashes.
    unlink(path);
    savedThreshold = GetC1PrintfLogThresholdLevel();
    ASSERT_EQ(SetLogFd(fd), hap_OK);
    // A line from this task first, so the blank line a task change brings is out of the way.
    corvid1_printf(0, "start\n");
    // Without the flush the start line could reach the file after it was emptied.
    logFlush();
    ftruncate(fd, 0);
    // ftruncate() does not move the file offset; without the seek the next write would leave a gap
    // of zero bytes at the start.
    lseek(fd, 0, SEEK_SET);
  }
  void TearDown() override {
    // Order matters: pending text goes to the file, the log moves to descriptor 1, and then the
    // file is closed.
    logFlush();
    logFdSet(1);
    close(fd);
    SetC1PrintfLogThresholdLevel(savedThreshold);
    ColourLogging(0);
  }
  std::string output() {
    logFlush();
    std::string all;
    char buf[4096];
    ssize_t n;
    // Reading and logging share one file offset, so it goes back to the start before the read and
    // again after the file is emptied.
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
    ftruncate(fd, 0);
    lseek(fd, 0, SEEK_SET);
    return all;
  }
  // Non-empty lines of the output, without their "\r\n".
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::string all = output();
    size_t start = 0, end;
    while ((end = all.find("\r\n", start)) != std::string::npos) {
      if (end > start) out.push_back(all.substr(start, end - start));
      start = end + 2;
    }
    // Text without a line end is kept but marked, so it cannot pass for a whole line: "a\r\n\r\nb"
    // gives "a" and "b<unterminated>".
    if (start < all.size()) out.push_back(all.substr(start) + "<unterminated>");
    return out;
  }
  int fd = -1;
  int savedThreshold = 1;
};

TEST_F(LoggingTest, LevelFilter) {
  // A message is printed when its level is not above the threshold. Threshold -1 silences even
  // level 0.
  struct Case { int threshold, level; bool printed; } cases[] = {
      {1, 2, false}, {1, 1, true}, {1, 0, true}, {3, 3, true}, {3, 4, false},
      {0, 0, true}, {0, 1, false}, {4, 4, true}, {-1, 0, false}};
  for (const Case& c : cases) {
    SetC1PrintfLogThresholdLevel(c.threshold);
    EXPECT_EQ(GetC1PrintfLogThresholdLevel(), c.threshold);
    // A message held back by the filter still counts as success.
    EXPECT_EQ(corvid1_printf(c.level, "level %d\n", c.level), hap_OK);
    std::vector<std::string> got = lines();
    if (c.printed) {
      EXPECT_EQ(got, std::vector<std::string>{prefix() + "level " + std::to_string(c.level)})
          << c.threshold << "/" << c.level;
    } else {
      EXPECT_TRUE(got.empty()) << c.threshold << "/" << c.level;
    }
  }
}

TEST_F(LoggingTest, PiecesWithoutNewlineMakeOneLine) {
  SetC1PrintfLogThresholdLevel(1);
  corvid1_printf(1, "abc");
  // A piece without a newline is held back and does not reach the file yet.
  EXPECT_TRUE(lines().empty());
  corvid1_printf(1, "def\n");
  EXPECT_EQ(lines(), std::vector<std::string>{prefix() + "abcdef"});
}

TEST_F(LoggingTest, TextAfterTheLastNewlineStartsTheNextLine) {
  // The result counts the characters of the text, 3 + 1 + 3, without the prefix. "two" waits for
  // its line end.
  EXPECT_EQ(logIndented(0, "one\ntwo"), 7);
  EXPECT_EQ(lines(), std::vector<std::string>{prefix() + "one"});
  logIndented(3, " more\r\n");   // no new prefix or indent for a continued line
  EXPECT_EQ(lines(), std::vector<std::string>{"two more"});
  logIndented(2, "indented\n");
  // Two indent steps make six spaces, three for each, placed after the task prefix.
  EXPECT_EQ(lines(), std::vector<std::string>{prefix() + "      indented"});
}

TEST_F(LoggingTest, LongTextIsCutAtTheLimitAndMarked) {
  std::string text(300, 'x');
  EXPECT_EQ(corvid1_printf(0, "%s\n", text.c_str()), errLoggingOpFailed);
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 1u);
  // The limit covers prefix and text together; the '&' comes on top of it. The newline of the
  // message was cut off too, yet the line is still ended, or lines() would have marked it.
  EXPECT_EQ(got[0].size(), static_cast<size_t>(LOG_LINE_LIMIT) + 1);
  EXPECT_EQ(got[0].back(), '&');
  EXPECT_EQ(got[0].substr(0, prefix().size()), prefix());
  // The next message starts a fresh line.
  corvid1_printf(0, "after\n");
  EXPECT_EQ(lines(), std::vector<std::string>{prefix() + "after"});
}

// Interrupt routines must not log: the call is refused and nothing is written.
TEST_F(LoggingTest, RefusedInInterruptContext) {
  // Static because the interrupt routine is a lambda without captures and cannot reach a local
  // variable.
  static HapCode fromInterrupt = hap_OK;
  ASSERT_EQ(intConnect(201, [](_Vx_usr_arg_t) { fromInterrupt = corvid1_printf(0, "isr\n"); }, 0), OK);
  ASSERT_EQ(intEnable(201), OK);
  intPulse(201);
  intDrain();
  intDisable(201);
  EXPECT_EQ(fromInterrupt, errLoggingOpFailed);
  EXPECT_TRUE(lines().empty());
}

// The string stops growing at 238 characters. From 233, adding 4 gives 237 and result 0; adding 5
// reaches 238 and gives -1 although all five were copied; adding 9 copies five. A negative count
// copies nothing and succeeds.
TEST(AppendStr, CopiesUpToTheLimit) {
  struct Case { size_t existing; int n; int result; size_t length; } cases[] = {
      {0, 5, 0, 5},
      {233, 4, 0, 237},
      {233, 5, -1, 238},   // exactly the room counts as cut
      {233, 9, -1, 238},
      {238, 0, -1, 238},
      {10, -3, 0, 10},
  };
  for (const Case& c : cases) {
    char dest[256];
    std::memset(dest, 'a', c.existing);
    dest[c.existing] = '\0';
    EXPECT_EQ(AppendStr("bbbbbbbbbbbb", c.n, dest), c.result) << c.existing << "+" << c.n;
    EXPECT_EQ(std::strlen(dest), c.length) << c.existing << "+" << c.n;
  }
}

// Several tasks log lines in three pieces each at once; every line comes out whole.
TEST_F(LoggingTest, LinesOfDifferentTasksNeverMix) {
  constexpr int tasks = 4, perTask = 150;
  int ids[tasks];
  for (int t = 0; t < tasks; ++t) {
    std::string name = "tLog" + std::to_string(t);
    // t is captured by value, as the loop goes on changing it while the task runs.
    ids[t] = taskSpawnFn(name.c_str(), 100, 0, 20000, [t] {
      for (int i = 0; i < perTask; ++i) {
        corvid1_printf(0, "T%d:", t);
        corvid1_printf(0, "%d:", i);
        corvid1_printf(0, "end\n");
      }
    });
    ASSERT_GT(ids[t], 0);
  }
  for (int id : ids) ASSERT_EQ(taskWaitEnd(id, 3000), OK);
  // The first digit comes from the task name in the prefix and the second from the message, so
  // their match shows that the pieces joined under the right task.
  std::regex whole(R"(tLog(\d) +T(\d):(\d+):end)");
  std::set<std::string> seen;
  // Blank lines written at a change of task are already dropped by lines().
  for (const std::string& line : lines()) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    EXPECT_EQ(m[1], m[2]) << line;
    seen.insert(line);
  }
  // The 4 tasks write 150 different lines each, so 600 distinct lines mean that none was lost.
  EXPECT_EQ(seen.size(), static_cast<size_t>(tasks * perTask));
}

TEST_F(LoggingTest, TaskColourWrapsTheLine) {
  int me = taskIdSelf();
  ASSERT_EQ(SetTaskColour(me, "Red", "black"), 0);
  ColourLogging(1);
  corvid1_printf(0, "hot\n");
  // Not the console: the bright foreground shows as bold.
  EXPECT_EQ(output(), "\x1b[1;31;40m" + prefix() + "hot\x1b[0m\r\n");

  logFdSet(1);
  // The result depends on the current sink: 1 with the log on descriptor 1, 0 with it on the file.
  // The entry keeps its console form when the log moves back, so the next line starts with 0;31
  // and not 1;31.
  EXPECT_EQ(FixLogColours(), 1);
  logFdSet(fd);
  corvid1_printf(0, "dim\n");
  EXPECT_EQ(output(), "\x1b[0;31;40m" + prefix() + "dim\x1b[0m\r\n");
  EXPECT_EQ(FixLogColours(), 0);

  ASSERT_EQ(SetTaskColour(me, "green", "WHITE"), 0);   // same entry, lower-case: not bright
  corvid1_printf(0, "calm\n");
  // 32 is green and 47 a white background. Capitals in the background name do not add bold.
  EXPECT_EQ(output(), "\x1b[0;32;47m" + prefix() + "calm\x1b[0m\r\n");

  ColourLogging(0);
  corvid1_printf(0, "plain\n");
  EXPECT_EQ(output(), prefix() + "plain\r\n");
  EXPECT_EQ(UnsetTaskColour(me), 0);
  // The entry is gone after the first call, so the second finds nothing to remove.
  EXPECT_EQ(UnsetTaskColour(me), 1);
}

// Standard output as a file or as a terminal: a file gets neither colour codes nor carriage
// returns, a terminal both.
TEST_F(LoggingTest, StandardOutputThatIsNoTerminalGetsPlainLines) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The terminal side cannot be opened until grantpt() and unlockpt() have run on the master.
  ASSERT_EQ(0, grantpt(master));
  ASSERT_EQ(0, unlockpt(master));
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  struct Case {
    const char* what;
    int target;  // becomes standard output
    bool plain;
  };
  const Case cases[] = {{"file", fd, true}, {"terminal", terminal, false}};
  ASSERT_EQ(SetTaskColour(taskIdSelf(), "yellow", "black"), 0);
  ColourLogging(1);
  for (const Case& c : cases) {
    // Empties the stdio buffer first, so the test runner's own output does not land in the target.
    std::fflush(stdout);
    const int saved = dup(1);
    ASSERT_GE(saved, 0);
    dup2(c.target, 1);
    // Set after dup2(), so that descriptor 1 already refers to the new target when the log moves
    // to it.
    logFdSet(1);
    corvid1_printf(0, "first\n");
    corvid1_printf(0, "second\r\n");
    // The lines must be written while descriptor 1 is still the target.
    logFlush();
    logFdSet(fd);
    dup2(saved, 1);
    close(saved);
    std::string got;
    if (c.target == fd) {
      got = output();
    } else {
      char buf[512];
      const ssize_t n = read(master, buf, sizeof buf);
      ASSERT_GT(n, 0) << c.what;
      got.assign(buf, size_t(n));
    }
    if (c.plain) {
      // The "\r" that the second message brought along is removed as well.
      EXPECT_EQ(prefix() + "first\n" + prefix() + "second\n", got) << c.what;
    } else {
      // The comparison stops at the "\r" because a terminal may itself expand the newline that
      // follows.
      EXPECT_NE(std::string::npos, got.find("\x1b[0;33;40m" + prefix() + "first\x1b[0m\r")) << c.what;
    }
  }
  EXPECT_EQ(UnsetTaskColour(taskIdSelf()), 0);
  close(terminal);
  close(master);
}

TEST(TaskColours, UnknownNamesAndAFullTableAreRefused) {
  EXPECT_EQ(SetTaskColour(5001, "purple", "black"), 1);
  EXPECT_EQ(SetTaskColour(5001, "red", nullptr), 1);
  // Eight entries fill the table. A ninth task is refused, while changing the colours of a task
  // already listed still works.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(SetTaskColour(6000 + i, "blue", "yellow"), 0) << i;
  EXPECT_EQ(SetTaskColour(7000, "blue", "yellow"), 1);
  EXPECT_EQ(SetTaskColour(6003, "Cyan", "magenta"), 0);   // its own entry is still found
  // Removes the entries again, as the table is shared with the other tests.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(UnsetTaskColour(6000 + i), 0) << i;
  EXPECT_EQ(UnsetTaskColour(6000), 1);
}

TEST(CaseInsensitiveCompare, FoldsOnlyAsciiLetters) {
  // "[" and "{" differ by 0x20 just as "A" and "a" do, and so do 0xC4 and 0xE4, yet these pairs
  // must stay different. 0xFF sorts after "a", so bytes compare as unsigned values.
  struct Case { const char* a; const char* b; int sign; } cases[] = {
      {"ABC", "abd", -1}, {"Hello", "hELLO", 0}, {"abc", "ab", 1}, {"", "", 0},
      {"a", "B", -1}, {"[", "{", -1}, {"\xC4", "\xE4", -1}, {"\xFF", "a", 1}};
  for (const Case& c : cases) {
    int r = tess::strcasecmp(c.a, c.b);
    // Reduces the result to -1, 0 or 1, as the size of the difference does not matter.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(TimeOfDay, FormatsHoursMinutesSecondsMilliseconds) {
  // Whole days drop out: 90061 s is one day plus 3661 s, so 01:01:01. Nanoseconds are cut, not
  // rounded, so 999999999 gives .999 and does not carry into the next second.
  struct Case { long s, ns; const char* text; } cases[] = {
      {90061, 500000000, "01:01:01.500"}, {0, 0, "00:00:00.000"},
      {86399, 999999999, "23:59:59.999"}, {86400 * 3 + 59, 1000000, "00:00:59.001"}};
  for (const Case& c : cases) {
    char buf[16];
    formatTimeOfDay(c.s, c.ns, buf);
    EXPECT_STREQ(buf, c.text);
  }
  char now[16];
  EXPECT_EQ(timestampStr(now), 0);
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d)"))) << now;
}

TEST(TimeBase, MicroDelayWaitsInChunks) {
  // Neither value fits in 16 bits. Cut to 16 bits they would wait 0 and 65535 us, which the lower
  // bound would catch.
  for (uint32_t us : {65536u, 131071u}) {
    auto start = std::chrono::steady_clock::now();
    micro_delay(us);
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(took, static_cast<long>(us) - 10) << us;
    EXPECT_LT(took, static_cast<long>(us) + 100000) << us;
  }
  TbReading a, b;
  tb_get(&a);
  micro_delay(100);
  EXPECT_EQ(tb_get(&b), b.upper);
  // Joining both halves keeps the difference right when the lower one overflows between the
  // readings.
  uint64_t ta = uint64_t{a.upper} << 32 | a.lower, tb = uint64_t{b.upper} << 32 | b.lower;
  // The time base runs at 25 ticks per microsecond, so 100 us is 2500 ticks; 12 ticks, about half
  // a microsecond, are allowed for rounding.
  EXPECT_GE(tb - ta, 2500u - 12u);
}

// A wait keeps its length but gives the host's processor back for all but its end, short ones
// (an I2C byte's 700 us) included.
TEST(TimeBase, MicroDelayUsesLittleProcessorTime) {
  struct Case { uint32_t us; int times; } cases[] = {{700, 40}, {3000, 1}, {200000, 1}};
  for (const Case& c : cases) {
    timespec cpu0{}, cpu1{};
    // This clock advances while the thread runs and stands still while it sleeps.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < c.times; ++i) micro_delay(c.us);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start).count();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    const long cpuUs = (cpu1.tv_sec - cpu0.tv_sec) * 1000000L + (cpu1.tv_nsec - cpu0.tv_nsec) / 1000;
    EXPECT_GE(took, static_cast<long>(c.us) * c.times - 10) << c.us;
    // A quarter of the elapsed time plus 2 ms is allowed: 40 waits of 700 us take 28000 us and may
    // use under 9000 us of processor time.
    EXPECT_LT(cpuUs, took / 4 + 2000) << c.us;
  }
}

TEST_F(LoggingTest, DurationsInEachUnit) {
  // One tick is 40 ns, so 3 ticks are 120 ns and 75000 ticks 3 ms. The unknown unit 9 is shown in
  // seconds.
  struct Case { int64_t ticks; int unit; const char* text; } cases[] = {
      {3, 0, "INFO: tb_show_duration: 120 ns"}, {50, 1, "INFO: tb_show_duration: 2 us"},
      {75000, 2, "INFO: tb_show_duration: 3 ms"}, {100000000, 3, "INFO: tb_show_duration: 4 s"},
      {100000000, 9, "INFO: tb_show_duration: 4 s"}};
  SetC1PrintfLogThresholdLevel(1);
  for (const Case& c : cases) {
    EXPECT_EQ(tb_show_duration(c.ticks, c.unit, 1), hap_OK);
    EXPECT_EQ(lines(), std::vector<std::string>{prefix() + c.text});
  }
  // Level 2 lies above the threshold of 1, so nothing is printed and the call still succeeds.
  EXPECT_EQ(tb_show_duration(1, 0, 2), hap_OK);
  EXPECT_TRUE(lines().empty());
}

TEST_F(LoggingTest, SetLogFdRefusesBadDescriptors) {
  EXPECT_EQ(SetLogFd(0), errLoggingBadFd);
  EXPECT_EQ(SetLogFd(-1), errLoggingBadFd);
  // A refused descriptor leaves the log where it was.
  EXPECT_EQ(logFdGet(), fd);
}

TEST_F(LoggingTest, IndentedWriteToADescriptor) {
  miprintf(fd, 2, "x=%d\n", 5);
  std::string longFormat(151, 'f');
  miprintf(fd, 0, "%s", longFormat.c_str());   // the format itself is short
  // The limit of 150 applies to the format and not to the finished text. This format has 151
  // characters, so the notice is written in its place, with the same indent.
  miprintf(fd, 1, longFormat.c_str(), 0);
  EXPECT_EQ(output(), "      x=5\n" + longFormat + "   miprintf(): Format longer than 150 characters.\n");
}

}  // namespace
