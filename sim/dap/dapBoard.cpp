/*
 * Turns PCI window accesses into whole-word register operations and passes those with side effects
 * to the flash, the temperature sensor or the DSP model. A Window aligns the offset, picks the
 * byte lanes and calls readWord() or writeWord(), which keep written values apart from the values
 * reads return on BAR1. Bus accesses, backend calls and the DSP thread share one recursive mutex,
 * because DSP code called from an access uses the same board state and may lock again. The DSP
 * model is created last and destroyed first, since its thread uses the other members.
 */
#include "sim/dap/dapBoard.h"

namespace sim {

namespace {
constexpr UINT32 kControl = 0x000, kFlashAddress = 0x004, kAcquisition = 0x020, kStatus = 0x040,
                 kLinkFifo = 0x050, kSensorBus = 0x058, kBoardId = 0x0C8, kFlashPort = 0x800,
                 kCcdfWindow = 0x4000, kCcdfControl = 0x0A8, kMinMaxReset = 0x0A0,
                 kCcdfStatus = 0x0AC, kCcdfCounted = 0x0B0;
// Driven by the DSP model alone; `captured` (bit 8) is the backend's value or a finished capture.
constexpr UINT32 kDspStatusBits = (1u << 16) | (1u << 4);

bool bar0ReadOnly(UINT32 offset) {
  return offset == 0x00C || offset == 0x0DC || offset == 0x71C || offset == 0x724;
}

bool bar1ReadsBack(UINT32 offset) {
  return offset == kFlashAddress || offset == 0x800 ||
         offset == 0x804 || offset == 0x820 || offset == 0x824;
}

// The bytes of a word at big-endian lanes, as the processor sees memory.
UINT32 laneShift(UINT32 offset, int width) { return 8 * (4 - (offset & 3) - UINT32(width)); }
// Width 4 is a case of its own because shifting a 32-bit one by 32 is undefined in C++.
UINT32 widthMask(int width) { return width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1); }
}  // namespace

DapBoard::DapBoard(const std::string& name, const DapBoardSettings& s, const std::vector<UINT8>& flashImage)
    : settings_(s),
      bar0_(name + " BAR0", *this, 0),
      bar1_(name + " BAR1", *this, 1),
      dpram_(name + " dual-port memory", kDapBar2Size),
      pci_(name, s.vendorId, kDapDeviceId, s.revision, 1),
      bar0_words_(kDapBar0Size / 4, 0),
      bar1Written_(kDapBar1Size / 4, 0),
      bar1Read_(kDapBar1Size / 4, 0),
      bar1Reads_(kDapBar1Size / 4, 0),
      boardId_(s.generation == 1 ? kDapNewBoardId : 0) {
  DapFlash::Settings fs;
  fs.type = s.generation == 1 ? 1 : 0;
  fs.path = s.flashPath;
  fs.sectorEraseMs = s.sectorEraseMs;
  flash_ = std::make_unique<DapFlash>(fs, flashImage);
  flash_->setBadSector(s.badSector);
  bar0_words_[0x714 / 4] = s.dspBootVersion;
  bar0_words_[0x71C / 4] = s.dspAppVersion;
  sensorRegs_[0x00] = 35;
  sensorRegs_[0x30] = 41;
  sensorRegs_[0x01] = 39;
  sensorRegs_[0x31] = 37;
  sensorRegs_[0xFF] = 0x03;
  refreshSensorStatus();
  dpram_.setLogLimit(0);  // the DSP link's traffic for as long as the meter runs
  pci_.setBar(0, kDapBar0Size, false, &bar0_);
  pci_.setBar(1, kDapBar1Size, false, &bar1_);
  pci_.setBar(2, kDapBar2Size, false, &dpram_);
  // Creating the DSP starts its thread, so the registers, flash and BARs it uses are set up above.
  // From here on board state is touched under the mutex.
  dsp_ = std::make_unique<DapDsp>(*this);
  std::lock_guard<std::recursive_mutex> g(mutex_);
  dsp_->powerOn();
}

DapBoard::~DapBoard() {
  // Joins the DSP thread before the detach, because that thread can still drive the interrupt
  // through pci_.
  dsp_.reset();
  detach();
}

STATUS DapBoard::attach(int deviceNo) {
  // A board that is not to appear on PCI still reports OK, so callers do not take it for a failed
  // attach.
  if (!settings_.present || !settings_.fpgaConfigured) return OK;
  return pci_.attach(0, deviceNo, 0);
}

void DapBoard::detach() { pci_.detach(); }

