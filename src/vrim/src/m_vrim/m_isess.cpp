// isession: one library session and its driver entries.
#include <cstdlib>
#include <cstring>

#include "src/vrim/src/m_vrim/vrimint.h"

isession::isession(const char* address, int32_t id)
    : slot(id), openAddress(address != nullptr ? address : "bogus") {}

isession::~isession() {
  if (vrimAddress != nullptr && std::strcmp(vrimAddress, "unknown, low memory") != 0)
    std::free(vrimAddress);
}

int32_t isession::lock_session() {
  vrim_take(&sessionLock, vrim_lock::EXCLUSIVE);
  return 0;
}

void isession::unlock_session() { vrim_give(); }

int32_t isession::cmd(int32_t command, int32_t argSize, int32_t unitSize, void* data) {
  lock_session();
  const int32_t r = entries.cmd(driverSession, flags, timeout, command, argSize, unitSize, data);
  unlock_session();
  return r;
}

int32_t isession::setwantsrq(bool on) {
  if ((wantSrq != 0) == on) return 0;
  lock_session();
  const int32_t r = entries.onsrq(driverSession, on ? ivrim_srq_handler : nullptr, on ? this : nullptr);
  if (r == 0) wantSrq = on ? 1 : 0;
  unlock_session();
  return r;
}

int32_t isession::setwantintr(bool on) {
  if ((wantIntr != 0) == on) return 0;
  lock_session();
  const int32_t r =
      entries.onintr(driverSession, on ? ivrim_intr_handler : nullptr, on ? this : nullptr);
  if (r == 0) wantIntr = on ? 1 : 0;
  unlock_session();
  return r;
}

int32_t isession::setintrreason(int32_t condition, int32_t value) {
  lock_session();
  const int32_t r = entries.setintr(driverSession, condition, value);
  unlock_session();
  return r;
}

void isession::pin() {
  std::lock_guard<std::mutex> hold(pinLock);
  ++pins;
}

void isession::unpin() {
  std::lock_guard<std::mutex> hold(pinLock);
  if (--pins == 0) unpinned.notify_all();
}

void isession::waitUnpinned() {
  std::unique_lock<std::mutex> hold(pinLock);
  unpinned.wait(hold, [this] { return pins == 0; });
}

void isession::dosrq() {
  if (I_SRQ_HANDLER h = srqHandler) h(slot);
  vrim_hdlrcalled();
}

void isession::dointr(int32_t reason, int32_t value) {
  if (I_INTR_HANDLER h = intrHandler) h(slot, reason, value);
  vrim_hdlrcalled();
}
