/*
 * Writes the command tree as text, one line per header that has a command or query form, wrapped
 * in a length-prefixed block. scpi_dptWriteBlock runs the same walk twice: the first only counts
 * bytes for the block header and the second sends them, so both must see the same tree and word
 * list. On the way down printItem links one PathRec per level through child, and line prints that
 * chain in front of the header. The optional word list, which prunes or selects entries, stays in
 * the arena until both walks are done.
 */
#include "framework/scpi/extra/dpt.h"

#include <cstring>

namespace {
constexpr int kTextArea = 32;  // one level's text: at most 31 characters and a NUL

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) { return isLetter(c) || isDigit(c) || c == '_' || c == '*'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Number of letters a keyword begins with.
int lettersOf(const char* k) {
  int n = 0;
  while (isLetter(k[n])) ++n;
  return n;
}
// The rest of the long form behind the short form's NUL.
const char* restOf(const char* k) { return k + std::strlen(k) + 1; }

// One tree level of the header being written. `child` links the levels from the top down.
struct PathRec {
  char text[kTextArea];
  int length;
  PathRec* parent;
  PathRec* child;
};

// What one line prints: an element under its own or a merged keyword.
struct Item {
  const Scpi_TreeElement* element;
  const char* shortText;
  // Limits shortText, which can run on past these characters in a merged item.
  int shortLength;
  const char* rest;
  int restLength;
  bool isDefault;
};

// Entries already printed together with an earlier one, for the current entry (bit 0) and the
// ones after it. Partners further ahead than the window are not looked for.
class DoneWindow {
 public:
  // One bit per entry in a 64-bit word. The range tests below also keep the shift count under 64,
  // as a larger one would be undefined.
  static constexpr int kSpan = 64;
  bool done(int ahead) const { return ahead < kSpan && ((bits_ >> ahead) & 1u) != 0; }
  void mark(int ahead) {
    if (ahead < kSpan) bits_ |= uint64_t{1} << ahead;
  }
  // Called once per step of the loop in walkNode, so an entry marked as 1 ahead is at bit 0 when
  // its turn comes.
  void advance() { bits_ >>= 1; }

 private:
  uint64_t bits_ = 0;
};

struct Walk {
  Drvr_Handle* out;
  // False on the counting walk, when lengths are added up but nothing is sent.
  bool writing;
  const char* const* words;  // null: no word list
  Scpi_DptMode mode;
  PathRec* top;
};

void send(Drvr_Handle* out, const char* text, int n) {
  if (n > 0) out->vectors->putBlock(out, reinterpret_cast<const uint8_t*>(text), n);
}

void add(PathRec& r, const char* s) {
  // Longer text is cut at 31 characters without an error, which leaves the last byte for the NUL
  // that buildText writes.
  for (; *s != '\0' && r.length < kTextArea - 1; ++s) r.text[r.length++] = *s;
}
void add(PathRec& r, char c) {
  const char s[2] = {c, '\0'};
  add(r, s);
}

// "[:SHORTrest]" with '*' as "{?:?}"; characters other than letters, digits and '*' are left out.
void buildText(const Item& it, PathRec& r) {
  r.length = 0;
  if (it.isDefault) add(r, '[');
  add(r, ':');
  for (int i = 0; i < it.shortLength; ++i) {
    char c = it.shortText[i];
    if (c == '*') add(r, "{?:?}");
    else if (isLetter(c) || isDigit(c)) add(r, c);
  }
  // The optional part is written in lower case, so SYST with the rest EM gives :SYSTem.
  for (int i = 0; i < it.restLength; ++i) {
    char c = it.rest[i];
    if (c == '*') add(r, "{?:?}");
    else if (isLetter(c)) add(r, lower(c));
    else if (isDigit(c)) add(r, c);
  }
  if (it.isDefault) add(r, ']');
  r.text[r.length] = '\0';
}

// Having both forms or neither gives no marker. A marker has at most 8 characters, which the
// buffers in line and commonList rely on.
const char* marker(const Scpi_TreeInfo* info) {
  bool command = info != nullptr && info->command.present != 0;
  bool query = info != nullptr && info->query.present != 0;
  if (command && !query) return "/nquery/";
  if (query && !command) return "?/qonly/";
  return "";
}

bool hasForm(const Scpi_TreeInfo* info) {
  return info != nullptr && (info->command.present != 0 || info->query.present != 0);
}

// True when a word names the keyword (its short form). Words with a leading ':' count at the
// top level only.
bool listed(const Walk& w, const char* keyword, int depth) {
  for (const char* const* p = w.words; *p != nullptr; ++p) {
    const char* word = *p;
    if (*word == ':') {
      if (depth != 0) continue;
      ++word;
    }
    // The comparison stops at the NUL behind the short form, so a word that spells out a longer
    // form held behind that NUL does not match. Case matters too.
    if (std::strcmp(word, keyword) == 0) return true;
  }
  return false;
}

// The line of `own` below the linked ancestors: their texts, then own text, marker and newline.
uint32_t line(Walk& w, const PathRec& own, const char* mark) {
  // The count is the same whether or not anything is sent, which is what makes the length in the
  // block header right. The top record has length 0 and adds nothing.
  uint32_t n = 0;
  for (const PathRec* a = w.top; a != nullptr; a = a->child) {
    n += static_cast<uint32_t>(a->length);
    if (w.writing) send(w.out, a->text, a->length);
  }
  // At most 31 characters of text, 8 of marker and the newline, so 40 of these 48 bytes are used.
  char tail[kTextArea + 16];
  int m = own.length;
  std::memcpy(tail, own.text, static_cast<size_t>(m));
  int k = static_cast<int>(std::strlen(mark));
  std::memcpy(tail + m, mark, static_cast<size_t>(k));
  m += k;
  tail[m++] = '\n';
  if (w.writing) send(w.out, tail, m);
  return n + static_cast<uint32_t>(m);
}

uint32_t walkNode(Walk& w, const Scpi_TreeNode* node, int depth, PathRec* parent);

uint32_t printItem(Walk& w, const Item& it, int depth, PathRec* parent) {
  PathRec own{};
  buildText(it, own);
  own.parent = parent;
  uint32_t n = 0;
  // A keyword without a form of its own prints no line, but its subtree is still walked.
  if (hasForm(it.element->info)) n += line(w, own, marker(it.element->info));
  if (it.element->subnode != nullptr) {
    // Linked only after its own line is out, because line adds the own text itself and would
    // otherwise print it twice. The link is cleared again before returning, as own lives on this
    // frame.
    parent->child = &own;
    n += walkNode(w, it.element->subnode, depth + 1, &own);
    parent->child = nullptr;
  }
  return n;
}

Item itemOf(const Scpi_TreeEntry& e, bool isDefault) {
  const char* rest = restOf(e.keyword);
  return Item{e.element, e.keyword, static_cast<int>(std::strlen(e.keyword)), rest,
              static_cast<int>(std::strlen(rest)), isDefault};
}

// Entry i, alone or merged with the variants of its keyword that follow it: the plain and '*'
// forms (X, X*), the short and long forms (ABOR, ABORT; ABOR1, ABORT1), or all four (X, X*,
// XLONG, XLONG*). Partners are marked done.
Item chooseItem(const Scpi_TreeNode* node, int i, DoneWindow& done) {
  const Scpi_TreeEntry* entries = node->entries;
  const int count = node->count;
  auto isDefault = [&](int k) { return k == node->defaultEntry; };
  const char* ki = entries[i].keyword;
  const int letters = lettersOf(ki);
  const char* suffix = ki + letters;  // digits or '*' after the letters, "" for a plain keyword
  Item alone = itemOf(entries[i], isDefault(i));
  // Merging is tried only for a keyword of three letters or more that has no separate long form,
  // and only when the next entry starts with the same letters. Variants therefore have to stand
  // next to each other in the table.
  if (i + 1 >= count || *restOf(ki) != '\0' || letters < 3 ||
      std::strncmp(entries[i + 1].keyword, ki, static_cast<size_t>(letters)) != 0)
    return alone;
  auto begins = [&](int k) {
    return std::strncmp(entries[k].keyword, ki, static_cast<size_t>(letters)) == 0;
  };
  const char* k1 = entries[i + 1].keyword;
  // ABOR, ABOR*, ABORT and ABORT* become the single line :ABORt{?:?}. The rest, T*, is cut from
  // the fourth keyword, while the element, and with it the forms and the subtree, comes from the
  // first.
  if (*suffix == '\0' && i + 3 < count && !done.done(1) && !done.done(2) && !done.done(3) &&
      k1[letters] == '*' && begins(i + 2) && begins(i + 3)) {
    const char* k2 = entries[i + 2].keyword;
    const char* k3 = entries[i + 3].keyword;
    int l2 = lettersOf(k2);
    if (k2[l2] == '\0' && std::strncmp(k3, k2, static_cast<size_t>(l2)) == 0 && k3[l2] == '*') {
      for (int k = 1; k <= 3; ++k) done.mark(k);
      const char* rest = k3 + letters;
      return Item{entries[i].element, ki, letters, rest, static_cast<int>(std::strlen(rest)),
                  isDefault(i) || isDefault(i + 1) || isDefault(i + 2) || isDefault(i + 3)};
    }
  }
  // Here the '*' entry stands for both, so its element supplies the forms and the subtree.
  if (*suffix == '\0' && !done.done(1) && k1[letters] == '*') {
    done.mark(1);
    return itemOf(entries[i + 1], isDefault(i) || isDefault(i + 1));
  }
  const Scpi_TreeElement* ei = entries[i].element;
  // Looks for a longer spelling with the same target and the same ending. ABOR1 finds ABORT1: both
  // end in 1, and what follows the four shared letters, T1, becomes the rest, which gives :ABORt1.
  for (int j = i + 1; j < count && j - i < DoneWindow::kSpan && begins(j); ++j) {
    if (done.done(j - i)) continue;
    const char* kj = entries[j].keyword;
    int lj = lettersOf(kj);
    if (letters == 3 && lj == 4) continue;  // MEM and MEAS are different words
    const Scpi_TreeElement* ej = entries[j].element;
    if (ej->subnode != ei->subnode || ej->fcode != ei->fcode) continue;
    if (std::strcmp(kj + lj, suffix) != 0) continue;
    done.mark(j - i);
    const char* rest = kj + letters;
    return Item{ei, ki, letters, rest, static_cast<int>(std::strlen(rest)),
                isDefault(i) || isDefault(j)};
  }
  return alone;
}

uint32_t walkNode(Walk& w, const Scpi_TreeNode* node, int depth, PathRec* parent) {
  if (node == nullptr || node->entries == nullptr) return 0;
  uint32_t total = 0;
  DoneWindow done;
  // The window advances in the loop header, so a skipped entry moves it on as well.
  for (int i = 0; i < node->count; ++i, done.advance()) {
    if (done.done(0)) continue;
    parent->child = nullptr;
    const char* keyword = node->entries[i].keyword;
    // Pruning applies at each level and drops an entry with its whole subtree; selection tests the
    // top level only and takes everything below a hit. The test looks at this entry's own keyword,
    // before any merging.
    if (w.words != nullptr) {
      bool hit = listed(w, keyword, depth);
      if (w.mode == scpi_dptPruned && hit) continue;
      if (w.mode == scpi_dptSelected && depth == 0 && !hit) continue;
    }
    total += printItem(w, chooseItem(node, i, done), depth, parent);
  }
  return total;
}

uint32_t commonList(Walk& w, const Scpi_TreeNode* root) {
  if (root == nullptr || root->entries == nullptr) return 0;
  uint32_t total = 0;
  for (int i = 0; i < root->count; ++i) {
    const Scpi_TreeEntry& e = root->entries[i];
    if (e.keyword[0] == '_') continue;
    char text[kTextArea + 16];
    int n = 0;
    text[n++] = '*';
    // The text stops at 32 characters with the star included, which leaves 16 bytes for the marker
    // and the newline.
    for (const char* k = e.keyword; *k != '\0' && n < kTextArea; ++k) text[n++] = *k;
    const char* mark = marker(e.element->info);
    int m = static_cast<int>(std::strlen(mark));
    std::memcpy(text + n, mark, static_cast<size_t>(m));
    n += m;
    text[n++] = '\n';
    if (w.writing) send(w.out, text, n);
    total += static_cast<uint32_t>(n);
  }
  return total;
}

// Copies the words of `text` into the arena and lists them there, ended by a null pointer.
HapCode buildWordList(const char* text, Scpi_Arena* arena, const char* const** out) {
  size_t length = std::strlen(text);
  if (length >= 0xFFFF0000u) return hap_outOfMemory;
  // This is enough for any number of words: each word's NUL takes the place of the comma or final
  // NUL behind it, and spaces are dropped.
  char* store = static_cast<char*>(scpi_memAlloc(static_cast<uint32_t>(length + 1), arena));
  if (store == nullptr) return hap_outOfMemory;
  uint32_t room = 0;
  // The number of words is not known yet, so the list grows in the unreserved rest of the arena.
  // Nothing else may allocate there until scpi_memReAlloc below claims it.
  char* area = static_cast<char*>(scpi_memAllocMax(&room, arena));
  if (area == nullptr) return hap_outOfMemory;
  // The arena keeps offsets to multiples of 4 only, so pointers may need padding: with 8-byte
  // pointers, an address ending in 4 gets 4 bytes.
  uint32_t pad = static_cast<uint32_t>((alignof(const char*) -
                                        reinterpret_cast<uintptr_t>(area) % alignof(const char*)) %
                                       alignof(const char*));
  if (room < pad + sizeof(const char*)) return hap_outOfMemory;
  const char** list = reinterpret_cast<const char**>(area + pad);
  const uint32_t capacity = (room - pad) / sizeof(const char*);
  uint32_t count = 0;
  const char* p = text;
  char* w = store;
  for (;;) {
    while (isSpace(*p)) ++p;
    const char* word = w;
    if (*p == ':') *w++ = *p++;
    const char* first = p;
    while (isWordChar(*p)) *w++ = *p++;
    // An empty word refuses the whole list, so a doubled or trailing comma or a lone colon is an
    // error.
    if (p == first) return hap_systemError;
    *w++ = '\0';
    if (count + 1 >= capacity) return hap_outOfMemory;  // room for the ending null too
    list[count++] = word;
    while (isSpace(*p)) ++p;
    if (*p == '\0') break;
    if (*p != ',') return hap_systemError;
    ++p;
  }
  list[count] = nullptr;
  // Claims the padding, the pointers and the ending null: three words with 8-byte pointers and 4
  // bytes of padding take 36 bytes. This can still fail when the list runs up to the end of the
  // block.
  if (scpi_memReAlloc(area, pad + (count + 1) * static_cast<uint32_t>(sizeof(const char*)), arena) ==
      nullptr)
    return hap_outOfMemory;
  *out = list;
  return hap_OK;
}

uint32_t walkAll(Walk& w, const Scpi_TreeNode* instRoot, const Scpi_TreeNode* commonRoot) {
  PathRec top{};
  w.top = &top;
  uint32_t n = walkNode(w, instRoot, 0, &top);
  if (commonRoot != nullptr) n += commonList(w, commonRoot);
  w.top = nullptr;   // the path records lived on this frame
  return n;
}

const char* wordsOf(const void* value) {
  return value != nullptr ? static_cast<const Scpi_ParmValue*>(value)->data.text : nullptr;
}
}  // namespace

