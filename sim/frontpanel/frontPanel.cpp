#include "sim/frontpanel/frontPanel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

bool validKey(int k) { return k >= 0x41 && k <= 0x7E; }
bool validLed(int k) { return k >= 0x41 && k <= 0x7F; }

// Commands answered only through the error-status query (requests have their own reply code).
bool commandOnly(UINT8 code) {
  switch (code) {
    case 0x80: case 0x82: case 0x84: case 0x9A: case 0xA0: case 0xA4: case 0xAF: case 0xC9: case 0xD0:
      return false;
    default:
      return true;
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Checks one ":" record (without its line end); the record type, or -1 when it is unusable.
int recordType(const std::string& r) {
  if (r.size() < 11 || r[0] != ':' || (r.size() - 1) % 2) return -1;
  std::vector<int> bytes;
  for (size_t i = 1; i + 1 < r.size(); i += 2) {
    int hi = hexDigit(r[i]), lo = hexDigit(r[i + 1]);
    if (hi < 0 || lo < 0) return -1;
    bytes.push_back(hi * 16 + lo);
  }
  if (bytes.size() != size_t(bytes[0]) + 5) return -1;
  int sum = 0;
  for (int b : bytes) sum += b;
  if (sum & 0xFF) return -1;
  return bytes[3];
}

}  // namespace

FrontPanel::FrontPanel(HostUart& uart) : FrontPanel(uart, Settings{}) {}

FrontPanel::FrontPanel(HostUart& uart, const Settings& settings) : uart_(uart), s_(settings) {
  uart_.setTransmitListener([this](UINT8 b) { onByte(b); });
  worker_ = std::thread([this] { run(); });
}

FrontPanel::~FrontPanel() {
  uart_.setTransmitListener(nullptr);
  {
    std::lock_guard g(m_);
    stop_ = true;
  }
  cv_.notify_all();
  worker_.join();
}

// Runs inside the UART access (under the UART's lock): the rate is read before the model's lock.
void FrontPanel::onByte(UINT8 b) {
  const double baud = uart_.baud();
  const bool inTune = std::fabs(baud - BAUD) <= BAUD * 0.04;
  std::lock_guard g(m_);
  if (!inTune) {
    noise_ = true;
    return;
  }
  if (b == '\n') {
    if (!noise_) {
      lines_.push_back(partial_);
      cv_.notify_all();
    }
    partial_.clear();
    noise_ = false;
    return;
  }
  if (partial_.size() < 600) partial_.push_back(char(b));
}

void FrontPanel::run() {
  std::unique_lock g(m_);
  while (!stop_) {
    if (!lines_.empty()) {
      std::string line = std::move(lines_.front());
      lines_.pop_front();
      received_.push_back(line);
      handle(line);
    }
    if (!events_.empty()) {
      std::deque<std::string> out;
      out.swap(events_);
      const int delay = delayMs_;
      g.unlock();
      if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      for (const std::string& f : out) sendNow(f);
      g.lock();
      continue;
    }
    if (!lines_.empty()) continue;
    if (held_ >= 0 && repeatEnable_[size_t(held_)] && keyEnable_[size_t(held_)] && !silent_) {
      if (std::chrono::steady_clock::now() >= nextRepeat_) {
        events_.push_back(std::string{char(0xA6), char(held_), '\n'});
        nextRepeat_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(rate_ * 10);
        continue;
      }
      cv_.wait_until(g, nextRepeat_);
    } else {
      cv_.wait(g);
    }
  }
}

void FrontPanel::sendNow(const std::string& frame) {
  uart_.receive(reinterpret_cast<const UINT8*>(frame.data()), frame.size());
}

// Queues a reply frame (under the model's lock).
void FrontPanel::reply(UINT8 code, const std::string& payload) {
  if (silent_) return;
  if (failing_ > 0 && code != 0xA3) {
    --failing_;
    return;
  }
  std::string f(1, char(code));
  f += payload;
  if (malformed_ > 0) {
    --malformed_;
    f += '~';
  }
  f += '\n';
  events_.push_back(f);
}

void FrontPanel::event(const std::string& frame) {
  {
    std::lock_guard g(m_);
    if (silent_) return;
    events_.push_back(frame);
  }
  cv_.notify_all();
}

void FrontPanel::handle(const std::string& line) {
  if (line.empty()) return;
  if (line[0] == ':') {
    handleRecord(line);
    return;
  }
  const UINT8 code = UINT8(line[0]);
  const std::string p = line.substr(1);
  const int num = std::atoi(p.c_str());
  auto codes = [&](std::array<bool, 128>& table, bool on, bool (*valid)(int)) {
    for (char c : p)
      if (valid(UINT8(c))) table[UINT8(c)] = on;
  };
  char buf[160];
  if (code != 0xA2) lastError_ = 0;  // a status command leaves its result for the query
  bool failed = false;
  if (failing_ > 0 && code != 0xA2 && commandOnly(code)) {
    --failing_;
    failed = true;
  }
  switch (code) {
    case 0x80: reply(0x81, ""); break;
    case 0x82: reply(0x83, s_.firmware); break;
    case 0x84: reply(0x85, std::string(1, char(powerOnKey_))); break;
    case 0x86: for (int k = 0x41; k <= 0x7E; ++k) keyEnable_[size_t(k)] = true; break;
    case 0x87: keyEnable_.fill(false); break;
    case 0x88: codes(keyEnable_, true, validKey); break;
    case 0x89: codes(keyEnable_, false, validKey); break;
    case 0x8A: rate_ = num; break;
    case 0x8B: delay_ = num; break;
    case 0x8C: codes(repeatEnable_, true, validKey); break;
    case 0x8D: codes(repeatEnable_, false, validKey); break;
    case 0x8E: clicks_ = true; break;
    case 0x8F: clicks_ = false; break;
    case 0x90: {
      unsigned a = 0, t = 0;
      if (std::sscanf(p.c_str(), "%u %u", &a, &t) == 2) beeps_.push_back({a, t});
      else lastError_ = 2;
      break;
    }
    case 0x91: gate_ = num; break;
    case 0x92: knob_ = true; break;
    case 0x93: knob_ = false; break;
    case 0x94: knobSwitch_ = true; break;
    case 0x95: knobSwitch_ = false; break;
    case 0x97: codes(leds_, true, validLed); break;
    case 0x98: codes(leds_, false, validLed); break;
    case 0x99: duty_ = num; break;
    case 0x9A:
      std::snprintf(buf, sizeof buf, "%.4f", double(s_.thermistor));
      reply(0x9B, buf);
      break;
    case 0x9C: lvds_ = true; break;
    case 0x9D: lvds_ = false; break;
    case 0x9E: lcd_ = true; break;
    case 0x9F: lcd_ = false; break;
    case 0xA0: {
      int lvdsIn = 0;
      if (lvdsInput_) {
        // The source may reach other devices: read it without the model's lock.
        auto source = lvdsInput_;
        m_.unlock();
        lvdsIn = source() ? 1 : 0;
        m_.lock();
      }
      std::snprintf(buf, sizeof buf, "%X,%.3f,%.3f,%s,%d,%d", s_.checksum, double(s_.supply),
                    double(s_.reference), s_.keypadResult.c_str(), s_.interruptLogic, lvdsIn);
      reply(0xA1, buf);
      break;
    }
    case 0xA2:
      std::snprintf(buf, sizeof buf, "%d", (lastError_ | statusBits_) & 0x1F);
      reply(0xA3, buf);
      lastError_ = 0;
      break;
    case 0xA4:
      downloading_ = true;
      complete_ = false;
      records_ = recordIndex_ = 0;
      reply('0', "");
      break;
    case 0xA9: backlight_ = true; break;
    case 0xAA: backlight_ = false; break;
    case 0xAB: scale_ = num; break;
    case 0xAF:
      reply(0xB0, s_.field1 + "," + s_.field2 + "," + s_.serial + "," + s_.firmware);
      break;
    case 0xB1: s_.serial = p; break;
    case 0xC8: averaging_ = num; break;
    case 0xC9:
      std::snprintf(buf, sizeof buf, "%.2f", double(s_.temperature));
      reply(0xCA, buf);
      break;
    case 0xCF: onTimeCleared_ = true; s_.onHours = s_.onMinutes = s_.onSeconds = 0; break;
    case 0xD0:
      std::snprintf(buf, sizeof buf, "%u %u %u", s_.onHours, s_.onMinutes, s_.onSeconds);
      reply(0xD1, buf);
      break;
    default: lastError_ = 1; break;
  }
  if (failed) lastError_ = 4;
}

void FrontPanel::handleRecord(const std::string& line) {
  if (!downloading_) return;
  ++recordIndex_;
  if (recordIndex_ == refuseAt_ && refuseTimes_ > 0) {
    --refuseTimes_;
    --recordIndex_;  // the same record comes again
    reply('2', "");
    return;
  }
  const int type = recordType(line);
  if (type < 0) {
    --recordIndex_;
    reply('3', "");
    return;
  }
  ++records_;
  if (type == 1 || records_ == completeAt_) {
    downloading_ = false;
    complete_ = true;
    reply('1', "");
    return;
  }
  reply('0', "");
}

void FrontPanel::press(UINT8 key) {
  {
    std::lock_guard g(m_);
    if (silent_ || !validKey(key)) return;
    held_ = key;
    nextRepeat_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ * 10);
    if (!keyEnable_[key]) return;
    events_.push_back(std::string{char(0xA5), char(key), '\n'});
  }
  cv_.notify_all();
}

