/*
 * Reprograms a serial flash device by toggling its pins in software. Both Update calls hold the
 * semaphore from start to end, put the image in `imageData` and hand over to ProgramDevice, which
 * claims the pins, checks the device ID and runs up to two erase, write and verify attempts.
 * Everything below that is built from WriteByte and ReadByte, framed by Select. Failures return
 * false up the chain, with the reason left in `lastError` if the device stage found one.
 */
#include "src/hardware/motherboard/MotherboardFlashCtrl.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "framework/logging.h"
#include "platform/bus.h"
#include "platform/files.h"
#include "src/display/sarvek/display.h"

namespace {

constexpr UINT16 PIN_CLOCK = 0x01;
constexpr UINT16 PIN_PROGRAMMING = 0x02;  // low during erase, programming and verify
constexpr UINT16 PIN_DATA = 0x04;
constexpr UINT16 PIN_SELECT = 0x10;       // active low
constexpr UINT16 PIN_DATA_IN = 0x20;
constexpr UINT16 PIN_ACCESS = 0x40;       // high while the host owns the device
// The sum of the five driven pins, 0x01 + 0x02 + 0x04 + 0x10 + 0x40. PIN_DATA_IN is left out
// because the device drives it.
constexpr UINT16 OUTPUT_PINS = 0x57;

constexpr UINT8 CMD_WRITE_ENABLE = 0x06, CMD_ERASE = 0xC7, CMD_WRITE = 0x02, CMD_READ_ID = 0xAB,
                CMD_STATUS = 0x05, CMD_READ = 0x03;

// Guards `timing`, which all controllers share. Waits take a copy first, so a SetTiming call
// during a wait doesn't change the limits of that wait.
std::mutex timingLock;
MotherboardFlashCtrl::Timing timing;
std::atomic<MotherboardFlashCtrl*> shellCtrl{nullptr};

void delayMs(int ms) {
  for (int i = 0; i < ms; ++i) micro_delay(1000);
}

}  // namespace

void MotherboardFlashCtrl::SetTiming(const Timing& t) {
  std::lock_guard g(timingLock);
  timing = t;
}

MotherboardFlashCtrl::Timing MotherboardFlashCtrl::GetTiming() {
  std::lock_guard g(timingLock);
  return timing;
}

MotherboardFlashCtrl::MotherboardFlashCtrl(MotherboardInterruptGate* b, unsigned long pin, unsigned long dir)
    : board(b), lock(semBCreate(SEM_Q_FIFO, SEM_FULL)), pinReg(pin), dirReg(dir) {}

MotherboardFlashCtrl::~MotherboardFlashCtrl() {
  if (lock) semDelete(lock);
  delete[] imageData;
  // Clears the shell's pointer only if it still names this object, so a controller registered
  // later stays in place.
  MotherboardFlashCtrl* self = this;
  shellCtrl.compare_exchange_strong(self, nullptr);
}

// ---- pins ----

void MotherboardFlashCtrl::SetPins(UINT16 mask, bool on) {
  // Read-modify-write of the whole register: bits outside `mask` are written back as read. Nothing
  // here makes the pair atomic.
  const UINT16 v = busRead16(UINT32(pinReg));
  busWrite16(UINT32(pinReg), on ? UINT16(v | mask) : UINT16(v & ~mask));
}

void MotherboardFlashCtrl::Select(bool on) { SetPins(PIN_SELECT, !on); }

// Data changes only while the clock is low, so it is steady when the rising edge clocks it in.
// Commands and addresses go highest bit first: 0x06 is sent as 0,0,0,0,0,1,1,0. Image bytes go
// lowest bit first.
void MotherboardFlashCtrl::WriteByte(UINT8 b, bool lsbFirst) {
  for (int i = 0; i < 8; ++i) {
    const int bit = lsbFirst ? i : 7 - i;
    SetPins(PIN_CLOCK, false);
    SetPins(PIN_DATA, (b >> bit) & 1);
    SetPins(PIN_CLOCK, true);
  }
}

// Samples after each rising edge and leaves the clock low, so calls can follow one another within
// one selection. Image bytes must be read with the same bit order they were written in, or the
// verify would compare reversed bytes.
UINT8 MotherboardFlashCtrl::ReadByte(bool lsbFirst) {
  UINT8 b = 0;
  SetPins(PIN_CLOCK, false);
  for (int i = 0; i < 8; ++i) {
    SetPins(PIN_CLOCK, true);
    const bool bit = (busRead16(UINT32(pinReg)) & PIN_DATA_IN) != 0;
    if (bit) b = UINT8(b | (1u << (lsbFirst ? i : 7 - i)));
    SetPins(PIN_CLOCK, false);
  }
  return b;
}

void MotherboardFlashCtrl::Command(UINT8 code) {
  Select(true);
  WriteByte(code, false);
  Select(false);
}

