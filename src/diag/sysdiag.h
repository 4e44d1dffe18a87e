// System diagnostics: the firmware's version stamps, the power-up memory defaults, the heap check
// and the trap routines run by name from the command shell.
#pragma once
#include "platform/memPartLib.h"

// Version texts, each into a caller buffer of at least 12 bytes.
void version_getVersion(char* buffer);
void version_getDate(char* buffer);
void version_getTime(char* buffer);
bool version_isPrototype();
int version_batteryOption_q();

// Version ordering: by length (the shorter is lower), then byte-wise; -1, 0 or 1.
int version_compare(const char* a, const char* b);
// One row of a version table: a text of up to 11 characters and its value. A table is sorted by
// version_compare and ended by a row whose text is ".".
struct VersionRow {
  char text[12];
  int value;
};
int version_lookup(const char* version, const VersionRow* table);

// Retained service variables and their power-up defaults.
extern int firstTimePowerUp;
extern int powerUpAfterDownload;
extern char virr_date[12];
extern char virr_time[12];
extern unsigned first_word_in_data_segment;
extern int backlight_duty_cycle;
extern int contrast_duty_cycle;
extern char serv_vers_syst_copy[8];
extern char serv_vers_proc_copy[8];
extern char serv_snum_copy[16];
extern char serv_opt_copy[64];
extern unsigned short QXIB_address_copy;
extern unsigned _batteryCheckValue;
void memoryInit();

// Heap check over a partition of the platform's partition library (null: the system
// partition); the bounds are bus addresses. Host malloc memory is not walked.
void memCheckSetup(void* partition, const void* lowest, const void* highest);
void memCheck(const char* file, int line);
void memCheckTest();

// Trap routines (shell commands).
[[noreturn]] void virr_assert(const char* expr, const char* file, int line);
[[noreturn]] void amb_debug_assert(const char* expr, const char* file, int line);
void Exception_Handler(unsigned pc, unsigned vector, unsigned status, unsigned* frame);
void Spurious_Interrupt();
void Hardware_Interrupt();
[[noreturn]] void cleanup(int status);
// The text virr_assert repeats (test access).
void virr_formatAssert(char* buffer, const char* expr, const char* file, int line);
