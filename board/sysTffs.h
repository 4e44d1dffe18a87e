// The board's pieces of the flash file system: the socket "RFA" over the file-system flash
// (window at 0xFE000000, 8 MB), the MTD of AMD-command-set 64x-D devices (flAmd64xd) and the
// show routines. The MTD busy-waits on the device in the calling task.
#pragma once
#include "platform/tffsLib.h"

constexpr unsigned long TFFS_WINDOW_BASE = 0xFE000;  // in 4 KB units
constexpr unsigned long TFFS_WINDOW_SIZE = 2048;     // in 4 KB units (8 MB)

// An erase that neither completes nor sets DQ5 ends after this long with flWriteFault.
constexpr unsigned long AMD64XD_ERASE_TIMEOUT_MS = 12000;
// One limit for a whole write call.
constexpr unsigned long AMD64XD_WRITE_TIMEOUT_MS = 5000;

extern "C" {
// Registers the socket and the MTD; flTooManyComponents when DRIVES sockets are registered.
FLStatus flRegisterComponents();
void tffsShowAll();
void tffsShow(int drive);
}

// Registers the "RFA" socket at the next drive number.
FLStatus sysTffsSocketRegister();
unsigned long flFitInSocketWindow(unsigned long size);
void flDelayLoop(int count);

FLStatus flAmd64xdMTDIdentify(FLFlash* vol);
// Writes one command cycle: `command` at `address` (a card address of the device).
using Amd64xdCommand = void (*)(FLFlash* vol, CardAddress address, UINT16 command);
// Reads the chip identifier into vol->type; flUnknownMedia when nothing answers.
FLStatus flAmd64xdIdentify(FLFlash* vol, Amd64xdCommand command, CardAddress address);
// Counts the chips and sets noOfChips; flUnknownMedia without one.
FLStatus flAmd64xdSize(FLFlash* vol, Amd64xdCommand command, CardAddress address);
