// Graph, line, vector and bitmap nodes.
#include <cstdint>
#include <vector>

#include "src/display/sarvek/display_internal.h"
#include "src/display/sarvek/dsGraph.h"

using ds_internal::EngineEntry;
using ds_internal::lookupNode;

namespace {

// Gives null both for a tag with no node and for a leaf's tag, so the drawing calls treat a wrong
// kind of parent exactly like a missing one and return 0.
DsNode* windowNode(INT16 tag) {
  DsNode* n = lookupNode(tag);
  return (n != nullptr && n->dsClass == DS_WINDOW) ? n : nullptr;
}

// Accepts either of two classes, because the X and Y forms of a graph share one update routine. A
// caller that wants a single class passes it twice, as reDrawScatter does.
DsNode* nodeOf(INT16 tag, int classA, int classB) {
  DsNode* n = lookupNode(tag);
  return (n != nullptr && (n->dsClass == classA || n->dsClass == classB)) ? n : nullptr;
}

// A new leaf under `parent`, linked as its last child, without a segment yet.
DsNode* newLeaf(DsNode* parent, DsClass cls) {
  DsNode* node = requestDsNode();
  if (node == nullptr) return nullptr;
  *node = *parent;
  // The record copy above hands the leaf its window's pen, background, font, plane and scale, but
  // also the window's segment pointer and tree links. These must be cleared before linking, or two
  // records would own one segment.
  node->seg = nullptr;
  node->segSize = node->segFree = 0;
  node->child = node->next = nullptr;
  node->dx = node->dy = 0;
  // A new leaf is never hidden in its own right. It starts as hidden by an ancestor when the
  // window is hidden itself or sits below a hidden one, which keeps the flag's rule true from the
  // start.
  node->flags = (parent->flags & (DsFlag::hidden | DsFlag::hiddenByAncestor))
                    ? DsFlag::hiddenByAncestor
                    : 0;
  node->dsClass = cls;
  node->anchor = node->refAnchor = parent->anchor;
  linkChild(parent, node);
  return node;
}

// Allocates the segment; on failure the node is unlinked and released.
bool withSegment(DsNode* parent, DsNode* node, int words) {
  // The node is already linked at this point, so failure has to undo both steps, unlinking before
  // the record goes back to the pool. After a false result the caller must not touch the node
  // again.
  if (allocateSeg(node, words) != nullptr) return true;
  unlinkChild(parent, node);
  releaseDsNode(node);
  return false;
}

// Last step of a successful draw. It runs after the encoder has filled the segment, so that a
// flush finds a complete display list.
INT16 done(DsNode* node) {
  ds_internal::autoFlush();
  return ptrToTag(node);
}

// Device rows count downward, so the bottom row is the last one inside the window: with y 10 and
// dy 100 it is row 109.
void atBottomLeft(DsNode* node, const DsNode* parent) {
  node->x = parent->x;
  node->y = static_cast<INT16>(parent->y + parent->dy - 1);
}

// Multiplies by a scale with 20 fraction bits in 64 bits, then adds half a pixel before the shift.
// Halves round upward: 3 units at 1.5 pixels give 4.5 and so 5, while -3 units give -4.
INT32 fix20(INT32 units, INT32 scale) {
  return static_cast<INT32>((static_cast<int64_t>(units) * scale + 0x80000) >> 20);
}

// Where a histogram's bars grow from, along the value axis, and the base added to the values.
struct HistogramAxis {
  INT16 origin;
  INT32 base;
};

// Keeps the bars' starting edge inside the window whether or not zero is in the user range. A
// range wholly above zero starts at the low edge and one wholly below at the high edge, with a
// base that makes the value at that edge zero: bottom 10 gives base -10, and bottom -100 with
// height 50 has top value -51 and base 51. Otherwise bars start at zero's own position with base
// 0: y 0, dy 100, bottom -50 and one pixel per unit give row 49.
HistogramAxis histogramAxis(const DsNode* p, bool yBars) {
  if (yBars) {
    const INT32 m = p->bottom, r = p->height;
    const INT16 bottomRow = static_cast<INT16>(p->y + p->dy - 1);
    if (m >= 1) return {bottomRow, -m};
    if (m + r - 1 < 0) return {p->y, 1 - (m + r)};
    return {static_cast<INT16>(bottomRow + fix20(-m, p->sy)), 0};
  }
  const INT32 m = p->left, r = p->width;
  if (m >= 1) return {p->x, -m};
  if (m + r - 1 < 0) return {static_cast<INT16>(p->x + p->dx - 1), 1 - (m + r)};
  return {static_cast<INT16>(p->x + fix20(-m, p->sx)), 0};
}

}  // namespace

