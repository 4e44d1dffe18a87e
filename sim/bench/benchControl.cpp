/*
 * Turns text command lines into changes of the simulated bench, and serves those lines over a
 * loopback TCP port. BenchControl holds live_, the settings as they stand now; a command parses
 * its words, updates live_ where the setting has a key there, then pushes the result into the
 * sensor bay, motherboard, DSPs or front panel. Each line goes through execute, which holds one
 * mutex over the built-in commands, so connections take turns. Built-in answers are one line
 * starting with "ok" or "error". BenchControlServer runs one accept thread and one thread per
 * connection, and stop has to end them in a fixed order.
 */
#include "sim/bench/benchControl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace sim {

namespace {

// Bytes kept of a line whose newline has not arrived yet. serve tests this after taking out the
// complete lines, so a line finished by the next chunk can still run although it is somewhat
// longer.
constexpr size_t kMaxLine = 1024;

// Splits at whitespace with no quoting, so no argument can hold a space. A blank line gives an
// empty list, which execute must catch before it looks at w[0].
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Leaves ch untouched when the word names no channel.
bool channelOf(const std::string& w, int& ch) {
  if (w == "A" || w == "a") ch = 0;
  else if (w == "B" || w == "b") ch = 1;
  else return false;
  return true;
}

const char* letter(int ch) { return ch == 0 ? "a" : "b"; }

// Puts the word in front by which a client tells a refusal from an "ok" answer.
std::string err(const std::string& text) { return "error " + text; }

// Base 0 lets a number be decimal, hex or octal: "16", "0x10" and "020" all give 16. The minus
// sign is refused by hand because strtoul would wrap a negative number into a large positive one.
// out is written only on success, so a caller's default survives a refusal.
bool parseOffset(const std::string& w, unsigned long max, unsigned long& out) {
  if (w.empty() || w[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(w.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > max) return false;
  out = v;
  return true;
}

// Sets keys on a copy of the bench; the copy replaces it only when every key and the whole fit.
bool setKeys(Bench& bench, const std::vector<std::pair<std::string, std::string>>& keys, std::string& error) {
  Bench next = bench;
  for (const auto& kv : keys)
    if (!next.set(kv.first, kv.second, error)) return false;
  // The fit is judged once all keys are in, not after each one. Going from a 1 ms period and 100
  // us width to 50 us and 10 us passes through a width larger than the period, which must not
  // count.
  error = next.check();
  if (!error.empty()) return false;
  bench = next;
  return true;
}

}  // namespace

// Brings the hardware models in line with the starting settings. The DSPs are not seeded here
// because no boards are known yet; setAcquisitionBoards does that when they are handed over.
BenchControl::BenchControl(SensorBay& bay, const Bench& bench) : bay_(bay), live_(bench) {
  bay_.setPhysical(live_.physical);
  bay_.setSeed(live_.seed);
  bay_.fpga().setPathSeed(live_.seed);
  // The firmware's own C-library noise (the sample graphs) replays with the bench's seed too.
  std::srand(static_cast<unsigned>(live_.seed));
  for (int ch = 0; ch < 2; ++ch) {
    applyInput(ch);
    bay_.placeOnReference(ch, live_.referenceChannel == ch);
    const Bench::Sensor& s = live_.sensors[size_t(ch)];
    bay_.setTemperature(ch, s.temperature);
    // For a name that is no family, such as "none", the lookup fails and the connectors stay
    // empty.
    SensorFamily family;
    // On the connector since before power-up: the firmware's start-up detection finds it.
    if (sensorFamilyFromName(s.family, family)) bay_.fit(ch, s.rear ? 1 : 0, family, s.serial);
  }
}

void BenchControl::setLcd(LcdController* lcd, const std::string& directory) {
  std::lock_guard<std::mutex> lock(mutex_);
  lcd_ = lcd;
  // With an empty directory the joined path would start with "/" and land in the root; "." keeps
  // it in the working directory.
  lcdDirectory_ = directory.empty() ? "." : directory;
}

std::string BenchControl::lcdCommand(const std::vector<std::string>& w) {
  if (w.size() != 2) return err("usage: lcd <file>");
  const std::string& name = w[1];
  // A plain name: nothing outside the data directory is reachable, and no control character
  // (a NUL would end the name early) makes the file another than the one named.
  const bool control = std::any_of(name.begin(), name.end(), [](char c) {
    // The cast matters where char is signed: bytes of a UTF-8 name from 0x80 up would be negative
    // there and count as control characters.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  // name[0] can be read because words never yields an empty word. Refusing a leading dot rules out
  // "." and ".." as well as hidden files.
  if (name.size() > 255 || name.find('/') != std::string::npos || name[0] == '.' || control)
    return err("lcd takes a plain file name inside the data directory");
  if (lcd_ == nullptr) return err("no LCD on this bench");
  const std::string path = lcdDirectory_ + "/" + name;
  if (!lcd_->saveBmp(path)) return err("cannot write " + path);
  return "ok " + path;
}

// Passes on what live_ holds, so live_ has to be updated first.
void BenchControl::applyInput(int ch) { bay_.setInput(ch, live_.worldInput(ch)); }

namespace {
struct KeyName {
  const char* name;
  UINT8 code;
};
// The codes do not follow the digits ("5" is 0x54, "4" is 0x55), so a digit key's code has to be
// looked up, not computed from the digit.
const KeyName keyNames[] = {
    {"local", 0x41},       {"next", 0x42},     {"format", 0x43},   {"system", 0x44},
    {"channel", 0x45},     {"trigger", 0x46},  {"meas-setup", 0x47}, {"meas-display", 0x48},
    {"soft1", 0x49},       {"soft2", 0x4A},    {"soft3", 0x4B},    {"soft4", 0x4C},
    {"soft5", 0x4D},       {"soft6", 0x4E},    {"run-stop", 0x4F}, {"zero-cal", 0x50},
    {"7", 0x51},           {"8", 0x52},        {"9", 0x53},        {"5", 0x54},
    {"4", 0x55},           {"6", 0x56},        {"1", 0x57},        {"2", 0x58},
    {"3", 0x59},           {"minus", 0x5A},    {"0", 0x5B},        {"point", 0x5C},
    {"up", 0x5D},          {"left", 0x5E},     {"select", 0x5F},   {"right", 0x60},
    {"down", 0x61},        {"preset", 0x62},
};
// The refusal text in knobCommand spells this limit out as -100 to 100; change both together.
constexpr int kMaxKnobSteps = 100;
// The range calibrator's settling: longer lags than this outlast every measurement's time-out.
constexpr double kMaxPathTau = 10.0;
}  // namespace

// The match is exact and case-sensitive. -1 means no such key and cannot clash with a code, since
// codes are unsigned bytes.
int BenchControl::keyCode(const std::string& name) {
  for (const KeyName& k : keyNames)
    if (name == k.name) return k.code;
  return -1;
}

// The boards arrive after construction, so their DSPs get the seed here. A null pointer is
// allowed: the users of boards_ test it first and treat it as no board on either channel.
void BenchControl::setAcquisitionBoards(DapBench* boards) {
  std::lock_guard<std::mutex> lock(mutex_);
  boards_ = boards;
  seedDsps();
}

// Each DSP's noise (its ADC's and, on the physical world, the peak detector's) restarts from the
// bench's seed, the one a DSP starts with.
void BenchControl::seedDsps() {
  for (int ch = 0; ch < 2; ++ch)
    if (DapBoard* b = boards_ != nullptr ? boards_->board(ch) : nullptr) b->dsp().setSeed(live_.seed);
}

// Covers the faults that sit outside the sensor bay: both measuring paths on the motherboard and
// the DSP of each channel that has a board.
void BenchControl::clearBoardFaults() {
  MotherboardFpga& mb = bay_.fpga();
  for (int ch = 0; ch < 2; ++ch) {
    mb.setPeakPathBroken(ch, false);
    mb.setCwPathBroken(ch, false);
    if (DapBoard* b = boards_ != nullptr ? boards_->board(ch) : nullptr) b->dsp().setFault(DspFault::None);
  }
}

// Takes three words, or four when the last is "on", which stores the voltage as the reading with
// the reference on. "testadc 8 1.2" and "testadc 8 1.2 on" therefore set two separate values for
// test point 8.
std::string BenchControl::testAdcCommand(const std::vector<std::string>& w) {
  unsigned long input = 0;
  if (w.size() < 3 || w.size() > 4 || !parseOffset(w[1], 13, input) || (w.size() == 4 && w[3] != "on"))
    return err("usage: testadc <0-13> <volts> [on]");
  if (w.size() == 4 && input != 8 && input != 9) return err("only the reference test points 8 and 9 read with the reference on");
  char* end = nullptr;
  errno = 0;
  const double volts = std::strtod(w[2].c_str(), &end);
  // The range test is written as a negation so that "nan", which strtod accepts, is refused too:
  // every comparison with NaN is false.
  if (end == w[2].c_str() || *end != '\0' || errno != 0 || !(volts >= 0.0 && volts <= 2.5))
    return err("testadc takes 0 to 2.5 V at the converter");
  if (w.size() == 4)
    bay_.fpga().setReferenceOnTestAdcVolts(static_cast<int>(input), volts);
  else
    bay_.fpga().setTestAdcVolts(static_cast<int>(input), volts);
  return "ok";
}

void BenchControl::setFrontPanel(FrontPanel* panel) {
  std::lock_guard<std::mutex> lock(mutex_);
  panel_ = panel;
}

std::string BenchControl::keyCommand(const std::vector<std::string>& w) {
  if (w.size() != 2) return err("usage: key <name>");
  const int code = keyCode(w[1]);
  if (code < 0) return err("no key " + w[1]);
  if (panel_ == nullptr) return err("no front panel on this bench");
  // The press is followed at once by the release, so a key cannot be held down with this command.
  panel_->press(static_cast<UINT8>(code));
  panel_->release(static_cast<UINT8>(code));
  return "ok";
}

std::string BenchControl::knobCommand(const std::vector<std::string>& w) {
  if (w.size() != 2) return err("usage: knob <steps>");
  char* end = nullptr;
  errno = 0;
  // Base 10 is fixed, so "010" means ten steps here, unlike the numbers read by parseOffset.
  // Comparing end with the start catches text with no digits, for which strtol returns 0.
  const long steps = std::strtol(w[1].c_str(), &end, 10);
  if (end == w[1].c_str() || *end != '\0' || errno != 0 || steps == 0 || steps < -kMaxKnobSteps ||
      steps > kMaxKnobSteps)
    return err("knob takes a step count from -100 to 100, not 0");
  if (panel_ == nullptr) return err("no front panel on this bench");
  panel_->turn(static_cast<int>(steps));
  return "ok";
}

// Extra words are looked up before the built-in ones, so a handler registered under a built-in
// name takes its place, and registering a word again replaces the earlier handler. The word must
// hold no whitespace, or it can never equal the first word of a line.
void BenchControl::addCommand(const std::string& word,
                              std::function<std::string(const std::string&)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  extra_[word] = std::move(handler);
}

// Runs one command line, without its newline, and returns the answer. The built-in command methods
// rely on the lock taken here. They must not call setLcd, setFrontPanel, setAcquisitionBoards,
// addCommand or execute, which take the same mutex again.
std::string BenchControl::execute(const std::string& line) {
  // A NUL would cut a name or value short where the text reaches the C library.
  if (line.find('\0') != std::string::npos) return err("a command holds no NUL byte");
  std::unique_lock<std::mutex> lock(mutex_);
  const std::vector<std::string> w = words(line);
  if (w.empty()) return err("empty command");
  const auto extra = extra_.find(w[0]);
  if (extra != extra_.end()) {
    // The handler is copied before the lock is released, because addCommand may replace the stored
    // one while it runs. Running it unlocked lets it take its time or call back into execute
    // without a deadlock.
    const auto handler = extra->second;
    lock.unlock();
    // The handler gets the text as typed, not split: for "word  a  b" it receives "a  b", with the
    // inner spacing kept. The first match of w[0] is the word itself, since only whitespace comes
    // before it.
    const size_t at = line.find(w[0]) + w[0].size();
    const size_t rest = line.find_first_not_of(" \t", at);
    return handler(rest == std::string::npos ? std::string() : line.substr(rest));
  }
  if (w[0] == "sensor") return sensorCommand(w);
  if (w[0] == "input") return inputCommand(w);
  if (w[0] == "fault") return faultCommand(w);
  if (w[0] == "lcd") return lcdCommand(w);
  if (w[0] == "key") return keyCommand(w);
  if (w[0] == "knob") return knobCommand(w);
  if (w[0] == "backlight") {
    if (w.size() != 1) return err("backlight takes no arguments");
    if (panel_ == nullptr) return err("no front panel on this bench");
    return panel_->backlight() ? "ok on" : "ok off";
  }
  if (w[0] == "status") return w.size() == 1 ? status() : err("status takes no arguments");
  if (w[0] == "trigger" || w[0] == "recorder" || w[0] == "calibrator" || w[0] == "trigloop" || w[0] == "trigout")
    return rearPanelCommand(w);
  if (w[0] == "testadc") return testAdcCommand(w);
  if (w[0] == "path") return pathCommand(w);
  if (w[0] == "seed") {
    std::string error;
    if (w.size() != 2) return err("usage: seed <n>");
    // live_ takes the seed first, as the generators below are restarted from live_. A refused
    // value leaves them all running on.
    if (!setKeys(live_, {{"seed", w[1]}}, error)) return err(error);
    bay_.setSeed(live_.seed);
    bay_.fpga().setPathSeed(live_.seed);
    seedDsps();
    return "ok";
  }
  if (w[0] == "world") {
    std::string error;
    if (w.size() != 2 || !setKeys(live_, {{"world", w[1]}}, error)) return err("usage: world <physical|ideal>");
    bay_.setPhysical(live_.physical);
    return "ok";
  }
  if (w[0] == "reference") {
    int ch = 0;
    if (w.size() < 2 || w.size() > 3 || (w[1] != "on" && w[1] != "off") || (w.size() == 3 && !channelOf(w[2], ch)))
      return err("usage: reference <on|off> [A|B]");
    if (w[1] == "on") {
      // Without a channel "on" means channel A, the initial value of ch. A single number holds the
      // choice, so naming one channel takes the other off the reference.
      live_.referenceChannel = ch;
    } else if (w.size() == 2 || live_.referenceChannel == ch) {
      // "off" alone clears either channel, while "off B" with A on the reference changes nothing
      // and still answers "ok".
      live_.referenceChannel = -1;
    }
    // Both channels are updated, so the one that lost the reference is told as well.
    for (int c = 0; c < 2; ++c) bay_.placeOnReference(c, live_.referenceChannel == c);
    return "ok";
  }
  return err("unknown command " + w[0]);
}

// The rear panel: a trigger edge into the trigger input, the recorder outputs' DAC codes, the
// trigger output's source and the reference calibrator's output state, as the motherboard holds
// them.
std::string BenchControl::rearPanelCommand(const std::vector<std::string>& w) {
  MotherboardFpga& mb = bay_.fpga();
  if (w[0] == "trigger") {
    if (w.size() != 1) return err("trigger takes no arguments");
    mb.fireRearTrigger();
    return "ok";
  }
  if (w[0] == "trigloop") {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return err("usage: trigloop <on|off>");
    mb.setTrigLoopback(w[1] == "on");
    return "ok";
  }
  if (w[0] == "recorder") {
    if (w.size() != 2 || (w[1] != "1" && w[1] != "2")) return err("usage: recorder <1|2>");
    // The answer is the code in decimal, as last written to that recorder's register, not a
    // voltage.
    return "ok " + std::to_string(mb.written(w[1] == "1" ? 0x10 : 0x12));
  }
  if (w[0] == "trigout") {
    if (w.size() != 1) return err("trigout takes no arguments");
    return "ok " + std::to_string(mb.trigOutSelection());
  }
  // Whatever word is left ends up here as the calibrator. A new word added to the list in execute
  // needs its own branch above, or it would be answered with the calibrator's state.
  if (w.size() != 1) return err("calibrator takes no arguments");
  return mb.written(0xC4) == 0xFFFF ? "ok on" : "ok off";
}

// plug and temperature change live_ through setKeys before they touch the bay, so a refused value
// leaves both as they were. unplug and move act on the bay first and then note the result in
// live_.
std::string BenchControl::sensorCommand(const std::vector<std::string>& w) {
  int ch = 0;
  if (w.size() < 3 || !channelOf(w[1], ch)) return err("usage: sensor <A|B> plug|unplug|move|temperature ...");
  const std::string key = std::string("sensor.") + letter(ch);
  const std::string& verb = w[2];
  std::string error;
  if (verb == "plug") {
    if (w.size() < 4 || w.size() > 6) return err("usage: sensor <A|B> plug <family> [serial] [rear]");
    std::vector<std::string> rest(w.begin() + 4, w.end());
    bool rear = false;
    // The connector is taken off the end first, and what remains is the serial. For "sensor A plug
    // w-series rear" rest is {"rear"}: it sets rear and leaves rest empty, so the serial key gets
    // "-", the mark status also prints for an empty serial.
    if (!rest.empty() && (rest.back() == "rear" || rest.back() == "front")) {
      rear = rest.back() == "rear";
      rest.pop_back();
    }
    if (rest.size() > 1) return err("usage: sensor <A|B> plug <family> [serial] [rear]");
    if (w[3] == "none") return err("use sensor <A|B> unplug to remove a sensor");
    if (!setKeys(live_, {{key, w[3]}, {key + ".serial", rest.empty() ? "-" : rest[0]},
                         {key + ".connector", rear ? "rear" : "front"}},
                 error))
      return err(error);
    SensorFamily family;
    // The result needs no test: the name has just been accepted as the value of the sensor key,
    // and "none" was turned away above.
    sensorFamilyFromName(w[3], family);
    bay_.plug(ch, rear ? 1 : 0, family, live_.sensors[size_t(ch)].serial);
    return "ok";
  }
  if (verb == "unplug") {
    if (w.size() > 4 || (w.size() == 4 && w[3] != "front" && w[3] != "rear"))
      return err("usage: sensor <A|B> unplug [front|rear]");
    // -1 is passed when no connector is named; 0 is the front and 1 the rear one.
    bay_.unplug(ch, w.size() == 4 ? (w[3] == "rear" ? 1 : 0) : -1);
    // A channel has two connectors, so the family becomes "none" only once both are empty.
    if (!bay_.sensor(ch, 0) && !bay_.sensor(ch, 1)) live_.sensors[size_t(ch)].family = "none";
    return "ok";
  }
  if (verb == "move") {
    if (w.size() != 4 || (w[3] != "front" && w[3] != "rear")) return err("usage: sensor <A|B> move <front|rear>");
    const int to = w[3] == "rear" ? 1 : 0;
    // The target is tested first, so moving a sensor to the connector it already sits on is
    // answered as taken.
    if (bay_.sensor(ch, to)) return err(std::string("the ") + w[3] + " connector of channel " + w[1] + " is taken");
    if (!bay_.move(ch, to)) return err(std::string("no sensor on channel ") + w[1]);
    live_.sensors[size_t(ch)].rear = to == 1;
    return "ok";
  }
  if (verb == "temperature") {
    if (w.size() != 4) return err("usage: sensor <A|B> temperature <degC>");
    if (!setKeys(live_, {{key + ".temperature", w[3]}}, error)) return err(error);
    bay_.setTemperature(ch, live_.sensors[size_t(ch)].temperature);
    return "ok";
  }
  return err("unknown sensor command " + verb);
}

// Collects the keys the command stands for and sets them in one go, so the input changes as a
// whole or not at all. "input B pulse 1e-3 1e-4" becomes input.b=pulse, .period=1e-3, .width=1e-4
// and .rise=0. power and frequency keep the shape.
std::string BenchControl::inputCommand(const std::vector<std::string>& w) {
  int ch = 0;
  if (w.size() < 3 || !channelOf(w[1], ch)) return err("usage: input <A|B> power|frequency|cw|pulse|noise ...");
  const std::string key = std::string("input.") + letter(ch);
  const std::string& what = w[2];
  std::vector<std::pair<std::string, std::string>> keys;
  if (what == "power" || what == "frequency") {
    if (w.size() != 4) return err("usage: input <A|B> " + what + (what == "power" ? " <dBm>" : " <Hz>"));
    keys = {{key + "." + what, w[3]}};
  } else if (what == "cw") {
    if (w.size() != 3) return err("usage: input <A|B> cw");
    keys = {{key, "cw"}};
  } else if (what == "pulse") {
    if (w.size() < 5 || w.size() > 6) return err("usage: input <A|B> pulse <period s> <width s> [rise s]");
    // An omitted rise is written as 0, so the rise of an earlier pulse does not carry over.
    keys = {{key, "pulse"}, {key + ".period", w[3]}, {key + ".width", w[4]}, {key + ".rise", w.size() == 6 ? w[5] : "0"}};
  } else if (what == "noise") {
    if (w.size() != 4) return err("usage: input <A|B> noise <crest dB>");
    keys = {{key, "noise"}, {key + ".crest", w[3]}};
  } else {
    return err("unknown input setting " + what);
  }
  std::string error;
  if (!setKeys(live_, keys, error)) return err(error);
  applyInput(ch);
  return "ok";
}

// Sets a fault in the model concerned and adds a note to faults_, which status prints. The list
// records commands, not device state: a fault given twice is listed twice, and a note stays until
// "fault clear".
std::string BenchControl::faultCommand(const std::vector<std::string>& w) {
  if (w.size() == 2 && w[1] == "clear") {
    // Faults live in the bay, on the boards and in the list of notes; all three are cleared so
    // that status agrees with the hardware.
    bay_.clearFaults();
    clearBoardFaults();
    faults_.clear();
    return "ok";
  }
  if (w.size() < 3) return err("usage: fault <device> <fault> [args] | fault clear");
  int ch = 0;
  if (w[1] == "path-a" || w[1] == "path-b") {
    ch = w[1] == "path-a" ? 0 : 1;
    if (w.size() != 3 || (w[2] != "peak" && w[2] != "cw")) return err("usage: fault path-a|path-b peak|cw");
    if (w[2] == "peak")
      bay_.fpga().setPeakPathBroken(ch, true);
    else
      bay_.fpga().setCwPathBroken(ch, true);
    faults_.push_back(w[1] + ":" + w[2]);
    return "ok";
  }
  if (w[1] == "dsp-a" || w[1] == "dsp-b") {
    ch = w[1] == "dsp-a" ? 0 : 1;
    if (w.size() != 3 || w[2] != "silent") return err("usage: fault dsp-a|dsp-b silent");
    DapBoard* board = boards_ != nullptr ? boards_->board(ch) : nullptr;
    if (board == nullptr) return err("no acquisition board on channel " + std::string(ch == 0 ? "A" : "B"));
    board->dsp().setFault(DspFault::NoReply);
    faults_.push_back(w[1] + ":silent");
    return "ok";
  }
  if (w[1] == "sensor-a") ch = 0;
  else if (w[1] == "sensor-b") ch = 1;
  else return err("unknown device " + w[1] + " (sensor-a, sensor-b, path-a, path-b, dsp-a, dsp-b)");
  const std::string& f = w[2];
  unsigned long offset = 0, count = 1;
  // The note grows with the values in use, defaults included and in decimal: "fault sensor-a
  // eeprom-nack 0x10 3" is listed as sensor-a:eeprom-nack:16:3.
  std::string note = w[1] + ":" + f;
  if (f == "pull-mid-read") {
    offset = 64;
    if (w.size() > 4 || (w.size() == 4 && !parseOffset(w[3], 8191, offset)))
      return err("usage: fault sensor-a|sensor-b pull-mid-read [offset 0..8191]");
    bay_.pullDuringEepromRead(ch, static_cast<uint32_t>(offset));
    note += ":" + std::to_string(offset);
  } else if (f == "eeprom-unreadable") {
    if (w.size() != 3) return err("usage: fault sensor-a|sensor-b eeprom-unreadable");
    bay_.setEepromUnreadable(ch, true);
  } else if (f == "eeprom-nack") {
    if (w.size() < 4 || w.size() > 5 || !parseOffset(w[3], 8191, offset) ||
        (w.size() == 5 && (!parseOffset(w[4], 1000000, count) || count == 0)))
      return err("usage: fault sensor-a|sensor-b eeprom-nack <offset 0..8191> [count 1..1000000]");
    bay_.nackEepromAt(ch, static_cast<uint32_t>(offset), static_cast<unsigned>(count));
    note += ":" + std::to_string(offset) + ":" + std::to_string(count);
  } else if (f == "temp-adc-stuck") {
    if (w.size() != 3) return err("usage: fault sensor-a|sensor-b temp-adc-stuck");
    bay_.setTempAdcStuck(ch, true);
  } else {
    return err("unknown fault " + f + " (pull-mid-read, eeprom-unreadable, eeprom-nack, temp-adc-stuck)");
  }
  faults_.push_back(note);
  return "ok";
}

// The path model of a channel: one setting, or all back to ideal. A refused line changes nothing.
std::string BenchControl::pathCommand(const std::vector<std::string>& w) {
  static const char* const kUsage =
      "usage: path <A|B> peak offset|gain|noise|bow <value> | path <A|B> cw offset|gain|noise|bow|tau <value> | "
      "path <A|B> ideal";
  int ch = 0;
  if (w.size() < 3 || !channelOf(w[1], ch)) return err(kUsage);
  MotherboardFpga& mb = bay_.fpga();
  if (w[2] == "ideal") {
    if (w.size() != 3) return err(kUsage);
    mb.setPathModel(ch, {});
    return "ok";
  }
  if (w.size() != 5 || (w[2] != "peak" && w[2] != "cw")) return err(kUsage);
  // Works on a copy of the whole model, so the channel's other settings are kept when it is
  // written back. field points into this copy, which is handed over only after the value has
  // passed every test.
  MotherboardFpga::PathModel m = mb.pathModel(ch);
  const bool peak = w[2] == "peak";
  const std::string& key = w[3];
  double* field = nullptr;
  // The tests of peak also turn "tau" away for the peak path, which has no such setting.
  if (key == "offset") field = peak ? &m.peak.offset : &m.cw.offset;
  else if (key == "gain") field = peak ? &m.peak.gain : &m.cw.gain;
  else if (key == "noise") field = peak ? &m.peak.noise : &m.cw.noise;
  else if (key == "bow") field = peak ? &m.peak.bow : &m.cw.bow;
  else if (key == "tau" && !peak) field = &m.cw.tau;
  else return err("unknown " + w[2] + " path setting " + key + (peak ? " (offset, gain, noise, bow)" : " (offset, gain, noise, bow, tau)"));
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(w[4].c_str(), &end);
  // strtod also reads "inf" and "nan" as numbers, hence the extra test for a finite value.
  if (w[4].empty() || *end != '\0' || errno != 0 || !std::isfinite(v))
    return err("path " + w[2] + " " + key + " takes a finite number, not " + w[4]);
  if ((key == "noise" || key == "tau") && v < 0.0) return err("path " + w[2] + " " + key + " cannot be negative");
  if (key == "tau" && v > kMaxPathTau)
    return err("path cw tau is at most " + std::to_string(int(kMaxPathTau)) + " s");
  *field = v;
  mb.setPathModel(ch, m);
  return "ok";
}

// The path settings of a channel that are not ideal, as " path.a.peak.noise=3" items.
std::string BenchControl::pathStatus(int ch) {
  const MotherboardFpga::PathModel m = bay_.fpga().pathModel(ch);
  // A default-built model is what "path A ideal" sets, so a channel put back to ideal prints no
  // items. Defaults changed in PathModel are followed here by themselves.
  const MotherboardFpga::PathModel ideal;
  std::string out;
  auto item = [&](const char* part, const char* key, double v, double dflt) {
    // An exact comparison is enough, because an untouched field holds the very same default.
    if (v == dflt) return;
    std::ostringstream text;
    // The stream's default format shows six significant digits, so 0.12345678 is printed as
    // 0.123457; the model keeps the full value.
    text << v;
    out += std::string(" path.") + letter(ch) + "." + part + "." + key + "=" + text.str();
  };
  item("peak", "offset", m.peak.offset, ideal.peak.offset);
  item("peak", "gain", m.peak.gain, ideal.peak.gain);
  item("peak", "noise", m.peak.noise, ideal.peak.noise);
  item("peak", "bow", m.peak.bow, ideal.peak.bow);
  item("cw", "offset", m.cw.offset, ideal.cw.offset);
  item("cw", "gain", m.cw.gain, ideal.cw.gain);
  item("cw", "noise", m.cw.noise, ideal.cw.noise);
  item("cw", "bow", m.cw.bow, ideal.cw.bow);
  item("cw", "tau", m.cw.tau, ideal.cw.tau);
  return out;
}

// Builds one line of items separated by spaces, so that one command gets one answer line. What is
// plugged is read from the bay; temperature, input, reference, seed and world come from live_ in
// the text form of the bench file.
std::string BenchControl::status() {
  std::string out = "ok";
  for (int ch = 0; ch < 2; ++ch) {
    const std::string key = std::string(" sensor.") + letter(ch);
    for (int k = 0; k < 2; ++k) {
      const auto model = bay_.sensor(ch, k);
      out += key + (k == 0 ? ".front=" : ".rear=");
      out += model ? std::string(sensorFamilyName(model->family())) : "none";
      if (model) out += "/" + (model->serial().empty() ? std::string("-") : model->serial());
    }
    // key starts with the space that separates the items; substr(1) drops it to get the real key
    // name.
    out += key + ".temperature=" + live_.get(key.substr(1) + ".temperature");
  }
  for (int ch = 0; ch < 2; ++ch) {
    const std::string key = std::string("input.") + letter(ch);
    const std::string shape = live_.get(key);
    out += " " + key + "=" + shape;
    std::vector<std::string> fields{"power", "frequency"};
    // Only the fields that matter for the present shape are printed; live_ keeps the others, such
    // as the period of an input switched to CW.
    if (shape == "pulse") fields.insert(fields.end(), {"period", "width", "rise"});
    if (shape == "noise") fields.push_back("crest");
    for (const std::string& f : fields) out += " " + key + "." + f + "=" + live_.get(key + "." + f);
  }
  for (int ch = 0; ch < 2; ++ch) out += pathStatus(ch);
  out += " reference=" + live_.get("reference") + " trigloop=" + (bay_.fpga().trigLoopback() ? "on" : "off") +
         " seed=" + live_.get("seed") + " world=" + live_.get("world") + " faults=";
  if (faults_.empty()) out += "none";
  for (size_t i = 0; i < faults_.size(); ++i) out += (i ? "," : "") + faults_[i];
  return out;
}

// ---------------------------------------------------------------- server

BenchControlServer::~BenchControlServer() { stop(); }

// Opens the listening socket and starts the accept thread. On failure listenFd_ is back at -1,
// which stop reads as nothing to do.
bool BenchControlServer::start(int port, std::string& error) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);   // never reachable from another host
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 8) != 0) {
    // The message is built before the socket is closed, as close may change errno.
    error = "bench control on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  // With port 0 the system picks a free port, so the real number is read back from the socket.
  port_ = ntohs(a.sin_port);
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

// The accept thread ends first, because it polls listenFd_ and adds to clients_; only then is the
// socket closed and the list walked. A second call returns at once, so the destructor may follow
// an explicit stop.
void BenchControlServer::stop() {
  if (listenFd_ < 0) return;
  stopping_ = true;
  if (acceptThread_.joinable()) acceptThread_.join();
  ::close(listenFd_);
  listenFd_ = -1;
  {
    std::lock_guard<std::mutex> lock(clientsMutex_);
    // shutdown wakes a thread waiting in recv, which then returns 0. The descriptor itself is
    // closed by its serve thread.
    for (int fd : clientFds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without the mutex, since each serve thread needs it for its last steps and would
  // otherwise wait for ever.
  for (std::thread& t : clients_) t.join();
  clients_.clear();
}

// Also counts threads whose connection has closed but which have not been joined yet; that happens
// when the next connection arrives.
size_t BenchControlServer::connectionThreads() {
  std::lock_guard<std::mutex> lock(clientsMutex_);
  return clients_.size();
}

void BenchControlServer::acceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 100 ms time-out makes the loop look at stopping_ again, so stop waits about that long at
    // most for an idle loop.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(clientsMutex_);
    // The threads of closed connections are joined here, so a long run keeps none behind.
    for (const std::thread::id id : finished_)
      for (auto it = clients_.begin(); it != clients_.end(); ++it)
        if (it->get_id() == id) {
          // Joining under the mutex cannot block on it: a thread enters its id as its last step
          // while holding the mutex, so it has let go by the time the id is seen here.
          it->join();
          clients_.erase(it);
          break;
        }
    finished_.clear();
    clientFds_.push_back(fd);
    // Started with the mutex held, so even a connection that closes at once cannot report itself
    // finished before its thread is in clients_.
    clients_.emplace_back([this, fd] { serve(fd); });
  }
}

// Reads one connection until it closes. TCP keeps no line borders, so a chunk may hold part of a
// line or several; complete lines are run in order and their answers sent together.
void BenchControlServer::serve(int fd) {
  std::string buffer;
  bool discarding = false;   // the rest of an overlong line
  char chunk[512];
  for (;;) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    size_t nl;
    std::string answers;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      // This newline ends the overlong line, already answered with one error. Its tail is dropped
      // and the next line is handled as usual.
      if (discarding) {
        discarding = false;
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      answers += control_.execute(line) + "\n";
    }
    if (!discarding && buffer.size() > kMaxLine) {
      answers += "error line too long\n";
      discarding = true;
    }
    // While discarding nothing is kept, so a line without end does not use up memory.
    if (discarding) buffer.clear();
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would by
    // default end the process.
    if (!answers.empty() && ::send(fd, answers.data(), answers.size(), MSG_NOSIGNAL) < 0) break;
  }
  std::lock_guard<std::mutex> lock(clientsMutex_);
  for (auto it = clientFds_.begin(); it != clientFds_.end(); ++it)
    if (*it == fd) {
      // The descriptor leaves the list and is closed under one lock. Otherwise stop could shut
      // down a number the system had already given to something else.
      clientFds_.erase(it);
      break;
    }
  ::close(fd);
  finished_.push_back(std::this_thread::get_id());
}

}  // namespace sim
