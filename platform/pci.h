// PCI: configuration space, the host bridge's address windows, and shared PCI interrupts.
//
// PCI functions (simulated devices) attach themselves at a bus, device and function number.
// Configuration registers are dwords; the byte and word accessors pick the little-endian lanes
// as PCI does (the byte at offset 0x3C is bits 0..7 of dword 0x3C). A read of a slot with no
// function gives all ones and OK, as a master abort does.
//
// The host bridge forwards processor accesses inside its windows to PCI:
//   memory: until a bridge programs its outbound windows (pciOutboundWindowSet), one window
//           processor 0x80000000..0x9FFFFFFF = PCI memory 0x80000000..0x9FFFFFFF;
//           afterwards exactly the windows the bridge enabled
//   I/O:    processor 0xE8000000..0xE800FFFF = PCI I/O 0x0000..0xFFFF
// and each function decodes its own BARs. An access that no function claims is a bus error.
// Bus values pass through the bridge unchanged: a function presents each access as the
// processor sees it; sysPciIn*/sysPciOut* swap bytes for devices with little-endian registers.
//
// pciAutoConfig does what the board's boot does: it sizes and assigns every BAR, sets the cache
// line size and latency timer from sysParams, routes INTA#..INTD# to interrupt lines 26..29
// through sysParams' assignment routine, clears the status bits and enables I/O, memory and bus
// mastering.
#pragma once
#include <cstddef>
#include "platform/vxtypes.h"

// The configuration face of one PCI function.
class PciFunction {
 public:
  virtual ~PciFunction() = default;
  // `reg` is a dword offset 0x00..0xFC. `byteEnables` bit i set means byte i of the dword is
  // written. Called under the PCI lock; a function must not call back into pci*().
  virtual UINT32 pciConfigRead(UINT32 reg) = 0;
  virtual void pciConfigWrite(UINT32 reg, UINT32 value, UINT32 byteEnables) = 0;
  // An access the bridge forwards: `io` selects I/O space, `width` is 1, 2 or 4. Returns false
  // when none of the function's enabled BARs decodes the address. Called without the PCI lock.
  virtual bool pciAccess(bool io, UINT32 pciAddress, int width, bool write, UINT32& value) = 0;
  // A burst the bridge forwards (see BusDevice::busReadBlock): the number of leading units
  // decoded; by default one pciAccess per unit.
  virtual size_t pciAccessBlock(bool io, UINT32 pciAddress, int width, bool step, bool write,
                                UINT32* values, size_t count);
};

constexpr UINT32 PCI_MEM_LOCAL_BASE = 0x80000000;
constexpr UINT32 PCI_MEM_PCI_BASE = 0x80000000;
constexpr UINT32 PCI_MEM_SIZE = 0x20000000;
constexpr UINT32 PCI_IO_LOCAL_BASE = 0xE8000000;
constexpr UINT32 PCI_IO_PCI_BASE = 0x00000000;
constexpr UINT32 PCI_IO_SIZE = 0x00010000;

// Standard configuration registers.
constexpr int PCI_CFG_VENDOR_ID = 0x00;
constexpr int PCI_CFG_DEVICE_ID = 0x02;
constexpr int PCI_CFG_COMMAND = 0x04;
constexpr int PCI_CFG_STATUS = 0x06;
constexpr int PCI_CFG_REVISION = 0x08;
constexpr int PCI_CFG_CACHE_LINE_SIZE = 0x0C;
constexpr int PCI_CFG_LATENCY_TIMER = 0x0D;
constexpr int PCI_CFG_BASE_ADDRESS_0 = 0x10;
constexpr int PCI_CFG_DEV_INT_LINE = 0x3C;
constexpr int PCI_CFG_DEV_INT_PIN = 0x3D;
constexpr UINT16 PCI_CMD_IO_ENABLE = 0x0001;
constexpr UINT16 PCI_CMD_MEM_ENABLE = 0x0002;
constexpr UINT16 PCI_CMD_MASTER_ENABLE = 0x0004;

// Attaches a function (not owned; it must outlive the attachment). ERROR when the slot is taken
// or a number is out of range (bus 0..255, device 0..31, function 0..7).
STATUS pciAttach(int busNo, int deviceNo, int funcNo, PciFunction* function);
STATUS pciDetach(int busNo, int deviceNo, int funcNo);

// Finds the index-th function (0 = first, in bus, device, function order) with these ids.
STATUS pciFindDevice(int vendorId, int deviceId, int index, int* pBusNo, int* pDeviceNo, int* pFuncNo);

// The board's configuration mechanism: once installed, the configuration accesses below and the
// auto-configuration go through these routines (the board's bridge registers) instead of
// reaching the functions directly. `size` is 1, 2 or 4; both return 0 (OK) or ERROR.
using PciConfigReadFunc = STATUS (*)(int busNo, int deviceNo, int funcNo, int reg, int size, UINT32* value);
using PciConfigWriteFunc = STATUS (*)(int busNo, int deviceNo, int funcNo, int reg, int size, UINT32 value);
void pciConfigLibInit(PciConfigReadFunc read, PciConfigWriteFunc write);
// The functions' own configuration registers, as a bridge reaches them (the simulated bridge's
// data register): never through the installed mechanism.
STATUS pciConfigDirectRead(int busNo, int deviceNo, int funcNo, int reg, int size, UINT32* value);
STATUS pciConfigDirectWrite(int busNo, int deviceNo, int funcNo, int reg, int size, UINT32 value);

