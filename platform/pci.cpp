// The PCI host bridge: configuration space of attached functions, the memory and I/O windows on
// the processor bus, auto-configuration and chained PCI interrupt routines.
#include "platform/pci.h"

#include "platform/bus.h"
#include "platform/dcr.h"
#include "platform/interrupts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace {

int defaultIntAssign(int, int deviceNo, int, int pin) { return 26 + (deviceNo + pin - 1) % 4; }

// A PCI space BARs are placed in: [begin, end).
struct Space {
  UINT32 begin = 0;
  UINT64 end = 0;
};

// A BAR the configuration placed: [at, at + size).
struct Placed {
  UINT32 at = 0, size = 0;
};

// One bridge window: forwards accesses to the function that claims them.
class BridgeWindow;

struct Window {
  UINT32 local = 0, pci = 0, size = 0;
  BridgeWindow* device = nullptr;
};

struct PciState {
  std::mutex mutex;
  std::map<int, PciFunction*> functions;  // by slot key, so iteration is bus/device/function order
  // The functions in that order, rebuilt on attach and detach: the windows take it per access
  // without building a list each time.
  std::shared_ptr<const std::vector<PciFunction*>> list = std::make_shared<std::vector<PciFunction*>>();
  std::set<int> configured;
  // The BARs placed per attached function: a function that detaches gives its space back.
  std::map<int, std::vector<Placed>> placed;
  Space mem{PCI_MEM_PCI_BASE, UINT64{PCI_MEM_PCI_BASE} + PCI_MEM_SIZE};
  Space memIo{};  // empty: non-prefetchable memory goes to `mem` too
  Space io{0x1000, UINT64{PCI_IO_PCI_BASE} + PCI_IO_SIZE};  // keep the legacy range free
  bool windowsMapped = false;
  bool bridgeWindows = false;      // the bridge has programmed its outbound windows
  Window startWindow;              // the memory window before that
  std::array<Window, 3> outbound;  // the bridge's
  Window inbound;
};

PciState& state() {
  static PciState& s = *new PciState;   // never destroyed, like the windows that read it
  return s;
}

bool validSlot(int busNo, int deviceNo, int funcNo) {
  return busNo >= 0 && busNo < 256 && deviceNo >= 0 && deviceNo < 32 && funcNo >= 0 && funcNo < 8;
}
int slotKey(int busNo, int deviceNo, int funcNo) { return (busNo << 8) | (deviceNo << 3) | funcNo; }

std::shared_ptr<const std::vector<PciFunction*>> snapshot() {
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  return s.list;
}

// Caller holds the PCI lock.
void rebuildListLocked(PciState& s) {
  auto v = std::make_shared<std::vector<PciFunction*>>();
  for (auto& [key, f] : s.functions) v->push_back(f);
  s.list = std::move(v);
}

class BridgeWindow : public BusDevice {
 public:
  BridgeWindow(bool io, UINT32 pciBase) : io_(io), pciBase_(pciBase) {}
  bool busRead(UINT32 offset, int width, UINT32& value) override {
    return forward(offset, width, false, value);
  }
  bool busWrite(UINT32 offset, int width, UINT32 value) override {
    return forward(offset, width, true, value);
  }
  size_t busReadBlock(UINT32 offset, int width, bool step, UINT32* values, size_t count) override {
    return forwardBlock(offset, width, step, false, values, count);
  }
  size_t busWriteBlock(UINT32 offset, int width, bool step, const UINT32* values, size_t count) override {
    return forwardBlock(offset, width, step, true, const_cast<UINT32*>(values), count);
  }
  void setPciBase(UINT32 pciBase) { pciBase_.store(pciBase); }

