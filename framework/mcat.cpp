// The message catalogue.
#include "framework/mcat.h"

#include "framework/happenings.h"
#include "framework/memmgr.h"

// Finds the text of a message in the current language, falling back to the message's default
// language. mcat_open copies a template handle, attaches the read-only information table and picks
// the start language; setLanguage then changes one field of the handle, which getMessage reads at
// each call. Both getMessage and the handle-free mcat_textIn end in lookUp, which first checks
// that the message belongs to the table. The handle keeps pointers to the table and the manager,
// so both must outlive it.
const char mcat_ident[] = "@(#)NOX Rev: 4.05.02; mcat Rev 4.00";

const uint8_t mcat_american = 1, mcat_arabic = 2, mcat_bulgarian = 3, mcat_schinese = 4,
              mcat_tchinese = 5, mcat_czech = 6, mcat_danish = 7, mcat_dutch = 8,
              mcat_english = 9, mcat_finnish = 10, mcat_french = 11, mcat_german = 12,
              mcat_greek = 13, mcat_hebrew = 14, mcat_hungarian = 15, mcat_icelandic = 16,
              mcat_italian = 17, mcat_japanese = 18, mcat_katakana = 19, mcat_korean = 20,
              mcat_norwegian = 21, mcat_polish = 22, mcat_portuguese = 23, mcat_rumanian = 24,
              mcat_russian = 25, mcat_serbocroatian = 26, mcat_slovene = 27, mcat_spanish = 28,
              mcat_swedish = 29, mcat_thai = 30, mcat_turkish = 31, mcat_language1 = 32,
              mcat_language2 = 33, mcat_language3 = 34, mcat_language4 = 35, mcat_language5 = 36,
              mcat_language6 = 37, mcat_language7 = 38, mcat_language8 = 39, mcat_language9 = 40,
              mcat_language10 = 41, mcat_language11 = 42, mcat_language12 = 43,
              mcat_language13 = 44, mcat_language14 = 45, mcat_language15 = 46,
              mcat_language16 = 47, mcat_language17 = 48, mcat_language18 = 49,
              mcat_language19 = 50, mcat_language20 = 51;

namespace {

// Parsed to 400, which open compares by major version: a table of version 405 is accepted, one of
// 320 refused.
const char mcatRevision[] = "4.00";

int mcat_version(void*) { return nox_versionNumber(mcatRevision); }

HapCode mcat_close(void* handle) {
  auto* h = static_cast<Mcat_Handle*>(handle);
  // The release operation is read through the handle before the block is freed. Only the handle is
  // freed; the tables belong to the caller.
  if (h != nullptr) h->memMgr->release(h->memMgr, h);
  return hap_OK;
}

HapCode mcat_setLanguage(Mcat_Handle* h, int8_t language) {
  if (h == nullptr) return hap_fail;
  // The parameter is signed, so a code above 127 arrives negative and is refused here. Code 0
  // passes and selects each message's own default text.
  if (language < 0 || language >= h->languageCount) return hap_MCATBadLanguage;
  h->language = static_cast<uint8_t>(language);
  return hap_OK;
}

bool inTable(const Mcat_TableNode* table, const Mcat_MessageNode* m) {
  if (m->identifier < 0) return false;
  for (const Mcat_TableNode* node = table; node != nullptr; node = node->next) {
    // Every node is indexed from 0 with the same identifier, so equal identifiers can occur in
    // several nodes. Comparing the pointer, not the number, rejects a message of another catalogue
    // that happens to share the identifier.
    if (m->identifier < node->count && node->messages != nullptr &&
        node->messages[m->identifier] == m)
      return true;
  }
  return false;
}

// The text of m in `language`, else in m's default language; "" for a message outside the table.
const char* lookUp(const Mcat_TableNode* table, uint16_t languageCount, const Mcat_MessageNode* m,
                   uint8_t language) {
  if (m == nullptr || m->languageMap == nullptr || m->texts == nullptr) return "";
  if (!inTable(table, m)) return "";
  // Language 0 (accepted, but its map entry is the default language) reads the default text.
  uint8_t index = language == 0 ? MCAT_NO_TEXT : m->languageMap[language];
  if (index == MCAT_NO_TEXT) {
    uint8_t fallback = m->languageMap[0];
    // A default of 0 must stop here: entry 0 of the map holds a language code, and would otherwise
    // be used as a text index.
    if (fallback == 0 || fallback >= languageCount) return "";
    index = m->languageMap[fallback];
    if (index == MCAT_NO_TEXT) return "";
  }
  const char* text = m->texts[index];
  return text != nullptr ? text : "";
}

const char* mcat_getMessage(Mcat_Handle* h, const Mcat_MessageNode* m) {
  if (h == nullptr) return "";
  return lookUp(h->table, h->languageCount, m, h->language);
}

uint8_t mcat_getLanguage(Mcat_Handle* h) { return h != nullptr ? h->language : 0; }

const Mcat_Handle mcatTemplate = {
    NOX_HEAD(mcat_version, mcat_close),
    mcat_setLanguage,
    mcat_getMessage,
    mcat_getLanguage,
    {nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported, nox_notSupported,
     nox_notSupported, nox_notSupported, nox_notSupported},
    nullptr, 0, nullptr, 0, 0, nullptr};

// The catalogue's default language: entry 0 of its first message's map.
uint8_t defaultLanguage(const Mcat_TableNode* table) {
  for (const Mcat_TableNode* node = table; node != nullptr; node = node->next) {
    for (uint16_t i = 0; i < node->count; ++i) {
      const Mcat_MessageNode* m = node->messages != nullptr ? node->messages[i] : nullptr;
      // The first message with a map decides for the whole catalogue; null messages and nodes
      // without messages are passed over.
      if (m != nullptr && m->languageMap != nullptr) return m->languageMap[0];
    }
  }
  return 0;
}

}  // namespace

Mcat_Handle* mcat_open(MemMgr* memMgr, const Mcat_Info* info) {
  Mcat_Handle* h = nox_openModule(memMgr, info, mcat_version(nullptr), mcatTemplate);
  if (h == nullptr) return nullptr;
  h->info = info;
  h->memMgr = memMgr;
  h->languageCount = info->languageCount;
  h->messageCount = info->messageCount;
  h->table = info->table;
  uint8_t language = defaultLanguage(info->table);
  // A default code beyond the accepted range would index past the map in lookUp, so it becomes 0.
  h->language = language < h->languageCount ? language : 0;
  return h;
}

const char* mcat_textIn(const Mcat_Info* info, const Mcat_MessageNode* message, uint8_t language) {
  // lookUp indexes the map with the language unchecked, so the range is tested here, as
  // setLanguage does for a handle.
  if (info == nullptr || language >= info->languageCount) return "";
  return lookUp(info->table, info->languageCount, message, language);
}
