// The simulated GPIB controller.
#include "sim/peers/gpibController.h"

#include <algorithm>
#include <chrono>

namespace sim {

GpibController::GpibController(HostGpib& chip, int device) : chip_(chip), device_(device) {}

// Waits on the chip's changes; each wait is cut at 2 ms so that a change the chip does not
// count is still seen.
template <typename Pred>
bool GpibController::waitFor(Pred done) const {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs_);
  for (;;) {
    // Read before the test, so a change that lands between the test and the wait already differs
    // from `seen` and is not slept through.
    const uint64_t seen = chip_.changes();
    // Tested before the clock, so a condition already met succeeds even when the time is up. Some
    // predicates move a byte, so none is called again once it has returned true.
    if (done()) return true;
    const auto now = Clock::now();
    if (now >= until) return false;
    chip_.waitChange(seen, std::min(until, now + std::chrono::milliseconds(2)));
  }
}

void GpibController::ren(bool asserted) { chip_.setRen(asserted); }

void GpibController::ifc() { chip_.interfaceClear(); }

size_t GpibController::write(const std::string& data, bool eoi) {
  chip_.listenAddress(device_);
  size_t accepted = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    const bool last = i + 1 == data.size();
    const auto byte = static_cast<UINT8>(data[i]);
    // Offering and acceptance are separate waits, each with its own time-out, so a slow but steady
    // device can take far longer than timeoutMs_ over a long text.
    if (!waitFor([&] { return chip_.offerByte(byte, eoi && last); })) break;
    if (!waitFor([&] { return chip_.byteAccepted(); })) break;
    ++accepted;
  }
  return accepted;
}

GpibController::ReadResult GpibController::read(size_t count) {
  ReadResult r;
  chip_.talkAddress(device_);
  while (r.data.size() < count) {
    UINT8 byte = 0;
    bool eoi = false;
    // The bytes read so far are returned, with `complete` still false.
    if (!waitFor([&] { return chip_.takeByte(byte, eoi); })) return r;
    r.data.push_back(static_cast<char>(byte));
    r.eoiSeen = eoi;
    if (eoi) break;
  }
  // Reached on EOI or on a full count; `eoiSeen` tells the two apart.
  r.complete = true;
  return r;
}

int GpibController::serialPoll() { return chip_.serialPoll(device_); }

bool GpibController::waitSrq(bool asserted) {
  return waitFor([&] { return chip_.srq() == asserted; });
}

bool GpibController::dcl() {
  chip_.deviceClear();
  return waitFor([&] { return !chip_.held(); });
}

bool GpibController::sdc() {
  chip_.listenAddress(device_);
  // A refusal returns at once; only a clear that was taken waits for the bus to be released.
  if (!chip_.selectedDeviceClear(device_)) return false;
  return waitFor([&] { return !chip_.held(); });
}

bool GpibController::get() {
  chip_.listenAddress(device_);
  if (!chip_.trigger(device_)) return false;
  return waitFor([&] { return !chip_.held(); });
}

bool GpibController::gtl() {
  chip_.listenAddress(device_);
  return chip_.goToLocal(device_);
}

void GpibController::llo() { chip_.localLockout(); }

}  // namespace sim
