// Developer commands for one acquisition board's DSP link and flash, run by name on the debug
// console. They compose the link's and the flash driver's own operations and log the outcome;
// nothing else in the firmware calls them.
//
// Link commands take the channel (0 board A, 1 board B) and use the link of that channel's board
// controller; they fail (false or null) when the channel has no controller. Flash commands take
// the channel as a byte (0 board A, any other value board B) and do nothing without the board.
// The flash commands that bypass the driver lock (FlashMultiByteProgram, FlashEraseSector,
// FlashTestAllSector) must not run while another task works on the same flash.
#pragma once
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/DAPMsg.h"

class DAPAssembly;

// The board controller of a channel, null when there is none. The one way these commands reach
// a controller.
DAPAssemblyCtrl* GetDAPCtrl(int channel);
// The board of a flash command's channel byte, null when there is none. The one way these
// commands reach a board.
DAPAssembly* GetDAPAssembly(unsigned char channel);

// Sends one message of that type one-way (size from the type; 0x4000 carries 0xDEADBEEF).
bool DAPHostToDSPCtrlTestTxMsg(int channel, DAPMsg::MsgType type);
// Waits (up to the link's reply time-out) for the next message the DSP sends, logs its type at
// level 4 and frees it; false when none came.
bool DAPHostToDSPCtrlTestRxMsg(int channel);
// Sets the DSP block (address, count), then reads it; the reply (type 0x8002) or null. The
// caller frees the reply.
DAPMsg* DAPHostToDSPCtrlBlockMsgPeek(int channel, UINT32 address, UINT32 count);
// Reads `count` words at DSP address 0 and checks that word i holds i; false only when the read
// itself failed.
bool DAPHostToDSPCtrlBlockMsgRead(int channel, UINT32 count);
// Writes the words 0 .. count - 1 at DSP address 0.
bool DAPHostToDSPCtrlBlockMsgWrite(int channel, UINT32 count);
// Writes `count` words at the DSP address: the value first, zeros after it.
bool DAPHostToDSPCtrlBlockMsgPoke(int channel, UINT32 address, UINT32 value, UINT32 count);
// Write then read of `count` words, timed; the read's result.
bool DAPHostToDSPCtrlBlockMsgTest(int channel, UINT32 count);
bool DAPHostToDSPCtrlDisableInterrupt(int channel);
bool DAPHostToDSPCtrlEnableInterrupt(int channel);
// The file name resolves inside the flash file system volume only.
bool DAPHostToDSPCtrlCopyImageToFlash(int channel, const char* fileName, unsigned long sector);
bool DAPHostToDSPCtrlLoadImageFromFlash(int channel);
// Logs the DSP's host-DMA and acquisition-DMA statistics; false as soon as an exchange fails.
bool DAPShowDMAInfo(int channel);
// Logs the link's seven error counters.
bool DAPShowDMAErrors(int channel);

void FlashByteWrite(unsigned char channel, unsigned long address, unsigned char data);
void FlashMultiByteProgram(unsigned char channel, unsigned long address, unsigned char first, unsigned char second,
                           unsigned char third);
void FlashByteRead(unsigned char channel, unsigned long address);
void FlashEraseSector(unsigned char channel, unsigned long first, unsigned long count);
void FlashEraseChip(unsigned char channel);
void FlashGetManuID(unsigned char channel);
void FlashGetDeviceID(unsigned char channel);
// Programs 0xAB 0xCD 0xEF at offset + i x 0x20000 for i = 0 .. 63.
void FlashTestAllSector(unsigned char channel, unsigned long offset);

// Registers every command above on the debug console. Each answers "value = N = 0xN" with its
// result (1/0 for true/false; GetDAPCtrl 1 when the controller exists); the peek prints the
// words it read before it frees them.
void dapShellCommandsAdd();
