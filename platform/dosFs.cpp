// The flash volume "/tffs": the translation layer's format state and the DOS file system's
// attributes and label, kept in "<data directory>/tffs.dosfs" beside the volume's directory.
#include "platform/dosFs.h"
#include "platform/fioLib.h"
#include "platform/tffs.h"
#include "platform/tffsLib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/files.h"
#include "platform/logger.h"

namespace {

constexpr const char* kDevice = "/tffs";
constexpr long kCluster = 4096;
constexpr long kMediumBytes = long(TFFS_UNITS) * TFFS_UNIT_SIZE;

struct Entry {
  UINT8 bits;
  ino_t inode;  // the entry the bits were set on; another entry of the same name has none
};

struct Volume {
  std::recursive_mutex m;
  std::string root;  // host directory the state below was loaded for
  bool mounted = false;
  bool formatted = false;
  long capacity = 0;
  unsigned fatCopies = 2;
  std::string label;
  std::map<std::string, Entry> attributes;  // by name below the volume ("save/state")
  DosDateTimeHook dateTime = nullptr;
};

Volume& volume() {
  static auto* v = new Volume();
  return *v;
}

std::string metaPath(const std::string& root) { return root + ".dosfs"; }

// Loads the state kept for the volume's current directory. Called with the lock held.
bool load(Volume& v) {
  const std::string root = ioDevRoot(kDevice);
  if (root.empty()) return false;
  // Read afresh each time, so the file stays the one truth; the mount belongs to this run.
  if (root != v.root) v.mounted = false;
  v.root = root;
  v.formatted = false;
  v.capacity = 0;
  v.fatCopies = 2;
  v.label.clear();
  v.attributes.clear();
  std::ifstream in(metaPath(root));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "format") {
      v.formatted = true;
    } else if (key == "capacity") {
      s >> v.capacity;
    } else if (key == "fats") {
      s >> v.fatCopies;
    } else if (key == "label") {
      v.label = line.size() > 6 ? line.substr(6, DOS_VOL_LABEL_LEN) : "";
    } else if (key == "attr") {
      unsigned bits = 0;
      unsigned long long inode = 0;
      s >> std::hex >> bits >> std::dec >> inode;
      std::string name;
      std::getline(s >> std::ws, name);
      if (!name.empty()) v.attributes[name] = Entry{UINT8(bits), ino_t(inode)};
    }
  }
  // A format line with a capacity the drive cannot have is damage, not a format.
  if (v.capacity <= 0 || v.capacity > kMediumBytes) v.formatted = false;
  return true;
}

// Written through a temporary file and a rename, so a crash leaves the old state or the new.
bool store(const Volume& v) {
  const std::string path = metaPath(v.root);
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (v.formatted) out << "format 1\n";
    out << "capacity " << v.capacity << "\nfats " << v.fatCopies << "\nlabel " << v.label << "\n";
    for (const auto& [name, e] : v.attributes)
      out << "attr " << std::hex << unsigned(e.bits) << std::dec << " " << static_cast<unsigned long long>(e.inode)
          << " " << name << "\n";
    if (!out.flush()) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// The host path of a firmware name on the volume and its name below the volume; false when the
// name is refused or lies elsewhere.
bool locate(const Volume& v, const char* name, std::string& host, std::string& below) {
  host = ioResolvePath(name);
  if (host.empty() || v.root.empty()) return false;
  if (host == v.root) {
    below.clear();
    return true;
  }
  if (host.compare(0, v.root.size() + 1, v.root + "/") != 0) return false;
  below = host.substr(v.root.size() + 1);
  return true;
}

void stamp(const Volume& v, const std::string& host) {
  DOS_DATE_TIME now{};
  if (v.dateTime == nullptr || v.dateTime(&now) != OK) return;
  std::tm tm{};
  tm.tm_year = now.dosdt_year - 1900;
  tm.tm_mon = now.dosdt_month - 1;
  tm.tm_mday = now.dosdt_day;
  tm.tm_hour = now.dosdt_hour;
  tm.tm_min = now.dosdt_minute;
  tm.tm_sec = now.dosdt_second;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == std::time_t(-1)) return;
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, host.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

long usedBytes(const std::string& root) {
  long used = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const long size = it->is_regular_file(ec) ? long(it->file_size(ec)) : 0;
    used += std::max(kCluster, (size + kCluster - 1) / kCluster * kCluster);
  }
  return used;
}

