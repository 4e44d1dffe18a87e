// *DDT: the device-trigger definition, a list of up to six commands separated by ";" that *TRG
// and the group execute trigger run. The parser keeps the token list and four sets of flags in
// the instrument state; the trigger bodies read only the flags.
#pragma once
#include <cstdint>

#include "framework/istate/isvector.h"
#include "generated/wrappers/wrap_support.h"

enum ddt_token : int32_t {
  DDT_FAIL = 0, DDT_NONE = 1, DDT_TRG = 2, DDT_TRIGGER = 3, DDT_TRIGGER2 = 4,
  DDT_FETCH = 5, DDT_FETCH2 = 6, DDT_FETCH3 = 7, DDT_FETCH4 = 8,
};
extern const char* const ddtStrings[9];

constexpr int DDT_MAX_TOKENS = 10;
constexpr int DDT_MAX_PIECES = 6;
constexpr uint32_t DDT_MAX_TEXT = 80;

// The token of one piece (lower case, leading blanks allowed).
ddt_token ddt_classify(const char* piece);
// Parses the text and, when valid, stores the definition; hap_illegalParmValue keeps the old one.
int16_t ddt(const char* text, Is_Handle* is);
// *DDT: the parameter's record, read as a definite-length block (kind 0) or as a string (kind 1);
// any other kind (9: no parameter) is refused.
HapCode ddt_c(Se_DataType dataType, Scpi_ParmValue* block, Scpi_ParmValue* string, Is_Handle* is);
// *DDT?: the token names joined by ";" in scpi_resp_str.
HapCode ddt_q(Is_Handle* is, Nox_Block* out);
