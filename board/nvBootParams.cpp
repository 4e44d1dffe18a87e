#include "board/nvBootParams.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

#include "board/boardLog.h"
#include "board/ipAddr.h"
#include "board/nvRam.h"
#include "board/secretDigest.h"
#include "platform/semaphores.h"

BootParams nvBootParams;
SEM_ID nvRamBootParamsSem = nullptr;

namespace {

constexpr char DIGEST_MARK[] = "$h$";
constexpr size_t DIGEST_MARK_LEN = sizeof DIGEST_MARK - 1;
constexpr size_t DIGEST_HEX = BOOT_PASSWORD_LEN - 1 - DIGEST_MARK_LEN;
constexpr int TEXT_MAX = 19;
constexpr int FILE_MAX = 159;

std::mutex initMutex;
bool bootParamsInitialised = false;
// Guards nvBootParams against the getters while a setter changes it; setters also hold the
// semaphore, so a holder of nvBootParamsLock sees no change.
std::mutex copyMutex;

bool ensureInit() { return initializeBootParams() == 0; }

// Changes the copy with `edit` and saves it. On a failed save, puts the copy back and rewrites
// the stored bytes the failed write had already changed.
int changeAndSave(const std::function<void(BootParams&)>& edit) {
  if (!ensureInit()) return -1;
  if (nvBootParamsLock() != 0) return -1;
  char oldImage[BOOT_LINE_SIZE + 1];
  int rc = sysNvRamGet(oldImage, BOOT_LINE_SIZE, NV_BOOT_LINE);
  if (rc == 0) {
    BootParams before;
    {
      std::lock_guard<std::mutex> g(copyMutex);
      before = nvBootParams;
      edit(nvBootParams);
    }
    rc = nvSaveBootParams();
    if (rc != 0) {
      {
        std::lock_guard<std::mutex> g(copyMutex);
        nvBootParams = before;
      }
      sysNvRamSet(oldImage, BOOT_LINE_SIZE, NV_BOOT_LINE);
    }
  }
  nvBootParamsUnlock();
  return rc;
}

void copyText(char* field, int width, const char* text, int maxChars) {
  size_t n = strnlen(text, size_t(maxChars));
  if (n > size_t(width - 1)) n = size_t(width - 1);
  std::memcpy(field, text, n);
  field[n] = 0;
}

template <size_t N>
int setText(char (BootParams::*field)[N], const char* text, int maxChars, bool hostName = false) {
  if (!bootLineValueSafe(text, hostName)) return -1;
  return changeAndSave([&](BootParams& p) { copyText(p.*field, int(N), text, maxChars); });
}

// A copy of a field for the calling task; each getter has its own buffer.
template <size_t N>
const char* getText(char (BootParams::*field)[N], char (&buffer)[N]) {
  buffer[0] = 0;
  if (!ensureInit()) return buffer;
  std::lock_guard<std::mutex> g(copyMutex);
  std::memcpy(buffer, nvBootParams.*field, N);
  buffer[N - 1] = 0;
  return buffer;
}

std::string fieldCopy(char (BootParams::*field)[BOOT_HOST_ADDR_LEN]) {
  char buffer[BOOT_HOST_ADDR_LEN];
  return getText(field, buffer);
}

// Address part of e=: at most 15 characters before any ':'.
std::string addressPart(const char* ead) {
  const char* colon = std::strchr(ead, ':');
  size_t n = colon ? size_t(colon - ead) : std::strlen(ead);
  if (n > 15) n = 15;
  return std::string(ead, n);
}

std::string passwordDigestForm(const char* password) {
  std::string kept(password, strnlen(password, TEXT_MAX));
  if (kept.empty()) return kept;
  return DIGEST_MARK + nvSecretDigestHex(kept, DIGEST_HEX);
}

bool isDigestForm(const std::string& stored) {
  return stored.size() == DIGEST_MARK_LEN + DIGEST_HEX && stored.compare(0, DIGEST_MARK_LEN, DIGEST_MARK) == 0;
}

}  // namespace

