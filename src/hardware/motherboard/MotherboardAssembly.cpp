/*
 * Brings the motherboard up in a fixed order: register handles, the controllers that borrow them,
 * version and revision, the LCD controller with its video memory, and last the interrupt. After
 * that, tasks call in for board information, self tests, the I2C clock and FPGA images, while the
 * interrupt routine finds its object through a slot table, reads the pending word and hands the
 * sources to their channels. Tasks and the routine share the slot table, the enable flag and the
 * interrupt enable word. An FPGA image is collected in the block buffer and reaches the flash
 * programmer only when it is complete.
 */
#include "src/hardware/motherboard/MotherboardAssembly.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "board/fpgaLib.h"
#include "framework/happenings.h"
#include "framework/logging.h"
#include "gui/graphics/s1d13a04.h"
#include "platform/bus.h"
#include "platform/instrumentClock.h"
#include "platform/interrupts.h"
#include "platform/lcdhal.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"
#include "src/hardware/motherboard/mbChannels.h"

namespace {

// The interrupt routine's argument is an int: it names a slot of this table.
constexpr int kSlots = 4;
// A null entry is free. The entries are atomic because constructors claim them by
// compare-exchange, so two objects cannot take the same one, and because the interrupt routine
// reads them.
std::atomic<MotherboardAssembly*> slots[kSlots] = {};

constexpr UINT32 kPendingOffset = 0xCC;

// The 22 named handles, in registration order, with their offsets and access modes.
struct NamedRegister {
  const char* name;
  UINT32 offset;
  Address::Access access;
};
// The row order carries meaning: the first fourteen rows follow the ADCChannel values, and the
// index constants after the table point at later rows. The names go to the latch manager exactly
// as spelled here.
constexpr NamedRegister kNamed[] = {
    {"ADC Plus 1.5 V", 0x16, Address::RW},          {"ADC Plus 2.5 V", 0x18, Address::RW},
    {"ADC Plus 3.3 V", 0x1A, Address::RW},          {"ADC Plus 5 V", 0x1C, Address::RW},
    {"ADC Plus 12 V", 0x1E, Address::RW},           {"ADC Fan", 0x20, Address::RW},
    {"ADC Minus 5 V", 0x22, Address::RW},           {"ADC Minus 12 V", 0x24, Address::RW},
    {"ADC Ref TP1", 0x26, Address::RW},             {"ADC Ref TP2", 0x28, Address::RW},
    {"ADC Battery Monitor", 0x2A, Address::RW},     {"ADC Internal Half Scale", 0x2C, Address::RW},
    {"ADC Internal Zero Scale", 0x2E, Address::RW}, {"ADC Internal Fill Scale", 0x30, Address::RW},
    {"FPGA Version", 0xFE, Address::RO},            {"Trigger Select", 0xBE, Address::WO},
    {"Recorder 1 Out", 0x10, Address::WO},          {"Recorder 2 Out", 0x12, Address::WO},
    {"Ref CAlibrator", 0xC4, Address::WO},          {"Ref CAl Pot Mid Lo Data", 0xC8, Address::RW},
    {"Ref CAl Pot Hi Data", 0xCA, Address::RW},     {"Ref CAl Pot Address", 0xCE, Address::WO},
};
// These indices must move with the table: the ADC rows fill 0 to 13, the recorder outputs are 16
// and 17, and the calibrator with its potentiometer registers takes 18 to 21.
constexpr int kFpgaVersionIndex = 14;
constexpr int kRecorderIndex = 16;
constexpr int kRefCalibratorIndex = 18;

constexpr Address::Access kRtcAccess[8] = {Address::RW, Address::RW, Address::RW, Address::RW,
                                          Address::WO, Address::RO, Address::RO, Address::RO};

}  // namespace

