// The blit engine's colour expansion against the pixel layout the controller documents: every
// byte of display memory after an operation, over depths, clipping, transparency and sources
// that run out; block reads of display memory against single reads.
#include "sim/lcd/lcdController.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/bus.h"

namespace {

using sim::LcdController;
namespace reg = sim::lcdreg;

constexpr int kW = LcdController::kWidth, kH = LcdController::kHeight;

void wr(UINT32 offset, UINT32 value) { busWrite32(sim::LCD_REG_BASE + offset, value); }

// Display memory as the controller documents it, one pixel written at a time.
struct Model {
  std::vector<uint8_t> mem;
  int depth = 8;
  void put(uint32_t frame, int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= kW || y >= kH) return;
    const uint64_t row = uint64_t(frame) + uint64_t(y) * (kW * depth / 8);
    if (depth == 8) {
      if (row + x < mem.size()) mem[row + x] = uint8_t(colour);
    } else if (depth == 16) {
      const uint64_t a = row + 2 * uint64_t(x);
      if (a + 1 < mem.size()) {
        mem[a] = uint8_t(colour >> 8);  // big-endian pixel word
        mem[a + 1] = uint8_t(colour);
      }
    } else {
      const uint64_t a = row + uint64_t(x) / 2;  // the even pixel in the high nibble
      if (a < mem.size()) mem[a] = (x & 1) ? uint8_t((mem[a] & 0xF0) | (colour & 0xF))
                                           : uint8_t((mem[a] & 0x0F) | ((colour & 0xF) << 4));
    }
  }
};

struct Case {
  const char* what;
  int op;  // 1: from the data port, 2: from display memory
  int depth;
  int x, y, w, h;
  bool transparent;
  int words;         // op 1: words written to the port (fewer than the blit needs: it stops)
  uint32_t src;      // op 2: source offset
  uint32_t stride;   // op 2: bytes per source row
};

class LcdBlit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(OK, lcd.map());
    // A pattern that any misplaced or missing write shows.
    model.mem.resize(sim::LCD_MEM_SIZE);
    std::vector<UINT32> words(sim::LCD_MEM_SIZE / 4);
    uint32_t s = 12345;
    for (size_t i = 0; i < model.mem.size(); ++i) {
      s = s * 1103515245u + 12345u;
      model.mem[i] = uint8_t(s >> 16);
    }
    for (size_t i = 0; i < words.size(); ++i)
      words[i] = UINT32(model.mem[4 * i]) << 24 | UINT32(model.mem[4 * i + 1]) << 16 |
                 UINT32(model.mem[4 * i + 2]) << 8 | model.mem[4 * i + 3];
    busWriteBlock32(sim::LCD_MEM_BASE, words.data(), words.size());
  }
  void TearDown() override { lcd.unmap(); }

  void run(const Case& c) {
    constexpr uint32_t fg = 0xA5C3, bg = 0x5A3C, frame = 0x400;
    model.depth = c.depth;
    wr(reg::DEPTH, UINT32(c.depth));
    wr(reg::BLT_CTRL, 2);  // an empty port
    const int perRow = c.op == 1 ? (c.w + 15) / 16 : int(c.stride / 2);
    std::vector<uint16_t> port;
    uint32_t s = 777;
    for (int i = 0; i < c.words; ++i) {
      s = s * 1103515245u + 12345u;
      port.push_back(uint16_t(s >> 12));
      wr(reg::BLT_DATA, port.back());
    }
    wr(reg::BLT_OP, UINT32(c.op));
    wr(reg::BLT_DST, frame);
    wr(reg::BLT_DST_XY, UINT32(c.x) | UINT32(c.y) << 16);
    wr(reg::BLT_SIZE, UINT32(c.w) | UINT32(c.h) << 16);
    wr(reg::BLT_FG, fg);
    wr(reg::BLT_BG, bg);
    wr(reg::BLT_FLAGS, c.transparent ? 1 : 0);
    wr(reg::BLT_SRC, c.src);
    wr(reg::BLT_SRC_STRIDE, c.stride);
    // The expected memory: the source read before any pixel is written (op 2 reads memory that
    // the blit does not overlap in these cases).
    const std::vector<uint8_t> before = model.mem;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const int k = y * perRow + x / 16;
        uint16_t word;
        if (c.op == 1) {
          if (k >= int(port.size())) goto done;
          word = port[size_t(k)];
        } else {
          const uint64_t a = uint64_t(c.src) + 2 * uint64_t(k);
          if (a + 1 >= before.size()) goto done;
          word = uint16_t(before[a] << 8 | before[a + 1]);
        }
        const int bit = x % 16;
        const uint8_t byte = bit < 8 ? uint8_t(word) : uint8_t(word >> 8);
        if ((byte >> (7 - bit % 8)) & 1) model.put(frame, c.x + x, c.y + y, fg);
        else if (!c.transparent) model.put(frame, c.x + x, c.y + y, bg);
      }
  done:
    wr(reg::BLT_CTRL, 1);
  }

  LcdController lcd;
  Model model;
};

