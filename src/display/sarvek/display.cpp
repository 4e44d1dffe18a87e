// The display-list engine: node store, segments, errors and the segment encoders.
#include "src/display/sarvek/display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "framework/logging.h"
#include "platform/files.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/sarvek/display_internal.h"
#include "src/display/sarvek/dsMoDli.h"

// The path the engine's assertions carry.
static const char* const kEnginePath = "src/display/sarvek/display";

// Guards the display list. It may still be null early on, and the lock and unlock code then does
// nothing with it.
SEM_ID display_dl_sem = nullptr;
// Trace of the latest entry: "L " and the function's name on locking, with the first letter turned
// to 'U' on release.
char last_function[256];
// Length of the free list. Record 0 is not counted, as it is not given out.
int availDsNodes = 0;
DsNode dsNodePool[MAX_DS_NODE];

namespace {

// The state a record has on the free list and when it is handed out. Its null segment is what
// makes lookupNode treat the record as no node.
DsNode makeDefaultRecord() {
  DsNode n{};
  n.pen = 1;
  n.background = TRANSPARENT_BG;
  n.anchor = LEFT_BOTTOM;
  n.refAnchor = LEFT_BOTTOM;
  return n;
}
const DsNode defaultDsNode = makeDefaultRecord();

// A tag is an index into this array, so the array must stay in place as long as tags are in use.
DsNode* poolBase = nullptr;
int poolCount = 0;
DsNode* freeHead = nullptr;
DsNode* rootNode = nullptr;
SEM_ID poolSem = nullptr;
// Bumped whenever a record returns to the free list, so that a handle of an earlier node of the
// same record no longer resolves.
UINT16 generation[MAX_DS_NODE];

std::mutex errorMutex;
INT32 errorQueue[16];
INT16 errorCount = 0;

// Registered with the assertion code by initDsNodes, so that a task stopped by an assertion does
// not keep the display-list mutex.
void releaseDisplayMutex(void*) { assert_releaseOwnedMutex(display_dl_sem); }

void writeStdout(const char* text) { ioWrite(1, text, strlen(text)); }

}  // namespace

namespace ds_internal {

// Holds the display-list mutex for the life of the object. destroyAllDescendants enters again at
// each level of its recursion, so the mutex has to be one that its owner can take repeatedly.
EngineEntry::EngineEntry(const char* name) {
  if (display_dl_sem != nullptr) semTake(display_dl_sem, WAIT_FOREVER);
  snprintf(last_function, sizeof last_function, "L %s", name);
}

EngineEntry::~EngineEntry() {
  // Written while the mutex is still held; after the give it could overwrite the letter of the
  // next owner.
  last_function[0] = 'U';
  if (display_dl_sem != nullptr) semGive(display_dl_sem);
}

// Resolves a tag to a live node. Tag 0, a tag beyond the pool and a record without a segment give
// null, whereas tagToPtr checks the range alone and also returns free records.
DsNode* lookupNode(INT16 tag) {
  if (tag < 1 || tag >= MAX_DS_NODE || poolBase == nullptr || tag >= poolCount) return nullptr;
  DsNode* n = &poolBase[tag];
  return n->seg != nullptr ? n : nullptr;
}

void setRootNode(DsNode* root) { rootNode = root; }

void autoFlush() {
  if (display_flags & DS_AUTO_FLUSH) renderDisplayList();
}

}  // namespace ds_internal

using namespace ds_internal;

const char* anchorName(INT32 anchor) {
  static const char* const names[] = {"LEFT_BOTTOM", "CENTER_BOTTOM", "RIGHT_BOTTOM",
                                      "LEFT_TOP",    "CENTER_TOP",    "RIGHT_TOP",
                                      "LEFT_CENTER", "CENTER_CENTER", "RIGHT_CENTER"};
  // Anchors count from 1: anchor 8 reads names[7], "CENTER_CENTER".
  if (anchor < 1 || anchor > 9) return "INVALID POINT";
  return names[anchor - 1];
}

// ---- node store ----

DsNode* tagToPtr(INT16 tag) {
  EngineEntry e("tagToPtr");
  if (poolSem != nullptr) semTake(poolSem, WAIT_FOREVER);
  DsNode* n = nullptr;
  if (tag >= 1 && tag < MAX_DS_NODE && poolBase != nullptr && tag < poolCount) n = &poolBase[tag];
  if (poolSem != nullptr) semGive(poolSem);
  return n;
}

// The inverse of tagToPtr for records of the pool. Null gives 0, the tag that names no node.
INT16 ptrToTag(const DsNode* node) {
  if (node == nullptr || poolBase == nullptr) return 0;
  return static_cast<INT16>(node - poolBase);
}