MotherboardAssembly::MotherboardAssembly(LatchManager* latches, unsigned long base)
    : Hardware(), UpdateManager(nullptr, 0, false), baseAddress(base) {
  name = "Motherboard Assembly";
  partNumber = "Q7732-60003";
  CreateRegisters(latches);
  CreateControllers();

  fpgaVersionReg->Read(fpgaVersion);
  corvid1_printf(1, "MotherboardAssembly - MotherBoard FPGA Version is %X .\n", fpgaVersion);
  // Has to come before InitGraphicsController, which is passed hwRevision. The result is not
  // checked: when the EEPROM cannot be read, the revision keeps its initial value of 1.
  ReadInfo();

  if (InitGraphicsController(hwRevision) != 0) {
    corvid1_printf(1, "MotherboardAssembly::MotherboardAssembly(): InitGraphicsController() failed.\n");
    // This exit skips the video test and the interrupt connection. interruptSlot stays -1, so the
    // destructor has nothing to disconnect, and SelfTest reports the video test as not run.
    hwStatus = kStatusNoGraphics;
    return;
  }
  const UINT32 memSize = GetMemSize();
  // SelfTest reports this stored result and does not run the pattern again, so a later self test
  // leaves the screen contents alone.
  videoPassed = TestVideoMemory(GetGraphicsMemBaseAddr(), memSize, &videoFailAddress, &videoDataRead,
                                &videoDataExpected);
  videoTested = true;
  corvid1_printf(3, "MotherboardAssembly - GetMemSize %d .\n", static_cast<int>(memSize));

  for (int i = 0; i < kSlots && interruptSlot < 0; ++i) {
    // A failed exchange stores the entry's current owner in this variable, so it has to be null
    // again on each turn.
    MotherboardAssembly* empty = nullptr;
    if (slots[i].compare_exchange_strong(empty, this)) interruptSlot = i;
  }
  // The slot is filled before the routine is connected, and the FPGA's master enable comes last,
  // so the first interrupt served already finds its object.
  if (interruptSlot >= 0 && AddInterruptHandler(InterruptSlot, interruptSlot)) {
    EnableInterrupt(true);
  } else {
    if (interruptSlot >= 0) slots[interruptSlot] = nullptr;
    interruptSlot = -1;
    corvid1_printf(1, "MotherboardAssembly::AddInterruptHandler() failed.\n");
  }
  // Also reached when the interrupt could not be connected; that failure is logged but does not
  // lower the status.
  hwStatus = kStatusReady;
}

MotherboardAssembly::~MotherboardAssembly() {
  if (interruptSlot >= 0) {
    // Teardown runs from the hardware inwards: the master enable goes off, the routine is
    // disconnected, the slot is emptied, and only then are the members freed that the routine
    // uses.
    DisableInterrupt();
    fpgaIntDisconnect(InterruptSlot, interruptSlot);
    // A routine still running holds the processor lock: once we have it, none uses us.
    const int key = intLock();
    slots[interruptSlot] = nullptr;
    intUnlock(key);
  }
  // Frees an image block that was received but never handed to the programmer.
  UpdateDone(false);
}

// The returned pointer is borrowed. The vectors hold unique_ptrs, so the objects stay in place
// when a vector grows. Members are destroyed in reverse order of declaration: controllers first,
// then the handles they use, then the addresses under the handles.
PassThruAddressHandle<UINT16>* MotherboardAssembly::word(UINT32 offset, Address::Access access) {
  addresses.push_back(std::make_unique<MemMapAddress>(baseAddress + offset, access, 0));
  auto handle = std::make_unique<PassThruAddressHandle<UINT16>>(addresses.back().get());
  auto* raw = handle.get();
  handles.push_back(std::move(handle));
  return raw;
}

