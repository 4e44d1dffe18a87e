// Message catalogue ("mcat"): the texts of generated messages in the current language, falling
// back to a message's default language when it has no text in the current one.
#pragma once
#include <cstdint>
#include "framework/module.h"

// Language codes (0 is not a language); 32 to 51 are free codes for text variants.
extern const uint8_t mcat_american, mcat_arabic, mcat_bulgarian, mcat_schinese, mcat_tchinese,
    mcat_czech, mcat_danish, mcat_dutch, mcat_english, mcat_finnish, mcat_french, mcat_german,
    mcat_greek, mcat_hebrew, mcat_hungarian, mcat_icelandic, mcat_italian, mcat_japanese,
    mcat_katakana, mcat_korean, mcat_norwegian, mcat_polish, mcat_portuguese, mcat_rumanian,
    mcat_russian, mcat_serbocroatian, mcat_slovene, mcat_spanish, mcat_swedish, mcat_thai,
    mcat_turkish, mcat_language1, mcat_language2, mcat_language3, mcat_language4, mcat_language5,
    mcat_language6, mcat_language7, mcat_language8, mcat_language9, mcat_language10,
    mcat_language11, mcat_language12, mcat_language13, mcat_language14, mcat_language15,
    mcat_language16, mcat_language17, mcat_language18, mcat_language19, mcat_language20;

// Text index meaning "no text in this language".
constexpr uint8_t MCAT_NO_TEXT = 255;

// A generated message (MESS_<name>). languageMap[0] is the default language code; entry c is the
// index in `texts` of the text for language c, or MCAT_NO_TEXT.
struct Mcat_MessageNode {
  const uint8_t* languageMap;
  int16_t identifier;          // index in the catalogue's message table
  const char* const* texts;
};

// One node of the message table: `messages` indexed by identifier.
struct Mcat_TableNode {
  uint16_t count;
  const Mcat_MessageNode* const* messages;
  const Mcat_TableNode* next;
};

struct Mcat_Info {
  Nox_InfoHead head;            // version (400), fail
  Nox_Function spare[4];        // null
  uint8_t languageCount;        // codes 0 .. languageCount - 1 are accepted
  uint8_t pad;
  uint16_t messageCount;
  const Mcat_TableNode* table;
};

struct Mcat_Handle;
using Mcat_SetLanguageOp = HapCode (*)(Mcat_Handle* h, int8_t language);
using Mcat_GetMessageOp = const char* (*)(Mcat_Handle* h, const Mcat_MessageNode* message);
using Mcat_GetLanguageOp = uint8_t (*)(Mcat_Handle* h);

struct Mcat_Handle {
  Nox_Head head;                   // 0 version (400), 1 close, 2-5 not supported
  Mcat_SetLanguageOp setLanguage;  // 6: hap_OK, or hap_MCATBadLanguage (language kept)
  Mcat_GetMessageOp getMessage;    // 7: never null; "" for a message the catalogue lacks
  Mcat_GetLanguageOp getLanguage;  // 8
  Nox_NotSupportedOp unused9to16[8];
  const Mcat_Info* info;
  uint8_t language;                // current language code
  MemMgr* memMgr;
  uint16_t languageCount;
  uint16_t messageCount;
  const Mcat_TableNode* table;
};

// Null for a null argument, a table of another major version or no memory. The current language
// starts as the default language of the table's first message.
Mcat_Handle* mcat_open(MemMgr* memMgr, const Mcat_Info* info);

// The text of a message in the given language of a message table, by getMessage's rule (the
// language's text, else the message's default language's); "" for a message the table lacks.
const char* mcat_textIn(const Mcat_Info* info, const Mcat_MessageNode* message, uint8_t language);

// The identification text, "@(#)NOX Rev: 4.05.02; mcat Rev 4.00".
extern const char mcat_ident[];
