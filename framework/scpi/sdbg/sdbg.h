// The SCPI traffic debugger ("sdbg"): a tee between one connection's SCPI parser and its driver.
//
// sdbg_open returns a driver handle of the usual form (Drvr_Handle: character reader, seventeen
// operations, layer context) that forwards every operation to the wrapped driver unchanged and, on
// the way, records what is read and written during each program message unit:
//   - error context: the parser marks the failing position (markHappening) and asks for the
//     recorded input as text (getTraceText) for the error message;
//   - traffic trace: at the end of each unit (unitDone) the record goes to the raw-data callback,
//     by default the formatter below, which turns the units of one program message into at most
//     line count - 1 lines and hands them to the "FormattedSCPIData" callback.
// Recording is one byte per character (a few values as '~' and a letter), at most 79 characters
// per direction and unit; block reads are summarised by their length, never copied.
//
// Parameters of a unit whose header ends in the keyword PASS or PASSWORD (with or without a
// numeric suffix) are recorded as '*', one per byte, so neither a trace nor an error text ever
// shows a password.
//
// All state is per debugger (one per connection) and touched only by the connection's task;
// sdbg_setMode may be called from any task: it only posts the new mode, which the connection's
// task takes up at its next call into the debugger. Nothing here blocks, and recording never
// allocates.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "framework/module.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

struct MemMgr;

// Revision of the debugger module.
inline constexpr const char sdbgRevision[] = "@(#)NOX Rev: 4.05.02; Scpi Debugger Rev 3.10";

// ---- text buffers ----

enum : int16_t { SDBGB_EMPTY = 0, SDBGB_TEXT = 1, SDBGB_FULL = 2 };

// One text buffer: bytes start..end may be written; the byte at end is overwritten by the
// terminating NUL, so a buffer shows at most (end - start) characters.
struct SdbgBuffer {
  char* start;
  char* write;
  char* end;
  int16_t state;   // SDBGB_*
};

