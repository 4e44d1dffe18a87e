/*
 * Reads the board's supply, fan and reference voltages and runs the start-up sequence of the CW
 * ADCs. getTestADC checks the channel, converts through getTestADCInRawVolts and passes the volts
 * to ScaleTestADC, which needs the revision for the two negative rails. The register handles are
 * borrowed and must outlive this object; only the five one-bit control handles are owned here.
 */
#include "src/hardware/motherboard/MotherboardADCCtrl.h"

#include "framework/logging.h"

MotherboardADCCtrl::MotherboardADCCtrl(AddressHandle* const handles[17], Address* control) {
  for (int i = 0; i < NUM_TEST_CHANNELS; ++i) channels_[i] = handles[i];
  strobe_ = handles[14];
  configA_ = handles[15];
  configB_ = handles[16];
  for (UINT16 i = 0; i < 5; ++i) bit_[i] = std::make_unique<MaskedAddressHandle<UINT16>>(control, i, 1);
  bit_[0]->Write(static_cast<UINT16>(0));
  bit_[1]->Write(static_cast<UINT16>(1));
  bit_[2]->Write(static_cast<UINT16>(1));
  bit_[3]->Write(static_cast<UINT16>(1));
  bit_[4]->Write(static_cast<UINT16>(0));
}

MotherboardADCCtrl::~MotherboardADCCtrl() = default;

void MotherboardADCCtrl::cwAdcInitialise() {
  // Both lines are low before either rises, so the two resets overlap.
  bit_[2]->Write(static_cast<UINT16>(0));
  bit_[3]->Write(static_cast<UINT16>(0));
  bit_[2]->Write(static_cast<UINT16>(1));
  bit_[3]->Write(static_cast<UINT16>(1));
  static const UINT16 kConfig[3] = {0x0100, 0x1044, 0x2030};
  for (UINT16 word : kConfig) {
    // Both registers hold the word before the single strobe that follows, so one strobe serves
    // both converters.
    configA_->Write(word);
    configB_->Write(word);
    strobe_->Write(static_cast<UINT16>(1));
    micro_delay(20);
  }
}

void MotherboardADCCtrl::cwEnable(bool on) {
  bit_[4]->Write(static_cast<UINT16>(on ? 1 : 0));
  if (on) cwAdcInitialise();
}

float MotherboardADCCtrl::getTestADCInRawVolts(AddressHandle* channel) {
  // The second conversion's result is the one read.
  channel->Write(static_cast<UINT16>(0));
  micro_delay(500);
  channel->Write(static_cast<UINT16>(0));
  micro_delay(500);
  UINT16 r = 0;
  channel->Read(r);
  // Code 0x8000 gives 32768 * 2.5 / 65536 = 1.25 V; the highest code, 0xFFFF, stays just under 2.5
  // V.
  const double v = r * 2.5 / 65536.0;
  corvid1_printf(3, "SelfTest ADC read 0x%X, %f", r, v);
  return static_cast<float>(v);
}

float MotherboardADCCtrl::ScaleTestADC(ADCChannel channel, float volts, signed char revision) {
  const double v = volts;
  switch (channel) {
    case PLUS_1_5V:
    case INTERNAL_HALF_SCALE:
    case INTERNAL_ZERO_SCALE:
    case INTERNAL_FULL_SCALE:
      return volts;
    case PLUS_2_5V:
    case PLUS_3_3V:
      return volts + volts;
    case PLUS_5V:
      return static_cast<float>(v * 4.4);
    case PLUS_12V:
    case FAN:
      return static_cast<float>(v * 7.8);
    // The offset lets a converter that reads 0 to 2.5 V report a negative rail: at revision 2,
    // 1.42 V becomes 1.42 * 6.94 - 14.85, about -5.0 V.
    case MINUS_5V:
      return static_cast<float>(revision == 1 ? v * 4.4 - 11.22 : v * 6.94 - 14.85);
    case MINUS_12V:
      return static_cast<float>(revision == 1 ? v * 7.8 - 22.44 : v * 13.12 - 30.3);
    case REF_TP1:
    case REF_TP2:
      return static_cast<float>((v - 1.263) * 9.5);
    case BATTERY_MONITOR:
      return volts * 3.0f;
    default:
      return 0.0f;
  }
}

float MotherboardADCCtrl::getTestADC(ADCChannel channel) {
  if (channel < 0 || channel >= NUM_TEST_CHANNELS) return 0.0f;
  const signed char revision = revision_ ? revision_() : 1;
  const float v = getTestADCInRawVolts(channels_[channel]);
  const float scaled = ScaleTestADC(channel, v, revision);
  corvid1_printf(3, " ,%f\n", scaled);
  return scaled;
}