// Derives three sensor registers from the fault settings. Each call overwrites whatever
// setSensorRegister() or a bus command stored at 0xFE, 0x02 and 0x35.
void DapBoard::refreshSensorStatus() {
  sensorRegs_[0xFE] = settings_.wrongSensorManufacturerId ? 0x5D : 0x01;
  sensorRegs_[0x02] = settings_.openDiode == 2 ? 0x04 : 0x00;
  sensorRegs_[0x35] = UINT8((settings_.openDiode == 1 ? 0x20 : 0) | (settings_.openDiode == 3 ? 0x04 : 0));
}

bool DapBoard::Window::readRegister(UINT32 offset, int width, UINT32& value) {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  if (bar_ == 0 && offset >= kFlashPort) {
    value = board_.readFlashPort();
    return true;
  }
  const UINT32 word = board_.readWord(bar_, offset & ~3u);
  // A one-byte read at offset 2 shifts the word right by 8 * (4 - 2 - 1) = 8 and keeps the low
  // byte.
  value = (word >> laneShift(offset, width)) & widthMask(width);
  return (offset & UINT32(width - 1)) == 0;
}

size_t DapBoard::Window::readRegisterBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count) {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  // The link FIFO port read again and again (a DMA from the DSP): the words leave in one move.
  if (bar_ == 1 && offset == kLinkFifo && width == 4 && !step) {
    // Counts the words as that many single reads would, since this path does not go through
    // readWord().
    board_.bar1Reads_[kLinkFifo / 4] += count;
    board_.dsp_->fifoReadBlock(values, count);
    return count;
  }
  return Device::readRegisterBlock(offset, width, step, values, count);
}

bool DapBoard::Window::writeRegister(UINT32 offset, int width, UINT32 value) {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  if ((offset & UINT32(width - 1)) != 0) return false;
  if (bar_ == 0 && offset >= kFlashPort) {
    board_.writeFlashPort(UINT8(value));
    return true;
  }
  const UINT32 shift = laneShift(offset, width);
  // Value and mask move to the same lane, as writeWord() merges by or-ing: 0xAB written as a byte
  // at offset 1 becomes 0x00AB0000 with mask 0x00FF0000.
  board_.writeWord(bar_, offset & ~3u, (value & widthMask(width)) << shift, widthMask(width) << shift);
  return true;
}

UINT32 DapBoard::readWord(int bar, UINT32 offset) {
  const size_t i = offset / 4;
  if (bar == 0) {
    // Comes before the load below, because the DSP may finish a pending reset or image load, or
    // refresh the word being read.
    dsp_->bar0Read(offset);
    return bar0_words_[i];
  }
  bar1Reads_[i]++;
  if (offset == kSensorBus) return sensorStatus();
  if (offset == kLinkFifo) return dsp_->fifoRead();
  // Bits 16 and 4 come from the DSP model alone, while the backend's other bits are or-ed with it,
  // so either side can show bit 8.
  if (offset == kStatus) return (bar1Read_[i] & ~kDspStatusBits) | dsp_->statusBits();
  if (offset == kBoardId) return boardId_;
  // May compute a due capture into bar1Read_, so it must run before the value is returned.
  if (offset == kCcdfStatus || offset == kCcdfCounted) dsp_->ccdfRead(offset);
  if (bar1ReadsBack(offset)) return bar1Written_[i];
  return bar1Read_[i];
}

void DapBoard::writeWord(int bar, UINT32 offset, UINT32 value, UINT32 laneMask) {
  const size_t i = offset / 4;
  if (bar == 0) {
    if (bar0ReadOnly(offset)) return;
    bar0_words_[i] = (bar0_words_[i] & ~laneMask) | value;
    dsp_->bar0Written(offset, bar0_words_[i]);
    return;
  }
  // The old word is kept because the DSP model acts on edges, such as an enable bit going from 0
  // to 1, and needs both sides of the change.
  const UINT32 old = bar1Written_[i];
  bar1Written_[i] = (old & ~laneMask) | value;
  if (offset == kSensorBus) sensorCommand(bar1Written_[i]);
  if (offset == kControl) dsp_->controlWritten(old, bar1Written_[i]);
  if (offset == kAcquisition) dsp_->acquisitionWritten(old, bar1Written_[i]);
  if (offset == kLinkFifo) dsp_->fifoWritten(bar1Written_[i]);
  if (offset == kCcdfControl) dsp_->ccdfWritten(old, bar1Written_[i]);
  if (offset == kMinMaxReset) dsp_->minMaxResetWritten();
}

