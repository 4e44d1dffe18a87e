// Image loaders of the application flash and the boot ROM.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "board/flashLib.h"
#include "platform/files.h"
#include "platform/fioLib.h"

namespace {

// Frees with std::free and closes on every path.
struct Buffer {
  explicit Buffer(size_t n) : p(static_cast<unsigned char*>(n ? std::malloc(n) : nullptr)), size(n) {}
  ~Buffer() { std::free(p); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  unsigned char* p;
  size_t size;
};

struct File {
  explicit File(const std::string& name) : fd(ioOpen(name.c_str(), O_RDONLY)) {}
  ~File() {
    if (fd >= 0) ioClose(fd);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool rewind() const { return ioLseek(fd, 0, SEEK_SET) == 0; }
  int fd;
};

using DeviceLock = std::lock_guard<std::recursive_mutex>;

enum class Kind { None, Srec, Raw };

Kind kindOf(const std::string& name) {
  auto ends = [&](const char* suffix) {
    const size_t n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
  };
  return ends(".hex") ? Kind::Srec : ends(".bin") ? Kind::Raw : Kind::None;
}

// One line from standard input, without its end.
std::string readLine() {
  char line[256];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return "";
  std::string s(line);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

bool readAll(int fd, unsigned char* p, long size) {
  long got = 0;
  while (got < size) {
    const int n = ioRead(fd, p + got, size_t(size - got));
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

long fileSize(int fd) {
  const long size = ioLseek(fd, 0, SEEK_END);
  if (size < 0 || ioLseek(fd, 0, SEEK_SET) != 0) return -1;
  return size;
}

// The messages of one loader for a refused name, an open failure and an unknown size.
struct OpenTexts {
  const char* badName;
  const char* openFailed;  // takes the name
  const char* noSize;
};

// Checks the name's kind, opens it inside the flash file system and finds its size; 0 or the
// loader's code, with its message printed.
int openImage(const std::string& name, const OpenTexts& texts, Kind& kind, std::unique_ptr<File>& f,
              long& size) {
  kind = kindOf(name);
  if (kind == Kind::None) {
    printErr("%s", texts.badName);
    return FLASH_BAD_NAME;
  }
  std::string path;
  if (flashFileName(name.c_str(), path)) f = std::make_unique<File>(path);
  if (!f || f->fd < 0) {
    printErr(texts.openFailed, name.c_str());
    return FLASH_OPEN;
  }
  size = fileSize(f->fd);
  if (size < 0) {
    printErr("%s", texts.noSize);
    return FLASH_SIZE_FAIL;
  }
  return 0;
}

// Erases every sector of [address, address + bytes) and programs it.
int eraseAndWrite(unsigned int address, const void* data, int bytes, const char* eraseMsg,
                  const char* writeMsg) {
  // Erase and write are one step: another task must not program the sectors in between.
  DeviceLock lock(flashDeviceMutex());
  const int first = flashSectorNumGet(address);
  const int last = flashSectorNumGet(address + UINT32(bytes) - 1);
  if (flashSectorErase(first, last - first + 1) != 0) {
    printErr("%s", eraseMsg);
    return FLASH_ERASE_FAIL;
  }
  if (flashWrite(address, data, bytes) != 0) {
    printErr("%s", writeMsg);
    return FLASH_PROGRAM_FAIL;
  }
  return 0;
}

}  // namespace

int bootromLoad(const char* file, bool fromShell) {
  std::string name = file ? file : "";
  if (name.empty()) {
    if (!fromShell) return FLASH_OPEN;
    taskPrintf("\nType file name, or hit <Enter> for default\n%s:   ", "microBoot.hex");
    name = readLine();
    if (name.empty()) name = "microBoot.hex";
  }
  static constexpr OpenTexts kTexts = {"bootromLoad: must be S-Record (.hex) or binary (.bin) file!\n",
                                        "bootromLoad: Failed to open file %s\n",
                                        "bootromLoad: Failed to get file size!\n"};
  Kind kind = Kind::None;
  std::unique_ptr<File> f;
  long size = 0;
  if (const int code = openImage(name, kTexts, kind, f, size)) return code;
  std::unique_ptr<Buffer> buffer;
  std::unique_ptr<DeviceLock> lock;
  size_t codeSize = 0;
  if (kind == Kind::Srec) {
    unsigned int minAddr = 0xFFFFFFFF, maxAddr = 0;
    int code = hexFileProc(f->fd, &minAddr, &maxAddr, nullptr, 0);
    if (code == 0 && minAddr > maxAddr) code = FLASH_SREC_READ;  // no data record
    if (code != 0) {
      printErr("bootromLoad: Failed loading S-Record file!\n");
      return code;
    }
    codeSize = size_t(maxAddr - minAddr) + 1;
    buffer = std::make_unique<Buffer>(std::max<size_t>(codeSize, FLASH_SECTOR_SIZE));
    if (buffer->p == nullptr) {
      printErr("bootromLoad: malloc failed!\n");
      return FLASH_NO_MEMORY;
    }
    // Gaps in the file keep the boot code that is there now: from reading it to programming the
    // sector no other task may change it.
    lock = std::make_unique<DeviceLock>(flashDeviceMutex());
    flashSectorDataGet(flashSectorNumGet(FLASH_BOOT_SECTOR), buffer->p);
    if (!f->rewind() || (code = hexFileProc(f->fd, &minAddr, &maxAddr, buffer->p, buffer->size)) != 0) {
      printErr("bootromLoad: Failed loading S-Record file!\n");
      return code ? code : FLASH_SREC_READ;
    }
  } else {
    buffer = std::make_unique<Buffer>(size_t(size));
    if (size > 0 && buffer->p == nullptr) {
      printErr("bootromLoad: malloc failed!\n");
      return FLASH_NO_MEMORY;
    }
    if (!readAll(f->fd, buffer->p, size)) {
      printErr("bootromLoad: failed to read the entire file!\n");
      return FLASH_SHORT_READ;
    }
    codeSize = size_t(size);
  }
  if (codeSize != FLASH_SECTOR_SIZE) {
    printErr("\nbootromLoad:  Boot code is not exactly 0x10000 bytes long!\n");
    return FLASH_BOOT_SIZE;
  }
  return eraseAndWrite(FLASH_BOOT_SECTOR, buffer->p, int(FLASH_SECTOR_SIZE),
                       "Error erasing Flash device!\n", "bootromLoad: failed programming FLASH device!\n");
}

int flashLoad(unsigned int address, const void* data, int bytes) {
  if (bytes & 1) {
    printErr("flashLoad: number of bytes (%d) must be a multiple of 2!\n", bytes);
    return FLASH_ODD_COUNT;
  }
  if (address & 1) {
    printErr("flashLoad: Load address (0x%08x) must be 2-byte aligned!\n", address);
    return FLASH_ODD_ADDRESS;
  }
  if (address < FLASH_BASE || bytes <= 0 || bytes > 0x7F0000 ||
      UINT64{address} + UINT32(bytes) > FLASH_BOOT_SECTOR) {
    printErr("flashLoad: Valid programmable flash addr range is 0x%08x-0x%08x\n",
             FLASH_BASE, FLASH_BOOT_SECTOR - 1);
    return FLASH_RANGE;
  }
  return eraseAndWrite(address, data, bytes, "Error erasing Flash device!\n", "Error programming FLASH device!\n");
}

int flashLoadFromFile(const char* file, unsigned int address, bool fromShell) {
  std::string name = file ? file : "";
  if (name.empty()) {
    if (!fromShell) return FLASH_OPEN;
    taskPrintf("\nEnter file name : ");
    name = readLine();
    taskPrintf("\nEnter load address: ");
    address = unsigned(std::strtoul(readLine().c_str(), nullptr, 16));
  }
  static constexpr OpenTexts kTexts = {"flashLoadFromFile: must be S-Record (.hex) or binary (.bin) file!\n",
                                        "Couldn't open file: %s\n", "Couldn't get file size!\n"};
  Kind kind = Kind::None;
  std::unique_ptr<File> f;
  long size = 0;
  if (const int code = openImage(name, kTexts, kind, f, size)) return code;
  unsigned int minAddr = 0xFFFFFFFF, maxAddr = 0;
  UINT64 length = UINT64(size);
  if (kind == Kind::Srec) {
    int code = hexFileProc(f->fd, &minAddr, &maxAddr, nullptr, 0);
    if (code == 0 && minAddr > maxAddr) code = FLASH_SREC_READ;
    if (code != 0) {
      printErr("Error reading S-record file!\n");
      return code;
    }
    if (address == 0) address = minAddr;
    length = UINT64(maxAddr - minAddr) + 1;
  }
  // Whole sectors around the data; refuse what flashLoad would refuse before allocating.
  const unsigned int aligned = address & ~(FLASH_SECTOR_SIZE - 1);
  const UINT64 offset = address - aligned;
  const UINT64 total = (offset + length + FLASH_SECTOR_SIZE - 1) & ~UINT64(FLASH_SECTOR_SIZE - 1);
  if (address < FLASH_BASE || length == 0 || UINT64{aligned} + total > FLASH_BOOT_SECTOR)
    return flashLoad(address, nullptr, int(std::min<UINT64>(length, 0x7FFFFFFE) & ~1ull));
  Buffer buffer{size_t(total)};
  if (buffer.p == nullptr) {
    printErr("Not enough memory for buffer!\n");
    return FLASH_SIZE_FAIL;
  }
  // The parts of the first and last sectors outside the data keep what the flash holds; from
  // reading them to programming the sectors no other task may change them.
  DeviceLock lock(flashDeviceMutex());
  const int firstSector = flashSectorNumGet(aligned);
  const int lastSector = flashSectorNumGet(aligned + UINT32(total) - 1);
  flashSectorDataGet(firstSector, buffer.p);
  if (lastSector != firstSector)
    flashSectorDataGet(lastSector, buffer.p + (total - FLASH_SECTOR_SIZE));
  unsigned char* data = buffer.p + offset;
  if (kind == Kind::Srec) {
    std::memset(data, 0xFF, size_t(length));
    if (!f->rewind() || hexFileProc(f->fd, &minAddr, &maxAddr, data, size_t(length)) != 0) {
      printErr("Error loading S-record file!\n");
      return FLASH_SREC_READ;
    }
  } else if (!readAll(f->fd, data, long(length))) {
    printErr("Couldn't read entire file!\n");
    return FLASH_SHORT_READ;
  }
  return flashLoad(aligned, buffer.p, int(total));
}
