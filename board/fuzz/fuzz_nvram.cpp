// The bytes are loaded into the simulated NVRAM device and read back through the accessors, over
// the IIC bus as the board reads them. Every field comes back as it is stored (a text up to its
// terminator, within its width, the rest of the buffer zero), a value with a range is inside it,
// and a value written back as it was read reads back the same and leaves the device's bytes as
// they were (the domain name is stored whole, so the bytes after its terminator become zeros). The
// boot line's record, saved and parsed again, is the same record when its text fits the field; a
// text that does not fit is not stored, and reading the line again changes nothing.
// Each call starts from a fresh image and a fresh boot-line copy.
#include "board/fuzz/fuzz_nvram.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "board/bootLine.h"
#include "board/fuzz/same_boot_params.h"
#include "board/eepromLib.h"
#include "board/hostName.h"
#include "board/iicLib.h"
#include "board/nvBootParams.h"
#include "board/nvData.h"
#include "board/nvRam.h"
#include "board/sysLib.h"
#include "framework/logging.h"
#include "sim/host/hostBoardIic.h"
#include "src/hardware/HostProcessorAssembly.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

sim::HostBoardIic& board() {
  static std::unique_ptr<sim::HostBoardIic> made = [] {
    // The GPIB reader logs each value it refuses; the entry checks the results instead.
    SetC1PrintfLogThresholdLevel(0);
    sysClockConfigSet(SysClockConfig{});
    auto b = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
    check(b->map() == OK);
    check(iicLibInit() == 0 && eepromLibInit() == 0 && sysIICInit() == 0);
    return b;
  }();
  return *made;
}

UINT32 big32(const uint8_t* p) {
  return (UINT32(p[0]) << 24) | (UINT32(p[1]) << 16) | (UINT32(p[2]) << 8) | UINT32(p[3]);
}

// The text a field holds: its bytes up to the terminator, at most its width.
std::string storedText(const uint8_t* image, int offset, int width) {
  const char* p = reinterpret_cast<const char*>(image + offset);
  return std::string(p, strnlen(p, size_t(width)));
}

// The whole map as the bus reads it.
void readsAs(const uint8_t* expected) {
  char all[NV_RAM_SIZE + 1];
  check(sysNvRamGet(all, NV_RAM_SIZE, 0) == 0);
  check(std::memcmp(all, expected, NV_RAM_SIZE) == 0 && all[NV_RAM_SIZE] == 0);
}

// What the device holds now.
void holds(const uint8_t* expected) {
  const std::vector<UINT8> now = board().nvram().contents();
  check(now.size() == size_t(NV_RAM_SIZE) && std::memcmp(now.data(), expected, NV_RAM_SIZE) == 0);
}

using Reader = int (*)(char*, int);
using Writer = int (*)(char*, int);

struct TextField {
  Reader read;
  Writer write;   // null: written by the factory only
  int offset;
  int width;
};

const TextField kTexts[] = {
    {ppmcNvSerialNumRead, nullptr, NV_BOARD_SERIAL, NV_BOARD_SERIAL_SIZE},
    {ppmcNvFriendlyNameRead, ppmcNvFriendlyNameWrite, NV_FRIENDLY_NAME, NV_FRIENDLY_NAME_SIZE},
    {ppmcNvProductSerialNumberRead, ppmcNvProductSerialNumberWrite, NV_PRODUCT_SERIAL, NV_PRODUCT_SERIAL_SIZE},
    {ppmcNvProductSerialNumberKeptRead, nullptr, NV_PRODUCT_SERIAL, NV_PRODUCT_SERIAL_SIZE},
    {ppmcNvProductAssyInfoRead, ppmcNvProductAssyInfoWrite, NV_PROJECT_BASE + NV_PRJ_ASSY_INFO,
     NV_PRJ_ASSY_INFO_SIZE},
    {ppmcNvProductOptionStringRead, ppmcNvProductOptionStringWrite, NV_PROJECT_BASE + NV_PRJ_OPTION_STRING,
     NV_PRJ_OPTION_STRING_SIZE},
    {ppmcNvAlternateManufacturerStringRead, ppmcNvAlternateManufacturerStringWrite,
     NV_PROJECT_BASE + NV_PRJ_ALT_MANUF_STRING, NV_PRJ_ALT_MANUF_STRING_SIZE},
    {ppmcNvAlternateModelStringRead, ppmcNvAlternateModelStringWrite, NV_PROJECT_BASE + NV_PRJ_ALT_MODEL_STRING,
     NV_PRJ_ALT_MODEL_STRING_SIZE},
};

