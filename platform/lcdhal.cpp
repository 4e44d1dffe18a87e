/*
 * Drives a display controller through bus reads and writes: start-up, blits, the colour look-up
 * table and direct pixel writes. Register and memory addresses come from the acquired globals or,
 * while those are zero, from halInfo. Each blit waits for the engine to go idle, loads its
 * parameters, starts the engine and returns without waiting for the end, so it is the next request
 * that waits. Initialisation failures and blit time-outs leave a code and text for
 * halGetLastError().
 */
#include "platform/lcdhal.h"

#include <chrono>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/bus.h"

namespace {

// Register offsets of the controller (see sim/lcd for the device side).
constexpr UINT32 R_ID = 0x00, R_CONFIG_SUM = 0x04, R_CLOCK_CTRL = 0x08, R_CLOCK_STATUS = 0x0C,
                 R_DEPTH = 0x10, R_PANEL_WIDTH = 0x14, R_PANEL_HEIGHT = 0x18, R_STRIDE = 0x1C,
                 R_MEM_SIZE = 0x20, R_START_ADDR = 0x24, R_SWIVEL = 0x2C, R_LUT_INDEX = 0x30,
                 R_LUT_DATA = 0x34, R_BLT_CTRL = 0x40, R_BLT_OP = 0x44, R_BLT_DST = 0x48,
                 R_BLT_DST_XY = 0x4C, R_BLT_SIZE = 0x50, R_BLT_FG = 0x54, R_BLT_BG = 0x58,
                 R_BLT_FLAGS = 0x5C, R_BLT_SRC = 0x60, R_BLT_SRC_STRIDE = 0x64, R_BLT_DATA = 0x68;
constexpr UINT32 CONTROLLER_ID = 0x00001A05;
constexpr int CLOCK_LOCK_MS = 20;

// The look-up table is reached through an index register and a data register that advances
// the index: each index write and the data access that follows it are one step for all tasks.
std::mutex lutLock;

int lastError = HAL_ERR_NONE;
const char* lastText = "no error";

// Keeps the pointer, not a copy, so pass a string that lives as long as the program, such as a
// literal.
void record(int code, const char* text) {
  lastError = code;
  lastText = text;
}

// Falls back to the configured address, so registers can be reached before halAcquireController()
// is called.
UINT32 regBase() { return gpHalRegAddr != 0 ? gpHalRegAddr : halInfo.regAddr; }
UINT32 memBase() { return gpHalMemAddr != 0 ? gpHalMemAddr : halInfo.memAddr; }
UINT32 rd(UINT32 r) { return busRead32(regBase() + r); }
void wr(UINT32 r, UINT32 v) { busWrite32(regBase() + r, v); }

using Clock = std::chrono::steady_clock;

// Polls until `done` or the time-out; false on time-out.
template <typename F>
bool waitFor(F done, int ms) {
  // Polls without sleeping. The last test after the deadline matters when the thread was held up:
  // a condition met meanwhile still counts as success.
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= end) return done();
  }
}

// Bit 0 of the control register reads as set while a blit runs. The blit calls come here before
// loading registers, so a request in progress is not overwritten.
bool engineIdle() {
  if (waitFor([] { return (rd(R_BLT_CTRL) & 1) == 0; }, HAL_BLT_TIMEOUT_MS)) return true;
  record(HAL_ERR_BLT_TIMEOUT, "blit engine busy: time-out");
  return false;
}

