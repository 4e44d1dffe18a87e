// Tasks sharing the IIC bus: NVRAM writes, boot-line changes and temperature reads interleave
// without failures or mixed-up data.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "board/nvRam.h"
#include "board/tests/boardFixture.h"

namespace {

using BoardTasks = BoardFixture;

TEST_F(BoardTasks, NvramBootLineAndTemperatureShareTheBus) {
  board->lm75().setTemperature(31.5f);
  std::atomic<int> failures{0};
  constexpr int ROUNDS = 20;

  std::thread writer([&] {
    for (int i = 0; i < ROUNDS; ++i) {
      std::string text = "option-" + std::to_string(i);
      if (ppmcNvProductOptionStringWrite(text.data(), int(text.size())) != 0) ++failures;
      char back[NV_PRJ_OPTION_STRING_SIZE + 1];
      if (ppmcNvProductOptionStringRead(back, NV_PRJ_OPTION_STRING_SIZE) != 0 || text != back)
        ++failures;
    }
  });
  std::thread bootLine([&] {
    for (int i = 0; i < ROUNDS; ++i) {
      std::string name = "host" + std::to_string(i);
      if (ppmcSetHostname(name.c_str()) != 0) ++failures;
      if (name != ppmcGetNvHostname()) ++failures;
    }
  });
  std::thread sensor([&] {
    for (int i = 0; i < 5 * ROUNDS; ++i) {
      float t = 0;
      if (readTemperature(&t) != 0 || t != 31.5f) ++failures;
    }
  });
  writer.join();
  bootLine.join();
  sensor.join();
  EXPECT_EQ(failures.load(), 0);
  nvBootParamsForget();
  EXPECT_STREQ(ppmcGetNvHostname(), ("host" + std::to_string(ROUNDS - 1)).c_str());
}

}  // namespace