void FrontPanel::release(UINT8 key) {
  std::lock_guard g(m_);
  if (held_ == key) held_ = -1;
  cv_.notify_all();
}

void FrontPanel::turn(int steps) {
  if (steps == 0) return;
  {
    std::lock_guard g(m_);
    if (!knob_) return;
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "%c%d\n", steps > 0 ? char(0xA7) : char(0xA8), steps);
  event(buf);
}

void FrontPanel::pushKnob() {
  {
    std::lock_guard g(m_);
    if (!knobSwitch_) return;
  }
  event(std::string{char(0x96), '\n'});
}

void FrontPanel::setPowerOnKey(UINT8 key) { std::lock_guard g(m_); powerOnKey_ = key; }

bool FrontPanel::ledOn(UINT8 code) const { std::lock_guard g(m_); return code < 128 && leds_[code]; }
std::vector<UINT8> FrontPanel::ledsOn() const {
  std::lock_guard g(m_);
  std::vector<UINT8> v;
  for (int i = 0; i < 128; ++i)
    if (leds_[size_t(i)]) v.push_back(UINT8(i));
  return v;
}
std::vector<FrontPanel::Beep> FrontPanel::beeps() const { std::lock_guard g(m_); return beeps_; }
bool FrontPanel::lcdSupply() const { std::lock_guard g(m_); return lcd_; }
bool FrontPanel::lvds() const { std::lock_guard g(m_); return lvds_; }
bool FrontPanel::backlight() const { std::lock_guard g(m_); return backlight_; }
int FrontPanel::dutyCycle() const { std::lock_guard g(m_); return duty_; }
int FrontPanel::dutyCycleScale() const { std::lock_guard g(m_); return scale_; }
bool FrontPanel::keyClicks() const { std::lock_guard g(m_); return clicks_; }
bool FrontPanel::keyEnabled(UINT8 k) const { std::lock_guard g(m_); return k < 128 && keyEnable_[k]; }
bool FrontPanel::repeatEnabled(UINT8 k) const { std::lock_guard g(m_); return k < 128 && repeatEnable_[k]; }
int FrontPanel::repeatRate() const { std::lock_guard g(m_); return rate_; }
int FrontPanel::repeatDelay() const { std::lock_guard g(m_); return delay_; }
int FrontPanel::rpgGate() const { std::lock_guard g(m_); return gate_; }
int FrontPanel::averaging() const { std::lock_guard g(m_); return averaging_; }
bool FrontPanel::knobEnabled() const { std::lock_guard g(m_); return knob_; }
bool FrontPanel::knobSwitchEnabled() const { std::lock_guard g(m_); return knobSwitch_; }
std::string FrontPanel::serial() const { std::lock_guard g(m_); return s_.serial; }
bool FrontPanel::onTimeCleared() const { std::lock_guard g(m_); return onTimeCleared_; }
int FrontPanel::downloadRecords() const { std::lock_guard g(m_); return records_; }
bool FrontPanel::downloadComplete() const { std::lock_guard g(m_); return complete_; }
std::vector<std::string> FrontPanel::received() const { std::lock_guard g(m_); return received_; }
void FrontPanel::clearReceived() { std::lock_guard g(m_); received_.clear(); }