// Points are placed relative to the window's anchor point, not its corner, so the same list lands
// elsewhere when the window's anchor differs. Returns the new tag, or 0 on failure.
INT16 drawLines(INT16 parentTag, const DsPoint* points, INT16 n) {
  EngineEntry e("drawLines");
  DsNode* parent = windowNode(parentTag);
  if (parent == nullptr || n < 1) return 0;
  DsNode* node = newLeaf(parent, DS_LINES);
  if (node == nullptr) return 0;
  const DsPoint at = anchorPoint(parent, parent->anchor);
  node->x = at.x;
  node->y = at.y;
  if (!withSegment(parent, node, 2 * n + 12)) return 0;
  encodeLines(node, points, n);
  return done(node);
}

INT16 drawVectors(INT16 parentTag, const DsVector* vectors, INT16 n) {
  EngineEntry e("drawVectors");
  DsNode* parent = windowNode(parentTag);
  if (parent == nullptr || n < 1) return 0;
  DsNode* node = newLeaf(parent, DS_VECTORS);
  if (node == nullptr) return 0;
  const DsPoint at = anchorPoint(parent, parent->anchor);
  node->x = at.x;
  node->y = at.y;
  if (!withSegment(parent, node, 2 * n + 12)) return 0;
  encodeVectors(node, vectors, n);
  return done(node);
}

namespace {
// The parent's size fixes the extent along which the samples are spread. For an X graph it is
// negative, because the samples run upward from the bottom row while device rows count downward.
INT16 makeGraph(INT16 parentTag, const INT32* samples, INT16 n, bool yGraph) {
  DsNode* parent = windowNode(parentTag);
  if (parent == nullptr || n < 2) return 0;
  DsNode* node = newLeaf(parent, yGraph ? DS_GRAPH_Y : DS_GRAPH_X);
  if (node == nullptr) return 0;
  atBottomLeft(node, parent);
  if (!withSegment(parent, node, n + 14)) return 0;
  if (yGraph)
    encodeGraphY(node, samples, n, parent->dx - 1);
  else
    encodeGraphX(node, samples, n, -parent->dy);
  return done(node);
}
}  // namespace

INT16 drawGraphY(INT16 parent, const INT32* samples, INT16 n) {
  EngineEntry e("drawGraphY");
  return makeGraph(parent, samples, n, true);
}

INT16 drawGraphX(INT16 parent, const INT32* samples, INT16 n) {
  EngineEntry e("drawGraphX");
  return makeGraph(parent, samples, n, false);
}

// Returns 0 for success and 1 for refusal, the reverse of the drawing calls, where 0 means no
// node.
INT16 reDrawSubGraph(INT16 tag, const INT32* samples, INT16 first, INT16 count) {
  EngineEntry e("reDrawSubGraph");
  DsNode* n = nodeOf(tag, DS_GRAPH_X, DS_GRAPH_Y);
  if (n == nullptr || n->parent == nullptr || n->seg[SEG_BODY] < DL_GRAPH_X ||
      n->seg[SEG_BODY] > DL_GRAPH_Y)
    return 1;
  // Word 12 holds the sample count the graph was built with. An update can overwrite samples but
  // not add any: with 50 samples, first 40 and count 10 pass, and count 11 is refused.
  const int total = static_cast<INT16>(n->seg[12]);
  if (first < 0 || count < 0 || first + count > total) return 1;
  atBottomLeft(n, n->parent);
  reEncodeGraph(n, samples, first, count);
  ds_internal::autoFlush();
  return 0;
}

// Only forwards, so an X graph's tag is accepted too and last_function shows reDrawSubGraph.
INT16 reDrawSubGraphY(INT16 tag, const INT32* samples, INT16 first, INT16 count) {
  return reDrawSubGraph(tag, samples, first, count);
}

INT16 drawScatter(INT16 parentTag, const INT32* points, INT16 n) {
  EngineEntry e("drawScatter");
  DsNode* parent = windowNode(parentTag);
  if (parent == nullptr || n < 1) return 0;
  DsNode* node = newLeaf(parent, DS_SCATTER);
  if (node == nullptr) return 0;
  atBottomLeft(node, parent);
  if (!withSegment(parent, node, 2 * n + 12)) return 0;
  encodePoints(node, points, n);
  return done(node);
}

