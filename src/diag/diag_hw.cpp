// Hardware diagnostics under DIAGnostic:HW: assembly information records, latches, memory reads
// and writes, the acquisition-board revision, the host board's boot settings and the updates
// of a board from a file of the flash file system.
//
// Memory reads and writes reach only the simulated bus map: the whole range must be served by
// one mapping, and a count above 1,048,576 elements is refused, both with hap_illegalParmValue
// and nothing touched. The information text and the block-read descriptors are per connection
// task.
#include <cstdio>
#include <cstring>
#include <string>

#include "board/flashLib.h"
#include "framework/happenings.h"
#include "framework/logging.h"
#include "framework/scpi/tree.h"
#include "generated/wrappers/diag_wrappers_handlers.h"
#include "platform/bus.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/HostProcessorAssembly.h"
#include "src/hardware/LatchManager.h"
#include "src/hardware/TFFS.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/hardware/motherboard/MotherboardFlashCtrl.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

namespace {

constexpr uint32_t kMaxElements = 1048576;
constexpr int kPieceElements = 512;
constexpr uint32_t kBlockRead = 0;
constexpr uint32_t kRepeatRead = 1;

// What a block or repeat read hands its reply builder: the kind word first, then the address.
struct PeekRequest {
  uint32_t kind;
  uint32_t address;
};

thread_local PeekRequest peekRequest;
thread_local std::string infoText;

// The range is mapped as a whole (a zero length is the one address).
bool mapped(uint32_t address, uint64_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes > 0xFFFFFFFFull || uint64_t(address) + bytes - 1 > 0xFFFFFFFFull) return false;
  return busIsMapped(address, uint32_t(bytes)) == TRUE;
}

HapCode prepareRead(uint32_t address, uint32_t count, int size, uint32_t kind, Nox_Block* blk) {
  if (address % uint32_t(size) != 0 || count > kMaxElements) return hap_illegalParmValue;
  const uint64_t bytes = kind == kBlockRead ? uint64_t(count) * uint64_t(size) : uint64_t(size);
  if (!mapped(address, bytes)) return hap_illegalParmValue;
  peekRequest = {kind, address};
  if (blk != nullptr) *blk = {count, reinterpret_cast<const uint8_t*>(&peekRequest)};
  return hap_OK;
}

uint32_t readAt(uint32_t address, int size) {
  return size == 1 ? busRead8(address) : size == 2 ? busRead16(address) : busRead32(address);
}
void writeAt(uint32_t address, int size, uint32_t value) {
  if (size == 1) busWrite8(address, uint8_t(value));
  else if (size == 2) busWrite16(address, uint16_t(value));
  else busWrite32(address, value);
}

// Writes the reply of a block or repeat read: "#", the digit count, the length, then the
// elements big-endian in pieces of at most 512 elements.
HapCode formBlockPeek(Drvr_Handle* out, const void* value, int size, uint32_t fixedAddress, bool fixed) {
  const auto* v = static_cast<const Scpi_ParmValue*>(value);
  const uint32_t count = v->lead.blockLength;
  const auto* request = reinterpret_cast<const PeekRequest*>(v->data.bytes);
  if (request == nullptr) return hap_formatterError;
  char header[16];
  const int n = std::snprintf(header + 2, sizeof header - 2, "%lu", static_cast<unsigned long>(uint64_t(count) * uint64_t(size)));
  if (n <= 0 || n > 9) return hap_formatterError;
  header[0] = '#';
  header[1] = char('0' + n);
  out->vectors->putBlock(out, reinterpret_cast<const uint8_t*>(header), n + 2);
  uint32_t address = fixed ? fixedAddress : request->address;
  uint8_t piece[kPieceElements * 4];
  for (uint32_t done = 0; done < count;) {
    const uint32_t take = count - done < uint32_t(kPieceElements) ? count - done : uint32_t(kPieceElements);
    for (uint32_t i = 0; i < take; ++i) {
      const uint32_t word = readAt(address, size);
      for (int b = 0; b < size; ++b) piece[i * uint32_t(size) + uint32_t(b)] = uint8_t(word >> (8 * (size - 1 - b)));
      if (request->kind == kBlockRead && !fixed) address += uint32_t(size);
    }
    out->vectors->putBlock(out, piece, int32_t(take * uint32_t(size)));
    done += take;
  }
  return hap_OK;
}

