// Text layout and text nodes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gui/graphics/fonts.h"
#include "src/display/sarvek/display_internal.h"
#include "src/display/sarvek/dsText.h"

using ds_internal::EngineEntry;
using ds_internal::lookupNode;

namespace {

// The one list that every line layout shares. Each buildLineList clears it, so a result holds only
// until the next layout and must be encoded before then.
LineList lineList;

constexpr UINT8 ESC = 0x1B, SI = 0x0F, SO = 0x0E, DLE = 0x10, LF = 0x0A, CR = 0x0D;
constexpr int ERR_TOO_MANY_CHARS = 4, ERR_BAD_ESCAPE = 5, ERR_BAD_CONTROL = 6,
              ERR_TOO_MANY_LINES = 7;
// Indexed by error code; the codes start at 4, hence the four empty names.
const char* const kErrorName[] = {"", "", "", "", "TOO_MANY_CHARS", "BAD_ESCAPE_SEQ",
                                  "BAD_CONTROL_CHAR", "TOO_MANY_LINES"};

// Who is laying out, for the error texts.
struct LayoutContext {
  INT16 font;
  const char* text;
  int separator;  // -1 for the line layout
};

// Only reports; the caller decides whether the layout goes on. snprintf cuts a long message to 699
// characters and the NUL.
void layoutError(const LayoutContext& c, int code, int line) {
  char msg[700];
  if (c.separator < 0)
    snprintf(msg, sizeof msg, "%s buildLineList(font_id=%d, s=%s) line %d", kErrorName[code],
             c.font, c.text, line);
  else
    snprintf(msg, sizeof msg, "%s buildWordList(font_id=%d, s=%s, sepChar=%d) line %d",
             kErrorName[code], c.font, c.text, c.separator, line);
  reportDsError(code, msg);
}

// A control byte or escape sequence at s; returns the bytes consumed (at least 1, never past
// the NUL) and updates the attribute state.
int controlSequence(const UINT8* s, UINT16& attr, bool companion, const LayoutContext& c) {
  // Each byte is looked at only after the one before it proved to be non-zero, which keeps the
  // reads inside the text.
  switch (s[0]) {
    case ESC: {
      if (s[1] != '&') {
        layoutError(c, ERR_BAD_ESCAPE, __LINE__);
        return 1;
      }
      if (s[2] == 'd') {
        if (s[3] == 0) return 3;  // cut short by the end of the text
        const UINT8 v = s[3];
        // The three attributes are replaced, not added to, while the pen bits stay. With 'F'
        // (0x46) the text becomes inverse and underlined, with 'B' (0x42) only inverse, and '@'
        // (0x40) clears all three.
        attr = static_cast<UINT16>(attr & ~(CHAR_INVERSE | CHAR_UNDERLINE | CHAR_COMPANION_FONT));
        if (v & 0x02) attr |= CHAR_INVERSE;
        if (v & 0x04) attr |= CHAR_UNDERLINE;
        // Without an installed companion the bit must stay clear, because advanceOf would then
        // measure in font + 1.
        if ((v & 0x08) && companion) attr |= CHAR_COMPANION_FONT;
        return 4;
      }
      if (s[2] == 'v') {
        unsigned n = 0;
        int i = 3;
        // Characters other than digits are skipped up to the 's' or 'S'. Only the low four bits of
        // the number count: 17 gives pen 1, stored as 0x0100.
        for (; s[i] != 0 && s[i] != 's' && s[i] != 'S'; ++i)
          if (s[i] >= '0' && s[i] <= '9') n = (n * 10 + (s[i] - '0')) & 0xFFFF;
        // The returned length ends on the NUL, so the caller's loop stops there.
        if (s[i] == 0) return i;  // no terminator: nothing changes
        attr = static_cast<UINT16>((attr & ~PEN_ATTR_MASK) | ((n & 0x0F) << 8));
        return i + 1;
      }
      // "ESC &" and any other byte: both skipped, the byte after them is read as usual.
      layoutError(c, ERR_BAD_ESCAPE, __LINE__);
      return 2;
    }
    case SI:
      // Resets everything, the pen bits included; SO and DLE below only add their bit to the
      // current state.
      attr = 0;
      return 1;
    case SO:
      attr |= CHAR_INVERSE;
      return 1;
    case DLE:
      attr |= CHAR_UNDERLINE;
      return 1;
    default:
      layoutError(c, ERR_BAD_CONTROL, __LINE__);
      return 1;
  }
}

// Companions pair an odd font with the next even one, such as 3 with 4; an even font has none. The
// range test comes before the installed test so that no number past the table is asked for.
bool companionAvailable(INT16 font) {
  return (font & 1) != 0 && font + 1 < NUM_FONTS && isFontInstalled(static_cast<INT16>(font + 1));
}

// Measures in the companion font when the attribute asks for it, so widths follow the font and not
// just the character.
UINT16 advanceOf(UINT8 ch, INT16 font, UINT16 attr) {
  const INT16 f = (attr & CHAR_COMPANION_FONT) ? static_cast<INT16>(font + 1) : font;
  return queryCharCellWidthDC(ch, f);
}

INT16 s16(int v) { return static_cast<INT16>(v); }

// Auto-width offsets: each line aligned by the column of `anchor` in the width W.
void autoOffsets(LineList* l, INT16 w, INT32 anchor) {
  int y = 0;
  for (int i = 0; i < l->count;) {
    // A line is an entry plus the following ones whose newLine is 0. The first entry is taken
    // without a test, so i moves on in each round.
    int j = i, lineWidth = 0;
    do {
      lineWidth += l->entries[j].width;
      ++j;
    } while (j < l->count && l->entries[j].newLine == 0);
    int start = 0;
    switch (anchor) {
      // In a width of 100, a line of 41 starts at 29 when centred and at 59 when right-aligned.
      case 2: case 5: case 8: start = (w - lineWidth - 1) / 2; break;
      case 3: case 6: case 9: start = w - lineWidth; break;
      default: start = 0; break;
    }
    int x = start;
    for (int k = i; k < j; ++k) {
      l->entries[k].xOffset = s16(x);
      l->entries[k].yOffset = s16(y);
      x += l->entries[k].width;
      // Pieces closed by a font change have height 0, so the pieces of one line share a y and the
      // step down comes after the piece that carries the height.
      y += l->entries[k].height;
    }
    i = j;
  }
}

// The exact words encodeText will write: nine for the header, one for DL_RETURN, seven per record
// and one per character. Entries of 3 and 5 characters need 10 + 14 + 8 = 32. An empty list still
// counts one record, and a change to writeRecord must be repeated here.
int lineWords(const LineList* l) {
  int n = 0;
  for (int i = 0; i < l->count; ++i) n += l->entries[i].count;
  return 10 + 7 * (l->count > 0 ? l->count : 1) + n;
}

// The same sum for encodeWords.
int wordWords(const WordList* w) {
  int n = 0;
  for (int i = 0; i < w->count; ++i) n += w->entries[i].count;
  return 10 + 7 * (w->count > 0 ? w->count : 1) + n;
}

// Writes one seven-word record and its characters and returns the next free position. It does not
// check for room: the segment must have been sized by lineWords or wordWords. enhanceTextNode
// relies on this order of words.
int writeRecord(UINT16* s, int pos, int x, int y, int font, int n, const UINT16* chars) {
  s[pos++] = DL_OFFSET;
  s[pos++] = static_cast<UINT16>(x);
  s[pos++] = static_cast<UINT16>(y);
  s[pos++] = DL_FONT;
  s[pos++] = static_cast<UINT16>(font);
  s[pos++] = DL_TEXT;
  s[pos++] = static_cast<UINT16>(n);
  for (int i = 0; i < n; ++i) s[pos++] = chars[i];
  return pos;
}

// Writes the word records with their x offsets; y 0 and the node's font.
void encodeWords(DsNode* node, const WordList* w, const int* xs) {
  int pos = ds_internal::writeSegmentHeader(node);
  // An empty text still gets a record with count 0, so the count word that enhanceTextNode reads
  // first exists.
  if (w->count == 0) {
    pos = writeRecord(node->seg, pos, 0, 0, node->font, 0, nullptr);
  } else {
    for (int i = 0; i < w->count; ++i)
      pos = writeRecord(node->seg, pos, xs[i], 0, node->font, w->entries[i].count,
                        w->entries[i].chars);
  }
  ds_internal::finishSegment(node, pos);
}

DsNode* textNode(INT16 tag) {
  DsNode* n = lookupNode(tag);
  return (n != nullptr && n->dsClass == DS_TEXT) ? n : nullptr;
}

bool hiddenNode(const DsNode* n) {
  return (n->flags & (DsFlag::hidden | DsFlag::hiddenByAncestor)) != 0;
}

// Grows the segment when needed; on failure the node is left without one.
bool resizeSegment(DsNode* n, int words) {
  if (allocateSeg(n, words) != nullptr) return true;
  // By now the callers have given the node its new size, so the old text would no longer fit the
  // record. A null segment makes the setters and queries pass over the node, and zero sizes keep
  // usedWords at 0.
  free(n->seg);
  n->seg = nullptr;
  n->segSize = n->segFree = 0;
  return false;
}

}  // namespace

