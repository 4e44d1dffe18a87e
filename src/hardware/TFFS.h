// The flash file system volume "/tffs" of the host board: mounting, formatting, the secure
// erase, directories and files, and the volume lock. Paths are relative to the volume
// ("/save/state"); the device name is put in front of them.
//
// The lock (binary, FIFO) serialises users that keep a file open across calls, and is held for a
// whole secure erase. MkFullName builds into a scratch of the calling task, so tasks may build
// names at the same time.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/dosFs.h"
#include "platform/semaphores.h"

class TFFS {
 public:
  // The existing instance whatever the name; else a new one for `deviceName`.
  static TFFS* Create(const char* deviceName);

  explicit TFFS(const char* deviceName);
  virtual ~TFFS();
  TFFS(const TFFS&) = delete;
  TFFS& operator=(const TFFS&) = delete;

  // Mounts the volume, formatting it once when it has no valid format; false when it cannot be
  // mounted.
  bool Initialize();
  // `full` formats always, else only a flash without a valid format; no progress routine: the
  // start-up one (log and splash status line). 0 or the platform's failure status.
  int Format(bool full, int (*progress)(int total, int done)) const;
  // Overwrites the whole file-system flash with zeros, then ones, then formats and remounts;
  // true only when both passes succeeded. Progress texts go to `progress`.
  bool SecureErase(void (*progress)(const char* text));
  // Removes the volume from the I/O system.
  bool Delete();

  int CreateDirectory(const char* path);
  // The directory and everything below it.
  int DeleteDirectory(const char* path);
  int CopyFile(const char* from, const char* to);
  int Rename(const char* from, const char* to);
  int GetAttributes(const char* path, unsigned char* attributes);
  int SetAttributes(const char* path, unsigned char attributes);
  int GetFreeSpace(int* bytes);
  int SetVolumeLabel(const char* label);
  int GetVolumeLabel(char* label);  // at least 12 bytes
  int GetVolumeLabel(std::string& label);
  int ShowInfo();

  int Lock();
  int Unlock();

  std::FILE* OpenFile(const char* name, const char* mode);
  int OpenFile(const char* name, int flags, int mode);
  int CreateFile(const char* name, int mode);
  int DeleteFile(const char* name);
  int GetStat(const char* name, struct stat* info);

  // The device name followed by `name`, in the calling task's scratch: valid until that task's
  // next MkFullName.
  const char* MkFullName(const char* name);
  // The name resolved inside the volume: `name` relative to the volume, or a full name on it
  // ("/tffs/..."); false for a name that leaves the volume ("..", another device, a symbolic
  // link on the way) or is empty. `full` gets the firmware name on the volume.
  bool ResolveName(const char* name, std::string& full) const;
  void DevName(std::string& name) const { name = deviceName; }

  static STATUS DateTimeClbk(DOS_DATE_TIME* now);

 private:
  int DeleteDir(const std::string& path);
  static int DefaultFormatProgressClbk(int total, int done);
  static int SecureEraseFormatClbk(int total, int done);
  static void SecureEraseReport(const char* pass, int percent, int& next);

  std::string deviceName;
  int driveNumber = 0;
  SEM_ID lock = nullptr;

  static TFFS* ms_pInst;
  static char ms_secEraseBuff[128];
  static void (*ms_secEraseClbk)(const char* text);
  static long ms_formatThresholds[21];
  static int ms_formatNextIndex;
  static int ms_secEraseFormatNext;
};

// Shell commands on the volume (each takes the instance with Create("/tffs")); names resolve
// inside the volume. Registered on the console by the first TFFS.
extern "C" {
int tffs_initialise();
int tffs_secureErase();
int tffs_delete();
int tffs_mkfile(const char* name, int flag);
int tffs_mkdir(const char* name);
int tffs_rmdir(const char* name);
int tffs_rm(const char* name);
int tffs_rename(const char* from, const char* to);
int tffs_cpfile(const char* from, const char* to);
int tffs_attrib(const char* name, int attr);
int tffs_attribShow(const char* name);
int tffs_showFreeSpace();
int tffs_showVolLabel();
int tffs_setVolLabel(const char* label);
int tffs_format();
int tffs_ls(const char* name);
int tffs_showInfo();
int tffs_help();
}

// The status line the format at start-up reports its progress on (the splash screen's, which
// installs it when its task starts; null: none).
void tffs_setStatusLine(void (*line)(const char* text));

// A routine tffs_secureErase runs after the erase, in the order registered (at most four; one
// registered again runs once): the stores whose files the erase removed take their defaults again.
void tffs_onSecureErased(void (*routine)());

void tffsShellCommandsAdd();