void MotherboardAssembly::CreateRegisters(LatchManager* latches) {
  // Interrupt control.
  addresses.push_back(std::make_unique<MemMapAddress>(baseAddress + 0x800006, Address::RW, 0));
  Address* master = addresses.back().get();
  addresses.push_back(std::make_unique<MemMapAddress>(baseAddress + 0x80000A, Address::RW, 0));
  Address* pub = addresses.back().get();
  addresses.push_back(std::make_unique<MemMapAddress>(baseAddress + kPendingOffset, Address::WO, 0));
  Address* enable = addresses.back().get();
  // Offset 0xCC has two meanings: a write through the handles sets the enable mask, while a bus
  // read returns the pending sources. The mask is therefore read back through intEnableWord, not
  // with busRead16.
  pendingAddress = static_cast<UINT32>(baseAddress + kPendingOffset);
  auto masked16 = [this](Address* a, UINT16 shift, UINT16 width) {
    auto h = std::make_unique<MaskedAddressHandle<UINT16>>(a, shift, width);
    auto* raw = h.get();
    handles.push_back(std::move(h));
    return raw;
  };
  masterEnable = masked16(master, 2, 1);
  pubControl = masked16(pub, 2, 1);
  handles.push_back(std::make_unique<PassThruAddressHandle<UINT16>>(enable));
  intEnableWord = static_cast<PassThruAddressHandle<UINT16>*>(handles.back().get());
  // The index is the bit number, so entry 0 stays null. Bits 1 and 2 go to the CW controllers of
  // channels A and B, 3 and 4 to the sensor controllers, and 5 and 6 to the CW controllers'
  // over-range interrupts.
  for (int bit = 1; bit <= 6; ++bit) intEnableBit[bit] = masked16(enable, static_cast<UINT16>(bit), 1);
  pubControl->Write(static_cast<UINT16>(1));
  if (fpgaIntLibInit() == -1) corvid1_printf(1, "fpgaIntLibInit() failed (PUB/GPIB interrupts).\n");

  // Named registers; the first fourteen are the test ADC channels.
  PassThruAddressHandle<UINT16>* named[sizeof kNamed / sizeof kNamed[0]];
  for (size_t i = 0; i < sizeof kNamed / sizeof kNamed[0]; ++i) named[i] = word(kNamed[i].offset, kNamed[i].access);
  for (int i = 0; i < 14; ++i) adcHandles[i] = named[i];
  // Entries 14 to 16 must keep the order the MotherboardADCCtrl constructor unpacks: strobe, then
  // the configuration words of ADC A and B. They share one pointer type, so the compiler would not
  // notice a swap.
  adcHandles[14] = word(0xD2, Address::WO);
  adcHandles[15] = word(0xD4, Address::RW);
  adcHandles[16] = word(0xD6, Address::RW);
  addresses.push_back(std::make_unique<MemMapAddress>(baseAddress + 0x32, Address::WO, 0));
  adcControl = addresses.back().get();
  for (int i = 0; i < 8; ++i) rtcHandles[i] = word(static_cast<UINT32>(2 * i), kRtcAccess[i]);
  fpgaVersionReg = named[kFpgaVersionIndex];
  refCalibrator = named[kRefCalibratorIndex];
  recorderDac[0] = named[kRecorderIndex];
  recorderDac[1] = named[kRecorderIndex + 1];
  // Stored as command, data, strobe, which is not the table order: rows 21, 19 and 20 are offsets
  // 0xCE, 0xC8 and 0xCA.
  refCalPot[0] = named[kRefCalibratorIndex + 3];
  refCalPot[1] = named[kRefCalibratorIndex + 1];
  refCalPot[2] = named[kRefCalibratorIndex + 2];
  addresses.push_back(std::make_unique<MemMapAddress>(baseAddress + 0x1D6, Address::WO, 0));
  i2cClockRate = masked16(addresses.back().get(), 0, 12);
  if (latches != nullptr)
    for (size_t i = 0; i < sizeof kNamed / sizeof kNamed[0]; ++i) latches->Add({kNamed[i].name, named[i]});
}