// The request's registers, R_BLT_OP to R_BLT_FLAGS in order, in one burst.
void setup(const BltInfo* q, UINT32 op) {
  // The order must match the consecutive registers, and the assertion checks the span: 0x5C - 0x44
  // = 24 = 4 * (7 - 1). X goes in the low half and Y in the high half, so x 10, y 2 is 0x0002000A.
  const UINT32 words[] = {op,
                          q->dstOffset,
                          static_cast<UINT32>(q->dstX) | (static_cast<UINT32>(q->dstY) << 16),
                          static_cast<UINT32>(q->width) | (static_cast<UINT32>(q->height) << 16),
                          q->fgColor,
                          q->bgColor,
                          q->transparent ? 1u : 0u};
  static_assert(R_BLT_FLAGS - R_BLT_OP == 4 * (sizeof words / sizeof words[0] - 1));
  busWriteBlock32(regBase() + R_BLT_OP, words, sizeof words / sizeof words[0]);
}

}  // namespace

HalInfo halInfo = {0x40080000, 0x400C0000, 320, 240, 8, 59, 0x5A3C0140};
UINT32 gpHalMemAddr = 0;
UINT32 gpHalRegAddr = 0;

int halAcquireController(UINT32* memAddr, UINT32* regAddr) {
  gpHalMemAddr = halInfo.memAddr;
  gpHalRegAddr = halInfo.regAddr;
  if (memAddr) *memAddr = gpHalMemAddr;
  if (regAddr) *regAddr = gpHalRegAddr;
  return 1;
}

// Returns 1 on success and 0 on failure. A failed step returns at once, so the look-up table and
// display memory are untouched unless the clock has locked.
int halInitController(UINT32) {
  record(HAL_ERR_NONE, "no error");
  if (rd(R_ID) != CONTROLLER_ID) {
    record(HAL_ERR_NOT_CONFIGURED, "controller not configured: no controller answers");
    return 0;
  }
  if (rd(R_CONFIG_SUM) != halInfo.configChecksum) {
    record(HAL_ERR_CHECKSUM, "configuration checksum mismatch");
    return 0;
  }
  wr(R_CLOCK_CTRL, 1);
  if (!waitFor([] { return (rd(R_CLOCK_STATUS) & 1) != 0; }, CLOCK_LOCK_MS)) {
    record(HAL_ERR_CLOCK, "pixel clock did not lock");
    return 0;
  }
  wr(R_DEPTH, halInfo.bitsPerPixel);
  {
    std::lock_guard<std::mutex> guard(lutLock);
    wr(R_LUT_INDEX, 0);
    // Loads a grey ramp, entry 128 becoming 0x808080. The index is written once because each data
    // write advances it.
    for (UINT32 i = 0; i < 256; ++i) wr(R_LUT_DATA, (i << 16) | (i << 8) | i);
  }
  const UINT32 size = rd(R_MEM_SIZE);
  // Clears whole words only: a size of 10 would clear offsets 0 and 4.
  for (UINT32 a = 0; a + 4 <= size; a += 4) busWrite32(memBase() + a, 0);
  wr(R_START_ADDR, 0);
  return 1;
}