LineList* resetLineList() {
  std::memset(&lineList, 0, sizeof lineList);
  lineList.nextFree = lineList.store;
  return &lineList;
}

// Returns the number of digits read, which the caller skips, but builds the number from the first
// two: "123" returns 3 and sets font 12. Without digits *font is left alone.
int getFontId(const char* text, INT16* font) {
  int n = 0, id = 0;
  while (text != nullptr && text[n] >= '0' && text[n] <= '9') {
    if (n == 0) id = text[0] - '0';
    else if (n == 1) id = id * 10 + (text[1] - '0');
    ++n;
  }
  if (n > 0 && font != nullptr) *font = static_cast<INT16>(id);
  return n;
}

// Splits the text into entries, each a run of characters in one font. A line break closes an entry
// and opens one with newLine 1; a font change inside a line opens one with newLine 0. Offsets are
// not set here: autoOffsets must follow once the node's width is known.
LineList* buildLineList(INT16 font, const char* text) {
  LineList* l = resetLineList();
  // Null or empty text and a font that is not installed all give an empty list, not an error.
  if (text == nullptr || text[0] == 0 || isFontInstalled(font) == 0) return l;
  const LayoutContext ctx{font, text, -1};
  const bool companion = companionAvailable(font);
  const auto* s = reinterpret_cast<const UINT8*>(text);
  int e = 0;           // index of the open entry; MAX_TEXT_LINES means the tables are full
  INT16 cur = font;
  int width = 0, count = 0;
  UINT16 attr = 0;
  int cellH = queryFontCellHeightDC(font);
  UINT32 line = 1;
  // With the tables full, nothing is set up and no error is raised yet. Only further content that
  // needs an entry reports it, so a text that exactly fills the tables is accepted.
  auto open = [&](UINT32 newLine) {
    if (e < MAX_TEXT_LINES) {
      LineEntry& en = l->entries[e];
      en.font = static_cast<UINT8>(cur);
      en.newLine = newLine;
      en.lineNumber = line;
      en.chars = l->nextFree;
    }
    width = 0;
    count = 0;
  };
  // Writes entries[e] without a range check; each caller must have tested e against MAX_TEXT_LINES
  // first.
  auto close = [&](int height) {
    LineEntry& en = l->entries[e];
    en.width = s16(width);
    en.height = s16(height);
    en.count = s16(count);
    l->totalHeight = s16(l->totalHeight + height);
    ++e;
    l->count = s16(e);
  };
  open(1);
  int i = 0;
  while (s[i] != 0) {
    const UINT8 c = s[i];
    if (c == LF || c == CR) {
      if (e >= MAX_TEXT_LINES) {
        layoutError(ctx, ERR_TOO_MANY_LINES, __LINE__);
        break;
      }
      close(cellH);
      ++i;
      // Two different break bytes in a row are one break, so CR LF ends one line, while LF LF ends
      // two and leaves an empty one of full cell height.
      if ((s[i] == LF || s[i] == CR) && s[i] != c) ++i;
      ++line;
      open(1);
      continue;
    }
    // This is a backslash followed by the letter f in the text, not the form feed byte.
    if (c == '\\' && s[i + 1] == 'f') {
      i += 2;
      INT16 id = cur;
      const int digits = getFontId(reinterpret_cast<const char*>(s + i), &id);
      i += digits;
      if (digits == 0) continue;  // no font number: the font stays
      // True only if the sequence began at byte 0: in "\f12AB" i is now 4 and 4 - 2 - 2 is 0.
      // Entry 0 then changes font in place, and no empty piece is put before the text.
      if (i - 2 - digits == 0) {  // the text's first bytes: entry 0 takes the font
        cur = id;
        cellH = queryFontCellHeightDC(cur);
        l->entries[0].font = static_cast<UINT8>(cur);
        continue;
      }
      if (e >= MAX_TEXT_LINES) {
        layoutError(ctx, ERR_TOO_MANY_LINES, __LINE__);
        break;
      }
      // Height 0, because the line goes on; its height is added when its last piece is closed.
      close(0);
      cur = id;
      cellH = queryFontCellHeightDC(cur);
      open(0);
      continue;
    }
    // Control bytes change the attributes of what follows but take neither width nor a place in
    // the store.
    if (c < 0x20) {
      i += controlSequence(s + i, attr, companion, ctx);
      continue;
    }
    if (count == 0 && e >= MAX_TEXT_LINES) {
      layoutError(ctx, ERR_TOO_MANY_LINES, __LINE__);
      break;
    }
    if (l->nextFree - l->store >= MAX_TEXT_CHARS) {
      layoutError(ctx, ERR_TOO_MANY_CHARS, __LINE__);
      break;
    }
    // The stored word holds the character in its low byte and the attributes in bits 8 to 14.
    width += advanceOf(c, cur, attr);
    *l->nextFree++ = static_cast<UINT16>(c | (attr & 0x7F00));
    ++count;
    ++i;
  }
  // Closes a last line that has no break after it. After a trailing break count is 0, so "A" and a
  // line feed give one entry. Characters gathered before an error are kept as well.
  if (count > 0 && e < MAX_TEXT_LINES) close(cellH);
  // The widest line: the sum of the widths of one line's entries.
  int widest = 0;
  for (int a = 0; a < l->count;) {
    int w = 0, b = a;
    do {
      w += l->entries[b].width;
      ++b;
    } while (b < l->count && l->entries[b].newLine == 0);
    if (w > widest) widest = w;
    a = b;
  }
  l->widest = s16(widest);
  return l;
}

