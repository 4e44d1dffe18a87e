// The display-list engine: window tree, placement and user coordinates.
#include <cstdlib>

#include "src/display/sarvek/display.h"
#include "src/display/sarvek/display_internal.h"
#include "src/display/sarvek/dsMoDli.h"

using namespace ds_internal;

namespace {

// Anchors run from 1 to 9, with left, centre and right repeating in threes.
bool isLeftColumn(INT32 a) { return a == 1 || a == 4 || a == 7; }
bool isCentreColumn(INT32 a) { return a == 2 || a == 5 || a == 8; }
bool isRightColumn(INT32 a) { return a == 3 || a == 6 || a == 9; }
// The rows do not run in order: 1 to 3 are the bottom, 4 to 6 the top and 7 to 9 the centre. So 5
// is the middle of the top edge and 8 the middle of the node.
bool isBottomRow(INT32 a) { return a == 1 || a == 2 || a == 3; }
bool isTopRow(INT32 a) { return a == 4 || a == 5 || a == 6; }
bool isCentreRow(INT32 a) { return a == 7 || a == 8 || a == 9; }
bool isValidAnchor(INT32 a) { return a >= 1 && a <= 9; }

// The top-left at which a node of size dx x dy has its anchor a on the point.
DsPoint topLeftFor(INT32 a, DsPoint p, INT16 dx, INT16 dy) {
  // The inverse of anchorPoint. For anchor 3 on (100, 50) and a size of 20 x 10 the top-left is
  // (81, 41), whose last pixel is again (100, 50). A zero size leaves the coordinate on the point
  // instead of one pixel past it.
  DsPoint r = p;
  if (isCentreColumn(a)) r.x = static_cast<INT16>(p.x - (dx - 1) / 2);
  if (isRightColumn(a)) r.x = dx != 0 ? static_cast<INT16>(p.x + 1 - dx) : p.x;
  if (isBottomRow(a)) r.y = dy != 0 ? static_cast<INT16>(p.y + 1 - dy) : p.y;
  if (isCentreRow(a)) r.y = static_cast<INT16>(p.y - (dy - 1) / 2);
  return r;
}

// The reference point moved by offsets: into the parent from right and top edges, upwards from
// bottom and centre points.
DsPoint offsetPoint(DsPoint p, INT32 refAnchor, INT16 ox, INT16 oy) {
  DsPoint r;
  // From a right edge at 199 an offset of 10 gives 189; from a bottom edge at 99 an offset of 5
  // gives 94.
  r.x = isRightColumn(refAnchor) ? static_cast<INT16>(p.x - ox) : static_cast<INT16>(p.x + ox);
  r.y = isTopRow(refAnchor) ? static_cast<INT16>(p.y + oy) : static_cast<INT16>(p.y - oy);
  return r;
}

// Pixels per user unit with 20 fraction bits. It uses extent - 1, so the far end of the user range
// falls on the last pixel: 101 pixels over 50 units give exactly 2, stored as 2097152. The shift
// is done in 64 bits because larger extents overflow 32; userExtent must not be 0.
INT32 scaleOf(INT16 extent, INT32 userExtent) {
  return static_cast<INT32>((static_cast<int64_t>(extent - 1) << 20) / userExtent);
}

DsNode* windowNode(INT16 tag) {
  DsNode* n = lookupNode(tag);
  return (n != nullptr && n->dsClass == DS_WINDOW) ? n : nullptr;
}

}  // namespace

// The pixel of the node that anchor a names, in the coordinates the node's x and y use. A number
// outside 1 to 9 gives the top-left.
DsPoint anchorPoint(const DsNode* n, INT32 a) {
  DsPoint p{n->x, n->y};
  if (!isValidAnchor(a)) return p;
  if (isCentreColumn(a)) p.x = static_cast<INT16>(n->x + (n->dx - 1) / 2);
  if (isRightColumn(a) && n->dx != 0) p.x = static_cast<INT16>(n->x + n->dx - 1);
  if (isBottomRow(a) && n->dy != 0) p.y = static_cast<INT16>(n->y + n->dy - 1);
  if (isCentreRow(a)) p.y = static_cast<INT16>(n->y + (n->dy - 1) / 2);
  return p;
}

