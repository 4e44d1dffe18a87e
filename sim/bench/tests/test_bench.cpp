// The bench file: defaults written at first start and read back, refused lines, overrides, and
// the host board's factory image built from it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/bench/bench.h"

namespace {

// Goes through the stream buffer, so spaces and line ends come back as stored. A file that cannot
// be opened gives an empty string, and the caller's searches then fail.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Holds one directory per test and removes it with its contents when the object goes out of scope,
// so also when an ASSERT leaves the test early.
struct TempDir {
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/tess-bench-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    // With an error_code, remove_all reports a failure instead of throwing; an exception leaving a
    // destructor would end the whole test run.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

TEST(Bench, FirstStartWritesTheDefaultsWhichReadBackUnchanged) {
  TempDir dir;
  const std::string path = dir.path + "/bench.txt";
  sim::Bench first;
  std::string error;
  ASSERT_TRUE(first.loadOrCreate(path, error)) << error;
  const std::string written = readFile(path);
  EXPECT_NE(written.find("host.bootflags = 0x0\n"), std::string::npos) << written;
  EXPECT_NE(written.find("host.gpib = 10\n"), std::string::npos) << written;
  EXPECT_NE(written.find("host.mac = 02:00:5e:10:00:01\n"), std::string::npos) << written;

  // The appended lines repeat keys the file already has, and the later value wins: host.gpib is 10
  // further up and reads as 7. They also cover an indented comment, an empty line and a pair
  // without spaces round the equals sign.
  std::ofstream(path, std::ios::app) << "host.bootflags = 0x1000\n  # a comment\n\nhost.gpib=7\n";
  sim::Bench second;
  ASSERT_TRUE(second.loadOrCreate(path, error)) << error;
  EXPECT_EQ(second.hostBootFlags, 0x1000);
  EXPECT_EQ(second.host.gpibAddress, 7);
  for (const std::string& key : sim::Bench::keys()) {
    if (key != "host.bootflags" && key != "host.gpib") {
      EXPECT_EQ(second.get(key), first.get(key)) << key;
    }
  }
  // "host.bootflags = " is 17 characters, so 0x1000 sits 17 past the old end as long as loading
  // leaves the file alone.
  EXPECT_EQ(readFile(path).rfind("0x1000"), written.size() + 17);   // the file is not rewritten
}

TEST(Bench, RefusedLinesNameTheLineAndChangeNothing) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"host.gpib = 31\n", "line 1: host.gpib"},
      {"host.gpib = 3\nhost.gpib\n", "line 2: expected key = value"},
      {"# c\nhost.colour = red\n", "line 2: unknown key host.colour"},
      {"host.bootflags = 12x\n", "host.bootflags"},
      {"host.bootflags = -1\n", "host.bootflags"},
      {"host.bootline = emac(0,0)h:/f f=0x1000\n", "without f="},
      {"host.bootline = \n", "host.bootline"},
      {"host.mac = 02:00:5e:10:00\n", "host.mac"},
      {"host.mac = 02:00:5e:10:00:01:07\n", "host.mac"},
      {"host.serial = two words\n", "host.serial"},
      {"host.product-serial = 0123456789012345678901234567890123\n", "host.product-serial"},
  };
  for (const Case& c : cases) {
    sim::Bench b;
    const std::string before = b.text();
    std::string error;
    // The valid line in front would turn the address from 10 to 5 if parse stored values before it
    // had accepted the whole text.
    EXPECT_FALSE(b.parse(std::string("host.gpib = 5\n") + c.text, error)) << c.text;
    // The line in front also moves the case's text down by one, so texts that name a line number
    // are replaced by an empty search here, which matches; one exact numbered message is compared
    // after the loop.
    EXPECT_NE(error.find(std::string(c.says).substr(0, 4) == "line" ? "" : c.says), std::string::npos)
        << c.text << " -> " << error;
    EXPECT_EQ(b.text(), before) << c.text;   // not even the good first line is taken
  }
  sim::Bench b;
  std::string error;
  EXPECT_FALSE(b.parse("host.gpib = 3\nhost.gpib\n", error));
  EXPECT_EQ(error, "line 2: expected key = value");
}

