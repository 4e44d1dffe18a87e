// The host board's peripheral FPGA: slave-parallel configuration through GPIO port 0 (PROGRAM
// out, INIT and DONE in) and external bus bank 4, bitstream files, and the demultiplexer of its
// shared interrupt line.
#pragma once
#include "platform/vxtypes.h"

constexpr UINT32 FPGA_PROGRAM = 0x00400000;
constexpr UINT32 FPGA_INIT = 0x00000100;
constexpr UINT32 FPGA_DONE = 0x04000000;
constexpr UINT32 FPGA_CONFIG_BASE = 0x60000000;
constexpr int FPGA_INT_VEC = 31;

// 0 when the FPGA reports DONE, -1 otherwise. GPIO output enable, chip control 0 and the bank-4
// settings are restored on every path. One configuration at a time (callers serialise).
int fpgaConfig(const unsigned char* data, int length);
// Reads a whole bitstream file of the flash file system and configures with it; -1 on any
// failure (name refused, open, size, memory, read, configuration).
int fpgaLoad(const char* file);

int fpgaIntLibInit();
// -1 before fpgaIntLibInit, without memory, or when the common handler cannot be attached.
int fpgaIntConnect(void (*routine)(int), int argument);
// Removes every node with this routine and argument: 0 when one was removed, else -1.
int fpgaIntDisconnect(void (*routine)(int), int argument);
// The common handler (interrupt level): calls each connected routine in connection order.
void fpgaInt();
