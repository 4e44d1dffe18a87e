/*
 * Answers four board self-tests with a fixed false; a shared helper and one flag per operation
 * keep repeated calls from filling the log.
 */
#include "src/hardware/dapAssembly/pending/boardControllerSelfTest.h"

#include "framework/logging.h"

#include <atomic>

namespace dap_pending {

namespace {
void once(std::atomic<bool>& said, const char* name) {
  // exchange sets the flag and returns its old value in one atomic step, so of several tasks
  // arriving together just one prints.
  if (!said.exchange(true)) corvid1_printf(1, "%s: no board controller yet\n", name);
}
std::atomic<bool> echoSaid, sdramSaid, flashSaid, zbtSaid;
}  // namespace

// The reply location is not written, so the caller must not read it after false.
bool SelfTestEcho(long, unsigned long, unsigned long*) {
  once(echoSaid, "DAPAssemblyCtrl::SelfTestEcho");
  return false;
}

bool SelfTestSDRAM(long) {
  once(sdramSaid, "DAPAssemblyCtrl::SelfTestSDRAM");
  return false;
}

bool SelfTestFlash(long) {
  once(flashSaid, "DAPAssemblyCtrl::SelfTestFlash");
  return false;
}

bool SelfTestZBTRAM(long) {
  once(zbtSaid, "DAPAssemblyCtrl::SelfTestZBTRAM");
  return false;
}

}  // namespace dap_pending
