#include "src/hardware/TFFS.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "board/flashLib.h"
#include "board/sysTffs.h"
#include "framework/logging.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/tffs.h"
#include "platform/ticks.h"

namespace {

std::atomic<void (*)(const char*)> statusLine{nullptr};

// The format at start-up runs while the splash screen is shown: its status line tells the progress.
void splashUpdateStatusLine(const char* text) {
  if (auto line = statusLine.load()) line(text);
}

constexpr UINT32 kFlashBase = 0xFE000000;
constexpr int kFlashSectors = 128;
constexpr int kSectorBytes = 0x10000;

const TffsDevFormatParams kFormatTemplate = {
    {0, 99, 2, 0x10000, nullptr, nullptr, nullptr, 2, 0, nullptr}, TFFS_FORMAT_IF_NEEDED};

}  // namespace

TFFS* TFFS::ms_pInst = nullptr;
char TFFS::ms_secEraseBuff[128];
void (*TFFS::ms_secEraseClbk)(const char*) = nullptr;
long TFFS::ms_formatThresholds[21];
int TFFS::ms_formatNextIndex = 1;
int TFFS::ms_secEraseFormatNext = 5;

TFFS* TFFS::Create(const char* deviceName) {
  if (ms_pInst != nullptr) return ms_pInst;
  return new TFFS(deviceName);
}

TFFS::TFFS(const char* deviceName) : deviceName(deviceName ? deviceName : "") {
  lock = semBCreate(SEM_Q_FIFO, SEM_FULL);
  if (lock == nullptr) corvid1_printf(1, "TFFS: can't create lock\n");
  ms_pInst = this;
  tffsShellCommandsAdd();
}

TFFS::~TFFS() {
  if (lock != nullptr) semDelete(lock);
  if (ms_pInst == this) ms_pInst = nullptr;
}

bool TFFS::Initialize() {
  STATUS status = usrTffsConfig(driveNumber, 0, deviceName.c_str());
  if (status != OK) {
    if (Format(false, nullptr) != OK) return false;
    status = usrTffsConfig(driveNumber, 0, deviceName.c_str());
    if (status != OK) {
      corvid1_printf(1, "TFFS::Initialize(): usrTffsConfig() failed, status=%d.\n", status);
      return false;
    }
  }
  dosFsDateTimeInstall(DateTimeClbk);
  return true;
}

int TFFS::Format(bool full, int (*progress)(int total, int done)) const {
  TffsDevFormatParams params = kFormatTemplate;
  params.formatFlags = full ? TFFS_FORMAT_ALWAYS : TFFS_FORMAT_IF_NEEDED;
  params.formatParams.progressCallback = progress ? progress : DefaultFormatProgressClbk;
  const STATUS status = tffsDevFormat(driveNumber, &params);
  if (status != OK) corvid1_printf(1, "TFFS::Format(): tffsDevFormat() failed, status=%d.\n", status);
  return status;
}

int TFFS::DefaultFormatProgressClbk(int total, int done) {
  char line[64];
  if (done == 1) {
    corvid1_printf(1, "TFFS::Format() formatting TrueFFS...\n");
    splashUpdateStatusLine("Formatting flash...");
    taskDelay(2);
    for (int i = 0; i <= 20; ++i) ms_formatThresholds[i] = long(i) * total / 20;
    ms_formatNextIndex = 1;
  } else if (done == total) {
    corvid1_printf(1, "TFFS::Format() formatting finished.\n");
    splashUpdateStatusLine("Formatting finished");
    taskDelay(2);
  } else if (ms_formatNextIndex <= 20 && done == ms_formatThresholds[ms_formatNextIndex]) {
    const int percent = ms_formatNextIndex * 5;
    corvid1_printf(1, "TFFS::Format() %d percent complete\n", percent);
    std::snprintf(line, sizeof line, "Formatting flash %d%% complete", percent);
    splashUpdateStatusLine(line);
    taskDelay(2);
    ++ms_formatNextIndex;
  }
  return 0;
}