INT16 reDrawScatter(INT16 tag, const INT32* points, INT16 first, INT16 count) {
  EngineEntry e("reDrawScatter");
  DsNode* n = nodeOf(tag, DS_SCATTER, DS_SCATTER);
  if (n == nullptr || n->parent == nullptr || n->seg[SEG_BODY] != DL_POINTS) return 1;
  // Word 10 holds the number of points, each of which takes two sample words.
  const int total = static_cast<INT16>(n->seg[10]);
  if (first < 0 || count < 0 || first + 2 * count > 2 * total) return 1;
  atBottomLeft(n, n->parent);
  reEncodePoints(n, points, first, count);
  ds_internal::autoFlush();
  return 0;
}

INT16 graphScatter(INT16 parentTag, const INT32* samples, INT16 columns, INT16 perColumn,
                   int yFlag) {
  EngineEntry e("graphScatter");
  DsNode* parent = windowNode(parentTag);
  if (parent == nullptr || columns < 1 || perColumn < 1) return 0;
  // Twelve words precede the samples and a DL_RETURN follows them. The total is checked before a
  // node is made, since segment sizes are kept in 16 bits: 100 columns of 327 need 32713 words and
  // fit, 100 of 328 need 32813 and are refused.
  const int words = columns * perColumn + 13;
  if (words > MAX_SEG_WORDS) return 0;
  DsNode* node = newLeaf(parent, yFlag ? DS_GRAPH_SCATTER_Y : DS_GRAPH_SCATTER_X);
  if (node == nullptr) return 0;
  atBottomLeft(node, parent);
  if (!withSegment(parent, node, words)) return 0;
  if (yFlag)
    encodeScatterY(node, samples, columns, perColumn);
  else
    encodeScatterX(node, samples, columns, perColumn);
  return done(node);
}

INT16 graphScatterY(INT16 p, const INT32* s, INT16 c, INT16 k) { return graphScatter(p, s, c, k, 1); }
INT16 graphScatterX(INT16 p, const INT32* s, INT16 c, INT16 k) { return graphScatter(p, s, c, k, 0); }

// Changes the column depth inside the existing segment, without reallocating. Sample words are not
// moved or rewritten, so they fall into different columns until the caller redraws them.
INT16 pointsPerGraphScatter(INT16 tag, INT16 perColumn) {
  EngineEntry e("pointsPerGraphScatter");
  DsNode* n = nodeOf(tag, DS_GRAPH_SCATTER_X, DS_GRAPH_SCATTER_Y);
  if (n == nullptr || perColumn < 1) return 1;
  UINT16* s = n->seg;
  const int columns = static_cast<INT16>(s[10]);
  const int old = static_cast<INT16>(s[11]);
  if (perColumn == old) return 0;
  // Negative when columns shrink, which then returns words to segFree. Growing 10 columns from 3
  // to 5 samples takes 20 free words and moves the DL_RETURN from word 42 to word 62.
  const int delta = (perColumn - old) * columns;
  if (delta > n->segFree) return 1;
  n->segFree = static_cast<INT16>(n->segFree - delta);
  s[11] = static_cast<UINT16>(perColumn);
  s[12 + columns * perColumn] = DL_RETURN;
  ds_internal::autoFlush();
  return 0;
}

INT16 reDrawSubGraphScatter(INT16 tag, const INT32* samples, INT16 firstColumn,
                            INT16 columnCount) {
  EngineEntry e("reDrawSubGraphScatter");
  DsNode* n = nodeOf(tag, DS_GRAPH_SCATTER_X, DS_GRAPH_SCATTER_Y);
  if (n == nullptr || n->parent == nullptr) return 1;
  const int columns = static_cast<INT16>(n->seg[10]);
  if (firstColumn < 0 || columnCount < 0 || firstColumn + columnCount > columns) return 1;
  atBottomLeft(n, n->parent);
  // The segment carries its own copy of the origin, so the position just taken from the parent has
  // no effect on drawing until it is written there.
  encodeOrigin(n);
  reEncodeScatter(n, samples, firstColumn, columnCount);
  ds_internal::autoFlush();
  return 0;
}