void alignAnchorAt(DsNode* n, INT32 a, DsPoint point) {
  // The number is stored even if it is not a valid anchor; the position then stays as it is.
  n->anchor = a;
  if (!isValidAnchor(a)) return;
  const DsPoint tl = topLeftFor(a, point, n->dx, n->dy);
  n->x = tl.x;
  n->y = tl.y;
}

DsPoint placementPoint(INT16 ox, INT16 oy, const DsNode* parent, const DsNode* node,
                       INT32 refAnchor, INT32 anchor) {
  const DsPoint p = offsetPoint(anchorPoint(parent, refAnchor), refAnchor, ox, oy);
  // Without a valid anchor the point itself serves as the top-left.
  if (!isValidAnchor(anchor)) return p;
  return topLeftFor(anchor, p, node->dx, node->dy);
}

// Sets the position only: dx and dy must already be final, and storing the anchors and encoding
// the origin are left to the caller.
void placeNode(INT16 ox, INT16 oy, const DsNode* parent, DsNode* node, INT32 refAnchor,
               INT32 anchor) {
  const DsPoint tl = placementPoint(ox, oy, parent, node, refAnchor, anchor);
  node->x = tl.x;
  node->y = tl.y;
}

// Moves a sibling list and everything below it. Nodes hold positions that do not depend on their
// parent's, so each record must be changed. One without a segment is moved too, just not encoded.
void shiftSubtree(DsNode* first, int dx, int dy) {
  for (DsNode* n = first; n != nullptr; n = n->next) {
    n->x = static_cast<INT16>(n->x + dx);
    n->y = static_cast<INT16>(n->y + dy);
    if (n->seg != nullptr) encodeOrigin(n);
    shiftSubtree(n->child, dx, dy);
  }
}

void resizeAboutPoint(DsNode* n, INT32 a, INT16 w, INT16 h) {
  // Must be read before dx and dy change, since it is the point that stays fixed.
  const DsPoint p = anchorPoint(n, a);
  n->dx = w;
  n->dy = h;
  if (isValidAnchor(a)) {
    DsPoint tl = topLeftFor(a, p, w, h);
    if (isLeftColumn(a)) tl.x = n->x;
    if (isTopRow(a)) tl.y = n->y;
    n->x = tl.x;
    n->y = tl.y;
  }
  encodeOrigin(n);
  if (n->dsClass == DS_WINDOW) {
    // A window without a user extent keeps its scales rather than divide by zero.
    if (n->width != 0) n->sx = scaleOf(n->dx, n->width);
    // Negative because user y grows upwards while pixel y grows downwards; userToClippedDcY
    // depends on this sign.
    if (n->height != 0) n->sy = -scaleOf(n->dy, n->height);
    if (n->flags & DsFlag::fill) encodeFill(n);
  }
}

// The step between samples, in 1/65536 pixel, from two words of the segment. The caller must first
// make sure these words are in use, as placeOn does.
INT32 graphStep(const DsNode* n) { return join(n->seg[10], n->seg[11]); }

INT16 graphSample(const DsNode* n, int k) { return static_cast<INT16>(n->seg[13 + k]); }

