// The host board's 8 MB application flash (AMD command set, 16-bit bus, 0xFF800000..0xFFFFFFFF,
// 128 sectors of 64 KB, sector 127 the boot ROM): the device-level writer, the sector API, the
// S-record parsers, the image loaders and the programming task "tProg".
//
// The device has no lock of its own: every device operation here (erase, write, auto-select,
// sector reads) holds one writer mutex, so an update, a diagnostic command and "tProg" never
// interleave on the device. Loaders print their messages on standard error.
#pragma once
#include <mutex>
#include <string>

#include "platform/msgq.h"
#include "platform/vxtypes.h"

constexpr UINT32 FLASH_BASE = 0xFF800000;
constexpr UINT32 FLASH_SIZE = 0x00800000;
constexpr UINT32 FLASH_SECTOR_SIZE = 0x10000;
constexpr int FLASH_SECTORS = 128;
constexpr UINT32 FLASH_BOOT_SECTOR = 0xFFFF0000;

// Loader result codes.
constexpr int FLASH_SREC_READ = 0xFF00, FLASH_SREC_CHECKSUM = 0xFF01, FLASH_SREC_INCOMPLETE = 0xFF03,
              FLASH_SREC_OUTPUT_FULL = 0xFF05, FLASH_SREC_ADDRESS = 0xFF07, FLASH_NOT_SREC = 0xFF09,
              FLASH_BAD_NAME = 0xFF0B, FLASH_OPEN = 0xFF0C, FLASH_SIZE_FAIL = 0xFF0D,
              FLASH_NO_MEMORY = 0xFF0E, FLASH_SHORT_READ = 0xFF0F, FLASH_BOOT_SIZE = 0xFF10,
              FLASH_ODD_COUNT = 0xFF20, FLASH_ODD_ADDRESS = 0xFF21, FLASH_RANGE = 0xFF22,
              FLASH_ERASE_FAIL = 0xFF23, FLASH_PROGRAM_FAIL = 0xFF24;

// Settings of the writer: the sector-erase time-out.
struct FlashSettings {
  int eraseTimeoutMs = 12000;
};
void flashSettingsSet(const FlashSettings& settings);
FlashSettings flashSettingsGet();

// The writer mutex (recursive). Hold it around a read-modify-write of the device.
std::recursive_mutex& flashDeviceMutex();

// A file name from a caller resolved inside the flash file system ("/tffs"): relative names and
// "/tffs/..." are taken; "..", other absolute names and names through a symbolic link are
// refused (false).
bool flashFileName(const char* name, std::string& resolved);

// Device level; `base` is the device's bus address.
void flwAmdUnlockSeq(UINT32 base);
void flwAmdReset(UINT32 base);
void flwAmdAutoSelectMode(UINT32 base);
UINT16 flwAmdVendorIdGet(UINT32 base);
UINT16 flwAmdDevIdGet(UINT32 base);
void flwAmdUnlockBypass(UINT32 base);
void flwAmdUnlockBypassReset(UINT32 base);
int flwAmdChipErase(UINT32 base);
bool flwSectorIsErased(UINT32 base, int sector);
int flwAmdSectorErase(UINT32 base, int first, int count);
// `data` holds the bytes as they lie in memory (the processor's order, most significant first).
int flwAmdWrite(UINT32 base, UINT32 address, const unsigned short* data, int bytes);
UINT32 flwAmdSectorAddrGet(int n);
int flwAmdSectorNumGet(UINT32 base, UINT32 address);

// Sector level on the application flash.
UINT32 flashSectorAddrGet(int n);
int flashSectorNumGet(UINT32 address);
int flashSectorDataGet(int n, void* buffer);
int flashSectorErase(int first, int count);
int flashWrite(UINT32 address, const void* data, int bytes);

// S-records.
// Decodes one record of `length` characters: 0x5330 + type on success (address and data filled;
// `data` takes up to 255 bytes), 0xFF00 unknown type or incomplete, 0xFF01 checksum, 0xFF09 not
// an S-record.
int srecDecode(const char* record, int length, UINT32* address, UINT8* data, int* dataLength);
int hexFileProc(int fd, unsigned int* minAddr, unsigned int* maxAddr, unsigned char* buffer);
// The same with the buffer's capacity: a record that would land outside it fails (0xFF00).
int hexFileProc(int fd, unsigned int* minAddr, unsigned int* maxAddr, unsigned char* buffer,
                size_t capacity);
// Stream parsers; `outLength` is the output's capacity on entry and the bytes stored on return.
int SrecParse(const char** pointer, int* length, unsigned char* out, int* outLength,
              unsigned int* nextAddress);
int flashProgSRecParse(const char** p1, int* len1, const char** p2, int* len2,
                       unsigned int* startAddress, unsigned char* out, int* outLength);

// Loaders. An empty or null name prompts on the console when `fromShell` (the shell commands);
// any other caller gets 0xFF0C.
int bootromLoad(const char* file, bool fromShell = false);
int flashLoad(unsigned int address, const void* data, int bytes);
int flashLoadFromFile(const char* file, unsigned int address, bool fromShell = false);

// Programming task.
int flashProgStart(int* task, MSG_Q_ID* commands, MSG_Q_ID* replies);
void flashProgDelete(int task, MSG_Q_ID commands, MSG_Q_ID replies);
STATUS flashProgSendStart(MSG_Q_ID commands, unsigned int address, unsigned int length, int timeout);
// `data` must lie in bus memory (platform/busmem.h): its 32-bit bus address is the message's data
// word. ERROR for data outside it.
STATUS flashProgSendData(MSG_Q_ID commands, unsigned int address, const void* data, unsigned int count,
                         int timeout);
STATUS flashProgSendFinish(MSG_Q_ID commands, int timeout);
STATUS flashProgSendAbort(MSG_Q_ID commands, int timeout);
int flashProgReceive(MSG_Q_ID replies, UINT32* code, UINT32* a, UINT32* b, int timeout);

// Registers the loaders and service routines as shell commands.
void flashShellCommandsAdd();
