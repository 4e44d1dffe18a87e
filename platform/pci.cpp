// The PCI host bridge: configuration space of attached functions, the memory and I/O windows on
// the processor bus, auto-configuration and chained PCI interrupt routines.
#include "platform/pci.h"

#include "platform/bus.h"
#include "platform/interrupts.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

int defaultIntAssign(int, int deviceNo, int, int pin) { return 26 + (deviceNo + pin - 1) % 4; }

struct PciState {
  std::mutex mutex;
  std::map<int, PciFunction*> functions;  // by slot key, so iteration is bus/device/function order
  std::set<int> configured;
  UINT32 nextMem = PCI_MEM_PCI_BASE;
  UINT32 nextIo = 0x1000;  // keep the legacy range free
  bool windowsMapped = false;
};

PciState& state() {
  static PciState s;
  return s;
}

bool validSlot(int busNo, int deviceNo, int funcNo) {
  return busNo >= 0 && busNo < 256 && deviceNo >= 0 && deviceNo < 32 && funcNo >= 0 && funcNo < 8;
}
int slotKey(int busNo, int deviceNo, int funcNo) { return (busNo << 8) | (deviceNo << 3) | funcNo; }

std::vector<PciFunction*> snapshot() {
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  std::vector<PciFunction*> v;
  for (auto& [key, f] : s.functions) v.push_back(f);
  return v;
}

// One bridge window: forwards accesses to the function that claims them.
class BridgeWindow : public BusDevice {
 public:
  BridgeWindow(bool io, UINT32 pciBase) : io_(io), pciBase_(pciBase) {}
  bool busRead(UINT32 offset, int width, UINT32& value) override {
    return forward(offset, width, false, value);
  }
  bool busWrite(UINT32 offset, int width, UINT32 value) override {
    return forward(offset, width, true, value);
  }

 private:
  bool forward(UINT32 offset, int width, bool write, UINT32& value) {
    for (PciFunction* f : snapshot())
      if (f->pciAccess(io_, pciBase_ + offset, width, write, value)) return true;
    return false;
  }
  bool io_;
  UINT32 pciBase_;
};

// Caller holds the PCI lock.
void mapWindowsLocked(PciState& s) {
  if (s.windowsMapped) return;
  static BridgeWindow memWindow(false, PCI_MEM_PCI_BASE);
  static BridgeWindow ioWindow(true, PCI_IO_PCI_BASE);
  busMap(PCI_MEM_LOCAL_BASE, PCI_MEM_SIZE, &memWindow, "PCI memory window");
  busMap(PCI_IO_LOCAL_BASE, PCI_IO_SIZE, &ioWindow, "PCI I/O window");
  s.windowsMapped = true;
}

// Dword read and masked write of a slot; caller holds the PCI lock.
UINT32 cfgRead(PciState& s, int key, int reg) {
  auto it = s.functions.find(key);
  return it == s.functions.end() ? 0xFFFFFFFFu : it->second->pciConfigRead(reg & 0xFC);
}
void cfgWrite(PciState& s, int key, int reg, UINT32 value, UINT32 byteEnables) {
  auto it = s.functions.find(key);
  if (it != s.functions.end()) it->second->pciConfigWrite(reg & 0xFC, value, byteEnables);
}

STATUS cfgIn(int busNo, int deviceNo, int funcNo, int offset, int width, UINT32* pData) {
  if (!validSlot(busNo, deviceNo, funcNo) || pData == nullptr) return ERROR;
  if (offset < 0 || offset > 0xFF || offset % width != 0) return ERROR;
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  const UINT32 dword = cfgRead(s, slotKey(busNo, deviceNo, funcNo), offset);
  const UINT32 mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  *pData = (dword >> (8 * (offset & 3))) & mask;
  return OK;
}

STATUS cfgOut(int busNo, int deviceNo, int funcNo, int offset, int width, UINT32 data) {
  if (!validSlot(busNo, deviceNo, funcNo)) return ERROR;
  if (offset < 0 || offset > 0xFF || offset % width != 0) return ERROR;
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  const int lane = offset & 3;
  const UINT32 enables = (width == 4 ? 0xFu : width == 2 ? 0x3u : 0x1u) << lane;
  cfgWrite(s, slotKey(busNo, deviceNo, funcNo), offset, data << (8 * lane), enables);
  return OK;
}

UINT32 alignUp(UINT32 v, UINT32 alignment) { return (v + alignment - 1) & ~(alignment - 1); }

