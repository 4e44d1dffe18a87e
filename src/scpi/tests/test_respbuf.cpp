// The response buffer: two halves of 1024 bytes, and one buffer per task.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "src/scpi/respbuf.h"

TEST(ResponseBuffer, HoldsTwoHalvesOf256Points) {
  static_assert(SCPI_RESP_STR_SIZE == 2 * SCPI_RESP_HALF_SIZE);
  static_assert(SCPI_RESP_HALF_SIZE >= 256 * 4);
  EXPECT_EQ(sizeof scpi_resp_str, 2048u);
}

TEST(ResponseBuffer, EachTaskHasItsOwn) {
  std::memset(scpi_resp_str, 'A', sizeof scpi_resp_str);
  char seen[SCPI_RESP_STR_SIZE];
  std::thread other([&] {
    // A fresh task's buffer starts empty and filling it leaves this task's untouched.
    std::memcpy(seen, scpi_resp_str, sizeof seen);
    std::memset(scpi_resp_str, 'B', sizeof scpi_resp_str);
  });
  other.join();
  EXPECT_TRUE(std::all_of(seen, seen + sizeof seen, [](char c) { return c == 0; }));
  EXPECT_TRUE(std::all_of(scpi_resp_str, scpi_resp_str + sizeof scpi_resp_str, [](char c) { return c == 'A'; }));
}
