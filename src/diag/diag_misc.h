// The diagnostic unit's own services: its debug print, the screen dump in block form and the
// routines run by name from the command shell.
#pragma once
#include <cstdint>

#include "framework/happenings.h"

struct Drvr_Handle;
struct Is_Handle;
struct Nox_Block;
struct Nox_IntAlignStruct;

// Formats and logs its arguments only while the log threshold is 2 or more; 0, or 0x30011 when
// the logging call fails.
int diag_debugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
constexpr int DIAG_PRINT_FAILED = 0x30011;

// The shown screen (320 x 240) as a BMP file written to the driver as a definite-length block:
// "#", the number of size digits, the size, then the image.
HapCode custscpi_diagDispBMP(Drvr_Handle* driver);
HapCode custscpi_buildBlockDummy();
// "DIAG*, DIAGNOSTIC*".
HapCode diag_helpHeaders(Nox_Block* block);
HapCode diag_bist_trig_level_stat_q();
// Re-reads a W-series sensor's EEPROM: a continuous channel is switched to triggered around it.
HapCode diag_det_eepr_read(const Nox_IntAlignStruct* sfx);
void stop_processes_and_interrupts();
void chans(Is_Handle* is);
void dsp();
void dsp_resp(void*, void*, void*, uint16_t address);

// The display's double-buffer flag (DIAGnostic:DISPlay:DBUFF).
extern uint8_t double_buffer;

// Registers the routines above as shell commands (once).
void diag_addShellCommands();