int initializeBootParams() {
  std::lock_guard<std::mutex> g(initMutex);
  if (bootParamsInitialised) return 0;
  if (nvRamBootParamsSem == nullptr) {
    nvRamBootParamsSem = semBCreate(SEM_Q_PRIORITY, SEM_FULL);
    if (nvRamBootParamsSem == nullptr) return -1;
  }
  char text[BOOT_LINE_SIZE + 1];
  if (sysNvRamGet(text, BOOT_LINE_SIZE, NV_BOOT_LINE) != 0) return -1;
  bool clearPassword = false;
  {
    std::lock_guard<std::mutex> c(copyMutex);
    bootLineParse(text, &nvBootParams);
    // A line that arrived with a clear password (the factory image, a line written whole) keeps
    // only its digest from now on.
    if (nvBootParams.passwd[0] != '\0' && !isDigestForm(nvBootParams.passwd)) {
      const std::string stored = passwordDigestForm(nvBootParams.passwd);
      copyText(nvBootParams.passwd, BOOT_PASSWORD_LEN, stored.c_str(), TEXT_MAX);
      clearPassword = true;
    }
  }
  if (clearPassword && nvSaveBootParams() != 0)
    boardLog("initializeBootParams: the boot line's password could not be stored as a digest\n");
  bootParamsInitialised = true;
  return 0;
}

void nvBootParamsForget() {
  std::lock_guard<std::mutex> g(initMutex);
  bootParamsInitialised = false;
}

bool isBootlineValid() {
  char text[BOOT_LINE_SIZE + 1];
  if (sysNvRamGet(text, BOOT_LINE_SIZE, NV_BOOT_LINE) != 0) return false;
  return bootLineValid(text);
}

int nvSaveBootParams() {
  char image[BOOT_LINE_SIZE + 1] = {};
  int length;
  {
    std::lock_guard<std::mutex> g(copyMutex);
    length = bootLineFormat(&nvBootParams, image, BOOT_LINE_SIZE + 1);
  }
  // A line cut to the field would end inside a field (a shortened address or password digest,
  // the fields after it gone), so a text that does not fit is not stored.
  if (length < 0 || length > BOOT_LINE_SIZE) {
    boardLog("nvSaveBootParams: boot line of %d characters does not fit the %d of the NVRAM\n", length,
             BOOT_LINE_SIZE);
    return -1;
  }
  return sysNvRamSet(image, BOOT_LINE_SIZE, NV_BOOT_LINE);
}

int nvBootParamsLock() {
  if (!ensureInit()) return -1;
  return semTake(nvRamBootParamsSem, WAIT_FOREVER) == OK ? 0 : -1;
}

int nvBootParamsUnlock() {
  if (nvRamBootParamsSem == nullptr) return -1;
  return semGive(nvRamBootParamsSem) == OK ? 0 : -1;
}

BootParams* ppmcGetBootParams() {
  ensureInit();
  return &nvBootParams;
}

const char* ppmcGetNvHostname() {
  thread_local char buffer[BOOT_TARGET_LEN];
  return getText(&BootParams::targetName, buffer);
}

const char* ppmcGetNvRemoteHostName() {
  thread_local char buffer[BOOT_HOST_LEN];
  return getText(&BootParams::hostName, buffer);
}

const char* ppmcGetNvFTPUserName() {
  thread_local char buffer[BOOT_USR_LEN];
  return getText(&BootParams::usr, buffer);
}

const char* ppmcGetNvFTPPassword() {
  thread_local char buffer[BOOT_PASSWORD_LEN];
  return getText(&BootParams::passwd, buffer);
}

const char* ppmcGetNvBootFilename() {
  thread_local char buffer[BOOT_FILE_LEN];
  return getText(&BootParams::bootFile, buffer);
}

UINT32 ppmcGetNvIPAddress() {
  char buffer[BOOT_ADDR_LEN];
  return ipAddrStringToInt(addressPart(getText(&BootParams::ead, buffer)).c_str());
}

