/*
 * Splits the character stream of a driver handle into SCPI tokens. scpi_lex reads one character,
 * looks up its class in the table and hands over to the reader for that kind of token, which fills
 * the token and keeps longer text in the arena. Token codes and happenings (errors and driver
 * events) share one return value. A reader that has gone one character too far puts it back for
 * the next call. After scpi_tkOpen or scpi_tkBlock the contents are still unread;
 * scpi_lexExpression copies an expression, and scpi_lexCleanup skips the rest of a message after
 * an error.
 */
#include "framework/scpi/lexer.h"

#include <cstring>

// Classes by input value: 0 letter, 1 digit, 2 underscore, 3 white space, 4 #, 5 quote, 6 other,
// 7 :, 8 ;, 9 ?, 10 (, 11 ), 15 *, 16 +, 17 -, 18 ., 19 /, 20 ',', 25 line feed, 26 END and
// NL_END, 27 DCAS, UNTERM, INTERRUPT and EOF, 28 GET, 30 $, 31 @.
const uint8_t scpi_lexTab[SCPI_LEXTAB_SIZE] = {
     3,  3,  3,  3,  3,  3,  3,  3,  3,  3, 25,  3,  3,  3,  3,  3,  // 0
     3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  // 16
     3,  6,  5,  4, 30,  6,  6,  5, 10, 11, 15, 16, 20, 17, 18, 19,  // 32
     1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  7,  8,  6,  6,  6,  9,  // 48
    31,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 64
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  6,  6,  6,  6,  2,  // 80
     6,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 96
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  6,  6,  6,  6,  6,  // 112
     6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  // 128
     6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  // 144
     6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  // 160
     6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  // 176
     6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  // 192
     6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  // 208
     6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  // 224
     6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  6,  // 240
    26, 26, 28, 27, 27, 27, 27,  // 256
};

