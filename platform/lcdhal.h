// The LCD-controller library: the board's controller (320 x 240 panel, 256-entry colour look-up
// table, bit-block-transfer engine) reached through its register block and display memory on
// the processor bus.
//
// Contract:
// - halAcquireController stores the configured bus addresses of display memory and the register
//   block (also into gpHalMemAddr and gpHalRegAddr) and returns non-zero; every other call
//   needs it first (before it, the configured addresses are used).
// - halInitController(0) checks the controller's identity and configuration checksum, starts
//   and waits for the pixel clock, sets the configured depth, loads the default look-up table
//   (a grey ramp) and clears display memory. It returns 0 on failure and records an error:
//   HAL_ERR_NOT_CONFIGURED (3) when no controller answers, HAL_ERR_CHECKSUM (4) when the
//   configuration checksum differs, HAL_ERR_CLOCK (5) when the clock does not lock.
// - Every wait on the controller is bounded: an engine that stays busy past HAL_BLT_TIMEOUT_MS
//   makes the blit call do nothing, return 0 and record HAL_ERR_BLT_TIMEOUT (7).
// - Offsets are byte offsets in display memory; the start address takes effect at the next
//   refresh (HalInfo::frameRate a second).
// - Not thread-safe: callers serialise (the display-list lock, or start-up before any drawing).
#pragma once
#include "platform/vxtypes.h"

struct HalInfo {
  UINT32 regAddr;
  UINT32 memAddr;
  UINT16 panelWidth, panelHeight;
  UINT16 bitsPerPixel;
  UINT16 frameRate;
  UINT32 configChecksum;
};
extern HalInfo halInfo;  // this board's configuration

extern UINT32 gpHalMemAddr;
extern UINT32 gpHalRegAddr;

constexpr int HAL_ERR_NONE = 0;
constexpr int HAL_ERR_NOT_CONFIGURED = 3;
constexpr int HAL_ERR_CHECKSUM = 4;
constexpr int HAL_ERR_CLOCK = 5;
constexpr int HAL_ERR_BLT_TIMEOUT = 7;
constexpr int HAL_BLT_TIMEOUT_MS = 50;

// One blit; the caller fills it on its stack.
struct BltInfo {
  UINT16 dstX, dstY;
  UINT16 width, height;
  UINT32 dstOffset;    // byte offset of the destination frame
  UINT32 fgColor, bgColor;
  UINT16 transparent;  // 1: zero source bits leave the destination
  UINT16 srcRow, srcBit;
  UINT32 srcOffset;    // display-memory source (CharColorExpandMoveBlt)
  UINT16 srcStride;    // bytes per source row (even)
};

int halAcquireController(UINT32* memAddr, UINT32* regAddr);
int halInitController(UINT32 flags);
// The recorded error code; its text is copied into buffer (NUL-ended, at most size bytes).
int halGetLastError(char* buffer, int size);

// 0 when the engine serves the current depth (8 or 16 bits per pixel), else non-zero.
int InitBlt(UINT32 memAddr, UINT32 regAddr);
// Each returns 1, or 0 when the engine stayed busy (error recorded).
int SolidFillBlt(const BltInfo* request);
// Source rows are whole 16-bit words, `sourceStride` bytes apart; in each byte pair the second
// byte holds the first eight pixels, most significant bit first.
int ColorExpandBlt(const BltInfo* request, const UINT8* source, int sourceStride);
int CharColorExpandMoveBlt(const BltInfo* request);

void SetLutEntry(int index, UINT8 red, UINT8 green, UINT8 blue);
void GetLutEntry(int index, UINT8* red, UINT8* green, UINT8* blue);
// `count` entries from `first`, each a red, green, blue triple.
void SetLut(const UINT8* rgb, int first, int count);

UINT32 GetBitsPerPixel();
UINT32 GetPanelWidth();
UINT32 GetPanelHeight();
UINT32 GetStride();
UINT32 GetMemSize();
void UpdateStartAddress(UINT32 offset);
UINT32 GetStartAddress();
UINT32 GetSwivelViewMode();

// Writes `count` copies of a 16-bit value from a display-memory byte offset on.
void halWriteDisplay16(UINT32 offset, UINT16 value, UINT32 count);
