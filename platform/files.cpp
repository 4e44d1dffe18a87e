// Firmware file names on the instance's data directory. Every access walks from the device's
// directory with openat and O_NOFOLLOW, so no name reaches outside it, not even through a
// symbolic link swapped in after a check.
#include "platform/files.h"
#include "platform/fioLib.h"
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr size_t kMaxName = 1024;
constexpr size_t kMaxComponent = 255;

// Dir maps to a host directory, Null to the host's /dev/null, and Device to an IoDevice object
// added with ioDevAdd.
enum class Kind { Dir, Null, Device };

// The device pointer is set only for Kind::Device and is never deleted here, so the object must
// outlive its use through this table.
struct Dev {
  std::string name;
  Kind kind;
  std::string sub;  // directory under the data directory
  IoDevice* device = nullptr;
};

// The mutex guards every field and is not recursive. Hooks are therefore copied out and called
// after it is released, because they call back into functions that take it.
struct Files {
  std::mutex m;
  std::vector<Dev> devs{{"/tffs", Kind::Dir, "tffs"}, {"/save", Kind::Dir, "save"},
                        {"/null", Kind::Null, ""}};
  std::map<int, IoDevice*> open;  // descriptors that reach an installed device
  std::map<int, std::string> dirNames;  // descriptors on a directory device: their folded name
  std::vector<std::string> removed;     // directory devices taken out of the I/O system
  IoDirIoctl dirIoctl = nullptr;
  IoDirChange dirChange = nullptr;
};

// Allocated once and never destroyed, so it stays usable while other static objects are torn down
// at exit.
Files& files() {
  static auto* f = new Files();
  return *f;
}

// A copy of what the device table said, usable after the lock is released. The parts are already
// folded: none is empty, "." or "..".
struct Resolved {
  Kind kind = Kind::Dir;
  std::string dev;
  std::string root;
  std::vector<std::string> parts;
  IoDevice* device = nullptr;
};

int refuse() {
  errnoSet(S_ioLib_NO_DRIVER);
  return ERROR;
}

bool refusedName() {
  refuse();
  return false;
}

// errno is read before anything else can change it. ELOOP is what O_NOFOLLOW gives for a link, so
// it is reported like any other refused name.
int hostFail() {
  const int e = errno;
  errnoSet(e == ELOOP ? S_ioLib_NO_DRIVER : e);
  return ERROR;
}

// An entry that cannot be examined, such as a missing one, counts as no link; this lets a rename
// go to a new name.
bool isLink(int dirFd, const std::string& name) {
  struct stat st;
  return fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Lexical resolution: the device and the folded components below it.
bool resolve(const char* name, Resolved& r) {
  if (!name || !*name) return refusedName();
  if (std::strlen(name) > kMaxName) {
    errnoSet(S_ioLib_NAME_TOO_LONG);
    return false;
  }
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  // A name without a leading slash belongs to the flash volume: "save\state" becomes
  // "/tffs/save/state".
  if (s[0] != '/') s = "/tffs/" + s;
  // The data directory is set up on first use, before the table is locked.
  if (platformDataDir().empty() && platformInit(PlatformConfig{}) != OK) return refusedName();

  Files& f = files();
  std::lock_guard<std::mutex> g(f.m);
  const Dev* dev = nullptr;
  // The longest matching device wins, so a device added as "/tffs/x" takes its names from "/tffs".
  // The match must end at a slash or at the end of the name, so "/tffs2" does not match "/tffs".
  for (const Dev& d : f.devs) {
    const bool match = s.compare(0, d.name.size(), d.name) == 0 &&
                       (s.size() == d.name.size() || s[d.name.size()] == '/');
    if (match && (!dev || d.name.size() > dev->name.size())) dev = &d;
  }
  if (!dev) return refusedName();
  // Checked after the choice, so a name on a removed device fails instead of falling back to a
  // device with a shorter name.
  if (std::find(f.removed.begin(), f.removed.end(), dev->name) != f.removed.end()) return refusedName();
  r.kind = dev->kind;
  r.dev = dev->name;
  r.device = dev->device;
  r.root = dev->kind == Kind::Dir ? platformDataDir() + "/" + dev->sub : std::string();
  r.parts.clear();
  size_t pos = dev->name.size();
  // Folds the rest of the name: "/tffs/save/../a//b" leaves the parts "a" and "b".
  while (pos < s.size()) {
    size_t end = s.find('/', pos);
    if (end == std::string::npos) end = s.size();
    const std::string part = s.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // Climbing above the device is refused, so "/tffs/../save" does not reach the other device.
      if (r.parts.empty()) return refusedName();
      r.parts.pop_back();
      continue;
    }
    if (part.size() > kMaxComponent) {
      errnoSet(S_ioLib_NAME_TOO_LONG);
      return false;
    }
    r.parts.push_back(part);
  }
  // The null device and installed devices are single entries with nothing below them.
  if (r.kind != Kind::Dir && !r.parts.empty()) return refusedName();
  return true;
}

