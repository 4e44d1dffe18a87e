/*
 * Connects a fixed flash window to the flash file system and drives the AMD-style flash chips
 * behind it. Registration adds the socket first and then the identify routine, which resets and
 * probes the chip, counts further chips and, if all succeeds, installs the write and erase
 * routines in the volume. Device accesses go through flMap, where a bus address of 0 means that
 * the card address cannot be reached. Commands depend on unlock addresses kept per socket in
 * unlockOf, which must be set for the target block before the unlock cycles are written. Write and
 * erase then poll the device until it finishes, reports an error or runs out of time.
 */
#include "board/sysTffs.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/bus.h"
#include "platform/fioLib.h"

namespace {

// --- socket "RFA" ---

FLBoolean rfaCardDetected(FLSocket*) { return 1; }
void rfaVccOn(FLSocket*) {}
void rfaVccOff(FLSocket*) {}
FLStatus rfaVppOn(FLSocket*) { return flOK; }
void rfaVppOff(FLSocket*) {}
// The base is a page number, not a byte address: 0xFE000 * 4096 = 0xFE000000.
void rfaSetWindow(FLSocket* socket) {
  socket->window.baseAddress = TFFS_WINDOW_BASE;
  flSetWindowSize(socket, TFFS_WINDOW_SIZE);
}
FLStatus rfaInitSocket(FLSocket* socket) {
  socket->cardChanged = 0;
  rfaSetWindow(socket);
  return flOK;
}
void rfaSetMappingContext(FLSocket*, unsigned) {}
FLBoolean rfaGetAndClearCardChangeIndicator(FLSocket*) { return 0; }
FLBoolean rfaWriteProtected(FLSocket*) { return 0; }

// --- MTD ---

constexpr UINT16 kUnlock1 = 0xAAAA, kUnlock2 = 0x5555, kReset = 0xF0F0, kAutoSelect = 0x9090,
                 kBypass = 0x2020, kBypassProgram = 0xA0A0, kBypassReset1 = 0x9090,
                 kBypassReset2 = 0x0000, kEraseSetup = 0x8080, kSectorErase = 0x3030;
constexpr UINT16 kDq5 = 0x20;
constexpr long kBlock = 0x10000;

// The unlock addresses of the current block, per socket.
struct Unlock {
  CardAddress first, second;
};
Unlock unlockOf[DRIVES];

// The remainder keeps the index inside the array whatever the volume number is.
Unlock& unlock(FLFlash* vol) { return unlockOf[vol->socket->volNo % DRIVES]; }

// The offsets are the byte addresses of the device's word addresses 0x555 and 0x2AA on a 16-bit
// bus. For address 0x12345 the block is 0x10000 and the pair becomes 0x10AAA and 0x10554.
void setUnlock(FLFlash* vol, CardAddress address) {
  const CardAddress block = address & ~CardAddress(kBlock - 1);
  unlock(vol) = {block + 0xAAA, block + 0x554};
}

// An unreachable address reads like erased flash. Callers for whom that would look like success,
// such as amdErase, must check flMap themselves first.
UINT16 readWord(FLFlash* vol, CardAddress address) {
  const UINT32 bus = flMap(vol->socket, address);
  return bus == 0 ? 0xFFFF : busRead16(bus);
}

// A write to an unreachable address is dropped without notice; amdWrite finds the loss when it
// reads its data back.
void writeWord(FLFlash* vol, CardAddress address, UINT16 value) {
  const UINT32 bus = flMap(vol->socket, address);
  if (bus != 0) busWrite16(bus, value);
}

// An unlocked command at the first unlock address of the block of `address`.
void sendCommand(FLFlash* vol, CardAddress address, UINT16 command) {
  setUnlock(vol, address);
  writeWord(vol, unlock(vol).first, kUnlock1);
  writeWord(vol, unlock(vol).second, kUnlock2);
  writeWord(vol, unlock(vol).first, command);
}

void reset(FLFlash* vol, CardAddress address) { writeWord(vol, address, kReset); }

// A socket without this callback counts as writable.
FLBoolean writeProtected(FLFlash* vol) {
  FLSocket* s = vol->socket;
  return s->writeProtected != nullptr && s->writeProtected(s);
}

// Uses the unlock bypass mode: the full unlock is sent once, after which each word needs two
// cycles instead of four. The last argument is ignored, and a length of 0 or less succeeds without
// touching the device.
FLStatus amdWrite(FLFlash* vol, CardAddress address, const void* buffer, int length, int) {
  if (writeProtected(vol)) return flWriteProtect;
  if (length <= 0) return flOK;
  const unsigned long start = flMsecCounter();
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  // Whole words: an odd tail is padded with ones, which programs nothing.
  std::vector<unsigned char> data(bytes, bytes + length);
  // The device takes whole words at even addresses. Three bytes for 0x101 become four bytes at
  // 0x100, the first being 0xFF.
  if (address & 1) {
    data.insert(data.begin(), 0xFF);
    --address;
  }
  if (data.size() & 1) data.push_back(0xFF);
  setUnlock(vol, address);
  writeWord(vol, unlock(vol).first, kUnlock1);
  writeWord(vol, unlock(vol).second, kUnlock2);
  writeWord(vol, unlock(vol).first, kBypass);
  for (size_t i = 0; i < data.size(); i += 2) {
    const CardAddress at = address + i;
    // The first byte goes into the high half of the word, so 0x12 followed by 0x34 is written as
    // 0x1234.
    const UINT16 word = UINT16(data[i] << 8 | data[i + 1]);
    writeWord(vol, unlock(vol).first, kBypassProgram);
    writeWord(vol, at, word);
    for (;;) {
      const UINT16 now = readWord(vol, at);
      if (now == word) break;
      if (now & kDq5) {
        // The device may finish just as it raises DQ5, so one more read decides between a
        // completed word and a real failure.
        if (readWord(vol, at) == word) break;
        reset(vol, at);
        return flWriteFault;
      }
      if (flMsecCounter() - start >= AMD64XD_WRITE_TIMEOUT_MS) break;  // left; the check below finds it
    }
  }
  // Bypass mode must be left with this two-cycle sequence before the data is compared and before
  // ordinary commands are accepted again.
  writeWord(vol, unlock(vol).first, kBypassReset1);
  writeWord(vol, unlock(vol).first, kBypassReset2);
  for (size_t i = 0; i < data.size(); i += 2)
    if (readWord(vol, address + i) != UINT16(data[i] << 8 | data[i + 1])) return flWriteFault;
  return flOK;
}

// Stops at the first block that fails, leaving the earlier ones erased. The time limit starts
// afresh for each block, and a count of 0 succeeds at once.
FLStatus amdErase(FLFlash* vol, int firstBlock, int count) {
  if (writeProtected(vol)) return flWriteProtect;
  for (int b = firstBlock; b < firstBlock + count; ++b) {
    const CardAddress at = CardAddress(b) * CardAddress(vol->erasableBlockSize);
    if (flMap(vol->socket, at) == 0) return flWriteFault;
    sendCommand(vol, at, kEraseSetup);
    // An erase needs a second unlock sequence before the final command. That command goes to an
    // address inside the block, which also selects the sector to erase.
    sendCommand(vol, at, kSectorErase);
    const unsigned long start = flMsecCounter();
    for (;;) {
      const UINT16 now = readWord(vol, at);
      // While erasing, the device returns status with DQ7 low, so all ones can appear only once
      // the erase is complete.
      if (now == 0xFFFF) break;
      // DQ5 (exceeded time), or an erase that never ends: the device is reset to reading.
      if ((now & kDq5) || flMsecCounter() - start >= AMD64XD_ERASE_TIMEOUT_MS) {
        reset(vol, at);
        return flWriteFault;
      }
    }
  }
  return flOK;
}

// A reset is a single bare cycle, while other commands need the unlock pair in front of them.
void mtdCommand(FLFlash* vol, CardAddress address, UINT16 command) {
  if (command == kReset)
    reset(vol, address);
  else
    sendCommand(vol, address, command);
}

}  // namespace

