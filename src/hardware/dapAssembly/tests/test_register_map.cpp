/*
 * Checks the register field table and the objects built from it, from a named field down to the
 * word on the board. The fixture attaches a simulated bench and builds a DAPAssembly on board 0;
 * its tests write through GetField() or the LatchManager, then compare the word the board recorded
 * or the value read back. Fields of one register object share a shadow, so writing one field sends
 * its neighbours' bits along. The table test at the end needs no board: it gives small tables to a
 * compile-time check and counts the names in the real one.
 */
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPRegisterMap.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>

namespace {

class RegisterMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bench = sim::dapAttach(dapTestSettings());
    ASSERT_NE(nullptr, bench);
    a = std::make_unique<DAPAssembly>(&latches, 0);
    ASSERT_EQ(3u, a->GetHardwareStatus());
  }
  UINT32 read(const char* key) {
    UINT32 v = 0;
    a->GetField(key)->Read(v);
    return v;
  }
  // Members are destroyed in reverse order, so the assembly goes first, while the latch manager it
  // was given and the simulated bench still exist.
  std::unique_ptr<sim::DapBench> bench;
  LatchManager latches;
  std::unique_ptr<DAPAssembly> a;
};

// Each case acts through the board's handles and checks what reached the FPGA (or what a read
// gave back).
TEST_F(RegisterMapTest, FieldsShareOrKeepTheirRegisterObjects) {
  struct Case {
    const char* what;
    std::function<void(DAPAssembly&, sim::DapBoard&)> act;
    std::function<void(DAPAssembly&, sim::DapBoard&)> check;
  };
  sim::DapBoard& board = *bench->board(0);
  // The rows run in order on one assembly, so shadows carry over from row to row. In the
  // run_acquire row, 0x1D is 7 << 2 plus bit 0: setting the run bit resends the debug value, which
  // no row here has written.
  const Case cases[] = {
      {"pre_fill masks to 20 bits and keeps the rest of its shadow",
       [](DAPAssembly& d, sim::DapBoard&) { d.GetField("pre_fill")->Write(UINT32{0x1FFFFE}); },
       [this](DAPAssembly& d, sim::DapBoard& b) {
         // Bit 20 of 0x1FFFFE lies outside the 20-bit mask; 0xFFFFE is what remains.
         EXPECT_EQ(0xFFFFEu, b.bar1Written(0x008));
         EXPECT_EQ(0xFFFFEu, read("pre_fill"));
         // The Cmd field at the same offset is a separate object: its shadow is untouched.
         UINT32 cmd = 1;
         d.GetField("Acq Pre Trig Count Cmd")->Read(cmd);
         EXPECT_EQ(0u, cmd);
       }},
      {"run_acquire after debug = 7 sends 0x1D",
       [](DAPAssembly& d, sim::DapBoard&) { d.GetField("run_acquire")->Write(UINT32{1}); },
       [](DAPAssembly&, sim::DapBoard& b) { EXPECT_EQ(0x1Du, b.bar1Written(0x020)); }},
      {"a write-only field reads its shadow, starting from 0x18",
       [](DAPAssembly&, sim::DapBoard& b) { b.setBar1ReadValue(0x000, 0xFFFFFFFF); },
       [this](DAPAssembly& d, sim::DapBoard&) {
         EXPECT_EQ(0u, read("DSP Link Fifo Ctrl"));
         d.GetField("Acq Link Enable Cmd")->Write(UINT32{1});
         // The shadow's 0x18 gains bit 9 here and bit 7 below, giving 0x218 and then 0x298. The
         // all-ones word preset on the board would show up at once if these reads went to the
         // hardware.
         EXPECT_EQ(0x218u, bench->board(0)->bar1Written(0x000));
         d.GetField("DSP Link Fifo Ctrl")->Write(UINT32{1});
         EXPECT_EQ(1u, read("DSP Link Fifo Ctrl"));
         EXPECT_EQ(0x298u, bench->board(0)->bar1Written(0x000));
       }},
      {"the read-only object at 0x040 ignores writes; thresholds reach the write-only one",
       [](DAPAssembly& d, sim::DapBoard& b) {
         b.setBar1ReadValue(0x040, 0x00000100);
         d.GetField("captured")->Write(UINT32{0});
         d.GetField("DSP Link Fifo Status")->Write(UINT32{7});
       },
       [this](DAPAssembly& d, sim::DapBoard& b) {
         EXPECT_EQ(0u, b.bar1Written(0x040));
         EXPECT_EQ(1u, read("captured"));
         d.GetField("upper_gain_switching_threshold")->Write(UINT32{0x3FFF});
         d.GetField("lower_gain_switching_threshold")->Write(UINT32{0x2001});
         // The second write keeps the first one's bits: 0x2001 << 16 | 0x3FFF.
         EXPECT_EQ(0x20013FFFu, b.bar1Written(0x040));
         EXPECT_EQ(1u, read("captured"));  // the status object still reads the board
       }},
      {"a bit field of a read-write register reads the hardware",
       [](DAPAssembly&, sim::DapBoard& b) { b.setBar0Word(0x714, 0x00000A07); },
       [this](DAPAssembly&, sim::DapBoard&) { EXPECT_EQ(0xA07u, read("DSP DIV0")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.act(*a, board);
    c.check(*a, board);
  }
}

TEST_F(RegisterMapTest, RegistersEveryNamedFieldUnderItsChannelName) {
  DAPAssembly b(&latches, 1);
  ASSERT_EQ(3u, b.GetHardwareStatus());
  // The count is for one board, although two assemblies have registered by now.
  EXPECT_EQ(172, dap::latchCount());
  ASSERT_TRUE(latches.SetActive("DAP pre_fill"));
  ASSERT_TRUE(latches.SetActive("DAP2 pre_fill"));
  ASSERT_TRUE(latches.SetActive("DAP2 acquisition_buffer_1_base_address"));
  EXPECT_FALSE(latches.SetActive("DAP temperature sensor command"));  // no latch name
  // The refused name leaves the selection alone, so the value goes to the last name accepted, at
  // 0x820 of the second board.
  ASSERT_TRUE(latches.SetValue(0x12345));
  EXPECT_EQ(0x12345u, bench->board(1)->bar1Written(0x820));
  EXPECT_EQ(0u, bench->board(0)->bar1Written(0x820));
  ASSERT_TRUE(latches.SetActive("DAP2 pre_fill"));
  ASSERT_TRUE(latches.SetValue(0x55));
  EXPECT_EQ(0x55u, bench->board(1)->bar1Written(0x008));
  EXPECT_EQ(0u, bench->board(0)->bar1Written(0x008));
}

TEST(RegisterMapTable, RefusesADuplicateNameAndOverlappingFieldsOfOneObject) {
  using dap::B1;
  using dap::RO;
  using dap::WO;
  // Bits 3..0 at offset 0x40 may be used twice because "a" belongs to object 0 and "b" to object
  // 1; "c" shares object 0 with "a" but takes bits 7..4.
  constexpr dap::Field sound[] = {{B1, 0x40, RO, 0, 3, 0, "a", true}, {B1, 0x40, WO, 1, 3, 0, "b", true},
                                  {B1, 0x40, RO, 0, 7, 4, "c", true}};
  constexpr dap::Field twice[] = {{B1, 0x40, RO, 0, 3, 0, "a", true}, {B1, 0x44, RO, 0, 3, 0, "a", true}};
  // Both fields claim bit 4 of the same object.
  constexpr dap::Field overlap[] = {{B1, 0x40, RO, 0, 4, 0, "a", true}, {B1, 0x40, RO, 0, 7, 4, "b", true}};
  // The bits are disjoint, but one object cannot be read-only and write-only at once.
  constexpr dap::Field mixed[] = {{B1, 0x40, RO, 0, 3, 0, "a", true}, {B1, 0x40, WO, 0, 7, 4, "b", true}};
  static_assert(dap::tableIsSound(sound));
  static_assert(!dap::tableIsSound(twice));
  static_assert(!dap::tableIsSound(overlap));
  static_assert(!dap::tableIsSound(mixed));
  // The board's table: names are unique across both parts once the buffer number is filled in.
  std::set<std::string> names;
  for (const dap::Field& f : dap::kFields)
    if (f.latch) {
      EXPECT_TRUE(names.insert(f.key).second) << f.key;
    }
  // The keys of the buffer fields are printf formats, completed with the buffer number before they
  // are compared.
  for (int b = 0; b < dap::kBuffers; ++b) {
    for (const dap::Field& f : dap::kBufferFields) {
      char n[64];
      std::snprintf(n, sizeof n, f.key, b);
      EXPECT_TRUE(names.insert(n).second) << n;
    }
  }
  EXPECT_EQ(172u, names.size());
}

}  // namespace
