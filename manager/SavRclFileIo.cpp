// The shared save/recall file object.
#include "manager/SavRclFileIo.h"

#include <unistd.h>

#include "framework/logging.h"
#include "platform/tasks.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/HostProcessorAssembly.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"

TFFS* SavRclFileIo::tffs = nullptr;

SavRclFileIo::SavRclFileIo() {
  if (tffs != nullptr) {
    corvid1_printf(1, "SavRclFileIo: attempt to create 2nd singleton.\n");
    return;
  }
  auto* host = hwManager != nullptr
                   ? static_cast<HostProcessorAssembly*>(hwManager->GetHardware(HardwareManager::HOST))
                   : nullptr;
  if (host != nullptr && host->Tffs() != nullptr) {
    tffs = host->Tffs();
    owner_ = true;
    assert_addReleaseHook(releaseForFailedTask, this);
  }
}

SavRclFileIo::~SavRclFileIo() {
  if (!owner_) return;
  assert_removeReleaseHook(releaseForFailedTask, this);
  if (stream_ != nullptr) Close();
  tffs = nullptr;
}

void SavRclFileIo::releaseForFailedTask(void* self) {
  auto* io = static_cast<SavRclFileIo*>(self);
  if (io->stream_ != nullptr && io->openedBy_ == taskIdSelf()) io->Close();
}

const char* SavRclFileIo::IoToTffsMode(IoMode mode) {
  switch (mode) {
    case READ: return "rb+";
    case WRITE: return "wb+";
    default: return nullptr;
  }
}

bool SavRclFileIo::Open(const char* path, IoMode mode) {
  const char* text = IoToTffsMode(mode);
  if (text == nullptr) {
    corvid1_printf(1, "SavRclFileIo::Open - unknown mode.\n");
    return false;
  }
  if (tffs == nullptr || tffs->Lock() == -1) {
    corvid1_printf(1, "SavRclFileIo::Open TFFS lock failed.\n");
    return false;
  }
  const std::string written = mode == WRITE && path != nullptr ? std::string(path) + ".new" : std::string();
  std::FILE* f = tffs->OpenFile(mode == WRITE && path != nullptr ? written.c_str() : path, text);
  if (f != nullptr) {
    std::rewind(f);
    stream_ = f;
    openedBy_ = taskIdSelf();
    target_ = mode == WRITE ? path : "";
    written_ = written;
    return true;
  }
  corvid1_printf(1, "SavRclFileIo::Open of '%s' failed.\n", path ? path : "");
  if (tffs->Unlock() == -1) corvid1_printf(1, "SavRclFileIo::Open TFFS unlock failed.\n");
  return false;
}

bool SavRclFileIo::Close() {
  bool result = true;
  const bool writing = stream_ != nullptr && !written_.empty();
  if (writing && (std::fflush(stream_) != 0 || fsync(fileno(stream_)) != 0)) result = false;
  if (stream_ == nullptr || std::fclose(stream_) != 0) result = false;
  if (writing) {
    if (!result || tffs == nullptr || tffs->Rename(written_.c_str(), target_.c_str()) != 0) {
      result = false;
      if (tffs != nullptr) tffs->DeleteFile(written_.c_str());
    }
  }
  if (!result) corvid1_printf(1, "SavRclFileIo::Close failed.\n");
  const bool held = stream_ != nullptr;
  stream_ = nullptr;
  openedBy_ = 0;
  target_.clear();
  written_.clear();
  // Without an open file the lock is not ours to give.
  if (held && (tffs == nullptr || tffs->Unlock() == -1)) {
    corvid1_printf(1, "SavRclFileIo::Close TFFS unlock failed.\n");
    return false;
  }
  return result;
}

bool SavRclFileIo::Read(unsigned char* buffer, unsigned long length) {
  if (stream_ != nullptr && buffer != nullptr) {
    if (std::fread(buffer, 1, length, stream_) == length) return true;
    if (std::feof(stream_) && !std::ferror(stream_)) return false;
  } else if (stream_ != nullptr && length == 0) {
    return true;
  }
  corvid1_printf(1, "SavRclFileIo::Read failed.\n");
  return false;
}

bool SavRclFileIo::Write(const unsigned char* buffer, unsigned long length) {
  if (stream_ != nullptr && (buffer != nullptr || length == 0) &&
      std::fwrite(buffer, 1, length, stream_) == length)
    return true;
  corvid1_printf(1, "SavRclFileIo::Write failed.\n");
  return false;
}

bool SavRclFileIo::Seek(long offset) {
  if (offset < 0 || stream_ == nullptr) return false;
  return std::fseek(stream_, offset, SEEK_SET) == 0;
}

bool SavRclFileIo::MkDir(const char* path) {
  if (tffs == nullptr || tffs->CreateDirectory(path) == -1) {
    corvid1_printf(1, "SavRclFileIo::MkDir of '%s' failed.\n", path ? path : "");
    return false;
  }
  return true;
}

bool SavRclFileIo::Exists(const char* path) {
  struct stat info;
  return tffs != nullptr && tffs->GetStat(path, &info) != -1;
}

long SavRclFileIo::Size(const char* path) {
  struct stat info;
  if (tffs == nullptr || tffs->GetStat(path, &info) == -1) return -1;
  return static_cast<long>(info.st_size);
}