DsNode* dsRootNode() { return rootNode; }

// Packs the record's generation above its tag: generation 3 and tag 5 give 0x00030005.
// encodeCallList stores this value in place of an address.
UINT32 dsSegmentHandle(const DsNode* node) {
  const INT16 tag = ptrToTag(node);
  return (static_cast<UINT32>(generation[tag]) << 16) | static_cast<UINT16>(tag);
}

// When the record has been released since, its generation has moved on, say from 3 to 4, and the
// old handle gives null even if a new node uses the record.
DsNode* dsResolveSegmentHandle(UINT32 handle) {
  const INT16 tag = static_cast<INT16>(handle & 0xFFFF);
  DsNode* n = lookupNode(tag);
  if (n == nullptr || generation[tag] != (handle >> 16)) return nullptr;
  return n;
}

// Takes the head of the free list and resets it to the defaults, so the node comes back unlinked
// and without a segment. With the pool empty it reports error 2 and, if that returns, gives null.
DsNode* requestDsNode() {
  semTake(poolSem, WAIT_FOREVER);
  DsNode* n = freeHead;
  if (n != nullptr) {
    freeHead = n->next;
    --availDsNodes;
    *n = defaultDsNode;
  }
  const int avail = availDsNodes;
  semGive(poolSem);
  // Reported after the pool semaphore is given: the report suspends this task, which must not
  // keep the pool from the others.
  if (n == nullptr) {
    char text[96];
    snprintf(text, sizeof text, "TOO_MANY_OBJECTS requestDsNode() availDsNodes=%d", avail);
    reportDsError(2, text);
  }
  return n;
}

// Puts the record at the head of the free list, which makes it the next one handed out. The
// segment is not touched here: the caller frees it and clears the pointer first, as
// destroyAllDescendants does.
void releaseDsNode(DsNode* node) {
  semTake(poolSem, WAIT_FOREVER);
  if (node != nullptr) {
    node->next = freeHead;
    node->child = nullptr;
    node->parent = nullptr;
    freeHead = node;
    ++availDsNodes;
    const INT16 tag = ptrToTag(node);
    if (tag >= 0 && tag < MAX_DS_NODE) ++generation[tag];
  }
  semGive(poolSem);
}

void initDsNodes(DsNode* array, int count) {
  EngineEntry e("initDsNodes");
  assert_addReleaseHook(releaseDisplayMutex, nullptr);
  // The pool semaphore of an earlier initialisation has no users left (every caller of the pool
  // holds the display-list mutex, which this holds), so it is deleted rather than leaked.
  if (poolSem != nullptr) semDelete(poolSem);
  // Created empty and opened by the give, after which the first take succeeds.
  poolSem = semBCreate(SEM_Q_PRIORITY, SEM_EMPTY);
  semGive(poolSem);
  if (count > MAX_DS_NODE) count = MAX_DS_NODE;
  for (int i = 0; i < count; ++i) {
    array[i] = defaultDsNode;
    array[i].next = (i + 1 < count) ? &array[i + 1] : nullptr;
  }
  poolBase = array;
  poolCount = count;
  rootNode = nullptr;
  // Record 0 is left out because tag 0 means no node. A count of 4 gives the free list 1, 2, 3 and
  // availDsNodes 3.
  freeHead = count > 1 ? &array[1] : nullptr;
  if (count > 0) array[0].next = nullptr;
  availDsNodes = count > 0 ? count - 1 : 0;
}

// Appends at the end of the list, so encodeCallList writes the calls in the order in which
// children were linked. The node's own next is overwritten, so it must not be in another list at
// that time.
void linkChild(DsNode* parent, DsNode* node) {
  node->parent = parent;
  node->next = nullptr;
  DsNode** link = &parent->child;
  while (*link != nullptr) link = &(*link)->next;
  *link = node;
}

// Walks the links rather than the nodes, so the first child needs no special case. A node that is
// not in the list changes nothing. The node keeps its own parent and next.
void unlinkChild(DsNode* parent, DsNode* node) {
  DsNode** link = &parent->child;
  while (*link != nullptr && *link != node) link = &(*link)->next;
  if (*link == node) *link = node->next;
}

// On failure an assertion is raised and null returned; realloc then leaves the old block allocated
// and unchanged.
void* dsRealloc(void* block, UINT16 bytes) {
  void* newAddr = block == nullptr ? malloc(bytes) : realloc(block, bytes);
  if (newAddr == nullptr) handle_assert_error("newAddr != NULL", kEnginePath, __LINE__);
  return newAddr;
}

