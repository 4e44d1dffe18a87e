// Entry disciplines of the front-panel engine: the editors an active function opens for its
// roles. Numbers (typed decimal text, digit mode, knob mode), numbers in a radix, enumerations and
// booleans (stepped by the evaluator), texts and names (typed, or picked character by character
// on the knob). The discipline records of the instrument are defined here once.
//
// An instance comes from one of the active-function object's scratch pools and lives from its
// open to its close. Key, knob, step and terminator operations run under the active-function
// lock; readout and cursor read the edit state without it (a redraw may see a line mid-edit).
#pragma once
#include "framework/fpanel/fp2acc.h"

// The instrument's discipline records (read through their pointer variables).
extern const Fp2_DiscPtr DISC_std_float64;
extern const Fp2_DiscPtr DISC_std_int32;
extern const Fp2_DiscPtr DISC_std_int32Decimal;
extern const Fp2_DiscPtr DISC_std_int16Decimal;
extern const Fp2_DiscPtr DISC_uint8Decimal_feedGate;
extern const Fp2_DiscPtr DISC_std_enum;
extern const Fp2_DiscPtr DISC_std_boolean;
extern const Fp2_DiscPtr DISC_std_string;
extern const Fp2_DiscPtr DISC_plendar_stringRecall;

// Edit modes.
enum : int32_t {
  FP2D_IDLE = 0, FP2D_INSERT = 1, FP2D_OVERWRITE = 2, FP2D_DIGIT = 3, FP2D_KNOB = 4,
};
constexpr int8_t FP2D_WHOLE_VALUE = -127;  // digit position: the knob works on the whole value
constexpr int8_t FP2D_NO_CURSOR = -128;    // no digit cursor / no readout cursor
constexpr int32_t FP2D_KNOB_NEVER = -987654320;  // record knob setting: no whole-value mode
constexpr int32_t FP2D_KNOB_KEEP = -987654321;   // leave the knob setting unchanged
constexpr uint16_t FP2D_NUMBER_LINE = 13;        // 12 characters and the terminator
constexpr uint16_t FP2D_TEXT_LINE = 80;          // 79 characters and the terminator
constexpr int FP2D_NAME_MAX = 12;                // longest name typed as characters

// The allowed characters of the text and name entries, in knob order.
extern const char fp2d_textCharSet[];

struct Fp2_DiscState {
  char* line;           // null for enumerations
  uint16_t size;        // bytes of the line, terminator included
  char* cursor;         // from line to its terminator
  int32_t mode;
  int32_t homeMode;
  int8_t* digit;        // the digit cursor: the active function's byte, ownDigit or null
  int8_t ownDigit;
  uint8_t radixDisc;    // 1: the lowest digit position is never below 0
  uint8_t termMenuShown;
  int8_t readoutCursor;
  uint8_t radix;
  uint8_t fixedRadix;
  // text and name entries
  uint8_t recalled;
  uint8_t selectionActive;
  const char* selection;  // into the character set
  uint16_t setSize;
  const char* charSet;
};

// A discipline instance: the engine's instance head, then the record's get, set and format
// entries, the discipline record, the pool it came from and its edit state.
struct Fp2_DiscHandle {
  Fp2_Instance base;
  Fp2_GetFn get;
  Fp2_SetFn set;
  Fp2_FormatFn format;
  const Fp2_Discipline* disc;
  Fp2_Pool* pool;
  Fp2_AFPtr recordValue;  // the record at open; base.record points here
  Fp2_DiscState* state;
};