void MotherboardAssembly::CreateControllers() {
  adcCtrl = std::make_unique<MotherboardADCCtrl>(adcHandles, adcControl);
  // The revision is fetched at each conversion, not copied now, because ReadInfo has not run yet
  // and SetHWRevision can change it later.
  adcCtrl->SetRevisionSource([this] { return hwRevision; });
  dacCtrl = std::make_unique<MotherboardDACCtrl>(static_cast<UINT32>(baseAddress + 0xD0));
  rtcCtrl = std::make_unique<MotherboardRTCCtrl>(rtcHandles[0], rtcHandles[1], rtcHandles[2], rtcHandles[3],
                                                 rtcHandles[4], rtcHandles[5], rtcHandles[6], rtcHandles[7]);
  trigCtrl = std::make_unique<MotherboardTriggerControl>(static_cast<UINT32>(baseAddress));
  // Needs rtcCtrl, so it cannot move further up. The result is ignored: without a usable clock
  // reading the board still comes up.
  SetSystemTime();
  sensorCtrl[0] = std::make_unique<MotherboardSensorCtrl>(CHANNEL_A, intEnableBit[3], 56);
  sensorCtrl[1] = std::make_unique<MotherboardSensorCtrl>(CHANNEL_B, intEnableBit[4], 60);
  peakCtrl[0] = std::make_unique<MotherboardPeakCtrl>(100, 132, 152, 256);
  peakCtrl[1] = std::make_unique<MotherboardPeakCtrl>(116, 142, 154, 272);
  cwCtrl[0] = std::make_unique<MotherboardCWCtrl>(56, 72, 76, 84, 100, intEnableBit[1], intEnableBit[5]);
  cwCtrl[1] = std::make_unique<MotherboardCWCtrl>(60, 74, 80, 92, 100, intEnableBit[2], intEnableBit[6]);
  for (int ch = 0; ch < 2; ++ch) i2cCtrl[ch] = std::make_unique<I2cCtrl>(ch == 0 ? 156 : 170);
  // A channel's two EEPROM drivers and its latch driver borrow the same I2cCtrl and so share its
  // lock, which keeps their transactions on the one bus apart. The controllers must exist before
  // the drivers.
  for (int ch = 0; ch < 2; ++ch)
    sensEeprom[ch] = std::make_unique<EEPROMDrv>(i2cCtrl[ch].get(), I2C_DEVICE_SENSOR_EEPROM, EEPROM_LOCATION_SENSOR);
  for (int ch = 0; ch < 2; ++ch)
    mbEeprom[ch] = std::make_unique<EEPROMDrv>(i2cCtrl[ch].get(), I2C_DEVICE_MB_EEPROM, EEPROM_LOCATION_MOTHERBOARD);
  for (int ch = 0; ch < 2; ++ch) latchDrv[ch] = std::make_unique<LatchDrv>(i2cCtrl[ch].get());

  addresses.push_back(std::make_unique<MemMapAddress>(baseAddress + 0x800002, Address::RW, 0));
  auto control = std::make_unique<MaskedAddressHandle<UINT16>>(addresses.back().get(), 0, 3);
  flashControlBits = control.get();
  handles.push_back(std::move(control));
  addresses.push_back(std::make_unique<MemMapAddress>(baseAddress + 0x80064, Address::WO, 0x20010000));
  auto lvds = std::make_unique<MaskedAddressHandle<UINT32>>(addresses.back().get(), 0, 1);
  lvdsLoop = lvds.get();
  handles.push_back(std::move(lvds));
  flashCtrl = std::make_unique<MotherboardFlashCtrl>(this, baseAddress + 0x800000, baseAddress + 0x800002);
  MBFlashCtrlSet(flashCtrl.get());
}

// ---- information ----