INT16 createWindow(INT16 parentTag, INT16 ox, INT16 oy, INT16 w, INT16 h) {
  EngineEntry e("createWindow");
  DsNode* parent = windowNode(parentTag);
  if (parent == nullptr) return 0;
  // A parent one pixel wide or high has no scale to inherit (it would divide by zero).
  if (parent->sx == 0 || parent->sy == 0) return 0;
  DsNode* node = requestDsNode();
  if (node == nullptr) return 0;
  *node = *parent;
  // After the copy the parent's segment and links must go, or both records would own them.
  node->seg = nullptr;
  node->segSize = 0;
  node->segFree = 0;
  node->child = nullptr;
  node->next = nullptr;
  if (parent->flags & (DsFlag::hidden | DsFlag::hiddenByAncestor))
    node->flags |= DsFlag::hiddenByAncestor;
  else
    node->flags &= static_cast<UINT8>(~DsFlag::hiddenByAncestor);
  node->flags &= static_cast<UINT8>(~DsFlag::hidden);
  node->dsClass = DS_WINDOW;
  linkChild(parent, node);
  // The anchor copied from the parent serves as both anchors for the placement below.
  node->refAnchor = node->anchor;
  node->left = 0;
  node->bottom = 0;
  // The child keeps the parent's scale and gets the user extent that fits its size: at 2 pixels
  // per unit, a width of 101 gives 50 units.
  node->width = static_cast<INT32>((static_cast<int64_t>(w - 1) << 20) / node->sx);
  // Both 1 - h and sy are negative, so the height comes out positive. The multiplication stands in
  // for a left shift, which older C++ standards leave undefined for negative values.
  node->height = static_cast<INT32>((static_cast<int64_t>(1 - h) * (1 << 20)) / node->sy);
  node->dx = w;
  node->dy = h;
  placeNode(ox, oy, parent, node, node->refAnchor, node->anchor);
  if (allocateSeg(node, WINDOW_SEG_WORDS) == nullptr) {
    unlinkChild(parent, node);
    releaseDsNode(node);
    return 0;
  }
  encodeWindow(node);
  autoFlush();
  return ptrToTag(node);
}

// Makes a window record with no parent and does not link it anywhere; the caller receives the node
// itself, not a tag. Null means a zero size or a failed allocation.
DsNode* createDisplayPlane(INT16 plane, INT16 x, INT16 y, INT16 w, INT16 h) {
  EngineEntry e("createDisplayPlane");
  // The scales divide by the size.
  if (w == 0 || h == 0) return nullptr;
  DsNode* node = requestDsNode();
  if (node == nullptr) return nullptr;
  node->dsClass = DS_WINDOW;
  node->flags |= DsFlag::fill;
  node->x = x;
  node->y = y;
  node->dx = w;
  node->dy = h;
  node->font = 0;
  node->plane = plane;
  node->left = 0;
  node->bottom = 0;
  node->width = w;
  node->height = h;
  // One user unit per pixel by extent, but the scale is (w - 1) / w. A width of 1 gives scale 0,
  // the case in which createWindow refuses a child.
  node->sx = scaleOf(w, w);
  node->sy = -scaleOf(h, h);
  if (allocateSeg(node, WINDOW_SEG_WORDS) == nullptr) {
    releaseDsNode(node);
    return nullptr;
  }
  encodeDisplayPlane(node);
  // The flag was set only for encodeDisplayPlane; with it cleared, a later resize does not encode
  // a fill.
  node->flags &= static_cast<UINT8>(~DsFlag::fill);
  return node;
}

INT16 destroyObject(INT16 tag) {
  EngineEntry e("destroyObject");
  DsNode* node = lookupNode(tag);
  // The root has no parent; resetDisplay discards it.
  if (node == nullptr || node->parent == nullptr) return 0;
  DsNode* parent = node->parent;
  // The node leaves the sibling list first, so the parent's call list is rebuilt from the
  // remaining children before the node's subtree is destroyed. Clearing next cuts the way from the
  // node to its former siblings.
  unlinkChild(parent, node);
  node->next = nullptr;
  encodeCallList(parent);
  destroyAllDescendants(node);
  return 0;
}

INT16 dsraise(INT16 tag) {
  EngineEntry e("dsraise");
  DsNode* node = lookupNode(tag);
  // A node without a next sibling is already last in the list, so there is nothing to change; the
  // root is left out for want of a parent.
  if (node == nullptr || node->next == nullptr || node->parent == nullptr) return 0;
  DsNode* parent = node->parent;
  unlinkChild(parent, node);
  linkChild(parent, node);
  encodeCallList(parent);
  autoFlush();
  return 0;
}