void FrontPanel::setVoltages(float supply, float reference, float thermistor) {
  std::lock_guard g(m_);
  s_.supply = supply;
  s_.reference = reference;
  s_.thermistor = thermistor;
}
void FrontPanel::setTemperature(float c) { std::lock_guard g(m_); s_.temperature = c; }
void FrontPanel::setKeypadResult(const std::string& text, int logic) {
  std::lock_guard g(m_);
  s_.keypadResult = text;
  s_.interruptLogic = logic;
}
void FrontPanel::setLvdsInput(std::function<int()> source) { std::lock_guard g(m_); lvdsInput_ = std::move(source); }
void FrontPanel::setSilent(bool silent) { std::lock_guard g(m_); silent_ = silent; }
void FrontPanel::setReplyDelayMs(int ms) { std::lock_guard g(m_); delayMs_ = ms; }
void FrontPanel::setStatusBits(UINT8 bits) { std::lock_guard g(m_); statusBits_ = bits; }
void FrontPanel::setMalformedReplies(int count) { std::lock_guard g(m_); malformed_ = count; }
void FrontPanel::setChecksum(UINT32 checksum) { std::lock_guard g(m_); s_.checksum = checksum; }
void FrontPanel::setInfo(const std::string& field1, const std::string& field2, const std::string& serial,
                         const std::string& firmware) {
  std::lock_guard g(m_);
  s_.field1 = field1;
  s_.field2 = field2;
  s_.serial = serial;
  s_.firmware = firmware;
}
void FrontPanel::setOnTime(unsigned hours, unsigned minutes, unsigned seconds) {
  std::lock_guard g(m_);
  s_.onHours = hours;
  s_.onMinutes = minutes;
  s_.onSeconds = seconds;
}
void FrontPanel::failCommands(int count) { std::lock_guard g(m_); failing_ = count; }
void FrontPanel::completeAt(int n) { std::lock_guard g(m_); completeAt_ = n; }
void FrontPanel::refuseRecord(int n, int times) {
  std::lock_guard g(m_);
  refuseAt_ = n;
  refuseTimes_ = times;
}

}  // namespace sim
