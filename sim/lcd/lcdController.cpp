#include "sim/lcd/lcdController.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace sim {

using Lock = std::lock_guard<std::recursive_mutex>;

class LcdController::Regs : public Device {
 public:
  explicit Regs(LcdController& c) : Device("lcd-registers"), c_(c) {}
 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override {
    return width == 4 && c_.readReg(offset, value);
  }
  bool writeRegister(UINT32 offset, int width, UINT32 value) override {
    return width == 4 && c_.writeReg(offset, value);
  }
 private:
  LcdController& c_;
};

class LcdController::Mem : public Device {
 public:
  explicit Mem(LcdController& c) : Device("lcd-memory"), c_(c) {}
 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override {
    return c_.readMem(offset, width, value);
  }
  bool writeRegister(UINT32 offset, int width, UINT32 value) override {
    return c_.writeMem(offset, width, value);
  }
  size_t readRegisterBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count) override {
    return c_.readMemBlock(offset, width, step, values, count);
  }
 private:
  LcdController& c_;
};

LcdController::LcdController()
    : regs_(new Regs(*this)), mem_(new Mem(*this)), vram_(LCD_MEM_SIZE, 0),
      clockStart_(std::chrono::steady_clock::now()) {}

LcdController::~LcdController() {
  delete regs_;
  delete mem_;
}

STATUS LcdController::map(UINT32 regBase, UINT32 memBase) {
  if (regs_->map(regBase, LCD_REG_SIZE) != OK) return ERROR;
  if (mem_->map(memBase, LCD_MEM_SIZE) != OK) {
    regs_->unmap();
    return ERROR;
  }
  return OK;
}

void LcdController::unmap() {
  regs_->unmap();
  mem_->unmap();
}

uint64_t LcdController::frameNow() const {
  if (!clockOn_) return 0;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - clockStart_)
                      .count();
  return static_cast<uint64_t>(us) * LCD_FRAME_RATE / 1000000u;
}

void LcdController::refresh() {
  if (pending_ && clockOn_ && frameNow() > pendingFrame_) {
    shownStart_ = pendingStart_;
    pending_ = false;
  }
}

UINT32 LcdController::stride() const { return kWidth * depth_ / 8; }

bool LcdController::readReg(UINT32 offset, UINT32& value) {
  Lock l(lock_);
  refresh();
  using namespace lcdreg;
  if (absent_) {
    value = 0;
    return true;
  }
  switch (offset) {
    case ID: value = LCD_ID; break;
    case CONFIG_SUM: value = badSum_ ? kConfigChecksum ^ 0x00FF0000 : kConfigChecksum; break;
    case CLOCK_CTRL: value = clockOn_ ? 1 : 0; break;
    case CLOCK_STATUS: value = (clockOn_ && !noLock_) ? 1 : 0; break;
    case DEPTH: value = depth_; break;
    case PANEL_WIDTH: value = kWidth; break;
    case PANEL_HEIGHT: value = kHeight; break;
    case STRIDE: value = stride(); break;
    case MEM_SIZE: value = reportedMem_; break;
    case START_ADDR: value = shownStart_; break;
    case FRAME_COUNT: value = static_cast<UINT32>(frameNow()); break;
    case SWIVEL: value = 0; break;
    case LUT_INDEX: value = lutIndex_; break;
    case LUT_DATA: value = lut_[lutIndex_]; lutIndex_ = (lutIndex_ + 1) & 0xFF; break;
    case BLT_CTRL: value = stuck_ ? 1 : 0; break;
    case BLT_OP: value = bltOp_; break;
    case BLT_DST: value = bltDst_; break;
    case BLT_DST_XY: value = bltXY_; break;
    case BLT_SIZE: value = bltSize_; break;
    case BLT_FG: value = bltFg_; break;
    case BLT_BG: value = bltBg_; break;
    case BLT_FLAGS: value = bltFlags_; break;
    case BLT_SRC: value = bltSrc_; break;
    case BLT_SRC_STRIDE: value = bltSrcStride_; break;
    case BLT_DATA: value = 0; break;
    default: return false;
  }
  return true;
}

