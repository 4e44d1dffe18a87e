#include "board/sysLib.h"

#include <mutex>

#include "platform/dcr.h"
#include "platform/ticks.h"

namespace {
std::mutex clockMutex;
SysClockConfig clockConfig;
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

UINT32 sysDcrRead(int dcrn) { return dcrRead(dcrn); }

void sysDcrWrite(int dcrn, UINT32 value) { dcrWrite(dcrn, value); }

UINT32 sysDcrCr0Get() { return dcrRead(DCR_CPC0_CR0); }
void sysDcrCr0Set(UINT32 value) { dcrWrite(DCR_CPC0_CR0, value); }

void sysLocalDelay(unsigned int ms) { sysUsDelay(static_cast<int>(ms * 1000u)); }

void sysMicroSecDelay(unsigned int us) { sysUsDelay(static_cast<int>(us)); }

UINT32 sysDcrDmacr0Get() { return dcrRead(DCR_DMACR0); }
void sysDcrDmacr0Set(UINT32 value) { dcrWrite(DCR_DMACR0, value); }
UINT32 sysDcrDmacr1Get() { return dcrRead(DCR_DMACR1); }
void sysDcrDmacr1Set(UINT32 value) { dcrWrite(DCR_DMACR1, value); }
UINT32 sysDcrDmact0Get() { return dcrRead(DCR_DMACT0); }
void sysDcrDmact0Set(UINT32 value) { dcrWrite(DCR_DMACT0, value); }
UINT32 sysDcrDmact1Get() { return dcrRead(DCR_DMACT1); }
UINT32 sysDcrDmada0Get() { return dcrRead(DCR_DMADA0); }
void sysDcrDmada0Set(UINT32 value) { dcrWrite(DCR_DMADA0, value); }
void sysDcrDmada1Set(UINT32 value) { dcrWrite(DCR_DMADA1, value); }
void sysDcrDmasa0Set(UINT32 value) { dcrWrite(DCR_DMASA0, value); }
UINT32 sysDcrDmasg0Get() { return dcrRead(DCR_DMASG0); }
void sysDcrDmasg0Set(UINT32 value) { dcrWrite(DCR_DMASG0, value); }
UINT32 sysDcrDmasg1Get() { return dcrRead(DCR_DMASG1); }
void sysDcrDmasg1Set(UINT32 value) { dcrWrite(DCR_DMASG1, value); }
UINT32 sysDcrUicsrGet() { return dcrRead(DCR_UIC0_SR); }
UINT32 sysDcrUicerGet() { return dcrRead(DCR_UIC0_ER); }
void sysDcrUicerSet(UINT32 value) { dcrWrite(DCR_UIC0_ER, value); }
UINT32 sysDcrUicprGet() { return dcrRead(DCR_UIC0_PR); }
void sysDcrUicprSet(UINT32 value) { dcrWrite(DCR_UIC0_PR, value); }
UINT32 sysDcrUictrGet() { return dcrRead(DCR_UIC0_TR); }
void sysDcrUictrSet(UINT32 value) { dcrWrite(DCR_UIC0_TR, value); }
UINT32 sysDcrDmacr2Get() { return dcrRead(DCR_DMACR2); }
void sysDcrDmacr2Set(UINT32 value) { dcrWrite(DCR_DMACR2, value); }
UINT32 sysDcrDmacr3Get() { return dcrRead(DCR_DMACR3); }
void sysDcrDmacr3Set(UINT32 value) { dcrWrite(DCR_DMACR3, value); }
UINT32 sysDcrDmact2Get() { return dcrRead(DCR_DMACT2); }
void sysDcrDmact2Set(UINT32 value) { dcrWrite(DCR_DMACT2, value); }
UINT32 sysDcrDmact3Get() { return dcrRead(DCR_DMACT3); }
void sysDcrDmact3Set(UINT32 value) { dcrWrite(DCR_DMACT3, value); }
UINT32 sysDcrDmada2Get() { return dcrRead(DCR_DMADA2); }
void sysDcrDmada2Set(UINT32 value) { dcrWrite(DCR_DMADA2, value); }
UINT32 sysDcrDmada3Get() { return dcrRead(DCR_DMADA3); }
void sysDcrDmada3Set(UINT32 value) { dcrWrite(DCR_DMADA3, value); }
UINT32 sysDcrDmasa2Get() { return dcrRead(DCR_DMASA2); }
void sysDcrDmasa2Set(UINT32 value) { dcrWrite(DCR_DMASA2, value); }
UINT32 sysDcrDmasa3Get() { return dcrRead(DCR_DMASA3); }
void sysDcrDmasa3Set(UINT32 value) { dcrWrite(DCR_DMASA3, value); }
UINT32 sysDcrDmasg2Get() { return dcrRead(DCR_DMASG2); }
void sysDcrDmasg2Set(UINT32 value) { dcrWrite(DCR_DMASG2, value); }
UINT32 sysDcrDmasg3Get() { return dcrRead(DCR_DMASG3); }
void sysDcrDmasg3Set(UINT32 value) { dcrWrite(DCR_DMASG3, value); }
UINT32 sysDcrDmasrGet() { return dcrRead(DCR_DMASR); }
void sysDcrDmasrSet(UINT32 value) { dcrWrite(DCR_DMASR, value); }
UINT32 sysDcrDmasgcGet() { return dcrRead(DCR_DMASGC); }
void sysDcrDmasgcSet(UINT32 value) { dcrWrite(DCR_DMASGC, value); }
UINT32 sysDcrDmapolGet() { return dcrRead(DCR_DMAPOL); }
void sysDcrDmapolSet(UINT32 value) { dcrWrite(DCR_DMAPOL, value); }
UINT32 sysDcrDmaslpGet() { return dcrRead(DCR_DMASLP); }
void sysDcrDmaslpSet(UINT32 value) { dcrWrite(DCR_DMASLP, value); }
UINT32 sysDcrCpmerGet() { return dcrRead(DCR_CPMER); }
void sysDcrCpmerSet(UINT32 value) { dcrWrite(DCR_CPMER, value); }
