// The bench control: its command table (answers, errors, and that a refused command changes
// nothing), its effect on the sensor bay and the world, and the server on loopback only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/bus.h"
#include "sim/bench/benchControl.h"
#include "sim/host/hostPeripherals.h"

namespace {

// Members are built in this order and destroyed in reverse, and the order matters: the bay is
// built on the motherboard and the world, and the control applies the bench's sensors and inputs
// to the bay as it is constructed. Each test gets a fresh set.
class BenchControlTest : public ::testing::Test {
 protected:
  // The tests reach registers through busRead16 and busWrite16 at the motherboard's base, so its
  // windows have to be mapped; a failed ASSERT here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(fpga.windowsMapped()); }
  sim::world::World world;
  sim::MotherboardFpga fpga;
  sim::SensorBay bay{fpga, world};
  sim::Bench bench;
  sim::BenchControl control{bay, bench};
};

TEST_F(BenchControlTest, TheBenchIsAppliedAtStart) {
  ASSERT_NE(bay.sensor(0, 0), nullptr);
  EXPECT_EQ(bay.sensor(0, 0)->family(), sim::SensorFamily::WSeries);
  ASSERT_NE(bay.sensor(1, 0), nullptr);
  EXPECT_EQ(bay.sensor(1, 0)->family(), sim::SensorFamily::Pellin);
  EXPECT_EQ(fpga.idLevel(0, 0), sim::sensorIdLevel(sim::SensorIdKind::Eeprom));
  EXPECT_EQ(fpga.idLevel(1, 0), sim::sensorIdLevel(sim::SensorIdKind::Eeprom));
  EXPECT_NEAR(world.input(0).envelope->averagePower(), 1e-4, 1e-12);
  EXPECT_NEAR(world.input(1).envelope->peakPower(), 1e-3, 1e-12);
  EXPECT_EQ(world.seed(), 1u);
  // The whole line is compared, so field order and number format are fixed here. Fields that do
  // not apply to the input's kind are left out: channel A is cw and shows no period, width, rise
  // or crest.
  EXPECT_EQ(control.execute("status"),
            "ok sensor.a.front=w-series/SIM0000001 sensor.a.rear=none sensor.a.temperature=25 "
            "sensor.b.front=pellin/SIMP000001 sensor.b.rear=none sensor.b.temperature=25 "
            "input.a=cw input.a.power=-10 input.a.frequency=1000000000 "
            "input.b=pulse input.b.power=0 input.b.frequency=1000000000 input.b.period=0.001 "
            "input.b.width=0.0001 input.b.rise=0 reference=off trigloop=off seed=1 world=physical faults=none");
  EXPECT_TRUE(bay.signal(0).physical());
  EXPECT_TRUE(bay.signal(1).physical());
}

// The bench's sensors are on their connectors before the meter is powered: the firmware finds
// them by its start-up detection, and no sensor change is waiting for it. A plug while it runs
// is one.
TEST_F(BenchControlTest, TheBenchSensorsAreNoChangeAPlugIs) {
  constexpr UINT32 kCauses = sim::kMotherboardFpgaBase + 0xCC;
  // Bit 3 is channel A and bit 4 channel B, as the two reads further down show.
  busWrite16(kCauses, 0x0018);  // both channels' sensor-change sources enabled
  EXPECT_EQ(busRead16(kCauses), 0);
  busWrite16(sim::kMotherboardFpgaBase + 0x9C + 0x8, 0x8000);  // channel A's sensor EEPROM answers
  // Bit 15 reads back clear when the sensor answered and stays set when it did not, as with the
  // eeprom-unreadable fault in a later test.
  EXPECT_FALSE(busRead16(sim::kMotherboardFpgaBase + 0x9C + 0x4) & 0x8000);
  EXPECT_EQ(control.execute("sensor A plug pellin"), "ok");
  EXPECT_EQ(busRead16(kCauses), 0x0008);
  EXPECT_EQ(control.execute("sensor B unplug"), "ok");
  // Only channel B's bit is left: channel A's cause went with the read before.
  EXPECT_EQ(busRead16(kCauses), 0x0010);
}

TEST_F(BenchControlTest, CommandTable) {
  struct Case {
    const char* command;
    const char* answer;      // exact, or the start of an error
    const char* statusHas;   // a field the status shows afterwards ("" none)
  } cases[] = {
      {"sensor A plug pellin P-1", "ok", "sensor.a.front=pellin/P-1"},
      {"sensor A plug quiggle Q-1", "ok", "sensor.a.front=quiggle/Q-1"},
      {"sensor A plug analog-x X-1", "ok", "sensor.a.front=analog-x/X-1"},
      {"sensor a plug w-series SN42 rear", "ok", "sensor.a.rear=w-series/SN42"},
      {"sensor B plug analog-a rear", "ok", "sensor.b.rear=analog-a/-"},
      {"sensor B unplug front", "ok", "sensor.b.front=none"},
      {"sensor B move front", "ok", "sensor.b.front=analog-a/- sensor.b.rear=none"},
      {"sensor B unplug", "ok", "sensor.b.front=none sensor.b.rear=none"},
      {"sensor B move rear", "error no sensor on channel B", ""},
      {"sensor A move rear", "error the rear connector of channel A is taken", ""},
      {"sensor A temperature 40.5", "ok", "sensor.a.temperature=40.5"},
      {"input B power -33.5", "ok", "input.b.power=-33.5"},
      {"input A frequency 5e9", "ok", "input.a.frequency=5000000000"},
      {"input A pulse 1e-3 2e-4 1e-6", "ok", "input.a.period=0.001 input.a.width=0.0002 input.a.rise=1e-06"},
      {"input A noise 8", "ok", "input.a=noise input.a.power=-10 input.a.frequency=5000000000 input.a.crest=8"},
      {"input A cw", "ok", "input.a=cw input.a.power=-10 input.a.frequency=5000000000 input.b"},
      {"reference on", "ok", "reference=a"},
      {"reference on B", "ok", "reference=b"},
      {"reference off A", "ok", "reference=b"},
      {"reference off", "ok", "reference=off"},
      {"fault sensor-a pull-mid-read 300", "ok", "faults=sensor-a:pull-mid-read:300"},
      {"fault sensor-b eeprom-nack 12 3", "ok", "sensor-b:eeprom-nack:12:3"},
      {"fault sensor-a eeprom-unreadable", "ok", "sensor-a:eeprom-unreadable"},
      {"fault sensor-b temp-adc-stuck", "ok", "sensor-b:temp-adc-stuck"},
      {"fault path-a peak", "ok", "path-a:peak"},
      {"fault path-b cw", "ok", "path-b:cw"},
      {"fault clear", "ok", "faults=none"},
      {"trigloop on", "ok", "trigloop=on"},
      {"trigloop off", "ok", "trigloop=off"},
      {"testadc 3 1.2", "ok", ""},
      {"testadc 9 0.9 on", "ok", ""},
      {"seed 99", "ok", "seed=99"},
      {"world ideal", "ok", "world=ideal"},
      {"world physical", "ok", "world=physical"},
      // Refused: each answers an error and changes nothing.
      {"", "error empty command", ""},
      {"dance", "error unknown command dance", ""},
      {"world real", "error usage: world", ""},
      {"world", "error usage: world", ""},
      {"sensor C plug w-series", "error usage: sensor", ""},
      {"sensor A plug tolvik", "error sensor.a needs", ""},
      {"sensor A plug none", "error use sensor <A|B> unplug", ""},
      {"sensor A plug w-series SERIALISTOOLONG", "error sensor.a.serial needs", ""},
      {"sensor A plug w-series a b rear", "error usage: sensor <A|B> plug", ""},
      {"sensor A unplug side", "error usage: sensor <A|B> unplug", ""},
      {"sensor A temperature 200", "error sensor.a.temperature needs", ""},
      {"sensor A temperature", "error usage: sensor <A|B> temperature", ""},
      {"sensor A wiggle", "error unknown sensor command wiggle", ""},
      {"input A power loud", "error input.a.power needs", ""},
      {"input A power", "error usage: input <A|B> power <dBm>", ""},
      {"input B pulse 1e-3 2e-3", "error input.b.width must be below the period", ""},
      {"input B pulse 1e-3", "error usage: input <A|B> pulse", ""},
      {"input B noise 0", "error input.b.crest needs", ""},
      {"input B sine", "error unknown input setting sine", ""},
      {"reference maybe", "error usage: reference", ""},
      {"reference on C", "error usage: reference", ""},
      {"fault sensor-c eeprom-unreadable", "error unknown device sensor-c", ""},
      {"fault sensor-a melt", "error unknown fault melt", ""},
      {"fault sensor-a pull-mid-read 9000", "error usage: fault sensor-a|sensor-b pull-mid-read", ""},
      {"fault sensor-a eeprom-nack 5 0", "error usage: fault sensor-a|sensor-b eeprom-nack", ""},
      {"fault", "error usage: fault", ""},
      {"fault path-a melt", "error usage: fault path-a|path-b peak|cw", ""},
      {"fault dsp-b silent", "error no acquisition board on channel B", ""},
      {"fault dsp-a loud", "error usage: fault dsp-a|dsp-b silent", ""},
      {"trigloop maybe", "error usage: trigloop", ""},
      {"testadc 14 1.0", "error usage: testadc", ""},
      {"testadc 3 2.6", "error testadc takes 0 to 2.5 V", ""},
      {"testadc 3 volts", "error testadc takes 0 to 2.5 V", ""},
      {"testadc 3 1.0 on", "error only the reference test points", ""},
      {"testadc 3", "error usage: testadc", ""},
      {"seed -4", "error seed needs", ""},
      {"seed", "error usage: seed <n>", ""},
      {"status now", "error status takes no arguments", ""},
  };
  // The rows run in order on one bench, and later ones rely on what earlier ones left. Moving
  // channel A's sensor to the rear is refused because an earlier row plugged SN42 there, and
  // switching input A to cw still shows the 5 GHz set three rows before. A row put in between can
  // change what its followers answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string before = control.execute("status");
    const std::string answer = control.execute(c.command);
    const std::string after = control.execute("status");
    // The expected answer picks the check: an error is compared by its start, because the full
    // text may go on with the accepted range or usage; a success has to match exactly.
    if (std::string(c.answer).rfind("error", 0) == 0) {
      EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
      EXPECT_EQ(after, before) << "a refused command changes nothing";
    } else {
      EXPECT_EQ(answer, c.answer);
    }
    // Empty for settings the status line does not carry, such as the test-ADC inputs, whose effect
    // another test checks on the motherboard.
    if (*c.statusHas) {
      EXPECT_NE(after.find(c.statusHas), std::string::npos) << after;
    }
  }
}