void TFFS::SecureEraseReport(const char* pass, int percent, int& next) {
  if (percent != next) return;
  std::snprintf(ms_secEraseBuff, sizeof ms_secEraseBuff,
                "Secure erase in progress.\n%s\n%d percent complete.\n", pass, percent);
  if (ms_secEraseClbk != nullptr) ms_secEraseClbk(ms_secEraseBuff);
  next += 5;
}

bool TFFS::SecureErase(void (*progress)(const char* text)) {
  std::vector<unsigned short> zeros;
  try {
    zeros.assign(kSectorBytes / 2, 0);
  } catch (const std::bad_alloc&) {
    corvid1_printf(1, "TFFS::SecureErase(): failed to allocate memory buff.\n");
    return false;
  }
  Lock();
  Delete();
  // The pass reports go through the same routine as the format's.
  ms_secEraseClbk = progress;
  bool zerosOk = true;
  int next = 0;
  for (int sector = 0; sector < kFlashSectors; ++sector) {
    const UINT32 address = kFlashBase + UINT32(sector) * kSectorBytes;
    if (flwAmdWrite(kFlashBase, address, zeros.data(), kSectorBytes) != 0) {
      corvid1_printf(1, "TFFS::SecureErase(): sector %d write failed.\n", sector);
      zerosOk = false;
      break;
    }
    SecureEraseReport("Programming all zeros", sector * 100 / (kFlashSectors - 1), next);
  }
  zeros.clear();
  zeros.shrink_to_fit();
  bool onesOk = false;
  if (zerosOk) {
    onesOk = true;
    next = 0;
    for (int sector = 0; sector < kFlashSectors; ++sector) {
      if (flwAmdSectorErase(kFlashBase, sector, 1) != 0) {
        corvid1_printf(1, "TFFS::SecureErase(): sector %d erase failed.\n", sector);
        onesOk = false;
        break;
      }
      SecureEraseReport("Programming all ones", sector * 100 / (kFlashSectors - 1), next);
    }
  }
  Format(true, SecureEraseFormatClbk);
  ms_secEraseClbk = nullptr;
  Initialize();
  Unlock();
  return zerosOk && onesOk;
}

int TFFS::SecureEraseFormatClbk(int total, int done) {
  if (ms_secEraseClbk == nullptr) return 0;
  if (done == 1) {
    ms_secEraseClbk("Secure erase in progress.\nFormatting flash\n0 percent complete.\n");
    ms_secEraseFormatNext = 5;
  } else if (done == total) {
    ms_secEraseClbk("Secure erase in progress.\nFormatting flash\n100 percent complete.\n");
  } else {
    SecureEraseReport("Formatting flash", done * 100 / total, ms_secEraseFormatNext);
  }
  return 0;
}

bool TFFS::Delete() { return tffsDevRemove(deviceName.c_str()) == OK; }

int TFFS::CreateDirectory(const char* path) {
  if (path == nullptr) return ERROR;
  const std::string full = MkFullName(path);
  const int fd = ioOpen(deviceName.c_str(), O_WRONLY);
  if (fd < 0) return ERROR;
  const int status = ioIoctl(fd, FIOMKDIR, reinterpret_cast<long>(full.c_str()));
  ioClose(fd);
  return status;
}

int TFFS::DeleteDirectory(const char* path) { return path == nullptr ? ERROR : DeleteDir(path); }

int TFFS::DeleteDir(const std::string& path) {
  const std::string full = MkFullName(path.c_str());
  // Opened through the platform, which never follows a symbolic link; the listing reads a copy
  // of that descriptor.
  const int fd = ioOpen(full.c_str(), O_RDONLY);
  if (fd < 0) return ERROR;
  const int copyFd = ::dup(fd);
  ioClose(fd);
  DIR* dir = copyFd < 0 ? nullptr : fdopendir(copyFd);
  if (dir == nullptr) {
    if (copyFd >= 0) ::close(copyFd);
    return ERROR;
  }
  // The entries are taken first, so deleting them does not disturb the listing.
  std::vector<std::string> entries;
  errno = 0;
  bool listed = true;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(dir);
    if (e == nullptr) {
      listed = errno == 0;
      break;
    }
    entries.emplace_back(e->d_name);
  }
  int result = ERROR;
  for (const std::string& entry : entries) {
    if (entry == "." || entry == "..") continue;
    const std::string child = path + "/" + entry;
    struct stat info;
    if (GetStat(child.c_str(), &info) != OK) continue;
    if (S_ISDIR(info.st_mode)) {
      if (DeleteDir(child) != OK) {
        closedir(dir);
        return ERROR;
      }
    } else if (DeleteFile(child.c_str()) != OK) {
      closedir(dir);
      return ERROR;
    }
  }
  if (listed) {
    const int fd = ioOpen(full.c_str(), O_WRONLY);
    if (fd >= 0) {
      result = ioIoctl(fd, FIORMDIR, reinterpret_cast<long>(full.c_str()));
      ioClose(fd);
    }
  }
  closedir(dir);
  return result;
}