bool MotherboardAssembly::ReadInfo() {
  // The list is rebuilt from nothing, so repeated calls add no duplicates. When the EEPROM read
  // fails, it is left with name, part number and firmware version but no hardware revision.
  infoList.clear();
  infoList.emplace_back(infoAttrName, name);
  infoList.emplace_back(infoAttrPartNum, partNumber);
  std::string fw;
  GetVersionString(fw, 0);
  infoList.emplace_back(infoAttrFwRev, fw);
  signed char revision;
  if (!GetHWRevision(&revision)) {
    corvid1_printf(1, "MotherboardAssembly::ReadInfo(): GetHWRevision() failed.\n");
    return false;
  }
  char text[8];
  std::snprintf(text, sizeof text, "%d", revision);
  infoList.emplace_back(infoAttrHwRev, text);
  return true;
}

bool MotherboardAssembly::WriteInfo(std::string values) {
  std::vector<std::string> parts;
  const unsigned count = GetInfoVals(values, &parts);
  if (count != 1) {
    corvid1_printf(1, "MotherboardAssembly::WriteInfo(): Incorrect number of values (expected %d, got %d).\n", 1,
                   count);
    return false;
  }
  // The revision is the number in the first three characters; anything else is refused.
  const std::string digits = parts[0].substr(0, 3);
  bool decimal = !digits.empty();
  for (char c : digits) decimal = decimal && std::isdigit(static_cast<unsigned char>(c));
  if (!decimal) {
    corvid1_printf(1, "MotherboardAssembly::WriteInfo(): Hardware revision is not a decimal number.\n");
    return false;
  }
  const signed char revision = static_cast<signed char>(std::atoi(digits.c_str()) & 0xFF);
  if (!SetHWRevision(revision)) {
    corvid1_printf(1, "MotherboardAssembly::WriteInfo(): Failed to write assembly info.\n");
    return false;
  }
  // The list is rebuilt from the EEPROM, so it shows what was stored rather than what was asked
  // for, and a failed read makes the whole call fail.
  return ReadInfo();
}

// Selector 0 gives the FPGA version as at least four hex digits, so 0x1A becomes "001A"; 1 gives
// the hardware revision in decimal. Any other selector returns false and leaves the string
// untouched.
bool MotherboardAssembly::GetVersionString(std::string& version, long which) {
  char text[8];
  if (which == 0) {
    std::snprintf(text, sizeof text, "%04X", fpgaVersion);
  } else if (which == 1) {
    std::snprintf(text, sizeof text, "%d", hwRevision);
  } else {
    return false;
  }
  version = text;
  return true;
}

bool MotherboardAssembly::GetHWRevision(signed char* revision) {
  unsigned char byte = 0;
  if (!mbEeprom[0] || !mbEeprom[0]->Read(&byte, kRevisionAddress, 1)) return false;
  const signed char value = static_cast<signed char>(byte);
  // Zero and bytes with the top bit set count as revision 1; an erased cell of 0xFF, for example,
  // reads as -1. A failed read returns earlier and keeps the revision already held.
  hwRevision = value > 0 ? value : 1;
  if (revision != nullptr) *revision = hwRevision;
  return true;
}

bool MotherboardAssembly::SetHWRevision(signed char revision) {
  hwRevision = revision;
  return mbEeprom[0] && mbEeprom[0]->Write(static_cast<unsigned char>(revision), kRevisionAddress);
}

// ---- clock ----

std::tm MotherboardAssembly::RtcToCalendar(unsigned long weekday, unsigned long date, unsigned long month,
                                           unsigned long year, unsigned long hour, unsigned long minute,
                                           unsigned long second) {
  std::tm tm{};
  tm.tm_sec = static_cast<int>(second);
  tm.tm_min = static_cast<int>(minute);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_mday = static_cast<int>(date);
  // A tm counts months from 0 and years from 1900, so month 3 of year 24 becomes 2 and 124, which
  // is March 2024. Weekday 7 becomes 0, Sunday in a tm; 1 to 6 carry over.
  tm.tm_mon = static_cast<int>(month) - 1;
  tm.tm_year = static_cast<int>(year) + 100;
  tm.tm_wday = weekday == 7 ? 0 : static_cast<int>(weekday);
  tm.tm_yday = 0;
  tm.tm_isdst = 1;
  return tm;
}