// The motherboard's test inputs, the loop-back cable and the path faults reach the FPGA; a
// fault clear mends the paths and leaves the inputs and the cable.
TEST_F(BenchControlTest, TestInputsCableAndPathFaultsReachTheMotherboard) {
  for (int k = 0; k < 14; ++k)
    EXPECT_EQ(fpga.testAdcVolts(k, false), sim::MotherboardFpga::kTestAdcDefaults[k]) << k;
  EXPECT_EQ(control.execute("testadc 3 1.23"), "ok");
  // With "on", the voltage counts only for reads with the reference on: input 8 gives 1.5 V then,
  // and its default otherwise.
  EXPECT_EQ(control.execute("testadc 8 1.5 on"), "ok");
  EXPECT_DOUBLE_EQ(fpga.testAdcVolts(3, false), 1.23);
  EXPECT_DOUBLE_EQ(fpga.testAdcVolts(8, true), 1.5);
  EXPECT_DOUBLE_EQ(fpga.testAdcVolts(8, false), sim::MotherboardFpga::kTestAdcDefaults[8]);
  EXPECT_EQ(control.execute("trigloop on"), "ok");
  EXPECT_EQ(control.execute("fault path-b peak"), "ok");
  EXPECT_EQ(control.execute("fault path-a cw"), "ok");
  EXPECT_TRUE(fpga.trigLoopback());
  EXPECT_TRUE(fpga.peakPathBroken(1));
  EXPECT_FALSE(fpga.peakPathBroken(0));
  EXPECT_TRUE(fpga.cwPathBroken(0));
  EXPECT_FALSE(fpga.cwPathBroken(1));
  EXPECT_EQ(control.execute("fault clear"), "ok");
  EXPECT_FALSE(fpga.peakPathBroken(1));
  EXPECT_FALSE(fpga.cwPathBroken(0));
  EXPECT_TRUE(fpga.trigLoopback());
  EXPECT_DOUBLE_EQ(fpga.testAdcVolts(3, false), 1.23);
}