// ---- open operations (discipline record, owner, record, role's sub-op buffer) ----
Fp2_Instance* fp2d_numOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                               const Fp2_AFPtr* record, int16_t* subops);
Fp2_Instance* fp2d_decOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                               const Fp2_AFPtr* record, int16_t* subops);
Fp2_Instance* fp2d_hexOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                               const Fp2_AFPtr* record, int16_t* subops);
Fp2_Instance* fp2d_octOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                               const Fp2_AFPtr* record, int16_t* subops);
Fp2_Instance* fp2d_binOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                               const Fp2_AFPtr* record, int16_t* subops);
Fp2_Instance* fp2d_baseOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                                const Fp2_AFPtr* record, int16_t* subops);
Fp2_Instance* fp2d_uint64hexOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                                     const Fp2_AFPtr* record, int16_t* subops);
Fp2_Instance* fp2d_enumOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                                const Fp2_AFPtr* record, int16_t* subops);
Fp2_Instance* fp2d_strOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                               const Fp2_AFPtr* record, int16_t* subops);
Fp2_Instance* fp2d_strRecallOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                                     const Fp2_AFPtr* record, int16_t* subops);
Fp2_Instance* plendarDisc_strOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                                      const Fp2_AFPtr* record, int16_t* subops);
Fp2_Instance* plendarDisc_strRecallOpenDisc(const Fp2_Discipline* disc, Fp2_AFHandle* af,
                                            const Fp2_AFPtr* record, int16_t* subops);

// ---- record operations: external format and common values ----
HapCode fp2d_numExternalFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, char* out, int selector,
                               const uint8_t* mode, va_list* args);
HapCode fp2d_numGetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out, int32_t common,
                               const uint8_t* mode, va_list* args);
HapCode fp2d_numSetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, const void* value,
                               int32_t common, const Fp2_SuffixData* suffix, const uint8_t* mode,
                               va_list* args);
HapCode fp2d_enumExternalFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, char* out, int selector,
                                const uint8_t* mode, va_list* args);
HapCode fp2d_enumGetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out, int32_t common,
                                const uint8_t* mode, va_list* args);
HapCode fp2d_enumSetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, const void* value,
                                int32_t common, const Fp2_SuffixData* suffix, const uint8_t* mode,
                                va_list* args);
HapCode fp2d_boolGetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out, int32_t common,
                                const uint8_t* mode, va_list* args);
HapCode fp2d_boolSetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, const void* value,
                                int32_t common, const Fp2_SuffixData* suffix, const uint8_t* mode,
                                va_list* args);
HapCode fp2d_strExternalFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, char* out, int selector,
                               const uint8_t* mode, va_list* args);
HapCode fp2d_strGetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out, int32_t common,
                               const uint8_t* mode, va_list* args);
HapCode fp2d_strSetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, const void* value,
                               int32_t common, const Fp2_SuffixData* suffix, const uint8_t* mode,
                               va_list* args);
HapCode plendarDisc_strExternalFormat(Fp2_AFHandle* af, const Fp2_AFPtr* r, char* out,
                                      int selector, const uint8_t* mode, va_list* args);
HapCode plendarDisc_strGetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, void* out,
                                      int32_t common, const uint8_t* mode, va_list* args);
HapCode plendarDisc_strSetCommonValue(Fp2_AFHandle* af, const Fp2_AFPtr* r, const void* value,
                                      int32_t common, const Fp2_SuffixData* suffix,
                                      const uint8_t* mode, va_list* args);

// The set entry of the feed-gate record: a float64 number clipped to 0..255, then
// fp2acc_setUInt8 (the front-panel routines define it).
HapCode fp2acc_setUInt8_feedGate(Fp2_AFHandle* af, const Fp2_AFPtr* r, Fp2_Value* v,
                                 const Fp2_SuffixData* suffix, const uint8_t* mode,
                                 va_list* args);

// ---- helpers of the family (exposed for their tests) ----
uint8_t fp2d_setMode(Fp2_DiscHandle* d, int32_t mode);
char fp2d_keyToCh(int16_t code);
int16_t fp2d_charToDigit(char c);
// The typed number as a BCD digit block (terminator code t: a power of ten applied to it).
void fp2d_numStrToBCD(Fp2_DiscHandle* d, int8_t t, Nox_Bcd* block);
// The same from a plain text (radix character R), for tests and the converter.
void fp2d_textToBCD(const char* line, char radix, int8_t t, Nox_Bcd* block);
HapCode fp2d_baseStrToUInt64(const char* text, int8_t radix, uint64_t* out);
HapCode fp2d_baseStrToFloat64(const char* text, int8_t radix, int8_t exponent, double* out);