namespace ds {

INT16 lower(INT16 tag) {
  EngineEntry e("lower");
  DsNode* node = lookupNode(tag);
  if (node == nullptr || node->parent == nullptr || node->parent->child == node) return 0;
  DsNode* parent = node->parent;
  unlinkChild(parent, node);
  // Put in by hand as the first child; the node must be unlinked before its next pointer is
  // overwritten, or the siblings after it would be lost.
  node->next = parent->child;
  parent->child = node;
  encodeCallList(parent);
  autoFlush();
  return 0;
}

// A positive dy moves up: move by (10, 5) takes a node from (100, 50) to (110, 45), and its
// descendants shift by (10, -5).
INT16 move(INT16 tag, INT16 dx, INT16 dy) {
  EngineEntry e("move");
  DsNode* node = lookupNode(tag);
  if (node == nullptr) return 0;
  node->x = static_cast<INT16>(node->x + dx);
  node->y = static_cast<INT16>(node->y - dy);
  encodeOrigin(node);
  shiftSubtree(node->child, dx, -dy);
  autoFlush();
  return 0;
}

INT16 place(INT16 tag, INT16 ox, INT16 oy, INT32 refAnchor, INT32 anchor) {
  EngineEntry e("place");
  DsNode* node = lookupNode(tag);
  if (node == nullptr || node->parent == nullptr) return 0;
  node->anchor = anchor;
  node->refAnchor = refAnchor;
  // Kept to find how far the node really moved; the descendants are shifted by that difference,
  // not by the offsets passed in.
  const INT16 oldX = node->x, oldY = node->y;
  const DsPoint p = offsetPoint(anchorPoint(node->parent, refAnchor), refAnchor, ox, oy);
  alignAnchorAt(node, anchor, p);
  if (node->x != oldX || node->y != oldY) {
    encodeOrigin(node);
    if (node->child != nullptr) shiftSubtree(node->child, node->x - oldX, node->y - oldY);
  }
  autoFlush();
  return 0;
}

}  // namespace ds

// Puts a node on one data point of a graph or scatter. Returns 0 when done, 9 for an unknown tag,
// 10 when the index or segment does not fit and 11 for another class of reference.
INT16 placeOn(INT16 tag, INT16 refTag, int index) {
  EngineEntry e("placeOn");
  DsNode* node = lookupNode(tag);
  const DsNode* ref = lookupNode(refTag);
  if (node == nullptr || ref == nullptr) return 9;
  const UINT16* s = ref->seg;
  const int used = usedWords(ref);
  int xOffset = 0, yOffset = 0;
  switch (ref->dsClass) {
    case DS_GRAPH_Y:
    case DS_GRAPH_X: {
      const UINT16 op = ref->dsClass == DS_GRAPH_Y ? DL_GRAPH_Y : DL_GRAPH_X;
      // Only what lies inside the reference's segment is read.
      if (used < 14 || s[SEG_BODY] != op) return 10;
      const int n = static_cast<INT16>(s[12]);
      // Both the stored count and the used words limit the index, since sample k is at word 13 +
      // k.
      if (index < 0 || index >= n || 13 + index >= used) return 10;
      // A step of 1.5 pixels is 98304, so index 3 gives 4.5, cut to 4. The product is formed in 64
      // bits to avoid overflow.
      const int along = static_cast<int>(static_cast<int64_t>(index) * graphStep(ref) / 65536);
      const int sample = graphSample(ref, index);
      if (ref->dsClass == DS_GRAPH_Y) {
        xOffset = along;
        yOffset = sample;
      } else {
        xOffset = sample;
        yOffset = along;
      }
      break;
    }
    case DS_SCATTER: {
      if (used < 12 || s[SEG_BODY] != DL_POINTS) return 10;
      const int n = static_cast<INT16>(s[10]);
      // Points are pairs from word 11: point 2 has x at 15 and y at 16, and testing the y word
      // covers both.
      if (index < 0 || index >= n || 12 + 2 * index >= used) return 10;
      xOffset = static_cast<INT16>(s[11 + 2 * index]);
      yOffset = static_cast<INT16>(s[12 + 2 * index]);
      break;
    }
    default:
      return 11;
  }
  // The data point becomes the node's top-left; its anchor plays no part.
  const INT16 x = static_cast<INT16>(ref->x + xOffset);
  const INT16 y = static_cast<INT16>(ref->y + yOffset);
  if (x != node->x || y != node->y) {
    node->x = x;
    node->y = y;
    encodeOrigin(node);
  }
  return 0;
}

