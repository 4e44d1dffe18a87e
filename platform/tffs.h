// The flash translation layer under the DOS volume: drive 0 is the board's file-system flash,
// presented as the directory device "/tffs" (platform/dosFs.h). A drive holds a valid format once
// formatted; mounting needs one. Formatting empties the volume (files, attributes, label).
// None of these may be called from interrupt context.
#pragma once
#include "platform/vxtypes.h"

struct TffsFormatParams {
  long bootImageLen;
  unsigned percentUse;          // of the flash given to the volume
  unsigned noOfSpareUnits;      // erase units kept back
  unsigned long vmAddressingLimit;
  // Called with (units, unit done) for each unit from 1 to units; non-zero stops the format.
  int (*progressCallback)(int total, int done);
  const unsigned char* volumeId;  // null: none
  const char* volumeLabel;        // null: none
  unsigned noOfFATcopies;
  unsigned embeddedCISlength;
  const char* embeddedCIS;
};

constexpr unsigned TFFS_FORMAT_ALWAYS = 1;
constexpr unsigned TFFS_FORMAT_IF_NEEDED = 2;  // only a drive without a valid format

struct TffsDevFormatParams {
  TffsFormatParams formatParams;
  unsigned formatFlags;
};

// Erase units of drive 0 (its sectors of 64 KB).
constexpr int TFFS_UNITS = 128;
constexpr long TFFS_UNIT_SIZE = 0x10000;

// Mounts the drive as a DOS volume under `fileName` (the directory device "/tffs"); ERROR for an
// unknown drive or name, or a drive without a valid format.
STATUS usrTffsConfig(int drive, int removable, const char* fileName);
// Formats the drive with the parameters (null: none given, ERROR). A format that stops early
// leaves the drive without a valid format.
STATUS tffsDevFormat(int drive, const TffsDevFormatParams* params);
// Takes the mounted volume `name` out of the I/O system; ERROR when no such volume is mounted.
STATUS tffsDevRemove(const char* name);