// Configuration accesses. ERROR for a number or offset out of range or an offset not aligned to
// the width; an empty slot reads all ones.
STATUS pciConfigInByte(int busNo, int deviceNo, int funcNo, int offset, UINT8* pData);
STATUS pciConfigInWord(int busNo, int deviceNo, int funcNo, int offset, UINT16* pData);
STATUS pciConfigInLong(int busNo, int deviceNo, int funcNo, int offset, UINT32* pData);
STATUS pciConfigOutByte(int busNo, int deviceNo, int funcNo, int offset, UINT8 data);
STATUS pciConfigOutWord(int busNo, int deviceNo, int funcNo, int offset, UINT16 data);
STATUS pciConfigOutLong(int busNo, int deviceNo, int funcNo, int offset, UINT32 data);

// Adds a routine to the vector's chain of PCI interrupt routines; every routine on the chain
// runs, in the order connected, each time the vector's interrupt is served. The chain is
// connected to the vector with intConnect on first use. ERROR for a bad vector or null routine.
STATUS pciIntConnect(int vector, VOIDFUNCPTR routine, _Vx_usr_arg_t parameter);
STATUS pciIntDisconnect(int vector, VOIDFUNCPTR routine, _Vx_usr_arg_t parameter);

// The board's PCI auto-configuration parameters.
using PciIntAssignFunc = int (*)(int busNo, int deviceNo, int funcNo, int pin);
struct PciSysParams {
  int cacheSize;                  // cache line size in dwords
  int maxLatency;                 // latency timer
  PciIntAssignFunc intAssignFunc; // interrupt line of (bus, device, function, pin 1..4)
};
// Defaults: cache line 8, latency 0xFF, INTA#..INTD# of device d on lines 26 + (d + pin - 1) % 4.
extern PciSysParams sysParams;

// Sizes and assigns the BARs of every attached function and routes its interrupt (see above).
// Functions attached later are configured by the next call; a function configured once is
// left as it is. Returns the number of functions configured.
int pciAutoConfig();

// The bridge's address windows as its registers program them (the simulated bridge calls these
// when the board writes its window registers). Outbound window `index` (0..2) forwards processor
// [localBase, localBase + size) to PCI memory from pciBase; size 0 disables it. The first call
// replaces the start-up window. The inbound window maps PCI [pciBase, pciBase + 512 MB) to
// processor memory from localBase for the translation below (size 0 disables it). ERROR for a bad
// index, a size that is not a power of two, or a window the processor bus cannot take.
STATUS pciOutboundWindowSet(int index, UINT32 localBase, UINT32 pciBase, UINT32 size);
STATUS pciInboundWindowSet(UINT32 pciBase, UINT32 localBase, UINT32 size);

// The board's auto-configuration record: the PCI spaces BARs are placed in (prefetchable memory
// in mem32, other memory in memIo32, I/O in io32), the cache line size (dwords) and latency
// timer written to every function, and the board's routines: `include` (null: every function)
// says whether a function takes part, `intAssign` (used when autoIntRoutingSet) gives its line.
struct PciAutoConfigRecord {
  UINT32 pciMem32 = 0, pciMem32Size = 0;
  UINT32 pciMemIo32 = 0, pciMemIo32Size = 0;
  UINT32 pciIo32 = 0, pciIo32Size = 0;
  UINT32 pciIo16 = 0, pciIo16Size = 0;
  int cacheSize = 8;
  int maxLatency = 0xFF;
  bool autoIntRoutingSet = true;
  bool (*include)(int busNo, int deviceNo, int funcNo, UINT32 vendorDevice) = nullptr;
  PciIntAssignFunc intAssign = nullptr;
};
// Configures every attached function afresh from the record, as the board's boot does: the
// spaces, cache line size, latency and routing become those of later pciAutoConfig calls too.
// Functions the include routine refuses are left untouched. Returns the number configured.
int pciAutoCfg(const PciAutoConfigRecord& record);

// Translate a PCI address to the processor address: the inbound window first, then the
// outbound windows; ERROR outside them.
STATUS sysPciMemToLocalAdrs(UINT32 pciAddress, UINT32* pLocalAddress);
STATUS sysPciIoToLocalAdrs(UINT32 pciAddress, UINT32* pLocalAddress);

// Little-endian device registers: one bus access, bytes swapped.
UINT8 sysPciInByte(UINT32 address);
UINT16 sysPciInWord(UINT32 address);
UINT32 sysPciInLong(UINT32 address);
void sysPciOutByte(UINT32 address, UINT8 value);
void sysPciOutWord(UINT32 address, UINT16 value);
void sysPciOutLong(UINT32 address, UINT32 value);

// Writes the interrupt controller's status-clear register, acknowledging the interrupt bits in
// `mask` (bit 31 - n for external input n). Level lines re-assert while their device holds them.
void sysDcrUicsrClear(UINT32 mask);
// Every mask acknowledged since start, ORed (tests); reading it resets it.
UINT32 sysDcrUicsrClearedTake();
