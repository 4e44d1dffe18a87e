/*
 * Models a four-word-per-channel style register block of a DMA controller and carries out its
 * transfers over the simulated bus. Memory-to-memory transfers run to their end inside start(),
 * with the lock held; paced ones are left to a worker thread, which moves one unit at a time while
 * the peripheral holds its request. Both record their outcome in sr_, from which driveLines()
 * derives the interrupt lines. A recursive mutex guards the shared state, so a device reached
 * during a transfer can call setRequest() on the same thread.
 */
#include "sim/host/hostDmaController.h"

#include "platform/bus.h"
#include "platform/interrupts.h"
#include "sim/host/hostUic.h"

#include <algorithm>

namespace sim {

namespace {
constexpr int kSr = 0x120, kSgc = 0x123, kSlp = 0x125, kPol = 0x126;
constexpr UINT32 kLink = 0x80000000u;
// Channels count down from the top bit: channel 2 is 0x20000000 here and 0x00002000 in the two
// masks below. Those two share their values but belong to different registers, emBit to kSgc and
// erBit to kSr.
UINT32 ssgBit(int n) { return 0x80000000u >> n; }
UINT32 emBit(int n) { return 0x00008000u >> n; }
UINT32 erBit(int n) { return 0x00008000u >> n; }
int widthOf(UINT32 cr) {
  static constexpr int kWidths[4] = {1, 2, 4, 8};
  return kWidths[(cr & HostDmaController::CR_PW_MASK) >> 26];
}
}  // namespace

HostDmaController::~HostDmaController() { release(); }

STATUS HostDmaController::claim() {
  {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (claimed_) return ERROR;
    if (dcrClaim(kFirstDcr, kDcrCount, this, "DMA controller") != OK) return ERROR;
    claimed_ = true;
  }
  startEngine();
  return OK;
}

void HostDmaController::release() {
  // The worker needs the mutex to see the stop flag, so it is joined before the lock is taken
  // here.
  stopEngine();
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (!claimed_) return;
  dcrRelease(kFirstDcr);
  claimed_ = false;
  for (int n = 0; n < kChannels; ++n) {
    if (lineAsserted_[size_t(n)]) intLineSet(kFirstVector + n, false);
    if (uic_) uic_->setInput(kFirstVector + n, false);
  }
  lineAsserted_ = {};
}

void HostDmaController::attachUic(SimUic* uic) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  uic_ = uic;
}

void HostDmaController::setFault(int channel, Fault fault) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (channel >= 0 && channel < kChannels) ch_[size_t(channel)].fault = fault;
  // Clearing a fault can make a waiting channel runnable, so the worker has to look again.
  wake_.notify_all();
}

unsigned long HostDmaController::pieces(int channel) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return (channel >= 0 && channel < kChannels) ? ch_[size_t(channel)].pieces : 0;
}

unsigned long HostDmaController::unitsMoved(int channel) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  return (channel >= 0 && channel < kChannels) ? ch_[size_t(channel)].moved : 0;
}

UINT32 HostDmaController::registerValue(int dcrn) const {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (dcrn == kSr) {
    UINT32 v = sr_;
    for (int n = 0; n < kChannels; ++n) {
      const Channel& c = ch_[size_t(n)];
      // Request and busy are worked out at each read from the live state. The NoRequest fault
      // hides the request from the host as well as from the worker.
      if ((requests_ & erBit(n)) && c.fault != Fault::NoRequest) v |= erBit(n);
      if (((c.cr & CR_CE) && c.left > 0) || inFlight_ == n) v |= cbBit(n);
    }
    return v;
  }
  if (dcrn == kSgc) return sgc_;
  if (dcrn == kSlp) return slp_;
  if (dcrn == kPol) return pol_;
  const int rel = dcrn - kFirstDcr;
  if (rel < 0 || rel >= 8 * kChannels) return 0;
  const Channel& c = ch_[size_t(rel / 8)];
  switch (rel % 8) {
    case 0: return c.cr;
    case 1: return c.ct;
    case 2: return c.da;
    case 3: return c.sa;
    case 4: return c.sg;
    default: return 0;
  }
}

void HostDmaController::setRequest(int channel, bool asserted) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (channel < 0 || channel >= kChannels) return;
  const UINT32 bit = erBit(channel);
  requests_ = asserted ? (requests_ | bit) : (requests_ & ~bit);
  // Dropping a request never makes a channel runnable, so it wakes nobody.
  if (asserted) wake_.notify_all();
}