// Sets a buffer over `size` bytes of `storage` (size >= 1), empty and NUL-terminated.
void sdbgb_init(SdbgBuffer* buffer, char* storage, size_t size);
// Recomputes the state; a write position past the end is pulled back to the end (full).
void sdbgb_updateBufferState(SdbgBuffer* buffer);
// Records one read or written value (a byte or a pseudo-character) in the recording encoding:
// 10 "~l", '~' "~~", LEX_END "~^", LEX_NL_END "~n", LEX_GET "~g", LEX_DCAS "~d", LEX_EOF "~e",
// LEX_UNTERM and LEX_INTERRUPT nothing, other values below 32 or above 262 '$', bytes as
// themselves. Nothing when full. Returns the number of bytes that the value took (0 to 2).
int sdbgb_addChar(SdbgBuffer* buffer, int16_t value);
// Copies as much of data as fits; nothing when full.
void sdbgb_appendBlock(SdbgBuffer* buffer, const char* data, int32_t length);
// Formats with printf rules (results are cut at 31 characters) and appends.
void sdbgb_appendStr(SdbgBuffer* buffer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// ---- the record of one unit ----

struct SdbgRecord {
  SdbgBuffer* input;    // what the parser read
  SdbgBuffer* output;   // what it wrote
  char* mark;           // the marked character of the input text, or null
  HapCode code;         // the first happening of the unit, hap_OK when none
  uint8_t newMessage;   // 1 when the unit ended its program message
};

// Two buffers of `bufferSize` bytes each, from the manager; null when memory runs out.
SdbgRecord* sdbgb_alloc(MemMgr* memMgr, size_t bufferSize);
void sdbgb_free(MemMgr* memMgr, SdbgRecord* record);
// Empties both buffers and clears mark, code and flag.
void sdbgb_reset(SdbgRecord* record);

// Writes the marker text of a recorded escape letter ("<NL>", "~", "<END>", "<NL+END>", "<GET>",
// "<DCAS>", "<EOF>") into out (room for 16 bytes) and returns its length; an unknown letter gives
// "" and 0.
int sdbgf_formatTranslateMsg(char letter, char* out);

// Appends a recorded text to the buffer with every escape pair expanded to its marker text and
// "<Err>" after the marked byte (mark may be null); bytes beyond 7-bit ASCII become "\\xHH". A
// lone '~' at the end expands to nothing. The buffer is left NUL-terminated.
void sdbgf_formatExpandMarkers(const char* text, const char* mark, SdbgBuffer* buffer);

// ---- formatted lines ----

struct SdbgLines {
  char** lines;        // `count` texts of `width` bytes each
  int16_t inputLine;   // receives the input ("> ")
  int16_t markLine;    // receives the caret ("? ")
  int16_t outputLine;  // receives the response ("< ")
  int16_t inUse;       // lines 0 .. inUse - 1 are delivered
  int16_t count;
  int16_t width;
};

SdbgLines* sdbgf_mallocFormattedData(MemMgr* memMgr, int16_t count, int16_t width);
void sdbgf_freeFormattedData(MemMgr* memMgr, SdbgLines* lines, int16_t count);
void sdbgf_resetFormattedData(SdbgLines* lines);

// Line primitives: a line never holds more than width - 1 characters.
void sdbgf_lineAddChar(const SdbgLines* lines, char* line, char character);
void sdbgf_lineAppend(const SdbgLines* lines, char* line, const char* text);
void sdbgf_lineSet(const SdbgLines* lines, char* line, const char* first, const char* second);
// Index of a fresh line: the next one while the table has room, then always the last line,
// which is never delivered.
int16_t sdbgf_nextLine(SdbgLines* lines);
void sdbgf_deleteLine(SdbgLines* lines, int16_t index);

// ---- callbacks ----

// "RawSCPIData": called at the end of each unit in mode 0 with the finished record.
using Sdbg_RawDataFn = void (*)(Drvr_Handle* tee, SdbgRecord* record, void* argument);
// "FormattedSCPIData": the lines of one program message; valid only during the call.
using Sdbg_FormattedDataFn = void (*)(char** lines, int16_t count, void* argument);

// The formatter's raw-data callback (installed by sdbg_open when lines are configured).
void sdbgf_rawSCPIData(Drvr_Handle* tee, SdbgRecord* record, void* argument);
void sdbgf_formatRecord(Drvr_Handle* tee, SdbgLines* lines, SdbgRecord* record);
void sdbgf_deliverLines(Drvr_Handle* tee, SdbgLines* lines);

// ---- the debugger ----

// Modes: 0 records and traces, 1 passes through without recording, 2 records (error context
// only) and discards each record.
enum : int16_t { SDBG_MODE_TRACE = 0, SDBG_MODE_PASS = 1, SDBG_MODE_QUIET = 2 };

// The debugger's own operations; each takes the tee handle first.
struct SdbgOps {
  void (*markHappening)(Drvr_Handle* tee, HapCode code);                        // 0
  int (*getTraceText)(Drvr_Handle* tee, SdbgBuffer* buffer);                    // 1
  void (*unitDone)(Drvr_Handle* tee, uint8_t newMessage);                       // 2
  void (*setMode)(Drvr_Handle* tee, int16_t mode);                              // 3
  void (*close)(Drvr_Handle* tee);                                              // 4
  Nox_Function (*getFunction)(Drvr_Handle* tee, const char* name, void** argumentOut);  // 5
  void* (*getHandle)(Drvr_Handle* tee, const char* name);                       // 6
  HapCode (*registerFunction)(Drvr_Handle* tee, const char* name, Nox_Function function,
                              void* argument);                                  // 7
  HapCode (*registerHandle)(Drvr_Handle* tee, const char* name, void* handle);  // 8
};

// Where a unit's parameters stand for the password mask (see the top of this file).
struct SdbgMaskState {
  uint8_t phase;       // 0 before the header, 1 in the header, 2 in the parameters
  uint8_t masking;     // 1 while the parameters are recorded as '*'
  uint8_t quote;       // the open quote character in the parameters, 0 for none
  uint8_t keywordLength;  // 16 once the keyword is longer than the area
  char keyword[16];    // the header's last keyword, upper case; longer ones are cut
};

// Kept in the tee handle's layer context.
struct SdbgContext {
  SdbgOps ops;
  MemMgr* memMgr;
  Drvr_Handle* wrapped;
  const Drvr_Vectors* wrappedVectors;
  int32_t blockLength;         // -1 when no block read is being summarised
  void* hapReporter;           // "hapreporter": an HrScpiHandle, or null
  int16_t mode;
  std::atomic<int16_t> requestedMode;  // posted by sdbg_setMode, taken up by the owner task
  SdbgRecord* record;
  SdbgLines* lines;
  Sdbg_RawDataFn rawData;
  void* rawDataArgument;
  Sdbg_FormattedDataFn formattedData;
  void* formattedDataArgument;
  Drvr_Vectors* vectors;       // the tee's own table
  int lastWidth;               // bytes the last recorded input value took, for ungetChar
  SdbgMaskState mask;
  SdbgMaskState maskBefore;    // before the last value read, for ungetChar
};

// The debugger of a tee handle, or null for a null handle or one without a debugger.
SdbgContext* sdbg_context(Drvr_Handle* tee);

// A tee over `driver` with formatted lines of `width` bytes, `count` of them (both non-zero;
// otherwise records go nowhere until a raw-data callback is registered). `newHandle` must be 1:
// the tee is a handle of its own and the driver's handle is left untouched. Null (nothing kept)
// for a null manager or driver, a negative width or count, another form, or no memory.
Drvr_Handle* sdbg_open(MemMgr* memMgr, Drvr_Handle* driver, int newHandle, int16_t width,
                       int16_t count);

// Points the tee's character reader and vector slots 1 to 7 at the recording operations.
void sdbg_installTee(Drvr_Handle* tee);

// The operations of SdbgOps, callable directly.
void sdbg_markHappening(Drvr_Handle* tee, HapCode code);
// The trace text of the unit for an error string: the input with "<Err>" after the marked byte;
// bytes beyond 7-bit ASCII are written as "\\xHH" (control bytes are "$" already).
int sdbg_getTraceText(Drvr_Handle* tee, SdbgBuffer* buffer);
void sdbg_unitDone(Drvr_Handle* tee, uint8_t newMessage);
void sdbg_setMode(Drvr_Handle* tee, int16_t mode);
void sdbg_close(Drvr_Handle* tee);
Nox_Function sdbg_getFunction(Drvr_Handle* tee, const char* name, void** argumentOut);
void* sdbg_getHandle(Drvr_Handle* tee, const char* name);
HapCode sdbg_registerFunction(Drvr_Handle* tee, const char* name, Nox_Function function,
                              void* argument);
HapCode sdbg_registerHandle(Drvr_Handle* tee, const char* name, void* handle);
