// The flash translation layer's hardware face: the drive table of sockets that the board
// registers (flRegisterComponents, at most DRIVES), the memory technology drivers (MTDs) that
// identify the flash behind a socket, and the physical information of an identified drive.
//
// Drive configuration (tffsDriveConfigure, run by usrTffsConfig) calls the board's
// flRegisterComponents once per process, then the drive's socket routines (initialisation,
// window set-up, card detection) and each registered MTD's identify routine until one answers
// flOK. No translation layer runs over the device: the volume's files stay in the data
// directory; the MTD's write and erase are reached through the drive's FLFlash record.
//
// Card addresses are byte offsets in the socket's window; flMap turns one into the 32-bit bus
// address that the bus accessors take. None of these may be called from interrupt context.
#pragma once
#include "platform/vxtypes.h"

using FLStatus = int;
using FLBoolean = int;
using CardAddress = unsigned long;

constexpr FLStatus flOK = 0;
constexpr FLStatus flWriteProtect = 19;
constexpr FLStatus flUnknownMedia = 26;  // no device found
constexpr FLStatus flWriteFault = 29;
constexpr FLStatus flTooManyComponents = 102;

constexpr int DRIVES = 5;
constexpr int MTDS = 5;

struct FLWindow {
  unsigned long baseAddress;  // in 4 KB units
  unsigned long size;         // in 4 KB units
  int busWidth;               // 8 or 16
  int speed;                  // ns
};

// A socket: the board's routines in the library's record order, and its window.
struct FLSocket {
  unsigned volNo;
  const char* name;
  FLWindow window;
  FLBoolean cardChanged;
  FLBoolean (*cardDetected)(FLSocket*);
  void (*VCCon)(FLSocket*);
  void (*VCCoff)(FLSocket*);
  FLStatus (*VPPon)(FLSocket*);
  void (*VPPoff)(FLSocket*);
  FLStatus (*initSocket)(FLSocket*);
  void (*setWindow)(FLSocket*);
  void (*setMappingContext)(FLSocket*, unsigned page);
  FLBoolean (*getAndClearCardChangeIndicator)(FLSocket*);
  FLBoolean (*writeProtected)(FLSocket*);
};

// The flash device behind a socket, as its MTD identified it.
struct FLFlash {
  FLSocket* socket;
  UINT16 type;               // chip identifier
  int interleaving;
  long chipSize;
  int noOfChips;
  long erasableBlockSize;
  unsigned flags;            // bit 0x1: the MTD programs and erases whole words
  FLStatus (*write)(FLFlash* vol, CardAddress address, const void* buffer, int length, int mode);
  FLStatus (*erase)(FLFlash* vol, int firstErasableBlock, int numOfErasableBlocks);
};

using FLMTDIdentify = FLStatus (*)(FLFlash* vol);

// Sockets registered so far and the socket record of a drive (null past them).
extern int noOfDrives;
FLSocket* flSocketOf(unsigned volNo);
// A new socket record at the next drive number; null when DRIVES are registered.
FLSocket* flSocketAdd();
// Adds an MTD identify routine; flTooManyComponents when MTDS are registered.
FLStatus flRegisterMTD(FLMTDIdentify identify);

void flSetWindowBusWidth(FLSocket* socket, int width);
void flSetWindowSpeed(FLSocket* socket, int nsec);
void flSetWindowSize(FLSocket* socket, unsigned long sizeIn4KUnits);
// The bus address of a card address, or 0 when it lies outside the socket's window.
UINT32 flMap(FLSocket* socket, CardAddress address);
// Milliseconds since some fixed moment (monotonic).
unsigned long flMsecCounter();

// Registers the components (once) and identifies the drive's device; flOK, the MTD's status,
// or flUnknownMedia when no socket or MTD serves the drive.
FLStatus tffsDriveConfigure(int drive);
// The identified device of a drive, or null before its identification succeeded.
FLFlash* flFlashOf(int drive);

struct PhysicalInfo {
  UINT16 type;
  long unitSize;
  long mediaSize;
};
// flOK with the drive's chip identifier, erasable unit and media size; flUnknownMedia when the
// drive has no identified device.
FLStatus flGetPhysicalInfo(int drive, PhysicalInfo* info);

// Forgets every socket, MTD and identification (tests build a fresh drive table).
void flResetComponents();
