// Base of every object that keeps files under "/save": gives each user a directory (created when
// missing), keeps the one shared file object alive while any user exists, builds file paths in
// the user's directory, and recreates every known directory after the flash has been erased.
// Users are made at start-up, one after the other; the class-wide members have no lock.
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "manager/SavRclFileIo.h"

// Size a path buffer handed to PathFromReg or PathFromFile must have.
constexpr int SAVRCL_PATH_MAX = 256;

class SavRcl {
 public:
  // The directory text is kept, not copied: pass a constant.
  explicit SavRcl(const char* dir);
  virtual ~SavRcl();
  SavRcl(const SavRcl&) = delete;
  SavRcl& operator=(const SavRcl&) = delete;

  virtual bool Save() = 0;
  virtual bool Recall() = 0;

  // "<dir>/<number>", at least two digits (a minus sign for negative numbers); the length written.
  int PathFromReg(short number, char* buffer) const;
  // "<dir>/<name>"; the length written.
  int PathFromFile(const char* name, char* buffer) const;
  // Recreates every missing directory, "/save" first; true when all exist afterwards.
  static bool RestoreDirs();

  static const char* const rootDir;
  static SavRclFileIo* io;
  static int32_t ioRefCount;
  static std::set<std::string> dirSet;

 protected:
  const char* dir;
};
