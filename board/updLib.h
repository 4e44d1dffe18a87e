// The boot image table (four prioritised entries at NVRAM offset 270) and the firmware image
// header of the application flash. Entries are 32-bit, most significant byte first: priority in
// bits 31-24 (1 highest .. 4; anything else is empty), the image address without its top byte
// in bits 23-0 (the address is the entry OR 0xFF000000).
//
// Only updTableSet and updEepromInit write the stored table; every other function works on the
// caller's copy, or reads the stored table when given none.
#pragma once
#include "platform/vxtypes.h"

constexpr UINT32 UPD_MAGIC = 0x424F4F54;  // "BOOT"
constexpr UINT32 UPD_VERSIONED = 0x04C795BA;

// Image header fields (byte offsets).
constexpr int UPD_HDR_MAGIC = 0, UPD_HDR_KIND = 4, UPD_HDR_ENTRY = 8, UPD_HDR_CHECKSUM = 12,
              UPD_HDR_START = 16, UPD_HDR_END = 20, UPD_HDR_VERSION = 24, UPD_HDR_IMAGE_VERSION = 28,
              UPD_HDR_DATE = 44, UPD_HDR_DESCRIPTION = 76;

// Initialises the board area of the NVRAM once: when the boot-valid marker (0x69, 0x96 at 264)
// is missing, writes 0x80, 0x00, 0x08, 0x08 at 266 and 0xFF over 270 to 511, then the marker.
// 0 when done or already done, 1 on an NVRAM error (the marker is then not written).
int updEepromInit();

// 0, or -1 on an NVRAM failure.
int updTableGet(unsigned char table[16]);
int updTableSet(const unsigned char table[16]);
// Prints the four entries of `table`, or of the stored table when null.
void updTableShow(const unsigned char* table);
// 3 for an index outside 0-3, else 0.
int updClearEntry(int index, unsigned char table[16]);
// Renumbers the valid entries 1, 2, ... in priority order (index order among equals), clears the
// others; returns the number of valid entries.
int updTableClean(unsigned char table[16]);
// 2 when four entries are valid; otherwise shifts the priorities at or below `priority` down one
// and puts the address in the first empty slot; 0.
int updAddEntry(unsigned int address, int priority, unsigned char table[16]);
int updIndexGet(unsigned int address, const unsigned char table[16]);
unsigned int updAddrGet(int index, const unsigned char table[16]);
int updPriorityGet(int index, const unsigned char table[16]);

// `header` is the image's first byte in memory, the image following it (the whole image is
// summed). 0 when the checksum rule holds, else -1.
int updTestChecksum(const unsigned char* header, int wordMode);
// The image size for a valid image, else 0. `available` bounds what may be read from `header`:
// an end offset beyond it makes the image invalid.
unsigned int updCodeValidate(const unsigned char* header, UINT64 available = ~UINT64{0});
// `baseAddress` is printed as the image's address.
int updImageShow(const unsigned char* header, unsigned int baseAddress = 0);
// The header checks on an image in the application flash (read through the bus).
unsigned int updFlashCodeValidate(unsigned int address);
void updShowAll();
// Drops entries whose images are invalid or overlap [start, start + length) widened to 64 KB
// sectors; -1 (nothing changed) when that range leaves 0xFF800000..0xFFFEFFFF, else the number of
// valid entries left.
int updCheckRange(unsigned int start, int length, unsigned char table[16]);
