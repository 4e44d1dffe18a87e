// Command trees and header lookup, and the per-parse state every builder, formatter and handler
// of the SCPI engine receives.
//
// A tree is read-only data a generator emits: one Scpi_TreeNode per level, holding its entries
// {element, keyword} sorted so that the keyword search below finds every short and long form
// (sorted by long form, short + rest, as byte strings). A keyword is the short form, a NUL, the
// rest of the long form and a second NUL ("MEAS\0URE\0"); a keyword ending in '*' accepts any
// numeric suffix. Elements carry the parameter and response descriptors of their command and
// query forms and the function code they evaluate.
#pragma once
#include <cstdint>

#include "framework/happenings.h"
#include "framework/scpi/arena.h"
#include "framework/scpi/lexer.h"
#include "framework/scpi/suffix.h"
#include "framework/semeval/fcode.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

struct Scpi_OpInfo;
struct Scpi_Handle;
struct Scpi_TreeElement;
struct Scpi_ListHandler;
struct HrScpiHandle;
struct Se_Handle;
struct Scum_Handle;

// ---- builders and formatters ----
// A character-data table: mnemonics (short form, NUL, rest of the long form, NUL; upper case)
// ended by a null or empty entry, and one value per mnemonic.
struct Scpi_CharTable {
  const char* const* mnemonics;
  const int16_t* values;
};

using Scpi_DecimalBuilder = HapCode (*)(Scpi_Token* token, Scpi_OpInfo* opInfo,
                                        Scpi_ParmValue* out, const Scpi_UnitEntry* units);
using Scpi_StringBuilder = HapCode (*)(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out);
using Scpi_CharBuilder = HapCode (*)(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out,
                                     Scpi_Arena* arena, const Scpi_CharTable* table);
using Scpi_BlockBuilder = HapCode (*)(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out,
                                      uint8_t flag, Drvr_Handle* input, Scpi_Arena* arena,
                                      uint32_t reserved);
using Scpi_NonDecimalBuilder = HapCode (*)(Scpi_Token* token, Scpi_OpInfo* opInfo,
                                           Scpi_ParmValue* out);
using Scpi_ExprBuilder = HapCode (*)(Scpi_OpInfo* opInfo, Scpi_ParmValue* out, uint8_t flag,
                                     Drvr_Handle* input, Scpi_Arena* arena);

// Parameter kinds: the index of a builder and of a list flag.
enum : int16_t {
  scpi_pkDecimal = 0,
  scpi_pkString = 1,
  scpi_pkChar = 2,
  scpi_pkBlock = 3,
  scpi_pkNonDecimal = 4,
  scpi_pkExpression = 5,
  scpi_pkOmitted = -1,
};
constexpr int SCPI_PARM_KINDS = 6;

// One builder per parameter kind; null refuses the kind.
struct Scpi_Builders {
  Scpi_DecimalBuilder decimal;
  Scpi_StringBuilder string;
  Scpi_CharBuilder character;
  Scpi_BlockBuilder block;
  Scpi_NonDecimalBuilder nonDecimal;
  Scpi_ExprBuilder expression;
};

// A formatter writes one response data element: (output, value, argument, opInfo, unit table).
using Scpi_Formatter = HapCode (*)(Drvr_Handle* out, const void* value, const void* argument,
                                   Scpi_OpInfo* opInfo, const Scpi_UnitEntry* units);

struct Scpi_ParmDesc {
  uint16_t valueSize;   // value area in the operation record (at least a Scpi_ParmValue is kept)
  uint16_t optional;    // nonzero: may be left out
  int16_t listHandler;  // index in the language handle's handle table, -1 none
  uint16_t reserved;
  uint32_t reservedWord;
  const Scpi_UnitEntry* units;       // decimal numbers
  const Scpi_CharTable* chars;       // character data
  const Scpi_Builders* builders;
  const uint8_t* listFlags;          // SCPI_PARM_KINDS flags, or null: no list
};

struct Scpi_RespDesc {
  Scpi_Formatter formatter;  // null ends the list
  uint16_t valueSize;        // result area (at least a Scpi_ParmValue is kept)
  uint16_t reserved;
  const void* argument;
  const Scpi_UnitEntry* units;
  int16_t listHandler;
  uint16_t reserved2;
  uint32_t reservedWord;
  uint8_t list;
};

struct Scpi_TreeForm {
  uint16_t present;                      // nonzero: the element has this form
  uint16_t reserved;
  const Scpi_ParmDesc* const* parms;     // null-terminated, or null for none
};

struct Scpi_TreeInfo {
  Scpi_TreeForm command;
  Scpi_TreeForm query;
  const Scpi_RespDesc* responses;        // ended by a null formatter, or null for none
};

struct Scpi_TreeEntry {
  const Scpi_TreeElement* element;
  const char* keyword;
};

struct Scpi_TreeNode {
  uint16_t number;
  uint16_t count;
  int16_t defaultEntry;  // entry that may be omitted from a header, -1 none
  uint16_t reserved;     // all ones
  const Scpi_TreeEntry* entries;
};

constexpr int16_t SCPI_NO_SUFFIX = -1;
constexpr int16_t SCPI_STAR_SUFFIX = -2;