// Splits the text at the separator into words for a fixed-width field. The list is a heap block
// that the caller must free; null means only that the allocation failed, while unusable text or
// font gives an empty list. Line breaks and font changes have no meaning here.
WordList* buildWordList(INT16 font, const char* text, int separator) {
  void* block = malloc(sizeof(WordList));
  if (block == nullptr) return nullptr;
  auto* w = static_cast<WordList*>(block);
  std::memset(w, 0, sizeof *w);
  w->nextFree = w->store;
  if (text == nullptr || text[0] == 0 || isFontInstalled(font) == 0) return w;
  const LayoutContext ctx{font, text, separator};
  const bool companion = companionAvailable(font);
  const auto* s = reinterpret_cast<const UINT8*>(text);
  w->cellHeight = s16(queryFontCellHeightDC(font));
  int e = 0, width = 0, count = 0;
  UINT16 attr = 0;
  if (e < MAX_TEXT_WORDS) w->entries[0].chars = w->nextFree;
  auto close = [&] {
    WordEntry& en = w->entries[e];
    en.count = s16(count);
    en.width = s16(width);
    w->totalWidth = s16(w->totalWidth + width);
    ++e;
    w->count = s16(e);
    if (e < MAX_TEXT_WORDS) w->entries[e].chars = w->nextFree;
    width = count = 0;
  };
  int i = 0;
  while (s[i] != 0) {
    const UINT8 c = s[i];
    // Tested before the control bytes, so a control byte can itself be the separator. Two
    // separators in a row give a word of width 0, which keeps later words in their columns.
    if (c == static_cast<UINT8>(separator)) {
      if (e >= MAX_TEXT_WORDS) {
        layoutError(ctx, ERR_TOO_MANY_LINES, __LINE__);
        break;
      }
      close();
      ++i;
      continue;
    }
    if (c < 0x20) {
      i += controlSequence(s + i, attr, companion, ctx);
      continue;
    }
    if (count == 0 && e >= MAX_TEXT_WORDS) {
      layoutError(ctx, ERR_TOO_MANY_LINES, __LINE__);
      break;
    }
    if (w->nextFree - w->store >= MAX_TEXT_CHARS) {
      layoutError(ctx, ERR_TOO_MANY_CHARS, __LINE__);
      break;
    }
    width += advanceOf(c, font, attr);
    *w->nextFree++ = static_cast<UINT16>(c | (attr & 0x7F00));
    ++count;
    ++i;
  }
  // A separator at the very end adds no empty word after it.
  if (count > 0 && e < MAX_TEXT_WORDS) close();
  return w;
}