HapCode pokeBlock(uint32_t address, const Nox_Block* block, int size) {
  if (address % uint32_t(size) != 0) return hap_illegalParmValue;
  const uint32_t length = block != nullptr ? block->length : 0;
  const uint32_t elements = length / uint32_t(size);
  if (elements == 0) return hap_OK;
  if (elements > kMaxElements || !mapped(address, uint64_t(elements) * uint64_t(size))) return hap_illegalParmValue;
  for (uint32_t i = 0; i < elements; ++i) {
    uint32_t value = 0;
    for (int b = 0; b < size; ++b) value = value << 8 | block->data[i * uint32_t(size) + uint32_t(b)];
    writeAt(address + i * uint32_t(size), size, value);
  }
  return hap_OK;
}

template <class T>
HapCode peekOne(uint32_t address, T* out) {
  constexpr int size = int(sizeof(T));
  if (address % uint32_t(size) != 0 || !mapped(address, size)) return hap_illegalParmValue;
  if (out != nullptr) *out = T(readAt(address, size));
  return hap_OK;
}

HapCode pokeOne(uint32_t address, int size, uint32_t value) {
  if (address % uint32_t(size) != 0 || !mapped(address, uint32_t(size))) return hap_illegalParmValue;
  writeAt(address, size, value);
  return hap_OK;
}

// INFOrmation assemblies 1-5 are hardware indices 0-4.
Hardware* assembly(HardwareManager* hw, int32_t which) {
  if (hw == nullptr || which < 1 || which > 5) return nullptr;
  return hw->GetHardware(HardwareManager::HardwareIndex(which - 1));
}

HostProcessorAssembly* host(HardwareManager* hw) {
  return hw != nullptr ? dynamic_cast<HostProcessorAssembly*>(hw->GetHardware(HardwareManager::HOST)) : nullptr;
}

}  // namespace

// ---- information records ----

HapCode DiagHwInfoQuery(HardwareManager* hw, int32_t which, const char** out) {
  if (hw == nullptr) return HAP_HARDWARE_MISSING;
  if (which == 0) {
    hw->ShowInfo();
    infoText = "Look at debug terminal output.";
  } else if (Hardware* board = assembly(hw, which); board == nullptr) {
    infoText = "HARDWARE NOT PRESENT";
  } else if (!board->GetInfo(&infoText)) {
    infoText = "NO HARDWARE INFORMATION";
  }
  if (out != nullptr) *out = infoText.c_str();
  return hap_OK;
}

HapCode DiagHwInfoCmd(HardwareManager* hw, int32_t which, const char* values) {
  Hardware* board = assembly(hw, which);
  if (board == nullptr) return hap_illegalParmValue;
  infoText = values != nullptr ? values : "";
  return board->WriteInfo(infoText) ? hap_OK : hap_fail;
}

// ---- latches ----

HapCode DiagHwLatchValueCmd(LatchManager* latch, uint32_t value) {
  return latch != nullptr && latch->SetValue(value) ? hap_OK : hap_fail;
}

HapCode DiagHwLatchValueQuery(LatchManager* latch, uint32_t* out) {
  unsigned long long value = 0;
  if (latch == nullptr || !latch->GetValue(value)) return hap_fail;
  if (out != nullptr) *out = uint32_t(value);
  return hap_OK;
}

HapCode DiagHwLatchSelectCmd(LatchManager* latch, const char* name) {
  return latch != nullptr && name != nullptr && latch->SetActive(name) ? hap_OK : hap_fail;
}

HapCode DiagHwLatchSelectQuery(LatchManager* latch, const char** out) {
  const char* name = nullptr;
  if (latch == nullptr || !latch->GetActive(name) || name == nullptr) return hap_fail;
  if (out != nullptr) *out = name;
  return hap_OK;
}

HapCode DiagHwLatchListCmd(LatchManager* latch, uint8_t withValues) {
  return latch != nullptr && latch->List(withValues != 0) ? hap_OK : hap_fail;
}

// ---- memory ----

HapCode DiagHwPeekByteQuery(uint32_t address, uint8_t* out) { return peekOne(address, out); }
HapCode DiagHwPeekHWordQuery(uint32_t address, uint16_t* out) { return peekOne(address, out); }
HapCode DiagHwPeekWordQuery(uint32_t address, uint32_t* out) { return peekOne(address, out); }

