/*
 * Keeps a simulated real-time clock as a set time plus the steady-clock seconds since then, so
 * nothing ticks and time() works out the date on demand. The host reaches it through 16-bit
 * registers: it fills the data words and writes 1 to control to set the clock, or writes 2 and
 * reads the words back. write() does the whole transfer through setTime() or time() and then sets
 * the state word that read() reports.
 */
#include "sim/motherboard/mbRtc.h"

#include <ctime>

namespace sim {
namespace {

unsigned bcd(unsigned v) { return ((v / 10) << 4) | (v % 10); }
unsigned bin(unsigned b) { return ((b >> 4) & 0xF) * 10 + (b & 0xF); }

unsigned daysInMonth(unsigned month, unsigned year) {
  static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  if (month == 2 && year % 4 == 0) return 29;  // two-digit years: 2000 to 2099
  return days[month - 1];
}

}  // namespace

RtcModel::RtcModel() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (const std::tm* g = std::gmtime(&now)) tm = *g;
  RtcTime t;
  // The C library counts Sunday as 0, while this clock counts 1 to 7, so Sunday becomes 7.
  t.weekday = tm.tm_wday == 0 ? 7 : static_cast<unsigned>(tm.tm_wday);
  t.day = static_cast<unsigned>(tm.tm_mday);
  t.month = static_cast<unsigned>(tm.tm_mon + 1);
  t.year = static_cast<unsigned>(tm.tm_year % 100);
  t.hours = static_cast<unsigned>(tm.tm_hour);
  t.minutes = static_cast<unsigned>(tm.tm_min);
  t.seconds = static_cast<unsigned>(tm.tm_sec);
  setTime(t);
}

void RtcModel::setTime(const RtcTime& t) {
  set_ = t;
  setAt_ = std::chrono::steady_clock::now();
}

RtcTime RtcModel::time() const {
  using namespace std::chrono;
  RtcTime t = set_;
  auto elapsed = duration_cast<seconds>(steady_clock::now() - setAt_).count();
  // The elapsed seconds ripple upwards: 23:59:58 plus 5 s gives 63, so 3 seconds and a carry that
  // turns 59 minutes into 0, 23 hours into 0 and adds one day.
  unsigned long long total = t.seconds + static_cast<unsigned long long>(elapsed);
  t.seconds = static_cast<unsigned>(total % 60);
  total = t.minutes + total / 60;
  t.minutes = static_cast<unsigned>(total % 60);
  total = t.hours + total / 60;
  t.hours = static_cast<unsigned>(total % 24);
  for (unsigned long long days = total / 24; days > 0; --days) {
    t.weekday = t.weekday % 7 + 1;
    if (++t.day > daysInMonth(t.month, t.year)) {
      t.day = 1;
      if (++t.month > 12) {
        t.month = 1;
        t.year = (t.year + 1) % 100;
      }
    }
  }
  return t;
}

bool RtcModel::read(uint32_t offset, int width, uint32_t& value) {
  if (width != 2 || offset > 0xE || (offset & 1)) return false;
  if (offset <= 0x6) {
    value = data_[offset / 2];
  } else if (offset == 0x8) {
    value = control_;
  } else if (offset == 0xA) {
    value = stuckState_ ? *stuckState_ : state_;
  } else {
    value = 0;  // spare registers
  }
  return true;
}

bool RtcModel::write(uint32_t offset, int width, uint32_t value) {
  if (width != 2 || offset > 0x8 || (offset & 1)) return false;
  const uint16_t w = static_cast<uint16_t>(value);
  if (offset <= 0x6) {
    data_[offset / 2] = w;
    return true;
  }
  control_ = w;
  // With a stuck state the control word is kept but no transfer runs, so the clock and the data
  // words stay as they were.
  if (stuckState_) return true;
  if (w == 1) {
    RtcTime t;
    t.seconds = bin(data_[0] & 0xFF);
    t.minutes = bin(data_[0] >> 8);
    t.hours = bin(data_[1] & 0xFF);
    t.weekday = (data_[1] >> 8) & 0xF;
    // The day straddles two words: day 25 has its 5 in the top nibble of word 1 and its 2 in the
    // low nibble of word 2. The year is split the same way between words 2 and 3.
    t.day = ((data_[2] & 0xF) * 10) + (data_[1] >> 12);
    t.month = bin((data_[2] >> 4) & 0xFF);
    t.year = ((data_[3] & 0xF) * 10) + (data_[2] >> 12);
    for (int i = 0; i < 4; ++i) lastWrite_[i] = data_[i];
    ++writes_;
    setTime(t);
    state_ = 3;
  } else if (w == 2) {
    const RtcTime t = time();
    data_[0] = static_cast<uint16_t>((bcd(t.minutes) << 8) | bcd(t.seconds));
    data_[1] = static_cast<uint16_t>(((t.day % 10) << 12) | ((t.weekday & 0xF) << 8) | bcd(t.hours));
    data_[2] = static_cast<uint16_t>(((t.year % 10) << 12) | (bcd(t.month) << 4) | (t.day / 10));
    data_[3] = static_cast<uint16_t>(t.year / 10);
    state_ = 7;
  } else {
    state_ = 0;
  }
  return true;
}

}  // namespace sim