// A volume whose metadata file is missing or damaged while its directory still holds entries
// was formatted once: the metadata is rebuilt from what is there (the files stay; attributes
// and label not recovered go back to their defaults, the capacity to the whole drive) and the
// loss is reported. An empty directory stays unformatted. Called with the lock held.
void recover(Volume& v) {
  if (v.formatted) return;
  std::error_code ec;
  int entries = 0;
  for (auto it = std::filesystem::directory_iterator(v.root, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++entries;
  if (entries == 0) return;
  v.formatted = true;
  v.capacity = kMediumBytes;
  if (v.fatCopies == 0) v.fatCopies = 2;
  const bool stored = store(v);
  logMsg("tffs: the volume's format record %s was missing or damaged; rebuilt from the %d entries "
         "of %s, which are kept (DOS attributes and label not recovered)%s\n",
         reinterpret_cast<_Vx_usr_arg_t>(metaPath(v.root).c_str()), entries,
         reinterpret_cast<_Vx_usr_arg_t>(kDevice),
         reinterpret_cast<_Vx_usr_arg_t>(stored ? "" : "; the record could not be written"));
}

int fail(int error) {
  errnoSet(error);
  return ERROR;
}

bool onVolume(const char* name) {
  return name != nullptr && std::strncmp(name, kDevice, 5) == 0 && (name[5] == '\0' || name[5] == '/');
}

int dosFsIoctl(const char* name, int request, long arg) {
  Volume& v = volume();
  std::lock_guard<std::recursive_mutex> g(v.m);
  if (!onVolume(name) || !load(v) || !v.mounted) return fail(S_ioLib_NO_DRIVER);
  std::string host, below;
  switch (request) {
    case FIOMKDIR: {
      const char* target = reinterpret_cast<const char*>(arg);
      if (!onVolume(target) || ioMkdir(target) != OK) return ERROR;
      if (locate(v, target, host, below)) stamp(v, host);
      return OK;
    }
    case FIORMDIR: {
      const char* target = reinterpret_cast<const char*>(arg);
      return onVolume(target) ? ioRmdir(target) : fail(S_ioLib_NO_DRIVER);
    }
    case FIORENAME: {
      const char* target = reinterpret_cast<const char*>(arg);
      if (!onVolume(target) || !locate(v, name, host, below) || below.empty()) return fail(S_ioLib_NO_DRIVER);
      return ioRename(name, target);  // the attributes move with the entry (entryChanged)
    }
    case FIOATTRIBSET: {
      struct stat st;
      if (!locate(v, name, host, below) || below.empty()) return fail(S_ioLib_NO_DRIVER);
      if (lstat(host.c_str(), &st) != 0) return fail(errno);
      v.attributes[below] = Entry{UINT8(arg & 0xFF), st.st_ino};
      return store(v) ? OK : fail(EIO);
    }
    case FIONFREE: {
      int* out = reinterpret_cast<int*>(arg);
      if (out == nullptr) return fail(EINVAL);
      const long free = std::max(0L, v.capacity - usedBytes(v.root));
      *out = int(std::min<long>(free, 0x7FFFFFFF));
      return OK;
    }
    case FIOLABELGET: {
      char* out = reinterpret_cast<char*>(arg);
      if (out == nullptr) return fail(EINVAL);
      std::snprintf(out, DOS_VOL_LABEL_LEN + 1, "%s", v.label.c_str());
      return OK;
    }
    case FIOLABELSET: {
      const char* text = reinterpret_cast<const char*>(arg);
      if (text == nullptr) return fail(EINVAL);
      v.label = std::string(text, strnlen(text, DOS_VOL_LABEL_LEN));
      return store(v) ? OK : fail(EIO);
    }
    default:
      return fail(S_ioLib_NO_DRIVER);
  }
}

// An entry of the volume removed or renamed through the file layer: its attributes, and those of
// everything below it, go or move with it.
void entryChanged(const char* oldName, const char* newName) {
  if (!onVolume(oldName) || (newName != nullptr && !onVolume(newName))) return;
  const std::string from = std::strlen(oldName) > 5 ? oldName + 6 : "";
  const std::string to = newName == nullptr ? "" : (std::strlen(newName) > 5 ? newName + 6 : "");
  Volume& v = volume();
  std::lock_guard<std::recursive_mutex> g(v.m);
  if (from.empty() || !load(v)) return;
  std::map<std::string, Entry> moved;
  bool any = false;
  for (auto it = v.attributes.begin(); it != v.attributes.end();) {
    const std::string& n = it->first;
    if (n == from || n.compare(0, from.size() + 1, from + "/") == 0) {
      if (newName != nullptr) moved[to + n.substr(from.size())] = it->second;
      it = v.attributes.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  for (auto& [n, e] : moved) v.attributes[n] = e;
  if (any) store(v);
}

UINT8 attributesOf(const Volume& v, const std::string& below, const struct stat& st) {
  auto it = v.attributes.find(below);
  UINT8 bits = S_ISDIR(st.st_mode) ? 0 : DOS_ATTR_ARCHIVE;
  if (it != v.attributes.end() && it->second.inode == st.st_ino) bits = it->second.bits;
  if (S_ISDIR(st.st_mode)) bits |= DOS_ATTR_DIRECTORY;
  return bits;
}

}  // namespace

STATUS dosFsAttribGet(const char* name, UINT8* attributes) {
  Volume& v = volume();
  std::lock_guard<std::recursive_mutex> g(v.m);
  std::string host, below;
  if (attributes == nullptr || !onVolume(name) || !load(v) || !locate(v, name, host, below))
    return fail(S_ioLib_NO_DRIVER);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return fail(errno);
  *attributes = attributesOf(v, below, st);
  return OK;
}

void dosFsDateTimeInstall(DosDateTimeHook hook) {
  Volume& v = volume();
  std::lock_guard<std::recursive_mutex> g(v.m);
  v.dateTime = hook;
}

STATUS dosFsConfigShow(const char* devName) {
  Volume& v = volume();
  std::lock_guard<std::recursive_mutex> g(v.m);
  if (devName == nullptr || std::strcmp(devName, kDevice) != 0 || !load(v) || !v.mounted)
    return fail(S_ioLib_NO_DRIVER);
  const long used = usedBytes(v.root);
  taskPrintf("device name:         %s\n", kDevice);
  taskPrintf("volume label:        %s\n", v.label.empty() ? "NO LABEL" : v.label.c_str());
  taskPrintf("FAT copies:          %u\n", v.fatCopies);
  taskPrintf("cluster size:        %ld\n", kCluster);
  taskPrintf("total bytes:         %ld\n", v.capacity);
  taskPrintf("free bytes:          %ld\n", std::max(0L, v.capacity - used));
  return OK;
}

STATUS copy(const char* in, const char* out) {
  const int from = ioOpen(in, O_RDONLY);
  if (from < 0) return ERROR;
  const int to = ioCreat(out, O_WRONLY);
  if (to < 0) {
    ioClose(from);
    return ERROR;
  }
  char buffer[4096];
  STATUS status = OK;
  for (;;) {
    const int n = ioRead(from, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 || ioWrite(to, buffer, size_t(n)) != n) {
      status = ERROR;
      break;
    }
  }
  ioClose(from);
  if (ioClose(to) != OK) status = ERROR;
  if (status == OK) {
    Volume& v = volume();
    std::lock_guard<std::recursive_mutex> g(v.m);
    std::string host, below;
    if (onVolume(out) && load(v) && locate(v, out, host, below)) stamp(v, host);
  }
  return status;
}

namespace {

struct Listing {
  std::string dir;
  std::string root;
  const Volume* volume;
};

void listEntry(const char* entry, void* arg) {
  auto* l = static_cast<Listing*>(arg);
  const std::string name = l->dir + "/" + entry;
  const std::string host = ioResolvePath(name.c_str());
  struct stat st;
  if (host.empty() || lstat(host.c_str(), &st) != 0) return;
  UINT8 bits = S_ISDIR(st.st_mode) ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE;
  if (l->volume != nullptr && host.compare(0, l->root.size() + 1, l->root + "/") == 0)
    bits = attributesOf(*l->volume, host.substr(l->root.size() + 1), st);
  char when[32] = "";
  std::tm tm{};
  if (localtime_r(&st.st_mtime, &tm) != nullptr) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  taskPrintf("%c%c%c%c%c %10lld  %s  %s%s\n", (bits & DOS_ATTR_DIRECTORY) ? 'd' : '-',
             (bits & DOS_ATTR_RDONLY) ? 'r' : '-', (bits & DOS_ATTR_HIDDEN) ? 'h' : '-',
             (bits & DOS_ATTR_SYSTEM) ? 's' : '-', (bits & DOS_ATTR_ARCHIVE) ? 'a' : '-',
             static_cast<long long>(S_ISDIR(st.st_mode) ? 0 : st.st_size), when, entry,
             S_ISDIR(st.st_mode) ? "/" : "");
}

}  // namespace

STATUS ll(const char* dirName) {
  if (dirName == nullptr) return fail(S_ioLib_NO_DRIVER);
  Volume& v = volume();
  std::lock_guard<std::recursive_mutex> g(v.m);
  Listing l{dirName, "", nullptr};
  if (onVolume(dirName) && load(v)) {
    l.root = v.root;
    l.volume = &v;
  }
  taskPrintf("Listing Directory %s:\n", dirName);
  const STATUS s = ioListDir(dirName, listEntry, &l);
  return s;
}

STATUS usrTffsConfig(int drive, int removable, const char* fileName) {
  (void)removable;
  Volume& v = volume();
  std::lock_guard<std::recursive_mutex> g(v.m);
  if (drive != 0 || fileName == nullptr || std::strcmp(fileName, kDevice) != 0 || !load(v))
    return fail(S_ioLib_NO_DRIVER);
  // The board's socket and MTD identify the device (reported by tffsShow); the files stay in
  // the data directory whatever the identification gives.
  tffsDriveConfigure(drive);
  recover(v);
  if (!v.formatted) return fail(EIO);
  ioDirIoctlSet(dosFsIoctl);
  ioDirChangeSet(entryChanged);
  if (ioDevRestore(kDevice) != OK) return ERROR;
  v.mounted = true;
  return OK;
}

STATUS tffsDevRemove(const char* name) {
  Volume& v = volume();
  std::lock_guard<std::recursive_mutex> g(v.m);
  if (name == nullptr || std::strcmp(name, kDevice) != 0 || !load(v) || !v.mounted)
    return fail(S_ioLib_NO_DRIVER);
  if (ioDevRemove(kDevice) != OK) return ERROR;
  v.mounted = false;
  return OK;
}

STATUS tffsDevFormat(int drive, const TffsDevFormatParams* params) {
  Volume& v = volume();
  std::unique_lock<std::recursive_mutex> g(v.m);
  if (drive != 0 || params == nullptr || !load(v)) return fail(S_ioLib_NO_DRIVER);
  const bool ifNeeded = (params->formatFlags & TFFS_FORMAT_IF_NEEDED) && !(params->formatFlags & TFFS_FORMAT_ALWAYS);
  if (ifNeeded) recover(v);
  if (ifNeeded && v.formatted) return OK;
  const TffsFormatParams& p = params->formatParams;
  if (p.percentUse == 0 || p.percentUse > 100 || p.noOfSpareUnits >= unsigned(TFFS_UNITS))
    return fail(EINVAL);
  // The old format is gone before the first unit is erased.
  v.formatted = false;
  v.attributes.clear();
  v.label.clear();
  if (!store(v)) return fail(EIO);
  std::error_code ec;
  std::filesystem::create_directories(v.root, ec);
  for (const auto& entry : std::filesystem::directory_iterator(v.root, ec)) std::filesystem::remove_all(entry.path(), ec);
  if (ec) return fail(EIO);
  const std::string root = v.root;
  // The progress routine may take its time (and may use the volume's other calls); it runs
  // without the lock.
  g.unlock();
  for (int done = 1; done <= TFFS_UNITS; ++done) {
    if (p.progressCallback != nullptr && p.progressCallback(TFFS_UNITS, done) != 0) return fail(EIO);
  }
  g.lock();
  if (v.root != root) return fail(EIO);
  v.capacity = long(TFFS_UNITS - int(p.noOfSpareUnits)) * TFFS_UNIT_SIZE * long(p.percentUse) / 100;
  v.fatCopies = p.noOfFATcopies;
  v.label = p.volumeLabel ? std::string(p.volumeLabel, strnlen(p.volumeLabel, DOS_VOL_LABEL_LEN)) : "";
  v.formatted = true;
  return store(v) ? OK : fail(EIO);
}