namespace {
inline int16_t getc_(Drvr_Handle* in) { return in->getChar(in); }
// The readers here put back at most the character read last. One that must look further has to
// remember the earlier character itself, as the decimal reader does with E.
inline void unget_(Drvr_Handle* in) { in->vectors->ungetChar(in); }
inline bool isDigit(int16_t c) { return c >= '0' && c <= '9'; }
inline bool isLetter(int16_t c) { return scpi_lexClass(c) == scpi_clLetter; }
inline bool isSpace(int16_t c) { return scpi_lexClass(c) == scpi_clSpace; }
inline bool isAbort(int16_t c) { return scpi_lexClass(c) == scpi_clAbort; }

// A character that ends a construct: class-27 pseudo-characters give their happening (consumed),
// anything else is put back and `otherwise` is returned.
HapCode endWith(Drvr_Handle* in, int16_t c, HapCode otherwise) {
  // The happening replaces `otherwise`, so a reader that passes hap_OK still has to check the
  // result.
  if (isAbort(c)) return scpi_lexAbortHap(c);
  unget_(in);
  return otherwise;
}

// c is the letter that scpi_lex has already read. A ? or : directly behind the name is consumed
// and folded into the token code, so syst: is one token with the text SYST.
int16_t lexMnemonic(Drvr_Handle* in, Scpi_Token* t, int16_t c) {
  t->mnem.text[0] = static_cast<char>(scpi_lexToUpper(c));
  uint16_t n = 1;
  for (;;) {
    c = getc_(in);
    uint8_t cl = scpi_lexClass(c);
    if (cl == scpi_clLetter || cl == scpi_clDigit || cl == scpi_clUnderscore) {
      // The surplus character is already consumed and the length is not set, so the token must not
      // be used after this.
      if (n == SCPI_MNEMONIC_MAX) return hap_IDTooLong;
      t->mnem.text[n++] = static_cast<char>(scpi_lexToUpper(c));
      continue;
    }
    // No NUL is written here, so the length is what marks the end of the text.
    t->mnem.length = n;
    if (c == '?') return scpi_tkMnemonicQuery;
    if (c == ':') return scpi_tkMnemonicColon;
    if (cl == scpi_clAbort) return scpi_lexAbortHap(c);
    unget_(in);
    return scpi_tkMnemonic;
  }
}

// Reads up to and including the closing quote `q` (doubled quotes stay inside), dropping the text.
HapCode dropRestOfString(Drvr_Handle* in, int16_t q) {
  for (;;) {
    int16_t c = getc_(in);
    if (isAbort(c)) return scpi_lexAbortHap(c);
    // The values left above 255 are END, NL_END and GET. They are put back so that the next read
    // still finds the end of the message.
    if (c > 255) {
      unget_(in);
      return hap_stringInvalid;
    }
    if (c != q) continue;
    c = getc_(in);
    if (c == q) continue;
    // The whole string has been consumed by now, so lexing can go on behind it although an error
    // is returned.
    unget_(in);
    return hap_tooMuchData;
  }
}

int16_t lexString(Drvr_Handle* in, Scpi_Token* t, int16_t q, Scpi_Arena* arena) {
  // The full buffer is taken first because the length is unknown; the surplus is given back after
  // the closing quote.
  char* buf = static_cast<char*>(scpi_memAlloc(SCPI_TEXT_BUFFER, arena));
  if (buf == nullptr) return hap_tooMuchData;
  uint16_t n = 0;
  for (;;) {
    int16_t c = getc_(in);
    if (isAbort(c)) return scpi_lexAbortHap(c);
    if (c > 255) {
      unget_(in);
      return hap_stringInvalid;
    }
    if (c == q) {
      // A quote ends the string only if the same quote does not follow. Of a doubled quote the
      // second is dropped and c is stored once, so 'it''s' gives it's.
      int16_t next = getc_(in);
      if (next != q) {
        unget_(in);
        break;
      }
    }
    buf[n++] = static_cast<char>(c);
    // One place is kept for the NUL, so a text of SCPI_TEXT_BUFFER characters is already too long.
    // Testing right after the store keeps buf[n] below inside the buffer.
    if (n == SCPI_TEXT_BUFFER) return dropRestOfString(in, q);
  }
  buf[n] = '\0';
  // buf is used unchanged afterwards, so shrinking must leave the text where it is.
  scpi_memReAlloc(buf, n + 1u, arena);
  t->str.length = n;
  t->str.text = buf;
  return scpi_tkString;
}

// Expects an upper-case character. Letters count as 10 to 15, and the radix test then refuses them
// for octal and binary, just as it refuses 8 and 9 for octal.
int digitValue(int16_t u, uint16_t radix) {
  int v = -1;
  if (u >= '0' && u <= '9') v = u - '0';
  else if (u >= 'A' && u <= 'F') v = u - 'A' + 10;
  return (v >= 0 && v < radix) ? v : -1;
}

int16_t lexHash(Drvr_Handle* in, Scpi_Token* t, Scpi_Arena* arena) {
  int16_t c = getc_(in);
  if (isDigit(c)) {
    t->block.count = 0;
    t->block.indefinite = 0;
    if (c == '0') {
      t->block.indefinite = 1;
      return scpi_tkBlock;
    }
    // The first digit says how many length digits follow: #41500 reads four of them and gives a
    // count of 1500. Nine digits at most keep count within 32 bits. The data bytes stay in the
    // stream for the caller.
    int n = c - '0';
    uint32_t count = 0;
    for (int i = 0; i < n; ++i) {
      c = getc_(in);
      if (!isDigit(c)) return endWith(in, c, hap_badBlock);
      count = count * 10u + static_cast<uint32_t>(c - '0');
    }
    t->block.count = count;
    return scpi_tkBlock;
  }
  int16_t u = scpi_lexToUpper(c);
  uint16_t radix, bits;
  if (u == 'H') { radix = 16; bits = 4; }
  else if (u == 'Q') { radix = 8; bits = 3; }
  else if (u == 'B') { radix = 2; bits = 1; }
  else return endWith(in, c, hap_badNonDType);
  // 255 significant digits and the terminator.
  char* buf = static_cast<char*>(scpi_memAlloc(SCPI_TEXT_BUFFER + 1, arena));
  if (buf == nullptr) return hap_tooMuchData;
  uint16_t n = 0;
  bool any = false;
  for (;;) {
    c = getc_(in);
    // Letters and digits are all taken as part of the number, so #B12 is an error at the 2 and not
    // the number 1 with something behind it.
    if (!isLetter(c) && !isDigit(c)) break;
    // Set for leading zeros as well, which are not stored: it tells #H0, which is valid, from a
    // bare #H.
    any = true;
    u = scpi_lexToUpper(c);
    if (digitValue(u, radix) < 0) return hap_badNonDDigit;
    if (n == 0 && u == '0') continue;  // leading zeros are not stored
    if (n == SCPI_TEXT_BUFFER) return hap_argOutOfRange;  // a 256th significant digit
    buf[n++] = static_cast<char>(u);
  }
  // The character after the digits is put back. An abort pseudo-character is returned first, even
  // when digits are missing.
  HapCode end = endWith(in, c, hap_OK);
  if (end != hap_OK) return end;
  if (!any) return hap_badNonDDigit;
  // Only zeros were read, so one is stored to keep the digit text from being empty.
  if (n == 0) buf[n++] = '0';
  buf[n] = '\0';
  scpi_memReAlloc(buf, n + 1u, arena);
  t->nond.radix = radix;
  t->nond.digits = buf;
  t->nond.bitsPerDigit = bits;
  t->nond.mask32 = 0;
  t->nond.mask64 = 0;
  return scpi_tkNonDecimal;
}
}  // namespace