HapCode scpi_dptWriteBlock(Drvr_Handle* out, const char* words, Scpi_DptMode mode,
                           const Scpi_TreeNode* instRoot, const Scpi_TreeNode* commonRoot,
                           Scpi_Arena* arena) {
  if (out == nullptr) return hap_systemError;
  // Without words the list stays null and walkNode filters nothing, whatever the mode.
  const bool haveWords = words != nullptr && *words != '\0';
  if (haveWords && arena == nullptr) return hap_systemError;
  // One release to this mark drops both the copied words and the list, after an error as well as
  // at the end.
  void* mark = haveWords ? scpi_memMark(arena) : nullptr;
  const char* const* list = nullptr;
  if (haveWords) {
    HapCode r = buildWordList(words, arena, &list);
    if (r != hap_OK) {
      scpi_memRelease(mark, arena);
      return r;
    }
  }
  Walk w{out, false, list, mode, nullptr};
  uint32_t count = walkAll(w, instRoot, commonRoot);
  HapCode result = hap_OK;
  if (count >= 999999999u) {
    result = hap_formatterError;  // the block header holds at most nine length digits
  } else {
    char digits[11];
    int pos = 11;
    // The length is one more than the text because the newline behind the header counts as the
    // block's first byte. For 120 bytes of text the header is #3121: three digits, then 121. The
    // digits fill the buffer from pos to its end.
    scpi_formIntToAscii(count + 1, digits, &pos);
    char header[14];
    int n = 0;
    header[n++] = '#';
    header[n++] = static_cast<char>('0' + (11 - pos));
    for (int i = pos; i < 11; ++i) header[n++] = digits[i];
    header[n++] = '\n';
    send(out, header, n);
    w.writing = true;
    walkAll(w, instRoot, commonRoot);
  }
  if (haveWords) scpi_memRelease(mark, arena);
  return result;
}

SCPI_FORMATTER(scpi_formDptFullPrunedBlock) {
  (void)arg, (void)units;
  if (opInfo == nullptr) return hap_systemError;
  return scpi_dptWriteBlock(out, wordsOf(value), scpi_dptPruned, opInfo->instRoot,
                            opInfo->commonRoot, opInfo->arena);
}

SCPI_FORMATTER(scpi_formDptSelectedBlock) {
  (void)arg, (void)units;
  if (opInfo == nullptr) return hap_systemError;
  // No common root is passed, so the selected listing holds no common commands.
  return scpi_dptWriteBlock(out, wordsOf(value), scpi_dptSelected, opInfo->instRoot, nullptr,
                            opInfo->arena);
}

SCPI_FORMATTER(scpi_formDptFullBlock) {
  (void)value, (void)arg, (void)units;
  if (opInfo == nullptr) return hap_systemError;
  // The word is fixed and value is ignored: entries with the keyword PRIVATE are left out at each
  // level, along with what lies below them. Since there is a word to store, a null arena makes
  // this fail.
  return scpi_dptWriteBlock(out, "PRIVATE", scpi_dptPruned, opInfo->instRoot, opInfo->commonRoot,
                            opInfo->arena);
}
