// The display-list engine: visibility, colours, planes, fonts, text enhancement and queries.
#include "gui/graphics/fonts.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/display_internal.h"
#include "src/display/sarvek/dsMoDli.h"

using namespace ds_internal;

namespace {

constexpr UINT8 kHiddenEither = DsFlag::hidden | DsFlag::hiddenByAncestor;

// Marks a sibling list and everything under it as hidden by an ancestor, encoding only the nodes
// that were visible until now.
void hideDescendants(DsNode* first) {
  for (DsNode* n = first; n != nullptr; n = n->next) {
    // A node that already carries the mark has a marked subtree too, so the walk can pass it by.
    if (n->flags & DsFlag::hiddenByAncestor) continue;
    n->flags |= DsFlag::hiddenByAncestor;
    // A node hidden by its own flag is already encoded as hidden, and its own hide marked its
    // descendants; it only gains the second bit.
    if ((n->flags & DsFlag::hidden) == 0) {
      if (n->seg != nullptr) encodeHidden(n);
      hideDescendants(n->child);
    }
  }
}

// The reverse of hideDescendants. It stops at a node with its own hidden flag: that node loses the
// ancestor mark but its descendants keep theirs, so they stay hidden until the node itself is
// shown.
void showDescendants(DsNode* first) {
  for (DsNode* n = first; n != nullptr; n = n->next) {
    if ((n->flags & DsFlag::hiddenByAncestor) == 0) continue;
    n->flags &= static_cast<UINT8>(~DsFlag::hiddenByAncestor);
    if ((n->flags & DsFlag::hidden) == 0) {
      if (n->seg != nullptr) encodeShown(n);
      showDescendants(n->child);
    }
  }
}

using NodeOperation = void (*)(DsNode*, int);

// Applies op to the whole sibling list from `first` and then below each node, parent before
// children. Callers pass n->child, so the starting node itself is not visited.
void forEachDescendant(DsNode* first, int value, NodeOperation op) {
  for (DsNode* n = first; n != nullptr; n = n->next) {
    op(n, value);
    forEachDescendant(n->child, value, op);
  }
}

void setNodePen(DsNode* n, int p) {
  // An unchanged value returns before the encode, so a repeated setting leaves the segment alone.
  if (n->seg == nullptr || n->pen == p) return;
  n->pen = static_cast<INT16>(p);
  encodePenBackground(n);
}

void setNodeBackground(DsNode* n, int b) {
  if (n->seg == nullptr || n->background == b) return;
  n->background = static_cast<INT16>(b);
  encodePenBackground(n);
  // In a window the background also decides the fill: TRANSPARENT_BG drops the fill flag, any
  // other value sets it. The flag and the segment must change together, because resizeAboutPoint
  // encodes a fill when it sees the flag.
  if (n->dsClass != DS_WINDOW) return;
  if (b == TRANSPARENT_BG) {
    n->flags &= static_cast<UINT8>(~DsFlag::fill);
    encodeNoFill(n);
  } else {
    n->flags |= DsFlag::fill;
    encodeFill(n);
  }
}

void setNodePlane(DsNode* n, int p) {
  if (n->seg == nullptr || n->plane == p) return;
  n->plane = static_cast<INT16>(p);
  encodePlane(n);
}

// Changes the record only. The segment keeps its old font words until the text is laid out again,
// as reDrawText does with n->font.
void setNodeFont(DsNode* n, int f) {
  if (n->seg == nullptr || n->font == f) return;
  n->font = static_cast<INT16>(f);
}

// Modes 1 and 2 each clear one attribute, and 3 to 5 add to what is there: mode 3 on an inverse
// character leaves it inverse and underlined. Only mode 0 also clears the companion font bit.
UINT16 enhanceWord(UINT16 w, int mode) {
  switch (mode) {
    case 0:
      return static_cast<UINT16>(w & ~(CHAR_INVERSE | CHAR_UNDERLINE | CHAR_COMPANION_FONT));
    case 1:
      return static_cast<UINT16>(w & ~CHAR_UNDERLINE);
    case 2:
      return static_cast<UINT16>(w & ~CHAR_INVERSE);
    case 3:
      return static_cast<UINT16>(w | CHAR_UNDERLINE);
    case 4:
      return static_cast<UINT16>(w | CHAR_INVERSE);
    case 5:
      return static_cast<UINT16>(w | CHAR_INVERSE | CHAR_UNDERLINE);
    default:
      return w;
  }
}

// Walks the text records: the count at word 15, characters from word 16, then each following
// DL_OFFSET record's count six words after it. Nothing past the used words is touched.
void enhanceTextNode(DsNode* n, int mode) {
  if (n->seg == nullptr || n->dsClass != DS_TEXT) return;
  if (mode < 0 || mode > 5) return;
  UINT16* s = n->seg;
  const int used = usedWords(n);
  int countPos = 15;
  while (countPos < used) {
    const int count = static_cast<INT16>(s[countPos]);
    const int firstChar = countPos + 1;
    // The count comes from the segment itself, so it is checked before use: with 20 words used, a
    // count of 5 at word 15 would end at 21 and stops the walk.
    if (count < 0 || firstChar + count > used) return;
    for (int i = 0; i < count; ++i) s[firstChar + i] = enhanceWord(s[firstChar + i], mode);
    const int after = firstChar + count;
    if (after >= used || s[after] != DL_OFFSET) return;
    // This must match writeRecord, which puts the count six words after DL_OFFSET. With 3
    // characters from word 16, the next record starts at 19 and its count is at 25.
    countPos = after + 6;
  }
}

// The record of a tag for a query, read after the lookup has given the mutex back.
const DsNode* queryNode(INT16 tag) {
  const DsNode* n = tagToPtr(tag);
  // A node without a segment is reported like an unknown tag.
  return (n != nullptr && n->seg != nullptr) ? n : nullptr;
}

}  // namespace

