#include "src/hardware/dapAssembly/DMAChannel.h"

#include "board/sysLib.h"
#include "platform/busmem.h"
#include "platform/cacheLib.h"
#include "platform/interrupts.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"

namespace {
constexpr UINT32 CR_CHANNEL_ENABLE = 0x80000000;
constexpr UINT32 PIECE_WORDS = 0x10000;
constexpr UINT32 DMASLP_SLEEP_ENABLE = 0x00200000;
constexpr int DMASLP_IDLE_SHIFT = 27;
constexpr UINT32 CPMER_DMA = 0x10000000;
}  // namespace

DMAChannel::DMAChannel(Channel ch) : channel(ch) {
  m_lockSem = semBCreate(SEM_Q_FIFO, SEM_FULL);
  TESS_ASSERT(m_lockSem != NULL);
  getSR = sysDcrDmasrGet;
  setSR = sysDcrDmasrSet;
  getSGC = sysDcrDmasgcGet;
  setSGC = sysDcrDmasgcSet;
  getPOL = sysDcrDmapolGet;
  setPOL = sysDcrDmapolSet;
  switch (ch) {
    case CHANNEL_2:
      csMask = 0x20000000;
      tsMask = 0x02000000;
      riMask = 0x00200000;
      irMask = 0x00020000;
      erMask = 0x00002000;
      cbMask = 0x00000200;
      sgMask = 0x00000020;
      ssgMask = 0x20000000;
      emMask = 0x00002000;
      reqPolMask = 0x02000000;
      ackPolMask = 0x01000000;
      eotPolMask = 0x00800000;
      getCR = sysDcrDmacr2Get;
      setCR = sysDcrDmacr2Set;
      getCT = sysDcrDmact2Get;
      setCT = sysDcrDmact2Set;
      getDA = sysDcrDmada2Get;
      setDA = sysDcrDmada2Set;
      getSA = sysDcrDmasa2Get;
      setSA = sysDcrDmasa2Set;
      getSG = sysDcrDmasg2Get;
      setSG = sysDcrDmasg2Set;
      break;
    case CHANNEL_3:
      csMask = 0x10000000;
      tsMask = 0x01000000;
      riMask = 0x00100000;
      irMask = 0x00010000;
      erMask = 0x00001000;
      cbMask = 0x00000100;
      sgMask = 0x00000010;
      ssgMask = 0x10000000;
      emMask = 0x00001000;
      reqPolMask = 0x00400000;
      ackPolMask = 0x00200000;
      eotPolMask = 0x00100000;
      getCR = sysDcrDmacr3Get;
      setCR = sysDcrDmacr3Set;
      getCT = sysDcrDmact3Get;
      setCT = sysDcrDmact3Set;
      getDA = sysDcrDmada3Get;
      setDA = sysDcrDmada3Set;
      getSA = sysDcrDmasa3Get;
      setSA = sysDcrDmasa3Set;
      getSG = sysDcrDmasg3Get;
      setSG = sysDcrDmasg3Set;
      break;
    default:
      TESS_ASSERT(false);
      break;
  }
}

DMAChannel::~DMAChannel() { semDelete(m_lockSem); }

int DMAChannel::vector() const {
  switch (channel) {
    case CHANNEL_2: return 7;
    case CHANNEL_3: return 8;
    default: return -1;
  }
}

int DMAChannel::SetInterruptHandler(VOIDFUNCPTR handler, _Vx_usr_arg_t argument) {
  const int v = vector();
  if (v < 0) return -1;
  return intConnect(v, handler, argument);
}

int DMAChannel::EnableInterrupt() {
  const int v = vector();
  return v < 0 ? -1 : intEnable(v);
}

int DMAChannel::DisableInterrupt() {
  const int v = vector();
  return v < 0 ? -1 : intDisable(v);
}

STATUS DMAChannel::Lock() { return semTake(m_lockSem, NO_WAIT); }

