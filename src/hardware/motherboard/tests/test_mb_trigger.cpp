/*
 * Checks that the trigger controller turns selector codes into bit fields of two FPGA registers,
 * configuration and synchronisation, without disturbing neighbouring fields. The tests call a
 * setter, then look at the word last written, the number of writes and the log text; the getters
 * are checked by translating the fields back into codes. Construction itself writes both
 * registers, so later expectations start from that power-up state.
 */
#include <functional>

#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/hardware/motherboard/mbTypes.h"
#include "src/hardware/motherboard/tests/mbFixture.h"

namespace {

constexpr UINT32 kConfig = 0xBE;
constexpr UINT32 kSync = 0x1D4;

class TriggerTest : public MotherboardTest {
 protected:
  // Built on demand instead of as a member, because construction writes registers and logs: a test
  // can start its log capture before it or after it.
  std::unique_ptr<MotherboardTriggerControl> make() { return std::make_unique<MotherboardTriggerControl>(MB_FPGA_BASE); }
};

TEST_F(TriggerTest, PowerUpState) {
  LogCapture log(2);
  auto t = make();
  // External acquisition trigger, constant 0 out, calibration B from the trigger DAC, 50 ohm,
  // internal 1 digital; chop synchronisation on, everything else off.
  EXPECT_EQ(fpga.written(kConfig), 0x0000 | (1 << 2) | (1 << 4) | (1 << 6) | (5 << 7));
  EXPECT_EQ(fpga.configPulses(), 1u);
  EXPECT_EQ(fpga.written(kSync), 0x0010);
  EXPECT_EQ(log.count("trigOutSync"), 0) << "the field already held 0";
  EXPECT_EQ(log.count("trigSelect INT1_DIGITAL\n"), 1);
  EXPECT_EQ(log.count("MADTrigInSelect EXTernal\n"), 1);
}

TEST_F(TriggerTest, SelectorsMapCodesToFieldsAndLogThem) {
  using Op = std::function<void(MotherboardTriggerControl&)>;
  // Codes and field values often differ: trigger source 3 is stored as 5 and 4 as 6, and input
  // codes 0, 1, 2 become 1, 2, 0. Unknown codes fall back to a default. The trigOutSync rows run
  // 1, 2, 3, 0 because that setter logs a known code only when the field changes; from the
  // power-up value 0, each row is a change.
  struct Row {
    Op op;
    UINT32 reg;
    UINT16 mask;
    UINT16 field;  // unshifted
    const char* log;
  } rows[] = {
      {[](auto& t) { t.calDacTrigDacSel(2); }, kConfig, 0x0030, 3, "CALA_OC_CALB_OC \n"},
      {[](auto& t) { t.calDacTrigDacSel(1); }, kConfig, 0x0030, 1, "CalB-Trig calA-Range \n"},
      {[](auto& t) { t.calDacTrigDacSel(-4); }, kConfig, 0x0030, 1, "CalB-Trig calA-Range \n"},
      {[](auto& t) { t.trigSelect(0); }, kConfig, 0x0380, 0, "trigSelect EXTernal\n"},
      {[](auto& t) { t.trigSelect(1); }, kConfig, 0x0380, 1, "trigSelect INT1_ANALOG  \n"},
      {[](auto& t) { t.trigSelect(2); }, kConfig, 0x0380, 2, "trigSelect INT2_ANALOG\n"},
      {[](auto& t) { t.trigSelect(4); }, kConfig, 0x0380, 6, "trigSelect INT2_DIGITAL\n"},
      {[](auto& t) { t.trigSelect(3); }, kConfig, 0x0380, 5, "trigSelect INT1_DIGITAL\n"},
      {[](auto& t) { t.trigSelect(7); }, kConfig, 0x0380, 5, "trigSelect Default INT1_DIGITAL\n"},
      {[](auto& t) { t.trigOutSelect(0); }, kConfig, 0x000C, 0, "trigOutSelect 10MHz Timebase out\n"},
      {[](auto& t) { t.trigOutSelect(2); }, kConfig, 0x000C, 2, "trigOutSelect All 1's\n"},
      {[](auto& t) { t.trigOutSelect(3); }, kConfig, 0x000C, 3, "trigOutSelect Trig Source\n"},
      {[](auto& t) { t.trigOutSelect(1); }, kConfig, 0x000C, 1, "trigOutSelect All 0's\n"},
      {[](auto& t) { t.trigOutSelect(8); }, kConfig, 0x000C, 1, "Default trigOutSelect\n"},
      {[](auto& t) { t.MADTrigInSelect(0); }, kConfig, 0x0003, 1, "MADTrigInSelect INTernal1  \n"},
      {[](auto& t) { t.MADTrigInSelect(1); }, kConfig, 0x0003, 2, "MADTrigInSelect INTernal2\n"},
      {[](auto& t) { t.MADTrigInSelect(2); }, kConfig, 0x0003, 0, "MADTrigInSelect EXTernal\n"},
      {[](auto& t) { t.MADTrigInSelect(5); }, kConfig, 0x0003, 0, "MADTrigInSelect Default EXTernal\n"},
      {[](auto& t) { t.trigOutSync(1); }, kSync, 0x0003, 1, "trigOutSync Channel A\n"},
      {[](auto& t) { t.trigOutSync(2); }, kSync, 0x0003, 2, "trigOutSync Channel B\n"},
      {[](auto& t) { t.trigOutSync(3); }, kSync, 0x0003, 3, "trigOutSync Channel A & B\n"},
      {[](auto& t) { t.trigOutSync(0); }, kSync, 0x0003, 0, "trigOutSync Immediate\n"},
  };
  auto t = make();
  for (const Row& r : rows) {
    const UINT16 before = fpga.written(r.reg);
    // A new capture for each row, so the count below covers this one call.
    LogCapture log(2);
    r.op(*t);
    const UINT16 after = fpga.written(r.reg);
    // Finds the lowest set bit of the mask, which must not be zero or the loop would not end. For
    // trigSelect(4) the mask 0x0380 gives shift 7, and 0x0300 >> 7 is 6.
    int shift = 0;
    while (!((r.mask >> shift) & 1)) ++shift;
    EXPECT_EQ((after & r.mask) >> shift, r.field) << r.log;
    EXPECT_EQ(after & ~r.mask, before & ~r.mask) << r.log << ": other fields kept";
    EXPECT_EQ(log.count(r.log), 1) << r.log;
  }
}

TEST_F(TriggerTest, ReadersTranslateFieldsBack) {
  auto t = make();
  for (long s : {0L, 1L, 2L, 3L, 4L}) {
    t->trigSelect(s);
    EXPECT_EQ(t->getTrigSelect(), s);
  }
  // An unknown source is stored as the internal 1 digital field, so it reads back as code 3, not
  // as 9.
  t->trigSelect(9);
  EXPECT_EQ(t->getTrigSelect(), 3);
  struct { long in, out; } mad[] = {{0, 0}, {1, 1}, {2, 2}, {5, 2}};
  for (auto m : mad) {
    t->MADTrigInSelect(m.in);
    EXPECT_EQ(t->getMADTrigInSelect(), m.out) << m.in;
  }
  for (UINT16 s : {0, 1, 2, 3}) {
    t->trigOutSelect(s);
    EXPECT_EQ(t->getTrigOutSelect(), s);
  }
  // The getters log too. The expected texts follow from the last setter calls above: source 9
  // (default), input 5 (default) and output 3.
  LogCapture log(2);
  t->getTrigSelect();
  t->getMADTrigInSelect();
  t->getTrigOutSelect();
  EXPECT_EQ(log.count("getTrigSelect INT1_DIGITAL \n"), 1);
  EXPECT_EQ(log.count("getMADTrigInSelect EXTernal \n"), 1);
  EXPECT_EQ(log.count("getTrigOutSelect value 3\n"), 1);
}

TEST_F(TriggerTest, TrigOutSyncWritesOnlyOnChangeButTheDefaultEveryTime) {
  auto t = make();
  LogCapture log(2);
  unsigned writes = fpga.writeCount(kSync);
  t->trigOutSync(2);
  t->trigOutSync(2);
  EXPECT_EQ(fpga.writeCount(kSync) - writes, 1u);
  EXPECT_EQ(log.count("trigOutSync Channel B\n"), 1);
  // Counting starts again here. The second call with 9 finds the field already 0 and still writes
  // and logs, unlike a repeated known code.
  writes = fpga.writeCount(kSync);
  t->trigOutSync(9);
  t->trigOutSync(9);
  EXPECT_EQ(fpga.writeCount(kSync) - writes, 2u);
  EXPECT_EQ(log.count("Default trigOutSync Immediate\n"), 2);
  EXPECT_EQ(fpga.written(kSync) & 3, 0);
}

TEST_F(TriggerTest, PlainSetters) {
  auto t = make();
  // Rows build on each other. The 50 ohm and chop bits are on after construction, so they are
  // cleared first and then set again. Edge, chop and peak/CW take a nonzero number as on, while
  // trigChSyncSelect sets its bit for 3 and clears it for 2.
  struct Row {
    std::function<void(MotherboardTriggerControl&)> op;
    UINT32 reg;
    UINT16 bit;
    bool set;
  } rows[] = {
      {[](auto& x) { x.enable50OhmTrigInputImpedence(false); }, kConfig, 0x0040, false},
      {[](auto& x) { x.enable50OhmTrigInputImpedence(true); }, kConfig, 0x0040, true},
      {[](auto& x) { x.setEdge(5); }, kConfig, 0x0800, true},
      {[](auto& x) { x.setEdge(0); }, kConfig, 0x0800, false},
      {[](auto& x) { x.trigChSyncSelect(3); }, kSync, 0x0004, true},
      {[](auto& x) { x.trigChSyncSelect(2); }, kSync, 0x0004, false},
      {[](auto& x) { x.enableChopSync(0); }, kSync, 0x0010, false},
      {[](auto& x) { x.enableChopSync(2); }, kSync, 0x0010, true},
      {[](auto& x) { x.enablePeakCwExtTrigSync(7); }, kSync, 0x0020, true},
      {[](auto& x) { x.enablePeakCwExtTrigSync(0); }, kSync, 0x0020, false},
  };
  for (const Row& r : rows) {
    const UINT16 before = fpga.written(r.reg);
    r.op(*t);
    const UINT16 after = fpga.written(r.reg);
    EXPECT_EQ((after & r.bit) != 0, r.set) << std::hex << r.bit;
    EXPECT_EQ(after & ~r.bit, before & ~r.bit);
  }
  // Relies on the last 50 ohm row having switched the bit back on.
  EXPECT_TRUE(t->get50OhmTrigInputImpedence());
  t->toggleTrigOut();
  EXPECT_EQ(fpga.trigOutToggles(), 1u);
  // The toggle is a pulse: bit 3 must be back at 0 after the call, with one toggle counted.
  EXPECT_EQ(fpga.written(kSync) & 0x0008, 0);
  for (bool on : {true, false}) {
    fpga.setCwTriggerStatus(on);
    EXPECT_EQ(t->getCWTrigStatus(), on);
  }
}

}  // namespace
