#include "src/hardware/motherboard/MotherboardRTCCtrl.h"

#include "framework/logging.h"
#include "platform/ticks.h"

namespace {

constexpr int kStateWaitTicks = 100;

UINT16 toBcd(unsigned long v) { return static_cast<UINT16>(((v / 10) << 4) | (v % 10)); }
unsigned long fromBcd(unsigned v) { return ((v >> 4) & 0xF) * 10 + (v & 0xF); }

}  // namespace

MotherboardRTCCtrl::MotherboardRTCCtrl(AddressHandle* word0, AddressHandle* word1, AddressHandle* word2,
                                       AddressHandle* word3, AddressHandle* control, AddressHandle* state,
                                       AddressHandle* /*spare0*/, AddressHandle* /*spare1*/)
    : word_{word0, word1, word2, word3}, control_(control), state_(state) {
  control_->Write(static_cast<UINT16>(0));
}

MotherboardRTCCtrl::~MotherboardRTCCtrl() = default;

bool MotherboardRTCCtrl::waitState(UINT16 wanted, UINT16& last) {
  state_->Read(last);
  for (int tick = 0; tick < kStateWaitTicks && last != wanted; ++tick) {
    taskDelay(1);
    state_->Read(last);
  }
  return last == wanted;
}

bool MotherboardRTCCtrl::SetRTC(unsigned long weekday, unsigned long day, unsigned long month,
                                unsigned long year, unsigned long hours, unsigned long minutes,
                                unsigned long seconds) {
  // A field out of range would be written as 00 and the clock would hold a date that does not
  // exist; refuse the whole setting instead.
  if (weekday < 1 || weekday > 7 || day < 1 || day > 31 || month < 1 || month > 12 || year > 99 ||
      hours > 23 || minutes > 59 || seconds > 59) {
    corvid1_printf(1, "MotherboardRTCCtrl::SetRTC(): value out of range (%lu, %lu-%lu-%lu %lu:%lu:%lu).\n",
                   weekday, day, month, year, hours, minutes, seconds);
    return false;
  }
  UINT16 state = 0;
  if (!waitState(0, state)) {
    corvid1_printf(0, "RTC start write failed! RTC state = %d\n", state);
    return false;
  }
  const UINT16 w0 = static_cast<UINT16>((toBcd(minutes) << 8) | toBcd(seconds));
  const UINT16 w1 = static_cast<UINT16>(((day % 10) << 12) | (weekday << 8) | toBcd(hours));
  const UINT16 w2 = static_cast<UINT16>(((year % 10) << 12) | (toBcd(month) << 4) | (day / 10));
  const UINT16 w3 = static_cast<UINT16>(year / 10);
  word_[0]->Write(w0);
  word_[1]->Write(w1);
  word_[2]->Write(w2);
  word_[3]->Write(w3);
  control_->Write(static_cast<UINT16>(1));
  if (!waitState(3, state)) {
    corvid1_printf(0, "RTC write timeout! RTC state = %d\n", state);
    return false;
  }
  control_->Write(static_cast<UINT16>(0));
  return true;
}

bool MotherboardRTCCtrl::GetRTC(unsigned long* weekday, unsigned long* day, unsigned long* month,
                                unsigned long* year, unsigned long* hours, unsigned long* minutes,
                                unsigned long* seconds) {
  UINT16 state = 0;
  if (!waitState(0, state)) {
    corvid1_printf(0, "RTC start read failed! RTC state = %d\n", state);
    return false;
  }
  control_->Write(static_cast<UINT16>(2));
  if (!waitState(7, state)) {
    corvid1_printf(0, "RTC read timeout! RTC state = %d\n", state);
    return false;
  }
  UINT16 w[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) word_[i]->Read(w[i]);
  control_->Write(static_cast<UINT16>(0));
  *seconds = fromBcd(w[0] & 0xFF);
  *minutes = fromBcd(w[0] >> 8);
  *hours = fromBcd(w[1] & 0xFF);
  *weekday = (w[1] >> 8) & 0x7;
  *day = ((w[2] & 0xF) * 10 + (w[1] >> 12)) & 0x3F;
  *month = fromBcd((w[2] >> 4) & 0xFF) & 0x1F;
  *year = (w[3] & 0xF) * 10 + (w[2] >> 12);
  return true;
}

long long MotherboardRTCCtrl::CalendarSeconds(unsigned long day, unsigned long month, unsigned long year,
                                              unsigned long hours, unsigned long minutes,
                                              unsigned long seconds) {
  // Days from the civil date (proleptic Gregorian), March-based year.
  long long y = 2000 + static_cast<long long>(year);
  const long long m = static_cast<long long>(month);
  if (m <= 2) --y;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long mp = (m + 9) % 12;
  const long long doy = (153 * mp + 2) / 5 + static_cast<long long>(day) - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long long days = era * 146097 + doe - 719468;
  return days * 86400 + static_cast<long long>(hours) * 3600 + static_cast<long long>(minutes) * 60 +
         static_cast<long long>(seconds);
}