TEST(Bench, OverridesSetSingleKeysAndStopAtARefusedOne) {
  sim::Bench b;
  std::string error;
  EXPECT_TRUE(b.override({"host.bootflags=0x1000", "host.serial = HB-7"}, error)) << error;
  EXPECT_EQ(b.hostBootFlags, 0x1000);
  EXPECT_EQ(b.host.boardSerial, "HB-7");
  // Unlike parse, override keeps what came before the refused entry: host.gpib stays at 4 although
  // the second entry has no value.
  EXPECT_FALSE(b.override({"host.gpib=4", "host.gpib"}, error));
  EXPECT_EQ(b.host.gpibAddress, 4);
  EXPECT_FALSE(b.override({"nothing=1"}, error));
  // An override has no place in a file, so its error carries no line number.
  EXPECT_EQ(error, "unknown key nothing");
}

TEST(Bench, TheHostFactoryBootLineCarriesTheFlags) {
  sim::Bench b;
  EXPECT_EQ(b.hostFactory().bootLine, b.hostBootLine);   // no f= for flags 0
  b.hostBootFlags = 0x1000;
  EXPECT_EQ(b.hostFactory().bootLine, b.hostBootLine + " f=0x1000");
  const std::vector<UINT8> image = sim::hostNvramFactoryImage(b.hostFactory());
  // Building the string from a char pointer stops at the first NUL, so this reads the boot line as
  // stored at the very start of the image.
  const std::string stored(reinterpret_cast<const char*>(image.data()));
  EXPECT_EQ(stored, b.hostBootLine + " f=0x1000");
}

}  // namespace

TEST(Bench, AcquisitionBoardKeysChooseTheFitAndRevision) {
  sim::Bench bench;
  EXPECT_EQ(bench.get("dap.a"), "new");
  EXPECT_EQ(bench.get("dap.b.revision"), "0x8a");
  std::string error;
  ASSERT_TRUE(bench.parse("dap.a = none\ndap.b = old\ndap.b.revision = 0x01\n", error)) << error;
  EXPECT_EQ(bench.dapBoard[0], sim::Bench::DapFit::None);
  EXPECT_EQ(bench.dapBoard[1], sim::Bench::DapFit::Old);
  EXPECT_EQ(bench.dapRevision[1], 0x01);
  EXPECT_EQ(bench.dapRevision[0], 0x8A);

  for (const char* bad : {"dap.a = both\n", "dap.b.revision = 256\n", "dap.c = new\n"}) {
    sim::Bench untouched;
    EXPECT_FALSE(untouched.parse(bad, error)) << bad;
    EXPECT_EQ(untouched.dapBoard[0], sim::Bench::DapFit::New) << bad;
    EXPECT_EQ(untouched.dapRevision[1], 0x8A) << bad;
  }
}