struct BinaryField {
  Reader read;
  Writer write;
  int offset;
  int width;
};

const BinaryField kBinaries[] = {
    {ppmcNvMacRead, nullptr, NV_ENET_ADDR, NV_ENET_ADDR_SIZE},
    {ppmcNvGpibAdrRead, ppmcNvGpibAdrWrite, NV_GPIB_ADDR, NV_GPIB_ADDR_SIZE},
    {ppmcNvAlternateManufacturerStateRead, ppmcNvAlternateManufacturerStateWrite,
     NV_PROJECT_BASE + NV_PRJ_ALT_MANUF_STATE, 1},
    {ppmcNvAlternateModelStateRead, ppmcNvAlternateModelStateWrite, NV_PROJECT_BASE + NV_PRJ_ALT_MODEL_STATE, 1},
};

void textFields(const uint8_t* image) {
  for (const TextField& f : kTexts) {
    const std::string stored = storedText(image, f.offset, f.width);
    char buf[128];
    std::memset(buf, 0x55, sizeof buf);
    check(f.read(buf, f.width) == 0);
    check(std::memcmp(buf, stored.data(), stored.size()) == 0);
    for (int i = int(stored.size()); i <= f.width; ++i) check(buf[i] == 0);
    check(buf[f.width + 1] == 0x55);
    if (f.write == nullptr) continue;
    check(f.write(buf, int(stored.size())) == 0);
    char again[128] = {};
    check(f.read(again, f.width) == 0);
    check(std::memcmp(again, buf, size_t(f.width) + 1) == 0);
  }
}

void binaryFields(const uint8_t* image) {
  for (const BinaryField& f : kBinaries) {
    char buf[16];
    std::memset(buf, 0x55, sizeof buf);
    check(f.read(buf, f.width) == 0);
    check(std::memcmp(buf, image + f.offset, size_t(f.width)) == 0 && buf[f.width] == 0);
    if (f.write != nullptr) check(f.write(buf, f.width) == 0);
  }
}

