/*
 * Brings up one acquisition board on PCI and keeps the handles through which its registers, flash
 * and temperature sensor are reached. The constructor maps the windows and turns the register
 * tables into handles, which GetField and GetBufferField look up, giving null when the board was
 * absent. ReadInfo and WriteInfo convert between the flash information record and the attribute
 * list, a write ending in a fresh read. Tasks bracket hardware access with Lock and Unlock, while
 * WriteControlField shuts out interrupts instead.
 */
#include "src/hardware/dapAssembly/DAPAssembly.h"

#include "framework/logging.h"
#include "platform/interrupts.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

const char* DAPAssembly::infoAttrDSPBootFwRev = "DSP Boot Firmware Revision";
const char* DAPAssembly::infoAttrDSPAppFwRev = "DSP App Firmware Revision";
const char* DAPAssembly::infoAttrFPGAAppFwRev = "FPGA App Firmware Revision";
unsigned short DAPAssembly::pciVendorId = 0xF055;

namespace {

// Byte layout of the information record after the 4-byte signature and the version byte. The
// fields lie back to back: name 5 to 85, part number 86 to 97, serial number 98 to 109, then four
// 3-byte revision parts up to 121. Moving one makes records already in flash read wrongly.
constexpr size_t kNameAt = 5, kNameSize = 81, kPartAt = 86, kPartSize = 12, kSerialAt = 98, kSerialSize = 12,
                 kFwMajorAt = 110, kFwMinorAt = 113, kHwMajorAt = 116, kHwMinorAt = 119, kRevSize = 3;
constexpr size_t kRevisionText = 5;  // characters of a revision value examined
constexpr size_t kRevisionPart = 2;  // characters kept of each part

// A record field as text: up to its first NUL, never past the field.
std::string fieldText(const unsigned char* record, size_t at, size_t size) {
  const char* p = reinterpret_cast<const char*>(record + at);
  return std::string(p, strnlen(p, size));
}

// Copies at most size - 1 bytes and writes no terminator, so the record must be zeroed beforehand;
// an 81-byte field takes up to 80 characters.
void putField(unsigned char* record, size_t at, size_t size, const std::string& text) {
  std::memcpy(record + at, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// After an early return there are no handles or drivers: GetField yields null and hwStatus tells
// why.
DAPAssembly::DAPAssembly(LatchManager* latches, long channel)
    : PCIHardware(pciVendorId, DEVICE_ID, channel == 0 ? 0 : 1),
      UpdateManager(nullptr, 0, false),
      channelNo(channel) {
  if (!GetHardwarePresent()) {
    corvid1_printf(1, "DAPAssembly::DAPAssembly(%ld): DAP Assembly not present or FPGA not configured.\n", channel);
    hwStatus = 1;
    return;
  }
  semHwLock = semMCreate(0);
  if (semHwLock == nullptr) {
    corvid1_printf(1, "DAPAssembly::DAPAssembly(%ld): Could not create semHwLock.\n", channel);
    hwStatus = 0;
    return;
  }
  // The link reports assertions while it holds the lock; a suspended holder must not keep it.
  hookAdded = assert_addReleaseHook(ReleaseLockHook, this);
  // Stands until ReadInfo finds a valid record; a board without one keeps this name and still
  // reaches status 3.
  name = "Data Acquisition and Processing Assembly";
  GetInterruptLine();
  MapBAR(BAR0);
  MapBAR(BAR1);
  MapBAR(BAR2);
  bar0Addr = GetPLBAddress(BAR0);
  flashPortAddr = bar0Addr + 0x800;
  bar1Addr = GetPLBAddress(BAR1);
  bar2Addr = GetPLBAddress(BAR2);
  flashDrv = std::make_unique<DAPFlashDrv>(bar1Addr + 0x04, flashPortAddr);
  // Handles are built on absolute addresses, so both register windows must be mapped by now; the
  // sensor driver below needs these handles in turn.
  CreateRegisters(latches);
  tempSensDrv = std::make_unique<DAPTempSensDrv>(GetField("temperature sensor command"),
                                                 GetField("temperature sensor data"),
                                                 GetField("temperature sensor busy"),
                                                 GetField("temperature sensor ack error"), TEMP_SENSOR_ADDRESS);
  IdentifyHardware();
  ReadInfo();
  hwStatus = 3;
}

DAPAssembly::~DAPAssembly() {
  UpdateDone(false);
  // The hook gives up semHwLock, so it is removed before the semaphore is deleted; each step is
  // skipped if construction never got that far.
  if (hookAdded) assert_removeReleaseHook(ReleaseLockHook, this);
  if (semHwLock) semDelete(semHwLock);
}

void DAPAssembly::ReleaseLockHook(void* assembly) {
  assert_releaseOwnedMutex(static_cast<DAPAssembly*>(assembly)->semHwLock);
}

// Rows naming the same window, offset and object number share one Address, so fields of one word
// work on the same register object; the first such row fixes its access mode and start value.
// Latches come last, when the handles they refer to exist.
void DAPAssembly::CreateRegisters(LatchManager* latches) {
  using Key = std::tuple<dap::Window, UINT32, UINT8>;
  std::map<Key, Address*> objects;
  auto object = [&](const dap::Field& f, UINT32 offset) {
    const Key key{f.window, offset, f.object};
    auto it = objects.find(key);
    if (it != objects.end()) return it->second;
    const UINT32 base = f.window == dap::Window::BAR0 ? bar0Addr : bar1Addr;
    registers.push_back(std::make_unique<MemMapAddress>(base + offset, f.access, f.start));
    objects.emplace(key, registers.back().get());
    return registers.back().get();
  };
  auto handle = [](Address* a, const dap::Field& f) -> std::unique_ptr<AddressHandle> {
    // A field covering all 32 bits needs no mask. Others pass their low bit and width: bits 15 to
    // 8 give low 8 and width 15 - 8 + 1 = 8.
    if (f.high == 31 && f.low == 0) return std::make_unique<PassThruAddressHandle<UINT32>>(a);
    return std::make_unique<MaskedAddressHandle<UINT32>>(a, f.low, UINT16(f.high - f.low + 1));
  };

  for (const dap::Field& f : dap::kFields) {
    // Pushed in table order, which lets GetField use a row's index as the index here.
    fields.push_back(handle(object(f, f.offset), f));
    if (std::string_view(f.key) == "debug") fields.back()->Write(UINT32{7});
  }
  for (int b = 0; b < dap::kBuffers; ++b) {
    for (int i = 0; i < dap::kBufferFieldCount; ++i) {
      const dap::Field& f = dap::kBufferFields[i];
      bufferOwned.push_back(handle(object(f, dap::kBufferBlockBase + dap::kBufferBlockStride * UINT32(b) + f.offset), f));
      bufferFields[size_t(b)][size_t(i)] = bufferOwned.back().get();
    }
  }
  dspMsgRegAddr = {bar0Addr + 0x20, bar0Addr + 0x24, bar0Addr + 0x28, bar0Addr + 0x2C, bar0Addr + 0x30};

  for (int i = 0; i < dap::kFieldCount; ++i)
    if (dap::kFields[i].latch) AddLatch(latches, dap::kFields[i].key, fields[size_t(i)].get());
  for (int b = 0; b < dap::kBuffers; ++b) {
    for (int i = 0; i < dap::kBufferFieldCount; ++i) {
      char latchName[64];
      std::snprintf(latchName, sizeof latchName, dap::kBufferFields[i].key, b);
      AddLatch(latches, latchName, bufferFields[size_t(b)][size_t(i)]);
    }
  }
}

// An unknown key or an absent board makes this a silent no-op. The lookup comes first, so
// interrupts stay off only for the write.
void DAPAssembly::WriteControlField(const char* key, UINT32 value) {
  AddressHandle* h = GetField(key);
  if (h == nullptr) return;
  const int lockKey = intLock();
  h->Write(value);
  intUnlock(lockKey);
}

AddressHandle* DAPAssembly::GetField(std::string_view key) {
  const int i = dap::fieldIndex(key);
  return (i < 0 || size_t(i) >= fields.size()) ? nullptr : fields[size_t(i)].get();
}

AddressHandle* DAPAssembly::GetBufferField(int buffer, int index) {
  if (buffer < 0 || buffer >= dap::kBuffers || index < 0 || index >= dap::kBufferFieldCount) return nullptr;
  return bufferFields[size_t(buffer)][size_t(index)];
}

void DAPAssembly::AddLatch(LatchManager* latches, const char* fieldName, AddressHandle* handle) {
  if (latches == nullptr) return;
  char latchName[96];
  std::snprintf(latchName, sizeof latchName, channelNo == 0 ? "DAP %s" : "DAP2 %s", fieldName);
  latches->Add({latchName, handle});
}

// Without a board_id handle the id stays 0 and the board counts as the old generation. The flash
// type set here decides where sector 127 lies: 127 * 131072 = 0xFE0000 on a new board.
void DAPAssembly::IdentifyHardware() {
  UINT32 id = 0;
  if (AddressHandle* h = GetField("board_id")) h->Read(id);
  if (id == NEW_BOARD_ID) {
    boardGeneration = 1;
    if (flashDrv) flashDrv->SetFlashType(Amd29LV065FlashDrv::FLASH_TYPE_1);
    corvid1_printf(1, "DAPAssembly::IdentifyHardware(): boardID is 0x7732004B (new DAP board)\n");
  } else {
    boardGeneration = 0;
    if (flashDrv) flashDrv->SetFlashType(Amd29LV065FlashDrv::FLASH_TYPE_0);
    corvid1_printf(1, "DAPAssembly::IdentifyHardware(): boardID is %d (old DAP board)\n", static_cast<int>(id));
  }
}

// Signature and version are checked before infoList is cleared, so a failed read leaves the
// earlier list and names in place, though infoRecord may already be overwritten.
bool DAPAssembly::ReadInfo() {
  if (!flashDrv || !flashDrv->Read(infoRecord, flashDrv->GetSectorAddress(INFO_SECTOR), INFO_RECORD_SIZE)) {
    corvid1_printf(1, "DAPAssembly::ReadInfo(%ld): Assembly information Flash sector read failed.\n", channelNo);
    return false;
  }
  if (std::memcmp(infoRecord, "INFO", 4) != 0) {
    corvid1_printf(1, "DAPAssembly::ReadInfo(%ld): Assembly information signature not present.\n", channelNo);
    return false;
  }
  if (infoRecord[4] != 3) {
    corvid1_printf(1, "DAPAssembly::ReadInfo(%ld): Assembly information version (%d) not supported.\n", channelNo,
                   infoRecord[4]);
    return false;
  }
  infoList.clear();
  name = fieldText(infoRecord, kNameAt, kNameSize);
  partNumber = fieldText(infoRecord, kPartAt, kPartSize);
  serialNumber = fieldText(infoRecord, kSerialAt, kSerialSize);
  infoList.emplace_back(infoAttrName, name);
  infoList.emplace_back(infoAttrPartNum, partNumber);
  infoList.emplace_back(infoAttrSerNum, serialNumber);
  // Major and minor are stored apart and joined here: "1" and "4" give "1.4".
  infoList.emplace_back(infoAttrHwRev,
                        fieldText(infoRecord, kHwMajorAt, kRevSize) + "." + fieldText(infoRecord, kHwMinorAt, kRevSize));
  const char* attrs[3] = {infoAttrDSPBootFwRev, infoAttrDSPAppFwRev, infoAttrFPGAAppFwRev};
  for (long which = 0; which < 3; ++which) {
    std::string text;
    GetVersionString(text, which);
    infoList.emplace_back(attrs[which], text);
  }
  return true;
}

// Expects name, part number, serial number, firmware revision and hardware revision, in that
// order. Nothing reaches the flash until both revisions have parsed, and success also needs the
// final read-back to pass.
bool DAPAssembly::WriteInfo(std::string values) {
  std::vector<std::string> v;
  const int count = GetInfoVals(values, &v);
  if (count != 5) {
    corvid1_printf(1, "DAPAssembly::WriteInfo(%ld): Incorrect number of values (expected %d, got %d).\n", channelNo,
                   5, count);
    return false;
  }
  // Zero filling supplies the terminators that putField does not write.
  unsigned char record[INFO_RECORD_SIZE] = {};
  std::memcpy(record, "INFO", 4);
  record[4] = 3;
  putField(record, kNameAt, kNameSize, v[0].substr(0, 80));
  putField(record, kPartAt, kPartSize, v[1].substr(0, 11));
  putField(record, kSerialAt, kSerialSize, v[2].substr(0, 11));
  struct Revision {
    const std::string& value;
    size_t majorAt, minorAt;
    const char* message;
  };
  const Revision revisions[2] = {
      {v[3], kFwMajorAt, kFwMinorAt, "DAPAssembly::WriteInfo(%ld): Badly formed firmware revision.\n"},
      {v[4], kHwMajorAt, kHwMinorAt, "DAPAssembly::WriteInfo(%ld): Badly formed hardware revision.\n"}};
  for (const Revision& r : revisions) {
    // Cut before the dot is sought: "12.345" becomes "12.34" and is stored as "12" and "34", while
    // "12345.6" becomes "12345", has no dot and is rejected.
    const std::string text = r.value.substr(0, kRevisionText);
    const size_t dot = text.find('.');
    if (dot == std::string::npos) {
      corvid1_printf(1, r.message, channelNo);
      return false;
    }
    // Two characters of each part, so each 3-byte field keeps its terminator.
    putField(record, r.majorAt, kRevSize, text.substr(0, dot).substr(0, kRevisionPart));
    putField(record, r.minorAt, kRevSize, text.substr(dot + 1).substr(0, kRevisionPart));
  }
  if (!flashDrv || !flashDrv->Write(record, flashDrv->GetSectorAddress(INFO_SECTOR), INFO_RECORD_SIZE)) {
    corvid1_printf(1, "DAPAssembly::WriteInfo(%ld): Assembly information Flash sector write failed.\n", channelNo);
    return false;
  }
  corvid1_printf(3, "DAPAssembly::WriteInfo(%ld): Assembly information Flash sector write okay.\n", channelNo);
  return ReadInfo();
}

// DSP revisions hold major in bits 15 to 8 and minor in bits 7 to 0, so 0x0203 reads "2.3"; a
// missing handle gives "0.0". Another selector returns false and leaves text unchanged.
bool DAPAssembly::GetVersionString(std::string& text, long which) {
  char buffer[16];
  UINT32 reg = 0;
  switch (which) {
    case 0:
    case 1:
      if (AddressHandle* h = GetField(which == 0 ? "DSP DIV0" : "DSP MR0CS0")) h->Read(reg);
      std::snprintf(buffer, sizeof buffer, "%d.%d", int((reg >> 8) & 0xFF), int(reg & 0xFF));
      break;
    case 2:
      std::snprintf(buffer, sizeof buffer, "%02X", GetRevisionId());
      break;
    default:
      return false;
  }
  text = buffer;
  return true;
}

// Goes on after a failed test, so selfTestList shows the later ones too. With no controller for
// the channel, its tests are listed as failed rather than skipped. A pass leaves hwStatus as it
// was.
bool DAPAssembly::SelfTest() {
  selfTestList.clear();
  bool passed = true;
  SelfTestEntry e;
  unsigned long received = 0;
  constexpr unsigned long kEcho = 0xDEADBEEF;
  DAPAssemblyCtrl* ctrl = DAPAssemblyCtrl::ForChannel(channelNo);
  if (ctrl == nullptr || !ctrl->SelfTestEcho(kEcho, &received)) {
    passed &= e.Set("Echo", false, "Send or receive failed");
  } else if (received != kEcho) {
    char text[64];
    std::snprintf(text, sizeof text, "Sent 0x%08lX, received 0x%08lX", kEcho, received);
    passed &= e.Set("Echo", false, text);
  } else {
    passed &= e.Set("Echo", true, "");
  }
  selfTestList.push_back(e);
  passed &= e.Set("SDRAM", ctrl != nullptr && ctrl->SelfTestSDRAM(), "");
  selfTestList.push_back(e);
  passed &= e.Set("Flash", ctrl != nullptr && ctrl->SelfTestFlash(), "");
  selfTestList.push_back(e);
  passed &= e.Set("ZBTRAM", ctrl != nullptr && ctrl->SelfTestZBTRAM(), "");
  selfTestList.push_back(e);
  // Below revision 0x8A the sensor test is left out of the list and cannot fail the board.
  if (GetRevisionId() > 0x89) {
    unsigned char status = 0;
    const bool ok = tempSensDrv && tempSensDrv->SelfTest(&status);
    std::string text;
    if (!ok) {
      if (status & (DAPTempSensDrv::ST_ERR_MANUFACTURER_ID | DAPTempSensDrv::ST_ERR_READ_WRITE)) text += "Read/write,";
      if (status & DAPTempSensDrv::ST_ERR_D1_DISCONNECTED) text += "D1 disconnected,";
      if (status & DAPTempSensDrv::ST_ERR_D2_DISCONNECTED) text += "D2 disconnected,";
      if (status & DAPTempSensDrv::ST_ERR_D3_DISCONNECTED) text += "D3 disconnected";
    }
    passed &= e.Set("Temp sensor", ok, text.c_str());
    selfTestList.push_back(e);
  }
  if (!passed) hwStatus = 2;
  return passed;
}

void DAPAssembly::Reboot(long) {
  if (AddressHandle* h = GetField("DSP DIV3")) h->Write(UINT32{0xFFFFFFFF});
}

// With no interrupt line assigned, this and the two methods below return false without calling the
// base class.
bool DAPAssembly::EnableInterrupt() {
  return GetInterruptLineValue() != NO_INTERRUPT_LINE && PCIHardware::EnableInterrupt();
}

bool DAPAssembly::DisableInterrupt() {
  return GetInterruptLineValue() != NO_INTERRUPT_LINE && PCIHardware::DisableInterrupt();
}

bool DAPAssembly::ClearInterrupt() {
  return GetInterruptLineValue() != NO_INTERRUPT_LINE && PCIHardware::ClearInterrupt();
}

// A VxWorks mutex: the owning task may take it again but must give it as many times, and an
// interrupt handler cannot take it. The wait has no timeout.
void DAPAssembly::Lock() { semTake(semHwLock, WAIT_FOREVER); }

void DAPAssembly::Unlock() { semGive(semHwLock); }
