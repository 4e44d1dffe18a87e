// The flash writer where tasks meet: the programming task "tProg" driven through its queues, and
// loaders in two tasks at once (the writer's mutex keeps their command sequences apart on the
// flash device, which has no lock of its own).
#include <gmock/gmock.h>

#include <atomic>
#include <thread>
#include <vector>

#include "board/tests/hostBoardFixture.h"
#include "platform/busmem.h"
#include "platform/msgq.h"
#include "platform/tasks.h"

using ::testing::HasSubstr;

namespace {

std::vector<UINT8> bytes(size_t n, UINT8 seed) {
  std::vector<UINT8> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = UINT8(seed + i * 7 + (i >> 9));
  return v;
}

constexpr UINT32 kSector = FLASH_SECTOR_SIZE;

class FlashTest : public HostBoardFixture {
 protected:
  sim::HostFlash& flash() { return board->flash(); }
  std::vector<UINT8> at(UINT32 address, size_t n) { return board->flash().read(address - FLASH_BASE, n); }
};

// The programming task, driven through its queues.
class ProgTest : public FlashTest {
 protected:
  void SetUp() override {
    FlashTest::SetUp();
    ASSERT_EQ(flashProgStart(&task, &commands, &replies), 0);
    buffer = static_cast<UINT8*>(busMemAlloc(0x30000));
    ASSERT_NE(buffer, nullptr);
  }
  void TearDown() override {
    flashProgDelete(task, commands, replies);
    busMemFree(buffer);
    FlashTest::TearDown();
  }
  std::vector<UINT32> reply() {
    UINT32 c = 0, a = 0, b = 0;
    const int n = flashProgReceive(replies, &c, &a, &b, 10 * 100);
    if (n < 4) return {};
    std::vector<UINT32> v{c, a, b};
    v.resize(size_t(n / 4));
    return v;
  }
  bool ended() { return taskWaitEnd(task, 200) == OK; }

  int task = 0;
  MSG_Q_ID commands = nullptr, replies = nullptr;
  UINT8* buffer = nullptr;
};

TEST_F(ProgTest, StartDataFinishProgramsAcrossSectorsAndMergesOddBytes) {
  const std::vector<UINT8> data = bytes(0x18004, 0x42);
  std::copy(data.begin(), data.end(), buffer);
  const UINT32 base = 0xFF810000;
  flash().write(2 * kSector, {0x00});  // not blank: erased on first use
  ASSERT_EQ(flashProgSendStart(commands, base, 0x20000, 100), OK);
  ASSERT_EQ(flashProgSendData(commands, base, buffer, 0x18001, 100), OK);
  EXPECT_EQ(reply(), (std::vector<UINT32>{41, busMemBusAddress(buffer), 0x18001}));
  ASSERT_EQ(flashProgSendData(commands, base + 0x18001, buffer + 0x18001, 3, 100), OK);
  EXPECT_EQ(reply(), (std::vector<UINT32>{41, busMemBusAddress(buffer + 0x18001), 3}));
  ASSERT_EQ(flashProgSendFinish(commands, 100), OK);
  EXPECT_EQ(reply(), (std::vector<UINT32>{35}));
  EXPECT_TRUE(ended());
  EXPECT_EQ(at(base, data.size()), data);
  EXPECT_EQ(at(base + UINT32(data.size()), 4), std::vector<UINT8>(4, 0xFF));
  EXPECT_EQ(flash().erases(2), 1);
}

TEST_F(ProgTest, RepliesToCommandsOutOfStateAndShortMessages) {
  const UINT32 shortMessage = 16;
  ASSERT_EQ(msgQSend(commands, reinterpret_cast<const char*>(&shortMessage), 2, 100, MSG_PRI_NORMAL), OK);
  EXPECT_EQ(reply(), (std::vector<UINT32>{32, 0}));
  ASSERT_EQ(flashProgSendData(commands, 0xFF810000, buffer, 2, 100), OK);
  EXPECT_EQ(reply(), (std::vector<UINT32>{34, 0}));
  ASSERT_EQ(flashProgSendStart(commands, 0xFF810000, 0x100, 100), OK);
  ASSERT_EQ(msgQSend(commands, reinterpret_cast<const char*>(&shortMessage), 3, 100, MSG_PRI_NORMAL), OK);
  EXPECT_EQ(reply(), (std::vector<UINT32>{32, 1})) << "a short message leaves the state";
  ASSERT_EQ(flashProgSendStart(commands, 0xFF810000, 0x100, 100), OK);
  EXPECT_EQ(reply(), (std::vector<UINT32>{34, 1}));
  buffer[0] = 0x12;
  buffer[1] = 0x34;
  ASSERT_EQ(flashProgSendData(commands, 0xFF810000, buffer, 2, 100), OK);
  EXPECT_EQ(reply(), (std::vector<UINT32>{41, busMemBusAddress(buffer), 2}));
  ASSERT_EQ(flashProgSendAbort(commands, 100), OK);
  EXPECT_EQ(reply(), (std::vector<UINT32>{35}));
  EXPECT_TRUE(ended());
}

TEST_F(ProgTest, OverrunAndOutOfRangeEndTheTask) {
  struct Case {
    const char* name;
    UINT32 start, length, address, count;
    std::vector<UINT32> expect;
    const char* message;
  };
  const Case cases[] = {
      {"overrun", 0xFF810000, 0x100, 0xFF81FF00, 0x200, {36}, "Flash write overrun\n"},
      {"outside the started range", 0xFF810000, 0x100, 0xFF830000, 2, {39, 0xFF830000},
       "Address 0xff830000 out of programming range\n"},
      {"start outside the flash", 0xFFFF0000, 0x100, 0, 0, {39, 0xFFFF0000, 0x100},
       "Address not in flash.  Address = 0xffff0000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) {
      flashProgDelete(task, commands, replies);
      ASSERT_EQ(flashProgStart(&task, &commands, &replies), 0);
    }
    testing::internal::CaptureStderr();
    ASSERT_EQ(flashProgSendStart(commands, c.start, c.length, 100), OK);
    if (c.count) {
      ASSERT_EQ(flashProgSendData(commands, c.address, buffer, c.count, 100), OK);
    }
    EXPECT_EQ(reply(), c.expect);
    EXPECT_TRUE(ended());
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.message));
  }
}