UINT8 DapBoard::readFlashPort() { return flash_->read(bar1Written_[kFlashAddress / 4]); }

void DapBoard::writeFlashPort(UINT8 value) { flash_->write(bar1Written_[kFlashAddress / 4], value); }

UINT32 DapBoard::sensorStatus() {
  // A missing acknowledge shows as soon as the address byte has gone out, busy or not.
  const bool busy = Clock::now() < sensorBusyUntil_;
  return (busy ? 0x1000u : 0u) | (sensorAckError_ ? 0x100u : 0u) | (busy ? 0u : sensorData_);
}

void DapBoard::sensorCommand(UINT32 word) {
  sensorCommands_.push_back(word);
  sensorBusyUntil_ = Clock::now() + std::chrono::microseconds(settings_.sensorBusyUs);
  // 0x01003030 decodes as operation 1, pointer 0x30, address 0x18. A following 0x02000030 then
  // fetches register 0x30, which starts at 41.
  const UINT32 op = (word >> 24) & 3;
  const UINT8 data = UINT8(word >> 16), pointer = UINT8(word >> 8), address = UINT8((word >> 1) & 0x7F);
  sensorAckError_ = settings_.sensorNoAck || address != kDapSensorAddress || op == 3;
  // A refused command leaves the pointer and the registers as they were; the data reads 0xFF once
  // the busy time is over.
  if (sensorAckError_) {
    sensorData_ = 0xFF;
    return;
  }
  switch (op) {
    case 0:
      sensorPointer_ = pointer;
      sensorRegs_[pointer] = data;
      break;
    case 1:
      sensorPointer_ = pointer;
      break;
    default:
      sensorData_ = sensorRegs_[sensorPointer_];
      break;
  }
}

UINT32 DapBoard::bar0Word(UINT32 offset) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return offset < kFlashPort ? bar0_words_[offset / 4] : 0;
}

// Stores the word without telling the DSP model, so a value set here starts no reset, load or
// message.
void DapBoard::setBar0Word(UINT32 offset, UINT32 value) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (offset < kFlashPort) bar0_words_[offset / 4] = value;
}

UINT32 DapBoard::bar1Written(UINT32 offset) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return offset < kDapBar1Size ? bar1Written_[offset / 4] : 0;
}

// Has no effect on reads that readWord() answers from elsewhere: the sensor bus, the link FIFO,
// the board id and the words that read back what was written.
void DapBoard::setBar1ReadValue(UINT32 offset, UINT32 v) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (offset < kDapBar1Size) bar1Read_[offset / 4] = v;
}

void DapBoard::setCcdfHistogram(const std::vector<UINT32>& words) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // The window runs to the end of BAR1 and holds (0x8000 - 0x4000) / 4 = 4096 words; further ones
  // are dropped.
  for (size_t k = 0; k < words.size() && kCcdfWindow + 4 * k < kDapBar1Size; ++k)
    bar1Read_[kCcdfWindow / 4 + k] = words[k];
}

void DapBoard::setBoardId(UINT32 id) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  boardId_ = id;
}

unsigned long DapBoard::bar1Reads(UINT32 offset) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return offset < kDapBar1Size ? bar1Reads_[offset / 4] : 0;
}

std::vector<UINT32> DapBoard::sensorCommands() const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return sensorCommands_;
}

void DapBoard::clearSensorCommands() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  sensorCommands_.clear();
}

void DapBoard::setSensorTemperature(int sensor, int degrees) {
  static constexpr UINT8 kPointers[4] = {0x00, 0x30, 0x01, 0x31};
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // An unknown sensor number is ignored. The temperature is stored as one byte, so -5 becomes
  // 0xFB.
  if (sensor >= 0 && sensor < 4) sensorRegs_[kPointers[sensor]] = UINT8(degrees);
}

void DapBoard::setSensorRegister(UINT8 pointer, UINT8 value) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  sensorRegs_[pointer] = value;
}

void DapBoard::setSensorNoAck(bool on) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  // Takes effect with the next command, because the acknowledge error is decided when a command is
  // written.
  settings_.sensorNoAck = on;
}

void DapBoard::setSensorBusyUs(int us) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  settings_.sensorBusyUs = us;
}

void DapBoard::setOpenDiode(int diode) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  settings_.openDiode = diode;
  refreshSensorStatus();
}

void DapBoard::setWrongSensorManufacturerId(bool on) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  settings_.wrongSensorManufacturerId = on;
  refreshSensorStatus();
}

}  // namespace sim