FLStatus sysTffsSocketRegister() {
  FLSocket* s = flSocketAdd();
  if (s == nullptr) return flTooManyComponents;
  s->name = "RFA";
  s->cardDetected = rfaCardDetected;
  s->VCCon = rfaVccOn;
  s->VCCoff = rfaVccOff;
  s->VPPon = rfaVppOn;
  s->VPPoff = rfaVppOff;
  s->initSocket = rfaInitSocket;
  s->setWindow = rfaSetWindow;
  s->setMappingContext = rfaSetMappingContext;
  s->getAndClearCardChangeIndicator = rfaGetAndClearCardChangeIndicator;
  s->writeProtected = rfaWriteProtected;
  s->window.baseAddress = TFFS_WINDOW_BASE;
  s->window.size = TFFS_WINDOW_SIZE;
  return flOK;
}

extern "C" FLStatus flRegisterComponents() {
  const FLStatus status = sysTffsSocketRegister();
  if (status != flOK) return status;
  return flRegisterMTD(flAmd64xdMTDIdentify);
}

unsigned long flFitInSocketWindow(unsigned long size) { return size; }

void flDelayLoop(int count) {
  // The empty assembly statement with a memory clobber keeps the compiler from removing the loop.
  // The delay depends on processor speed, and a count of 0 or less gives none.
  for (int i = 0; i < count; ++i) asm volatile("" ::: "memory");
}