void encodeText(DsNode* node, const LineList* l) {
  int pos = ds_internal::writeSegmentHeader(node);
  if (l->count == 0) {
    pos = writeRecord(node->seg, pos, 0, 0, node->font, 0, nullptr);
  } else {
    for (int i = 0; i < l->count; ++i) {
      const LineEntry& en = l->entries[i];
      pos = writeRecord(node->seg, pos, en.xOffset, en.yOffset, en.font, en.count, en.chars);
    }
  }
  ds_internal::finishSegment(node, pos);
}

// Justifies the words over the node's width. Words of 20, 30 and 29 in a field of 100 leave room
// 21: two gaps of 10 and one pixel over, which goes to the first gap. They start at 0, 31 and 71,
// and the last ends at 100.
void encodeFixedText(DsNode* node, const WordList* w) {
  int xs[MAX_TEXT_WORDS] = {};
  const int n = w->count;
  // With one word there is no gap to divide by; the word stays at 0.
  const int g = n > 1 ? n - 1 : 0;
  const int room = node->dx - w->totalWidth;
  const int gap = g > 0 ? room / g : 0;
  int r = room - g * gap;  // a negative remainder (words wider than the field) is not spread
  int x = 0;
  for (int i = 0; i < n; ++i) {
    xs[i] = x;
    x += w->entries[i].width + gap;
    if (r > 0) {
      ++x;
      --r;
    }
  }
  encodeWords(node, w, xs);
}

