#include "board/sysLib.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/ticks.h"

namespace {
std::mutex clockMutex;
SysClockConfig clockConfig;

std::array<std::atomic<UINT32>, 1024> dcrFile{};
}  // namespace

void sysClockConfigSet(const SysClockConfig& config) {
  std::lock_guard<std::mutex> g(clockMutex);
  clockConfig = config;
}

SysClockConfig sysClockConfigGet() {
  std::lock_guard<std::mutex> g(clockMutex);
  return clockConfig;
}

UINT32 sysCpuClockHz() { return sysClockConfigGet().processorHz; }

UINT32 sysPlbClockHz() {
  SysClockConfig c = sysClockConfigGet();
  return c.cpuPlbDivisor ? c.processorHz / c.cpuPlbDivisor : 0;
}

UINT32 sysOpbClockHz() {
  SysClockConfig c = sysClockConfigGet();
  UINT32 plb = c.cpuPlbDivisor ? c.processorHz / c.cpuPlbDivisor : 0;
  return c.plbOpbDivisor ? plb / c.plbOpbDivisor : 0;
}

UINT32 sysDcrRead(int dcrn) {
  if (dcrn < 0 || dcrn >= static_cast<int>(dcrFile.size())) return 0;
  return dcrFile[dcrn].load();
}

void sysDcrWrite(int dcrn, UINT32 value) {
  if (dcrn < 0 || dcrn >= static_cast<int>(dcrFile.size())) return;
  dcrFile[dcrn].store(value);
}

void sysLocalDelay(unsigned int ms) { sysUsDelay(static_cast<int>(ms * 1000u)); }

void sysMicroSecDelay(unsigned int us) { sysUsDelay(static_cast<int>(us)); }
