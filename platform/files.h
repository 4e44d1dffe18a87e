// Files and devices.
// The firmware's file names ("/tffs/...", "/save/...") live in the instance's data directory
// (platformInit); "/null" is the null device. A name is resolved lexically: "." and ".." are
// folded, and a name that would leave its device, or that passes through a symbolic link, is
// refused (ERROR, errno S_ioLib_NO_DRIVER). Names without a leading "/" are relative to "/tffs";
// "\\" separates like "/". Other failures leave the host's error number (ENOENT, EEXIST, ...).
// Descriptors are the host's descriptors; network sockets from the host socket layer can be
// used with read/write/close here too.
#pragma once
#include "platform/vxtypes.h"
#include <cstddef>
#include <string>

// Host path for a firmware name, or "" when the name is refused.
std::string ioResolvePath(const char* name);

// Flags and modes as the host's open(2) takes them (O_RDONLY, O_CREAT, ...).
int ioOpen(const char* name, int flags, int mode = 0644);
int ioCreat(const char* name, int flags);
STATUS ioClose(int fd);
int ioRead(int fd, void* buffer, size_t maxBytes);
int ioWrite(int fd, const void* buffer, size_t nBytes);
// Reads until `nBytes` have arrived, the end of the file or an error; the bytes read.
long ioReadFull(int fd, void* buffer, size_t nBytes);
long ioLseek(int fd, long offset, int whence);
STATUS ioRemove(const char* name);
STATUS ioRename(const char* oldName, const char* newName);
STATUS ioMkdir(const char* name);
STATUS ioRmdir(const char* name);
// Size in bytes, or -1.
long ioFileSize(const char* name);
BOOL ioExists(const char* name);
// Calls `visit` with each entry name of a directory (not "." or ".."); ERROR if it cannot be read.
STATUS ioListDir(const char* name, void (*visit)(const char* entry, void* arg), void* arg);

// A named device the hardware layer installs (for example the serial line "/tyCo/1").
struct IoDevice {
  virtual ~IoDevice() = default;
  virtual int read(void* buffer, size_t maxBytes) = 0;    // blocks until data; -1 on error
  virtual int write(const void* buffer, size_t nBytes) = 0;
  virtual int ioctl(int request, long arg) { (void)request; (void)arg; return -1; }
};
// Registers a device under a name; ioOpen on that name gives a descriptor that reaches it.
STATUS ioDevAdd(const char* name, IoDevice* device);
int ioIoctl(int fd, int request, long arg);

// Directory devices ("/tffs", "/save"): the host directory behind one (also while it is removed),
// "" for any other name.
std::string ioDevRoot(const char* name);
// Takes a directory device out of the I/O system: its names are refused until it is restored.
// ERROR for a name that is no directory device, or one already removed.
STATUS ioDevRemove(const char* name);
STATUS ioDevRestore(const char* name);

// Requests in this range on a descriptor of a directory device go to the file-system hook with
// the descriptor's folded firmware name ("/tffs/save/a"); without a hook they fail.
constexpr int IO_DIR_IOCTL_FIRST = 0x7D00;
constexpr int IO_DIR_IOCTL_LAST = 0x7DFF;
using IoDirIoctl = int (*)(const char* name, int request, long arg);
void ioDirIoctlSet(IoDirIoctl hook);
// Called after an entry of a directory device was removed (`newName` null) or renamed, with the
// folded firmware names; runs in the caller's task, without the file layer's lock.
using IoDirChange = void (*)(const char* oldName, const char* newName);
void ioDirChangeSet(IoDirChange hook);
