// Text nodes: strings laid out into 16-bit character words measured in a font, written as one
// text record per line entry (auto width) or word (fixed width), and rebuilt in place.
//
// Auto width: lines split at LF, CR, CR LF or LF CR; "\f" and a decimal font id change the font
// within a line; each line is aligned by the column of the node's own anchor. Fixed width: one
// line of words spread over the node's width. ESC & d c, ESC & v n s, SI, SO and DLE set the
// inverse, underline, companion-font and pen bits of the following characters.
//
// Limits: 25 line entries, 20 words, 499 characters. A layout that would pass them stops with
// TOO_MANY_LINES or TOO_MANY_CHARS (reported, the task goes on) and keeps what it had. A
// malformed escape never reads past the text's NUL.
#pragma once
#include "src/display/sarvek/display.h"

constexpr int MAX_TEXT_LINES = 25;
constexpr int MAX_TEXT_WORDS = 20;
constexpr int MAX_TEXT_CHARS = 499;

struct LineEntry {
  INT16 width;
  INT16 height;
  INT16 xOffset;
  INT16 yOffset;
  INT16 count;
  UINT16* chars;
  UINT8 font;
  UINT32 newLine;  // 1 when the entry begins a line
  UINT32 lineNumber;
};

struct LineList {
  INT16 count;
  INT16 widest;
  INT16 totalHeight;
  LineEntry entries[MAX_TEXT_LINES];
  UINT16 store[MAX_TEXT_CHARS];
  UINT16* nextFree;
};

struct WordEntry {
  INT16 count;
  INT16 width;
  UINT16* chars;
};

struct WordList {
  INT16 count;
  INT16 totalWidth;
  INT16 cellHeight;
  WordEntry entries[MAX_TEXT_WORDS];
  UINT16 store[MAX_TEXT_CHARS];
  UINT16* nextFree;
};

// Alignment 'C'/'c' centre, 'R'/'r' right, anything else left.
struct ColumnRecord {
  char alignment;
  char spare;
  INT16 width;
};

INT16 drawTextFont(INT16 parent, INT16 x, INT16 y, const char* text, INT32 refAnchor,
                   INT32 anchor, INT16 font);
INT16 drawText(INT16 parent, INT16 x, INT16 y, const char* text, INT32 refAnchor, INT32 anchor);
INT16 reDrawText(INT16 tag, const char* text);
INT16 reDrawFormatText(INT16 tag, const char* text, const ColumnRecord* columns,
                       int columnCount, int separator);
INT16 setTextFixedWidth(INT16 tag, INT16 width);
INT16 setTextAutoWidth(INT16 tag);

// The shared line list, valid until the next auto-width layout.
LineList* buildLineList(INT16 font, const char* text);
LineList* resetLineList();
// A new list that the caller frees with free(); null when none could be allocated.
WordList* buildWordList(INT16 font, const char* text, int separator);
int getFontId(const char* text, INT16* font);

// Segment writers (the node's segment already has 10 + 7k + N words).
void encodeText(DsNode* node, const LineList* lines);
void encodeFixedText(DsNode* node, const WordList* words);
void encodeFormatText(DsNode* node, const WordList* words, const ColumnRecord* columns,
                      int columnCount);