INT16 setAnchor(INT16 tag, INT32 a) {
  EngineEntry e("setAnchor");
  DsNode* node = lookupNode(tag);
  // The cast turns negative numbers into large ones, so one comparison covers both ends. 0 is
  // accepted too and means no valid anchor. The node does not move.
  if (node != nullptr && static_cast<UINT32>(a) <= 9) node->anchor = a;
  return 0;
}

INT16 reSizeWindow(INT16 tag, INT16 w, INT16 h, INT32 a) {
  EngineEntry e("reSizeWindow");
  DsNode* node = windowNode(tag);
  if (node != nullptr) resizeAboutPoint(node, a, w, h);
  return 0;
}

INT16 setWindowScale(INT16 tag, INT32 uw, INT32 uh) {
  EngineEntry e("setWindowScale");
  DsNode* node = windowNode(tag);
  // A zero extent has no scale: the window keeps the one it has.
  if (node == nullptr || uw == 0 || uh == 0) return 0;
  node->width = uw;
  node->height = uh;
  // Only the record changes: later conversions use the new scale, while what is already drawn is
  // not encoded again.
  node->sx = scaleOf(node->dx, uw);
  node->sy = -scaleOf(node->dy, uh);
  return 0;
}

INT16 setWindowLeftBottom(INT16 tag, INT32 l, INT32 b) {
  EngineEntry e("setWindowLeftBottom");
  DsNode* node = windowNode(tag);
  if (node != nullptr) {
    node->left = l;
    node->bottom = b;
  }
  return 0;
}

namespace {

// Orders the bounds first, because a negative user extent puts the far end below the near one:
// left 100 and width -50 clamp to 50 through 100.
INT32 clampBoth(INT32 u, INT32 a, INT32 b) {
  const INT32 lo = a < b ? a : b, hi = a < b ? b : a;
  return u < lo ? lo : (u > hi ? hi : u);
}

// Uses tagToPtr and not lookupNode because its callers have not entered the engine and hold no
// mutex.
DsNode* windowOf(INT16 tag) {
  DsNode* n = tagToPtr(tag);
  return (n != nullptr && n->seg != nullptr && n->dsClass == DS_WINDOW) ? n : nullptr;
}

}  // namespace

INT16 userToClippedDcX(INT16 tag, INT32 u) {
  const DsNode* n = windowOf(tag);
  if (n == nullptr) return 0;
  const INT32 c = clampBoth(u, n->left, n->left + n->width);
  // The result is relative to the window's left edge. Adding 0x80000, half of one pixel, rounds to
  // the nearest. With left 0, width 50 and scale 2, 10 gives 20 and 80 is clipped to 50, giving
  // 100.
  return static_cast<INT16>(((static_cast<int64_t>(c) - n->left) * n->sx + 0x80000) >> 20);
}

INT16 userToClippedDcY(INT16 tag, INT32 u) {
  const DsNode* n = windowOf(tag);
  if (n == nullptr) return 0;
  const INT32 top = n->bottom + n->height;
  const INT32 c = clampBoth(u, n->bottom, top);
  // Measured from the top: c - top is zero or negative for a positive height, and the negative sy
  // turns it into pixels downwards. With bottom 0, height 50 and scale -2, 10 gives 80 and 50
  // gives 0.
  return static_cast<INT16>(((static_cast<int64_t>(c) - top) * n->sy + 0x80000) >> 20);
}