TEST_F(FlashTest, LoadersInTwoTasksDoNotInterleaveOnTheDevice) {
  const std::vector<UINT8> a = bytes(0x8000, 1), b = bytes(0x8000, 2);
  std::atomic<int> codeA{-1}, codeB{-1};
  board->flash().write(0x08 * FLASH_SECTOR_SIZE, {0});
  board->flash().write(0x0A * FLASH_SECTOR_SIZE, {0});
  std::thread ta([&] { codeA = flashLoad(0xFF880000, a.data(), int(a.size())); });
  std::thread tb([&] { codeB = flashLoad(0xFF8A0000, b.data(), int(b.size())); });
  ta.join();
  tb.join();
  EXPECT_EQ(codeA.load(), 0);
  EXPECT_EQ(codeB.load(), 0);
  EXPECT_EQ(at(0xFF880000, a.size()), a);
  EXPECT_EQ(at(0xFF8A0000, b.size()), b);
}

// Two loads of the same sector: each erases and programs as one step, so both succeed and the
// sector holds the whole of one of them (split steps let the second skip its erase and fail on
// the first one's words).
TEST_F(FlashTest, LoadsOfOneSectorInTwoTasksEachEraseAndProgramWhole) {
  const std::vector<UINT8> a = bytes(0x4000, 3), b = bytes(0x4000, 0x55);
  board->flash().write(0x0C * FLASH_SECTOR_SIZE, {0});
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> codeA{-1}, codeB{-1};
    std::thread ta([&] { codeA = flashLoad(0xFF8C0000, a.data(), int(a.size())); });
    std::thread tb([&] { codeB = flashLoad(0xFF8C0000, b.data(), int(b.size())); });
    ta.join();
    tb.join();
    EXPECT_EQ(codeA.load(), 0);
    EXPECT_EQ(codeB.load(), 0);
    const std::vector<UINT8> now = at(0xFF8C0000, a.size());
    EXPECT_TRUE(now == a || now == b);
  }
}

}  // namespace