// Makes a segment at least wordsNeeded words long; it does not shrink one. The contents move
// along, but the added words are undefined until an encoder writes them. Pointers into the old
// segment must be fetched again after the call.
UINT16* allocateSeg(DsNode* node, int wordsNeeded) {
  const int delta = wordsNeeded - node->segSize;
  if (delta <= 0) return node->seg;
  if (wordsNeeded > MAX_SEG_WORDS) {
    // The byte count passed to the heap is 16 bits: a larger segment cannot be had.
    char text[128];
    snprintf(text, sizeof text, "NO_MORE_MEMORY allocateSeg(nPtr=%p, dlNeeded=%d) line %d",
             static_cast<void*>(node), wordsNeeded, __LINE__);
    reportDsError(3, text);
    return nullptr;
  }
  node->segSize = static_cast<INT16>(node->segSize + delta);
  node->segFree = static_cast<INT16>(node->segFree + delta);
  UINT16* old = node->seg;
  // Segment sizes count 16-bit words, hence the factor 2 for the heap.
  auto* block = static_cast<UINT16*>(dsRealloc(old, static_cast<UINT16>(node->segSize * 2)));
  if (block == nullptr) {
    char text[128];
    snprintf(text, sizeof text, "NO_MORE_MEMORY allocateSeg(nPtr=%p, dlNeeded=%d) line %d",
             static_cast<void*>(node), wordsNeeded, __LINE__);
    reportDsError(3, text);
    return nullptr;
  }
  // A new address, which includes a node's first segment, makes the parent rewrite its call list.
  if (block != old) {
    node->seg = block;
    DsNode* parent = node->parent;
    if (parent != nullptr && parent->seg != nullptr) {
      encodeCallList(parent);
      // One more call takes three words and the closing return a fourth. A parent with less room
      // grows now, and if its segment moves, the same step repeats one level up.
      if (parent->segFree < 4 &&
          allocateSeg(parent, parent->segSize + WINDOW_SEG_GROWTH) == nullptr) {
        char text[128];
        snprintf(text, sizeof text, "NO_MORE_MEMORY allocateSeg(nPtr=%p, dlNeeded=%d) line %d",
                 static_cast<void*>(node), wordsNeeded, __LINE__);
        reportDsError(3, text);
      }
    }
  }
  return block;
}

// Destroys the given node, its following siblings and everything below them. It is therefore meant
// for the first child of a list; given a node from the middle, it also takes those after it. The
// parent's child pointer is not changed.
void destroyAllDescendants(DsNode* node) {
  EngineEntry e("destroyAllDescendants");
  while (node != nullptr) {
    if (node->child != nullptr) destroyAllDescendants(node->child);
    // Read before the release, which reuses next to link the free list.
    DsNode* next = node->next;
    free(node->seg);
    node->seg = nullptr;
    if (node == rootNode) rootNode = nullptr;
    releaseDsNode(node);
    node = next;
  }
}

// The same locking as EngineEntry for callers that hold the display across several calls. Each
// lockDisplay needs its unlockDisplay.
void lockDisplay() {
  if (display_dl_sem != nullptr) semTake(display_dl_sem, WAIT_FOREVER);
  snprintf(last_function, sizeof last_function, "L %s", "lockDisplay");
}

void unlockDisplay() {
  last_function[0] = 'U';
  if (display_dl_sem != nullptr) semGive(display_dl_sem);
}

// ---- errors ----

void reportDsError(int code, const char* text) {
  char line[320];
  snprintf(line, sizeof line, "DS ERROR %d: %s\n", code, text ? text : "");
  writeStdout(line);
  // Codes 4 to 7 are queued without an assertion. Other codes raise one first and reach the queue
  // if it returns.
  if (code < 4 || code > 7) handle_assert_error("0", kEnginePath, __LINE__);
  std::lock_guard<std::mutex> g(errorMutex);
  if (errorCount >= 15) return;
  // The queue holds 14 codes as reported. The fifteenth entry is 1 whatever the code was, and
  // later errors are dropped until dsError or clearDsErrors makes room.
  if (errorCount == 14)
    errorQueue[errorCount++] = 1;
  else
    errorQueue[errorCount++] = code;
}

// Removes and returns the oldest code; 0 means that the queue is empty.
int dsError() {
  std::lock_guard<std::mutex> g(errorMutex);
  if (errorCount == 0) return 0;
  const int code = errorQueue[0];
  for (int i = 1; i < errorCount; ++i) errorQueue[i - 1] = errorQueue[i];
  --errorCount;
  return code;
}