UINT32 HostDmaController::dcrRead(int dcrn) { return registerValue(dcrn); }

void HostDmaController::dcrWrite(int dcrn, UINT32 value) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (dcrn == kSr) {
    // Write one to clear; the request and busy bits are read only.
    UINT32 clearable = 0;
    for (int n = 0; n < kChannels; ++n) clearable |= csBit(n) | tsBit(n) | riBit(n);
    sr_ &= ~(value & clearable);
    driveLines();
    return;
  }
  if (dcrn == kSgc) {
    const UINT32 was = sgc_;
    sgc_ = value;
    // A descriptor is loaded on the 0 to 1 change of a channel's start bit, and then only with its
    // emBit set; writing the same value again does not reload it. sgc_ is stored beforehand
    // because loadDescriptor() may clear the bit again.
    for (int n = 0; n < kChannels; ++n)
      if ((value & ssgBit(n)) && !(was & ssgBit(n)) && (value & emBit(n))) loadDescriptor(n);
    return;
  }
  if (dcrn == kSlp) { slp_ = value; return; }
  if (dcrn == kPol) { pol_ = value; return; }
  const int rel = dcrn - kFirstDcr;
  if (rel < 0 || rel >= 8 * kChannels) return;
  const int n = rel / 8;
  Channel& c = ch_[size_t(n)];
  switch (rel % 8) {
    case 0: {
      const bool wasOn = c.cr & CR_CE;
      c.cr = value;
      if (!(value & CR_CE)) {
        // With nothing left the worker passes the channel over; a unit already on the bus finishes
        // there but is not counted.
        c.left = 0;
      } else if (!wasOn) {
        // A start through the control register is a single piece, so a link flag left by an
        // earlier descriptor must not continue it. Writing control while the channel is already
        // enabled changes the settings without a restart.
        c.link = false;
        start(n);
      }
      driveLines();
      break;
    }
    case 1: c.ct = value & 0xFFFF; break;
    case 2: c.da = value; break;
    case 3: c.sa = value; break;
    case 4: c.sg = value; break;
    default: break;
  }
}

// The descriptor at DMA0_SGn: control, source, destination, flags and count, next.
void HostDmaController::loadDescriptor(int n) {
  Channel& c = ch_[size_t(n)];
  const UINT32 at = c.sg;
  // A descriptor is five words, 20 bytes. A null or unmapped address ends the chain with the error
  // bit and clears the start bit, so that a later write can start it again.
  if (at == 0 || !busIsMapped(at, 20)) {
    sr_ |= riBit(n);
    sgc_ &= ~ssgBit(n);
    driveLines();
    return;
  }
  UINT32 w[5];
  for (int i = 0; i < 5; ++i) w[i] = busRead32(at + UINT32(4 * i));
  c.cr = w[0];
  c.sa = w[1];
  c.da = w[2];
  c.ct = w[3] & 0xFFFF;
  // The fourth word carries both flag and count: 0x80000010 means 16 units and another descriptor
  // after this one.
  c.link = (w[3] & kLink) != 0;
  c.sg = c.link ? w[4] : 0;
  if (c.cr & CR_CE) start(n);
  else c.left = 0;
  driveLines();
}

void HostDmaController::start(int n) {
  Channel& c = ch_[size_t(n)];
  c.pieces++;
  // Lets the worker notice that a channel was restarted while it had a unit on the bus.
  ++c.generation;
  if ((c.cr & CR_TM_MASK) == CR_TM_PACED) {
    // The count register has 16 bits, and 0 stands for 65536 units.
    c.left = c.ct == 0 ? 0x10000u : c.ct;
    if (c.fault == Fault::Error) {
      c.cr &= ~CR_CE;
      c.left = 0;
      sr_ |= riBit(n);
      return;
    }
    wake_.notify_all();
    return;
  }
  // In the remaining modes the channel stays enabled but nothing moves.
  if ((c.cr & CR_TM_MASK) != CR_TM_SW_MEM_TO_MEM) return;
  switch (c.fault) {
    case Fault::Error:
      c.cr &= ~CR_CE;
      sr_ |= riBit(n);
      return;
    case Fault::NeverComplete:
      // Busy is latched in sr_ here; the clear mask in dcrWrite() leaves this bit out, so a status
      // write does not remove it.
      sr_ |= cbBit(n);
      return;
    case Fault::None:
    // A memory-to-memory transfer waits for no request, so this fault does not affect it.
    case Fault::NoRequest:
      run(n);
      return;
  }
}

