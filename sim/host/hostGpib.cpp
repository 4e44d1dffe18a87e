// The GPIB talker/listener chip and its board glue.
#include "sim/host/hostGpib.h"

#include "sim/host/hostFpga.h"

namespace sim {

namespace {

constexpr UINT32 GLUE_BOARD1 = 0x01, GLUE_BOARD3 = 0x03;
constexpr UINT32 GLUE_CHIP8 = HostGpib::CHIP_OFFSET + 8, GLUE_CHIP9 = HostGpib::CHIP_OFFSET + 9;
constexpr size_t AUX_RECORD_LIMIT = 4096;

}  // namespace

HostGpib::HostGpib() : Device("GPIB talker/listener") {}

HostGpib::~HostGpib() { detach(); }

void HostGpib::attach(HostFpga& fpga) {
  detach();
  fpga.attach(0, 4, this);
  fpga.attach(CHIP_OFFSET, 10, this);
  Guard g(*this);
  fpga_ = &fpga;
  connectInterrupt(VECTOR);
  update();
}

void HostGpib::detach() {
  HostFpga* fpga;
  {
    Guard g(*this);
    fpga = fpga_;
    fpga_ = nullptr;
    disconnectInterrupt();
  }
  if (fpga) fpga->detach(this);
}

bool HostGpib::readRegister(UINT32 offset, int width, UINT32& value) {
  if (width != 1 || offset < CHIP_OFFSET) return false;
  switch (offset - CHIP_OFFSET) {
    case 0:
      value = st0_ | ((st1_ & mask1_) ? ST0_INT1 : 0);
      st0_ = 0;
      break;
    case 1:
      value = st1_;
      st1_ = 0;
      break;
    case 2: value = ads_; break;
    case 7:
      value = di_;
      diFull_ = false;  // the byte is accepted: the controller's handshake completes
      break;
    default: return false;
  }
  update();
  return true;
}

bool HostGpib::writeRegister(UINT32 offset, int width, UINT32 value) {
  if (width != 1) return false;
  const UINT8 v = UINT8(value);
  switch (offset) {
    case GLUE_BOARD1: glue_.board1 = v; return true;
    case GLUE_BOARD3: glue_.board3 = v; return true;
    case GLUE_CHIP8: glue_.chip8 = v; return true;
    case GLUE_CHIP9: glue_.chip9 = v; return true;
    default: break;
  }
  if (offset < CHIP_OFFSET) return false;
  switch (offset - CHIP_OFFSET) {
    case 0: mask0_ = v; break;
    case 1: mask1_ = v; break;
    case 3: aux(v); break;
    case 4: address_ = v; break;
    case 5: spr_ = v; break;
    case 7:
      do_ = v;
      doFull_ = true;
      st0_ &= UINT8(~ST0_BO);  // writing the data-out register clears a pending BO
      doEoi_ = forceEoi_;
      forceEoi_ = false;
      break;
    default: return false;
  }
  update();
  return true;
}

void HostGpib::aux(UINT8 command) {
  if (auxRecord_.size() >= AUX_RECORD_LIMIT) auxRecord_.erase(auxRecord_.begin());
  auxRecord_.push_back(command);
  switch (command) {
    case 0x80:
      reset_ = true;
      st0_ = st1_ = 0;
      ads_ &= UINT8(~(AD_LADS | AD_TADS));
      diFull_ = doFull_ = forceEoi_ = rsv_ = holdoff_ = false;
      break;
    case 0x00: reset_ = false; break;
    case 0x93: dai_ = true; break;
    case 0x13: dai_ = false; break;
    case 0x01: holdoff_ = false; break;
    case 0x05: doFull_ = false; break;
    case 0x07:
      if (!(ads_ & AD_LLO)) setRemote(false, false);
      break;
    case 0x08: forceEoi_ = true; break;
    case 0x98: rsv_ = true; break;
    case 0x18: rsv_ = false; break;
    default: break;  // timing and holdoff modes: recorded only
  }
}

void HostGpib::setRemote(bool rem, bool llo) {
  const UINT8 old = ads_;
  ads_ = UINT8((ads_ & ~(AD_REM | AD_LLO)) | (rem ? AD_REM : 0) | (llo ? AD_LLO : 0));
  if (ads_ != old) st0_ |= ST0_RLC;
}

void HostGpib::addressing(bool listen, bool talk) {
  const UINT8 old = ads_;
  ads_ = UINT8((ads_ & ~(AD_LADS | AD_TADS)) | (listen ? AD_LADS : 0) | (talk ? AD_TADS : 0));
  if (ads_ != old) st0_ |= ST0_MAC;
  if (talk && !(old & AD_TADS) && !doFull_) st0_ |= ST0_BO;  // a new talker may send a byte
  if (listen && ren_) setRemote(true, (ads_ & AD_LLO) != 0);
}

void HostGpib::update() {
  const bool line = !noInterrupt_ && !dai_ && !reset_ &&
                    ((st0_ & mask0_ & 0x3F) != 0 || (st1_ & mask1_) != 0);
  setInterrupt(line);
  {
    std::lock_guard<std::mutex> lock(changeMutex_);
    ++changes_;
  }
  changed_.notify_all();
}

uint64_t HostGpib::changes() const {
  std::lock_guard<std::mutex> lock(changeMutex_);
  return changes_;
}

void HostGpib::waitChange(uint64_t seen, std::chrono::steady_clock::time_point until) const {
  std::unique_lock<std::mutex> lock(changeMutex_);
  changed_.wait_until(lock, until, [&] { return changes_ != seen; });
}

void HostGpib::setRen(bool asserted) {
  Guard g(*this);
  ren_ = asserted;
  if (!asserted) setRemote(false, false);
  else if (listener()) setRemote(true, (ads_ & AD_LLO) != 0);
  update();
}

void HostGpib::interfaceClear() {
  Guard g(*this);
  if (reset_) return;
  ads_ &= UINT8(~(AD_LADS | AD_TADS));
  st1_ |= ST1_IFC;
  update();
}

void HostGpib::listenAddress(int address) {
  Guard g(*this);
  if (reset_) return;
  addressing(address == myAddress(), false);
  update();
}

void HostGpib::talkAddress(int address) {
  Guard g(*this);
  if (reset_) return;
  addressing(false, address == myAddress());
  update();
}

void HostGpib::unaddress() {
  Guard g(*this);
  if (reset_) return;
  addressing(false, false);
  update();
}

bool HostGpib::offerByte(UINT8 byte, bool eoi) {
  Guard g(*this);
  if (reset_ || !listener() || holdoff_ || diFull_) return false;
  di_ = byte;
  diFull_ = true;
  st0_ |= UINT8(ST0_BI | (eoi ? ST0_END : 0));
  update();
  return true;
}

bool HostGpib::byteAccepted() const {
  Guard g(*this);
  return !diFull_;
}

bool HostGpib::takeByte(UINT8& byte, bool& eoi) {
  Guard g(*this);
  if (reset_ || !talker() || !doFull_) return false;
  byte = do_;
  eoi = doEoi_;
  doFull_ = false;
  st0_ |= ST0_BO;
  update();
  return true;
}

int HostGpib::serialPoll(int address) {
  Guard g(*this);
  if (reset_ || address != myAddress()) return -1;
  const int value = (spr_ & 0xBF) | (rsv_ ? 0x40 : 0);
  if (rsv_) {
    rsv_ = false;
    st0_ |= ST0_SPAS;
  }
  update();
  return value;
}

bool HostGpib::srq() const {
  Guard g(*this);
  return rsv_;
}

void HostGpib::deviceClear() {
  Guard g(*this);
  if (reset_) return;
  st1_ |= ST1_DCAS;
  holdoff_ = true;
  update();
}

bool HostGpib::selectedDeviceClear(int address) {
  Guard g(*this);
  if (reset_ || address != myAddress() || !listener()) return false;
  st1_ |= ST1_DCAS;
  holdoff_ = true;
  update();
  return true;
}

bool HostGpib::trigger(int address) {
  Guard g(*this);
  if (reset_ || address != myAddress() || !listener()) return false;
  st1_ |= ST1_GET;
  holdoff_ = true;
  update();
  return true;
}

bool HostGpib::goToLocal(int address) {
  Guard g(*this);
  if (reset_ || address != myAddress() || !listener()) return false;
  setRemote(false, (ads_ & AD_LLO) != 0);
  update();
  return true;
}

void HostGpib::localLockout() {
  Guard g(*this);
  if (reset_) return;
  setRemote((ads_ & AD_REM) != 0, true);
  update();
}

bool HostGpib::held() const {
  Guard g(*this);
  return holdoff_;
}

HostGpib::Glue HostGpib::glue() const {
  Guard g(*this);
  return glue_;
}
std::vector<UINT8> HostGpib::auxCommands() const {
  Guard g(*this);
  return auxRecord_;
}
void HostGpib::clearAuxRecord() {
  Guard g(*this);
  auxRecord_.clear();
}
UINT8 HostGpib::address() const {
  Guard g(*this);
  return address_;
}
UINT8 HostGpib::serialPollRegister() const {
  Guard g(*this);
  return spr_;
}
UINT8 HostGpib::mask0() const {
  Guard g(*this);
  return mask0_;
}
UINT8 HostGpib::mask1() const {
  Guard g(*this);
  return mask1_;
}
bool HostGpib::interruptsDisabled() const {
  Guard g(*this);
  return dai_;
}
UINT8 HostGpib::addressStatus() const {
  Guard g(*this);
  return ads_;
}
bool HostGpib::remote() const {
  Guard g(*this);
  return (ads_ & AD_REM) != 0;
}
void HostGpib::setNoInterrupt(bool on) {
  Guard g(*this);
  noInterrupt_ = on;
  update();
}
void HostGpib::raiseError() {
  Guard g(*this);
  st1_ |= ST1_ERR;
  update();
}

}  // namespace sim