namespace ds {

INT16 hide(INT16 tag) {
  EngineEntry e("hide");
  DsNode* n = lookupNode(tag);
  if (n == nullptr || (n->flags & DsFlag::hidden)) return 0;
  n->flags |= DsFlag::hidden;
  // Under a hidden ancestor the node is already encoded as hidden, so only its own flag is
  // recorded; showDescendants will later find the flag and leave the node hidden.
  if ((n->flags & DsFlag::hiddenByAncestor) == 0) {
    encodeHidden(n);
    hideDescendants(n->child);
    autoFlush();
  }
  return 0;
}

INT16 pen(INT16 tag, INT16 p) {
  EngineEntry e("pen");
  DsNode* n = lookupNode(tag);
  if (n == nullptr) return 0;
  setNodePen(n, p);
  // The whole subtree takes the pen, nested windows included, even if the window itself already
  // had it.
  if (n->dsClass == DS_WINDOW) forEachDescendant(n->child, p, setNodePen);
  autoFlush();
  return 0;
}

INT16 background(INT16 tag, INT16 b) {
  EngineEntry e("background");
  DsNode* n = lookupNode(tag);
  if (n == nullptr) return 0;
  setNodeBackground(n, b);
  if (n->dsClass == DS_WINDOW) forEachDescendant(n->child, b, setNodeBackground);
  autoFlush();
  return 0;
}

INT16 plane(INT16 tag, INT16 p) {
  EngineEntry e("plane");
  DsNode* n = lookupNode(tag);
  // A window already on plane p returns here, before its descendants are visited, unlike in pen
  // and background.
  if (n == nullptr || n->plane == p) return 0;
  setNodePlane(n, p);
  if (n->dsClass == DS_WINDOW) forEachDescendant(n->child, p, setNodePlane);
  return 0;
}

// On a window this does not reach existing children; it sets the font that drawText takes for text
// drawn into it later.
INT16 font(INT16 tag, INT16 f) {
  EngineEntry e("font");
  DsNode* n = lookupNode(tag);
  if (n != nullptr) setNodeFont(n, f);
  return 0;
}

}  // namespace ds