void clearDsErrors() {
  std::lock_guard<std::mutex> g(errorMutex);
  errorCount = 0;
}

// Code 42 lies outside 4 to 7, so this call takes the assertion path.
void sr_assert_test() { reportDsError(42, "sr_assert_test()"); }

void DsTaskShow() {
  char line[48];
  snprintf(line, sizeof line, "availDsNodes=%d\n", availDsNodes);
  writeStdout(line);
}

void showObjectState(const char* name, INT16 tag) {
  const DsNode* n = lookupNode(tag);
  if (name == nullptr) name = "";
  if (n == nullptr) {
    corvid1_printf(2, "%s: tag %d names no node\n", name, tag);
    return;
  }
  corvid1_printf(2, "%s:\n", name);
  corvid1_printf(2, "Device Units:\t\t\tUser Units:\n");
  corvid1_printf(2, "  x:   %3d\t\t\t  left:    %ld\n", n->x, static_cast<long>(n->left));
  corvid1_printf(2, "  y:   %3d\t\t\t  bottom:  %ld\n", n->y, static_cast<long>(n->bottom));
  corvid1_printf(2, "  dx:  %3d\t\t\t  width:   %ld\n", n->dx, static_cast<long>(n->width));
  corvid1_printf(2, "  dy:  %3d\t\t\t  height:  %ld\n", n->dy, static_cast<long>(n->height));
  corvid1_printf(2, "Anchor Info:\t\t\tScale Info:\n");
  corvid1_printf(2, "  point:   %-15s\t  sx: %6ld\n", anchorName(n->anchor),
                 static_cast<long>(n->sx));
  corvid1_printf(2, "  ref:     %-15s\n", anchorName(n->refAnchor));
  corvid1_printf(2, "Pen Info:\t\t\t  sy: %6ld\n", static_cast<long>(n->sy));
  corvid1_printf(2, "  fg:  %d\n", n->pen);
  corvid1_printf(2, "  bg:  %d\n", n->background);
  corvid1_printf(2, "----------------------------------------------------\n");
}

// ---- encoders ----