bool LcdController::writeReg(UINT32 offset, UINT32 value) {
  Lock l(lock_);
  refresh();
  using namespace lcdreg;
  if (absent_) return true;  // nothing answers
  switch (offset) {
    case CLOCK_CTRL:
      if ((value & 1) && !clockOn_) clockStart_ = std::chrono::steady_clock::now();
      clockOn_ = (value & 1) != 0;
      break;
    case DEPTH:
      if (value == 4 || value == 8 || value == 16) depth_ = value;
      break;
    case START_ADDR:
      pendingStart_ = value;
      pending_ = true;
      pendingFrame_ = frameNow();
      if (!clockOn_) shownStart_ = value;  // no refresh runs: nothing is shown anyway
      break;
    case LUT_INDEX: lutIndex_ = value & 0xFF; break;
    case LUT_DATA:
      lut_[lutIndex_] = value & 0xFFFFFF;
      ++lutWrites_;
      lutIndex_ = (lutIndex_ + 1) & 0xFF;
      break;
    case BLT_CTRL:
      if (value & 2) port_.clear();
      if ((value & 1) && !stuck_) runBlit();
      break;
    case BLT_OP: bltOp_ = value; break;
    case BLT_DST: bltDst_ = value; break;
    case BLT_DST_XY: bltXY_ = value; break;
    case BLT_SIZE: bltSize_ = value; break;
    case BLT_FG: bltFg_ = value; break;
    case BLT_BG: bltBg_ = value; break;
    case BLT_FLAGS: bltFlags_ = value; break;
    case BLT_SRC: bltSrc_ = value; break;
    case BLT_SRC_STRIDE: bltSrcStride_ = value; break;
    case BLT_DATA:
      if (port_.size() < LCD_MEM_SIZE / 2) port_.push_back(static_cast<UINT16>(value));
      break;
    default: return false;
  }
  return true;
}

bool LcdController::readMem(UINT32 offset, int width, UINT32& value) {
  Lock l(lock_);
  if (absent_) {
    value = 0xFFFFFFFFu >> (32 - 8 * width);
    return true;
  }
  if (offset + static_cast<UINT32>(width) > vram_.size()) return false;
  value = 0;
  for (int i = 0; i < width; ++i) value = (value << 8) | vram_[offset + i];
  return true;
}

size_t LcdController::readMemBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count) {
  Lock l(lock_);
  if (width == 4 && step && !absent_) {  // consecutive words: big-endian, in one pass
    const size_t room = offset < vram_.size() ? (vram_.size() - offset) / 4 : 0;
    const size_t units = std::min(count, room);
    const UINT8* p = vram_.data() + offset;
    for (size_t n = 0; n < units; ++n, p += 4)
      values[n] = static_cast<UINT32>(p[0]) << 24 | static_cast<UINT32>(p[1]) << 16 |
                  static_cast<UINT32>(p[2]) << 8 | p[3];
    return units;
  }
  const UINT32 stride = step ? static_cast<UINT32>(width) : 0;
  for (size_t n = 0; n < count; ++n, offset += stride) {
    if (absent_) {
      values[n] = 0xFFFFFFFFu >> (32 - 8 * width);
      continue;
    }
    if (offset + static_cast<UINT32>(width) > vram_.size()) return n;
    const UINT8* p = vram_.data() + offset;
    UINT32 value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | p[i];
    values[n] = value;
  }
  return count;
}

bool LcdController::writeMem(UINT32 offset, int width, UINT32 value) {
  Lock l(lock_);
  if (absent_) return true;
  if (offset + static_cast<UINT32>(width) > vram_.size()) return false;
  for (int i = width - 1; i >= 0; --i) {
    vram_[offset + i] = static_cast<UINT8>(value);
    value >>= 8;
  }
  return true;
}

void LcdController::putPixel(UINT32 frame, int x, int y, UINT32 colour) {
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
  const UINT32 row = frame + static_cast<UINT32>(y) * stride();
  if (depth_ == 8) {
    if (row + x < vram_.size()) vram_[row + x] = static_cast<UINT8>(colour);
  } else if (depth_ == 16) {
    const UINT32 a = row + 2 * static_cast<UINT32>(x);
    if (a + 1 < vram_.size()) {
      vram_[a] = static_cast<UINT8>(colour >> 8);
      vram_[a + 1] = static_cast<UINT8>(colour);
    }
  } else if (depth_ == 4) {
    const UINT32 a = row + static_cast<UINT32>(x) / 2;
    if (a < vram_.size()) {
      const UINT8 c = colour & 0x0F;
      vram_[a] = (x & 1) ? static_cast<UINT8>((vram_[a] & 0xF0) | c)
                         : static_cast<UINT8>((vram_[a] & 0x0F) | (c << 4));
    }
  }
}

