// The bytes become a file on the flash volume, written through the shared file object, and go
// through the reader the instrument uses: the instrument manager's recall of a register file,
// or the register directory's start-up load. A refused file reports an error and leaves the
// instrument state (or the directory's defaults) exactly as before; an accepted one, written
// back by the product's own writer and read again, gives the same state. The state is put back
// after every accepted recall and the error queue emptied, so each call starts alike.
//
// The volume lives in the process's data directory; made here (in /dev/shm when it exists, a
// memory-backed file system) when no one has set the platform up yet.
#include "src/meas/fuzz/fuzz_saved_state.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/logging.h"
#include "framework/status/shr.h"
#include "manager/NoxManager.h"
#include "platform/platform.h"
#include "src/diag/sysdiag.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/HostProcessorAssembly.h"
#include "src/meas/saverecall.h"

namespace {

using Bytes = std::vector<uint8_t>;

void check(bool ok) {
  if (!ok) std::abort();
}

// Registers the entry uses: the file under test, the state before, after, and read back again.
constexpr short kInput = 1, kBefore = 2, kAfter = 3, kAgain = 4;

void environment() {
  static bool done = false;
  if (done) return;
  done = true;
  if (platformDataDir().empty()) {
    char tmpl[] = "/dev/shm/tess-fuzz-XXXXXX";
    char fallback[] = "/tmp/tess-fuzz-XXXXXX";
    const char* dir = ::access("/dev/shm", W_OK) == 0 ? mkdtemp(tmpl) : mkdtemp(fallback);
    check(dir != nullptr);
    static std::string made;
    made = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    PlatformConfig config;
    config.dataDir = made;
    check(platformInit(config) == OK);
  }
  // Refused files log a line each; the entry checks the results instead.
  SetC1PrintfLogThresholdLevel(0);
  if (hwManager == nullptr) {
    // A host board without its simulated hardware: only its flash volume is mounted.
    auto* host = new HostProcessorAssembly(nullptr);
    check(host->CreateTFFS());
    auto* manager = new HardwareManager(HardwareManager::NoBoards{});
    manager->AddHardware({HardwareManager::HOST, host});
    hwManager = manager;
  }
  if (noxManager == nullptr) check(NoxInit());
  saveRecall_startUp();
  check(saveRecall != nullptr && SavRcl::io != nullptr);
}

std::string registerPath(short reg) {
  char path[SAVRCL_PATH_MAX];
  noxManager->PathFromReg(reg, path);
  return path;
}

std::string directoryPath() {
  char path[SAVRCL_PATH_MAX];
  saveRecall->PathFromFile(SaveRecall::stateCfgName, path);
  return path;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  check(SavRcl::io->Open(path.c_str(), SavRclFileIo::WRITE));
  check(size == 0 || SavRcl::io->Write(data, size));
  check(SavRcl::io->Close());
}

Bytes readFile(const std::string& path) {
  const long size = SavRcl::io->Size(path.c_str());
  check(size >= 0);
  Bytes out(static_cast<size_t>(size));
  check(SavRcl::io->Open(path.c_str(), SavRclFileIo::READ));
  check(out.empty() || SavRcl::io->Read(out.data(), out.size()));
  check(SavRcl::io->Close());
  return out;
}

// Empties the SCPI error queue; the number of errors it held.
int takeErrors() {
  int n = 0;
  for (;; ++n) {
    char text[256] = {};
    int16_t number = 0;
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    if (number == 0) return n;
    check(n < 64);
  }
}

std::string revision() {
  char text[64] = {};
  version_getVersion(text);
  return text;
}

// The instrument state as the manager writes it into a register file.
Bytes savedState(short reg) {
  check(noxManager->Save(reg));
  return readFile(registerPath(reg));
}

void registerFile(const uint8_t* data, size_t size) {
  const Bytes before = savedState(kBefore);
  writeFile(registerPath(kInput), data, size);
  const bool recalled = noxManager->Recall(kInput);
  const int errors = takeErrors();
  const Bytes after = savedState(kAfter);
  if (!recalled) {
    // Refused whole: reported, and not one block changed.
    check(errors >= 1);
    check(after == before);
    return;
  }
  check(errors == 0);
  // Only a file of this firmware's revision is taken: its first item is the revision text.
  const std::string rev = revision();
  const size_t n = rev.size() + 1;
  check(size >= 4 + n);
  check(((uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3]) == n);
  check(std::memcmp(data + 4, rev.c_str(), n) == 0);
  // What was taken, written back and read again, is the same state.
  check(noxManager->Recall(kAfter));
  check(takeErrors() == 0);
  check(savedState(kAgain) == after);
  // The next call starts from the state before this one.
  check(noxManager->Recall(kBefore));
  check(takeErrors() == 0);
}

struct Entry {
  std::string name;
  bool used;
};

std::vector<Entry> directory() {
  std::vector<Entry> out;
  for (int r = 0; r < SaveRecall::DIRECTORY_ENTRIES; ++r) {
    char name[SaveRecall::ENTRY_BYTES + 1] = {};
    if (r < SaveRecall::NUM_REGISTERS) saveRecall->getName(static_cast<int16_t>(r), name);
    check(std::strlen(name) <= size_t(SaveRecall::NAME_CHARS));
    const int used = saveRecall->isUsed(static_cast<int16_t>(r));
    check(used == 0 || used == 1);
    out.push_back({name, used == 1});
  }
  return out;
}

void directoryFile(const uint8_t* data, size_t size) {
  const std::string rev = revision();
  const size_t whole = 2 + rev.size() + SaveRecall::DIRECTORY_BYTES;
  writeFile(directoryPath(), data, size);
  saveRecall->Initialise();
  const int errors = takeErrors();
  const std::vector<Entry> loaded = directory();

  // Taken exactly when the revision is this firmware's and the checksum (the complement of the
  // 16-bit sum of the revision and directory bytes) holds.
  bool valid = size >= whole && std::memcmp(data + 2, rev.data(), rev.size()) == 0;
  if (valid) {
    uint16_t sum = 0;
    for (size_t i = 2; i < whole; ++i) sum = static_cast<uint16_t>(sum + data[i]);
    valid = static_cast<uint16_t>(~sum) == ((uint16_t(data[0]) << 8) | data[1]);
  }
  if (!valid) {
    check(errors >= 1);
    for (int r = 0; r < SaveRecall::DIRECTORY_ENTRIES; ++r) {
      if (r < SaveRecall::NUM_REGISTERS) check(loaded[r].name == "State" + std::to_string(r));
      check(!loaded[r].used);
    }
  } else {
    check(errors == 0);
    for (int r = 0; r < SaveRecall::DIRECTORY_ENTRIES; ++r) {
      const uint8_t* e = data + 2 + rev.size() + r * SaveRecall::ENTRY_BYTES;
      const std::string name(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), 15));
      if (r < SaveRecall::NUM_REGISTERS) check(loaded[r].name == name);
      check(loaded[r].used == (e[SaveRecall::ENTRY_BYTES - 1] == 1));
    }
  }
  // Written back and read again: the same directory, and a file that is taken.
  check(saveRecall->Save(SaveRecall::stateCfgName));
  const Bytes written = readFile(directoryPath());
  check(written.size() == whole);
  if (valid) check(std::memcmp(written.data(), data, whole) == 0);
  saveRecall->Initialise();
  check(takeErrors() == 0);
  const std::vector<Entry> again = directory();
  for (int r = 0; r < SaveRecall::DIRECTORY_ENTRIES; ++r)
    check(again[r].name == loaded[r].name && again[r].used == loaded[r].used);
}

}  // namespace

int fuzzSavedState(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  environment();
  takeErrors();
  if ((data[0] & 1) == 0)
    registerFile(data + 1, size - 1);
  else
    directoryFile(data + 1, size - 1);
  return 0;
}