// The path model commands set one field of one channel's model; `ideal` resets that channel;
// status lists what is not ideal; a refused line leaves both channels' models as they were.
TEST_F(BenchControlTest, PathCommandsSetTheModelAndRefusalsChangeNothing) {
  // The commands for one channel are spread out and mixed with the other's, so a command that
  // rewrote the whole model would lose an earlier field: A's peak noise of 3 has to survive the
  // offset and the bow set later.
  for (const char* line : {"path A peak noise 3", "path a cw tau 0.01", "path B peak gain 1.05", "path b cw bow -0.5",
                           "path A peak offset -12.5", "path A cw noise 1e-5", "path A peak bow 0.2",
                           "path B cw offset 0.002", "path B cw gain 0.98"})
    EXPECT_EQ(control.execute(line), "ok") << line;
  const sim::MotherboardFpga::PathModel a = fpga.pathModel(0), b = fpga.pathModel(1);
  // The initialisers run offset, gain, noise, bow, and the CW model adds tau; fields no command
  // named keep 0, or 1 for the gain.
  EXPECT_EQ(a.peak, (sim::MotherboardFpga::PeakPathModel{-12.5, 1.0, 3.0, 0.2}));
  EXPECT_EQ(a.cw, (sim::MotherboardFpga::CwPathModel{0.0, 1.0, 1e-5, 0.0, 0.01}));
  EXPECT_EQ(b.peak, (sim::MotherboardFpga::PeakPathModel{0.0, 1.05, 0.0, 0.0}));
  EXPECT_EQ(b.cw, (sim::MotherboardFpga::CwPathModel{0.002, 0.98, 0.0, -0.5, 0.0}));
  const std::string status = control.execute("status");
  // Status lists fields in its own order, whatever the order of the commands: the offset comes
  // before the noise though it was set later. The path fields stand between the last input field
  // and the reference, and 1e-5 is printed as 1e-05.
  EXPECT_NE(status.find(" input.b.rise=0 path.a.peak.offset=-12.5 path.a.peak.noise=3 path.a.peak.bow=0.2 "
                        "path.a.cw.noise=1e-05 path.a.cw.tau=0.01 path.b.peak.gain=1.05 path.b.cw.offset=0.002 "
                        "path.b.cw.gain=0.98 path.b.cw.bow=-0.5 reference=off"),
            std::string::npos)
      << status;
  struct Case {
    const char* command;
    const char* answer;  // the start of the error
  } refused[] = {
      {"path C peak noise 1", "error usage: path"},
      {"path", "error usage: path"},
      {"path A", "error usage: path"},
      {"path A dc offset 1", "error usage: path"},
      {"path A peak noise", "error usage: path"},
      {"path A peak noise 1 2", "error usage: path"},
      {"path A ideal now", "error usage: path"},
      {"path A peak noise abc", "error path peak noise takes a finite number"},
      {"path A peak gain 1.5x", "error path peak gain takes a finite number"},
      {"path A peak noise inf", "error path peak noise takes a finite number"},
      {"path A cw offset nan", "error path cw offset takes a finite number"},
      {"path A peak gain 1e999", "error path peak gain takes a finite number"},
      {"path A peak noise -1", "error path peak noise cannot be negative"},
      {"path B cw tau -0.1", "error path cw tau cannot be negative"},
      {"path A cw tau 1e308", "error path cw tau is at most 10 s"},
      {"path A cw tau 10.001", "error path cw tau is at most 10 s"},
      {"path A peak tau 0.1", "error unknown peak path setting tau"},
      {"path B cw colour 1", "error unknown cw path setting colour"},
  };
  // The rows cover the argument count, the channel and path names, the number and its range. 1e999
  // is beyond a double and fails as not finite, while 1e308 is finite and is stopped by the 10 s
  // limit. Both channels are compared because a refused line may touch neither.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.command);
    const std::string answer = control.execute(c.command);
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
    EXPECT_EQ(fpga.pathModel(0), a);
    EXPECT_EQ(fpga.pathModel(1), b);
    EXPECT_EQ(control.execute("status"), status);
  }
  EXPECT_EQ(control.execute("path A ideal"), "ok");
  EXPECT_EQ(fpga.pathModel(0), sim::MotherboardFpga::PathModel{});
  EXPECT_EQ(fpga.pathModel(1), b);
  EXPECT_EQ(control.execute("status").find("path.a."), std::string::npos);
  EXPECT_EQ(control.execute("path b ideal"), "ok");
  EXPECT_EQ(control.execute("status").find(" path."), std::string::npos);
}