int16_t scpi_lexToUpper(int16_t c) { return (c >= 'a' && c <= 'z') ? static_cast<int16_t>(c - 32) : c; }

HapCode scpi_lexAbortHap(int16_t c) {
  switch (c) {
    case LEX_DCAS: return hap_DCAS;
    case LEX_UNTERM: return hap_unterminated;
    case LEX_INTERRUPT: return hap_interrupted;
    case LEX_EOF: return hap_EOF;
    default: return hap_OK;
  }
}

// Reads a number with its exponent and suffix; the caller sets the sign. The value is the digit
// array read as one integer, times 10^exponent. 12.5E3 stores 1, 2, 5 and zeros, and with K for
// kBcdDigits its exponent is -1 - (K - 3) + 3 = 5 - K.
int16_t scpi_lexRestOfDecimal(Scpi_Token* t, bool haveFirst, int16_t first, Drvr_Handle* in,
                              Scpi_Arena* arena) {
  Nox_Bcd& bcd = t->dec.value.bcd;
  t->dec.value.extra = nullptr;
  t->dec.value.extraCount = 0;
  t->dec.suffixLength = 0;
  t->dec.multExponent = 0;
  t->dec.unitIndex = 0;
  int count = 0;
  bool point = false;
  bool zeroSeen = false;
  // adj is the power of ten that comes from the point, the surplus digits and the padding. The
  // written exponent is added to it at the end.
  int32_t adj = 0;
  int16_t c = haveFirst ? first : getc_(in);

  // Gives false once adj reaches -32768, which stops an endless run of decimals.
  auto lower = [&]() -> bool { return --adj > -32768; };
  // Leading part: zeros and the point.
  for (;;) {
    // Zeros before the point have no effect, while zeros after it lower the scale: in 0.05, adj is
    // -1 when the 5 is reached and -2 once it is stored.
    if (c == '0') {
      zeroSeen = true;
      if (point && !lower()) return hap_decimalTooLong;
    } else if (c == '.') {
      if (point) return endWith(in, c, hap_badDecimal);
      point = true;
    } else {
      break;
    }
    c = getc_(in);
  }
  if (c >= '1' && c <= '9') {
    // Significant part.
    for (;;) {
      if (isDigit(c)) {
        bcd.digits[count++] = static_cast<uint8_t>(c - '0');
        if (point && !lower()) return hap_decimalTooLong;
        c = getc_(in);
        // c already holds the next character, and the surplus loop below starts with it.
        if (count == kBcdDigits) break;
      } else if (c == '.') {
        if (point) return endWith(in, c, hap_badDecimal);
        point = true;
        c = getc_(in);
      } else {
        break;
      }
    }
    if (count == kBcdDigits) {
      // Surplus digits.
      uint8_t* extra = nullptr;
      for (;;) {
        if (isDigit(c)) {
          // Before the point, each digit that no longer fits makes the number ten times larger.
          // After the point it adds only precision, so adj stays.
          if (!point && ++adj > 32766) return hap_decimalTooLong;
          // The first 255 surplus digits are kept; later ones are dropped, but before the point
          // they still count in adj.
          if (t->dec.value.extraCount < 255) {
            if (extra == nullptr) {
              extra = static_cast<uint8_t*>(scpi_memAlloc(255, arena));
              if (extra == nullptr) return hap_outOfMemory;
              t->dec.value.extra = extra;
            }
            extra[t->dec.value.extraCount++] = static_cast<uint8_t>(c - '0');
          }
        } else if (c == '.') {
          if (point) return endWith(in, c, hap_badDecimal);
          point = true;
        } else {
          break;
        }
        c = getc_(in);
      }
      if (extra != nullptr) scpi_memReAlloc(extra, t->dec.value.extraCount, arena);
    }
  } else if (!zeroSeen) {
    // No digit has been seen at all, as with a lone point.
    return endWith(in, c, hap_badDecimal);
  }
  // Each padding zero multiplies the digit integer by ten, and lowering adj balances that, so the
  // value stays the same.
  for (; count < kBcdDigits; ++count) {
    bcd.digits[count] = 0;
    if (!lower()) return hap_decimalTooLong;
  }

  // Exponent.
  while (isSpace(c)) c = getc_(in);
  int32_t exponent = 0;
  bool suffixFromE = false;
  // An E can begin an exponent or a suffix. A digit, sign or space after it makes it an exponent;
  // 2EV has none of these, so its suffix is EV.
  if (c == 'E' || c == 'e') {
    c = getc_(in);
    bool spaced = false;
    while (isSpace(c)) {
      spaced = true;
      c = getc_(in);
    }
    int32_t expSign = 1;
    bool signed_ = false;
    if (c == '+' || c == '-') {
      signed_ = true;
      if (c == '-') expSign = -1;
      c = getc_(in);
    }
    if (isDigit(c)) {
      while (isDigit(c)) {
        // Tested before the multiplication: 3275 can still grow to 32759, while 3276 with another
        // digit behind it is refused.
        if (exponent > 3275) return hap_exponentTooLarge;
        exponent = exponent * 10 + (c - '0');
        c = getc_(in);
      }
      exponent *= expSign;
    } else if (signed_ || spaced) {
      // After a sign or a space the E can no longer start a suffix, so digits are required.
      return endWith(in, c, hap_badDecimal);
    } else {
      suffixFromE = true;  // the E starts the suffix; c is read as its next character
    }
  }
  int32_t total = exponent + adj;
  // Both parts can be in range and their sum not, so the sum is tested before it is narrowed to
  // int16_t.
  if (total < -32768 || total > 32767) return hap_exponentTooLarge;
  bcd.exponent = static_cast<int16_t>(total);

  // Suffix.
  int16_t n = 0;
  if (suffixFromE) {
    t->dec.suffix[n++] = 'E';
  } else {
    while (isSpace(c)) c = getc_(in);
  }
  // A suffix has to start with a letter or a slash. Digits, points and minus signs are accepted
  // only further on, as in M/S2.
  if (suffixFromE || isLetter(c) || c == '/') {
    for (;;) {
      if (isLetter(c) || isDigit(c) || c == '/' || c == '.' || c == '-') {
        if (n == SCPI_SUFFIX_MAX) return hap_suffixTooLong;
        t->dec.suffix[n++] = static_cast<char>(scpi_lexToUpper(c));
        c = getc_(in);
      } else {
        break;
      }
    }
  }
  t->dec.suffixLength = n;
  // An abort pseudo-character right behind the number replaces the token, although t is already
  // filled.
  HapCode end = endWith(in, c, hap_OK);
  if (end != hap_OK) return end;
  return scpi_tkDecimal;
}