bool MotherboardAssembly::SetSystemTime() {
  unsigned long weekday, date, month, year, hour, minute, second;
  if (!rtcCtrl || !rtcCtrl->GetRTC(&weekday, &date, &month, &year, &hour, &minute, &second)) {
    corvid1_printf(1, "ERROR: Low supply voltage of the RTC\n");
    return false;
  }
  std::tm tm = RtcToCalendar(weekday, date, month, year, hour, minute, second);
  const std::time_t seconds = instrumentMktime(&tm);
  const vx_timespec ts{static_cast<long>(seconds), 1000000};
  // The test for -1 comes first, so a reading that converts to no valid time never reaches the
  // clock.
  if (seconds == static_cast<std::time_t>(-1) || vx_clock_settime(VX_CLOCK_REALTIME, &ts) != OK) {
    corvid1_printf(1, "ERROR: clock_settime() failed.\n");
    return false;
  }
  return true;
}

// ---- self test ----

bool MotherboardAssembly::TestVideoMemory(unsigned long base, unsigned long size, unsigned long* failAddress,
                                          unsigned short* dataRead, unsigned short* dataExpected) {
  // Three passes: fill upwards with 0x5555, then check upwards while writing 0xAAAA, then check
  // downwards while writing 0x5555. The patterns are complements, so each bit is read as both 0
  // and 1. The two directions expose address faults: a write that also changes a higher word is
  // caught going up, one that changes a lower word going down.
  const UINT32 first = static_cast<UINT32>(base);
  for (UINT32 a = first; a + 1 < first + size; a += 2) busWrite16(a, 0x5555);
  if (size % 2) busWrite8(first + static_cast<UINT32>(size) - 1, 0x55);
  // With less than one word there is nothing to compare, and last would lie before first.
  if (size < 2) return true;
  const UINT32 last = first + static_cast<UINT32>(size) - 2;
  for (UINT32 a = first; a <= last; a += 2) {
    *dataRead = busRead16(a);
    if (*dataRead != 0x5555) {
      *failAddress = a;
      *dataExpected = 0x5555;
      return false;
    }
    busWrite16(a, 0xAAAA);
  }
  for (UINT32 a = last;; a -= 2) {
    *dataRead = busRead16(a);
    if (*dataRead != 0xAAAA) {
      *failAddress = a;
      *dataExpected = 0xAAAA;
      return false;
    }
    busWrite16(a, 0x5555);
    // Leaves before the decrement: the address is unsigned, so with a base of 0 a loop condition
    // of a >= first would hold for ever.
    if (a == first) break;
  }
  return true;
}

bool MotherboardAssembly::LvdsEntry(std::string& text) {
  auto* panel = hwManager != nullptr
                    ? dynamic_cast<FrontPanelIfaceAssembly*>(hwManager->GetHardware(HardwareManager::FRONT_PANEL))
                    : nullptr;
  if (panel == nullptr || panel->GetHardwareStatus() == 0 || panel->GetHardwareStatus() == 1) {
    text = "Missing FP";
    return false;
  }
  FPD drv = panel->GetFPDrvHandle();
  if (drv == nullptr) {
    text = "Missing FP";
    return false;
  }
  // Drives the loop bit to 1, then 0, and compares what the front panel reports each time, so a
  // line stuck at either level fails one of the two rounds. After a pass the bit is left at 0.
  for (int level = 1; level >= 0; --level) {
    lvdsLoop->Write(static_cast<UINT32>(level));
    fpanelSelfTestRecord record{};
    if (drv->selfTest(drv, &record) != 0) {
      text = "FP Comms";
      return false;
    }
    if (record.lvdsGpi0 != level) {
      text = level == 1 ? "Read 0, expected 1" : "Read 1, expected 0";
      return false;
    }
  }
  return true;
}