int halGetLastError(char* buffer, int size) {
  if (buffer != nullptr && size > 0) {
    // Copies at most size - 1 characters and leaves room for the terminator, so long text is cut.
    // The code is returned even without a buffer.
    std::strncpy(buffer, lastText, static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
  }
  return lastError;
}

// Zero means the depth is accepted, the reverse of the blit calls, where 1 is success.
int InitBlt(UINT32, UINT32) {
  const UINT32 bpp = GetBitsPerPixel();
  return (bpp == 8 || bpp == 16) ? 0 : 1;
}

int SolidFillBlt(const BltInfo* q) {
  // A null or empty request counts as done, without touching the hardware.
  if (q == nullptr || q->width == 0 || q->height == 0) return 1;
  if (!engineIdle()) return 0;
  setup(q, 0);
  wr(R_BLT_CTRL, 1);
  return 1;
}

int ColorExpandBlt(const BltInfo* q, const UINT8* source, int sourceStride) {
  if (q == nullptr || source == nullptr || q->width == 0 || q->height == 0) return 1;
  if (!engineIdle()) return 0;
  setup(q, 1);
  wr(R_BLT_CTRL, 2);  // empty the port buffer
  // The source words go to the port in bursts.
  const int words = (q->width + 15) / 16;
  // Each row is sent as whole 16-bit words, so a width of 17 reads 4 bytes per row. The buffer
  // fills across rows: 300 words go out as 128, 128 and 44.
  UINT32 burst[128];
  size_t n = 0;
  for (int r = 0; r < q->height; ++r) {
    const UINT8* row = source + static_cast<long>(r + q->srcRow) * sourceStride;
    for (int w = 0; w < words; ++w) {
      // The first byte goes in the high half: 0x12, 0x34 becomes 0x1234.
      burst[n++] = static_cast<UINT32>((row[2 * w] << 8) | row[2 * w + 1]);
      if (n == std::size(burst)) {
        busWriteRepeat32(regBase() + R_BLT_DATA, burst, n);
        n = 0;
      }
    }
  }
  if (n > 0) busWriteRepeat32(regBase() + R_BLT_DATA, burst, n);
  wr(R_BLT_CTRL, 1);
  return 1;
}

int CharColorExpandMoveBlt(const BltInfo* q) {
  if (q == nullptr || q->width == 0 || q->height == 0) return 1;
  if (!engineIdle()) return 0;
  setup(q, 2);
  // The expansion reads its source from a controller offset, not through the data port. Rows are
  // skipped by moving the start: row 3 with a stride of 40 adds 120 bytes.
  wr(R_BLT_SRC, q->srcOffset + static_cast<UINT32>(q->srcRow) * q->srcStride);
  wr(R_BLT_SRC_STRIDE, q->srcStride);
  wr(R_BLT_CTRL, 1);
  return 1;
}

void SetLutEntry(int index, UINT8 red, UINT8 green, UINT8 blue) {
  std::lock_guard<std::mutex> guard(lutLock);
  // Only the low eight bits count, so index 256 selects entry 0.
  wr(R_LUT_INDEX, static_cast<UINT32>(index) & 0xFF);
  wr(R_LUT_DATA, (static_cast<UINT32>(red) << 16) | (static_cast<UINT32>(green) << 8) | blue);
}

void GetLutEntry(int index, UINT8* red, UINT8* green, UINT8* blue) {
  UINT32 v = 0;
  {
    std::lock_guard<std::mutex> guard(lutLock);
    wr(R_LUT_INDEX, static_cast<UINT32>(index) & 0xFF);
    v = rd(R_LUT_DATA);
  }
  if (red) *red = static_cast<UINT8>(v >> 16);
  if (green) *green = static_cast<UINT8>(v >> 8);
  if (blue) *blue = static_cast<UINT8>(v);
}

void SetLut(const UINT8* rgb, int first, int count) {
  if (rgb == nullptr) return;
  // Stops at the table's end instead of letting the index wrap: first 250 with count 10 writes six
  // entries. SetLutEntry() takes lutLock for each one, so do not hold it here.
  for (int i = 0; i < count && first + i < 256; ++i)
    SetLutEntry(first + i, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

UINT32 GetBitsPerPixel() { return rd(R_DEPTH); }
UINT32 GetPanelWidth() { return rd(R_PANEL_WIDTH); }
UINT32 GetPanelHeight() { return rd(R_PANEL_HEIGHT); }
UINT32 GetStride() { return rd(R_STRIDE); }
UINT32 GetMemSize() { return rd(R_MEM_SIZE); }
void UpdateStartAddress(UINT32 offset) { wr(R_START_ADDR, offset); }
UINT32 GetStartAddress() { return rd(R_START_ADDR); }
UINT32 GetSwivelViewMode() { return rd(R_SWIVEL); }

void halWriteDisplay16(UINT32 offset, UINT16 value, UINT32 count) {
  // Writes pixels straight to display memory, not through the blit engine. The offset is in bytes
  // and the count in 16-bit values.
  for (UINT32 i = 0; i < count; ++i) busWrite16(memBase() + offset + 2 * i, value);
}