int TFFS::CopyFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return ERROR;
  const std::string source = MkFullName(from);
  return copy(source.c_str(), MkFullName(to));
}

int TFFS::Rename(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return ERROR;
  const int fd = ioOpen(MkFullName(from), O_WRONLY);
  if (fd < 0) return ERROR;
  const std::string target = MkFullName(to);
  const int status = ioIoctl(fd, FIORENAME, reinterpret_cast<long>(target.c_str()));
  ioClose(fd);
  return status;
}

int TFFS::GetAttributes(const char* path, unsigned char* attributes) {
  struct stat info;
  if (path == nullptr || attributes == nullptr || GetStat(path, &info) != OK) return ERROR;
  UINT8 bits = 0;
  if (dosFsAttribGet(MkFullName(path), &bits) != OK) return ERROR;
  *attributes = bits;
  return OK;
}

int TFFS::SetAttributes(const char* path, unsigned char attributes) {
  if (path == nullptr) return ERROR;
  const int fd = ioOpen(MkFullName(path), O_WRONLY);
  if (fd < 0) return ERROR;
  const int status = ioIoctl(fd, FIOATTRIBSET, attributes);
  ioClose(fd);
  return status;
}

namespace {

// A volume-wide request on the volume's root.
int onRoot(const std::string& device, int request, long arg) {
  const int fd = ioOpen(device.c_str(), O_RDONLY);
  if (fd < 0) return ERROR;
  const int status = ioIoctl(fd, request, arg);
  ioClose(fd);
  return status;
}

}  // namespace

int TFFS::GetFreeSpace(int* bytes) {
  return bytes == nullptr ? ERROR : onRoot(deviceName, FIONFREE, reinterpret_cast<long>(bytes));
}

int TFFS::SetVolumeLabel(const char* label) {
  return label == nullptr ? ERROR : onRoot(deviceName, FIOLABELSET, reinterpret_cast<long>(label));
}

int TFFS::GetVolumeLabel(char* label) {
  return label == nullptr ? ERROR : onRoot(deviceName, FIOLABELGET, reinterpret_cast<long>(label));
}

int TFFS::GetVolumeLabel(std::string& label) {
  char buffer[16] = {};
  const int status = GetVolumeLabel(buffer);
  if (status == OK) label = buffer;
  return status;
}

int TFFS::ShowInfo() {
  tffsShow(driveNumber);
  return dosFsConfigShow(deviceName.c_str());
}

int TFFS::Lock() { return lock != nullptr && semTake(lock, WAIT_FOREVER) == OK ? OK : ERROR; }
int TFFS::Unlock() { return lock != nullptr && semGive(lock) == OK ? OK : ERROR; }

std::FILE* TFFS::OpenFile(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return nullptr;
  const bool update = std::strchr(mode, '+') != nullptr;
  int flags;
  switch (mode[0]) {
    case 'r': flags = update ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: return nullptr;
  }
  // Opened through the platform (no symbolic link is followed); the stream owns a copy.
  const int fd = ioOpen(MkFullName(name), flags, 0644);
  if (fd < 0) return nullptr;
  const int copyFd = ::dup(fd);
  ioClose(fd);
  std::FILE* f = copyFd < 0 ? nullptr : fdopen(copyFd, mode);
  if (f == nullptr && copyFd >= 0) ::close(copyFd);
  return f;
}

int TFFS::OpenFile(const char* name, int flags, int mode) {
  return name == nullptr ? ERROR : ioOpen(MkFullName(name), flags, mode);
}