int16_t scpi_lex(Drvr_Handle* in, Scpi_Token* t, Scpi_Arena* arena) {
  int16_t c = getc_(in);
  switch (scpi_lexClass(c)) {
    case scpi_clLetter:
      return lexMnemonic(in, t, c);
    case scpi_clDigit:
    case scpi_clPoint:
      // scpi_lexRestOfDecimal does not touch the sign, so it has to be set before the call, here
      // and in the signed case.
      t->dec.value.bcd.sign = 0;
      return scpi_lexRestOfDecimal(t, true, c, in, arena);
    case scpi_clPlus:
    case scpi_clMinus: {
      t->dec.value.bcd.sign = (c == '-') ? 1 : 0;
      int16_t next = getc_(in);
      // A digit or point must follow the sign directly; + 5 gives hap_badDecimal.
      if (isDigit(next) || next == '.') return scpi_lexRestOfDecimal(t, true, next, in, arena);
      return endWith(in, next, hap_badDecimal);
    }
    case scpi_clQuote:
      return lexString(in, t, c, arena);
    case scpi_clHash:
      return lexHash(in, t, arena);
    case scpi_clDollar: {
      int16_t next = getc_(in);
      // Macro parameters run from $1 to $9; $0 is an error.
      if (next >= '1' && next <= '9') {
        t->macro.number = static_cast<uint16_t>(next - '0');
        return scpi_tkMacroParm;
      }
      return endWith(in, next, hap_invalidChar);
    }
    case scpi_clSpace:
      // A run of white space becomes one token. The character after it is put back whatever it is,
      // so an abort pseudo-character is reported by the next call.
      do {
        c = getc_(in);
      } while (isSpace(c));
      unget_(in);
      return scpi_tkSpace;
    case scpi_clSemicolon: return scpi_tkSemicolon;
    // A line feed, END and NL_END give the same token, so callers see one kind of message end.
    case scpi_clNewline:
    case scpi_clEnd: return scpi_tkEnd;
    case scpi_clGet: return scpi_tkGet;
    case scpi_clClose: return scpi_tkClose;
    case scpi_clAt: return scpi_tkAt;
    case scpi_clComma: return scpi_tkComma;
    case scpi_clStar: return scpi_tkStar;
    case scpi_clQuestion: return scpi_tkQuestion;
    case scpi_clColon: return scpi_tkColon;
    case scpi_clOpen: return scpi_tkOpen;
    case scpi_clAbort: return scpi_lexAbortHap(c);
    // Reached by characters that cannot start a token, such as _ and /. The character stays
    // consumed.
    default: return hap_invalidChar;
  }
}