namespace {

// Writes the nine header words; returns the first body position.
int writeHeader(DsNode* n) {
  UINT16* s = n->seg;
  // A return in the first word ends the segment before anything is drawn, while the rest is still
  // encoded in full and can be shown later by changing that one word.
  s[SEG_GATE] = (n->flags & (DsFlag::hidden | DsFlag::hiddenByAncestor)) ? DL_RETURN : DL_NOP;
  s[1] = DL_PLANE;
  s[2] = static_cast<UINT16>(n->plane);
  s[3] = DL_ORIGIN;
  s[4] = static_cast<UINT16>(n->x);
  s[5] = static_cast<UINT16>(n->y);
  s[6] = DL_PEN_BG;
  s[7] = static_cast<UINT16>(n->pen);
  s[8] = static_cast<UINT16>(n->background);
  return SEG_BODY;
}

// Closes the segment and works out its free room. With segSize 40 and pos 20 the return goes to
// word 20 and 19 words are free. There is no bounds check, so the segment must have been sized for
// the whole record beforehand.
void finish(DsNode* n, int pos) {
  n->seg[pos++] = DL_RETURN;
  n->segFree = static_cast<INT16>(n->segSize - pos);
}

// Fill or no fill takes the same three words, so switching it does not move the call list behind
// them.
void writeFillSlot(DsNode* n, bool fill) {
  UINT16* s = n->seg;
  if (fill) {
    s[9] = DL_FILL;
    s[10] = static_cast<UINT16>(n->dx);
    s[11] = static_cast<UINT16>(n->dy);
  } else {
    s[9] = s[10] = s[11] = DL_NOP;
  }
}

INT32 clampRange(INT32 v, INT32 lowEnd, INT32 highEnd) {
  // An empty range shrinks to its lower end: left 10 with width 0 gives 10 to 9, and the result is
  // 10.
  if (highEnd < lowEnd) highEnd = lowEnd;
  return v < lowEnd ? lowEnd : (v > highEnd ? highEnd : v);
}

// The scale has 20 fraction bits, and 0x80000 adds a half for rounding. For 3 units at scale
// 0x80000 (0.5) the sum is 0x200000 and the result 2. The product is 64 bits wide because 32 could
// overflow.
INT16 scaleWord(int64_t units, INT32 scale) {
  return static_cast<INT16>((units * scale + 0x80000) >> 20);
}

// Histogram values: a base is added instead of the lower end being subtracted.
INT16 histX(const DsNode* w, INT32 v, INT32 base) {
  // The clamp comes before the base is added, so the base can move the result out of the window's
  // range. With left 100, width 50 and base -100, the value 170 becomes 149 and then 49 before
  // scaling.
  const INT32 c = clampRange(v, w->left, w->left + w->width - 1);
  return scaleWord(static_cast<int64_t>(c) + base, w->sx);
}
INT16 histY(const DsNode* w, INT32 v, INT32 base) {
  const INT32 c = clampRange(v, w->bottom, w->bottom + w->height - 1);
  return scaleWord(static_cast<int64_t>(c) + base, w->sy);
}

// Distance between samples with 16 fraction bits. n samples have n - 1 gaps, so n must be at least
// 2: extent 99 with 34 samples gives 196608, which is 3.0.
INT32 graphStepFor(INT32 extent, int n) {
  return static_cast<INT32>(static_cast<int64_t>(extent) * 65536 / (n - 1));
}

// Graphs of x (down the node) or y (along x) samples; fewer than 2 samples write no record.
void encodeGraph(DsNode* node, UINT16 opcode, const INT32* values, int n, INT32 extent,
                 bool yAxis) {
  // The record is the opcode, two step words, the count and n values. With header and return the
  // segment needs n + 14 words.
  int pos = writeHeader(node);
  if (n >= 2) {
    UINT16* s = node->seg;
    const INT32 step = graphStepFor(extent, n);
    s[pos++] = opcode;
    s[pos++] = hi(step);
    s[pos++] = lo(step);
    s[pos++] = static_cast<UINT16>(n);
    for (int i = 0; i < n; ++i) {
      INT16 w = 0;
      // Without values the words are written as 0, which reserves the room that reEncodeGraph
      // fills later.
      if (values != nullptr)
        w = yAxis ? dsUserToDeviceY(node->parent, values[i])
                  : dsUserToDeviceX(node->parent, values[i]);
      s[pos++] = static_cast<UINT16>(w);
    }
  }
  finish(node, pos);
}

void encodeHistogram(DsNode* node, UINT16 opcode, const INT32* values, int n, INT32 extent,
                     int thickness, INT32 base, bool yAxis) {
  int pos = writeHeader(node);
  if (n >= 1) {
    UINT16* s = node->seg;
    // Here n bars share the extent, so the division is by n, and half a unit is added to the
    // extent first. Extent 100 with 4 bars gives 1646592, which is 25.125.
    const INT32 step = static_cast<INT32>((static_cast<int64_t>(extent) * 65536 + 0x8000) / n);
    s[pos++] = opcode;
    s[pos++] = hi(step);
    s[pos++] = lo(step);
    s[pos++] = static_cast<UINT16>(n);
    s[pos++] = static_cast<UINT16>(thickness);
    // A Y histogram with a thickness below 1 gets zeros even when values are given.
    const bool zeros = values == nullptr || (yAxis && thickness < 1);
    for (int i = 0; i < n; ++i) {
      INT16 w = 0;
      if (!zeros)
        w = yAxis ? histY(node->parent, values[i], base) : histX(node->parent, values[i], base);
      s[pos++] = static_cast<UINT16>(w);
    }
  }
  finish(node, pos);
}

void encodeScatter(DsNode* node, UINT16 opcode, const INT32* values, int a, int b, bool yAxis) {
  int pos = writeHeader(node);
  // The body is three words and a * b values, where a counts columns and the b values of a column
  // lie together. If either is below 1, the segment is just header and return.
  if (a >= 1 && b >= 1) {
    UINT16* s = node->seg;
    s[pos++] = opcode;
    s[pos++] = static_cast<UINT16>(a);
    s[pos++] = static_cast<UINT16>(b);
    for (int i = 0; i < a * b; ++i) {
      INT16 w = 0;
      if (values != nullptr)
        w = yAxis ? dsUserToDeviceY(node->parent, values[i])
                  : dsUserToDeviceX(node->parent, values[i]);
      s[pos++] = static_cast<UINT16>(w);
    }
  }
  finish(node, pos);
}

}  // namespace

// Clamps the value to the window's user range and scales its distance from the left edge. With
// left 1000, width 500 and sx 0x200000 (2.0), the value 1600 is cut to 1499 and gives 998. A null
// window gives 0.
INT16 dsUserToDeviceX(const DsNode* w, INT32 v) {
  if (w == nullptr) return 0;
  const INT32 c = clampRange(v, w->left, w->left + w->width - 1);
  return scaleWord(static_cast<int64_t>(c) - w->left, w->sx);
}