int TFFS::CreateFile(const char* name, int mode) {
  return name == nullptr ? ERROR : ioCreat(MkFullName(name), mode);
}

int TFFS::DeleteFile(const char* name) { return name == nullptr ? ERROR : ioRemove(MkFullName(name)); }

int TFFS::GetStat(const char* name, struct stat* info) {
  if (name == nullptr || info == nullptr) return ERROR;
  const std::string host = ioResolvePath(MkFullName(name));
  if (host.empty()) return ERROR;
  return lstat(host.c_str(), info) == 0 && !S_ISLNK(info->st_mode) ? OK : ERROR;
}

const char* TFFS::MkFullName(const char* name) {
  thread_local std::string scratch;
  scratch = deviceName + (name ? name : "");
  return scratch.c_str();
}

bool TFFS::ResolveName(const char* name, std::string& full) const {
  if (name == nullptr || *name == '\0') return false;
  std::string n(name);
  const std::string prefix = deviceName + "/";
  if (n.compare(0, prefix.size(), prefix) != 0) n = (n[0] == '/' || n[0] == '\\') ? deviceName + n : prefix + n;
  return flashFileName(n.c_str(), full);
}

STATUS TFFS::DateTimeClbk(DOS_DATE_TIME* now) {
  vx_timespec ts{};
  if (now == nullptr || vx_clock_gettime(VX_CLOCK_REALTIME, &ts) != OK) return ERROR;
  const std::time_t t = ts.tv_sec;
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return ERROR;
  now->dosdt_year = tm.tm_year + 1900;
  now->dosdt_month = tm.tm_mon + 1;
  now->dosdt_day = tm.tm_mday;
  now->dosdt_hour = tm.tm_hour;
  now->dosdt_minute = tm.tm_min;
  now->dosdt_second = tm.tm_sec;
  return OK;
}

// ---- shell commands ----

namespace {

// A shell or update name resolved inside the volume, as the volume-relative path the methods
// take; false (logged) when it leaves the volume.
bool volumePath(TFFS* t, const char* name, std::string& path) {
  std::string device, full;
  t->DevName(device);
  if (name == nullptr || !t->ResolveName(name, full)) {
    corvid1_printf(1, "tffs: name '%s' refused: outside %s\n", name ? name : "", device.c_str());
    return false;
  }
  path = full.substr(device.size());
  return true;
}

void secureEraseProgress(const char* text) {
  corvid1_printf(1, "%s", text);
  taskDelay(2);
}

const char* const kAttributeNames[6] = {"RDONLY ", "HIDDEN ", "SYSTEM ", "VOL_LABEL ", "DIRECTORY ", "ARCHIVE "};

}  // namespace

namespace {
std::mutex erasedLock;
std::vector<void (*)()> erasedRoutines;
}  // namespace

void tffs_setStatusLine(void (*line)(const char* text)) { statusLine.store(line); }

void tffs_onSecureErased(void (*routine)()) {
  std::lock_guard<std::mutex> g(erasedLock);
  if (routine == nullptr || erasedRoutines.size() >= 4) return;
  for (auto r : erasedRoutines)
    if (r == routine) return;
  erasedRoutines.push_back(routine);
}

