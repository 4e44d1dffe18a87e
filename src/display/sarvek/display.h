// The display-list engine: a pool of tagged nodes, each owning one segment of 16-bit display-list
// words; windows call their children's segments, and rendering (dsMoDli.h) interprets the whole
// tree from the root's segment into the installed display driver.
//
// Rules every caller relies on:
// - Callers hold tags (1 to MAX_DS_NODE - 1), never records. A tag names a node while its record
//   has a segment; every operation given any other tag does nothing and returns its "no node"
//   result. The root window, made by resetDisplay, is always tag 1.
// - Every public operation takes display_dl_sem (re-entrant, FIFO) for its whole run and writes
//   "L <name>" into last_function; on leaving it turns the first character into 'U'.
// - Errors other than the text-layout codes 4 to 7 raise the framework assertion, which suspends
//   the calling task; the display-list mutex it holds is given back first (a release hook), so the
//   other tasks keep drawing.
// - DL_CALL and DL_JUMP operands are 32-bit segment handles (tag in the low word, the record's
//   generation in the high word), never host addresses; a DL_READ_BITMAP buffer is a bus address.
#pragma once
#include <cstdint>

#include "platform/semaphores.h"
#include "platform/vxtypes.h"

constexpr int MAX_DS_NODE = 2000;
constexpr INT16 TRANSPARENT_BG = 0x0F10;

// Display-list opcodes; any other word where an instruction is expected is passed over.
enum DlOpcode : UINT16 {
  DL_CALL = 0x8001,
  DL_GRAPH_X = 0x8002,
  DL_GRAPH_Y = 0x8003,
  DL_POLYLINE = 0x8004,
  DL_POINTS = 0x8005,
  DL_TEXT = 0x8006,
  DL_IGNORE = 0x8007,
  DL_VECTORS = 0x8008,
  DL_FILL = 0x8009,
  DL_CLEAR = 0x800A,
  DL_ASSERT = 0x800B,
  DL_FONT = 0x800C,
  DL_HISTOGRAM_X = 0x800D,
  DL_HISTOGRAM_Y = 0x800E,
  DL_GRAPH_SCATTER_X = 0x800F,
  DL_GRAPH_SCATTER_Y = 0x8010,
  DL_JUMP = 0x8011,
  DL_SKIP2 = 0x8012,
  DL_OFFSET = 0x8013,
  DL_NOP = 0x8014,
  DL_PEN_BG = 0x8015,
  DL_PLANE = 0x8016,
  DL_SKIP1 = 0x8017,
  DL_ORIGIN = 0x8018,
  DL_RETURN = 0x8019,
  DL_DRAW_BITMAP = 0x801A,
  DL_READ_BITMAP = 0x801B,
};
constexpr UINT16 DL_FIRST_OPCODE = DL_CALL;
constexpr UINT16 DL_LAST_OPCODE = DL_READ_BITMAP;

// Vector words of a DL_VECTORS run.
constexpr UINT16 IS_TERMINATE = 0x8000;
constexpr UINT16 IS_PEN_UP = 0x4000;
constexpr UINT16 IS_Y_VALUE = 0x2000;
constexpr UINT16 IS_INCREMENTAL = 0x1000;
constexpr UINT16 IS_NEGATIVE_VECTOR = 0x0800;
constexpr INT32 NEGATIVE_VALUE(UINT16 w) { return static_cast<INT32>(w & 0x0FFF) | ~0x0FFF; }
constexpr INT32 POSITIVE_VALUE(UINT16 w) { return static_cast<INT32>(w & 0x0FFF); }

// Character words of a DL_TEXT record.
constexpr UINT16 PEN_ATTR_MASK = 0x0F00;
constexpr UINT16 CHAR_INVERSE = 0x1000;
constexpr UINT16 CHAR_UNDERLINE = 0x2000;
constexpr UINT16 CHAR_COMPANION_FONT = 0x4000;

// Fixed word positions of every segment.
constexpr int SEG_GATE = 0;
constexpr int SEG_PLANE = 1;
constexpr int SEG_ORIGIN = 3;
constexpr int SEG_PEN_BG = 6;
constexpr int SEG_BODY = 9;        // a window's fill slot, words 9-11
constexpr int SEG_CALL_LIST = 12;  // a window's call list
constexpr int WINDOW_SEG_WORDS = 61;
constexpr int WINDOW_SEG_GROWTH = 48;
constexpr int MAX_SEG_WORDS = 32767;