// Lays out n bars with a gap before, between and after them. In a window 100 wide, 4 bars with gap
// 4 leave 80 pixels, so each is 20 thick, and the extent of 96 equals four steps of 24. X
// histograms use the same sums negated, because their bars stack upward from the bottom.
INT16 drawHistogram(INT16 parentTag, const INT32* samples, INT16 n, INT16 gap, int yFlag) {
  EngineEntry e("drawHistogram");
  DsNode* parent = windowNode(parentTag);
  if (parent == nullptr || n < 1) return 0;
  DsNode* node = newLeaf(parent, yFlag ? DS_HISTOGRAM_Y : DS_HISTOGRAM_X);
  if (node == nullptr) return 0;
  const INT16 w = parent->dx, h = parent->dy;
  const HistogramAxis axis = histogramAxis(parent, yFlag != 0);
  if (yFlag) {
    node->x = static_cast<INT16>(parent->x + gap);
    node->y = axis.origin;
  } else {
    node->y = static_cast<INT16>(parent->y + h - (gap + 1));
    node->x = axis.origin;
  }
  if (!withSegment(parent, node, n + 15)) return 0;
  if (yFlag) {
    // A thickness below 1 writes zero bars (the encoder's rule).
    encodeHistogramY(node, samples, n, w - gap, (w - (n + 1) * gap) / n, axis.base);
  } else {
    encodeHistogramX(node, samples, n, gap - h, ((n + 1) * gap - h) / n, axis.base);
  }
  return done(node);
}

INT16 drawHistogramY(INT16 p, const INT32* s, INT16 n, INT16 g) { return drawHistogram(p, s, n, g, 1); }
INT16 drawHistogramX(INT16 p, const INT32* s, INT16 n, INT16 g) { return drawHistogram(p, s, n, g, 0); }

INT16 reSubHistogram(INT16 tag, const INT32* samples, INT16 first, INT16 count) {
  EngineEntry e("reSubHistogram");
  DsNode* n = nodeOf(tag, DS_HISTOGRAM_X, DS_HISTOGRAM_Y);
  if (n == nullptr || n->parent == nullptr) return 1;
  const int total = static_cast<INT16>(n->seg[12]);
  if (first < 0 || count < 0 || first + count > total) return 1;
  const bool yBars = n->dsClass == DS_HISTOGRAM_Y;
  // Taken again from the window's present range and scale, so origin and base belong together.
  // Only the coordinate along the value axis is refreshed; the other one includes the gap, which
  // this call is not given.
  const HistogramAxis axis = histogramAxis(n->parent, yBars);
  if (yBars)
    n->y = axis.origin;
  else
    n->x = axis.origin;
  encodeOrigin(n);
  reEncodeHistogram(n, samples, first, count, axis.base);
  ds_internal::autoFlush();
  return 0;
}

namespace {
// When read is set the segment stores the buffer's bus address instead of the pixels, hence 17
// words for a bitmap of whatever size. The buffer must then stay valid while the node can still be
// rendered.
INT16 makeBitmap(INT16 parentTag, INT16 x, INT16 y, INT32 refAnchor, INT32 anchor,
                 const DsBitmap* b, bool read) {
  DsNode* parent = windowNode(parentTag);
  if (parent == nullptr || b == nullptr || b->words < 0) return 0;
  DsNode* node = newLeaf(parent, DS_BITMAP);
  if (node == nullptr) return 0;
  node->refAnchor = refAnchor;
  node->anchor = anchor;
  placeNode(x, y, parent, node, refAnchor, anchor);
  node->dx = b->width;
  node->dy = b->height;
  // The driver draws the bitmap with its bottom-left pixel at the node's origin.
  if (!withSegment(parent, node, read ? 17 : b->words + 15)) return 0;
  // Kind 0 is always encoded with depth 1, whatever the bitmap's depth field says.
  const int depth = b->kind == 0 ? 1 : b->depth;
  if (read)
    encodeReadBitmap(node, depth, b->busAddress, b->words);
  else
    encodeDrawBitmap(node, depth, b->data, b->words);
  return done(node);
}
}  // namespace

INT16 drawBitmap(INT16 parent, INT16 x, INT16 y, INT32 refAnchor, INT32 anchor,
                 const DsBitmap* bitmap) {
  EngineEntry e("drawBitmap");
  return makeBitmap(parent, x, y, refAnchor, anchor, bitmap, false);
}

// Differs from drawBitmap only in the name it records; the bitmap's kind and depth decide how it
// is encoded.
INT16 drawPixmap(INT16 parent, INT16 x, INT16 y, INT32 refAnchor, INT32 anchor,
                 const DsBitmap* bitmap) {
  EngineEntry e("drawPixmap");
  return makeBitmap(parent, x, y, refAnchor, anchor, bitmap, false);
}

