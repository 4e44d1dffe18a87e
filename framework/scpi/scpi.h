// The SCPI language processor "scpi_lp" (revision 3.11): one parser object per remote
// connection. Its parse operation reads the connection's input program message by program
// message, hands each unit's operation to the semantic evaluator, writes query responses (joined
// by ';' and ended by the end-of-response value 266), runs the end-of-message steps and reports
// every failure to the happening reporter. All per-unit memory comes from the parser's arena,
// released after every unit and at the start of every message.
//
// Partners are registered by name after open and before the first parse: "semeval",
// "hapreporter", "scpiHapreporter", "scum", "inStream", "outStream", "scpiDebug",
// "languageHandle". One parser belongs to one connection task; the command tables it reads are
// shared and read-only.
#pragma once
#include <cstdint>

#include "framework/happenings.h"
#include "framework/memmgr.h"
#include "framework/module.h"
#include "framework/scpi/parse.h"
#include "framework/scpi/tree.h"

struct Scpi_Handle;
struct Scpi_LanguageHandle;

// A generated command table (inst_scpi, inst_ieee_common).
struct Scpi_LanguageInfo {
  Nox_InfoHead head;                   // version (311), fail
  const Scpi_TreeNode* root;
  uint16_t handleCount;                // handle names the table declares
  const char* const* handleNames;
  const void* const* extraList;        // an empty null-terminated list
  uint32_t version;                    // 311
};

constexpr int SCPI_VERSION = 311;
constexpr uint32_t SCPI_DEFAULT_ARENA = 5000;
constexpr int16_t SCPI_END_OF_RESPONSE = 266;

// Called when a program message ends: (opInfo, status, argument) -> happening code.
using Scpi_PMTNotify = HapCode (*)(Scpi_OpInfo* opInfo, HapCode status, void* argument);
// Called when the input reports a device clear.
using Scpi_DCASNotify = void (*)(Scpi_OpInfo* opInfo, void* argument);

struct Scpi_Handle {
  Nox_Head head;                                                              // 0 version, 1 close
  HapCode (*registerHandle)(Scpi_Handle* h, const char* name, void* handle);  // 6
  void* (*getHandle)(Scpi_Handle* h, const char* name);                       // 7
  HapCode (*registerCallback)(Scpi_Handle* h, const char* name, Nox_Function routine,
                              void* argument);                                // 8
  Nox_Function (*getCallback)(Scpi_Handle* h, const char* name, void** argument);  // 9
  HapCode (*parse)(Scpi_Handle* h, int32_t* result);                          // 10
  HapCode (*resizeArena)(Scpi_Handle* h, uint32_t size);                      // 11
  uint32_t (*arenaSize)(Scpi_Handle* h);                                      // 12
  void* (*arenaAlloc)(Scpi_Handle* h, uint32_t size);                         // 13: 8-aligned
  Nox_NotSupportedOp unused14to21[8];

  Scpi_PMTNotify pmtNotify;
  Scpi_DCASNotify dcasNotify;
  MemMgr* memMgr;
  Se_Handle* semeval;
  HapReporter* hapReporter;
  HrScpiHandle* scpiHapReporter;
  Scum_Handle* scum;
  Drvr_Handle* inStream;
  Drvr_Handle* outStream;
  Drvr_Handle* scpiDebug;
  Scpi_LanguageHandle* languageHandle;
  Scpi_OpInfo* opInfo;                 // of the parse in progress, else null
  void* pmtArgument;
  void* dcasArgument;
  void* arenaBlock;
  uint32_t arenaBytes;
};

struct Scpi_LanguageHandle {
  Nox_Head head;                                                                        // 0, 1
  HapCode (*registerHandle)(Scpi_LanguageHandle* h, int mode, const char* name, void* handle);  // 6
  void* (*getHandle)(Scpi_LanguageHandle* h, int mode, const char* name);               // 7
  Nox_NotSupportedOp unused8to15[8];

  const Scpi_LanguageInfo* instTable;
  const Scpi_LanguageInfo* commonTable;
  uint32_t reserved[2];
  MemMgr* memMgr;
  void** handleTables[2];              // one per table; null when it declares no names
};

// Modes of the language handle's registration: the instrument table, the common table, both.
enum { scpi_langInst = 1, scpi_langCommon = 2, scpi_langBoth = 3 };

// A parser with an arena of `arenaSize` bytes; null for a null manager or no memory.
Scpi_Handle* scpi_open(MemMgr* memMgr, uint32_t arenaSize);
// A language handle over the two tables (common may be null); null when a table's major
// version differs from 3.xx or memory runs out. The fourth argument is ignored.
Scpi_LanguageHandle* scpi_languageOpen(MemMgr* memMgr, const Scpi_LanguageInfo* inst,
                                       const Scpi_LanguageInfo* common, const void* ignored);

// The identification text, "@(#)NOX Rev: 4.05.02; scpi_lp Rev 3.11".
extern const char scpi_ident[];
