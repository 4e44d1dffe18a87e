/*
 * Drives the ADC controller and the range calibrator switches against a simulated FPGA and
 * compares register words, conversion counts and scaled voltages. The ADC fixture builds seventeen
 * register handles and a control register, then hands them to the controller by raw pointer. The
 * simulator supplies the input voltage, and the tests follow it through the raw reading and the
 * scaling for channel and board revision. The calibrator test applies its steps to one object, so
 * their order matters.
 */
#include <cmath>

#include "src/hardware/motherboard/MotherboardADCCtrl.h"
#include "src/hardware/motherboard/MotherboardDACCtrl.h"
#include "src/hardware/motherboard/tests/mbFixture.h"

namespace {

// The registers the motherboard assembly hands to the ADC controller.
struct AdcRegisters {
  AdcRegisters() {
    for (int i = 0; i < 14; ++i) {
      // The fourteen conversion registers lie two bytes apart, from offset 0x16 to 0x30, just
      // below the control word at 0x32.
      test[i] = std::make_unique<MemMapAddress>(MB_FPGA_BASE + 0x16 + 2 * i, Address::RW, 0);
      handles[i] = std::make_unique<PassThruAddressHandle<UINT16>>(test[i].get());
    }
    test[14] = std::make_unique<MemMapAddress>(MB_FPGA_BASE + 0xD2, Address::WO, 0);
    test[15] = std::make_unique<MemMapAddress>(MB_FPGA_BASE + 0xD4, Address::RW, 0);
    test[16] = std::make_unique<MemMapAddress>(MB_FPGA_BASE + 0xD6, Address::RW, 0);
    for (int i = 14; i < 17; ++i) handles[i] = std::make_unique<PassThruAddressHandle<UINT16>>(test[i].get());
    for (int i = 0; i < 17; ++i) list[i] = handles[i].get();
  }
  // The handles point into these registers and the list points at the handles, so this declaration
  // order lets the handles be destroyed before what they refer to.
  std::unique_ptr<MemMapAddress> test[17];
  std::unique_ptr<PassThruAddressHandle<UINT16>> handles[17];
  AddressHandle* list[17];
  MemMapAddress control{MB_FPGA_BASE + 0x32, Address::WO, 0};
};

class ADCCtrlTest : public MotherboardTest {
 protected:
  // Must stay declared before the controller, which is constructed from pointers into it.
  AdcRegisters regs;
  MotherboardADCCtrl adc{regs.list, &regs.control};
};

TEST_F(ADCCtrlTest, ConstructionSetsTheControlLines) {
  EXPECT_EQ(fpga.written(0x32), 0x000E);
  EXPECT_EQ(fpga.writeCount(0x32), 5u);
  EXPECT_EQ(fpga.cwAdcResetPulses(0), 0u);
}

TEST_F(ADCCtrlTest, CwEnableConfiguresBothAdcsAndDisableOnlyClearsTheEnable) {
  adc.cwEnable(true);
  // Enabling adds bit 4 to the idle word: 0x000E becomes 0x001E.
  EXPECT_EQ(fpga.written(0x32), 0x001E);
  const std::vector<uint16_t> words = {0x0100, 0x1044, 0x2030};
  EXPECT_EQ(fpga.cwAdcConfigWords(0), words);
  EXPECT_EQ(fpga.cwAdcConfigWords(1), words);
  EXPECT_EQ(fpga.cwAdcResetPulses(0), 1u);
  EXPECT_EQ(fpga.cwAdcResetPulses(1), 1u);

  adc.cwEnable(false);
  EXPECT_EQ(fpga.written(0x32), 0x000E);
  EXPECT_EQ(fpga.cwAdcConfigWords(0).size(), 3u);
  EXPECT_EQ(fpga.cwAdcResetPulses(0), 1u);
  // The count covers the whole test, enabling and disabling together.
  EXPECT_EQ(fpga.writeCount(0xD4), 3u);
}

TEST_F(ADCCtrlTest, RawVoltsAreUnsigned16BitFractionsOf2V5) {
  // Code 0x8000 is 32768 * 2.5 / 65536 = 1.25 V; read as a signed number it would come out
  // negative. Full scale stays one step below 2.5 V.
  struct Case {
    UINT16 raw;
    float volts;
  } cases[] = {{0x8000, 1.25f}, {0xFFFF, static_cast<float>(65535 * 2.5 / 65536)}, {0x0000, 0.0f}, {0x0001, 2.5f / 65536}};
  for (const Case& c : cases) {
    fpga.setTestAdcVolts(11, c.raw * 2.5 / 65536.0);
    const unsigned before = fpga.testAdcConversions();
    EXPECT_EQ(adc.getTestADCInRawVolts(regs.list[11]), c.volts) << c.raw;
    EXPECT_EQ(fpga.testAdcConversions() - before, 2u) << "two conversions, the second is read";
  }
}

TEST(ADCCtrlScaling, PerChannelAndRevision) {
  using C = MotherboardADCCtrl;
  // The two negative supplies depend on the revision. For MINUS_5V at 2.0 V, revision 1 gives 2.0
  // * 4.4 - 11.22 = -2.42 and revision 2 gives 2.0 * 6.94 - 14.85 = -0.97.
  struct Case {
    C::ADCChannel channel;
    float v;
    signed char revision;
    double expected;
  } cases[] = {
      {C::PLUS_1_5V, 1.5f, 1, 1.5},           {C::PLUS_2_5V, 1.25f, 1, 2.5},
      {C::PLUS_3_3V, 1.65f, 2, 3.3},          {C::PLUS_5V, 1.0f, 1, 4.4},
      {C::PLUS_12V, 1.5f, 1, 11.7},           {C::FAN, 1.0f, 3, 7.8},
      {C::MINUS_5V, 2.0f, 1, -2.42},          {C::MINUS_5V, 2.0f, 2, -0.97},
      {C::MINUS_12V, 2.0f, 1, -6.84},         {C::MINUS_12V, 2.0f, 2, -4.06},
      {C::REF_TP1, 2.263f, 1, 9.5},           {C::REF_TP2, 1.263f, 1, 0.0},
      {C::BATTERY_MONITOR, 1.0f, 1, 3.0},     {C::INTERNAL_HALF_SCALE, 1.25f, 1, 1.25},
      {C::INTERNAL_ZERO_SCALE, 0.0f, 1, 0.0}, {C::INTERNAL_FULL_SCALE, 2.4f, 1, 2.4},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(C::ScaleTestADC(c.channel, c.v, c.revision), c.expected, 2e-5)
        << c.channel << " rev " << int(c.revision);
}

TEST_F(ADCCtrlTest, GetTestADCUsesTheRevisionSource) {
  fpga.setTestAdcVolts(6, 2.0);
  // Rounds to the nearest ADC code first: 2.0 V is 52428.8 steps, so code 52429, or about
  // 2.0000076 V. Multiplied by 4.4 that difference is about 3.4e-5, more than the tolerance below.
  const double v = std::floor(2.0 * 65536 / 2.5 + 0.5) * 2.5 / 65536;
  EXPECT_NEAR(adc.getTestADC(MotherboardADCCtrl::MINUS_5V), v * 4.4 - 11.22, 1e-5) << "revision 1 without a source";
  adc.SetRevisionSource([] { return static_cast<signed char>(2); });
  EXPECT_NEAR(adc.getTestADC(MotherboardADCCtrl::MINUS_5V), v * 6.94 - 14.85, 1e-5);
}

TEST_F(ADCCtrlTest, ChannelOutsideTheTableConvertsNothing) {
  const unsigned before = fpga.testAdcConversions();
  // Both values lie just outside the table of channels 0 to 13; slot 14 of the register list is
  // the 0xD2 register, not a conversion channel.
  EXPECT_EQ(adc.getTestADC(static_cast<MotherboardADCCtrl::ADCChannel>(14)), 0.0f);
  EXPECT_EQ(adc.getTestADC(static_cast<MotherboardADCCtrl::ADCChannel>(-1)), 0.0f);
  EXPECT_EQ(fpga.testAdcConversions(), before);
}

// ---- range calibrator switches

TEST_F(MotherboardTest, RangeCalibratorSwitches) {
  MotherboardDACCtrl dac(0x400000D0);
  EXPECT_EQ(fpga.writeCount(0xD0), 2u) << "bits 5 and 6 written at construction";
  EXPECT_EQ(fpga.written(0xD0), 0x0000);
  dac.rangeCalEnable(true);
  dac.rangeCalInputAttenEnable(true);
  EXPECT_EQ(fpga.written(0xD0), 0x0011);
  // Each word builds on the one before. Channel B sets bit 1, giving 0x0013, and the unknown
  // channel 5 clears it as channel A does, so B is selected again before A is tried.
  struct Step {
    bool (*op)(MotherboardDACCtrl&);
    UINT16 word;
  } steps[] = {
      {[](MotherboardDACCtrl& d) { return d.rangeCalChopSource(CHANNEL_B); }, 0x0013},
      {[](MotherboardDACCtrl& d) { return d.rangeCalChopSource(static_cast<channel_t>(5)); }, 0x0011},
      {[](MotherboardDACCtrl& d) { return d.rangeCalChopSource(CHANNEL_B); }, 0x0013},
      {[](MotherboardDACCtrl& d) { return d.rangeCalChopSource(CHANNEL_A); }, 0x0011},
      {[](MotherboardDACCtrl& d) { return d.rangeCalZero(true); }, 0x0015},
      {[](MotherboardDACCtrl& d) { return d.rangeCalOutputGainEnable(true); }, 0x001D},
      {[](MotherboardDACCtrl& d) { return d.rangeCalEnable(false); }, 0x001C},
      {[](MotherboardDACCtrl& d) { return d.rangeCalInputAttenEnable(false); }, 0x000C},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(s.op(dac));
    EXPECT_EQ(fpga.written(0xD0), s.word);
  }
}

}  // namespace