// A solid fill, row by row: the same pixels as putPixel for each, without its per-pixel checks.
void LcdController::fillRect(UINT32 frame, int x0, int y0, int w, int h, UINT32 colour) {
  const int xa = std::max(x0, 0), xb = std::min(x0 + w, kWidth);
  const int ya = std::max(y0, 0), yb = std::min(y0 + h, kHeight);
  if (xa >= xb || ya >= yb) return;
  UINT8* const mem = vram_.data();
  const size_t size = vram_.size();
  const UINT32 rowBytes = stride();
  for (int y = ya; y < yb; ++y) {
    const UINT32 row = frame + static_cast<UINT32>(y) * rowBytes;
    if (depth_ == 8) {
      const size_t a = size_t(row) + size_t(xa), b = std::min(size_t(row) + size_t(xb), size);
      if (a < b) std::memset(mem + a, static_cast<UINT8>(colour), b - a);
    } else if (depth_ == 16) {
      for (int x = xa; x < xb; ++x) {
        const UINT32 a = row + 2 * static_cast<UINT32>(x);
        if (size_t(a) + 1 >= size) continue;
        mem[a] = static_cast<UINT8>(colour >> 8);
        mem[a + 1] = static_cast<UINT8>(colour);
      }
    } else if (depth_ == 4) {
      const UINT8 c = colour & 0x0F;
      for (int x = xa; x < xb; ++x) {
        const UINT32 a = row + static_cast<UINT32>(x) / 2;
        if (size_t(a) >= size) continue;
        mem[a] = (x & 1) ? static_cast<UINT8>((mem[a] & 0xF0) | c) : static_cast<UINT8>((mem[a] & 0x0F) | (c << 4));
      }
    }
  }
}

void LcdController::runBlit() {
  ++blits_;
  const int x0 = static_cast<int>(bltXY_ & 0xFFFF), y0 = static_cast<int>(bltXY_ >> 16);
  const int w = static_cast<int>(bltSize_ & 0xFFFF), h = static_cast<int>(bltSize_ >> 16);
  const bool transparent = (bltFlags_ & 1) != 0;
  if (bltOp_ == 0) {
    fillRect(bltDst_, x0, y0, w, h, bltFg_);
    return;
  }
  // Source bit k of row r: word k / 16 of the row, low byte first, most significant bit first.
  // Each word is fetched once for its 16 pixels; a source that runs out stops the operation at
  // the first pixel of the missing word.
  const int wordsPerRow = bltOp_ == 1 ? (w + 15) / 16 : static_cast<int>(bltSrcStride_ / 2);
  for (int y = 0; y < h; ++y) {
    const int dy = y0 + y;
    // At 8 bits per pixel a visible row is written directly, with putPixel's own checks.
    const bool direct = depth_ == 8 && dy >= 0 && dy < kHeight;
    const UINT32 row = bltDst_ + static_cast<UINT32>(dy) * stride();
    for (int xw = 0; xw < w; xw += 16) {
      const int wordIndex = y * wordsPerRow + xw / 16;
      UINT16 word;
      if (bltOp_ == 1) {
        if (static_cast<size_t>(wordIndex) >= port_.size()) return;
        word = port_[wordIndex];
      } else {
        const UINT32 a = bltSrc_ + 2 * static_cast<UINT32>(wordIndex);
        if (a + 1 >= vram_.size()) return;
        word = static_cast<UINT16>((vram_[a] << 8) | vram_[a + 1]);
      }
      const int n = std::min(16, w - xw);
      for (int bit = 0; bit < n; ++bit) {
        const UINT8 byte = bit < 8 ? static_cast<UINT8>(word) : static_cast<UINT8>(word >> 8);
        const bool on = (byte >> (7 - bit % 8)) & 1;
        if (!on && transparent) continue;
        const UINT32 colour = on ? bltFg_ : bltBg_;
        const int dx = x0 + xw + bit;
        if (!direct) {
          putPixel(bltDst_, dx, dy, colour);
        } else if (dx >= 0 && dx < kWidth) {
          const UINT32 at = row + static_cast<UINT32>(dx);
          if (at < vram_.size()) vram_[at] = static_cast<UINT8>(colour);
        }
      }
    }
  }
  if (bltOp_ == 1) port_.clear();
}

std::vector<UINT8> LcdController::shownIndices() const {
  Lock l(lock_);
  const_cast<LcdController*>(this)->refresh();
  std::vector<UINT8> out(kWidth * kHeight, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const UINT32 row = shownStart_ + static_cast<UINT32>(y) * stride();
      UINT8 v = 0;
      if (depth_ == 8) {
        if (row + x < vram_.size()) v = vram_[row + x];
      } else if (depth_ == 16) {
        if (row + 2 * x + 1 < vram_.size()) v = vram_[row + 2 * x + 1];
      } else {
        const UINT32 a = row + x / 2;
        if (a < vram_.size()) v = (x & 1) ? (vram_[a] & 0x0F) : (vram_[a] >> 4);
      }
      out[y * kWidth + x] = v;
    }
  return out;
}