INT16 dsUserToDeviceY(const DsNode* w, INT32 v) {
  if (w == nullptr) return 0;
  const INT32 c = clampRange(v, w->bottom, w->bottom + w->height - 1);
  return scaleWord(static_cast<int64_t>(c) - w->bottom, w->sy);
}

int ds_internal::writeSegmentHeader(DsNode* node) { return writeHeader(node); }
void ds_internal::finishSegment(DsNode* node, int pos) { finish(node, pos); }

void encodeWindow(DsNode* node) {
  writeHeader(node);
  writeFillSlot(node, (node->flags & DsFlag::fill) != 0);
  // The return goes where the call list starts, which drops the calls to children; encodeCallList
  // has to run afterwards for a window that has some.
  finish(node, SEG_CALL_LIST);
}

void encodeDisplayPlane(DsNode* node) {
  writeHeader(node);
  UINT16* s = node->seg;
  if (node->flags & DsFlag::fill) {
    s[9] = DL_CLEAR;
    // DL_CLEAR needs one word; the two fillers keep the call list at the same position as in a
    // window.
    s[10] = s[11] = DL_NOP;
  } else {
    s[9] = s[10] = s[11] = DL_NOP;
  }
  finish(node, SEG_CALL_LIST);
}

void encodeGraphX(DsNode* node, const INT32* values, int n, INT32 extent) {
  encodeGraph(node, DL_GRAPH_X, values, n, extent, false);
}

void encodeGraphY(DsNode* node, const INT32* values, int n, INT32 extent) {
  encodeGraph(node, DL_GRAPH_Y, values, n, extent, true);
}

void encodeHistogramX(DsNode* node, const INT32* values, int n, INT32 extent, int thickness,
                      INT32 base) {
  encodeHistogram(node, DL_HISTOGRAM_X, values, n, extent, thickness, base, false);
}

void encodeHistogramY(DsNode* node, const INT32* values, int n, INT32 extent, int thickness,
                      INT32 base) {
  encodeHistogram(node, DL_HISTOGRAM_Y, values, n, extent, thickness, base, true);
}

void encodeScatterX(DsNode* node, const INT32* values, int a, int b) {
  encodeScatter(node, DL_GRAPH_SCATTER_X, values, a, b, false);
}

void encodeScatterY(DsNode* node, const INT32* values, int a, int b) {
  encodeScatter(node, DL_GRAPH_SCATTER_Y, values, a, b, true);
}

void encodePoints(DsNode* node, const INT32* pairs, int n) {
  int pos = writeHeader(node);
  UINT16* s = node->seg;
  // A count below 0 is taken as 0. Unlike the graphs, an empty set still writes its opcode and a
  // count of 0.
  if (n < 0) n = 0;
  s[pos++] = DL_POINTS;
  s[pos++] = static_cast<UINT16>(n);
  for (int i = 0; i < n; ++i) {
    const INT16 x = pairs ? dsUserToDeviceX(node->parent, pairs[2 * i]) : 0;
    const INT16 y = pairs ? dsUserToDeviceY(node->parent, pairs[2 * i + 1]) : 0;
    s[pos++] = static_cast<UINT16>(x);
    s[pos++] = static_cast<UINT16>(y);
  }
  finish(node, pos);
}

void encodeLines(DsNode* node, const DsPoint* points, int n) {
  int pos = writeHeader(node);
  // A polyline record always holds its first point: fewer than one point writes no record.
  if (n >= 1) {
    UINT16* s = node->seg;
    s[pos++] = DL_POLYLINE;
    s[pos++] = static_cast<UINT16>(n);
    for (int i = 0; i < n; ++i) {
      // These are device coordinates and are copied without scaling, unlike the user values of the
      // graphs and points.
      s[pos++] = static_cast<UINT16>(points ? points[i].x : 0);
      s[pos++] = static_cast<UINT16>(points ? points[i].y : 0);
    }
  }
  finish(node, pos);
}