void HostDmaController::run(int n) {
  Channel& c = ch_[size_t(n)];
  const int width = widthOf(c.cr);
  const UINT32 units = c.ct == 0 ? 0x10000u : c.ct;
  const int words = width == 8 ? 2 : 1;  // a doubleword moves as two words
  const int access = width == 8 ? 4 : width;
  // Source and destination in one mapping each, on different devices, every access of a unit
  // moving on together: the move goes in bursts (an access a device refuses goes through the
  // bus, which reports it as the word-by-word move does, and the burst goes on after it).
  const bool srcStep = (c.cr & CR_SAI) != 0, dstStep = (c.cr & CR_DAI) != 0;
  const UINT64 total = UINT64{units} * UINT32(words);
  // The span is the address range touched: 100 doublewords with a stepping source make 200 words
  // and 800 bytes, while a fixed source covers just one unit.
  const UINT64 srcSpan = srcStep ? total * UINT32(access) : UINT32(width);
  const UINT64 dstSpan = dstStep ? total * UINT32(access) : UINT32(width);
  UINT32 srcBase = 0, dstBase = 0;
  BusDevice* const srcDev = srcSpan <= 0xFFFFFFFFu ? busDeviceAt(c.sa, UINT32(srcSpan), &srcBase) : nullptr;
  BusDevice* const dstDev = dstSpan <= 0xFFFFFFFFu ? busDeviceAt(c.da, UINT32(dstSpan), &dstBase) : nullptr;
  // A burst reads up to 1024 values before it writes the first, so overlapping ranges in one
  // device would give a different result from the unit-by-unit loop. A doubleword at a fixed
  // address alternates between two words, which a stride of 0 cannot express.
  if (srcDev != nullptr && dstDev != nullptr && srcDev != dstDev && (words == 1 || (srcStep && dstStep))) {
    const UINT32 srcStride = srcStep ? UINT32(access) : 0, dstStride = dstStep ? UINT32(access) : 0;
    // Four-byte accesses are handled apart because shifting a 32-bit value by 32 is undefined.
    const UINT32 mask = access == 4 ? 0xFFFFFFFFu : (1u << (8 * access)) - 1;
    constexpr size_t kBurst = 1024;
    UINT32 values[kBurst];
    for (UINT64 done = 0; done < total;) {
      const size_t burst = size_t(std::min<UINT64>(kBurst, total - done));
      const UINT32 so = srcBase + UINT32(done) * srcStride, doff = dstBase + UINT32(done) * dstStride;
      for (size_t k = 0; k < burst;) {
        // A short count marks the access that was refused: after 5 of 8, value 5 is read through
        // the bus and the burst resumes at 6.
        k += srcDev->busReadBlock(so + UINT32(k) * srcStride, access, srcStep, values + k, burst - k);
        if (k == burst) break;
        const UINT32 at = c.sa + UINT32(done + k) * srcStride;
        values[k++] = access == 1 ? busRead8(at) : access == 2 ? busRead16(at) : busRead32(at);
      }
      for (size_t k = 0; k < burst; ++k) values[k] &= mask;
      for (size_t k = 0; k < burst;) {
        k += dstDev->busWriteBlock(doff + UINT32(k) * dstStride, access, dstStep, values + k, burst - k);
        if (k == burst) break;
        const UINT32 at = c.da + UINT32(done + k) * dstStride;
        switch (access) {
          case 1: busWrite8(at, UINT8(values[k])); break;
          case 2: busWrite16(at, UINT16(values[k])); break;
          default: busWrite32(at, values[k]); break;
        }
        ++k;
      }
      done += burst;
    }
    // The addresses move on only now, since the fallback accesses above compute theirs from the
    // starting values.
    if (srcStep) c.sa += units * UINT32(width);
    if (dstStep) c.da += units * UINT32(width);
    c.ct = 0;
    c.cr &= ~CR_CE;
    sr_ |= csBit(n);
    return;
  }
  for (UINT32 i = 0; i < units; ++i) {
    for (int w = 0; w < words; ++w) {
      const UINT32 src = c.sa + UINT32(w * access), dst = c.da + UINT32(w * access);
      // Mapping is checked for each access, so a transfer can fail part way. The units before it
      // stay written, and a stepping address is left at the failing unit.
      if (!busIsMapped(src, UINT32(access)) || !busIsMapped(dst, UINT32(access))) {
        c.cr &= ~CR_CE;
        sr_ |= riBit(n);
        return;
      }
      switch (access) {
        case 1: busWrite8(dst, busRead8(src)); break;
        case 2: busWrite16(dst, busRead16(src)); break;
        default: busWrite32(dst, busRead32(src)); break;
      }
    }
    if (c.cr & CR_SAI) c.sa += UINT32(width);
    if (c.cr & CR_DAI) c.da += UINT32(width);
  }
  c.ct = 0;
  c.cr &= ~CR_CE;
  sr_ |= csBit(n);
}