TEST(Bench, SensorAndInputDefaultsAreTheDefaultBench) {
  sim::Bench bench;
  const std::string text = bench.text();
  for (const char* line : {"sensor.a = w-series\n", "sensor.a.connector = front\n", "sensor.a.temperature = 25\n",
                           "sensor.b = pellin\n", "input.a = cw\n", "input.a.power = -10\n",
                           "input.a.frequency = 1000000000\n", "input.b = pulse\n", "input.b.power = 0\n",
                           "input.b.period = 0.001\n", "input.b.width = 0.0001\n", "reference = off\n", "seed = 1\n",
                           "world = physical\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  const sim::world::Input a = bench.worldInput(0), b = bench.worldInput(1);
  EXPECT_DOUBLE_EQ(a.frequencyHz, 1e9);
  EXPECT_NEAR(a.envelope->averagePower(), 1e-4, 1e-12);
  // For a pulse the power key sets the level during the pulse: 0 dBm is 1 mW peak, and 0.0001 s
  // out of each 0.001 s leaves 1e-4 W on average.
  EXPECT_NEAR(b.envelope->peakPower(), 1e-3, 1e-12);
  EXPECT_NEAR(b.envelope->averagePower(), 1e-4, 1e-12) << "a tenth of the time at 0 dBm";
  // What the file says comes back, and a noise input averages its level.
  std::string error;
  ASSERT_TRUE(bench.parse("sensor.a = quiggle\n", error)) << error;
  EXPECT_EQ(bench.sensors[0].family, "quiggle");
  ASSERT_TRUE(bench.parse("sensor.b = analog-h\nsensor.b.serial = H-77\nsensor.b.connector = rear\n"
                          "sensor.b.temperature = -5.5\ninput.b = noise\ninput.b.power = 3\ninput.b.crest = 6\n"
                          "reference = b\nseed = 42\nworld = ideal\n",
                          error))
      << error;
  EXPECT_EQ(bench.sensors[1].family, "analog-h");
  EXPECT_EQ(bench.sensors[1].serial, "H-77");
  EXPECT_TRUE(bench.sensors[1].rear);
  EXPECT_EQ(bench.sensors[1].temperature, -5.5);
  EXPECT_EQ(bench.referenceChannel, 1);
  EXPECT_EQ(bench.seed, 42u);
  EXPECT_FALSE(bench.physical);
  // For noise the power key is the average, about 2 mW at 3 dBm; the crest of 6 dB does not shift
  // it.
  EXPECT_NEAR(bench.worldInput(1).envelope->averagePower(), sim::world::dbmToWatts(3), 1e-9);
  EXPECT_TRUE(bench.worldInput(1).envelope->random());
  // Round trip with values away from the defaults: the text a bench writes has to parse back into
  // the same text.
  sim::Bench again;
  ASSERT_TRUE(again.parse(bench.text(), error)) << error;
  EXPECT_EQ(again.text(), bench.text());
}

TEST(Bench, RefusedSensorAndInputValuesChangeNothing) {
  const char* bad[] = {
      "sensor.a = tolvik\n",           // not a family the bench plugs
      "sensor.a = W-Series\n",
      "sensor.b.connector = side\n",
      "sensor.a.serial = ABCDEFGHIJK\n",
      "sensor.a.temperature = 130\n",
      "sensor.a.temperature = warm\n",
      "input.a = square\n",
      "input.a.power = nan\n",
      "input.a.power = 61\n",
      "input.b.frequency = 0\n",
      "input.b.width = 0.002\n",       // wider than the 1 ms period
      "input.b.period = 5e-5\n",       // shorter than the 100 us width
      "input.b.rise = 0.0002\n",       // longer than the width
      "input.a.crest = 0\n",
      "reference = on\n",
      "seed = -1\n",
      "seed = 1e3\n",
      "world = real\n",
  };
  for (const char* text : bad) {
    sim::Bench b;
    const std::string before = b.text();
    std::string error;
    // -20 differs from the default of -10, so a first line taken before the refusal would show in
    // text(). The pulse cases rest on the other defaults: a width of 0.002 fails against the
    // untouched period of 0.001.
    EXPECT_FALSE(b.parse(std::string("input.a.power = -20\n") + text, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(b.text(), before) << text;
    // override takes a bare key=value entry, so the line end comes off.
    std::string line = text;
    line.pop_back();
    EXPECT_FALSE(b.override({line}, error)) << text;
    EXPECT_EQ(b.text(), before) << text;
  }
}

TEST(Bench, MotherboardRevisionKey) {
  sim::Bench bench;
  EXPECT_EQ(bench.get("mb.revision"), "2");
  std::string error;
  ASSERT_TRUE(bench.parse("mb.revision = 1\n", error)) << error;
  EXPECT_EQ(bench.mbRevision, 1);
  // 0 is just below the accepted 1; 128 and a word are refused as well.
  for (const char* bad : {"mb.revision = 0\n", "mb.revision = 128\n", "mb.revision = two\n"}) {
    sim::Bench untouched;
    EXPECT_FALSE(untouched.parse(bad, error)) << bad;
    EXPECT_EQ(untouched.mbRevision, 2) << bad;
  }
}