void lanSettings(const uint8_t* image) {
  check(ppmcGetNvDNSServer() == big32(image + NV_DNS_SERVER1));
  check(ppmcGetNvDNSServer2() == big32(image + NV_DNS_SERVER2));
  check(ppmcGetNvDNSServer3() == big32(image + NV_DNS_SERVER3));
  check(UINT32(ppmcGetNvKeepAliveValue()) == big32(image + NV_KEEPALIVE_TIME));
  check(ppmcSetDNSServer(ppmcGetNvDNSServer()) == 0 && ppmcSetDNSServer2(ppmcGetNvDNSServer2()) == 0 &&
        ppmcSetDNSServer3(ppmcGetNvDNSServer3()) == 0 && ppmcSetKeepAliveValue(ppmcGetNvKeepAliveValue()) == 0);
  struct Option {
    int (*get)();
    int (*set)(int);
    UINT8 bit;
  };
  const Option options[] = {
      {ppmcGetNvAutoIPState, ppmcSetAutoIPState, NV_OPT_AUTOIP},
      {ppmcGetNvNetBIOSState, ppmcSetNetBIOSState, NV_OPT_NETBIOS},
      {ppmcGetNvMediaSenseState, ppmcSetMediaSenseState, NV_OPT_MEDIA_SENSE},
      {ppmcGetNvKeepAliveState, ppmcSetKeepAliveState, NV_OPT_KEEPALIVE},
      {ppmcGetNvDynamicDNSState, ppmcSetDynamicDNSState, NV_OPT_DYNAMIC_DNS},
      {ppmcGetNvDNSOverrideState, ppmcSetDNSOverrideState, NV_OPT_DNS_OVERRIDE},
      {ppmcGetNvDHCPState, ppmcSetDHCPState, NV_OPT_DHCP},
      {ppmcGetNvStaticState, ppmcSetStaticState, NV_OPT_STATIC},
  };
  for (const Option& o : options) {
    const int on = o.get();
    check(on == ((image[NV_LAN_OPTIONS] & o.bit) ? 1 : 0));
    check(o.set(on) == 0);
  }
  // The web layer's readers of the same bytes.
  check(getNvGPIBAddress() == image[NV_GPIB_ADDR]);
  check(getNvLANSpeed() == ((image[NV_LAN_SPEED] << 8) | image[NV_LAN_SPEED + 1]));
  unsigned char mac[6];
  check(getNvMACAddress(mac) == 0 && std::memcmp(mac, image + NV_ENET_ADDR, 6) == 0);
  check(getNvBoardSerialNumber() == storedText(image, NV_BOARD_SERIAL, NV_BOARD_SERIAL_SIZE));
  char friendly[NV_FRIENDLY_NAME_SIZE + 1];
  check(getNVFriendlyName(friendly) == storedText(image, NV_FRIENDLY_NAME, NV_FRIENDLY_NAME_SIZE));
  const std::string serial = storedText(image, NV_PRODUCT_SERIAL, NV_PRODUCT_SERIAL_SIZE);
  const bool named = !serial.empty() && std::isalnum(static_cast<unsigned char>(serial[0]));
  check(getNvProductSerialNumber() == (named ? serial : std::string("None")));
  // The GPIB address the instrument takes: the stored one when it is an address, else the default.
  static HostProcessorAssembly* host = new HostProcessorAssembly(nullptr);
  unsigned char address = 0xEE;
  const bool taken = host->ReadGPIBAddress(&address);
  check(address <= HostProcessorAssembly::maxGPIBAddress);
  check(taken == (image[NV_GPIB_ADDR] <= HostProcessorAssembly::maxGPIBAddress));
  check(address == (taken ? image[NV_GPIB_ADDR] : HostProcessorAssembly::defaultGPIBAddress));
}