// Each vector takes an x word and a y word with 12-bit coordinates, and the bits above them carry
// the flags. An x of -5 is stored as 0xFFB. Bit 1 of v.flags (value 2) marks both words as
// incremental; bit 0 lifts the pen and goes into the y word alone. The record stores no count.
void encodeVectors(DsNode* node, const DsVector* vectors, int n) {
  int pos = writeHeader(node);
  UINT16* s = node->seg;
  s[pos++] = DL_NOP;
  s[pos++] = DL_VECTORS;
  for (int i = 0; i < n; ++i) {
    if (vectors == nullptr) {
      s[pos++] = 0;
      // Even a zero vector needs this mark, which tells the y word from an x word.
      s[pos++] = IS_Y_VALUE;
      continue;
    }
    const DsVector& v = vectors[i];
    const bool relative = (v.flags & 2) != 0;
    UINT16 xw = static_cast<UINT16>(v.x & 0x0FFF);
    UINT16 yw = static_cast<UINT16>((v.y & 0x0FFF) + IS_Y_VALUE);
    if (relative) {
      xw = static_cast<UINT16>(xw + IS_INCREMENTAL);
      yw = static_cast<UINT16>(yw + IS_INCREMENTAL);
    }
    if (v.flags & 1) yw = static_cast<UINT16>(yw + IS_PEN_UP);
    s[pos++] = xw;
    s[pos++] = yw;
  }
  finish(node, pos);
}

void encodeDrawBitmap(DsNode* node, int depth, const UINT16* pixels, int n) {
  int pos = writeHeader(node);
  UINT16* s = node->seg;
  if (n < 0) n = 0;
  s[pos++] = DL_DRAW_BITMAP;
  s[pos++] = static_cast<UINT16>(node->dx);
  s[pos++] = static_cast<UINT16>(node->dy);
  s[pos++] = static_cast<UINT16>(depth);
  s[pos++] = static_cast<UINT16>(n);
  for (int i = 0; i < n; ++i) s[pos++] = pixels ? pixels[i] : 0;
  finish(node, pos);
}

// Unlike encodeDrawBitmap no pixels follow: the record gives the bus address in two words, and n
// is merely stored. The segment therefore needs 17 words whatever n is.
void encodeReadBitmap(DsNode* node, int depth, UINT32 busAddress, int n) {
  int pos = writeHeader(node);
  UINT16* s = node->seg;
  s[pos++] = DL_READ_BITMAP;
  s[pos++] = static_cast<UINT16>(node->dx);
  s[pos++] = static_cast<UINT16>(node->dy);
  s[pos++] = static_cast<UINT16>(depth);
  s[pos++] = static_cast<UINT16>(n);
  s[pos++] = hi(static_cast<INT32>(busAddress));
  s[pos++] = lo(static_cast<INT32>(busAddress));
  finish(node, pos);
}

// Changes the gate word and nothing else, so encodeShown can bring the node back without encoding
// it again. The flags are not touched; the caller keeps them in step, because writeHeader sets the
// gate from them at the next full encode.
void encodeHidden(DsNode* node) { node->seg[SEG_GATE] = DL_RETURN; }
void encodeShown(DsNode* node) { node->seg[SEG_GATE] = DL_NOP; }

// This and the next two functions patch their header words in place, so a changed field does not
// need the body encoded again.
void encodePlane(DsNode* node) {
  node->seg[1] = DL_PLANE;
  node->seg[2] = static_cast<UINT16>(node->plane);
}

void encodeOrigin(DsNode* node) {
  node->seg[3] = DL_ORIGIN;
  node->seg[4] = static_cast<UINT16>(node->x);
  node->seg[5] = static_cast<UINT16>(node->y);
}

void encodePenBackground(DsNode* node) {
  node->seg[6] = DL_PEN_BG;
  node->seg[7] = static_cast<UINT16>(node->pen);
  node->seg[8] = static_cast<UINT16>(node->background);
}

// For windows and the like, whose words 9 to 11 are the fill slot. In a graph or line node those
// words hold the start of the record and would be destroyed.
void encodeFill(DsNode* node) { writeFillSlot(node, true); }
void encodeNoFill(DsNode* node) { writeFillSlot(node, false); }

void encodeCallList(DsNode* node) {
  int children = 0;
  for (DsNode* c = node->child; c != nullptr; c = c->next) ++children;
  // Three words per child and one for the return.
  const int needed = SEG_CALL_LIST + 3 * children + 1;
  // The growth rule keeps room for the next call; never write past the segment regardless.
  if (needed > node->segSize && allocateSeg(node, needed + WINDOW_SEG_GROWTH) == nullptr) return;
  // Fetched after the growth above, which may have moved the segment.
  UINT16* s = node->seg;
  int pos = SEG_CALL_LIST;
  for (DsNode* c = node->child; c != nullptr; c = c->next) {
    const UINT32 h = dsSegmentHandle(c);
    s[pos++] = DL_CALL;
    s[pos++] = static_cast<UINT16>(h >> 16);
    s[pos++] = static_cast<UINT16>(h & 0xFFFF);
  }
  finish(node, pos);
}

// ---- rewriters ----