extern "C" {

int tffs_initialise() {
  TFFS* t = TFFS::Create("/tffs");
  return t == nullptr ? 0 : (t->Initialize() ? OK : ERROR);
}

int tffs_secureErase() {
  TFFS* t = TFFS::Create("/tffs");
  if (t == nullptr) return 0;
  if (!t->SecureErase(secureEraseProgress)) return ERROR;
  // The state and table files are gone: the stores take their defaults again.
  std::vector<void (*)()> routines;
  {
    std::lock_guard<std::mutex> g(erasedLock);
    routines = erasedRoutines;
  }
  for (auto r : routines) r();
  return OK;
}

int tffs_delete() {
  TFFS* t = TFFS::Create("/tffs");
  return t == nullptr ? 0 : (t->Delete() ? OK : ERROR);
}

int tffs_mkfile(const char* name, int flag) {
  TFFS* t = TFFS::Create("/tffs");
  std::string path;
  if (t == nullptr) return 0;
  if (!volumePath(t, name, path)) return ERROR;
  return t->CreateFile(path.c_str(), flag);
}

int tffs_mkdir(const char* name) {
  TFFS* t = TFFS::Create("/tffs");
  std::string path;
  return t == nullptr || !volumePath(t, name, path) ? ERROR : t->CreateDirectory(path.c_str());
}

int tffs_rmdir(const char* name) {
  TFFS* t = TFFS::Create("/tffs");
  std::string path;
  return t == nullptr || !volumePath(t, name, path) ? ERROR : t->DeleteDirectory(path.c_str());
}

int tffs_rm(const char* name) {
  TFFS* t = TFFS::Create("/tffs");
  std::string path;
  return t == nullptr || !volumePath(t, name, path) ? ERROR : t->DeleteFile(path.c_str());
}

int tffs_rename(const char* from, const char* to) {
  TFFS* t = TFFS::Create("/tffs");
  std::string a, b;
  return t == nullptr || !volumePath(t, from, a) || !volumePath(t, to, b) ? ERROR : t->Rename(a.c_str(), b.c_str());
}

int tffs_cpfile(const char* from, const char* to) {
  TFFS* t = TFFS::Create("/tffs");
  std::string a, b;
  return t == nullptr || !volumePath(t, from, a) || !volumePath(t, to, b) ? ERROR : t->CopyFile(a.c_str(), b.c_str());
}

int tffs_attrib(const char* name, int attr) {
  TFFS* t = TFFS::Create("/tffs");
  std::string path;
  return t == nullptr || !volumePath(t, name, path) ? ERROR
                                                    : t->SetAttributes(path.c_str(), static_cast<unsigned char>(attr & 0xFF));
}

int tffs_attribShow(const char* name) {
  TFFS* t = TFFS::Create("/tffs");
  std::string path;
  unsigned char bits = 0;
  if (t == nullptr || !volumePath(t, name, path)) return ERROR;
  const int status = t->GetAttributes(path.c_str(), &bits);
  if (status != OK) return status;
  std::string line = "tffs_attribShow() " + std::string(name) + ": ";
  for (int i = 0; i < 6; ++i)
    if (bits & (1 << i)) line += kAttributeNames[i];
  corvid1_printf(3, "%s\n", line.c_str());
  return OK;
}

int tffs_showFreeSpace() {
  TFFS* t = TFFS::Create("/tffs");
  int bytes = 0;
  if (t == nullptr) return ERROR;
  const int status = t->GetFreeSpace(&bytes);
  if (status == OK) corvid1_printf(3, "tffs_free() free space = %d bytes\n", bytes);
  return status;
}

int tffs_showVolLabel() {
  TFFS* t = TFFS::Create("/tffs");
  std::string label;
  if (t == nullptr) return ERROR;
  const int status = t->GetVolumeLabel(label);
  if (status == OK) corvid1_printf(3, "tffs_showVolLabel() label = %s\n", label.c_str());
  return status;
}

int tffs_setVolLabel(const char* label) {
  TFFS* t = TFFS::Create("/tffs");
  return t == nullptr ? ERROR : t->SetVolumeLabel(label);
}

int tffs_format() {
  TFFS* t = TFFS::Create("/tffs");
  return t == nullptr ? ERROR : t->Format(false, nullptr);
}

int tffs_ls(const char* name) {
  TFFS* t = TFFS::Create("/tffs");
  std::string path, device;
  if (t == nullptr) return ERROR;
  t->DevName(device);
  if (name != nullptr && *name != '\0' && std::strcmp(name, "/") != 0 && !volumePath(t, name, path)) return ERROR;
  return ll((device + path).c_str());
}

int tffs_showInfo() {
  TFFS* t = TFFS::Create("/tffs");
  return t == nullptr ? ERROR : t->ShowInfo();
}

int tffs_help() {
  corvid1_printf(3, "%s",
                 "*** tffs_help() ***:\nSTATUS tffs_mkdir( const char *name )\nSTATUS tffs_rmdir( const char *name )\n"
                 "STATUS tffs_rm( const char *name )\nint tffs_mkfile( const char *name, int flag )\n");
  corvid1_printf(3, "%s",
                 "STATUS tffs_cpfile( const char *from, const char *to )\nSTATUS tffs_rename( const char *from, const "
                 "char *to )\nSTATUS tffs_attrib( const char *name, AttrMask attr )\nSTATUS tffs_attribShow( const char "
                 "*name )\n");
  corvid1_printf(3, "%s",
                 "STATUS tffs_showFreeSpace()\nSTATUS tffs_showVolLabel()\nSTATUS tffs_setVolLabel( const char *label "
                 ")\nSTATUS tffs_format()\nSTATUS tffs_ls( const char *name )\n");
  return 0;
}

}  // extern "C"