// Puts word i into column i. In a column 50 wide, a word of 20 starts 15 in when centred and 25 in
// when right-aligned, which keeps 5 pixels free on the right. Words beyond the last column follow
// one another without a gap.
void encodeFormatText(DsNode* node, const WordList* w, const ColumnRecord* columns,
                      int columnCount) {
  int xs[MAX_TEXT_WORDS] = {};
  int start = 0;
  for (int i = 0; i < w->count; ++i) {
    const int fw = w->entries[i].width;
    if (columns != nullptr && i < columnCount) {
      const ColumnRecord& c = columns[i];
      switch (c.alignment) {
        case 'C': case 'c': xs[i] = start + (c.width - fw) / 2; break;
        case 'R': case 'r': xs[i] = start + c.width - fw - 5; break;
        default: xs[i] = start; break;
      }
      start += c.width;
    } else {
      xs[i] = start;
      start += fw;
    }
  }
  encodeWords(node, w, xs);
}

INT16 drawTextFont(INT16 parentTag, INT16 x, INT16 y, const char* text, INT32 refAnchor,
                   INT32 anchor, INT16 font) {
  EngineEntry e("drawTextFont");
  DsNode* parent = lookupNode(parentTag);
  if (parent == nullptr || parent->dsClass != DS_WINDOW) return 0;
  DsNode* node = requestDsNode();
  if (node == nullptr) return 0;
  *node = *parent;
  // The copy of the parent's record also brought its segment and links; they must be cleared, or
  // the text would share the window's segment and children.
  node->seg = nullptr;
  node->segSize = node->segFree = 0;
  node->child = node->next = nullptr;
  node->dx = node->dy = 0;
  // The flags start afresh: a parent that is hidden in either way becomes the hiddenByAncestor
  // mark, and the parent's fill flag is not taken over.
  node->flags = (parent->flags & (DsFlag::hidden | DsFlag::hiddenByAncestor))
                    ? DsFlag::hiddenByAncestor
                    : 0;
  node->dsClass = DS_TEXT;
  node->refAnchor = refAnchor;
  node->anchor = anchor;
  node->font = font;
  linkChild(parent, node);
  LineList* l = buildLineList(font, text);
  // The size has to be in the record before placeNode, which works out the top-left from it, and
  // before autoOffsets, which aligns within dx.
  node->dx = l->widest;
  node->dy = l->totalHeight;
  placeNode(x, y, parent, node, refAnchor, anchor);
  autoOffsets(l, node->dx, anchor);
  if (allocateSeg(node, lineWords(l)) == nullptr) {
    // The node was linked before its segment was allocated, so a failure must take it out of the
    // tree before the record is released.
    unlinkChild(parent, node);
    releaseDsNode(node);
    return 0;
  }
  encodeText(node, l);
  ds_internal::autoFlush();
  return ptrToTag(node);
}

