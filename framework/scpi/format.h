// Response formatting: the loop over a query's response descriptors, the number helpers the
// builders and formatters share, and the formatters of every response data type.
//
// Every formatter is called as (output stream, value record, formatter argument, opInfo, unit
// table) and writes straight into the driver's output; on failure what was already sent stays
// sent. Number forms: NR1 always carries a sign ("+0"); NR3 is 16 characters
// (+1.23450000E+004); infinities are "9.9E37" and "-9.9E37", not-a-number "9.91E37".
#pragma once
#include <cstdint>

#include "framework/scpi/tree.h"

// A list handler (list parameters and list responses): a module whose slots 6 to 9 serve
// parameters and 10 to 13 responses.
struct Scpi_ListHandler {
  Nox_Head head;
  HapCode (*begin)(Scpi_ListHandler* h, Scpi_OpInfo* opInfo, const Scpi_ParmDesc* d, void* area);
  HapCode (*add)(Scpi_ListHandler* h, Scpi_OpInfo* opInfo, const Scpi_ParmDesc* d, void* area,
                 uint8_t* complete, const Scpi_ParmValue* item);
  HapCode (*end)(Scpi_ListHandler* h, Scpi_OpInfo* opInfo, const Scpi_ParmDesc* d, void* area);
  HapCode (*abort)(Scpi_ListHandler* h, Scpi_OpInfo* opInfo, void* area, HapCode status);
  HapCode (*beginOutput)(Scpi_ListHandler* h, Scpi_OpInfo* opInfo, const Scpi_RespDesc* d,
                         const void* value, uint8_t* last);
  HapCode (*nextElement)(Scpi_ListHandler* h, Scpi_OpInfo* opInfo, const Scpi_RespDesc* d,
                         const void* value, void* element, uint8_t* last);
  HapCode (*endOutput)(Scpi_ListHandler* h, Scpi_OpInfo* opInfo, const Scpi_RespDesc* d,
                       const void* value);
  HapCode (*abortOutput)(Scpi_ListHandler* h, Scpi_OpInfo* opInfo, const void* value,
                         HapCode status);
};
constexpr int SCPI_LIST_ITEM_SIZE = 48;

// Writes the response data elements of `first` (ended by a null formatter) from the opInfo's
// results, separated by commas. hap_OK or the first failure.
HapCode scpi_respFormatter(Drvr_Handle* out, const Scpi_RespDesc* first, Scpi_OpInfo* opInfo,
                           void* const* handleTable);

// Decimal token to integer, rounding to nearest (halves away from zero) after shifting by
// `extraPower`. hap_OK or hap_argOutOfRange (the result is then not valid).
HapCode scpi_cvtAcdInt16(const Scpi_Token* token, int16_t* out, int16_t extraPower);
HapCode scpi_cvtAcdUInt16(const Scpi_Token* token, uint16_t* out, int16_t extraPower);
HapCode scpi_cvtAcdInt32(const Scpi_Token* token, int32_t* out, int16_t extraPower);
HapCode scpi_cvtAcdUInt32(const Scpi_Token* token, uint32_t* out, int16_t extraPower);

// Writes the SCPI text of an infinity or not-a-number and returns 1; 0 and nothing written for
// every other value.
int scpi_check754Specials(Drvr_Handle* out, double value);
// Writes the decimal digits of `value` so that the last one is just before buffer[*position];
// *position becomes the index of the first digit. hap_formatterError when they do not fit.
HapCode scpi_formIntToAscii(uint32_t value, char* buffer, int* position);
// The suffix values of the current operation. hap_fail for a null argument or no operation.
HapCode scpi_getSubopsFromInfo(Scpi_OpInfo* opInfo, const Nox_IntAlignStruct** out);

// NR3 formatters of a number record holding a double or a single float, converted to the output
// unit of the unit table when it names one; and of a bare double or float.
HapCode scpi_formNoxFloat64NR3(Drvr_Handle* out, const void* value, const void* arg,
                               Scpi_OpInfo* opInfo, const Scpi_UnitEntry* units);
HapCode scpi_formNoxFloat32NR3(Drvr_Handle* out, const void* value, const void* arg,
                               Scpi_OpInfo* opInfo, const Scpi_UnitEntry* units);
HapCode scpi_formVornFloat64NR3(Drvr_Handle* out, const void* value, const void* arg,
                                Scpi_OpInfo* opInfo, const Scpi_UnitEntry* units);
HapCode scpi_formVornFloat32NR3(Drvr_Handle* out, const void* value, const void* arg,
                                Scpi_OpInfo* opInfo, const Scpi_UnitEntry* units);

#define SCPI_FORMATTER(name)                                                             \
  HapCode name(Drvr_Handle* out, const void* value, const void* arg, Scpi_OpInfo* opInfo, \
               const Scpi_UnitEntry* units)
// Integers: the plain forms answer NR3 when the unit table selects an output unit, else NR1.
SCPI_FORMATTER(scpi_formNoxInt8);
SCPI_FORMATTER(scpi_formNoxInt16);
SCPI_FORMATTER(scpi_formNoxInt32);
SCPI_FORMATTER(scpi_formNoxInt8NR1);
SCPI_FORMATTER(scpi_formNoxInt16NR1);
SCPI_FORMATTER(scpi_formNoxInt32NR1);
SCPI_FORMATTER(scpi_formNoxInt8NR3);
SCPI_FORMATTER(scpi_formNoxInt16NR3);
SCPI_FORMATTER(scpi_formNoxInt32NR3);
SCPI_FORMATTER(scpi_formNoxUInt8);
SCPI_FORMATTER(scpi_formNoxUInt16);
SCPI_FORMATTER(scpi_formNoxUInt32);
SCPI_FORMATTER(scpi_formNoxUInt8NR1);
SCPI_FORMATTER(scpi_formNoxUInt16NR1);
SCPI_FORMATTER(scpi_formNoxUInt32NR1);
SCPI_FORMATTER(scpi_formNoxUInt8NR3);
SCPI_FORMATTER(scpi_formNoxUInt16NR3);
SCPI_FORMATTER(scpi_formNoxUInt32NR3);
SCPI_FORMATTER(scpi_formNoxInt64);
SCPI_FORMATTER(scpi_formNoxInt64NR1);
SCPI_FORMATTER(scpi_formNoxInt64NR3);
SCPI_FORMATTER(scpi_formNoxUInt64);
// 1 or 0.
SCPI_FORMATTER(scpi_formNoxBoolean);
// 0 or 1; any other value (ONCE) writes nothing and gives hap_formatterError.
SCPI_FORMATTER(scpi_formNoxAuto);
// The short form of the mnemonic whose value matches; the argument is the Scpi_CharTable.
SCPI_FORMATTER(scpi_formNoxEnum);
SCPI_FORMATTER(scpi_formNoxChar);
SCPI_FORMATTER(scpi_formNoxStringUnquoted);
// In double quotes, a double quote inside sent twice.
SCPI_FORMATTER(scpi_formNoxStringQuoted);
// The data as they are; gives hap_impliedRMT (the response ends the message).
SCPI_FORMATTER(scpi_formNoxArbAscii);
// "#", the count of length digits, the length, the data. Lengths of 10^9 bytes and more are
// refused with hap_formatterError before anything is written.
SCPI_FORMATTER(scpi_formNoxDefBlock);
SCPI_FORMATTER(scpi_formUnbuffNoxDefBlock);
// "#0" and the data; gives hap_impliedRMT.
SCPI_FORMATTER(scpi_formNoxIndefBlock);
