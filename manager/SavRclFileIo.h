// The one file object through which every save/recall user reads and writes its files on the
// flash file system. It holds at most one open file, and holds the volume's lock from a
// successful Open to the next Close, so file access from different tasks is serialised; a task
// must close its file before it opens another. Read, Write, Seek and Close belong to the task
// that opened the file. MkDir, Exists and Size take no lock.
//
// A file opened for writing is written beside its name (the name with ".new" added) and takes
// the name only when it is closed whole: a write cut short (a failure, a power cut) leaves the
// previous content under the name.
//
// Should the task holding the file fail an assertion, the handler closes the file and releases
// the lock on its behalf, so other tasks are not blocked by a suspended task.
#pragma once
#include <cstdio>
#include <string>

#include "src/hardware/TFFS.h"

class SavRclFileIo {
 public:
  enum IoMode { READ = 0, WRITE = 1 };   // "rb+"; "wb+" (created or emptied)

  // The first object takes the volume from the host board; a second one logs and keeps it.
  SavRclFileIo();
  ~SavRclFileIo();
  SavRclFileIo(const SavRclFileIo&) = delete;
  SavRclFileIo& operator=(const SavRclFileIo&) = delete;

  bool Open(const char* path, IoMode mode);
  // For a file opened for writing: flushed to the volume, then put under its name; false (and
  // the name keeps its previous content) when either fails.
  bool Close();
  // Exactly `length` bytes at the current position; false at end of file (not logged).
  bool Read(unsigned char* buffer, unsigned long length);
  bool Write(const unsigned char* buffer, unsigned long length);
  // From the start of the file; false for a negative offset.
  bool Seek(long offset);
  bool MkDir(const char* path);
  bool Exists(const char* path);
  // Size in bytes of a file on the volume; -1 when it does not exist.
  long Size(const char* path);
  static const char* IoToTffsMode(IoMode mode);

 private:
  static void releaseForFailedTask(void* self);
  static TFFS* tffs;
  bool owner_ = false;         // this object took the volume
  std::FILE* stream_ = nullptr;
  std::string target_;         // the name a file opened for writing takes at Close
  std::string written_;        // where it is written meanwhile
  int openedBy_ = 0;           // task holding the file, 0 when closed
};