namespace {

using Args = std::vector<std::string>;
const char* arg(const Args& a, size_t i) { return i < a.size() ? a[i].c_str() : ""; }
int num(const Args& a, size_t i) { return i < a.size() ? int(std::strtol(a[i].c_str(), nullptr, 0)) : 0; }

struct TffsCommand {
  const char* name;
  ShellCommand run;
  const char* help;
};

const TffsCommand kCommands[] = {
    {"tffs_initialise", [](const Args&, int fd) { return shellAnswer(fd, tffs_initialise()); }, "mount /tffs"},
    {"tffs_secureErase", [](const Args&, int fd) { return shellAnswer(fd, tffs_secureErase()); },
     "overwrite the file-system flash, then format and mount it"},
    {"tffs_delete", [](const Args&, int fd) { return shellAnswer(fd, tffs_delete()); }, "remove /tffs"},
    {"tffs_mkfile", [](const Args& a, int fd) { return shellAnswer(fd, tffs_mkfile(arg(a, 1), num(a, 2))); },
     "NAME FLAG  create a file"},
    {"tffs_mkdir", [](const Args& a, int fd) { return shellAnswer(fd, tffs_mkdir(arg(a, 1))); }, "NAME  make a directory"},
    {"tffs_rmdir", [](const Args& a, int fd) { return shellAnswer(fd, tffs_rmdir(arg(a, 1))); },
     "NAME  delete a directory and all below it"},
    {"tffs_rm", [](const Args& a, int fd) { return shellAnswer(fd, tffs_rm(arg(a, 1))); }, "NAME  delete a file"},
    {"tffs_rename", [](const Args& a, int fd) { return shellAnswer(fd, tffs_rename(arg(a, 1), arg(a, 2))); },
     "FROM TO  rename"},
    {"tffs_cpfile", [](const Args& a, int fd) { return shellAnswer(fd, tffs_cpfile(arg(a, 1), arg(a, 2))); },
     "FROM TO  copy a file"},
    {"tffs_attrib", [](const Args& a, int fd) { return shellAnswer(fd, tffs_attrib(arg(a, 1), num(a, 2))); },
     "NAME BITS  set the DOS attributes"},
    {"tffs_attribShow", [](const Args& a, int fd) { return shellAnswer(fd, tffs_attribShow(arg(a, 1))); },
     "NAME  log the DOS attributes"},
    {"tffs_showFreeSpace", [](const Args&, int fd) { return shellAnswer(fd, tffs_showFreeSpace()); }, "log the free space"},
    {"tffs_showVolLabel", [](const Args&, int fd) { return shellAnswer(fd, tffs_showVolLabel()); }, "log the volume label"},
    {"tffs_setVolLabel", [](const Args& a, int fd) { return shellAnswer(fd, tffs_setVolLabel(arg(a, 1))); },
     "LABEL  set the volume label"},
    {"tffs_format", [](const Args&, int fd) { return shellAnswer(fd, tffs_format()); }, "format /tffs if needed"},
    {"tffs_ls", [](const Args& a, int fd) { return shellAnswer(fd, tffs_ls(arg(a, 1))); }, "[NAME]  list a directory"},
    {"tffs_showInfo", [](const Args&, int fd) { return shellAnswer(fd, tffs_showInfo()); }, "show the volume"},
    {"tffs_help", [](const Args&, int fd) { return shellAnswer(fd, tffs_help()); }, "list the tffs_ commands"},
};

}  // namespace

void tffsShellCommandsAdd() {
  for (const TffsCommand& c : kCommands) shellCommandAdd(c.name, c.run, c.help);
}
