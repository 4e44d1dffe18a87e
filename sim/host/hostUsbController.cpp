#include "sim/host/hostUsbController.h"

#include "platform/interrupts.h"

namespace sim {

namespace {
constexpr uint8_t IFCONFIG = 0x01, REVID = 0x05, EP2CFG = 0x06, EP6CFG = 0x08, EP8CFG = 0x09,
                  EP6PKTLENH = 0x0E, EP6PKTLENL = 0x0F, EP24FLAGS = 0x1E, EP68FLAGS = 0x1F,
                  FLUSH = 0x20, FNADDR = 0x2D, INTENABLE = 0x2E, DESC = 0x30, EP0BUF = 0x31, SETUP = 0x32,
                  EP0BC = 0x33;
constexpr uint8_t STALL = 0x04;
constexpr uint8_t SETUP_INT = 0x80, ENUMOK_INT = 0x04, BUSACTIVITY_INT = 0x02, FLAGS_INT = 0x20,
                  READY_INT = 0x01;
constexpr uint8_t kRevision = 0x14;
}  // namespace

SimUsbController::SimUsbController() : Device("USB controller"), strobe_(*this) {
  regs_[IFCONFIG] = 0x01;  // detached until the firmware clears DISCON
  regs_[INTENABLE] = 0xFF;
  regs_[EP2CFG] = 0xA3;
  regs_[EP6CFG] = 0xE3;
  regs_[EP8CFG] = 0xF2;
  regs_[EP6PKTLENH] = 0x02;  // 512 until programmed
  irq_ = READY_INT;          // the chip reports ready after power-up
}

SimUsbController::~SimUsbController() { unmap(); }

// The strobe takes its own lock and then the controller's, so neither is held around the other
// here.
STATUS SimUsbController::map(HostBoardConfig* config) {
  if (config && config->mapped()) config->unmap();
  {
    Guard g(*this);
    config_ = config;
  }
  if (Device::map(BASE, SIZE) != OK) return ERROR;
  if (strobe_.map(PKTEND_ADDRESS, 4) != OK) {
    Device::unmap();
    return ERROR;
  }
  connectInterrupt(INT_VECTOR, true);
  Guard g(*this);
  update();
  return OK;
}

void SimUsbController::unmap() {
  if (!mapped()) return;
  strobe_.unmap();
  disconnectInterrupt();
  intLineSet(EP6_EMPTY_VECTOR, false);
  Device::unmap();
  HostBoardConfig* config;
  {
    Guard g(*this);
    config = config_;
  }
  if (config) config->map();
}

void SimUsbController::attach(HostDmaController* dma, HostGpio* gpio, SimUic* uic) {
  {
    Guard g(*this);
    dma_ = dma;
    gpio_ = gpio;
    uic_ = uic;
    update();
  }
  // The GPIO asks under its own lock: READY is read without the controller's.
  if (gpio) gpio->addInputSource([this] { return notReady_ ? 0u : GPIO_READY; });
}

// ---------------------------------------------------------------- state

bool SimUsbController::ep2HasData() const {
  return !ep2_.empty() || fault_ == Fault::StuckFlag || fault_ == Fault::FifoNeverDrains;
}

bool SimUsbController::ep6Empty() const { return ep6_.empty() && ep6Fill_.empty(); }

int SimUsbController::ep6PacketLength() const {
  const int n = (regs_[EP6PKTLENH] & 0x07) << 8 | regs_[EP6PKTLENL];
  return n == 0 ? 1024 : n;
}

void SimUsbController::update() {
  const bool pending = readPending_ || (irq_ & regs_[INTENABLE]) != 0 ||
                       (fault_ == Fault::PersistentInterrupt && latchedInterrupt_);
  if (pending) latchedInterrupt_ = true;
  if (mapped()) {
    setInterrupt(pending);
    intLineSet(EP6_EMPTY_VECTOR, ep6Empty());
  }
  if (uic_) {
    uic_->setInput(INT_VECTOR, pending);
    uic_->setInput(EP6_EMPTY_VECTOR, ep6Empty());
  }
  if (dma_) {
    dma_->setRequest(0, ep2HasData());
    dma_->setRequest(1, ep6_.size() < 3);
  }
}

void SimUsbController::pumpOut() {
  const bool wasEmpty = ep2_.empty();
  while (ep2_.size() < 3 && !hostOut_.empty()) {
    ep2_.push_back(std::move(hostOut_.front()));
    hostOut_.pop_front();
    ++outTaken_;
  }
  if (wasEmpty && !ep2_.empty()) irq_ |= FLAGS_INT;
}

// A strobe commits what the fill holds (an empty packet when nothing); a full packet is
// committed by itself, while the FIFO has a free buffer.
void SimUsbController::commitEp6() {
  if (ep6_.size() >= 3) return;
  ep6_.push_back(std::move(ep6Fill_));
  ep6Fill_.clear();
}

void SimUsbController::commitFullEp6() {
  const size_t n = size_t(ep6PacketLength());
  while (ep6Fill_.size() >= n && ep6_.size() < 3) {
    ep6_.emplace_back(ep6Fill_.begin(), ep6Fill_.begin() + long(n));
    ep6Fill_.erase(ep6Fill_.begin(), ep6Fill_.begin() + long(n));
  }
}

void SimUsbController::pktEnd() {
  Guard g(*this);
  commitEp6();
  update();
}

uint8_t SimUsbController::readReg(uint8_t r) {
  switch (r) {
    case REVID: return kRevision;
    case EP24FLAGS: return ep2HasData() ? (ep2_.size() >= 3 ? 0x01 : 0x00) : 0x02;
    case EP68FLAGS: {
      uint8_t f = 0;
      if (ep6Empty()) f |= 0x02;
      if (ep6_.size() >= 3) f |= 0x01;
      if (ep8_.empty() && ep8Fill_.empty()) f |= 0x20;
      if (ep8_.size() >= 2) f |= 0x10;
      return f;
    }
    case FNADDR: return fnaddr_;
    case SETUP: {
      return setupRead_ < 8 ? setup_[size_t(setupRead_++)] : 0;
    }
    case EP0BC: return static_cast<uint8_t>(ep0Out_.size());
    default: return r < regs_.size() ? regs_[r] : 0;
  }
}

void SimUsbController::writeReg(uint8_t r, uint8_t v) {
  log_.push_back({true, r, v});
  switch (r) {
    case FLUSH:
      if (v & 0x10) {
        ep2_.clear();
        ep2Read_ = 0;
      }
      if (v & 0x40) {
        ep6_.clear();
        ep6Fill_.clear();
      }
      if (v & 0x80) {
        ep8_.clear();
        ep8Fill_.clear();
      }
      if (v & 0x04) commitEp6();
      pumpOut();
      return;
    case SETUP:
      if (v == 0xFF) {
        ep0Stalled_ = true;
        if (firmwareControl_) {
          control_.state = Control::Stalled;
          firmwareControl_ = false;
        }
      }
      return;
    case DESC:
      // The download: length low, length high, then the set.
      if (descIn_ == 0) {
        descLength_ = v;
      } else if (descIn_ == 1) {
        descLength_ |= size_t(v) << 8;
        descriptors_.clear();
      } else if (descriptors_.size() < descLength_) {
        descriptors_.push_back(v);
      }
      ++descIn_;
      return;
    case EP0BUF:
      ep0Out_.push_back(v);
      return;
    case EP0BC:
      ep0Sent_.insert(ep0Sent_.end(), ep0Out_.begin(), ep0Out_.begin() + std::min<size_t>(v, ep0Out_.size()));
      if (firmwareControl_) {
        control_.data.insert(control_.data.end(), ep0Out_.begin(),
                             ep0Out_.begin() + std::min<size_t>(v, ep0Out_.size()));
        control_.state = Control::Done;  // the class answers fit one packet
        firmwareControl_ = false;
      }
      ep0Out_.clear();
      ep0Stalled_ = false;
      return;
    case EP2CFG:
      regs_[r] = v;
      if (v & STALL) hostOut_.clear();  // the host's transfer ends with the stall
      return;
    default:
      if (r < regs_.size()) regs_[r] = v;
      return;
  }
}

// ---------------------------------------------------------------- bus face

bool SimUsbController::readRegister(UINT32 offset, int width, UINT32& value) {
  if (offset == 2 && config_) {
    value = config_->word();
    return width == 2;
  }
  if (offset == 0) {  // EP2 FIFO
    if (ep2_.empty()) {
      ++emptyReads_;
      value = 0;
      return true;
    }
    std::vector<uint8_t>& p = ep2_.front();
    UINT32 w = 0;
    for (int i = 0; i < 2; ++i) {
      w <<= 8;
      if (ep2Read_ < p.size()) w |= p[ep2Read_++];
    }
    value = w;
    if (fault_ == Fault::FifoNeverDrains) {
      ep2Read_ = 0;
    } else if (ep2Read_ >= p.size()) {
      ep2_.pop_front();
      ep2Read_ = 0;
      pumpOut();
    }
    update();
    return true;
  }
  if (offset == 8) {  // command port
    // A read answer stays on the port until status is read: the answer interrupt and the
    // reader may both read it.
    const uint8_t status = irq_ & regs_[INTENABLE];
    if (readPending_) {
      readPending_ = false;
      answerValid_ = true;
      value = UINT32(readValue_) << 8;
    } else if (status || !answerValid_) {
      answerValid_ = false;
      value = UINT32(status) << 8;
      irq_ &= ~status;
    } else {
      value = UINT32(readValue_) << 8;
    }
    update();
    return true;
  }
  value = 0;
  return offset < SIZE;
}

bool SimUsbController::writeRegister(UINT32 offset, int width, UINT32 value) {
  if (offset == 4) {  // EP6 FIFO
    if (regs_[EP6CFG] & STALL) return true;
    const bool wide = (regs_[EP6PKTLENH] & 0x10) && width == 2;
    if (wide) ep6Fill_.push_back(uint8_t(value >> 8));
    ep6Fill_.push_back(uint8_t(value));
    commitFullEp6();
    update();
    return true;
  }
  if (offset == 6) {  // EP8 FIFO, 16-bit
    ep8Fill_.push_back(uint8_t(value >> 8));
    ep8Fill_.push_back(uint8_t(value));
    if (ep8_.size() < 2) ep8_.push_back(ep8Fill_);
    ep8Fill_.clear();
    update();
    return true;
  }
  if (offset == 8) {  // command port: the chip's data lines are the upper byte
    const uint8_t b = uint8_t(width == 2 ? value >> 8 : value);
    commandBytes_.push_back(b);
    if (b & 0x80) {
      const uint8_t r = b & 0x3F;
      if (b & 0x40) {
        readValue_ = readReg(r);
        log_.push_back({false, r, readValue_});
        readPending_ = fault_ != Fault::SilentRead;
        cmdReg_ = -1;
      } else {
        cmdReg_ = r;
        nibbles_ = 0;
        answerValid_ = false;
        if (r == DESC) descIn_ = 0;
      }
    } else if (cmdReg_ >= 0) {
      if (nibbles_ == 0) {
        high_ = b & 0x0F;
        nibbles_ = 1;
      } else {
        nibbles_ = 0;
        writeReg(uint8_t(cmdReg_), uint8_t(high_ << 4 | (b & 0x0F)));
      }
    }
    update();
    return true;
  }
  return offset < SIZE;
}

bool SimUsbController::Strobe::readRegister(UINT32 offset, int, UINT32& value) {
  value = 0;
  if (offset != 0) return false;
  owner_.pktEnd();
  return true;
}

// ---------------------------------------------------------------- backend face

bool SimUsbController::hostOut(const std::vector<uint8_t>& bytes) {
  Guard g(*this);
  if (regs_[EP2CFG] & STALL) return false;
  const size_t n = size_t(packetSize());
  if (bytes.empty()) hostOut_.emplace_back();
  for (size_t at = 0; at < bytes.size(); at += n)
    hostOut_.emplace_back(bytes.begin() + long(at), bytes.begin() + long(std::min(bytes.size(), at + n)));
  pumpOut();
  update();
  return true;
}

size_t SimUsbController::hostOutPending() const {
  Guard g(*this);
  return hostOut_.size();
}

SimUsbController::InPacket SimUsbController::hostIn(int endpoint) {
  Guard g(*this);
  InPacket p;
  const uint8_t cfg = endpoint == 6 ? EP6CFG : EP8CFG;
  if (regs_[cfg] & STALL) {
    p.kind = InPacket::Stall;
    return p;
  }
  auto& q = endpoint == 6 ? ep6_ : ep8_;
  if (q.empty()) return p;
  p.kind = InPacket::Data;
  p.data = std::move(q.front());
  q.pop_front();
  ++inSent_;
  if (endpoint == 6) commitFullEp6();
  update();
  return p;
}

size_t SimUsbController::inPacketsWaiting(int endpoint) const {
  Guard g(*this);
  return endpoint == 6 ? ep6_.size() : ep8_.size();
}

void SimUsbController::hostSetup(const std::array<uint8_t, 8>& setup) {
  Guard g(*this);
  setup_ = setup;
  setupRead_ = 0;
  ep0Stalled_ = false;
  irq_ |= SETUP_INT;
  update();
}

void SimUsbController::enumerate(bool highSpeed) {
  Guard g(*this);
  highSpeed_ = highSpeed;
  fnaddr_ = static_cast<uint8_t>((highSpeed ? 0x80 : 0x00) | 0x05);
  irq_ |= ENUMOK_INT;
  update();
}

void SimUsbController::connectHost(bool highSpeed) {
  Guard g(*this);
  highSpeed_ = highSpeed;
  address_ = 0;
  configuration_ = 0;
  fnaddr_ = highSpeed ? 0x80 : 0x00;
  control_ = Control{};
  firmwareControl_ = false;
}

bool SimUsbController::answerStandard(const std::array<uint8_t, 8>& setup) {
  const uint8_t type = setup[0], request = setup[1];
  const uint16_t value = uint16_t(setup[2] | setup[3] << 8);
  const size_t length = size_t(setup[6] | setup[7] << 8);
  if (type == 0x00 && request == 5) {  // SET_ADDRESS
    address_ = uint8_t(value & 0x7F);
    fnaddr_ = uint8_t((highSpeed_ ? 0x80 : 0x00) | address_);
    control_.state = Control::Done;
    return true;
  }
  if (type == 0x00 && request == 9) {  // SET_CONFIGURATION
    configuration_ = uint8_t(value);
    control_.state = Control::Done;
    irq_ |= ENUMOK_INT;
    return true;
  }
  if (type != 0x80 || request != 6) return false;  // GET_DESCRIPTOR
  const uint8_t kind = uint8_t(value >> 8), index = uint8_t(value);
  const std::vector<uint8_t>& d = descriptors_;
  size_t at = 0, n = 0;
  uint8_t patchType = 0;
  switch (kind) {
    case 1: at = 0; n = 18; break;
    case 6: at = 18; n = 10; break;
    case 2: at = highSpeed_ ? 28 : 67; n = 39; break;
    case 7: at = highSpeed_ ? 67 : 28; n = 39; patchType = 7; break;
    case 3: {
      at = 106;
      for (int i = 0; i < index && at + 1 < d.size() && d[at] >= 2; ++i) at += d[at];
      n = at < d.size() ? d[at] : 0;
      break;
    }
    default: n = 0; break;
  }
  if (n == 0 || at + n > d.size()) {
    control_.state = Control::Stalled;
    return true;
  }
  control_.data.assign(d.begin() + long(at), d.begin() + long(at + std::min(n, length)));
  if (patchType && control_.data.size() > 1) control_.data[1] = patchType;
  control_.state = Control::Done;
  return true;
}

void SimUsbController::hostControl(const std::array<uint8_t, 8>& setup) {
  Guard g(*this);
  control_ = Control{};
  firmwareControl_ = false;
  if (regs_[IFCONFIG] & 0x01) {  // detached: nothing answers
    control_.state = Control::Stalled;
    return;
  }
  if (answerStandard(setup)) {
    update();
    return;
  }
  firmwareControl_ = true;
  setup_ = setup;
  setupRead_ = 0;
  ep0Stalled_ = false;
  ep0Out_.clear();
  irq_ |= SETUP_INT;
  update();
}

SimUsbController::Control SimUsbController::control() const {
  Guard g(*this);
  return control_;
}

bool SimUsbController::interruptPending(uint8_t bits) const {
  Guard g(*this);
  return (irq_ & bits) != 0;
}

bool SimUsbController::highSpeedBus() const {
  Guard g(*this);
  return highSpeed_;
}
uint8_t SimUsbController::address() const {
  Guard g(*this);
  return address_;
}
uint8_t SimUsbController::configuration() const {
  Guard g(*this);
  return configuration_;
}

void SimUsbController::suspend() { raise(BUSACTIVITY_INT); }
void SimUsbController::resume() { raise(BUSACTIVITY_INT); }

void SimUsbController::raise(uint8_t bits) {
  Guard g(*this);
  irq_ |= bits;
  update();
}

bool SimUsbController::stalled(int endpoint) const {
  Guard g(*this);
  switch (endpoint) {
    case 0: return ep0Stalled_;
    case 2: return regs_[EP2CFG] & STALL;
    case 6: return regs_[EP6CFG] & STALL;
    case 8: return regs_[EP8CFG] & STALL;
    default: return false;
  }
}

bool SimUsbController::attachedToBus() const {
  Guard g(*this);
  return !(regs_[IFCONFIG] & 0x01);
}

std::vector<uint8_t> SimUsbController::ep0Data() const {
  Guard g(*this);
  return ep0Sent_;
}

std::vector<uint8_t> SimUsbController::downloadedDescriptors() const {
  Guard g(*this);
  return descriptors_;
}

std::vector<SimUsbController::RegAccess> SimUsbController::registerLog() const {
  Guard g(*this);
  return log_;
}

std::vector<uint8_t> SimUsbController::commandBytes() const {
  Guard g(*this);
  return commandBytes_;
}

void SimUsbController::clearLog() {
  Guard g(*this);
  log_.clear();
  commandBytes_.clear();
}

uint8_t SimUsbController::reg(uint8_t r) const {
  Guard g(*this);
  return r < regs_.size() ? regs_[r] : 0;
}

size_t SimUsbController::ep2Bytes() const {
  Guard g(*this);
  size_t n = 0;
  for (const auto& p : ep2_) n += p.size();
  return n - ep2Read_;
}

unsigned long SimUsbController::outPacketsTaken() const {
  Guard g(*this);
  return outTaken_;
}
unsigned long SimUsbController::inPacketsSent() const {
  Guard g(*this);
  return inSent_;
}
unsigned long SimUsbController::emptyReads() const {
  Guard g(*this);
  return emptyReads_;
}

void SimUsbController::setFault(Fault fault) {
  Guard g(*this);
  fault_ = fault;
  notReady_ = fault == Fault::NotReady;
  latchedInterrupt_ = false;
  update();
}

}  // namespace sim
