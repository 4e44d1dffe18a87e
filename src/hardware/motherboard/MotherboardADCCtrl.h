// The motherboard's ADCs: the CW ADCs of both channels (reset lines, enable, configuration
// sequence) and the 16-bit test ADC behind fourteen channel registers (supply rails, fan,
// reference test points, battery monitor, internal scale points). No lock: callers keep test ADC
// reads to one task at a time.
#pragma once
#include <functional>
#include <memory>

#include "src/hardware/Address.h"
#include "src/hardware/AddressHandle.h"

class MotherboardADCCtrl {
 public:
  enum ADCChannel : INT32 {
    PLUS_1_5V = 0,
    PLUS_2_5V = 1,
    PLUS_3_3V = 2,
    PLUS_5V = 3,
    PLUS_12V = 4,
    FAN = 5,
    MINUS_5V = 6,
    MINUS_12V = 7,
    REF_TP1 = 8,
    REF_TP2 = 9,
    BATTERY_MONITOR = 10,
    INTERNAL_HALF_SCALE = 11,
    INTERNAL_ZERO_SCALE = 12,
    INTERNAL_FULL_SCALE = 13,
    NUM_TEST_CHANNELS = 14
  };

  // The motherboard hardware revision the scaling of channels 6 and 7 depends on.
  using RevisionSource = std::function<signed char()>;

  // handles: the 14 test channel registers (channel 0 first), the CW ADC configuration strobe and
  // the configuration words of CW ADC A and B. control: the write-only ADC control register.
  // Writes bit 0 = 0, bit 1 = 1, bit 2 = 1, bit 3 = 1, bit 4 = 0.
  MotherboardADCCtrl(AddressHandle* const handles[17], Address* control);
  virtual ~MotherboardADCCtrl();
  MotherboardADCCtrl(const MotherboardADCCtrl&) = delete;
  MotherboardADCCtrl& operator=(const MotherboardADCCtrl&) = delete;

  // The motherboard assembly installs this; without it revision 1 is assumed.
  void SetRevisionSource(RevisionSource source) { revision_ = std::move(source); }

  // Pulses both CW ADC reset lines, then strobes the three configuration words into both ADCs.
  void cwAdcInitialise();
  // true: enable, then cwAdcInitialise; false: only clears the enable.
  void cwEnable(bool on);

  // One test ADC conversion on a channel register, in volts at the converter input.
  float getTestADCInRawVolts(AddressHandle* channel);
  // The scaled value of a test channel; 0.0 without a conversion for a channel outside 0-13.
  float getTestADC(ADCChannel channel);

  // The scaling of a test channel's converter volts at a hardware revision.
  static float ScaleTestADC(ADCChannel channel, float volts, signed char revision);

 private:
  AddressHandle* channels_[NUM_TEST_CHANNELS];
  AddressHandle* strobe_;
  AddressHandle* configA_;
  AddressHandle* configB_;
  std::unique_ptr<MaskedAddressHandle<UINT16>> bit_[5];
  RevisionSource revision_;
};