UINT8 MotherboardFlashCtrl::ReadStatus() {
  Select(true);
  WriteByte(CMD_STATUS, false);
  const UINT8 s = ReadByte(false);
  Select(false);
  return s;
}

UINT8 MotherboardFlashCtrl::ReadId() {
  Select(true);
  WriteByte(CMD_READ_ID, false);
  // The device expects three dummy bytes between the command and its ID, so these reads are thrown
  // away.
  for (int i = 0; i < 3; ++i) ReadByte(false);
  const UINT8 id = ReadByte(false);
  Select(false);
  return id;
}

// ---- waits ----

bool MotherboardFlashCtrl::WaitErase() {
  // With the default timing this waits 5 s, then polls up to 60 times at 100 ms, giving up after
  // about 11 s. Bit 0 of the status is the device's busy flag.
  const Timing t = GetTiming();
  for (int i = 0; i < 100; ++i) micro_delay(UINT32(t.eraseWaitMs) * 10);  // 100 waits of a hundredth
  bool busy = ReadStatus() & 1;
  for (int n = 0; busy && n < t.erasePolls; ++n) {
    delayMs(t.erasePollMs);
    busy = ReadStatus() & 1;
  }
  if (busy) {
    corvid1_printf(1, "ERROR: Chip erase timeout.\n");
    lastError = errEraseTimeout;
    return false;
  }
  return true;
}

bool MotherboardFlashCtrl::WaitPage() {
  // Same scheme in microseconds: by default 1500, then up to 45 polls of 100, so about 6 ms before
  // a page counts as failed.
  const Timing t = GetTiming();
  micro_delay(UINT32(t.pageWaitUs));
  bool busy = ReadStatus() & 1;
  for (int n = 0; busy && n < t.pagePolls; ++n) {
    micro_delay(UINT32(t.pagePollUs));
    busy = ReadStatus() & 1;
  }
  if (busy) {
    corvid1_printf(1, "ERROR: Sector write timeout.\n");
    lastError = errPageTimeout;
    return false;
  }
  return true;
}

// ---- programming ----

bool MotherboardFlashCtrl::ProgramAttempt() {
  corvid1_printf(1, "Erasing EPCS4 device....\n");
  // The device drops its write permission after each erase or page write, so the enable command is
  // sent again before every one of them.
  Command(CMD_WRITE_ENABLE);
  Command(CMD_ERASE);
  if (!WaitErase()) return false;

  corvid1_printf(1, "Programming %d bytes...\n", imageSize);
  for (int page = 0; page * kPageSize < imageSize; ++page) {
    const int start = page * kPageSize;
    // The last page may be short: 600 bytes go out as pages of 256, 256 and 88.
    const int n = imageSize - start < kPageSize ? imageSize - start : kPageSize;
    Command(CMD_WRITE_ENABLE);
    Select(true);
    WriteByte(CMD_WRITE, false);
    // The page number forms the upper two bytes of a 24-bit address and the low byte is 0. Page
    // 0x123 sends 01 23 00, which is address 0x12300.
    WriteByte(UINT8((page >> 8) & 0x0F), false);
    WriteByte(UINT8(page & 0xFF), false);
    WriteByte(0, false);
    for (int i = 0; i < n; ++i) WriteByte(imageData[start + i], true);
    Select(false);
    if (!WaitPage()) return false;
  }

  corvid1_printf(1, "Verifying...\n");
  // One read command from address 0 streams the whole image, so the device stays selected until
  // the loop ends. A mismatch leaves by `break` rather than `return` so that it is still
  // deselected.
  Select(true);
  WriteByte(CMD_READ, false);
  for (int i = 0; i < 3; ++i) WriteByte(0, false);
  bool ok = true;
  for (int i = 0; i < imageSize; ++i) {
    const UINT8 got = ReadByte(true);
    if (got != imageData[i]) {
      corvid1_printf(1, "MotherboardFlashCtrl::ProgramVerify(): failed @ addr=%d, data=0x%02X (expected 0x%02X).\n",
                     i, unsigned(got), unsigned(imageData[i]));
      lastError = errVerify;
      ok = false;
      break;
    }
  }
  Select(false);
  // Clears the code a failed first attempt may have left.
  if (ok) lastError = errNone;
  return ok;
}