TEST_F(LcdBlit, ColourExpansionWritesTheDocumentedPixels) {
  const Case cases[] = {
      {"8 bpp, partial last word", 1, 8, 3, 5, 37, 4, false, 12, 0, 0},
      {"8 bpp transparent, clipped right and bottom", 1, 8, 300, 236, 40, 7, true, 21, 0, 0},
      {"8 bpp, wholly off the panel", 1, 8, 330, 10, 16, 2, false, 2, 0, 0},
      {"8 bpp, the port runs out mid-blit", 1, 8, 10, 20, 32, 3, false, 3, 0, 0},
      {"16 bpp, clipped right", 1, 16, 310, 1, 20, 3, false, 6, 0, 0},
      {"4 bpp transparent, odd start", 1, 4, 7, 9, 19, 2, true, 4, 0, 0},
      {"8 bpp from memory, padded rows", 2, 8, 50, 60, 40, 4, false, 0, 0x30000, 8},
      {"8 bpp from memory, transparent", 2, 8, 1, 2, 24, 5, true, 0, 0x31000, 4},
      {"16 bpp from memory", 2, 16, 100, 100, 33, 3, false, 0, 0x32000, 6},
      {"8 bpp, the source runs off display memory", 2, 8, 0, 0, 64, 4, false, 0,
       sim::LCD_MEM_SIZE - 20, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run(c);
    int wrong = 0, first = -1;
    for (size_t i = 0; i < model.mem.size(); ++i)
      if (lcd.memByte(UINT32(i)) != model.mem[i]) {
        if (first < 0) first = int(i);
        ++wrong;
      }
    EXPECT_EQ(0, wrong) << "first wrong byte at " << first;
    if (wrong) {  // the next case starts from what the controller holds
      for (size_t i = 0; i < model.mem.size(); ++i) model.mem[i] = lcd.memByte(UINT32(i));
    }
  }
}

// A block read of display memory holds what single reads of each unit give, and both what the
// memory holds (big-endian units, all ones past its end): from any byte, in bursts longer than
// one device call.
TEST_F(LcdBlit, BlockReadsGiveWhatSingleReadsGive) {
  struct Read {
    int width;
    UINT32 offset;
    size_t count;
  } reads[] = {{4, 0, 19200},   {4, 76800, 1000}, {4, 2, 300},  {4, sim::LCD_MEM_SIZE - 8, 4},
               {2, 1, 700},     {1, 3, 1025},     {4, 0x100, 1}};
  for (const Read& r : reads) {
    const UINT32 at = sim::LCD_MEM_BASE + r.offset;
    std::vector<UINT32> block(r.count), single(r.count), held(r.count);
    for (size_t i = 0; i < r.count; ++i) {
      const UINT32 a = at + UINT32(i) * UINT32(r.width);
      single[i] = r.width == 4 ? busRead32(a) : r.width == 2 ? busRead16(a) : busRead8(a);
      const size_t o = r.offset + i * size_t(r.width);
      held[i] = r.width == 4 ? 0xFFFFFFFFu : (1u << (8 * r.width)) - 1;
      if (o + size_t(r.width) <= model.mem.size()) {
        held[i] = 0;
        for (int k = 0; k < r.width; ++k) held[i] = held[i] << 8 | model.mem[o + size_t(k)];
      }
    }
    if (r.width == 4) {
      busReadBlock32(at, block.data(), r.count);
    } else if (r.width == 2) {
      std::vector<UINT16> h(r.count);
      busReadBlock16(at, h.data(), r.count);
      block.assign(h.begin(), h.end());
    } else {
      std::vector<UINT8> b(r.count);
      busReadBlock8(at, b.data(), r.count);
      block.assign(b.begin(), b.end());
    }
    EXPECT_EQ(block, held) << r.width << " bytes x " << r.count << " at " << r.offset;
    EXPECT_EQ(single, held) << r.width << " bytes x " << r.count << " at " << r.offset;
  }
}

}  // namespace