HapCode DiagHwPeekByteBlockQuery(uint32_t a, uint32_t n, Nox_Block* b) { return prepareRead(a, n, 1, kBlockRead, b); }
HapCode DiagHwPeekHWordBlockQuery(uint32_t a, uint32_t n, Nox_Block* b) { return prepareRead(a, n, 2, kBlockRead, b); }
HapCode DiagHwPeekWordBlockQuery(uint32_t a, uint32_t n, Nox_Block* b) { return prepareRead(a, n, 4, kBlockRead, b); }
HapCode DiagHwPeekByteRepeatQuery(uint32_t a, uint32_t n, Nox_Block* b) { return prepareRead(a, n, 1, kRepeatRead, b); }
HapCode DiagHwPeekHWordRepeatQuery(uint32_t a, uint32_t n, Nox_Block* b) { return prepareRead(a, n, 2, kRepeatRead, b); }
HapCode DiagHwPeekWordRepeatQuery(uint32_t a, uint32_t n, Nox_Block* b) { return prepareRead(a, n, 4, kRepeatRead, b); }

HapCode custscpi_diagFormBlockPeekByte(Drvr_Handle* out, const void* value, const void*, Scpi_OpInfo*,
                                       const Scpi_UnitEntry*) {
  return formBlockPeek(out, value, 1, 0, false);
}
HapCode custscpi_diagFormBlockPeekHWord(Drvr_Handle* out, const void* value, const void*, Scpi_OpInfo*,
                                        const Scpi_UnitEntry*) {
  return formBlockPeek(out, value, 2, 0, false);
}
HapCode custscpi_diagFormBlockPeekWord(Drvr_Handle* out, const void* value, const void*, Scpi_OpInfo*,
                                       const Scpi_UnitEntry*) {
  return formBlockPeek(out, value, 4, 0, false);
}
HapCode custscpi_diagBuildBlockPeek() { return hap_OK; }

HapCode DiagHwPokeByteCmd(uint32_t address, uint8_t value) { return pokeOne(address, 1, value); }
HapCode DiagHwPokeHWordCmd(uint32_t address, uint16_t value) { return pokeOne(address, 2, value); }
HapCode DiagHwPokeWordCmd(uint32_t address, uint32_t value) { return pokeOne(address, 4, value); }
HapCode DiagHwPokeByteBlockCmd(uint32_t address, Nox_Block* block) { return pokeBlock(address, block, 1); }
HapCode DiagHwPokeHWordBlockCmd(uint32_t address, Nox_Block* block) { return pokeBlock(address, block, 2); }
HapCode DiagHwPokeWordBlockCmd(uint32_t address, Nox_Block* block) { return pokeBlock(address, block, 4); }

// ---- acquisition boards ----

HapCode DiagHwDAPBoardRevQuery(const Nox_IntAlignStruct* sfx, HardwareManager* hw, int8_t* out) {
  const unsigned suffix = sfx != nullptr && sfx->suffix[0] != 0 ? sfx->suffix[0] : 1;
  if (suffix != 1 && suffix != 2) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  auto* board = hw != nullptr ? dynamic_cast<DAPAssembly*>(hw->GetHardware(suffix == 1 ? HardwareManager::DAP_A
                                                                                       : HardwareManager::DAP_B))
                              : nullptr;
  if (board == nullptr) return HAP_HARDWARE_MISSING;
  if (out != nullptr) *out = int8_t(board->GetCurrentDAPboardHWRev());
  return hap_OK;
}

// ---- host board ----

HapCode DiagHwHostProcBootVectorCmd(HardwareManager* hw, uint8_t number, uint8_t priority, uint32_t offset) {
  HostProcessorAssembly* h = host(hw);
  if (h == nullptr) return HAP_HARDWARE_MISSING;
  return h->WriteBootVector(number, priority, offset) ? hap_OK : hap_fail;
}

HapCode DiagHwHostProcBootVectorQuery(HardwareManager* hw, uint8_t number, uint8_t* priority, uint32_t* offset) {
  HostProcessorAssembly* h = host(hw);
  if (h == nullptr) return HAP_HARDWARE_MISSING;
  unsigned char p = 0;
  unsigned long o = 0;
  if (!h->ReadBootVector(number, &p, &o)) return hap_fail;
  if (priority != nullptr) *priority = p;
  if (offset != nullptr) *offset = uint32_t(o);
  return hap_OK;
}

HapCode DiagHwHostProcBootValidCmd(HardwareManager* hw) {
  HostProcessorAssembly* h = host(hw);
  if (h == nullptr) return HAP_HARDWARE_MISSING;
  return h->WriteBootValid() ? hap_OK : hap_fail;
}

HapCode DiagHwHostProcBootModeCmd(HardwareManager* hw, uint8_t mode) {
  HostProcessorAssembly* h = host(hw);
  if (h == nullptr) return HAP_HARDWARE_MISSING;
  return h->WriteBootMode(mode) ? hap_OK : hap_fail;
}