// The bench's seed restarts the path model's generators: the same seed, the same draws.
TEST_F(BenchControlTest, SeedRestartsThePathNoise) {
  // Drawing moves the generator on, so comparing two sets shows whether it was restarted in
  // between.
  auto draws = [&] {
    std::vector<double> out;
    for (int i = 0; i < 3; ++i) out.push_back(fpga.peakNoiseDraw(0));
    return out;
  };
  const std::vector<double> atStart = draws();  // the bench file's seed, 1
  EXPECT_EQ(control.execute("seed 9"), "ok");
  const std::vector<double> nine = draws();
  EXPECT_EQ(control.execute("seed 9"), "ok");
  // Without a restart these would be draws four to six after the first seed 9, not one to three
  // again.
  EXPECT_EQ(draws(), nine);
  EXPECT_NE(nine, atStart);
  EXPECT_EQ(control.execute("seed 1"), "ok");
  EXPECT_EQ(draws(), atStart);
}

TEST_F(BenchControlTest, CommandsReachTheBayAndTheWorld) {
  EXPECT_EQ(control.execute("sensor B plug analog-h H-9 rear"), "ok");
  ASSERT_NE(bay.sensor(1, 1), nullptr);
  EXPECT_EQ(bay.sensor(1, 1)->serial(), "H-9");
  EXPECT_EQ(fpga.idLevel(1, 1), sim::sensorIdLevel(sim::SensorIdKind::H));
  EXPECT_EQ(control.execute("sensor B temperature -12"), "ok");
  EXPECT_EQ(bay.temperature(1), -12);
  EXPECT_EQ(control.execute("input B pulse 0.01 0.001"), "ok");
  // The level stays at 0 dBm from the default bench; 0.001 s out of 0.01 s is a tenth, so 1 mW at
  // the peak averages 1e-4 W.
  EXPECT_NEAR(world.input(1).envelope->averagePower(), 1e-4, 1e-12);
  EXPECT_EQ(control.execute("input B frequency 2e9"), "ok");
  EXPECT_EQ(world.input(1).frequencyHz, 2e9);
  EXPECT_EQ(control.execute("reference on B"), "ok");
  EXPECT_TRUE(world.referenceRouted(1));
  EXPECT_FALSE(world.referenceRouted(0));
  EXPECT_EQ(control.execute("seed 5"), "ok");
  EXPECT_EQ(world.seed(), 5u);
  EXPECT_EQ(control.execute("sensor A unplug"), "ok");
  EXPECT_EQ(bay.sensor(0, 0), nullptr);
  EXPECT_EQ(fpga.idLevel(0, 0), sim::sensorIdLevel(sim::SensorIdKind::None));
  // The EEPROM faults reach the channel's bus.
  EXPECT_EQ(control.execute("sensor A plug w-series"), "ok");
  EXPECT_EQ(control.execute("fault sensor-a eeprom-unreadable"), "ok");
  // Writing bit 15 asks channel A's sensor, and the bit still set in the next read says no answer
  // came.
  busWrite16(sim::kMotherboardFpgaBase + 0x9C + 0x8, 0x8000);
  EXPECT_TRUE(busRead16(sim::kMotherboardFpgaBase + 0x9C + 0x4) & 0x8000);
  EXPECT_EQ(control.execute("fault clear"), "ok");
  busWrite16(sim::kMotherboardFpgaBase + 0x9C + 0x8, 0x8000);
  EXPECT_FALSE(busRead16(sim::kMotherboardFpgaBase + 0x9C + 0x4) & 0x8000);
}

