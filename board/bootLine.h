// The boot line: the boot-parameter text
//   "device(unit,processor)host:file e=addr[:mask] b=... h=... g=... u=... pw=... f=0x.. tn=... s=... o=..."
// and its record. Values hold no blanks; widths include the terminator.
#pragma once
#include "platform/vxtypes.h"

constexpr int BOOT_DEV_LEN = 40;
constexpr int BOOT_HOST_LEN = 20;
constexpr int BOOT_FILE_LEN = 160;
constexpr int BOOT_ADDR_LEN = 50;
constexpr int BOOT_HOST_ADDR_LEN = 30;
constexpr int BOOT_USR_LEN = 20;
constexpr int BOOT_PASSWORD_LEN = 20;
constexpr int BOOT_TARGET_LEN = 20;
constexpr int BOOT_OTHER_LEN = 80;
constexpr int BOOT_LINE_SIZE = 255;

// Boot flags.
constexpr int BOOT_FLAG_DEVELOPMENT = 0x1000;  // start the debug agent, not the application
constexpr int BOOT_FLAG_DHCP = 0x40;            // run-time working copies only

struct BootParams {
  char bootDev[BOOT_DEV_LEN];
  int unitNum;
  int procNum;
  char hostName[BOOT_HOST_LEN];
  char bootFile[BOOT_FILE_LEN];
  char ead[BOOT_ADDR_LEN];         // e=  own address, optionally ":" and the mask in hex
  char bad[BOOT_ADDR_LEN];         // b=  backplane address
  char had[BOOT_HOST_ADDR_LEN];    // h=  boot host address
  char gad[BOOT_HOST_ADDR_LEN];    // g=  gateway
  char usr[BOOT_USR_LEN];          // u=
  char passwd[BOOT_PASSWORD_LEN];  // pw=
  int flags;                       // f=
  char targetName[BOOT_TARGET_LEN];  // tn=
  char startupScript[BOOT_OTHER_LEN];  // s=
  char other[BOOT_OTHER_LEN];          // o=
};

// Clears the record and fills it from `text`. Returns the position where parsing stopped: the
// end of the text when all of it was understood, else the start of the first item that was not
// (an unknown key, a value too long for its field, a malformed device or host part). Fields
// parsed before that point are kept. Never writes past a field.
const char* bootLineParse(const char* text, BootParams* params);
// true when `text` parses to its end.
bool bootLineValid(const char* text);
// The text of a record: empty fields are left out, flags only when non-zero ("f=0x%x"). Writes at
// most size - 1 characters and a terminator; returns the full length the text would have.
int bootLineFormat(const BootParams* params, char* buf, int size);
// true when `value` may be stored in a boot-line field: no blank or control character (which
// would split or end the line), and for the host name no ':' or '(' either.
bool bootLineValueSafe(const char* value, bool hostName = false);