bool MotherboardAssembly::SelfTest() {
  selfTestList.clear();
  SelfTestEntry lvds;
  std::string text;
  const bool lvdsPassed = LvdsEntry(text);
  bool passed = lvds.Set("LVDS", lvdsPassed, text.c_str());
  selfTestList.push_back(lvds);

  SelfTestEntry video;
  char message[96];
  if (!videoTested) {
    std::snprintf(message, sizeof message, "Not run: the LCD controller did not open");
  } else {
    std::snprintf(message, sizeof message, "Failed at addr=0x%08X, data=0x%04X (expected 0x%04X)",
                  static_cast<unsigned>(videoFailAddress), videoDataRead, videoDataExpected);
  }
  // Set stands to the left of &&, so the video entry is filled in even when the LVDS test has
  // already failed.
  passed = video.Set("Video Memory", videoTested && videoPassed, message) && passed;
  selfTestList.push_back(video);
  // A pass leaves the status as it is, so an earlier failure stays recorded.
  if (!passed) hwStatus = kStatusSelfTestFailed;
  return passed;
}

// ---- interrupts ----

bool MotherboardAssembly::AddInterruptHandler(void (*handler)(int), int argument) {
  if (fpgaIntConnect(handler, argument) == -1) return false;
  // The FPGA's own master enable gates the line; the processor's input stays open.
  return intEnable(FPGA_INT_VEC) == OK;
}

void MotherboardAssembly::InterruptSlot(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  MotherboardAssembly* assembly = slots[slot];
  // An empty slot means its object has been torn down or never finished connecting; the interrupt
  // is then left unserved.
  if (assembly != nullptr) InterruptHandlerW(assembly);
}

void MotherboardAssembly::InterruptHandlerW(MotherboardAssembly* assembly) { assembly->InterruptHandler(); }

void MotherboardAssembly::InterruptHandler() {
  ClearInterrupt();
  // The word is read again after each pass, so a source raised during service is handled in the
  // same run.
  UINT16 pending = busRead16(pendingAddress);
  for (int pass = 0; pending != 0; ++pass) {
    // Disabled (the window of DisableInterrupt): serve nothing and leave.
    if (!interruptsEnabled) return;
    if (pass == kMaxInterruptPasses) {
      // Sources that stay pending however often they are served would hold the processor here:
      // mask them; their channel turns them on again.
      UINT16 mask = 0;
      intEnableWord->Read(mask);
      // Only the stuck sources are switched off: an enable mask of 0x7E with 0x08 still pending
      // becomes 0x76. This point is reached after eight full passes, 0 to 7.
      intEnableWord->Write(static_cast<UINT16>(mask & ~pending));
      return;
    }
    for (int ch = 0; ch < 2; ++ch) {
      // The shift selects the channel: 0x2 is bit 1 for channel A and 0x4 is bit 2 for channel B.
      // The tests for 0x8 and 0x20 below work the same way.
      if ((pending & (0x2u << ch)) == 0) continue;
      // The data is read whether or not a CW engine takes it, so the source is served.
      UINT32 first = 0, second = 0;
      cwCtrl[ch]->readCWMeas(&first, &second);
      mbChannels::deliverChopData(ch, first, second);
    }
    for (int ch = 0; ch < 2; ++ch)
      if ((pending & (0x8u << ch)) != 0) mbChannels::sensorChange(ch);
    for (int ch = 0; ch < 2; ++ch) {
      if ((pending & (0x20u << ch)) == 0) continue;
      // Nobody to serve it: drop the source.
      if (!mbChannels::overRange(ch)) cwCtrl[ch]->overRangeInterruptEnable(false);
    }
    ClearInterrupt();
    pending = busRead16(pendingAddress);
  }
}