// Sizes and places one BAR; a BAR that does not fit its window is left at 0.
void configureBar(PciState& s, int key, int bar) {
  const int reg = PCI_CFG_BASE_ADDRESS_0 + 4 * bar;
  cfgWrite(s, key, reg, 0xFFFFFFFFu, 0xF);
  const UINT32 rb = cfgRead(s, key, reg);
  if (rb == 0 || rb == 0xFFFFFFFFu) return;
  const bool io = rb & 1;
  UINT32 m = io ? rb & ~3u : rb & ~0xFu;
  if (io && (m & 0xFFFF0000u) == 0) m |= 0xFFFF0000u;
  const UINT32 size = ~m + 1;
  if (size == 0) return;
  UINT32& next = io ? s.nextIo : s.nextMem;
  const UINT64 end = io ? PCI_IO_PCI_BASE + UINT64{PCI_IO_SIZE} : PCI_MEM_PCI_BASE + UINT64{PCI_MEM_SIZE};
  const UINT32 at = alignUp(next, size);
  if (at < next || UINT64{at} + size > end) {
    cfgWrite(s, key, reg, 0, 0xF);
    return;
  }
  cfgWrite(s, key, reg, at, 0xF);
  next = at + size;
}

struct IntChainEntry {
  VOIDFUNCPTR routine;
  _Vx_usr_arg_t parameter;
};

struct IntChains {
  std::mutex mutex;
  std::map<int, std::vector<IntChainEntry>> chains;
};

IntChains& intChains() {
  static IntChains c;
  return c;
}

void intChainDispatch(_Vx_usr_arg_t vector) {
  std::vector<IntChainEntry> chain;
  {
    IntChains& c = intChains();
    std::lock_guard lock(c.mutex);
    auto it = c.chains.find(static_cast<int>(vector));
    if (it == c.chains.end()) return;
    chain = it->second;
  }
  for (const IntChainEntry& e : chain) e.routine(e.parameter);
}

std::atomic<UINT32> uicsrCleared{0};

}  // namespace

PciSysParams sysParams = {8, 0xFF, defaultIntAssign};

STATUS pciAttach(int busNo, int deviceNo, int funcNo, PciFunction* function) {
  if (!validSlot(busNo, deviceNo, funcNo) || function == nullptr) return ERROR;
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  mapWindowsLocked(s);
  return s.functions.emplace(slotKey(busNo, deviceNo, funcNo), function).second ? OK : ERROR;
}

STATUS pciDetach(int busNo, int deviceNo, int funcNo) {
  if (!validSlot(busNo, deviceNo, funcNo)) return ERROR;
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  const int key = slotKey(busNo, deviceNo, funcNo);
  s.configured.erase(key);
  return s.functions.erase(key) == 1 ? OK : ERROR;
}

STATUS pciFindDevice(int vendorId, int deviceId, int index, int* pBusNo, int* pDeviceNo, int* pFuncNo) {
  if (index < 0 || pBusNo == nullptr || pDeviceNo == nullptr || pFuncNo == nullptr) return ERROR;
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  for (auto& [key, f] : s.functions) {
    const UINT32 ids = f->pciConfigRead(0);
    if ((ids & 0xFFFF) != static_cast<UINT32>(vendorId & 0xFFFF) ||
        (ids >> 16) != static_cast<UINT32>(deviceId & 0xFFFF))
      continue;
    if (index-- > 0) continue;
    *pBusNo = key >> 8;
    *pDeviceNo = (key >> 3) & 0x1F;
    *pFuncNo = key & 7;
    return OK;
  }
  return ERROR;
}

STATUS pciConfigInByte(int b, int d, int f, int offset, UINT8* pData) {
  UINT32 v = 0;
  if (pData == nullptr || cfgIn(b, d, f, offset, 1, &v) != OK) return ERROR;
  *pData = static_cast<UINT8>(v);
  return OK;
}
STATUS pciConfigInWord(int b, int d, int f, int offset, UINT16* pData) {
  UINT32 v = 0;
  if (pData == nullptr || cfgIn(b, d, f, offset, 2, &v) != OK) return ERROR;
  *pData = static_cast<UINT16>(v);
  return OK;
}
STATUS pciConfigInLong(int b, int d, int f, int offset, UINT32* pData) { return cfgIn(b, d, f, offset, 4, pData); }
STATUS pciConfigOutByte(int b, int d, int f, int offset, UINT8 data) { return cfgOut(b, d, f, offset, 1, data); }
STATUS pciConfigOutWord(int b, int d, int f, int offset, UINT16 data) { return cfgOut(b, d, f, offset, 2, data); }
STATUS pciConfigOutLong(int b, int d, int f, int offset, UINT32 data) { return cfgOut(b, d, f, offset, 4, data); }