HapCode DiagHwHostProcRebootCmd(HardwareManager* hw) {
  HostProcessorAssembly* h = host(hw);
  if (h == nullptr) return HAP_HARDWARE_MISSING;
  h->Reboot();
  return hap_OK;
}

// The loaders resolve the name inside the flash file system and refuse anything else.
HapCode DiagHwHostProcUpdateCmd(HardwareManager* hw, const char* file, int32_t kind, uint32_t address,
                                Se_DataType addressKind) {
  HostProcessorAssembly* h = host(hw);
  if (h == nullptr) return HAP_HARDWARE_MISSING;
  if (file == nullptr) return hap_illegalParmValue;
  if (kind == 0) return bootromLoad(file) != 0 ? hap_fail : hap_OK;
  if (kind != 1) return hap_illegalParmValue;
  const uint32_t at = addressKind == se_dtDef ? 0 : address;
  if (flashLoadFromFile(file, at) != 0) return hap_fail;
  if (at == h->GetAppFlashBaseAddr() && h->Tffs() != nullptr) h->Tffs()->DeleteDirectory("/save/state");
  return hap_OK;
}

// ---- acquisition boards: windows, self tests, FIFO, temperatures ----

namespace {

constexpr UINT32 kAcqFifoRegister = 0xA000104C;

// Board 1 or 2 from the header suffix (none is 1); 0 for any other.
unsigned boardOf(const Nox_IntAlignStruct* sfx) {
  const unsigned s = sfx != nullptr && sfx->suffix[0] != 0 ? sfx->suffix[0] : 1;
  return s == 1 || s == 2 ? s : 0;
}
DAPAssembly* board(HardwareManager* hw, unsigned which) {
  if (hw == nullptr || which == 0) return nullptr;
  return dynamic_cast<DAPAssembly*>(hw->GetHardware(which == 1 ? HardwareManager::DAP_A : HardwareManager::DAP_B));
}
DAPAssemblyCtrl* controller(HardwareManager* hw, unsigned which) {
  return hw != nullptr && which != 0 ? hw->dapCtrl[which - 1] : nullptr;
}

}  // namespace

HapCode DiagHwDAPPlbQuery(const Nox_IntAlignStruct* sfx, HardwareManager* hw, int32_t window, uint32_t* out) {
  const unsigned which = boardOf(sfx);
  if (which == 0) return hap_subopOutOfRange;
  if (window < 0 || window > 2) return hap_illegalParmValue;
  DAPAssembly* b = board(hw, which);
  if (b == nullptr) return HAP_HARDWARE_MISSING;
  if (out != nullptr) *out = b->GetPLBAddress(PCIHardware::BaseAddressRegister(window));
  return hap_OK;
}

HapCode DiagHwDAPSelfTestRAMQuery(const Nox_IntAlignStruct* sfx, HardwareManager* hw, int32_t memory, uint8_t* out) {
  const unsigned which = boardOf(sfx);
  if (which == 0) return hap_subopOutOfRange;
  if (memory != 0 && memory != 1) return hap_illegalParmValue;
  DAPAssemblyCtrl* c = controller(hw, which);
  if (c == nullptr) return HAP_HARDWARE_MISSING;
  const bool passed = memory == 0 ? c->SelfTestZBTRAM() : c->SelfTestSDRAM();
  if (out != nullptr) *out = passed ? 1 : 0;
  return hap_OK;
}

HapCode DiagHwDAPSelfTestFlashQuery(const Nox_IntAlignStruct* sfx, HardwareManager* hw, uint8_t* out) {
  const unsigned which = boardOf(sfx);
  if (which == 0) return hap_subopOutOfRange;
  DAPAssemblyCtrl* c = controller(hw, which);
  if (c == nullptr) return HAP_HARDWARE_MISSING;
  if (out != nullptr) *out = c->SelfTestFlash() ? 1 : 0;
  return hap_OK;
}

HapCode DiagHwDAPSelfTestEchoQuery(const Nox_IntAlignStruct* sfx, HardwareManager* hw, uint32_t value, uint32_t* out) {
  const unsigned which = boardOf(sfx);
  if (which == 0) return hap_subopOutOfRange;
  DAPAssemblyCtrl* c = controller(hw, which);
  if (c == nullptr) return HAP_HARDWARE_MISSING;
  unsigned long echoed = 0;
  if (!c->SelfTestEcho(value, &echoed)) return hap_fail;
  if (out != nullptr) *out = uint32_t(echoed);
  return hap_OK;
}