enum DsClass {
  DS_NONE = 0,
  DS_WINDOW = 1,
  DS_BITMAP = 2,
  DS_TEXT = 3,
  DS_GRAPH_X = 4,
  DS_GRAPH_Y = 5,
  DS_LINES = 6,
  DS_SCATTER = 7,
  DS_GRAPH_SCATTER_X = 8,
  DS_GRAPH_SCATTER_Y = 9,
  DS_VECTORS = 10,
  DS_HISTOGRAM_X = 11,
  DS_HISTOGRAM_Y = 12,
};

enum anchorPt : INT32 {
  LEFT_BOTTOM = 1,
  CENTER_BOTTOM = 2,
  RIGHT_BOTTOM = 3,
  LEFT_TOP = 4,
  CENTER_TOP = 5,
  RIGHT_TOP = 6,
  LEFT_CENTER = 7,
  CENTER_CENTER = 8,
  RIGHT_CENTER = 9,
};
// "LEFT_BOTTOM" .. "RIGHT_CENTER", "INVALID POINT" for any other value.
const char* anchorName(INT32 anchor);

// Bits of DsNode::flags; the others stay 0.
namespace DsFlag {
constexpr UINT8 hidden = 0x80;            // hidden by hide, shown by dsshow
constexpr UINT8 hiddenByAncestor = 0x40;  // set exactly when some ancestor is hidden
constexpr UINT8 fill = 0x20;              // a window fills its rectangle
constexpr UINT8 fixedWidth = 0x04;        // a text node keeps its width
}  // namespace DsFlag

struct DsNode {
  UINT16* seg;
  INT16 segSize;
  INT16 segFree;
  DsNode* parent;
  DsNode* next;
  DsNode* child;
  INT16 x, y;
  INT16 dx, dy;
  INT32 left, bottom;
  INT32 width, height;
  INT32 sx, sy;  // device pixels per user unit, 20 fraction bits; sy negative
  INT16 pen;
  INT16 background;
  INT16 font;
  INT32 anchor;
  INT32 refAnchor;
  INT16 plane;
  UINT8 flags;  // DsFlag bits
  UINT8 dsClass : 5;
};

struct DsPoint {
  INT16 x;
  INT16 y;
};

// ---- globals ----
// Created by the display process before the first engine call (tests create it themselves).
extern SEM_ID display_dl_sem;
extern char last_function[256];
extern int availDsNodes;
extern DsNode dsNodePool[MAX_DS_NODE];

// ---- node store ----
DsNode* tagToPtr(INT16 tag);
INT16 ptrToTag(const DsNode* node);
DsNode* requestDsNode();
void releaseDsNode(DsNode* node);
void initDsNodes(DsNode* array, int count);
void linkChild(DsNode* parent, DsNode* node);
void unlinkChild(DsNode* parent, DsNode* node);
UINT16* allocateSeg(DsNode* node, int wordsNeeded);
void* dsRealloc(void* block, UINT16 bytes);
void destroyAllDescendants(DsNode* node);
void lockDisplay();
void unlockDisplay();
DsNode* dsRootNode();

// The handle a DL_CALL of this node's segment carries, and its reverse (null when the handle
// names no record with a segment, or an older generation of the record).
UINT32 dsSegmentHandle(const DsNode* node);
DsNode* dsResolveSegmentHandle(UINT32 handle);

// ---- errors ----
void reportDsError(int code, const char* text);
int dsError();
void clearDsErrors();
void sr_assert_test();
void DsTaskShow();
void showObjectState(const char* name, INT16 tag);

// ---- segment encoders (the node's segment already has room) ----
void encodeWindow(DsNode* node);
void encodeDisplayPlane(DsNode* node);
void encodeGraphX(DsNode* node, const INT32* values, int n, INT32 extent);
void encodeGraphY(DsNode* node, const INT32* values, int n, INT32 extent);
void encodeHistogramX(DsNode* node, const INT32* values, int n, INT32 extent, int thickness,
                      INT32 base);
void encodeHistogramY(DsNode* node, const INT32* values, int n, INT32 extent, int thickness,
                      INT32 base);