int pciAutoConfig() {
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  mapWindowsLocked(s);
  int count = 0;
  for (auto& [key, f] : s.functions) {
    if (s.configured.count(key)) continue;
    cfgWrite(s, key, PCI_CFG_COMMAND, 0, 0x3);
    for (int bar = 0; bar < 6; ++bar) configureBar(s, key, bar);
    const UINT32 line = static_cast<UINT32>(sysParams.cacheSize & 0xFF) |
                        (static_cast<UINT32>(sysParams.maxLatency & 0xFF) << 8);
    cfgWrite(s, key, PCI_CFG_CACHE_LINE_SIZE, line, 0x3);
    const int pin = (cfgRead(s, key, PCI_CFG_DEV_INT_LINE) >> 8) & 0xFF;
    if (pin >= 1 && pin <= 4 && sysParams.intAssignFunc) {
      const int irq = sysParams.intAssignFunc(key >> 8, (key >> 3) & 0x1F, key & 7, pin);
      cfgWrite(s, key, PCI_CFG_DEV_INT_LINE, static_cast<UINT32>(irq & 0xFF), 0x1);
    }
    cfgWrite(s, key, PCI_CFG_COMMAND, 0xFFFFu << 16, 0xC);  // clear every status bit
    const UINT32 cmd = cfgRead(s, key, PCI_CFG_COMMAND) & 0xFFFF;
    cfgWrite(s, key, PCI_CFG_COMMAND,
             cmd | PCI_CMD_IO_ENABLE | PCI_CMD_MEM_ENABLE | PCI_CMD_MASTER_ENABLE, 0x3);
    s.configured.insert(key);
    ++count;
  }
  return count;
}

STATUS pciIntConnect(int vector, VOIDFUNCPTR routine, _Vx_usr_arg_t parameter) {
  if (vector < 0 || vector >= PLATFORM_NUM_VECTORS || routine == nullptr) return ERROR;
  IntChains& c = intChains();
  std::lock_guard lock(c.mutex);
  auto [it, fresh] = c.chains.try_emplace(vector);
  if (fresh && intConnect(vector, intChainDispatch, vector) != OK) {
    c.chains.erase(it);
    return ERROR;
  }
  it->second.push_back({routine, parameter});
  return OK;
}

STATUS pciIntDisconnect(int vector, VOIDFUNCPTR routine, _Vx_usr_arg_t parameter) {
  IntChains& c = intChains();
  std::lock_guard lock(c.mutex);
  auto it = c.chains.find(vector);
  if (it == c.chains.end()) return ERROR;
  auto& chain = it->second;
  for (auto e = chain.begin(); e != chain.end(); ++e) {
    if (e->routine == routine && e->parameter == parameter) {
      chain.erase(e);
      return OK;
    }
  }
  return ERROR;
}

STATUS sysPciMemToLocalAdrs(UINT32 pciAddress, UINT32* pLocalAddress) {
  if (pLocalAddress == nullptr || pciAddress < PCI_MEM_PCI_BASE ||
      pciAddress - PCI_MEM_PCI_BASE >= PCI_MEM_SIZE)
    return ERROR;
  *pLocalAddress = pciAddress - PCI_MEM_PCI_BASE + PCI_MEM_LOCAL_BASE;
  return OK;
}

STATUS sysPciIoToLocalAdrs(UINT32 pciAddress, UINT32* pLocalAddress) {
  if (pLocalAddress == nullptr || pciAddress < PCI_IO_PCI_BASE ||
      pciAddress - PCI_IO_PCI_BASE >= PCI_IO_SIZE)
    return ERROR;
  *pLocalAddress = pciAddress - PCI_IO_PCI_BASE + PCI_IO_LOCAL_BASE;
  return OK;
}

UINT8 sysPciInByte(UINT32 address) { return busRead8(address); }
UINT16 sysPciInWord(UINT32 address) { return __builtin_bswap16(busRead16(address)); }
UINT32 sysPciInLong(UINT32 address) { return __builtin_bswap32(busRead32(address)); }
void sysPciOutByte(UINT32 address, UINT8 value) { busWrite8(address, value); }
void sysPciOutWord(UINT32 address, UINT16 value) { busWrite16(address, __builtin_bswap16(value)); }
void sysPciOutLong(UINT32 address, UINT32 value) { busWrite32(address, __builtin_bswap32(value)); }

void sysDcrUicsrClear(UINT32 mask) { uicsrCleared.fetch_or(mask); }
UINT32 sysDcrUicsrClearedTake() { return uicsrCleared.exchange(0); }