HapCode DiagHwDAPAcqFifoQry(const Nox_IntAlignStruct* sfx, HardwareManager* hw, uint32_t* out) {
  const unsigned which = boardOf(sfx);
  if (which == 0) return hap_subopOutOfRange;
  DAPAssemblyCtrl* c = controller(hw, which);
  if (c == nullptr) return HAP_HARDWARE_MISSING;
  const uint32_t word = uint32_t(c->acquisition.ReadAcqnFifo());
  if (out != nullptr) *out = word;
  return hap_OK;
}

// The repeat read of the acquisition FIFO register as the host sees it (board A's window).
HapCode DiagHwDAPAcqFifoRepQry(HardwareManager* hw, uint32_t count, Nox_Block* blk) {
  if (board(hw, 1) == nullptr) return HAP_HARDWARE_MISSING;
  return prepareRead(kAcqFifoRegister, count, 4, kRepeatRead, blk);
}

HapCode lenncustscpi_diagFormBlockPeekWord(Drvr_Handle* out, const void* value, const void*, Scpi_OpInfo*,
                                           const Scpi_UnitEntry*) {
  const auto* v = static_cast<const Scpi_ParmValue*>(value);
  corvid1_printf(2, "Address = %i, %x\n", int(v->lead.blockLength), unsigned(v->lead.blockLength));
  return formBlockPeek(out, value, 4, kAcqFifoRegister, true);
}

HapCode DiagHwDAPTempSensQuery(const Nox_IntAlignStruct* sfx, HardwareManager* hw, int32_t sensor, int8_t* out) {
  const unsigned which = boardOf(sfx);
  if (which == 0) return hap_subopOutOfRange;
  if (sensor < 0 || sensor > 3) return hap_illegalParmValue;
  DAPAssembly* b = board(hw, which);
  DAPTempSensDrv* drv = b != nullptr ? b->GetTempSensDrvHandle() : nullptr;
  if (drv == nullptr) return HAP_HARDWARE_MISSING;
  signed char t = 0;
  if (!drv->ReadTemperature(DAPTempSensDrv::TempSensor(sensor), &t)) return hap_fail;
  if (out != nullptr) *out = t;
  return hap_OK;
}

// ---- updates from a file of the flash file system ----

HapCode DiagHwDAPUpdateCmd(const Nox_IntAlignStruct* sfx, HardwareManager* hw, const char* file, int32_t kind) {
  const unsigned which = boardOf(sfx);
  if (which == 0) return hap_subopOutOfRange;
  if (kind < 0 || kind > 3) return hap_illegalParmValue;
  DAPAssembly* b = board(hw, which);
  DAPAssemblyCtrl* c = controller(hw, which);
  if (b == nullptr || c == nullptr) return HAP_HARDWARE_MISSING;
  const bool newer = b->GetCurrentDAPboardHWRev() == 1;
  static const unsigned long kSectors[4][2] = {{0, 64}, {1, 65}, {105, 105}, {83, 83}};
  if (kind >= 2) b->Reboot(0);
  return c->link.CopyImageToFlash(file, kSectors[kind][newer ? 1 : 0]) ? hap_OK : hap_fail;
}

HapCode DiagHwMBUpdate(HardwareManager* hw, const char* file) {
  auto* mb = hw != nullptr ? dynamic_cast<MotherboardAssembly*>(hw->GetHardware(HardwareManager::MOTHERBOARD)) : nullptr;
  MotherboardFlashCtrl* flash = mb != nullptr ? mb->GetFlashCtrlHandle() : nullptr;
  if (flash == nullptr || file == nullptr) return HAP_HARDWARE_MISSING;
  return flash->Update(file, false) ? hap_OK : hap_fail;
}

HapCode diag_fpan_update_c(HardwareManager* hw, const char* file, int32_t kind) {
  if (kind != 0 && kind != 1) return hap_illegalParmValue;
  auto* fp = hw != nullptr ? dynamic_cast<FrontPanelIfaceAssembly*>(hw->GetHardware(HardwareManager::FRONT_PANEL))
                           : nullptr;
  FPD drv = fp != nullptr ? fp->GetFPDrvHandle() : nullptr;
  if (drv == nullptr || file == nullptr) return HAP_HARDWARE_MISSING;
  const UINT32 result = drv->fwUpdateFromFile(drv, file, kind == 1);
  if (result != 0) {
    corvid1_printf(1, "diag_fpan_update_c: front-panel update from '%s' failed (0x%X)\n", file, unsigned(result));
    return hap_fail;
  }
  return hap_OK;
}