FLStatus flAmd64xdIdentify(FLFlash* vol, Amd64xdCommand command, CardAddress address) {
  if (flMap(vol->socket, address) == 0) return flUnknownMedia;
  command(vol, address, kReset);
  command(vol, address, kReset);
  setUnlock(vol, address);
  command(vol, address, kAutoSelect);
  // In autoselect mode the second word, at byte offset 2, holds the device identifier. The reset
  // that follows is needed because reads would otherwise go on returning identifiers instead of
  // data.
  vol->type = readWord(vol, address + 2);
  command(vol, address, kReset);
  return flOK;
}

FLStatus flAmd64xdSize(FLFlash* vol, Amd64xdCommand command, CardAddress address) {
  vol->noOfChips = 1;
  for (int chip = 1; chip < 2000; ++chip) {
    // With the 8 MB chip size set by flAmd64xdMTDIdentify, the first further chip would start at
    // 0x800000, just past the 8 MB window, so the count stays at 1.
    const CardAddress at = address + CardAddress(chip) * CardAddress(vol->chipSize);
    // A chip outside the socket's window is none.
    if (flMap(vol->socket, at) == 0 || readWord(vol, at) == vol->type) break;
    command(vol, at, kAutoSelect);
    const bool same = readWord(vol, at + 2) == vol->type;
    command(vol, at, kReset);
    if (!same) break;
    ++vol->noOfChips;
  }
  command(vol, address, kReset);
  return vol->noOfChips == 0 ? flUnknownMedia : flOK;
}

FLStatus flAmd64xdMTDIdentify(FLFlash* vol) {
  flSetWindowBusWidth(vol->socket, 16);
  flSetWindowSpeed(vol->socket, 120);
  vol->interleaving = 1;
  FLStatus status = flAmd64xdIdentify(vol, mtdCommand, 0);
  if (status != flOK) return status;
  // A bus that nothing answers reads all ones.
  if (vol->type == 0xFFFF || vol->type == 0x0000) return flUnknownMedia;
  vol->chipSize = vol->interleaving * 0x800000L;
  status = flAmd64xdSize(vol, mtdCommand, 0);
  if (status != flOK) return status;
  vol->erasableBlockSize = vol->interleaving * kBlock;
  vol->flags |= 0x1;
  // The routines are installed only after identification and sizing have succeeded; a failed probe
  // leaves the volume's write and erase pointers untouched.
  vol->write = amdWrite;
  vol->erase = amdErase;
  return flOK;
}

extern "C" void tffsShowAll() {
  taskPrintf("TFFS Version %s\n", "2.0");
  for (int drive = 0; drive < noOfDrives; ++drive) tffsShow(drive);
}

extern "C" void tffsShow(int drive) {
  FLSocket* s = flSocketOf(unsigned(drive));
  if (s == nullptr) {
    taskPrintf("%d: ---- no socket interface installed ----\n", drive);
    return;
  }
  PhysicalInfo info{};
  const FLStatus status = flGetPhysicalInfo(drive, &info);
  if (status != flOK) {
    taskPrintf("%d: **** communication failed with error %d ****\n", drive, status);
  } else {
    taskPrintf("%d: socket=%s: ", drive, s->name);
    taskPrintf("type=0x%x, unitSize=0x%lx, mediaSize=0x%lx\n", info.type, info.unitSize, info.mediaSize);
  }
}