// One line to a connected socket and the answer line back.
std::string ask(int fd, const std::string& line) {
  const std::string out = line + "\n";
  // Without MSG_NOSIGNAL, sending to a connection the server has closed would raise SIGPIPE and
  // end the test process; this way send fails and the caller's comparison shows it.
  if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) return "send failed";
  std::string got;
  // Read one byte at a time so that nothing past the line end is taken: a following answer stays
  // in the socket for the next call. A connection closed early ends the loop with what has
  // arrived.
  char c;
  while (::recv(fd, &c, 1, 0) == 1 && c != '\n') got += c;
  return got;
}

// Takes the address in network byte order and the port in host order. Gives an open socket the
// caller has to close, or -1 when the connection fails.
int connectTo(in_addr_t address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = address;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST_F(BenchControlTest, LcdWritesTheShownFrameAsABmpInsideTheDirectoryOnly) {
  EXPECT_EQ(control.execute("lcd frame.bmp"), "error no LCD on this bench");
  sim::LcdController lcd;
  constexpr UINT32 regs = 0x50080000;  // clear of the motherboard's windows
  ASSERT_EQ(lcd.map(regs, 0x500C0000), OK);
  busWrite32(regs + sim::lcdreg::LUT_INDEX, 0);
  busWrite32(regs + sim::lcdreg::LUT_DATA, 0x102030);  // index 0: the empty frame
  char dir[] = "/tmp/tess-bench-lcd-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  control.setLcd(&lcd, dir);
  // Names with a path part, a leading dot or a control character are refused. The NUL case is
  // built with its length of 13, because a plain literal would end at the NUL and become the
  // acceptable name evil.
  for (const std::string& bad : std::vector<std::string>{"lcd ../frame.bmp", "lcd /tmp/frame.bmp", "lcd sub/frame.bmp", "lcd .hidden",
                                "lcd", "lcd a b", std::string("lcd evil\0.bmp", 13), "lcd evil\x01.bmp",
                                "lcd evil\x7f.bmp"})
    EXPECT_EQ(control.execute(bad).rfind("error ", 0), 0u) << bad;
  // Nothing was written for a refused name (a NUL would have made it "evil").
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  const std::string path = std::string(dir) + "/frame.bmp";
  EXPECT_EQ(control.execute("lcd frame.bmp"), "ok " + path);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<unsigned char> bmp(300000);
  bmp.resize(std::fread(bmp.data(), 1, bmp.size(), f));
  std::fclose(f);
  // 54 bytes are the file header of 14 and the info header of 40. A row of 320 pixels takes 960
  // bytes, a multiple of 4, so BMP's row padding adds nothing: 54 + 230400 = 230454.
  ASSERT_EQ(bmp.size(), 54u + 320 * 240 * 3);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(bmp[18] | bmp[19] << 8, 320);
  EXPECT_EQ(bmp[22] | bmp[23] << 8, 240);
  EXPECT_EQ(bmp[28], 24);
  // Blue, green, red.
  EXPECT_EQ(bmp[54], 0x30);
  EXPECT_EQ(bmp[55], 0x20);
  EXPECT_EQ(bmp[56], 0x10);
  // The file goes first because rmdir removes only an empty directory.
  std::remove(path.c_str());
  rmdir(dir);
}

// The panel on a UART at 57600 baud whose host side the test plays: it enables the keys and
// the knob, then reads the frames the panel sends for the bench's presses and turns.
class BenchPanelTest : public BenchControlTest {
 protected:
  static constexpr UINT32 kUart = 0x5F000000;  // clear of the motherboard and the LCD
  void SetUp() override {
    BenchControlTest::SetUp();
    ASSERT_EQ(uart.map(), OK);
    // The UART samples 16 times a bit, so a 921600 Hz clock with divisor 1 gives 57600 baud.
    uart.setClockSource([] { return UINT32{57600 * 16}; });
    // Bit 7 of the line control register turns offsets 0 and 1 into the divisor's low and high
    // byte. The 0x03 written last sets 8 data bits, no parity and one stop bit, and clears bit 7,
    // so that offset 0 is the data register again before send uses it.
    busWrite8(kUart + 3, 0x80);  // divisor latch: 1
    busWrite8(kUart + 0, 1);
    busWrite8(kUart + 1, 0);
    busWrite8(kUart + 3, 0x03);
    send("\x86");  // all keys on
    send("\x92");  // knob events on
    // The panel handles its lines on its own thread.
    for (int i = 0; i < 2000 && !(panel.keyEnabled(0x49) && panel.knobEnabled()); ++i) usleep(5000);
    // The wait is up to 2000 steps of 5 ms, about 10 s. 0x49 is the code of soft1 and stands in
    // for all keys; without this, the first presses could come before the panel has taken its
    // enable frames.
    ASSERT_TRUE(panel.keyEnabled(0x49) && panel.knobEnabled());
  }
  void send(const std::string& frame) {
    for (char c : frame + "\n") busWrite8(kUart, static_cast<UINT8>(c));
  }
  // The next n frames the panel sent (without their line feeds), waiting up to `ms` for them.
  std::vector<std::string> frames(size_t n, int ms = 10000) {
    std::vector<std::string> out;
    std::string line;
    for (int i = 0; i < ms / 5 && out.size() < n; ++i) {
      // Stops as soon as n frames are complete and leaves later bytes in the UART, so a surplus
      // frame turns up in the next call.
      while (uart.pendingReceive() > 0 && out.size() < n) {
        const char c = static_cast<char>(busRead8(kUart));
        if (c == '\n') {
          out.push_back(line);
          line.clear();
        } else {
          line += c;
        }
      }
      if (out.size() < n) usleep(5000);
    }
    return out;
  }
  // The panel works on the UART from its own thread, so the UART is declared first and outlives
  // it.
  sim::HostUart uart{"COM2", kUart};
  sim::FrontPanel panel{uart};
};

TEST_F(BenchPanelTest, KeysAndTheKnobReachThePanelByName) {
  EXPECT_EQ(control.execute("key soft1"), "error no front panel on this bench");
  control.setFrontPanel(&panel);
  struct Case {
    const char* command;
    // A key frame is 0xA5 and the key code; a knob frame is 0xA7 for clockwise or 0xA8 for the
    // other way, then the signed count as text. The literal for knob 3 is split in two since a hex
    // escape would take the 3 as a further digit.
    std::string frame;
  } cases[] = {
      {"key soft1", "\xA5\x49"},   {"key local", "\xA5\x41"},  {"key preset", "\xA5\x62"},
      {"key 5", "\xA5\x54"},       {"key down", "\xA5\x61"},   {"key meas-setup", "\xA5\x47"},
      {"knob 3", "\xA7" "3"},        {"knob -2", "\xA8-2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(control.execute(c.command), "ok") << c.command;
    // Waits for one frame before the next command. A second frame from the same command would be
    // read in the next row and fail there.
    EXPECT_EQ(frames(1), std::vector<std::string>{c.frame}) << c.command;
  }
  for (const char* bad : {"key", "key Soft1", "key soft7", "key 0x49", "key soft1 soft2", "knob",
                          "knob 0", "knob 101", "knob -101", "knob 2x", "knob 1 2"})
    EXPECT_EQ(control.execute(bad).rfind("error ", 0), 0u) << bad;
  // Nothing should arrive, so this waits the full time; one second keeps that short. It also
  // catches a leftover from the last accepted command.
  EXPECT_TRUE(frames(1, 1000).empty()) << "a refused command presses nothing";
  EXPECT_EQ(sim::BenchControl::keyCode("select"), 0x5F);
  EXPECT_EQ(sim::BenchControl::keyCode("zero-cal"), 0x50);
}

TEST_F(BenchControlTest, AddedCommandsGetTheRestOfTheLineOutsideTheBenchLock) {
  std::string seen;
  // The handler calls back into execute, which takes the bench's mutex. std::mutex is not
  // recursive, so holding it round the handler would block this very thread.
  control.addCommand("usb", [&](const std::string& rest) {
    seen = rest;
    // A handler that waits on its bus must not hold the bench: another command still runs.
    return control.execute("seed 9");
  });
  // The blanks after the word are dropped and the rest arrives unsplit; the handler's return value
  // is the answer.
  EXPECT_EQ(control.execute("usb  write *IDN? x"), "ok");
  EXPECT_EQ(seen, "write *IDN? x");
  EXPECT_EQ(world.seed(), 9u);
  EXPECT_EQ(control.execute("gpib x").rfind("error ", 0), 0u) << "only added words are taken";
}

TEST_F(BenchControlTest, TheServerAnswersLinesOnLoopbackOnly) {
  sim::BenchControlServer server(control);
  std::string error;
  // Port 0 lets the system pick a free one, so parallel runs do not collide; port() gives the
  // number.
  ASSERT_TRUE(server.start(0, error)) << error;
  ASSERT_GT(server.port(), 0);
  const int fd = connectTo(htonl(INADDR_LOOPBACK), server.port());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ask(fd, "seed 12\r"), "ok") << "a CR before the LF is dropped";
  EXPECT_EQ(ask(fd, "bogus"), "error unknown command bogus");
  // The length of 9 keeps the NUL and what follows in the string; cut at the NUL it would pass as
  // a valid seed 5.
  EXPECT_EQ(ask(fd, std::string("seed 5\0 9", 9)), "error a command holds no NUL byte");
  // The long line gets one answer and the rest of it is dropped, otherwise the status asked next
  // would read a stale answer.
  EXPECT_EQ(ask(fd, std::string(3000, 'x')), "error line too long");
  EXPECT_EQ(ask(fd, "status").rfind("ok sensor.a.front=", 0), 0u) << "the connection goes on";
  // Two commands in one write get two answers in order.
  const std::string two = "seed 3\nstatus\n";
  ASSERT_EQ(::send(fd, two.data(), two.size(), 0), static_cast<ssize_t>(two.size()));
  std::string got;
  char c;
  int lines = 0;
  while (lines < 2 && ::recv(fd, &c, 1, 0) == 1) {
    got += c;
    if (c == '\n') ++lines;
  }
  EXPECT_EQ(got.rfind("ok\nok ", 0), 0u) << got;
  EXPECT_NE(got.find("seed=3"), std::string::npos);
  ::close(fd);

  // Bound to 127.0.0.1 alone: the host's other addresses do not answer.
  ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  int others = 0;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface without an address has a null ifa_addr, and IPv6 entries have another layout
    // than sockaddr_in.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    const in_addr_t address = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    if ((ntohl(address) >> 24) == 127) continue;
    ++others;
    const int other = connectTo(address, server.port());
    EXPECT_LT(other, 0) << i->ifa_name;
    if (other >= 0) ::close(other);
  }
  ::freeifaddrs(list);
  // Another loopback address than 127.0.0.1 is another host's view too.
  const int alias = connectTo(inet_addr("127.0.0.2"), server.port());
  // On Linux the whole 127 block reaches this host, so a server bound to all addresses would
  // answer here. This check works on a host with no other interface too.
  EXPECT_LT(alias, 0);
  if (alias >= 0) ::close(alias);
  std::printf("checked %d non-loopback address(es)\n", others);
  server.stop();
}

