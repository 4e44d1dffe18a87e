// Parameter builders: turn one program-data token into a Scpi_ParmValue in the parser's output
// area. The unit parser picks the builder by token kind from the parameter descriptor's builder
// table. Builders keep no state; what they allocate lives in the parser arena until the parser
// releases it after the unit. Each returns hap_OK or the happening that refuses the value (the
// record must not be used then).
#pragma once
#include <cstdint>

#include "framework/scpi/tree.h"

#define SCPI_DECIMAL_BUILDER(name) \
  HapCode name(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out, const Scpi_UnitEntry* units)
#define SCPI_NOND_BUILDER(name) HapCode name(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out)
#define SCPI_CHAR_BUILDER(name)                                                        \
  HapCode name(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out, Scpi_Arena* arena, \
               const Scpi_CharTable* table)

// Decimal numbers (suffix resolved against the unit table; converted through the units manager
// when the table names a base unit, else rounded directly) into each number type.
SCPI_DECIMAL_BUILDER(scpi_buildNoxInt8);
SCPI_DECIMAL_BUILDER(scpi_buildNoxUInt8);
SCPI_DECIMAL_BUILDER(scpi_buildNoxInt16);
SCPI_DECIMAL_BUILDER(scpi_buildNoxUInt16);
SCPI_DECIMAL_BUILDER(scpi_buildNoxInt32);
SCPI_DECIMAL_BUILDER(scpi_buildNoxUInt32);
SCPI_DECIMAL_BUILDER(scpi_buildNoxInt64);
SCPI_DECIMAL_BUILDER(scpi_buildNoxUInt64);
// Floats map the SCPI markers 9.9E37, -9.9E37 and 9.91E37 to infinities and a quiet NaN.
SCPI_DECIMAL_BUILDER(scpi_buildNoxFloat32);
SCPI_DECIMAL_BUILDER(scpi_buildNoxFloat64);
// A number read as a boolean (magnitude 0.5 and up is true) or as an AUTO value 0/1.
SCPI_DECIMAL_BUILDER(scpi_buildNoxBoolNrf);
SCPI_DECIMAL_BUILDER(scpi_buildNoxAutoNrf);

// Non-decimal numbers (#H, #Q, #B): the bit pattern, checked against the type's width.
SCPI_NOND_BUILDER(scpi_buildNoxNonD2Int8);
SCPI_NOND_BUILDER(scpi_buildNoxNonD2UInt8);
SCPI_NOND_BUILDER(scpi_buildNoxNonD2Int16);
SCPI_NOND_BUILDER(scpi_buildNoxNonD2UInt16);
SCPI_NOND_BUILDER(scpi_buildNoxNonD2Int32);
SCPI_NOND_BUILDER(scpi_buildNoxNonD2UInt32);
SCPI_NOND_BUILDER(scpi_buildNoxNonD2Int64);
SCPI_NOND_BUILDER(scpi_buildNoxNonD2UInt64);
SCPI_NOND_BUILDER(scpi_buildNoxNonD2Float32);
SCPI_NOND_BUILDER(scpi_buildNoxNonD2Float64);
// The shared accumulations: 32 bits checked against the type (0/4: 8 bits, 1/5: 16 bits), and
// 64 bits for types 3 and 7.
HapCode convertNonD(Scpi_Token* token, uint8_t type, uint32_t* out);
HapCode convertNonDUInt64(Scpi_Token* token, uint8_t type, uint64_t* out);

// Character data.
SCPI_CHAR_BUILDER(scpi_buildNoxEnum);          // kind 12, the table's value
SCPI_CHAR_BUILDER(scpi_buildNoxIntEnum);       // MIN, MAX, step up/down, DEF
SCPI_CHAR_BUILDER(scpi_buildNoxFloat32Enum);   // as IntEnum, and NaN / +inf / -inf numbers
SCPI_CHAR_BUILDER(scpi_buildNoxFloat64Enum);
SCPI_CHAR_BUILDER(scpi_buildNoxBoolChar);      // ON 1, OFF 0
SCPI_CHAR_BUILDER(scpi_buildNoxChar);          // kind 5, a copy of the mnemonic

// Codes of the character-data tables of numeric parameters.
enum : int16_t {
  scpi_ceMin = 1,
  scpi_ceMax = 2,
  scpi_ceUp = 3,
  scpi_ceDown = 4,
  scpi_ceDef = 5,
  scpi_ceNan = 6,
  scpi_cePlusInf = 7,
  scpi_ceMinusInf = 8,
};

HapCode scpi_buildNoxString(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out);
HapCode scpi_buildNoxExpr(Scpi_OpInfo* opInfo, Scpi_ParmValue* out, uint8_t flag,
                          Drvr_Handle* input, Scpi_Arena* arena);
// Definite blocks take exactly their length from the arena; a block that does not fit is read
// and dropped before hap_tooMuchData, so its data are never parsed as program text. Indefinite
// blocks carry at most 511 bytes.
HapCode scpi_buildNoxBlock(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out,
                           uint8_t flag, Drvr_Handle* input, Scpi_Arena* arena, uint32_t reserved);

// 0 when `text` (length characters, upper case) is the exact short or long form of `mnemonic`.
int scpi_compare(const char* text, int length, const char* mnemonic);
// Reads a block body into buffer (at most max bytes) and checks how it ended.
HapCode scpi_lexBlock(Drvr_Handle* input, uint8_t indefinite, uint8_t* buffer, int32_t max,
                      int32_t* count);