struct Scpi_TreeElement {
  const Scpi_TreeNode* subnode;          // null for a leaf
  const Scpi_TreeInfo* info;             // null: the element only leads further
  int16_t defaultSuffix;                 // suffix added to the path, -1 none, -2 for '*' keywords
  uint16_t reserved;
  const Se_FcodeBodyS* const* fcode;     // the FCOD_ variable, null for none
};

constexpr int SCPI_MAX_SUFFIXES = 13;

// The header path of a program message.
struct Scpi_TreePos {
  const Scpi_TreeNode* node;
  uint16_t count;
  uint16_t suffix[SCPI_MAX_SUFFIXES];
};

// The operation record built in the arena for each unit: the request itself, then the
// back-pointer, the value pointers, the suffixes and the parameter areas.
struct Scpi_FopRecord {
  Se_Fop fop;
  Scpi_OpInfo* opInfo;
};

// Header of a parameter area: the parameter kind (scpi_pk*, -1 left out), padded to 8 bytes so
// that the value area behind it is aligned for every payload.
struct Scpi_AreaHeader {
  int16_t kind;
  uint16_t pad[3];
};

// The read-only value of every left-out parameter: kind DEF.
extern const Scpi_ParmValue scpi_absentMarker;

// ---- per-parse state ----
struct Scpi_OpInfo {
  const Scpi_TreeElement* element;   // of the current unit
  Scpi_Arena* arena;
  Se_Fop* operation;                 // of the current unit, in the arena
  Scpi_ParmValue** results;          // result areas of a query, or null
  Drvr_Handle* inStream;
  Drvr_Handle* outStream;
  HrScpiHandle* statusReporter;      // scpiHapreporter
  HapReporter* hapReporter;
  Se_Handle* semeval;
  Scum_Handle* scum;
  Scpi_Handle* owner;
  int32_t result;                    // what the parse operation returns
  const Scpi_TreeNode* instRoot;
  const Scpi_TreeNode* commonRoot;
  const void* extraList;
  uint32_t reserved1[2];
  Scpi_ParmValue** valueCursor;      // next value pointer of the operation
  uint32_t reserved2;
  uint8_t responsePending;
  int8_t responseState;              // 0 none yet, 1 started, 2 refused for the rest
  uint16_t reserved3[2];
  int16_t unitCounter;
};

// ---- lookup ----
// The element whose keyword matches the mnemonic exactly in its short or long form, or null.
const Scpi_TreeElement* scpi_lookUpTree(const Scpi_TreeNode* node, const Scpi_Token* mnemonic,
                                        const void* languageTable);
// Comparison of `length` upper-case characters with a keyword: 0 match, -1 smaller, 1 greater.
int scpi_compareKeyword(const char* text, int length, const char* keyword);
void scpi_semRootHead(Scpi_TreePos* path, const Scpi_TreeNode* root, const void* languageTable);
// A header element followed by a colon: moves the path to its subnode and adds its suffix.
// hap_OK, hap_headerNotFound, hap_treePathInvalid or HAP_HEADER_SUFFIX_OUT_OF_RANGE.
HapCode scpi_semHeadEle(const Scpi_Token* mnemonic, Scpi_TreePos* path, Scpi_OpInfo* opInfo,
                        uint32_t reserved);
// The last element of an instrument header: builds the operation record in the arena and makes
// it the opInfo's current operation (the path is not moved). *headerSize is the offset of the
// first parameter area, *cursor the element's parameter-descriptor list.
HapCode scpi_semHeadComp(const Scpi_Token* mnemonic, Scpi_OpInfo* opInfo, uint32_t* headerSize,
                         const Scpi_ParmDesc* const** cursor, const Scpi_TreePos* path,
                         uint8_t query, Scpi_Arena* arena, uint32_t reserved);
// The same for a common command (the mnemonic after '*'): no defaults, no suffixes.
HapCode scpi_semCommon(const Scpi_Token* mnemonic, Scpi_OpInfo* opInfo, uint32_t* headerSize,
                       const Scpi_ParmDesc* const** cursor, uint8_t query, Scpi_Arena* arena,
                       const Scpi_TreeNode* commonRoot);
// The trigger element _TRG of the common tree (null when absent); *query is set when it has no
// command form.
const Scpi_TreeElement* scpi_treeFindTrg(const Scpi_TreeNode* commonRoot, uint8_t* query,
                                         const void* languageTable);
// Builds an operation record in the arena for `fcode` with the parameter descriptors `parms`
// (null-terminated, or null) and the suffixes of `path` (null: none), sets the opInfo's
// operation, response-pending flag and value cursor, and gives the offset of the first
// parameter area in *headerSize. Null when the arena is full (nothing is set then).
Se_Fop* scpi_buildFop(const Se_FcodeBodyS* fcode, uint8_t query, const Scpi_ParmDesc* const* parms,
                      const Scpi_TreePos* path, Scpi_OpInfo* opInfo, Scpi_Arena* arena,
                      uint32_t* headerSize);
// Room that a parameter or result area takes for a descriptor's value size.
inline uint32_t scpi_valueRoom(uint16_t valueSize) {
  uint32_t n = valueSize < sizeof(Scpi_ParmValue) ? sizeof(Scpi_ParmValue) : valueSize;
  return (n + 7u) & ~7u;
}