INT16 readBitmap(INT16 parent, INT16 x, INT16 y, INT32 refAnchor, INT32 anchor,
                 const DsBitmap* bitmap) {
  EngineEntry e("readBitmap");
  return makeBitmap(parent, x, y, refAnchor, anchor, bitmap, true);
}

INT16 drawGrid(INT16 parentTag, INT16 xDivisions, INT16 yDivisions, INT16* horizontalOut,
               INT16* verticalOut) {
  EngineEntry e("drawGrid");
  // Cleared before the checks, so a refused call, or a direction with a single division and thus
  // no inner line, leaves tag 0 in the output.
  if (horizontalOut) *horizontalOut = 0;
  if (verticalOut) *verticalOut = 0;
  const DsNode* parent = windowNode(parentTag);
  if (parent == nullptr || xDivisions < 1 || xDivisions > 11 || yDivisions < 1 ||
      yDivisions > 11)
    return 0;
  const INT16 w = parent->dx, h = parent->dy;
  const INT16 grid = createWindow(parentTag, 0, 0, w, h);
  if (grid == 0) return 0;
  // Must come before drawVectors, which places its node at the window's anchor point; the line
  // coordinates below count from the top-left corner.
  setAnchor(grid, LEFT_TOP);
  std::vector<DsVector> v;
  // The step has 16 fraction bits and each line is rounded from its own multiple, so errors do not
  // add up. Width 101 in 3 divisions puts lines at 33 and 67.
  const INT32 stepX = static_cast<INT32>((static_cast<int64_t>(w - 1) * 65536) / xDivisions);
  for (int i = 1; i < xDivisions; ++i) {
    const INT16 xi = static_cast<INT16>((i * stepX + 32768) >> 16);
    // Each line is a pair: a pen-up move to one edge, then a drawn vector to the opposite edge.
    v.push_back({xi, 0, 1});
    v.push_back({xi, static_cast<INT16>(h - 1), 0});
  }
  if (!v.empty()) {
    const INT16 t = drawVectors(grid, v.data(), static_cast<INT16>(v.size()));
    if (verticalOut) *verticalOut = t;
  }
  v.clear();
  const INT32 stepY = static_cast<INT32>((static_cast<int64_t>(h - 1) * 65536) / yDivisions);
  for (int j = 1; j < yDivisions; ++j) {
    const INT16 yj = static_cast<INT16>((j * stepY + 32768) >> 16);
    v.push_back({0, yj, 1});
    v.push_back({static_cast<INT16>(w - 1), yj, 0});
  }
  if (!v.empty()) {
    const INT16 t = drawVectors(grid, v.data(), static_cast<INT16>(v.size()));
    if (horizontalOut) *horizontalOut = t;
  }
  return grid;
}

INT16 drawVarFrame(INT16 windowTag, INT16 width) {
  EngineEntry e("drawVarFrame");
  DsNode* win = windowNode(windowTag);
  if (win == nullptr || width < 1 || width > 4) return 0;
  const INT16 w = win->dx, h = win->dy;
  // Room for four rings of five points, which is why width is limited to 4.
  DsPoint pts[20];
  int k = 0;
  for (int i = 0; i < width; ++i) {
    const INT16 a = static_cast<INT16>(i), r = static_cast<INT16>(w - 1 - i),
                b = static_cast<INT16>(h - 1 - i);
    // Each ring is a closed rectangle one pixel further in: at 100 by 50, ring 1 runs from (1,1)
    // to (98,48). All rings form one line, so the join between two rings is a one-pixel diagonal
    // inside the frame's corner.
    pts[k++] = {a, a};
    pts[k++] = {r, a};
    pts[k++] = {r, b};
    pts[k++] = {a, b};
    pts[k++] = {a, a};
  }
  const INT32 saved = win->anchor;
  // Borrowed so that drawLines measures from the top-left corner, and put back even when it
  // returns 0. The display mutex is held throughout, so other engine calls never see the temporary
  // anchor. The new leaf keeps LEFT_TOP as its own anchor.
  win->anchor = LEFT_TOP;
  const INT16 tag = drawLines(windowTag, pts, static_cast<INT16>(k));
  win->anchor = saved;
  return tag;
}

INT16 drawFrame(INT16 window) { return drawVarFrame(window, 1); }
