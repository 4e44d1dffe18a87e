// The simulated LCD controller: a 320 x 240 colour panel controller with 256 KB of display
// memory, a 256-entry colour look-up table, a frame clock and a bit-block-transfer engine.
//
// Bus face. Registers (32-bit, offsets from the register base, 0x40080000 on this board):
//   0x00 ID            read: 0x00001A05 (0 when the controller is absent)
//   0x04 CONFIG_SUM    read: checksum of the configuration the controller was strapped with
//   0x08 CLOCK_CTRL    write 1: start the pixel-clock PLL; 0: stop it
//   0x0C CLOCK_STATUS  read: bit 0 PLL locked
//   0x10 DEPTH         bits per pixel (4, 8 or 16); writable
//   0x14 PANEL_WIDTH   read: 320
//   0x18 PANEL_HEIGHT  read: 240
//   0x1C STRIDE        read: bytes per row at the current depth (panel width x depth / 8)
//   0x20 MEM_SIZE      read: bytes of display memory
//   0x24 START_ADDR    write: byte offset of the frame to show, taken at the next refresh;
//                      read: the offset shown now
//   0x28 FRAME_COUNT   read: refreshes since the clock started (59 a second)
//   0x2C SWIVEL        read: panel rotation in degrees (0)
//   0x30 LUT_INDEX     index of the next look-up table access (0 to 255)
//   0x34 LUT_DATA      0x00RRGGBB of entry LUT_INDEX; each access advances LUT_INDEX by one
//   0x40 BLT_CTRL      write bit 0: start the operation in BLT_OP; bit 1: empty the data port
//                      buffer. read bit 0: busy
//   0x44 BLT_OP        0 solid fill, 1 colour expansion from the data port buffer,
//                      2 colour expansion from display memory
//   0x48 BLT_DST       byte offset in display memory of the destination frame
//   0x4C BLT_DST_XY    x in bits 0-15, y in bits 16-31 (pixels)
//   0x50 BLT_SIZE      width in bits 0-15, height in bits 16-31 (pixels)
//   0x54 BLT_FG        foreground colour (solid fill colour)
//   0x58 BLT_BG        background colour
//   0x5C BLT_FLAGS     bit 0: transparent (zero source bits leave the destination)
//   0x60 BLT_SRC       byte offset in display memory of the source (operation 2)
//   0x64 BLT_SRC_STRIDE bytes per source row (even)
//   0x68 BLT_DATA      16-bit source words for operation 1, appended to the port buffer
// Colour-expansion source rows are whole 16-bit words; in each word the low byte holds the
// first eight pixels and the high byte the next eight, most significant bit first. In display
// memory a word is stored high byte first, so at an even byte offset o the pixels run through
// byte o + 1, then byte o. An operation completes inside the BLT_CTRL write that starts it.
// Display memory (byte-addressable, base 0x400C0000): wider accesses are big-endian; a block
// read is served in one burst.
//
// Backend face: the shown frame as colour indices and as RGB, saved as PNG or BMP; a wait for the
// next refresh; the depth; and the faults of a failing controller.
#pragma once
#include <array>
#include <chrono>
#include <mutex>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/device.h"

namespace sim {

constexpr UINT32 LCD_REG_BASE = 0x40080000;
constexpr UINT32 LCD_REG_SIZE = 0x100;
constexpr UINT32 LCD_MEM_BASE = 0x400C0000;
constexpr UINT32 LCD_MEM_SIZE = 256 * 1024;
constexpr UINT32 LCD_ID = 0x00001A05;
constexpr UINT32 LCD_FRAME_RATE = 59;

namespace lcdreg {
constexpr UINT32 ID = 0x00, CONFIG_SUM = 0x04, CLOCK_CTRL = 0x08, CLOCK_STATUS = 0x0C,
                 DEPTH = 0x10, PANEL_WIDTH = 0x14, PANEL_HEIGHT = 0x18, STRIDE = 0x1C,
                 MEM_SIZE = 0x20, START_ADDR = 0x24, FRAME_COUNT = 0x28, SWIVEL = 0x2C,
                 LUT_INDEX = 0x30, LUT_DATA = 0x34, BLT_CTRL = 0x40, BLT_OP = 0x44,
                 BLT_DST = 0x48, BLT_DST_XY = 0x4C, BLT_SIZE = 0x50, BLT_FG = 0x54,
                 BLT_BG = 0x58, BLT_FLAGS = 0x5C, BLT_SRC = 0x60, BLT_SRC_STRIDE = 0x64,
                 BLT_DATA = 0x68;
}  // namespace lcdreg

class LcdController {
 public:
  // The configuration checksum the board's controller library expects.
  static constexpr UINT32 kConfigChecksum = 0x5A3C0140;