std::vector<UINT8> LcdController::shownRgb() const {
  Lock l(lock_);
  const_cast<LcdController*>(this)->refresh();
  std::vector<UINT8> out(kWidth * kHeight * 3, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      UINT8* p = &out[(y * kWidth + x) * 3];
      if (depth_ == 16) {
        const UINT32 a = shownStart_ + static_cast<UINT32>(y) * stride() + 2 * x;
        if (a + 1 >= vram_.size()) continue;
        const UINT16 v = static_cast<UINT16>((vram_[a] << 8) | vram_[a + 1]);
        p[0] = static_cast<UINT8>(((v >> 11) & 0x1F) << 3);
        p[1] = static_cast<UINT8>(((v >> 5) & 0x3F) << 2);
        p[2] = static_cast<UINT8>((v & 0x1F) << 3);
      }
    }
  if (depth_ != 16) {
    const std::vector<UINT8> idx = shownIndices();
    for (size_t i = 0; i < idx.size(); ++i) {
      const UINT32 c = lut_[idx[i]];
      out[i * 3] = static_cast<UINT8>(c >> 16);
      out[i * 3 + 1] = static_cast<UINT8>(c >> 8);
      out[i * 3 + 2] = static_cast<UINT8>(c);
    }
  }
  return out;
}

bool LcdController::savePng(const std::string& path) const {
  const std::vector<UINT8> rgb = shownRgb();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; ++y)
    png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<size_t>(y) * kWidth * 3]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool LcdController::saveBmp(const std::string& path) const {
  const std::vector<UINT8> rgb = shownRgb();
  constexpr UINT32 rowBytes = kWidth * 3;  // a multiple of 4: no padding
  constexpr UINT32 pixelBytes = rowBytes * kHeight;
  std::vector<UINT8> file(54 + pixelBytes, 0);
  auto put16 = [&](size_t at, UINT32 v) {
    file[at] = static_cast<UINT8>(v);
    file[at + 1] = static_cast<UINT8>(v >> 8);
  };
  auto put32 = [&](size_t at, UINT32 v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<UINT32>(file.size()));
  put32(10, 54);  // pixel data offset
  put32(14, 40);  // information header size
  put32(18, kWidth);
  put32(22, kHeight);
  put16(26, 1);   // planes
  put16(28, 24);  // bits per pixel
  put32(34, pixelBytes);
  put32(38, 2835);  // 72 dpi
  put32(42, 2835);
  for (int y = 0; y < kHeight; ++y) {
    const UINT8* src = &rgb[static_cast<size_t>(kHeight - 1 - y) * rowBytes];
    UINT8* dst = &file[54 + static_cast<size_t>(y) * rowBytes];
    for (int x = 0; x < kWidth; ++x) {  // stored blue, green, red
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && written;
}

void LcdController::waitRefresh() {
  uint64_t target;
  {
    Lock l(lock_);
    if (!clockOn_) {
      if (pending_) shownStart_ = pendingStart_;
      pending_ = false;
      return;
    }
    target = frameNow() + 1;
  }
  // Bounded: a running clock reaches the next frame within 1/59 s.
  for (int i = 0; i < 200; ++i) {
    {
      Lock l(lock_);
      if (frameNow() >= target) {
        refresh();
        if (!pending_) return;
        target = frameNow() + 1;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

UINT32 LcdController::startAddress() const {
  Lock l(lock_);
  const_cast<LcdController*>(this)->refresh();
  return shownStart_;
}

std::array<UINT8, 3> LcdController::lut(int index) const {
  Lock l(lock_);
  const UINT32 c = lut_[index & 0xFF];
  return {static_cast<UINT8>(c >> 16), static_cast<UINT8>(c >> 8), static_cast<UINT8>(c)};
}

int LcdController::lutWrites() const { Lock l(lock_); return lutWrites_; }
UINT8 LcdController::memByte(UINT32 offset) const {
  Lock l(lock_);
  return offset < vram_.size() ? vram_[offset] : 0;
}
void LcdController::setDepth(int bitsPerPixel) {
  Lock l(lock_);
  if (bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16)
    depth_ = static_cast<UINT32>(bitsPerPixel);
}
int LcdController::depth() const { Lock l(lock_); return static_cast<int>(depth_); }
void LcdController::setAbsent(bool absent) { Lock l(lock_); absent_ = absent; }
void LcdController::setChecksumMismatch(bool bad) { Lock l(lock_); badSum_ = bad; }
void LcdController::setClockNeverLocks(bool never) { Lock l(lock_); noLock_ = never; }
void LcdController::setBlitStuck(bool stuck) { Lock l(lock_); stuck_ = stuck; }
void LcdController::setReportedMemSize(UINT32 bytes) { Lock l(lock_); reportedMem_ = bytes; }
unsigned LcdController::blits() const { Lock l(lock_); return blits_; }

}  // namespace sim