void encodeScatterX(DsNode* node, const INT32* values, int a, int b);
void encodeScatterY(DsNode* node, const INT32* values, int a, int b);
// Pairs: values[2i] is x, values[2i + 1] is y, in the parent's user units.
void encodePoints(DsNode* node, const INT32* pairs, int n);
void encodeLines(DsNode* node, const DsPoint* points, int n);
// Per vector: x, y and flags (bit 0 pen up, bit 1 relative).
struct DsVector {
  INT16 x;
  INT16 y;
  INT16 flags;
};
void encodeVectors(DsNode* node, const DsVector* vectors, int n);
void encodeDrawBitmap(DsNode* node, int depth, const UINT16* pixels, int n);
void encodeReadBitmap(DsNode* node, int depth, UINT32 busAddress, int n);

// Patchers of one record at its fixed position.
void encodeHidden(DsNode* node);
void encodeShown(DsNode* node);
void encodePlane(DsNode* node);
void encodeOrigin(DsNode* node);
void encodePenBackground(DsNode* node);
void encodeFill(DsNode* node);
void encodeNoFill(DsNode* node);
void encodeCallList(DsNode* node);

// Rewriters of samples in place.
void reEncodeGraph(DsNode* node, const INT32* values, int first, int count);
void reEncodeHistogram(DsNode* node, const INT32* values, int first, int count, INT32 base);
void reEncodeScatter(DsNode* node, const INT32* values, int firstColumn, int columnCount);
void reEncodePoints(DsNode* node, const INT32* pairs, int first, int count);

// Sample conversion into device words against the node's parent window.
INT16 dsUserToDeviceX(const DsNode* window, INT32 value);
INT16 dsUserToDeviceY(const DsNode* window, INT32 value);

// ---- window tree and placement ----
DsPoint anchorPoint(const DsNode* node, INT32 anchor);
void alignAnchorAt(DsNode* node, INT32 anchor, DsPoint point);
DsPoint placementPoint(INT16 ox, INT16 oy, const DsNode* parent, const DsNode* node,
                       INT32 refAnchor, INT32 anchor);
void placeNode(INT16 ox, INT16 oy, const DsNode* parent, DsNode* node, INT32 refAnchor,
               INT32 anchor);
void shiftSubtree(DsNode* first, int dx, int dy);
void resizeAboutPoint(DsNode* node, INT32 anchor, INT16 w, INT16 h);
INT32 graphStep(const DsNode* node);
INT16 graphSample(const DsNode* node, int k);

INT16 createWindow(INT16 parentTag, INT16 ox, INT16 oy, INT16 w, INT16 h);
DsNode* createDisplayPlane(INT16 plane, INT16 x, INT16 y, INT16 w, INT16 h);
INT16 destroyObject(INT16 tag);
INT16 dsraise(INT16 tag);
INT16 placeOn(INT16 tag, INT16 refTag, int index);
INT16 setAnchor(INT16 tag, INT32 anchor);
INT16 reSizeWindow(INT16 tag, INT16 w, INT16 h, INT32 anchor);
INT16 setWindowScale(INT16 tag, INT32 userWidth, INT32 userHeight);
INT16 setWindowLeftBottom(INT16 tag, INT32 left, INT32 bottom);
INT16 userToClippedDcX(INT16 tag, INT32 u);
INT16 userToClippedDcY(INT16 tag, INT32 u);

// ---- visibility, appearance and queries ----
INT16 dsshow(INT16 tag);
INT16 enhanceText(INT16 tag, int mode);
INT16 queryFont(INT16 tag);
INT16 queryPen(INT16 tag);
INT16 queryBackground(INT16 tag);
INT16 queryPlane(INT16 tag);
INT32 queryAnchor(INT16 tag);
INT32 queryRefAnchor(INT16 tag);
INT16 isShow(INT16 tag);
INT16 isVisible(INT16 tag);
int queryClass(INT16 tag);
INT16 queryHeight(INT16 tag);
INT16 queryWidth(INT16 tag);
UINT16 queryCellHeight(INT16 font);
UINT16 queryCellWidth(INT16 font);
UINT16 queryCharCellWidth(int character, INT16 font);
const UINT16* getDisplayListHead();
bool isDynamicPlane(INT16 plane);

// Names that would clash with other code.
namespace ds {
INT16 lower(INT16 tag);
INT16 move(INT16 tag, INT16 dx, INT16 dy);
INT16 place(INT16 tag, INT16 ox, INT16 oy, INT32 refAnchor, INT32 anchor);
INT16 hide(INT16 tag);
INT16 pen(INT16 tag, INT16 colour);
INT16 background(INT16 tag, INT16 colour);
INT16 plane(INT16 tag, INT16 plane);
INT16 font(INT16 tag, INT16 font);
}  // namespace ds