INT16 drawText(INT16 parentTag, INT16 x, INT16 y, const char* text, INT32 refAnchor,
               INT32 anchor) {
  EngineEntry e("drawText");
  const DsNode* parent = lookupNode(parentTag);
  if (parent == nullptr) return 0;
  // The engine is entered again inside drawTextFont, so the mutex has to allow a second lock by
  // the same thread.
  return drawTextFont(parentTag, x, y, text, refAnchor, anchor, parent->font);
}

// Returns 1 only when the tag is not a text node; a failed allocation also ends with 0.
INT16 reDrawText(INT16 tag, const char* text) {
  EngineEntry e("reDrawText");
  DsNode* n = textNode(tag);
  if (n == nullptr) return 1;
  if ((n->flags & DsFlag::fixedWidth) == 0) {
    LineList* l = buildLineList(n->font, text);
    // Keeps the anchor in place while the size changes, and sets the dx that autoOffsets then
    // aligns the lines in.
    resizeAboutPoint(n, n->anchor, l->widest, l->totalHeight);
    autoOffsets(l, n->dx, n->anchor);
    if (!resizeSegment(n, lineWords(l))) return 0;
    encodeText(n, l);
  } else {
    WordList* w = buildWordList(n->font, text, ' ');
    if (w == nullptr) return 0;  // no list: the old text stays
    // The width is the field's and stays; only the height follows the font.
    resizeAboutPoint(n, n->anchor, n->dx, w->cellHeight);
    const bool ok = resizeSegment(n, wordWords(w));
    if (ok) encodeFixedText(n, w);
    // Freed before the result is looked at, so both ways out release the list.
    free(w);
    if (!ok) return 0;
  }
  if (!hiddenNode(n)) ds_internal::autoFlush();
  return 0;
}

// Works only on a fixed-width text and also makes it visible again. It returns 1 when the segment
// cannot be grown, where reDrawText returns 0.
INT16 reDrawFormatText(INT16 tag, const char* text, const ColumnRecord* columns,
                       int columnCount, int separator) {
  EngineEntry e("reDrawFormatText");
  DsNode* n = textNode(tag);
  if (n == nullptr || (n->flags & DsFlag::fixedWidth) == 0) return 1;
  WordList* w = buildWordList(n->font, text, separator & 0xFF);
  // Cleared before the encoding, so the node is no longer hidden by its own flag when its new
  // segment is written.
  n->flags &= static_cast<UINT8>(~DsFlag::hidden);
  if (w == nullptr) {
    // No list: the old fields stay, shown unless an ancestor is hidden.
    if (!hiddenNode(n)) encodeShown(n);
    return 0;
  }
  resizeAboutPoint(n, n->anchor, n->dx, w->cellHeight);
  if (!resizeSegment(n, wordWords(w))) {
    free(w);
    return 1;
  }
  encodeFormatText(n, w, columns, columnCount);
  if (!hiddenNode(n)) ds_internal::autoFlush();
  free(w);
  return 0;
}

INT16 setTextFixedWidth(INT16 tag, INT16 width) {
  EngineEntry e("setTextFixedWidth");
  DsNode* n = textNode(tag);
  if (n == nullptr) return 0;
  // The point must be taken at the old width: a right-anchored text then keeps its right edge and
  // grows to the left.
  const DsPoint p = anchorPoint(n, n->anchor);
  n->dx = width;
  alignAnchorAt(n, n->anchor, p);
  n->flags |= DsFlag::fixedWidth;
  return 0;
}

INT16 setTextAutoWidth(INT16 tag) {
  EngineEntry e("setTextAutoWidth");
  DsNode* n = textNode(tag);
  // The current width stays until the next reDrawText, which then lays out by lines and takes the
  // widest.
  if (n != nullptr) n->flags &= static_cast<UINT8>(~DsFlag::fixedWidth);
  return 0;
}
