// The plain flavour of the parameter builders and response formatters: bare values in small
// records instead of typed Scpi_ParmValue records.
//
// A plain builder has the signature of its typed twin, so it fits a descriptor's builder table;
// `out` is the parameter area and the plain record is written at its start. It runs the typed
// builder into a record of its own and copies the useful fields only when that succeeds: a
// failing builder leaves the plain record as it was, and returns the typed builder's happening.
// A plain formatter takes a plain record as its value and sends exactly what its typed twin
// sends for the same value.
#pragma once
#include <cstdint>

#include "framework/scpi/build.h"
#include "framework/scpi/format.h"

// ---- plain records ----
struct Scpi_VornBlock {          // definite, indefinite and unbuffered blocks
  uint32_t length;
  const uint8_t* data;
};
struct Scpi_VornArbAscii {       // arbitrary ASCII response data
  int16_t length;
  const uint8_t* data;
};
struct Scpi_VornBool {
  uint16_t value;                // 0 or 1
};
struct Scpi_VornEnum {
  int16_t value;
};
constexpr int SCPI_VORN_CHAR_SIZE = SCPI_MNEMONIC_MAX + 1;  // least buffer of scpi_buildVornChar
struct Scpi_VornExpr {
  uint16_t length;
  const char* text;
};
struct Scpi_VornString {
  const char* text;              // NUL-terminated
};
struct Scpi_VornFloat32 {
  float value;
  uint16_t unit;                 // 1-based index in the parameter's unit table, 0 none
};
struct Scpi_VornFloat64 {
  double value;
  uint16_t unit;
};
struct Scpi_VornInt16 {
  int16_t value;
  uint16_t unit;
};
struct Scpi_VornUInt16 {
  uint16_t value;
  uint16_t unit;
};
struct Scpi_VornInt32 {
  int32_t value;
  uint16_t unit;
};
struct Scpi_VornUInt32 {
  uint32_t value;
  uint16_t unit;
};
struct Scpi_VornNonD {
  uint32_t value;
  uint16_t radix;                // 16, 8 or 2
};

// ---- builders ----
HapCode scpi_buildVornBlock(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out,
                            uint8_t flag, Drvr_Handle* input, Scpi_Arena* arena, uint32_t reserved);
SCPI_CHAR_BUILDER(scpi_buildVornBoolChar);
SCPI_DECIMAL_BUILDER(scpi_buildVornBoolNrf);
// The mnemonic's characters (at most SCPI_MNEMONIC_MAX) and a NUL into `out`, a buffer of at
// least SCPI_VORN_CHAR_SIZE bytes; always hap_OK, nothing taken from the arena.
SCPI_CHAR_BUILDER(scpi_buildVornChar);
// The low 16 bits of the table's value.
SCPI_CHAR_BUILDER(scpi_buildVornEnum);
HapCode scpi_buildVornExpr(Scpi_OpInfo* opInfo, Scpi_ParmValue* out, uint8_t flag,
                           Drvr_Handle* input, Scpi_Arena* arena);
HapCode scpi_buildVornString(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out);
// Magnitudes below the smallest normal single are stored as zero.
SCPI_DECIMAL_BUILDER(scpi_buildVornFloat32);
SCPI_DECIMAL_BUILDER(scpi_buildVornFloat64);
SCPI_DECIMAL_BUILDER(scpi_buildVornInt16);
SCPI_DECIMAL_BUILDER(scpi_buildVornUInt16);
SCPI_DECIMAL_BUILDER(scpi_buildVornInt32);
SCPI_DECIMAL_BUILDER(scpi_buildVornUInt32);
// The digits as an unsigned 32-bit value, and the radix.
SCPI_NOND_BUILDER(scpi_buildVornNonD);

// ---- formatters ----
// The data as they are; gives hap_impliedRMT. A negative length is refused with
// hap_formatterError before anything is sent.
SCPI_FORMATTER(scpi_formVornArbAscii);
SCPI_FORMATTER(scpi_formVornBoolean);
// The argument is the Scpi_CharTable, as for scpi_formNoxEnum.
SCPI_FORMATTER(scpi_formVornEnum);
SCPI_FORMATTER(scpi_formVornDefBlock);
SCPI_FORMATTER(scpi_formUnbuffVornDefBlock);
SCPI_FORMATTER(scpi_formVornIndefBlock);
SCPI_FORMATTER(scpi_formVornInt16);
SCPI_FORMATTER(scpi_formVornUInt16);
SCPI_FORMATTER(scpi_formVornInt32);
SCPI_FORMATTER(scpi_formVornUInt32);
SCPI_FORMATTER(scpi_formVornStringQuoted);
SCPI_FORMATTER(scpi_formVornStringUnquoted);
