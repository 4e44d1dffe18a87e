// The DOS file system on a flash volume ("/tffs"). Its files are the platform's files of that
// directory device (platform/files.h); the volume keeps, beside them, what a DOS volume has and a
// host directory has not: the attribute byte of each entry and the volume label. Both live in a
// small file next to the volume's directory and survive a restart; a format empties them. When
// that file is missing or damaged but the directory still holds entries, the mount and a format
// "if needed" rebuild it from them (logged): the files are kept, never formatted away.
//
// Requests go through ioIoctl on a descriptor opened on the volume (the root for the volume-wide
// ones). They return OK or ERROR (errno set) unless stated; none blocks beyond the file access.
// Names are full firmware names ("/tffs/save/state").
#pragma once
#include "platform/files.h"
#include "platform/vxtypes.h"

// Attribute bits.
constexpr UINT8 DOS_ATTR_RDONLY = 0x01;
constexpr UINT8 DOS_ATTR_HIDDEN = 0x02;
constexpr UINT8 DOS_ATTR_SYSTEM = 0x04;
constexpr UINT8 DOS_ATTR_VOL_LABEL = 0x08;
constexpr UINT8 DOS_ATTR_DIRECTORY = 0x10;
constexpr UINT8 DOS_ATTR_ARCHIVE = 0x20;

// Requests. Argument in brackets.
constexpr int FIOMKDIR = IO_DIR_IOCTL_FIRST + 1;      // makes a directory [const char* name]
constexpr int FIORMDIR = IO_DIR_IOCTL_FIRST + 2;      // removes an empty directory [const char* name]
constexpr int FIORENAME = IO_DIR_IOCTL_FIRST + 3;     // renames the open entry [const char* new name]
constexpr int FIOATTRIBSET = IO_DIR_IOCTL_FIRST + 4;  // sets the open entry's attributes [byte]
constexpr int FIONFREE = IO_DIR_IOCTL_FIRST + 5;      // free bytes of the volume [int*]
constexpr int FIOLABELGET = IO_DIR_IOCTL_FIRST + 6;   // the label [char*, 12 bytes]
constexpr int FIOLABELSET = IO_DIR_IOCTL_FIRST + 7;   // sets the label, cut to 11 [const char*]

constexpr int DOS_VOL_LABEL_LEN = 11;

// The attribute byte of an entry: what was set, else ARCHIVE for a file; a directory always has
// DIRECTORY. ERROR when the entry does not exist.
STATUS dosFsAttribGet(const char* name, UINT8* attributes);

// Calendar time as the file system stamps entries with it.
struct DOS_DATE_TIME {
  int dosdt_year;    // e.g. 2006
  int dosdt_month;   // 1..12
  int dosdt_day;     // 1..31
  int dosdt_hour;
  int dosdt_minute;
  int dosdt_second;
};
using DosDateTimeHook = STATUS (*)(DOS_DATE_TIME* now);
// The source of the time stamps of directories made and files copied (FIOMKDIR, copy); without
// one (or when it fails) they keep the host's time.
void dosFsDateTimeInstall(DosDateTimeHook hook);

// Prints the volume's configuration (device, label, FAT copies, sizes) on standard output;
// ERROR when `devName` is no mounted volume.
STATUS dosFsConfigShow(const char* devName);

// Copies a file (created or emptied); ERROR when either cannot be opened or a transfer fails.
STATUS copy(const char* in, const char* out);
// Prints a long listing of a directory on standard output: attributes, size, time, name.
STATUS ll(const char* dirName);