namespace {
// One nesting level of an expression; `depth` counts the levels entered so far.
HapCode exprLevel(Drvr_Handle* in, char** w, int32_t* room, int depth) {
  // scpi_lexExpression starts at depth 0, so five brackets may be nested inside the outer one and
  // a sixth is refused. This also bounds the recursion.
  if (depth > 5) return hap_exprInvalid;
  auto put = [&](int16_t c) -> bool {
    // Refuses the character when no room is left. The write position and the room are shared by
    // the nested levels, which all continue in the same buffer.
    if (*room - 1 < 0) return false;
    --*room;
    *(*w)++ = static_cast<char>(c);
    return true;
  };
  for (;;) {
    int16_t c = getc_(in);
    uint8_t cl = scpi_lexClass(c);
    if (cl == scpi_clQuote) {
      // Brackets inside quotes do not count. A doubled quote ends the string and at once starts
      // another, which copies the same text.
      int16_t q = c;
      if (!put(c)) return hap_exprTooLong;
      for (;;) {
        c = getc_(in);
        if (isAbort(c)) return scpi_lexAbortHap(c);
        if (c > 255) {
          unget_(in);
          return hap_exprInvalid;
        }
        if (!put(c)) return hap_exprTooLong;
        if (c == q) break;
      }
    } else if (cl == scpi_clHash) {
      if (!put(c)) return hap_exprTooLong;
      c = getc_(in);
      if (isDigit(c)) {
        // Data without a length would have no recognizable end inside an expression.
        if (c == '0') return hap_exprInvalid;
        if (!put(c)) return hap_exprTooLong;
        int n = c - '0';
        int32_t count = 0;
        for (int i = 0; i < n; ++i) {
          c = getc_(in);
          if (!isDigit(c)) return endWith(in, c, hap_exprInvalid);
          if (!put(c)) return hap_exprTooLong;
          count = count * 10 + (c - '0');
        }
        // With the room checked for the whole block, the put in the loop cannot fail. The data are
        // copied by count, so a ) among them does not close the level.
        if (count > *room) return hap_exprTooLong;
        for (int32_t i = 0; i < count; ++i) {
          c = getc_(in);
          if (isAbort(c)) return scpi_lexAbortHap(c);
          if (c > 255) {
            unget_(in);
            return hap_exprInvalid;
          }
          put(c);
        }
      } else {
        // Only the radix letter is checked here; the digits pass through the main loop as ordinary
        // characters.
        int16_t u = scpi_lexToUpper(c);
        if (u != 'H' && u != 'Q' && u != 'B') return endWith(in, c, hap_exprInvalid);
        if (!put(c)) return hap_exprTooLong;
      }
    } else if (cl == scpi_clOpen) {
      if (!put(c)) return hap_exprTooLong;
      // The inner level consumes its closing bracket without storing it, so it is written here.
      // The outermost one is not copied: the input 1,(2:3)) gives 1,(2:3).
      HapCode r = exprLevel(in, w, room, depth + 1);
      if (r != hap_OK) return r;
      if (!put(')')) return hap_exprTooLong;
    } else if (cl == scpi_clClose) {
      return hap_OK;
    } else if (c >= 32 && c <= 126) {
      if (!put(c)) return hap_exprTooLong;
    } else {
      if (cl == scpi_clAbort) return scpi_lexAbortHap(c);
      // END and GET stay readable, so the message end is not lost with the error.
      if (cl == scpi_clEnd || cl == scpi_clGet) unget_(in);
      return hap_exprCharInvalid;
    }
  }
}
}  // namespace

HapCode scpi_lexExpression(Drvr_Handle* in, char** write, int32_t* room) {
  // The opening bracket must already have been read. *write and *room advance with each character
  // copied, also when a failure follows, and no NUL is added.
  if (in == nullptr || write == nullptr || *write == nullptr || room == nullptr) return hap_systemError;
  return exprLevel(in, write, room, 0);
}

// 1 means that a line feed was consumed; 0 means that a pseudo-character was put back and is still
// to be read. GET is skipped like ordinary text. Quotes and blocks are not followed, so the first
// line feed ends the skip wherever it stands.
int scpi_lexCleanup(Drvr_Handle* in) {
  for (;;) {
    int16_t c = getc_(in);
    if (c == '\n') return 1;
    if (c > 255 && c != LEX_GET) {
      unget_(in);
      return 0;
    }
  }
}
