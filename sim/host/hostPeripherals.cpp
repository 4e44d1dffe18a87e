#include "sim/host/hostPeripherals.h"

#include <vector>

namespace sim {

namespace {
constexpr UINT32 GPIO_OR = 0x00, GPIO_TCR = 0x04, GPIO_IR = 0x1C;
}

HostGpio::HostGpio() : Device("host GPIO port 0") {}

void HostGpio::setInputs(UINT32 levels) {
  Guard g(*this);
  inputs_ = levels;
}
void HostGpio::setInputSource(InputSource source) {
  Guard g(*this);
  source_ = std::move(source);
}
void HostGpio::addInputSource(InputSource source) {
  Guard g(*this);
  moreSources_.push_back(std::move(source));
}
void HostGpio::addOutputListener(OutputListener listener) {
  Guard g(*this);
  listeners_.push_back(std::move(listener));
}
void HostGpio::setEreadyStuckLow(bool stuck) {
  Guard g(*this);
  ereadyStuck_ = stuck;
}
UINT32 HostGpio::output() const {
  Guard g(*this);
  return regs_[GPIO_OR / 4];
}
UINT32 HostGpio::outputEnable() const {
  Guard g(*this);
  return regs_[GPIO_TCR / 4];
}
int HostGpio::resetPulses() const {
  Guard g(*this);
  return resetPulses_;
}

bool HostGpio::readRegister(UINT32 offset, int width, UINT32& value) {
  if (width != 4 || offset % 4) return false;
  if (offset == GPIO_IR) {
    UINT32 external = inputs_ | (source_ ? source_() : 0);
    for (const InputSource& more : moreSources_) external |= more();
    if (ereadyStuck_) external &= ~PIN_EREADY;
    const UINT32 enable = regs_[GPIO_TCR / 4];
    value = (regs_[GPIO_OR / 4] & enable) | (external & ~enable);
    return true;
  }
  value = regs_[offset / 4];
  return true;
}

bool HostGpio::writeRegister(UINT32 offset, int width, UINT32 value) {
  if (width != 4 || offset % 4) return false;
  if (offset == GPIO_IR) return true;  // input register: read-only
  regs_[offset / 4] = value;
  if (offset == GPIO_OR || offset == GPIO_TCR) changed();
  return true;
}

void HostGpio::changed() {
  const UINT32 out = regs_[GPIO_OR / 4], enable = regs_[GPIO_TCR / 4];
  const bool resetLow = (enable & PIN_RESET) && !(out & PIN_RESET);
  if (resetLow && !resetLow_) ++resetPulses_;
  resetLow_ = resetLow;
  for (const OutputListener& l : listeners_) l(out, enable);
}

HostBoardConfig::HostBoardConfig(UINT16 word) : Device("board configuration word"), word_(word) {}

void HostBoardConfig::setWord(UINT16 word) {
  Guard g(*this);
  word_ = word;
}

UINT16 HostBoardConfig::word() const {
  Guard g(*this);
  return word_;
}

bool HostBoardConfig::readRegister(UINT32 offset, int width, UINT32& value) {
  if (offset != 0 || width != 2) return false;
  value = word_;
  return true;
}

HostEmac::HostEmac() : Device("EMAC") {}

UINT32 HostEmac::reg(UINT32 offset) const {
  Guard g(*this);
  return offset < SIZE ? regs_[offset / 4] : 0;
}

bool HostEmac::readRegister(UINT32 offset, int width, UINT32& value) {
  if (width != 4 || offset % 4) return false;
  value = regs_[offset / 4];
  return true;
}

void HostEmac::setStaHandler(std::function<UINT32(UINT32)> handler) {
  Guard g(*this);
  sta_ = std::move(handler);
}

bool HostEmac::writeRegister(UINT32 offset, int width, UINT32 value) {
  if (width != 4 || offset % 4) return false;
  regs_[offset / 4] = offset == STA_CONTROL && sta_ ? sta_(value) : value;
  return true;
}

HostUart::HostUart(const char* name, UINT32 base) : Device(name), base_(base) {}

namespace {
constexpr UINT8 IER_RX = 0x01, IER_TX = 0x02;
constexpr size_t RX_CAPACITY = 4096;
}  // namespace

int HostUart::transmitted() const {
  Guard g(*this);
  return transmitted_;
}

void HostUart::setTransmitListener(TransmitListener listener) {
  Guard g(*this);
  listener_ = std::move(listener);
}

void HostUart::setClockSource(ClockSource source) {
  Guard g(*this);
  clock_ = std::move(source);
}

void HostUart::receive(const UINT8* bytes, size_t n) {
  Guard g(*this);
  for (size_t i = 0; i < n; ++i) {
    if (rx_.size() >= RX_CAPACITY) ++overruns_;
    else rx_.push_back(bytes[i]);
  }
  updateInterrupt();
}

size_t HostUart::pendingReceive() const {
  Guard g(*this);
  return rx_.size();
}

int HostUart::overruns() const {
  Guard g(*this);
  return overruns_;
}

UINT16 HostUart::divisor() const {
  Guard g(*this);
  return UINT16(divisor_[0] | (divisor_[1] << 8));
}

UINT32 HostUart::baud() const {
  Guard g(*this);
  const UINT32 div = UINT32(divisor_[0] | (divisor_[1] << 8));
  const UINT32 clock = clock_ ? clock_() : 0;
  return div ? clock / (16 * div) : 0;
}

UINT8 HostUart::lineControl() const {
  Guard g(*this);
  return regs_[3];
}

void HostUart::updateInterrupt() {
  const UINT8 ier = regs_[1];
  setInterrupt(((ier & IER_RX) && !rx_.empty()) || (ier & IER_TX));
}

bool HostUart::readRegister(UINT32 offset, int width, UINT32& value) {
  if (width != 1) return false;
  const bool dlab = regs_[3] & 0x80;
  const UINT8 ier = regs_[1];
  if (dlab && offset < 2) {
    value = divisor_[offset];
  } else if (offset == 0) {
    value = 0;
    if (!rx_.empty()) {
      value = rx_.front();
      rx_.pop_front();
      updateInterrupt();
    }
  } else if (offset == 2) {
    if ((ier & IER_RX) && !rx_.empty()) value = 0x04;  // received data available
    else if (ier & IER_TX) value = 0x02;               // transmitter empty
    else value = 0x01;                                  // nothing pending
    if (regs_[2] & 0x01) value |= 0xC0;                 // FIFOs enabled
  } else if (offset == 5) {
    value = 0x60 | (rx_.empty() ? 0 : 0x01);  // transmitter empty, data ready
  } else {
    value = regs_[offset];
  }
  return true;
}

bool HostUart::writeRegister(UINT32 offset, int width, UINT32 value) {
  if (width != 1) return false;
  const bool dlab = regs_[3] & 0x80;
  if (dlab && offset < 2) {
    divisor_[offset] = UINT8(value);
  } else if (offset == 0) {
    ++transmitted_;
    if (listener_) listener_(UINT8(value));
  } else if (offset == 2) {
    if (value & 0x02) rx_.clear();  // receive FIFO reset
    regs_[2] = UINT8(value);
  } else {
    regs_[offset] = UINT8(value);
  }
  if (offset == 1 && !dlab) updateInterrupt();
  return true;
}

}  // namespace sim