UINT32 ppmcGetNvSubnetMask() {
  char buffer[BOOT_ADDR_LEN];
  const char* colon = std::strchr(getText(&BootParams::ead, buffer), ':');
  return colon ? ipAddrHexStringToInt(colon + 1) : 0;
}

UINT32 ppmcGetNvDefaultGateway() { return ipAddrStringToInt(fieldCopy(&BootParams::gad).c_str()); }

UINT32 ppmcGetNvRemoteHostIPAddress() {
  return ipAddrStringToInt(fieldCopy(&BootParams::had).c_str());
}

int ppmcGetNvBootFlags() {
  if (!ensureInit()) return 0;
  std::lock_guard<std::mutex> g(copyMutex);
  return nvBootParams.flags;
}

// The own host name is refused as the remote host's is (blanks, control characters, ':' and '(').
int ppmcSetHostname(const char* name) { return setText(&BootParams::targetName, name, TEXT_MAX, true); }
int ppmcSetRemoteHostName(const char* name) {
  return setText(&BootParams::hostName, name, TEXT_MAX, true);
}
int ppmcSetFTPUserName(const char* name) { return setText(&BootParams::usr, name, TEXT_MAX); }
int ppmcSetBootFilename(const char* name) { return setText(&BootParams::bootFile, name, FILE_MAX); }

int ppmcSetFTPPassword(const char* password) {
  if (!bootLineValueSafe(password)) return -1;
  std::string stored = passwordDigestForm(password);
  return changeAndSave(
      [&](BootParams& p) { copyText(p.passwd, BOOT_PASSWORD_LEN, stored.c_str(), TEXT_MAX); });
}

int ppmcCheckFTPPassword(const char* candidate) {
  if (candidate == nullptr) return 0;
  std::string stored = ppmcGetNvFTPPassword();
  if (isDigestForm(stored)) {
    if (std::strlen(candidate) > size_t(TEXT_MAX)) return 0;
    return nvSecretEqual(stored, passwordDigestForm(candidate)) ? 1 : 0;
  }
  return nvSecretEqual(stored, candidate) ? 1 : 0;
}

int ppmcSetIPAddress(UINT32 addr) {
  char dotted[IP_ADDR_STRING_LEN];
  ipAddrIntToString(addr, dotted);
  return changeAndSave([&](BootParams& p) {
    std::string ead = dotted;
    if (const char* colon = std::strchr(p.ead, ':')) ead += std::string(colon, strnlen(colon, 9));
    copyText(p.ead, BOOT_ADDR_LEN, ead.c_str(), BOOT_ADDR_LEN - 1);
  });
}

int ppmcSetSubnetMask(UINT32 mask) {
  return changeAndSave([&](BootParams& p) {
    std::string ead = addressPart(p.ead);
    if (mask != 0) {
      char hex[9];
      ipAddrIntToHexString(mask, hex);
      ead += std::string(":") + hex;
    }
    copyText(p.ead, BOOT_ADDR_LEN, ead.c_str(), BOOT_ADDR_LEN - 1);
  });
}

int ppmcSetDefaultGateway(UINT32 addr) {
  char dotted[IP_ADDR_STRING_LEN];
  ipAddrIntToString(addr, dotted);
  return changeAndSave([&](BootParams& p) { copyText(p.gad, BOOT_HOST_ADDR_LEN, dotted, TEXT_MAX); });
}

int ppmcSetRemoteHostIPAddress(UINT32 addr) {
  char dotted[IP_ADDR_STRING_LEN];
  ipAddrIntToString(addr, dotted);
  return changeAndSave([&](BootParams& p) { copyText(p.had, BOOT_HOST_ADDR_LEN, dotted, TEXT_MAX); });
}

int ppmcSetBootFlags(int flags) {
  return changeAndSave([&](BootParams& p) { p.flags = flags; });
}

void nvBootParamsFlagsClear(int bits) {
  if (nvBootParamsLock() != 0) return;
  {
    std::lock_guard<std::mutex> g(copyMutex);
    nvBootParams.flags &= ~bits;
  }
  nvBootParamsUnlock();
}
