// The battery-backed real-time clock behind the motherboard FPGA: packs and unpacks the BCD
// date-and-time words and runs the read and write handshakes. Waiting sleeps the caller one tick
// at a time, at most 100 ticks per wait. No lock: callers must not run two operations at once.
#pragma once
#include "src/hardware/AddressHandle.h"

class MotherboardRTCCtrl {
 public:
  // The four data words, control, state and two spare registers. Writes 0 to control.
  MotherboardRTCCtrl(AddressHandle* word0, AddressHandle* word1, AddressHandle* word2, AddressHandle* word3,
                     AddressHandle* control, AddressHandle* state, AddressHandle* spare0, AddressHandle* spare1);
  virtual ~MotherboardRTCCtrl();
  MotherboardRTCCtrl(const MotherboardRTCCtrl&) = delete;
  MotherboardRTCCtrl& operator=(const MotherboardRTCCtrl&) = delete;

  // Refuses (false, nothing written) any value out of range: weekday 1-7, day 1-31, month 1-12,
  // year 0-99, hours 0-23, minutes and seconds 0-59. false on a handshake time-out.
  bool SetRTC(unsigned long weekday, unsigned long day, unsigned long month, unsigned long year,
              unsigned long hours, unsigned long minutes, unsigned long seconds);
  // false on a handshake time-out (the outputs are then left alone).
  bool GetRTC(unsigned long* weekday, unsigned long* day, unsigned long* month, unsigned long* year,
              unsigned long* hours, unsigned long* minutes, unsigned long* seconds);

  // Seconds since 1970-01-01 00:00:00 of a clock reading (two-digit year in 2000-2099), taken as
  // standard time: no daylight-saving hour is added.
  static long long CalendarSeconds(unsigned long day, unsigned long month, unsigned long year,
                                   unsigned long hours, unsigned long minutes, unsigned long seconds);

 private:
  bool waitState(UINT16 wanted, UINT16& last);

  AddressHandle* word_[4];
  AddressHandle* control_;
  AddressHandle* state_;
};