STATUS DMAChannel::Unlock() { return semGive(m_lockSem); }

void DMAChannel::ConfigureSleepMode(bool enable, unsigned char idle) {
  UINT32 slp = sysDcrDmaslpGet();
  if (enable) {
    slp |= DMASLP_SLEEP_ENABLE | (UINT32(idle) << DMASLP_IDLE_SHIFT);
    sysDcrCpmerSet(sysDcrCpmerGet() | CPMER_DMA);
  } else {
    slp &= ~DMASLP_SLEEP_ENABLE;
    sysDcrCpmerSet(sysDcrCpmerGet() & ~CPMER_DMA);
  }
  sysDcrDmaslpSet(slp);
}

UINT32 DAPDMAChannel::CR_REG_TO_DSP = 0;
UINT32 DAPDMAChannel::CR_REG_FROM_DSP = 0;

DAPDMAChannel::DAPDMAChannel(DMAChannel::Channel ch, DMAChannel::ChannelPriority priority) : DMAChannel(ch) {
  m_completionSem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  TESS_ASSERT(m_completionSem != NULL);
  if (SetInterruptHandler(IntEntry, reinterpret_cast<_Vx_usr_arg_t>(this)) == -1)
    TESS_ASSERT(false);
  if (EnableInterrupt() == -1) TESS_ASSERT(false);
  CR_REG_TO_DSP = static_cast<UINT32>(priority) | 0x49C00300;
  CR_REG_FROM_DSP = static_cast<UINT32>(priority) | 0x4AC00300;
}

DAPDMAChannel::~DAPDMAChannel() {
  DisableInterrupt();
  semDelete(m_completionSem);
}

void DAPDMAChannel::IntEntry(_Vx_usr_arg_t channel) { IntHandler(reinterpret_cast<DAPDMAChannel*>(channel)); }

void DAPDMAChannel::LoadCount(unsigned long count) {
  if (count <= PIECE_WORDS) {
    setCT(static_cast<UINT32>(count) & 0xFFFF);  // 65536 is written as 0
    remaining = 0;
  } else {
    setCT(0);
    remaining = static_cast<UINT32>(count - PIECE_WORDS);
  }
}

void DAPDMAChannel::Start(UINT32 control, unsigned long source, unsigned long destination, unsigned long count,
                          unsigned long memory) {
  if (void* p = busMemPointer(static_cast<UINT32>(memory), count * 4)) {
    cacheFlush(DATA_CACHE, p, count * 4);
    cacheInvalidate(DATA_CACHE, p, count * 4);
  }
  setCR(control);
  setSA(static_cast<UINT32>(source));
  setDA(static_cast<UINT32>(destination));
  LoadCount(count);
  setSR(csMask | tsMask | riMask);
  semTake(m_completionSem, NO_WAIT);  // drop a stale completion
  setCR(control | CR_CHANNEL_ENABLE);
}

bool DAPDMAChannel::DMAFromDSP(unsigned long source, unsigned long destination, unsigned long count) {
  Start(CR_REG_FROM_DSP, source, destination, count, destination);
  return true;
}

bool DAPDMAChannel::DMAToDSP(unsigned long source, unsigned long destination, unsigned long count) {
  Start(CR_REG_TO_DSP, source, destination, count, source);
  return true;
}

STATUS DAPDMAChannel::WaitDMAComplete(long ticks) { return semTake(m_completionSem, static_cast<int>(ticks)); }

void DAPDMAChannel::IntHandler(DAPDMAChannel* c) {
  const UINT32 sr = c->getSR();
  c->setSR(c->csMask | c->tsMask | c->riMask);
  if (sr & c->riMask) {
    c->lastError = sr;
    return;
  }
  if ((sr & (c->csMask | c->tsMask)) == 0) return;
  if (c->remaining == 0) {
    semGive(c->m_completionSem);
    return;
  }
  c->LoadCount(c->remaining);
  c->setCR(c->getCR() | CR_CHANNEL_ENABLE);
}
