#include "sim/host/hostIicController.h"

#include <algorithm>

namespace sim {

namespace {
constexpr UINT32 MDBUF = 0x00, LMADR = 0x04, CNTL = 0x06, MDCNTL = 0x07, STS = 0x08,
                 EXTSTS = 0x09, CLKDIV = 0x0C, XFRCNT = 0x0E;
constexpr UINT8 STS_PENDING = 0x01, STS_ERROR = 0x04, STS_DONE = 0x08;
constexpr UINT8 EXT_ADDR_NACK = 0x04, EXT_DATA_NACK = 0x02;
constexpr size_t FIFO_DEPTH = 4;
}  // namespace

HostIicController::HostIicController() : Device("host-iic") {}

void HostIicController::attach(IicTarget* target) {
  Guard g(*this);
  targets_.push_back(target);
}

void HostIicController::detach(IicTarget* target) {
  Guard g(*this);
  targets_.erase(std::remove(targets_.begin(), targets_.end(), target), targets_.end());
}

void HostIicController::nackAddress(UINT8 address, int count) {
  Guard g(*this);
  nackAddress_ = address & 0xFE;
  nackCount_ = count;
}

void HostIicController::setStuckBusy(bool stuck) {
  Guard g(*this);
  stuckBusy_ = stuck;
}

void HostIicController::setPendingReads(int reads) {
  Guard g(*this);
  pendingReads_ = reads < 0 ? 0 : reads;
}

UINT8 HostIicController::reg(UINT32 offset) const {
  Guard g(*this);
  return offset < SIZE ? regs_[offset] : 0;
}

std::vector<HostIicController::Transfer> HostIicController::transfers() const {
  Guard g(*this);
  std::vector<Transfer> out;
  out.reserve(log_.size());
  const size_t first = log_.size() < logCapacity_ ? 0 : logNext_;
  for (size_t i = 0; i < log_.size(); ++i) {
    const Entry& e = log_[(first + i) % log_.size()];
    out.push_back(Transfer{e.address, e.read, std::vector<UINT8>(e.data, e.data + e.length), e.ok});
  }
  return out;
}

void HostIicController::clearTransfers() {
  Guard g(*this);
  log_.clear();
  logNext_ = 0;
}

void HostIicController::setLogCapacity(size_t capacity) {
  Guard g(*this);
  if (log_.size() >= logCapacity_ && logNext_ != 0)  // unroll the ring, oldest first
    std::rotate(log_.begin(), log_.begin() + std::ptrdiff_t(logNext_), log_.end());
  if (log_.size() > capacity) log_.erase(log_.begin(), log_.end() - std::ptrdiff_t(capacity));
  logNext_ = 0;
  logCapacity_ = capacity;
  log_.reserve(capacity);
}

unsigned long HostIicController::transferCount() const {
  Guard g(*this);
  return transferCount_;
}

void HostIicController::record(const Entry& entry) {
  ++transferCount_;
  if (logCapacity_ == 0) return;
  if (log_.size() < logCapacity_) {
    if (log_.capacity() < logCapacity_) log_.reserve(logCapacity_);
    log_.push_back(entry);
    return;
  }
  log_[logNext_] = entry;
  logNext_ = (logNext_ + 1) % logCapacity_;
}

unsigned long HostIicController::registerWrites() const {
  Guard g(*this);
  return writes_;
}

IicTarget* HostIicController::targetFor(UINT8 address) const {
  for (IicTarget* t : targets_)
    if (t->claims(address & 0xFE)) return t;
  return nullptr;
}

bool HostIicController::injectedNack(UINT8 address) {
  if (nackCount_ == 0 || (address & 0xFE) != nackAddress_) return false;
  if (nackCount_ > 0) --nackCount_;
  return true;
}

void HostIicController::finish(bool ok, UINT8 extStatus, int count) {
  regs_[CNTL] &= UINT8(~0x01);
  regs_[XFRCNT] = UINT8(count);
  regs_[EXTSTS] |= extStatus;
  regs_[STS] |= STS_DONE;
  if (!ok) regs_[STS] |= STS_ERROR;
  if (stuckBusy_) {
    stuck_ = true;
    regs_[STS] |= STS_PENDING;
  } else if (pendingReads_ > 0) {
    pendingLeft_ = pendingReads_;
    regs_[STS] |= STS_PENDING;
  } else {
    regs_[STS] &= UINT8(~STS_PENDING);
  }
}

void HostIicController::start(UINT8 control) {
  const bool read = control & 0x02;
  const int count = ((control >> 4) & 3) + 1;
  const UINT8 address = regs_[LMADR];
  Entry t{address, read, false, 0, {}};
  rxFifo_.clear();

  IicTarget* target = targetFor(address);
  if (regs_[CLKDIV] == 0 || target == nullptr || injectedNack(address) ||
      !target->acknowledge(address & 0xFE, read)) {
    txFifo_.clear();
    record(t);
    finish(false, EXT_ADDR_NACK, 0);
    return;
  }
  if (read) {
    UINT8 buf[4];
    target->transmit(address & 0xFE, buf, count);
    rxFifo_.assign(buf, buf + count);
    std::copy(buf, buf + count, t.data);
    t.length = UINT8(count);
    t.ok = true;
    record(t);
    finish(true, 0, count);
    return;
  }
  int queued = 0;
  for (int i = 0; i < count && !txFifo_.empty(); ++i) {
    t.data[queued++] = txFifo_.front();
    txFifo_.pop_front();
  }
  txFifo_.clear();
  t.length = UINT8(queued);
  // Fewer bytes queued than the count asks for: the controller has nothing to send.
  bool ok = queued == count && target->receive(address & 0xFE, t.data, count);
  t.ok = ok;
  record(t);
  finish(ok, ok ? 0 : EXT_DATA_NACK, ok ? count : 0);
}

bool HostIicController::readRegister(UINT32 offset, int width, UINT32& value) {
  if (width != 1 || offset >= SIZE) return false;
  switch (offset) {
    case MDBUF:
      if (rxFifo_.empty()) {
        value = 0xFF;
      } else {
        value = rxFifo_.front();
        rxFifo_.pop_front();
      }
      return true;
    case STS:
      value = regs_[STS];
      if ((regs_[STS] & STS_PENDING) && !stuck_ && pendingLeft_ > 0 && --pendingLeft_ == 0)
        regs_[STS] &= UINT8(~STS_PENDING);
      return true;
    default:
      value = regs_[offset];
      return true;
  }
}

bool HostIicController::writeRegister(UINT32 offset, int width, UINT32 value) {
  if (width != 1 || offset >= SIZE) return false;
  ++writes_;
  const UINT8 v = UINT8(value);
  switch (offset) {
    case MDBUF:
      if (txFifo_.size() < FIFO_DEPTH) txFifo_.push_back(v);
      return true;
    case CNTL:
      regs_[CNTL] = v;
      if ((v & 0x01) && !(regs_[STS] & STS_PENDING)) start(v);
      return true;
    case MDCNTL:
      regs_[MDCNTL] = v & UINT8(~0x02);
      if (v & 0x02) {
        txFifo_.clear();
        rxFifo_.clear();
        stuck_ = false;
        pendingLeft_ = 0;
        regs_[STS] &= UINT8(~STS_PENDING);
      }
      return true;
    case STS:
      if (v & STS_DONE) regs_[STS] &= UINT8(~(STS_ERROR | STS_DONE));
      return true;
    case EXTSTS:
      regs_[EXTSTS] &= UINT8(~v);
      return true;
    default:
      regs_[offset] = v;
      return true;
  }
}

}  // namespace sim
