// Driver of the host processor's on-chip IIC controller (registers at 0xEF600500): single master
// transfers of one to four bytes. Addresses are 8-bit, write form (bit 0 clear).
//
// All calls return 0 or -1, may block for at most 10 ticks on the bus mutex plus a bounded
// number of status polls, and must not be called from interrupt context.
#pragma once
#include "platform/vxtypes.h"

constexpr UINT32 IIC0_BASE = 0xEF600500;
constexpr UINT32 IIC0_MDBUF = IIC0_BASE + 0x00;
constexpr UINT32 IIC0_LMADR = IIC0_BASE + 0x04;
constexpr UINT32 IIC0_HMADR = IIC0_BASE + 0x05;
constexpr UINT32 IIC0_CNTL = IIC0_BASE + 0x06;
constexpr UINT32 IIC0_MDCNTL = IIC0_BASE + 0x07;
constexpr UINT32 IIC0_STS = IIC0_BASE + 0x08;
constexpr UINT32 IIC0_EXTSTS = IIC0_BASE + 0x09;
constexpr UINT32 IIC0_LSADR = IIC0_BASE + 0x0A;
constexpr UINT32 IIC0_HSADR = IIC0_BASE + 0x0B;
constexpr UINT32 IIC0_CLKDIV = IIC0_BASE + 0x0C;
constexpr UINT32 IIC0_INTRMSK = IIC0_BASE + 0x0D;
constexpr UINT32 IIC0_XFRCNT = IIC0_BASE + 0x0E;
constexpr UINT32 IIC0_XTCNTLSS = IIC0_BASE + 0x0F;

constexpr UINT8 IIC_STS_PENDING = 0x01;
constexpr UINT8 IIC_STS_ERROR = 0x04;
constexpr UINT8 IIC_STS_CLEAR = 0x08;
constexpr UINT8 IIC_CNTL_START = 0x01;
constexpr UINT8 IIC_CNTL_READ = 0x02;
constexpr UINT8 IIC_MDCNTL_FLUSH = 0x02;
constexpr UINT8 IIC_MDCNTL_MODE = 0x40;

// Status reads a transfer may take before it is abandoned.
constexpr int IIC_COMPLETE_POLLS = 5000;
// Ticks any operation waits for the bus mutex.
constexpr int IIC_SEM_TIMEOUT = 10;

// Creates the bus mutex (once; later calls return 0).
int iicLibInit();
// Sets the controller up for the OPB clock; -1 (controller untouched) above 60 MHz.
int sysIICInit();
int iicRead(unsigned char address, int length, unsigned char* data);
int iicWrite(unsigned char address, int length, const unsigned char* data);
// 0 when the device at `address` acknowledges a one-byte read.
int iicDevCheck(unsigned char address);