void MotherboardAssembly::EnableInterrupt(bool clear) {
  if (clear) ClearInterrupt();
  // Set before the master enable, because the routine returns without serving anything while the
  // flag is false.
  interruptsEnabled = true;
  masterEnable->Write(static_cast<UINT16>(1));
}

void MotherboardAssembly::DisableInterrupt() {
  // Cleared before the master enable, so a routine that starts between the two writes finds the
  // flag false and touches no channel.
  interruptsEnabled = false;
  masterEnable->Write(static_cast<UINT16>(0));
}

// Replaces the enable bits of all sources at once and returns the previous word, so a caller can
// restore it with a second call.
unsigned short MotherboardAssembly::ConfigureInterruptPin(unsigned short mask) {
  UINT16 old = 0;
  intEnableWord->Read(old);
  intEnableWord->Write(static_cast<UINT16>(mask));
  return old;
}

// ---- I2C clock ----

void MotherboardAssembly::setI2cClockRate(unsigned short value) { i2cClockRate->Write(static_cast<UINT16>(value)); }

void MotherboardAssembly::configureI2cClock(long option) {
  // Both channels share i2cDelayMultiplier and the one rate register, so both locks are held to
  // keep a transaction from seeing the speed change halfway. Channel A is locked first; code that
  // takes both locks must keep that order, or two tasks can block each other.
  i2cCtrl[0]->lock();
  i2cCtrl[1]->lock();
  i2cDelayMultiplier = option == 1 ? 6.0f : 1.0f;
  // Option 1 writes 6.0 * 200 = 1200, anything else 200; both fit the 12-bit field.
  setI2cClockRate(static_cast<unsigned short>(i2cDelayMultiplier * 200.0f));
  i2cCtrl[0]->reset(true);
  i2cCtrl[0]->unlock();
  i2cCtrl[1]->unlock();
}

// ---- image 18 ----

HapCode MotherboardAssembly::UpdateInit(DiagUpdateImage image, long blockSize, long imageSize) {
  // The count and the flag are cleared here because UpdateBlock judges completeness by them;
  // values left from an aborted transfer would spoil the next one.
  receivedCount = 0;
  deviceClearFlag = false;
  const HapCode result =
      OpenSingleBlock("MotherboardAssembly::UpdateInit", "motherboard", kImage, image, blockSize, imageSize);
  if (result == hap_OK) {
    updateBlockSize = blockSize;
    updateImageSize = imageSize;
  }
  return result;
}

HapCode MotherboardAssembly::UpdateBlock(long* percentDone) {
  // The buffer is taken out of the members first, so a later UpdateDone or the destructor finds
  // null and cannot free it a second time.
  unsigned char* image = blockBuffer;
  blockBuffer = nullptr;
  blockBufferSize = 0;
  // Only a whole image is programmed: a block cut short (or ended by a device clear) is dropped.
  const bool whole = image != nullptr && receivedCount == updateImageSize && !deviceClearFlag;
  bool ok = false;
  if (whole && flashCtrl) {
    // The programmer takes the buffer and frees it whatever the result.
    ok = flashCtrl->Update(image, static_cast<int>(updateImageSize), false);
  } else {
    if (image != nullptr)
      corvid1_printf(1, "MotherboardAssembly::UpdateBlock - image incomplete (%ld of %ld bytes), nothing programmed.\n",
                     receivedCount, updateImageSize);
    delete[] image;
  }
  // The image is one single block, so progress jumps straight to 100 on success and reads 0 on
  // failure.
  if (percentDone != nullptr) *percentDone = ok ? 100 : 0;
  return ok ? hap_OK : hap_fail;
}

// Can be called repeatedly and with no block held, since deleting null does nothing. The caller's
// verdict is passed back unchanged.
bool MotherboardAssembly::UpdateDone(bool success) {
  delete[] blockBuffer;
  blockBuffer = nullptr;
  blockBufferSize = 0;
  return success;
}

long MotherboardAssembly::GetSectorSize() { return -1; }