  LcdController();
  ~LcdController();
  LcdController(const LcdController&) = delete;
  LcdController& operator=(const LcdController&) = delete;

  // Maps the register block and display memory at the board's addresses (or others).
  STATUS map(UINT32 regBase = LCD_REG_BASE, UINT32 memBase = LCD_MEM_BASE);
  void unmap();

  // ---- backend face ----
  static constexpr int kWidth = 320, kHeight = 240;
  // The shown frame: one colour index per pixel (at 16 bits per pixel the low byte of the
  // pixel word), row by row from the top.
  std::vector<UINT8> shownIndices() const;
  // The shown frame through the look-up table, 3 bytes per pixel (16 bits per pixel: RGB 565).
  std::vector<UINT8> shownRgb() const;
  bool savePng(const std::string& path) const;
  // The same as an uncompressed 24-bit BMP (rows bottom up).
  bool saveBmp(const std::string& path) const;
  // Blocks until the controller's next refresh has taken any pending start address.
  void waitRefresh();
  UINT32 startAddress() const;
  std::array<UINT8, 3> lut(int index) const;
  int lutWrites() const;
  UINT8 memByte(UINT32 offset) const;
  void setDepth(int bitsPerPixel);
  int depth() const;

  // Faults.
  void setAbsent(bool absent);
  void setChecksumMismatch(bool bad);
  void setClockNeverLocks(bool never);
  void setBlitStuck(bool stuck);
  // Display memory reported (MEM_SIZE) smaller than it is.
  void setReportedMemSize(UINT32 bytes);
  unsigned blits() const;

 private:
  class Regs;
  class Mem;
  friend class Regs;
  friend class Mem;
  bool readReg(UINT32 offset, UINT32& value);
  bool writeReg(UINT32 offset, UINT32 value);
  bool readMem(UINT32 offset, int width, UINT32& value);
  // A burst of readMem under one lock: the number of leading units read.
  size_t readMemBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count);
  bool writeMem(UINT32 offset, int width, UINT32 value);
  void refresh();  // takes the pending start address when a frame boundary has passed
  uint64_t frameNow() const;
  void runBlit();
  void putPixel(UINT32 frame, int x, int y, UINT32 colour);
  void fillRect(UINT32 frame, int x0, int y0, int w, int h, UINT32 colour);
  UINT32 stride() const;

  mutable std::recursive_mutex lock_;
  Regs* regs_;
  Mem* mem_;
  std::vector<UINT8> vram_;
  std::array<UINT32, 256> lut_{};
  int lutWrites_ = 0;
  std::chrono::steady_clock::time_point clockStart_;
  bool clockOn_ = false;
  uint64_t pendingFrame_ = 0;
  bool pending_ = false;
  UINT32 pendingStart_ = 0;
  UINT32 shownStart_ = 0;
  UINT32 depth_ = 8;
  UINT32 lutIndex_ = 0;
  UINT32 bltOp_ = 0, bltDst_ = 0, bltXY_ = 0, bltSize_ = 0, bltFg_ = 0, bltBg_ = 0,
         bltFlags_ = 0, bltSrc_ = 0, bltSrcStride_ = 0;
  std::vector<UINT16> port_;
  bool absent_ = false, badSum_ = false, noLock_ = false, stuck_ = false;
  UINT32 reportedMem_ = LCD_MEM_SIZE;
  unsigned blits_ = 0;
};

}  // namespace sim