// The domain name is stored whole: the expected image loses any bytes after its terminator.
void domainAndPassword(uint8_t* expected) {
  const std::string domain = storedText(expected, NV_DOMAIN_NAME, NV_DOMAIN_NAME_SIZE);
  check(ppmcGetNvDomainName() == domain && getNvDomainName() == domain);
  check(ppmcSetDomainName(domain.c_str()) == 0);
  std::fill(expected + NV_DOMAIN_NAME + domain.size(), expected + NV_DOMAIN_NAME + NV_DOMAIN_NAME_SIZE, 0);
  check(ppmcGetNvDomainName() == domain);

  const std::string digest = storedText(expected, NV_WEB_PASSWORD, NV_WEB_PASSWORD_SIZE);
  check(ppmcGetNvWebPassword() == digest && getNvPassword() == digest);
  // Only an empty field lets the empty password in; a new password is let in, another is not.
  check(ppmcCheckWebPassword("") == (digest.empty() ? 1 : 0));
  check(ppmcSetWebPassword("fuzz-pw") == 0);
  check(ppmcCheckWebPassword("fuzz-pw") == 1 && ppmcCheckWebPassword("fuzz-pW") == 0);
  char field[NV_WEB_PASSWORD_SIZE + 1];
  std::memcpy(field, expected + NV_WEB_PASSWORD, NV_WEB_PASSWORD_SIZE);
  check(ppmcNvWrite(field, NV_WEB_PASSWORD_SIZE, NV_WEB_PASSWORD) == 0);
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void bootLine(uint8_t* expected) {
  char text[BOOT_LINE_SIZE + 1];
  std::memcpy(text, expected, BOOT_LINE_SIZE);
  text[BOOT_LINE_SIZE] = 0;
  BootParams parsed{};
  bootLineParse(text, &parsed);
  check(isBootlineValid() == bootLineValid(text));

  check(initializeBootParams() == 0);
  // A clear password is kept as its digest from the first read on; the password still checks.
  const std::string clear = parsed.passwd;
  const std::string kept = ppmcGetNvFTPPassword();
  check(kept.size() < size_t(BOOT_PASSWORD_LEN));
  if (!clear.empty() && clear != kept) {
    check(kept.rfind("$h$", 0) == 0 && kept.size() == 19);
    check(ppmcCheckFTPPassword(clear.c_str()) == 1);
  }
  check(ppmcCheckFTPPassword(kept.empty() ? "x" : "") == 0);

  for (const char* t : {ppmcGetNvHostname(), ppmcGetNvRemoteHostName(), ppmcGetNvFTPUserName()})
    check(std::strlen(t) < size_t(BOOT_HOST_LEN));
  check(std::strlen(ppmcGetNvBootFilename()) < size_t(BOOT_FILE_LEN));
  ppmcGetNvIPAddress();
  ppmcGetNvSubnetMask();
  ppmcGetNvDefaultGateway();
  ppmcGetNvRemoteHostIPAddress();
  check(ppmcGetNvBootFlags() == ppmcGetBootParams()->flags);

  // The own name compares equal to itself in any letter case, and unequal to a longer one.
  const std::string own = ppmcGetNvHostname();
  check(compareHostname(own.c_str()) == 0);
  std::string upper = own;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (lower(upper) == lower(own)) check(compareHostname(upper.c_str()) == 0);
  if (!own.empty()) check(compareHostname((own + "x").c_str()) == -1);

  nvBootParamsLock();
  const BootParams first = *ppmcGetBootParams();
  nvBootParamsUnlock();
  // A record whose text does not fit the field is not stored at all.
  const int length = bootLineFormat(&first, nullptr, 0);
  check(length >= 0);
  const std::vector<UINT8> unsaved = board().nvram().contents();
  const int rc = nvSaveBootParams();
  const std::vector<UINT8> saved = board().nvram().contents();
  if (length > BOOT_LINE_SIZE) check(rc == -1 && saved == unsaved);
  else check(rc == 0);
  std::memcpy(expected, saved.data(), BOOT_LINE_SIZE);
  nvBootParamsForget();
  check(initializeBootParams() == 0);
  nvBootParamsLock();
  const BootParams second = *ppmcGetBootParams();
  nvBootParamsUnlock();
  if (length <= BOOT_LINE_SIZE && isBootlineValid()) check(tess::fuzz::sameRecord(first, second));
}

}  // namespace

int fuzzNvram(const uint8_t* data, size_t size) {
  sim::HostBoardIic& b = board();
  uint8_t image[NV_RAM_SIZE];
  std::memset(image, 0xFF, sizeof image);
  std::memcpy(image, data, std::min(size, sizeof image));
  for (int i = 0; i < NV_RAM_SIZE; ++i) b.nvram().poke(i, image[i]);
  check(eepromLibInit() == 0);
  nvBootParamsForget();

  readsAs(image);
  textFields(image);
  binaryFields(image);
  lanSettings(image);
  holds(image);
  uint8_t expected[NV_RAM_SIZE];
  std::memcpy(expected, image, sizeof expected);
  domainAndPassword(expected);
  bootLine(expected);
  // Nothing but the boot line and the domain name's tail changed.
  holds(expected);
  check(std::memcmp(expected + BOOT_LINE_SIZE, image + BOOT_LINE_SIZE, NV_DOMAIN_NAME - BOOT_LINE_SIZE) == 0);
  return 0;
}