// Opens the directory of the first `depth` components without following a link. -1 on failure.
int openDir(const Resolved& r, size_t depth) {
  // Depth 0 gives the device's own directory. The caller owns the returned descriptor and must
  // close it.
  int fd = ::open(r.root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return hostFail();
  for (size_t i = 0; i < depth; ++i) {
    // Each step starts from the directory already held open, so replacing an earlier component
    // meanwhile cannot redirect the walk.
    const int next =
        ::openat(fd, r.parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      // Kept because the link test and the close below may overwrite errno.
      const int e = errno;
      // With O_DIRECTORY the host may report a link as "not a directory", so the entry is examined
      // to tell a refused link from an ordinary failure.
      const bool link = isLink(fd, r.parts[i]);
      ::close(fd);
      if (link) return refuse();
      errno = e;
      return hostFail();
    }
    ::close(fd);
    fd = next;
  }
  return fd;
}

// Resolves a name that must be an entry below a device directory; gives its parent directory.
int openParent(const char* name, Resolved& r) {
  // The last component is neither opened nor checked here; callers act on it relative to the
  // returned descriptor, which they must close.
  if (!resolve(name, r)) return ERROR;
  // A device's own root has no parent here; without this test the size minus one below would wrap
  // around.
  if (r.kind != Kind::Dir || r.parts.empty()) return refuse();
  return openDir(r, r.parts.size() - 1);
}

// Gives one spelling per entry whatever the caller wrote, which the file system hooks need to
// compare names by prefix.
std::string folded(const Resolved& r) {
  std::string name = r.dev;
  for (const std::string& part : r.parts) name += "/" + part;
  return name;
}

// Tells the file system of a directory device that an entry went or moved.
void changed(const Resolved& from, const Resolved* to) {
  // Copied under the lock and called without it: the DOS file system's hook calls ioDevRoot, which
  // takes the same mutex and would deadlock.
  IoDirChange hook;
  {
    Files& f = files();
    std::lock_guard<std::mutex> g(f.m);
    hook = f.dirChange;
  }
  if (hook == nullptr) return;
  const std::string a = folded(from);
  const std::string b = to ? folded(*to) : std::string();
  // A null second name means the entry was removed rather than renamed.
  hook(a.c_str(), to ? b.c_str() : nullptr);
}

// Null means an ordinary host descriptor, to be handled by the host call.
IoDevice* deviceFor(int fd) {
  Files& f = files();
  std::lock_guard<std::mutex> g(f.m);
  auto it = f.open.find(fd);
  return it == f.open.end() ? nullptr : it->second;
}

}  // namespace

std::string ioResolvePath(const char* name) {
  Resolved r;
  if (!resolve(name, r)) return "";
  if (r.kind == Kind::Null) return "/dev/null";
  if (r.kind == Kind::Device) return "";
  std::string path = r.root;
  bool existing = true;
  struct stat st;
  // The device's directory must exist and must not itself be a link.
  if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return "";
  for (const std::string& part : r.parts) {
    path += "/" + part;
    // After the first missing component the rest is appended unexamined, so a name about to be
    // created still gets a path.
    if (!existing) continue;
    if (lstat(path.c_str(), &st) != 0) {
      existing = false;
    } else if (S_ISLNK(st.st_mode)) {
      refuse();
      return "";
    }
  }
  return path;
}

