// The boot line kept at NVRAM offset 0 and its typed accessors.
//
// A working copy (nvBootParams) is parsed from the NVRAM on first use. Setters serialise on
// nvRamBootParamsSem, change the copy and write the whole line back; when that write fails they
// return -1 and leave both the copy and the stored line as they were before the call (the old
// bytes are written back where the write got part-way). Text setters refuse (-1) values with
// blanks or control characters, which would split the line into other fields.
//
// Text getters return the field in a buffer of the calling task, valid until that task's next
// call of the same getter. All calls block only on the boot-line semaphore and on bounded EEPROM
// accesses; not callable from interrupt context.
#pragma once
#include "board/bootLine.h"
#include "platform/vxtypes.h"

// Reads and parses the stored line and creates the semaphore; 0, or -1 when the NVRAM cannot be
// read (the copy stays uninitialised and the next accessor tries again).
int initializeBootParams();
// Drops the working copy, so the next accessor parses the stored line again (after the line was
// written by other means, such as a raw NVRAM write).
void nvBootParamsForget();
// true when the stored text parses to its end.
bool isBootlineValid();
// Formats the working copy and writes it as 255 bytes at offset 0; -1, and the stored line left
// as it was, when the text is longer than 255 characters.
int nvSaveBootParams();
int nvBootParamsLock();
int nvBootParamsUnlock();
// The shared working copy; hold nvBootParamsLock while reading it.
BootParams* ppmcGetBootParams();

const char* ppmcGetNvHostname();
const char* ppmcGetNvRemoteHostName();
const char* ppmcGetNvFTPUserName();
// The stored form of the FTP password: a keyed digest ("$h$" and 16 hex digits) once set here,
// "" when none is stored. Never the password itself.
const char* ppmcGetNvFTPPassword();
const char* ppmcGetNvBootFilename();
// The address part of e= (at most 15 characters before any ':'), as ipAddrStringToInt gives it.
UINT32 ppmcGetNvIPAddress();
// The 8 hex digits after ':' in e=; 0 when there is no ':'.
UINT32 ppmcGetNvSubnetMask();
UINT32 ppmcGetNvDefaultGateway();
UINT32 ppmcGetNvRemoteHostIPAddress();
int ppmcGetNvBootFlags();

// Copy at most 19 characters (159 for the boot file).
int ppmcSetHostname(const char* name);
int ppmcSetRemoteHostName(const char* name);
int ppmcSetFTPUserName(const char* name);
// Stores the keyed digest of the first 19 characters ("" stores no password).
int ppmcSetFTPPassword(const char* password);
int ppmcSetBootFilename(const char* name);
// Writes the dotted address and keeps an existing mask suffix.
int ppmcSetIPAddress(UINT32 addr);
// e= becomes "address:%08x", or the address alone for mask 0.
int ppmcSetSubnetMask(UINT32 mask);
int ppmcSetDefaultGateway(UINT32 addr);
int ppmcSetRemoteHostIPAddress(UINT32 addr);
int ppmcSetBootFlags(int flags);
// Clears `bits` of the flags in the working copy only (run-time flags such as "use DHCP"); the
// stored line is not written.
void nvBootParamsFlagsClear(int bits);

// 1 when `candidate` is the stored FTP password (exact, case-sensitive), else 0. A line written
// by other means may hold the password in the clear; it is then compared as it stands.
int ppmcCheckFTPPassword(const char* candidate);

// The boot-line fields as the LAN manager and the boot-parameter commands reach them.
class BootParamsCtrl {
 public:
  const char* GetHostName() const { return ppmcGetNvRemoteHostName(); }
  int SetHostName(const char* name) { return ppmcSetRemoteHostName(name); }
  UINT32 GetHostIPAddress() const { return ppmcGetNvRemoteHostIPAddress(); }
  int SetHostIPAddress(UINT32 addr) { return ppmcSetRemoteHostIPAddress(addr); }
  const char* GetUserName() const { return ppmcGetNvFTPUserName(); }
  int SetUserName(const char* name) { return ppmcSetFTPUserName(name); }
  const char* GetPassword() const { return ppmcGetNvFTPPassword(); }
  int SetPassword(const char* password) { return ppmcSetFTPPassword(password); }
  const char* GetFileName() const { return ppmcGetNvBootFilename(); }
  int SetFileName(const char* name) { return ppmcSetBootFilename(name); }
  int GetFlags() const { return ppmcGetNvBootFlags(); }
  int SetFlags(int flags) { return ppmcSetBootFlags(flags); }
};