bool HostDmaController::runnable(int n) const {
  const Channel& c = ch_[size_t(n)];
  // A paced channel with any fault set never runs; it stays enabled with its units left, and so
  // reads as busy.
  return (c.cr & CR_CE) && (c.cr & CR_TM_MASK) == CR_TM_PACED && c.left > 0 &&
         c.fault == Fault::None && (requests_ & erBit(n));
}

void HostDmaController::startEngine() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (engine_.joinable()) return;
  stopping_ = false;
  engine_ = std::thread([this] { engine(); });
}

void HostDmaController::stopEngine() {
  std::thread t;
  {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    stopping_ = true;
    wake_.notify_all();
    // The thread is moved out under the lock and joined outside it, because the worker must take
    // the mutex to finish.
    t = std::move(engine_);
  }
  if (t.joinable()) t.join();
}

// Moves one unit of a runnable channel at a time, without the lock while the unit is on the bus
// (the peripheral's own lock is taken there and it may change its request meanwhile).
void HostDmaController::engine() {
  std::unique_lock<std::recursive_mutex> lock(mutex_);
  int next = 0;
  for (;;) {
    int n = -1;
    // The search starts after the channel served last, so that one with a constant request cannot
    // starve the others.
    for (int k = 0; k < kChannels && n < 0; ++k)
      if (runnable((next + k) % kChannels)) n = (next + k) % kChannels;
    // Tested under the same lock that the wait gives up, so a stop requested in between is not
    // missed.
    if (stopping_) return;
    if (n < 0) {
      wake_.wait(lock);
      continue;
    }
    next = (n + 1) % kChannels;
    Channel& c = ch_[size_t(n)];
    const int width = widthOf(c.cr) == 8 ? 4 : widthOf(c.cr);
    // Addresses and generation are copied because the host may rewrite the channel once the lock
    // is dropped.
    const UINT32 src = c.sa, dst = c.da;
    const unsigned long generation = c.generation;
    inFlight_ = n;
    lock.unlock();
    bool ok = busIsMapped(src, UINT32(width)) && busIsMapped(dst, UINT32(width));
    if (ok) {
      switch (width) {
        case 1: busWrite8(dst, busRead8(src)); break;
        case 2: busWrite16(dst, busRead16(src)); break;
        default: busWrite32(dst, busRead32(src)); break;
      }
    }
    lock.lock();
    inFlight_ = -1;
    // A restart leaves the enable bit set, so the generation is compared too; otherwise the old
    // unit would be counted against the new transfer.
    if (c.generation != generation || !(c.cr & CR_CE)) continue;  // stopped or restarted
    if (!ok) {
      c.cr &= ~CR_CE;
      c.left = 0;
      sr_ |= riBit(n);
      driveLines();
      continue;
    }
    ++c.moved;
    if (c.cr & CR_SAI) c.sa += UINT32(width);
    if (c.cr & CR_DAI) c.da += UINT32(width);
    --c.left;
    // The host reads the remaining count: a start value of 0 shows 0xFFFF after the first unit.
    c.ct = c.left & 0xFFFF;
    if (c.left > 0) continue;
    // A finished piece that links on sets no completion status; the last one does. If the host has
    // cleared the start bit meanwhile, the chain ends with the current piece.
    if (c.link && (sgc_ & ssgBit(n))) {
      loadDescriptor(n);
      continue;
    }
    c.cr &= ~CR_CE;
    sgc_ &= ~ssgBit(n);
    sr_ |= csBit(n);
    driveLines();
  }
}

void HostDmaController::driveLines() {
  for (int n = 0; n < kChannels; ++n) {
    // The line is a level: it stays up while the channel's interrupt enable and one of its status
    // bits are set, so this must be called after a change to either. Only changes are passed on.
    const bool want = claimed_ && (ch_[size_t(n)].cr & CR_CIE) && (sr_ & (csBit(n) | tsBit(n) | riBit(n)));
    if (want != lineAsserted_[size_t(n)]) {
      lineAsserted_[size_t(n)] = want;
      intLineSet(kFirstVector + n, want);
      if (uic_) uic_->setInput(kFirstVector + n, want);
    }
  }
}

}  // namespace sim