// A long run opens and closes many connections: the threads of closed ones are not kept.
TEST_F(BenchControlTest, ClosedConnectionsLeaveNoThreadBehind) {
  sim::BenchControlServer server(control);
  std::string error;
  ASSERT_TRUE(server.start(0, error)) << error;
  for (int i = 0; i < 20; ++i) {
    const int fd = connectTo(htonl(INADDR_LOOPBACK), server.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ask(fd, "seed 5"), "ok");
    ::close(fd);
  }
  // A closed connection's thread goes with a later connection once it has ended; a loaded host
  // may end some late, so connections are made until no more than the open one and one or two
  // ending are left (threads kept for good would stay past the deadline).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  size_t threads = 0;
  do {
    const int fd = connectTo(htonl(INADDR_LOOPBACK), server.port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ask(fd, "seed 6"), "ok");
    // Taken while this connection is open, so its own thread is in the count.
    threads = server.connectionThreads();
    ::close(fd);
    // Gives ending threads time to finish before the next connection lets the server collect them.
    if (threads > 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (threads > 3 && std::chrono::steady_clock::now() < until);
  EXPECT_LE(threads, 3u);
  server.stop();
}

TEST_F(BenchControlTest, APortInUseIsAnError) {
  sim::BenchControlServer first(control), second(control);
  std::string error;
  ASSERT_TRUE(first.start(0, error)) << error;
  EXPECT_FALSE(second.start(first.port(), error));
  EXPECT_NE(error.find("bench control on 127.0.0.1:"), std::string::npos) << error;
}

}  // namespace

namespace {

TEST_F(BenchControlTest, RearPanelCommandsReadTheMotherboardAndFireItsTriggerInput) {
  // Register 0x12 holds the code of recorder 2, so recorder 1 still answers 0.
  busWrite16(sim::kMotherboardFpgaBase + 0x12, 372);
  EXPECT_EQ(control.execute("recorder 2"), "ok 372");
  EXPECT_EQ(control.execute("recorder 1"), "ok 0");
  EXPECT_EQ(control.execute("recorder 3").rfind("error usage: recorder", 0), 0u);
  EXPECT_EQ(control.execute("calibrator"), "ok off");
  busWrite16(sim::kMotherboardFpgaBase + 0xC4, 0xFFFF);
  EXPECT_EQ(control.execute("calibrator"), "ok on");
  // The latch is read before and after, so the edge seen comes from the command.
  EXPECT_FALSE(fpga.rearTriggerLatched());
  EXPECT_EQ(control.execute("trigger"), "ok");
  EXPECT_TRUE(fpga.rearTriggerLatched());
  EXPECT_EQ(control.execute("trigger now").rfind("error", 0), 0u);
}

}  // namespace
