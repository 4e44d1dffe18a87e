// Each fuzz entry of the firmware's outside-input decoders on its corpus and on mutated copies of
// it, for a short bound; under the sanitizers any overrun, leak or undefined behaviour fails the
// case, and an entry aborts where a decoder breaks its own invariants.
#include <gtest/gtest.h>

#include <string>

#include "board/fuzz/fuzz_boot_line.h"
#include "board/fuzz/fuzz_image.h"
#include "board/fuzz/fuzz_nvram.h"
#include "platform/fuzz/fuzz_ftp.h"
#include "sim/bench/fuzz/fuzz_bench_control.h"
#include "src/meas/fuzz/fuzz_eeprom.h"
#include "src/meas/fuzz/fuzz_saved_state.h"
#include "src/meas/fuzz/fuzz_user_table.h"
#include "src/telsock/fuzz/fuzz_telnet.h"
#include "src/usb/fuzz/fuzz_usbtmc_bulk_out.h"
#include "src/usb/fuzz/fuzz_usbtmc_control.h"
#include "src/vrim/src/u_lan/vrim_lan/server/fuzz/fuzz_rpc_args.h"
#include "tests/fuzz/fuzz_smoke.h"

namespace {

using tess::fuzz::corpusSeeds;
using tess::fuzz::SmokeOptions;
using tess::fuzz::smokeRun;

std::string corpus(const char* folder) { return std::string(TESS_SOURCE_DIR "/") + folder + "/corpus"; }

SmokeOptions options(size_t keepPrefix, std::string dictionary = "") {
  SmokeOptions o;
  o.keepPrefix = keepPrefix;
  o.dictionary = dictionary;
  o.maxRuns = 3000;
  return o;
}

TEST(FuzzEntries, RpcArguments) {
  const auto seeds = corpusSeeds(corpus("src/vrim/src/u_lan/vrim_lan/server/fuzz"));
  ASSERT_GE(seeds.size(), 20u);
  EXPECT_GT(smokeRun(fuzzRpcArgs, seeds, options(2, std::string("\0\0\0\xff\x01", 5))), 100);
}

TEST(FuzzEntries, FirmwareImage) {
  const auto seeds = corpusSeeds(corpus("board/fuzz") + "/image");
  ASSERT_GE(seeds.size(), 7u);
  EXPECT_GT(smokeRun(fuzzFirmwareImage, seeds, options(1, std::string("\0\xff\x04", 3))), 100);
}

TEST(FuzzEntries, SensorEeprom) {
  const auto seeds = corpusSeeds(corpus("src/meas/fuzz") + "/eeprom");
  ASSERT_GE(seeds.size(), 20u);
  EXPECT_GT(smokeRun(fuzzSensorEeprom, seeds, options(3, std::string("\0\xff\x01\x7f\x80", 5))), 100);
}

TEST(FuzzEntries, Telnet) {
  const auto seeds = corpusSeeds(corpus("src/telsock/fuzz"));
  ASSERT_GE(seeds.size(), 8u);
  EXPECT_GT(smokeRun(fuzzTelnet, seeds, options(2, std::string("\xff\xfb\xfd\xfa\xf0\x01\x03\r\n\0\b", 11))), 100);
}

TEST(FuzzEntries, FtpCommands) {
  const auto seeds = corpusSeeds(corpus("platform/fuzz"));
  ASSERT_GE(seeds.size(), 5u);
  EXPECT_GT(smokeRun(fuzzFtpCommands, seeds, options(1, "\r\n /\\.,9A")), 100);
}

TEST(FuzzEntries, BenchControl) {
  const auto seeds = corpusSeeds(corpus("sim/bench/fuzz"));
  ASSERT_GE(seeds.size(), 6u);
  SmokeOptions o = options(0, " \n-.e9AB");
  o.maxRuns = 300;
  EXPECT_GT(smokeRun(fuzzBenchControl, seeds, o), 20);
}

TEST(FuzzEntries, BootLine) {
  const auto seeds = corpusSeeds(corpus("board/fuzz") + "/boot_line");
  ASSERT_GE(seeds.size(), 4u);
  EXPECT_GT(smokeRun(fuzzBootLine, seeds, options(0, " =:(),.0x")), 100);
}

TEST(FuzzEntries, UserTable) {
  const auto seeds = corpusSeeds(corpus("src/meas/fuzz") + "/user_table");
  ASSERT_GE(seeds.size(), 4u);
  EXPECT_GT(smokeRun(fuzzUserTable, seeds, options(0, std::string("\0\xff\x03\xe8", 4))), 100);
}

TEST(FuzzEntries, SavedState) {
  const auto seeds = corpusSeeds(corpus("src/meas/fuzz") + "/saved_state");
  ASSERT_GE(seeds.size(), 8u);
  // Each run writes and reads several files on the volume.
  SmokeOptions o = options(1, std::string("\0\xff\x01" "A2.", 6));
  o.maxRuns = 800;
  EXPECT_GT(smokeRun(fuzzSavedState, seeds, o), 100);
}

TEST(FuzzEntries, Nvram) {
  const auto seeds = corpusSeeds(corpus("board/fuzz") + "/nvram");
  ASSERT_GE(seeds.size(), 6u);
  // Each run reads the device over the simulated bus, byte by byte where the accessors do.
  SmokeOptions o = options(0, std::string("\0\xff =:.e", 8));
  o.maxRuns = 200;
  EXPECT_GT(smokeRun(fuzzNvram, seeds, o), 20);
}

TEST(FuzzEntries, UsbtmcBulkOut) {
  const auto seeds = corpusSeeds(corpus("src/usb/fuzz") + "/bulk_out");
  ASSERT_GE(seeds.size(), 12u);
  // Each run moves its transfers through the simulated bus and DMA: fewer runs.
  SmokeOptions o = options(1, std::string("\x01\x02\x80\x7e\x00\xff\x0a", 7));
  o.maxRuns = 300;
  EXPECT_GT(smokeRun(fuzzUsbtmcBulkOut, seeds, o), 20);
}

TEST(FuzzEntries, UsbtmcControl) {
  const auto seeds = corpusSeeds(corpus("src/usb/fuzz") + "/control");
  ASSERT_GE(seeds.size(), 10u);
  EXPECT_GT(smokeRun(fuzzUsbtmcControl, seeds, options(2, std::string("\xa1\xa2\x02\x86\x00\xff\x01\x05", 8))), 100);
}

}  // namespace
