// The SCPI lexer: cuts the character stream of a connection into IEEE 488.2 program-message
// tokens. It reads one character at a time through the stream's getChar and puts back at most
// the one character of look-ahead with ungetChar; it never buffers input. Pseudo-characters from
// the driver become tokens (END, GET) or happening codes (device clear, unterminated,
// interrupted, end of file). Text that must outlive the token (string bodies, non-decimal digit
// strings, surplus mantissa digits) goes into the parser arena, in a 255-byte buffer shrunk to
// its length at once.
#pragma once
#include <cstdint>

#include "framework/happenings.h"
#include "framework/numeric/decimal.h"
#include "framework/scpi/arena.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

// Character classes of scpi_lexTab, indexed by the getChar value (0..262).
enum : uint8_t {
  scpi_clLetter = 0,
  scpi_clDigit = 1,
  scpi_clUnderscore = 2,
  scpi_clSpace = 3,
  scpi_clHash = 4,
  scpi_clQuote = 5,
  scpi_clOther = 6,
  scpi_clColon = 7,
  scpi_clSemicolon = 8,
  scpi_clQuestion = 9,
  scpi_clOpen = 10,
  scpi_clClose = 11,
  scpi_clStar = 15,
  scpi_clPlus = 16,
  scpi_clMinus = 17,
  scpi_clPoint = 18,
  scpi_clSlash = 19,
  scpi_clComma = 20,
  scpi_clNewline = 25,
  scpi_clEnd = 26,     // LEX_END, LEX_NL_END
  scpi_clAbort = 27,   // LEX_DCAS, LEX_UNTERM, LEX_INTERRUPT, LEX_EOF
  scpi_clGet = 28,     // LEX_GET
  scpi_clDollar = 30,
  scpi_clAt = 31,
};
constexpr int SCPI_LEXTAB_SIZE = 263;
extern const uint8_t scpi_lexTab[SCPI_LEXTAB_SIZE];
// Class of any getChar value; values outside the table count as "other".
inline uint8_t scpi_lexClass(int16_t c) {
  return (c >= 0 && c < SCPI_LEXTAB_SIZE) ? scpi_lexTab[c] : static_cast<uint8_t>(scpi_clOther);
}

// Token kinds returned by scpi_lex (a negative result is a happening code).
enum : int16_t {
  scpi_tkSemicolon = 1,
  scpi_tkEnd = 2,
  scpi_tkGet = 3,
  scpi_tkSpace = 4,
  scpi_tkClose = 5,
  scpi_tkAt = 6,
  scpi_tkComma = 9,
  scpi_tkStar = 10,
  scpi_tkQuestion = 11,
  scpi_tkColon = 12,
  scpi_tkNonDecimal = 13,
  scpi_tkDecimal = 14,
  scpi_tkString = 15,
  scpi_tkOpen = 16,
  scpi_tkMacroParm = 17,
  scpi_tkBlock = 18,
  scpi_tkMnemonic = 19,
  scpi_tkMnemonicQuery = 20,
  scpi_tkMnemonicColon = 21,
};

constexpr int SCPI_MNEMONIC_MAX = 12;
constexpr int SCPI_SUFFIX_MAX = 13;
constexpr int SCPI_TEXT_BUFFER = 255;

// One token; the member that is valid depends on the kind.
struct Scpi_Token {
  union {
    struct {
      uint16_t length;
      char text[SCPI_MNEMONIC_MAX + 1];  // letters upper case; not terminated (one spare byte)
    } mnem;
    struct {
      Nox_ExtBcd value;   // sign * 16-digit mantissa * 10^exponent; surplus digits in the arena
      int16_t suffixLength;
      char suffix[SCPI_SUFFIX_MAX];  // upper case, not terminated
      int16_t multExponent;          // set by suffix resolution
      int16_t unitIndex;             // set by suffix resolution (1-based, 0 none)
    } dec;
    struct {
      uint16_t length;
      char* text;  // terminated, in the arena
    } str;
    struct {
      uint16_t radix;         // 16, 8 or 2
      char* digits;           // terminated, upper case, in the arena
      uint16_t bitsPerDigit;  // 4, 3 or 1
      uint32_t mask32;        // overflow masks, computed by the non-decimal builders
      uint64_t mask64;
    } nond;
    struct {
      uint32_t count;      // definite block byte count
      uint8_t indefinite;  // 1 for #0
    } block;
    struct {
      uint16_t number;  // 1..9
    } macro;
  };
};

// Reads one token: its kind, or a happening code.
int16_t scpi_lex(Drvr_Handle* input, Scpi_Token* token, Scpi_Arena* arena);
// The decimal-number lexer. The token's sign must be set. With haveFirst the number starts with
// `first`, else the lexer reads its first character. Returns scpi_tkDecimal or a happening code.
int16_t scpi_lexRestOfDecimal(Scpi_Token* token, bool haveFirst, int16_t first,
                              Drvr_Handle* input, Scpi_Arena* arena);
// Copies an expression body (after its opening parenthesis, up to the matching closing one,
// which is not stored) to *write, lowering *room by one per byte. hap_OK or a happening code.
HapCode scpi_lexExpression(Drvr_Handle* input, char** write, int32_t* room);
// Skips the rest of a program message: up to and including a line feed, or up to (not
// including) a pseudo-character other than GET. Returns 1 when a line feed ended the skip,
// 0 when a pseudo-character did.
int scpi_lexCleanup(Drvr_Handle* input);
// Upper case of a letter; every other value unchanged.
int16_t scpi_lexToUpper(int16_t c);
// The happening of a class-27 pseudo-character (hap_DCAS, hap_unterminated, hap_interrupted,
// hap_EOF), or hap_OK for any other value.
HapCode scpi_lexAbortHap(int16_t c);