 private:
  bool forward(UINT32 offset, int width, bool write, UINT32& value) {
    const UINT32 address = pciBase_.load() + offset;
    const auto functions = snapshot();
    for (PciFunction* f : *functions)
      if (f->pciAccess(io_, address, width, write, value)) return true;
    return false;
  }
  // The burst goes to the function that decodes its first unit.
  size_t forwardBlock(UINT32 offset, int width, bool step, bool write, UINT32* values, size_t count) {
    const UINT32 address = pciBase_.load() + offset;
    const auto functions = snapshot();
    for (PciFunction* f : *functions)
      if (size_t done = f->pciAccessBlock(io_, address, width, step, write, values, count)) return done;
    return 0;
  }
  bool io_;
  std::atomic<UINT32> pciBase_;
};

// Never destroyed: interrupt handlers and tasks may still read through a window while the
// program exits.
BridgeWindow* memoryWindowDevice(int index) {
  static BridgeWindow* const windows =
      new BridgeWindow[4]{{false, 0}, {false, 0}, {false, 0}, {false, 0}};
  return &windows[index];
}

// Caller holds the PCI lock.
void mapWindowsLocked(PciState& s) {
  if (s.windowsMapped) return;
  static BridgeWindow& ioWindow = *new BridgeWindow(true, PCI_IO_PCI_BASE);   // never destroyed
  if (!s.bridgeWindows) {
    BridgeWindow* w = memoryWindowDevice(3);
    w->setPciBase(PCI_MEM_PCI_BASE);
    if (busMap(PCI_MEM_LOCAL_BASE, PCI_MEM_SIZE, w, "PCI memory window") == OK)
      s.startWindow = {PCI_MEM_LOCAL_BASE, PCI_MEM_PCI_BASE, PCI_MEM_SIZE, w};
  }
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

STATUS directIn(int busNo, int deviceNo, int funcNo, int offset, int width, UINT32* pData) {
  if (!validSlot(busNo, deviceNo, funcNo) || pData == nullptr) return ERROR;
  if (offset < 0 || offset > 0xFF || offset % width != 0) return ERROR;
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  const UINT32 dword = cfgRead(s, slotKey(busNo, deviceNo, funcNo), offset);
  const UINT32 mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  *pData = (dword >> (8 * (offset & 3))) & mask;
  return OK;
}

STATUS directOut(int busNo, int deviceNo, int funcNo, int offset, int width, UINT32 data) {
  if (!validSlot(busNo, deviceNo, funcNo)) return ERROR;
  if (offset < 0 || offset > 0xFF || offset % width != 0) return ERROR;
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  const int lane = offset & 3;
  const UINT32 enables = (width == 4 ? 0xFu : width == 2 ? 0x3u : 0x1u) << lane;
  cfgWrite(s, slotKey(busNo, deviceNo, funcNo), offset, data << (8 * lane), enables);
  return OK;
}

std::atomic<PciConfigReadFunc> mechanismRead{nullptr};
std::atomic<PciConfigWriteFunc> mechanismWrite{nullptr};

bool validAccess(int busNo, int deviceNo, int funcNo, int offset, int width) {
  return validSlot(busNo, deviceNo, funcNo) && offset >= 0 && offset <= 0xFF && offset % width == 0;
}

STATUS cfgIn(int busNo, int deviceNo, int funcNo, int offset, int width, UINT32* pData) {
  PciConfigReadFunc read = mechanismRead.load();
  if (!read) return directIn(busNo, deviceNo, funcNo, offset, width, pData);
  if (!validAccess(busNo, deviceNo, funcNo, offset, width) || pData == nullptr) return ERROR;
  return read(busNo, deviceNo, funcNo, offset, width, pData);
}

STATUS cfgOut(int busNo, int deviceNo, int funcNo, int offset, int width, UINT32 data) {
  PciConfigWriteFunc write = mechanismWrite.load();
  if (!write) return directOut(busNo, deviceNo, funcNo, offset, width, data);
  if (!validAccess(busNo, deviceNo, funcNo, offset, width)) return ERROR;
  const UINT32 mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
  return write(busNo, deviceNo, funcNo, offset, width, data & mask);
}

// Dword access of a slot key for the auto-configuration: through the mechanism when one is
// installed (no PCI lock held), else direct.
UINT32 acRead(int key, int reg) {
  UINT32 v = 0xFFFFFFFFu;
  cfgIn(key >> 8, (key >> 3) & 0x1F, key & 7, reg & 0xFC, 4, &v);
  return v;
}
void acWrite(int key, int reg, UINT32 value, UINT32 byteEnables) {
  const int b = key >> 8, d = (key >> 3) & 0x1F, f = key & 7;
  reg &= 0xFC;
  if (byteEnables == 0xF) {
    cfgOut(b, d, f, reg, 4, value);
    return;
  }
  for (int lane = 0; lane < 4;) {
    if (!(byteEnables & (1u << lane))) {
      ++lane;
      continue;
    }
    const int width = (lane % 2 == 0 && (byteEnables & (2u << lane))) ? 2 : 1;
    cfgOut(b, d, f, reg + lane, width, (value >> (8 * lane)) & (width == 2 ? 0xFFFFu : 0xFFu));
    lane += width;
  }
}

UINT32 alignUp(UINT32 v, UINT32 alignment) { return (v + alignment - 1) & ~(alignment - 1); }

// Where the next BAR of a space goes: after the highest BAR in it that an attached function
// still holds. Caller holds the PCI lock.
UINT32 nextInSpace(const PciState& s, const Space& space) {
  UINT64 next = space.begin;
  for (const auto& [key, bars] : s.placed)
    for (const Placed& p : bars)
      if (p.at >= space.begin && p.at < space.end) next = std::max<UINT64>(next, UINT64{p.at} + p.size);
  return next > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<UINT32>(next);
}

// Sizes and places one BAR; a BAR that does not fit its space is left at 0.
void configureBar(PciState& s, int key, int bar) {
  const int reg = PCI_CFG_BASE_ADDRESS_0 + 4 * bar;
  acWrite(key, reg, 0xFFFFFFFFu, 0xF);
  const UINT32 rb = acRead(key, reg);
  if (rb == 0 || rb == 0xFFFFFFFFu) return;
  const bool io = rb & 1;
  UINT32 m = io ? rb & ~3u : rb & ~0xFu;
  if (io && (m & 0xFFFF0000u) == 0) m |= 0xFFFF0000u;
  const UINT32 size = ~m + 1;
  if (size == 0) return;
  const bool prefetchable = !io && (rb & 0x8);
  UINT32 at = 0;
  bool fits = false;
  {
    std::lock_guard lock(s.mutex);
    const Space& space = io ? s.io : (prefetchable || s.memIo.end == 0) ? s.mem : s.memIo;
    const UINT32 next = nextInSpace(s, space);
    at = alignUp(next, size);
    fits = at >= next && UINT64{at} + size <= space.end;
    if (fits) s.placed[key].push_back({at, size});
  }
  acWrite(key, reg, fits ? at : 0, 0xF);
}

// Places the BARs, writes cache line size and latency, routes the interrupt, clears the status
// and enables the function. Caller does not hold the PCI lock; `s` spaces are the caller's.
void configureFunction(PciState& s, int key) {
  acWrite(key, PCI_CFG_COMMAND, 0, 0x3);
  {
    std::lock_guard lock(s.mutex);
    s.placed.erase(key);
  }
  for (int bar = 0; bar < 6; ++bar) configureBar(s, key, bar);
  const UINT32 line = static_cast<UINT32>(sysParams.cacheSize & 0xFF) |
                      (static_cast<UINT32>(sysParams.maxLatency & 0xFF) << 8);
  acWrite(key, PCI_CFG_CACHE_LINE_SIZE, line, 0x3);
  const int pin = (acRead(key, PCI_CFG_DEV_INT_LINE) >> 8) & 0xFF;
  if (pin >= 1 && pin <= 4 && sysParams.intAssignFunc) {
    const int irq = sysParams.intAssignFunc(key >> 8, (key >> 3) & 0x1F, key & 7, pin);
    acWrite(key, PCI_CFG_DEV_INT_LINE, static_cast<UINT32>(irq & 0xFF), 0x1);
  }
  acWrite(key, PCI_CFG_COMMAND, 0xFFFFu << 16, 0xC);  // clear every status bit
  const UINT32 cmd = acRead(key, PCI_CFG_COMMAND) & 0xFFFF;
  acWrite(key, PCI_CFG_COMMAND,
           cmd | PCI_CMD_IO_ENABLE | PCI_CMD_MEM_ENABLE | PCI_CMD_MASTER_ENABLE, 0x3);
  std::lock_guard lock(s.mutex);
  s.configured.insert(key);
}

bool powerOfTwo(UINT32 v) { return v != 0 && (v & (v - 1)) == 0; }

bool inWindow(const Window& w, UINT32 address) { return w.size && address - w.pci < w.size && address >= w.pci; }

struct IntChainEntry {
  VOIDFUNCPTR routine;
  _Vx_usr_arg_t parameter;
};

struct IntChains {
  std::mutex mutex;
  std::map<int, std::vector<IntChainEntry>> chains;
};

// Never destroyed: the interrupt thread may still dispatch while static destructors run.
IntChains& intChains() {
  static IntChains* c = new IntChains;
  return *c;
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

size_t PciFunction::pciAccessBlock(bool io, UINT32 pciAddress, int width, bool step, bool write,
                                   UINT32* values, size_t count) {
  const UINT32 stride = step ? static_cast<UINT32>(width) : 0;
  for (size_t i = 0; i < count; ++i, pciAddress += stride)
    if (!pciAccess(io, pciAddress, width, write, values[i])) return i;
  return count;
}

STATUS pciAttach(int busNo, int deviceNo, int funcNo, PciFunction* function) {
  if (!validSlot(busNo, deviceNo, funcNo) || function == nullptr) return ERROR;
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  mapWindowsLocked(s);
  if (!s.functions.emplace(slotKey(busNo, deviceNo, funcNo), function).second) return ERROR;
  rebuildListLocked(s);
  return OK;
}

STATUS pciDetach(int busNo, int deviceNo, int funcNo) {
  if (!validSlot(busNo, deviceNo, funcNo)) return ERROR;
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  const int key = slotKey(busNo, deviceNo, funcNo);
  s.configured.erase(key);
  s.placed.erase(key);
  if (s.functions.erase(key) != 1) return ERROR;
  rebuildListLocked(s);
  return OK;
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

void pciConfigLibInit(PciConfigReadFunc read, PciConfigWriteFunc write) {
  mechanismRead.store(read);
  mechanismWrite.store(write);
}

STATUS pciConfigDirectRead(int busNo, int deviceNo, int funcNo, int reg, int size, UINT32* value) {
  if (size != 1 && size != 2 && size != 4) return ERROR;
  return directIn(busNo, deviceNo, funcNo, reg, size, value);
}

STATUS pciConfigDirectWrite(int busNo, int deviceNo, int funcNo, int reg, int size, UINT32 value) {
  if (size != 1 && size != 2 && size != 4) return ERROR;
  return directOut(busNo, deviceNo, funcNo, reg, size, value);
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

// Auto-configuration runs one at a time; it takes the PCI lock only around its bookkeeping, so
// its configuration accesses may go through the board's bridge registers.
std::mutex& autoConfigMutex() {
  static std::mutex m;
  return m;
}

std::vector<int> slotKeys() {
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  mapWindowsLocked(s);
  std::vector<int> keys;
  for (auto& [key, f] : s.functions) keys.push_back(key);
  return keys;
}

bool isConfigured(int key) {
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  return s.configured.count(key) != 0;
}

int pciAutoConfig() {
  std::lock_guard serial(autoConfigMutex());
  PciState& s = state();
  int count = 0;
  for (int key : slotKeys()) {
    if (isConfigured(key)) continue;
    configureFunction(s, key);
    ++count;
  }
  return count;
}

int pciAutoCfg(const PciAutoConfigRecord& r) {
  std::lock_guard serial(autoConfigMutex());
  PciState& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.mem = {r.pciMem32, UINT64{r.pciMem32} + r.pciMem32Size};
    s.memIo = {r.pciMemIo32, r.pciMemIo32Size ? UINT64{r.pciMemIo32} + r.pciMemIo32Size : 0};
    s.io = {std::max<UINT32>(r.pciIo32, 0x1000), UINT64{r.pciIo32} + r.pciIo32Size};
  }
  sysParams.cacheSize = r.cacheSize;
  sysParams.maxLatency = r.maxLatency;
  if (r.autoIntRoutingSet && r.intAssign) sysParams.intAssignFunc = r.intAssign;
  // Every function the record takes is placed afresh from the start of the spaces.
  std::vector<int> keys;
  for (int key : slotKeys())
    if (!r.include || r.include(key >> 8, (key >> 3) & 0x1F, key & 7, acRead(key, 0))) keys.push_back(key);
  {
    std::lock_guard lock(s.mutex);
    for (int key : keys) s.placed.erase(key);
  }
  for (int key : keys) configureFunction(s, key);
  return static_cast<int>(keys.size());
}

STATUS pciOutboundWindowSet(int index, UINT32 localBase, UINT32 pciBase, UINT32 size) {
  if (index < 0 || index > 2 || (size != 0 && !powerOfTwo(size))) return ERROR;
  if (size != 0 && UINT64{localBase} + size > 0x100000000ULL) return ERROR;
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.bridgeWindows) {
    if (s.startWindow.device) busUnmap(s.startWindow.local);
    s.startWindow = {};
    s.bridgeWindows = true;
  }
  Window& w = s.outbound[size_t(index)];
  if (w.size && w.local == localBase && w.pci == pciBase && w.size == size) return OK;
  if (w.device) busUnmap(w.local);
  w = {};
  if (size == 0) return OK;
  BridgeWindow* device = memoryWindowDevice(index);
  device->setPciBase(pciBase);
  if (busMap(localBase, size, device, "PCI memory window") != OK) return ERROR;
  w = {localBase, pciBase, size, device};
  return OK;
}

STATUS pciInboundWindowSet(UINT32 pciBase, UINT32 localBase, UINT32 size) {
  if (size != 0 && !powerOfTwo(size)) return ERROR;
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  s.inbound = {localBase, pciBase, size, nullptr};
  return OK;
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
  if (pLocalAddress == nullptr) return ERROR;
  PciState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.inbound.size) {
    // The board's rule: the inbound window answers for 512 MB from its PCI base.
    const Window in{s.inbound.local, s.inbound.pci, 0x20000000u, nullptr};
    if (inWindow(in, pciAddress)) {
      *pLocalAddress = pciAddress - in.pci + in.local;
      return OK;
    }
  }
  std::vector<Window> windows(s.outbound.begin(), s.outbound.end());
  if (!s.bridgeWindows) windows = {{PCI_MEM_LOCAL_BASE, PCI_MEM_PCI_BASE, PCI_MEM_SIZE, nullptr}};
  for (const Window& w : windows) {
    if (inWindow(w, pciAddress)) {
      *pLocalAddress = pciAddress - w.pci + w.local;
      return OK;
    }
  }
  return ERROR;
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

void sysDcrUicsrClear(UINT32 mask) {
  uicsrCleared.fetch_or(mask);
  dcrWrite(0xC0, mask);  // UIC0_SR: write one to clear
}
UINT32 sysDcrUicsrClearedTake() { return uicsrCleared.exchange(0); }