void reEncodeGraph(DsNode* node, const INT32* values, int first, int count) {
  UINT16* s = node->seg;
  const int n = static_cast<INT16>(s[12]);
  // A graph encoded with fewer than 2 samples has no record, and word 12 is then not a count.
  if (s[SEG_BODY] != DL_GRAPH_X && s[SEG_BODY] != DL_GRAPH_Y) return;
  if (first < 0 || count < 0 || first + count > n) return;
  const bool yAxis = node->dsClass == DS_GRAPH_Y;
  for (int i = 0; i < count; ++i) {
    INT16 w = 0;
    if (values != nullptr)
      w = yAxis ? dsUserToDeviceY(node->parent, values[i])
                : dsUserToDeviceX(node->parent, values[i]);
    s[13 + first + i] = static_cast<UINT16>(w);
  }
  // Clearing samples to zero leaves origin and step alone.
  if (values == nullptr) return;
  encodeOrigin(node);
  const DsNode* p = node->parent;
  if (p != nullptr && n >= 2) {
    // The step is worked out again from the parent's present size. A Y graph spreads its samples
    // along x and so uses dx: dx 100 with 34 samples gives an extent of 99 and a step of 3.0.
    const INT32 extent = yAxis ? p->dx : p->dy;
    const INT32 step = graphStepFor(extent - 1, n);
    s[10] = hi(step);
    s[11] = lo(step);
  }
}

// Replaces values alone; the step and thickness from the first encoding stay. The thickness word
// puts the first value at word 14, one later than in a graph.
void reEncodeHistogram(DsNode* node, const INT32* values, int first, int count, INT32 base) {
  UINT16* s = node->seg;
  if (s[SEG_BODY] != DL_HISTOGRAM_X && s[SEG_BODY] != DL_HISTOGRAM_Y) return;
  const int n = static_cast<INT16>(s[12]);
  if (first < 0 || count < 0 || first + count > n) return;
  const bool yAxis = node->dsClass == DS_HISTOGRAM_Y;
  for (int i = 0; i < count; ++i) {
    INT16 w = 0;
    if (values != nullptr)
      w = yAxis ? histY(node->parent, values[i], base) : histX(node->parent, values[i], base);
    s[14 + first + i] = static_cast<UINT16>(w);
  }
}

// Replaces whole columns, so values must hold columnCount * b entries. With b = 3, column 2 starts
// at word 12 + 6 = 18.
void reEncodeScatter(DsNode* node, const INT32* values, int firstColumn, int columnCount) {
  UINT16* s = node->seg;
  if (s[SEG_BODY] != DL_GRAPH_SCATTER_X && s[SEG_BODY] != DL_GRAPH_SCATTER_Y) return;
  const int a = static_cast<INT16>(s[10]);
  const int b = static_cast<INT16>(s[11]);
  if (firstColumn < 0 || columnCount < 0 || firstColumn + columnCount > a) return;
  const bool yAxis = node->dsClass == DS_GRAPH_SCATTER_Y;
  for (int i = 0; i < columnCount * b; ++i) {
    INT16 w = 0;
    if (values != nullptr)
      w = yAxis ? dsUserToDeviceY(node->parent, values[i])
                : dsUserToDeviceX(node->parent, values[i]);
    s[12 + b * firstColumn + i] = static_cast<UINT16>(w);
  }
}

void reEncodePoints(DsNode* node, const INT32* pairs, int first, int count) {
  UINT16* s = node->seg;
  if (s[SEG_BODY] != DL_POINTS) return;
  const int n = static_cast<INT16>(s[10]);
  // `first` counts words from the first point's x word.
  if (first < 0 || count < 0 || first + 2 * count > 2 * n) return;
  for (int i = 0; i < count; ++i) {
    const INT16 x = pairs ? dsUserToDeviceX(node->parent, pairs[2 * i]) : 0;
    const INT16 y = pairs ? dsUserToDeviceY(node->parent, pairs[2 * i + 1]) : 0;
    s[11 + first + 2 * i] = static_cast<UINT16>(x);
    s[12 + first + 2 * i] = static_cast<UINT16>(y);
  }
  if (pairs == nullptr) return;
  // The node's bottom row as an anchor point has it: a node 0 high (as a scatter is made) is
  // its own bottom row, where its points were first encoded.
  const DsPoint bottomLeft = anchorPoint(node, LEFT_BOTTOM);
  s[3] = DL_ORIGIN;
  s[4] = static_cast<UINT16>(bottomLeft.x);
  s[5] = static_cast<UINT16>(bottomLeft.y);
}