bool MotherboardFlashCtrl::ProgramDevice(bool restoreInterrupt) {
  delayMs(GetTiming().startDelayMs);
  // Checked before the display, interrupt or pins are touched, so this return has nothing to undo.
  if (imageSize > kDeviceSize) {
    corvid1_printf(1, "MotherboardFlashCtrl::ProgramDevice(): Too much data (%d bytes) to program into %d byte device.\n",
                   imageSize, kDeviceSize);
    lastError = errTooLarge;
    return false;
  }
  lockDisplay();
  unsigned short oldMask = 0;
  if (board) {
    board->DisableInterrupt();
    oldMask = board->ConfigureInterruptPin(0);
  }
  busWrite16(UINT32(dirReg), UINT16(busRead16(UINT32(dirReg)) | OUTPUT_PINS));
  // Raw pin level: high means deselected, the opposite sense of Select's argument.
  SetPins(PIN_SELECT, true);
  SetPins(PIN_ACCESS, true);
  // The ID is read before anything is erased, so a wrong or absent device is left unchanged.
  const UINT8 id = ReadId();
  SetPins(PIN_ACCESS, false);
  bool ok = false;
  if (id != kDeviceId) {
    corvid1_printf(1, "MotherboardFlashCtrl::Update: EPCS4 device not found (ID should be 0x%02X, not 0x%02X).\n",
                   unsigned(kDeviceId), unsigned(id));
    lastError = errNoDevice;
  } else {
    SetPins(PIN_ACCESS, true);
    SetPins(PIN_PROGRAMMING, false);
    for (int attempt = 0; attempt < 2 && !ok; ++attempt) ok = ProgramAttempt();
    SetPins(PIN_PROGRAMMING, true);
    SetPins(PIN_ACCESS, false);
  }
  SetPins(PIN_DATA, false);
  busWrite16(UINT32(dirReg), UINT16(busRead16(UINT32(dirReg)) & ~OUTPUT_PINS));
  // Without `restoreInterrupt` the interrupt stays off and its enable word stays 0 after the call,
  // and the old word is dropped.
  if (restoreInterrupt && board) {
    board->ConfigureInterruptPin(oldMask);
    board->EnableInterrupt(false);
  }
  if (ok) corvid1_printf(1, "Programming complete.\n");
  unlockDisplay();
  return ok;
}

bool MotherboardFlashCtrl::Update(unsigned char* image, int size, bool restoreInterrupt) {
  semTake(lock, WAIT_FOREVER);
  lastError = errNone;
  delete[] imageData;
  imageData = image;
  imageSize = size < 0 ? 0 : size;
  // A null image or a size of 0 or less returns false with `lastError` still errNone, so the
  // return value is what tells success.
  const bool ok = image && size > 0 && ProgramDevice(restoreInterrupt);
  delete[] imageData;
  imageData = nullptr;
  imageSize = 0;
  semGive(lock);
  return ok;
}

bool MotherboardFlashCtrl::Update(const char* path, bool restoreInterrupt) {
  semTake(lock, WAIT_FOREVER);
  // If loading fails, `lastError` keeps the code of the previous update, since only a successful
  // load resets it.
  bool ok = CopyImageToRAM(path);
  if (ok) ok = ProgramDevice(restoreInterrupt);
  delete[] imageData;
  imageData = nullptr;
  imageSize = 0;
  semGive(lock);
  return ok;
}

bool MotherboardFlashCtrl::CopyImageToRAM(const char* path) {
  if (!path || !*path) {
    corvid1_printf(1, "MotherboardFlashCtrl::CopyImageToRAM(): Invalid filename.\n");
    return false;
  }
  // Only a file of the flash file system: never a device (the serial line, the null device) nor a
  // name that leaves it.
  const std::string host = ioResolvePath(path);
  const int fd = host.empty() || host == "/dev/null" ? -1 : ioOpen(path, O_RDONLY);
  if (fd < 0) {
    corvid1_printf(1, "MotherboardFlashCtrl::CopyImageToRAM: Failed to open file '%s'.\n", path);
    return false;
  }
  const long size = ioLseek(fd, 0, SEEK_END);
  // An empty file is no image: programming it would only erase the device.
  if (size <= 0 || size > 0x7FFFFFFF || ioLseek(fd, 0, SEEK_SET) != 0) {
    corvid1_printf(1, "MotherboardFlashCtrl::CopyImageToRAM: Failed to get file size.\n");
    ioClose(fd);
    return false;
  }
  auto* buf = new (std::nothrow) unsigned char[size_t(size) + 1];
  if (!buf) {
    corvid1_printf(1, "MotherboardFlashCtrl::CopyImageToRAM(): Failed to allocate buffer.\n");
    ioClose(fd);
    return false;
  }
  const long got = ioReadFull(fd, buf, size_t(size));
  ioClose(fd);
  if (got != size) {
    corvid1_printf(1, "MotherboardFlashCtrl::CopyImageToRAM(): Error reading file.\n");
    delete[] buf;
    return false;
  }
  // The old buffer is replaced only once the new file has been read in full.
  delete[] imageData;
  imageData = buf;
  imageSize = int(size);
  lastError = errNone;
  return true;
}

void MBFlashCtrlSet(MotherboardFlashCtrl* ctrl) { shellCtrl = ctrl; }

void MBFlashUpdate(const char* path) {
  (void)path;  // the command programs nothing itself: it reports the controller's last error
  MotherboardFlashCtrl* c = shellCtrl.load();
  // -1 means no controller is registered; the controller's own codes run from 0 to 5.
  corvid1_printf(1, "MotherboardFlashCtrl: err = %d.\n", c ? c->GetLastError() : -1);
}
