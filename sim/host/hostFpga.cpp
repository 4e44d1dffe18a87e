/*
 * Simulates an FPGA that is loaded byte by byte over the bus and then hands bus accesses to the
 * devices attached behind it. The GPIO listener drives program(), whose falling edge clears the
 * state and whose rising edge opens reception; writeRegister() then feeds take(), which checks the
 * stream as it grows. init_, done_ and receiving_ hold the outcome, and pins() reports the first
 * two back to the GPIO port.
 */
#include "sim/host/hostFpga.h"

#include "sim/host/hostPeripherals.h"

#include <algorithm>
#include <array>

namespace sim {

namespace {

constexpr UINT8 kMagic[4] = {'T', 'Q', 'B', 'S'};
constexpr size_t kHeader = 8, kTrailer = 4;
constexpr size_t kMaxPayload = 4u << 20;

UINT32 crc32(const UINT8* p, size_t n) {
  // The table is built once, on the first call; 0xEDB88320 is the bit-reversed CRC-32 polynomial,
  // which is why the shifts go right.
  static const std::array<UINT32, 256> table = [] {
    std::array<UINT32, 256> t{};
    for (UINT32 i = 0; i < 256; ++i) {
      UINT32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  UINT32 c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

void putBig(std::vector<UINT8>& v, UINT32 x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(UINT8(x >> s));
}

UINT32 getBig(const UINT8* p) { return UINT32(p[0]) << 24 | UINT32(p[1]) << 16 | UINT32(p[2]) << 8 | p[3]; }

}  // namespace

std::vector<UINT8> fpgaBitstreamBuild(const std::vector<UINT8>& payload) {
  std::vector<UINT8> v(kMagic, kMagic + 4);
  putBig(v, UINT32(payload.size()));
  v.insert(v.end(), payload.begin(), payload.end());
  // The CRC is computed before putBig() appends to v, so it covers magic, length and payload: a
  // 3-byte payload gives 11 covered bytes and 15 in all.
  putBig(v, crc32(v.data(), v.size()));
  return v;
}

HostFpga::HostFpga() : Device("host peripheral FPGA") {}

STATUS HostFpga::map(HostGpio& gpio) {
  if (Device::map(BASE, SIZE) != OK) return ERROR;
  // Both callbacks capture this, so the object must outlive their use by the GPIO port.
  gpio.setInputSource([this] { return pins(); });
  gpio.addOutputListener([this](UINT32 out, UINT32 enable) {
    // An undriven PROGRAM pin is pulled high.
    program(!(enable & PIN_PROGRAM) || (out & PIN_PROGRAM));
  });
  return OK;
}

void HostFpga::setFault(Fault fault) {
  Guard g(*this);
  fault_ = fault;
}
bool HostFpga::configured() const {
  Guard g(*this);
  return done_;
}
std::vector<UINT8> HostFpga::payload() const {
  Guard g(*this);
  return payload_;
}
size_t HostFpga::bytesReceived() const {
  Guard g(*this);
  return data_.size();
}
UINT32 HostFpga::pins() const {
  Guard g(*this);
  return (init_ ? PIN_INIT : 0) | (done_ ? PIN_DONE : 0);
}

void HostFpga::program(bool high) {
  Guard g(*this);
  // Only edges count: the listener may report the same level again, and that must not drop the
  // bytes received so far. As programHigh_ starts true, configuration needs a low pulse first.
  if (high == programHigh_) return;
  programHigh_ = high;
  if (!high) {
    init_ = false;
    done_ = false;
    receiving_ = false;
    data_.clear();
    return;
  }
  init_ = fault_ != Fault::InitNeverHigh;
  receiving_ = init_;
}

void HostFpga::take(UINT8 byte) {
  data_.push_back(byte);
  if (data_.size() == 4 && !std::equal(data_.begin(), data_.end(), kMagic)) {
    init_ = false;  // not a bitstream
    receiving_ = false;
    return;
  }
  if (data_.size() < kHeader) return;
  const UINT32 length = getBig(&data_[4]);
  // Checked before the length is used, so a corrupt header cannot make the device collect more
  // than 4 MiB of payload.
  if (length > kMaxPayload) {
    init_ = false;
    receiving_ = false;
    return;
  }
  // With length 3 this waits for 15 bytes; body is then 11, where the CRC starts.
  if (data_.size() < kHeader + length + kTrailer) return;
  receiving_ = false;
  const size_t body = kHeader + length;
  if (fault_ == Fault::RejectCrc || crc32(data_.data(), body) != getBig(&data_[body])) {
    init_ = false;
    return;
  }
  // Replaced only on success, so payload() keeps the previous bitstream's data through a clear or
  // a failed load.
  payload_.assign(data_.begin() + kHeader, data_.begin() + long(body));
  done_ = true;
}

void HostFpga::attach(UINT32 offset, UINT32 size, BusDevice* device) {
  Guard g(*this);
  attached_.push_back({offset, size, device});
}

void HostFpga::detach(BusDevice* device) {
  Guard g(*this);
  std::erase_if(attached_, [device](const Attached& a) { return a.device == device; });
}

BusDevice* HostFpga::attachedAt(UINT32 offset) const {
  for (const Attached& a : attached_)
    if (offset >= a.offset && offset - a.offset < a.size) return a.device;
  return nullptr;
}

bool HostFpga::readRegister(UINT32 offset, int width, UINT32& value) {
  // The configured design's registers belong to the devices attached behind it.
  BusDevice* d = receiving_ ? nullptr : attachedAt(offset);
  return d != nullptr && d->busRead(offset, width, value);
}

bool HostFpga::writeRegister(UINT32 offset, int width, UINT32 value) {
  // While receiving, attached devices are bypassed and a byte at any bank offset is configuration
  // data; wider writes are refused.
  if (BusDevice* d = receiving_ ? nullptr : attachedAt(offset)) return d->busWrite(offset, width, value);
  if (!receiving_ || width != 1) return false;
  take(UINT8(value));
  return true;
}

}  // namespace sim