int ioOpen(const char* name, int flags, int mode) {
  Resolved r;
  if (!resolve(name, r)) return ERROR;
  if (r.kind == Kind::Null) {
    const int fd = ::open("/dev/null", (flags & O_ACCMODE) | O_CLOEXEC);
    return fd < 0 ? hostFail() : fd;
  }
  if (r.kind == Kind::Device) {
    // A host descriptor on the null device reserves the number, so it never clashes.
    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return hostFail();
    Files& f = files();
    std::lock_guard<std::mutex> g(f.m);
    // From here on reads, writes and requests on this number go to the device, not to /dev/null.
    f.open[fd] = r.device;
    return fd;
  }
  // The root of a device is opened for reading whatever the flags ask; its recorded name lets
  // volume-wide requests find the volume.
  if (r.parts.empty()) {
    const int fd = ::open(r.root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return hostFail();
    Files& f = files();
    std::lock_guard<std::mutex> g(f.m);
    f.dirNames[fd] = r.dev;
    return fd;
  }
  const int dir = openDir(r, r.parts.size() - 1);
  if (dir < 0) return ERROR;
  // O_NOFOLLOW guards only the last component here; openDir has already guarded the ones before
  // it.
  int fd = ::openat(dir, r.parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  // A directory opened for writing (to send it file-system requests) is opened for reading.
  if (fd < 0 && errno == EISDIR && !(flags & (O_CREAT | O_TRUNC)))
    fd = ::openat(dir, r.parts.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int e = errno;
  ::close(dir);
  if (fd < 0) {
    errno = e;
    return hostFail();
  }
  Files& f = files();
  std::lock_guard<std::mutex> g(f.m);
  f.dirNames[fd] = folded(r);
  return fd;
}

// An existing file is emptied and keeps its mode; 0644, less the umask, applies only to a new one.
int ioCreat(const char* name, int flags) { return ioOpen(name, flags | O_CREAT | O_TRUNC, 0644); }

STATUS ioClose(int fd) {
  {
    // The records go before the close. Once closed, the number may be given to another thread's
    // open, whose fresh record would then be erased.
    Files& f = files();
    std::lock_guard<std::mutex> g(f.m);
    f.open.erase(fd);
    f.dirNames.erase(fd);
  }
  return ::close(fd) == 0 ? OK : hostFail();
}

int ioRead(int fd, void* buffer, size_t maxBytes) {
  fd = ioStdFd(fd);
  if (IoDevice* d = deviceFor(fd)) return d->read(buffer, maxBytes);
  // May deliver fewer bytes than asked, and 0 at the end of the file; ioReadFull repeats the call
  // for callers that need a full count.
  const ssize_t n = ::read(fd, buffer, maxBytes);
  return n < 0 ? hostFail() : static_cast<int>(n);
}

int ioWrite(int fd, const void* buffer, size_t nBytes) {
  fd = ioStdFd(fd);
  if (IoDevice* d = deviceFor(fd)) return d->write(buffer, nBytes);
  const ssize_t n = ::write(fd, buffer, nBytes);
  return n < 0 ? hostFail() : static_cast<int>(n);
}

long ioLseek(int fd, long offset, int whence) {
  // Seeking would only act on the /dev/null descriptor that holds the number, not on the device.
  if (deviceFor(fd)) return ERROR;
  const off_t n = ::lseek(fd, offset, whence);
  return n < 0 ? hostFail() : static_cast<long>(n);
}

long ioReadFull(int fd, void* buffer, size_t nBytes) {
  size_t got = 0;
  while (got < nBytes) {
    const int n = ioRead(fd, static_cast<char*>(buffer) + got, nBytes - got);
    // End of data and failure both stop the loop, and the bytes so far are returned. A caller
    // detects either by a count below nBytes.
    if (n <= 0) break;
    got += size_t(n);
  }
  return long(got);
}

int ioIoctl(int fd, int request, long arg) {
  // This range belongs to the directory device's file system and is sorted out by number, before
  // the device lookup. The hook gets the name recorded at open, not the descriptor.
  if (request >= IO_DIR_IOCTL_FIRST && request <= IO_DIR_IOCTL_LAST) {
    std::string name;
    IoDirIoctl hook;
    {
      Files& f = files();
      std::lock_guard<std::mutex> g(f.m);
      auto it = f.dirNames.find(fd);
      if (it != f.dirNames.end()) name = it->second;
      hook = f.dirIoctl;
    }
    // Refused when the descriptor was not opened on a directory device, or before usrTffsConfig
    // has installed the hook.
    if (name.empty() || hook == nullptr) return refuse();
    return hook(name.c_str(), request, arg);
  }
  if (IoDevice* d = deviceFor(fd)) return d->ioctl(request, arg);
  const int rc = ::ioctl(fd, static_cast<unsigned long>(request), arg);
  return rc < 0 ? hostFail() : rc;
}

namespace {

// Removes a file (flags 0) or an empty directory (AT_REMOVEDIR); a symbolic link is refused.
STATUS removeEntry(const char* name, int flags) {
  Resolved r;
  const int dir = openParent(name, r);
  if (dir < 0) return ERROR;
  STATUS st = OK;
  // unlinkat would remove the link itself, so links have to be turned away explicitly.
  if (isLink(dir, r.parts.back())) {
    st = refuse();
  } else if (::unlinkat(dir, r.parts.back().c_str(), flags) != 0) {
    st = hostFail();
  }
  ::close(dir);
  // Reported only once the entry is really gone, so that the attributes kept for it and for
  // everything below it are dropped.
  if (st == OK) changed(r, nullptr);
  return st;
}

}  // namespace

STATUS ioRemove(const char* name) { return removeEntry(name, 0); }

STATUS ioRename(const char* oldName, const char* newName) {
  Resolved from, to;
  // Both parent directories are held open until the rename is done, so the two names are resolved
  // before anything changes. Each exit closes what was opened.
  const int fromDir = openParent(oldName, from);
  if (fromDir < 0) return ERROR;
  const int toDir = openParent(newName, to);
  if (toDir < 0) {
    ::close(fromDir);
    return ERROR;
  }
  STATUS st = OK;
  if (isLink(fromDir, from.parts.back()) || isLink(toDir, to.parts.back())) {
    st = refuse();
  } else if (::renameat(fromDir, from.parts.back().c_str(), toDir, to.parts.back().c_str()) != 0) {
    st = hostFail();
  }
  ::close(fromDir);
  ::close(toDir);
  // Both folded names are passed on, so that attributes recorded under the old name move to the
  // new one.
  if (st == OK) changed(from, &to);
  return st;
}

STATUS ioMkdir(const char* name) {
  Resolved r;
  const int dir = openParent(name, r);
  if (dir < 0) return ERROR;
  // Makes only the last component; the directories above it must exist, or openParent has already
  // failed.
  const STATUS st = ::mkdirat(dir, r.parts.back().c_str(), 0755) == 0 ? OK : hostFail();
  ::close(dir);
  return st;
}

STATUS ioRmdir(const char* name) { return removeEntry(name, AT_REMOVEDIR); }

long ioFileSize(const char* name) {
  Resolved r;
  if (!resolve(name, r) || r.kind != Kind::Dir) return -1;
  // For the device's own root the directory itself is opened and measured; otherwise its parent is
  // opened and the entry examined from there.
  const int dir = openDir(r, r.parts.empty() ? 0 : r.parts.size() - 1);
  if (dir < 0) return -1;
  struct stat st;
  int rc;
  if (r.parts.empty()) {
    rc = fstat(dir, &st);
  } else {
    rc = fstatat(dir, r.parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW);
  }
  ::close(dir);
  if (rc != 0) {
    hostFail();
    return -1;
  }
  // The size would be that of the link itself, so it is refused as elsewhere.
  if (S_ISLNK(st.st_mode)) {
    refuse();
    return -1;
  }
  return static_cast<long>(st.st_size);
}

BOOL ioExists(const char* name) {
  Resolved r;
  if (!resolve(name, r)) return FALSE;
  // The null device, installed devices and device roots count as existing without asking the host.
  // Below a root, a link counts as absent.
  if (r.kind != Kind::Dir) return TRUE;
  if (r.parts.empty()) return TRUE;
  const int dir = openDir(r, r.parts.size() - 1);
  if (dir < 0) return FALSE;
  struct stat st;
  const bool found = fstatat(dir, r.parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                     !S_ISLNK(st.st_mode);
  ::close(dir);
  return found ? TRUE : FALSE;
}

STATUS ioListDir(const char* name, void (*visit)(const char* entry, void* arg), void* arg) {
  Resolved r;
  if (!resolve(name, r)) return ERROR;
  if (r.kind != Kind::Dir) return refuse();
  const int fd = openDir(r, r.parts.size());
  if (fd < 0) return ERROR;
  // On success the stream owns the descriptor and closedir closes it; only the failure path closes
  // it directly.
  DIR* d = fdopendir(fd);
  if (!d) {
    ::close(fd);
    return hostFail();
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  closedir(d);
  // Visited after the directory is closed, so a visitor may change it.
  std::sort(names.begin(), names.end());
  if (visit) {
    for (const std::string& n : names) visit(n.c_str(), arg);
  }
  return OK;
}

STATUS ioDevAdd(const char* name, IoDevice* device) {
  if (!name || name[0] != '/' || !device || std::strlen(name) > kMaxName) return refuse();
  const std::string s(name);
  size_t pos = 1;
  // Only an already folded name is accepted, because resolve compares device names literally. The
  // bound includes the size so that a trailing slash yields an empty part: "/a/" and "/" are
  // refused, "/a" passes.
  while (pos <= s.size()) {
    size_t end = s.find('/', pos);
    if (end == std::string::npos) end = s.size();
    const std::string part = s.substr(pos, end - pos);
    if (part.empty() || part == "." || part == "..") return refuse();
    pos = end + 1;
  }
  Files& f = files();
  std::lock_guard<std::mutex> g(f.m);
  // Only an exact duplicate is refused; a name below an existing device is allowed and wins in
  // resolve by its length.
  for (const Dev& d : f.devs) {
    if (d.name == s) return refuse();
  }
  f.devs.push_back(Dev{s, Kind::Device, "", device});
  return OK;
}

std::string ioDevRoot(const char* name) {
  if (name == nullptr) return "";
  if (platformDataDir().empty() && platformInit(PlatformConfig{}) != OK) return "";
  Files& f = files();
  std::lock_guard<std::mutex> g(f.m);
  // The removed list is not consulted, so the volume's state can still be loaded while its device
  // is out of the I/O system, as mounting it again requires.
  for (const Dev& d : f.devs) {
    if (d.kind == Kind::Dir && d.name == name) return platformDataDir() + "/" + d.sub;
  }
  return "";
}

STATUS ioDevRemove(const char* name) {
  Files& f = files();
  std::lock_guard<std::mutex> g(f.m);
  const bool known = std::any_of(f.devs.begin(), f.devs.end(),
                                 [&](const Dev& d) { return name && d.kind == Kind::Dir && d.name == name; });
  // Removing a device twice fails, so the list holds each name at most once.
  if (!known || std::find(f.removed.begin(), f.removed.end(), name) != f.removed.end()) return refuse();
  // The device stays in the table and its files stay on the host; only new name lookups fail.
  // Descriptors already open keep their records.
  f.removed.emplace_back(name);
  return OK;
}

STATUS ioDevRestore(const char* name) {
  Files& f = files();
  std::lock_guard<std::mutex> g(f.m);
  const bool known = std::any_of(f.devs.begin(), f.devs.end(),
                                 [&](const Dev& d) { return name && d.kind == Kind::Dir && d.name == name; });
  if (!known) return refuse();
  // Succeeds without effect when the device was not removed, which is the case at a first mount.
  f.removed.erase(std::remove(f.removed.begin(), f.removed.end(), name), f.removed.end());
  return OK;
}

// Replaces any earlier hook; with null, ioIoctl refuses the directory requests.
void ioDirIoctlSet(IoDirIoctl hook) {
  Files& f = files();
  std::lock_guard<std::mutex> g(f.m);
  f.dirIoctl = hook;
}

// With null, removals and renames still take place but are no longer reported.
void ioDirChangeSet(IoDirChange hook) {
  Files& f = files();
  std::lock_guard<std::mutex> g(f.m);
  f.dirChange = hook;
}