INT16 dsshow(INT16 tag) {
  EngineEntry e("dsshow");
  DsNode* n = lookupNode(tag);
  if (n == nullptr || (n->flags & DsFlag::hidden) == 0) return 0;
  n->flags &= static_cast<UINT8>(~DsFlag::hidden);
  // If an ancestor is still hidden, clearing the own flag is enough: the node is encoded as shown
  // when that ancestor's show reaches it.
  if ((n->flags & DsFlag::hiddenByAncestor) == 0) {
    encodeShown(n);
    showDescendants(n->child);
    autoFlush();
  }
  return 0;
}

INT16 enhanceText(INT16 tag, int mode) {
  EngineEntry e("enhanceText");
  DsNode* n = lookupNode(tag);
  if (n == nullptr) return 0;
  // The descendants may be of any class; enhanceTextNode itself passes over those that are not
  // text.
  if (n->dsClass == DS_WINDOW)
    forEachDescendant(n->child, mode, enhanceTextNode);
  else if (n->dsClass == DS_TEXT)
    enhanceTextNode(n, mode);
  autoFlush();
  return 0;
}

INT16 queryFont(INT16 tag) {
  const DsNode* n = queryNode(tag);
  return n ? n->font : -1;
}

INT16 queryPen(INT16 tag) {
  const DsNode* n = queryNode(tag);
  return n ? n->pen : -1;
}

INT16 queryBackground(INT16 tag) {
  const DsNode* n = queryNode(tag);
  return n ? n->background : -1;
}

INT16 queryPlane(INT16 tag) {
  const DsNode* n = queryNode(tag);
  return n ? n->plane : -1;
}

INT32 queryAnchor(INT16 tag) {
  const DsNode* n = queryNode(tag);
  return n ? n->anchor : -1;
}

INT32 queryRefAnchor(INT16 tag) {
  const DsNode* n = queryNode(tag);
  return n ? n->refAnchor : -1;
}

// Reports the node's own flag only: -1 shown, 0 hidden, -2 for no node.
INT16 isShow(INT16 tag) {
  const DsNode* n = queryNode(tag);
  if (n == nullptr) return -2;
  return (n->flags & DsFlag::hidden) ? 0 : -1;
}

// Counts ancestors as well: for an unhidden child of a hidden window isShow gives -1, but this
// gives 0.
INT16 isVisible(INT16 tag) {
  const DsNode* n = queryNode(tag);
  if (n == nullptr) return -2;
  return (n->flags & kHiddenEither) ? 0 : -1;
}

int queryClass(INT16 tag) {
  const DsNode* n = queryNode(tag);
  return n ? n->dsClass : 0;
}

INT16 queryHeight(INT16 tag) {
  const DsNode* n = queryNode(tag);
  return n ? n->dy : -1;
}

INT16 queryWidth(INT16 tag) {
  const DsNode* n = queryNode(tag);
  return n ? n->dx : -1;
}

UINT16 queryCellHeight(INT16 f) { return queryFontCellHeightDC(f); }

UINT16 queryCellWidth(INT16 f) {
  UINT16 w = 0, h = 0;
  queryFontCellDC(&w, &h, f);
  return w;
}

UINT16 queryCharCellWidth(int character, INT16 f) {
  // The mask undoes sign extension of a plain char: -23 becomes 233.
  return queryCharCellWidthDC(static_cast<UINT16>(character & 0xFF), f);
}

// Hands out a pointer into the root's own segment, not a copy; the caller must not free it.
const UINT16* getDisplayListHead() {
  const DsNode* root = dsRootNode();
  return root ? root->seg : nullptr;
}

bool isDynamicPlane(INT16 p) { return p == 1; }
