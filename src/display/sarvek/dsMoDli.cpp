// The display-list interpreter and the rendering entry points.
#include "src/display/sarvek/dsMoDli.h"

#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/sarvek/display_internal.h"

// Executes the display list, a stream of 16-bit words, by turning each opcode and its operands
// into calls on the driver table. flushSync enters the engine and runs renderDisplayList, which
// starts dli at the root's segment and then tells the driver that drawing is complete. Calls and
// jumps inside the stream lead dli from segment to segment. Rendering needs both DS_LIST_READY and
// a driver; resetDisplay sets that flag last, once a new root exists, and powerOnDisplay clears
// it.
static const char* const kInterpreterPath = "src/display/sarvek/dsMoDli";

UINT32 display_flags = 0;
DisplayDriver* display_driver = nullptr;

namespace {

// Interpreter state; used only under the display-list mutex.
struct Interpreter {
  // Return addresses: each points just past the operands of the DL_CALL that pushed it.
  const UINT16* stack[DLI_STACK_DEPTH];
  int depth;
  // Origin and offset as last selected, for the records whose dots take screen coordinates.
  INT16 originX, originY, offsetX, offsetY;
} dliState;

// Operands are stored unsigned, so this restores the sign: 0xFFFF becomes -1.
INT16 s16(UINT16 w) { return static_cast<INT16>(w); }

INT16 minOf(INT16 a, INT16 b) { return a < b ? a : b; }
INT16 maxOf(INT16 a, INT16 b) { return a > b ? a : b; }

// Needed because drawDot takes absolute positions while the driver's other drawing calls add
// origin and offset themselves. With origin 100 and offset -5, x 7 gives 102.
INT16 absX(INT16 x) { return static_cast<INT16>(dliState.originX + dliState.offsetX + x); }
INT16 absY(INT16 y) { return static_cast<INT16>(dliState.originY + dliState.offsetY + y); }

// A 12-bit two's-complement vector value.
INT32 vectorValue(UINT16 w) {
  return (w & IS_NEGATIVE_VECTOR) ? NEGATIVE_VALUE(w) : POSITIVE_VALUE(w);
}

}  // namespace

using ds_internal::EngineEntry;
using ds_internal::join;

// Runs one pass from start until a DL_RETURN with an empty stack or a handle that resolves to
// nothing. Every case must leave pc on the next opcode, because operands and data lie inline and
// would otherwise be executed as opcodes.
void dli(const UINT16* start) {
  DisplayDriver* d = display_driver;
  if (d == nullptr || start == nullptr) return;
  // Busy-waits in the calling task, so a driver that never reports ready holds the pass here.
  while (d->isDisplayReady() == 0) {
  }
  dliState.depth = 0;
  dliState.originX = dliState.originY = dliState.offsetX = dliState.offsetY = 0;
  const UINT16* pc = start;
  for (;;) {
    const UINT16 op = *pc++;
    // Words outside the opcode range are passed over one at a time, which lets leftover data words
    // slide by without effect.
    if (op < DL_FIRST_OPCODE || op > DL_LAST_OPCODE) continue;
    switch (op) {
      case DL_CALL:
      case DL_JUMP: {
        const UINT32 handle = static_cast<UINT32>(join(pc[0], pc[1]));
        // The handle is consumed before the push below, so a return resumes after it.
        pc += 2;
        const DsNode* target = dsResolveSegmentHandle(handle);
        // A handle that names no live segment ends the pass: nothing stale is followed.
        if (target == nullptr) return;
        // Only a call pushes; a jump leaves the stack alone, so the next return goes to the caller
        // of the segment jumped from. The depth test keeps the push inside the 32 slots.
        if (op == DL_CALL && dliState.depth < DLI_STACK_DEPTH)
          dliState.stack[dliState.depth++] = pc;
        pc = target->seg;
        break;
      }
      case DL_GRAPH_X: {
        const int n = s16(pc[2]);
        // Steps over the three header words and the samples; a negative count adds nothing, so pc
        // cannot move backwards.
        pc += 3 + (n > 0 ? n : 0);
        break;
      }
      case DL_GRAPH_Y: {
        const INT32 step = join(pc[0], pc[1]);
        const INT16 n = s16(pc[2]);
        pc += 3;
        if (n > 0) {
          d->drawGraphSamples(pc, n, step);
          pc += n;
        }
        break;
      }
      case DL_POLYLINE: {
        const INT16 n = s16(*pc++);
        // The first point is read only when the count promises one. A count of 1 consumes its
        // point and draws no segment.
        if (n < 1) break;
        INT16 px = s16(pc[0]), py = s16(pc[1]);
        pc += 2;
        for (int i = 1; i < n; ++i) {
          const INT16 x = s16(pc[0]), y = s16(pc[1]);
          pc += 2;
          d->drawSegment(px, py, x, y);
          px = x;
          py = y;
        }
        break;
      }
      case DL_POINTS: {
        const INT16 n = s16(*pc++);
        for (int i = 0; i < n; ++i) {
          d->drawDot(absX(s16(pc[0])), absY(s16(pc[1])), d->currentPen);
          pc += 2;
        }
        break;
      }
      case DL_TEXT: {
        const INT16 n = s16(*pc++);
        INT16 x = 0;
        // drawChar returns the advance, so each character starts where the one before it ended.
        for (int i = 0; i < n; ++i) x = static_cast<INT16>(x + d->drawChar(x, 0, *pc++));
        break;
      }
      case DL_IGNORE:
      case DL_NOP:
        break;
      case DL_VECTORS: {
        // An X word only sets pendingX; the Y word completes the point and draws to it unless the
        // pen is up. From (10,5), incremental X 3 then incremental Y 2 draws to (13,7). A Y word
        // alone keeps the old x and gives a vertical line.
        INT32 curX = 0, curY = 0, pendingX = 0;
        while ((*pc & IS_TERMINATE) == 0) {
          const UINT16 w = *pc++;
          const INT32 v = vectorValue(w);
          if (w & IS_Y_VALUE) {
            const INT32 y = (w & IS_INCREMENTAL) ? curY + v : v;
            if ((w & IS_PEN_UP) == 0)
              d->drawSegment(static_cast<INT16>(curX), static_cast<INT16>(curY),
                             static_cast<INT16>(pendingX), static_cast<INT16>(y));
            curX = pendingX;
            curY = y;
          } else {
            pendingX = (w & IS_INCREMENTAL) ? curX + v : v;
          }
        }
        break;  // the terminating word is executed next
      }
      case DL_FILL: {
        const INT16 w = s16(pc[0]), h = s16(pc[1]);
        pc += 2;
        // fillBox includes both corners, hence the -1: width 10 covers columns 0 to 9.
        d->fillBox(0, 0, static_cast<INT16>(w - 1), static_cast<INT16>(h - 1), 1);
        break;
      }
      case DL_CLEAR:
        d->clearDisplay(d->currentBackground);
        break;
      case DL_ASSERT:
        handle_assert_error("0", kInterpreterPath, __LINE__);
        break;
      case DL_FONT:
        d->selectFont(static_cast<UINT8>(*pc++ & 0xFF));
        break;
      case DL_HISTOGRAM_X:
      case DL_HISTOGRAM_Y: {
        const INT32 step = join(pc[0], pc[1]);
        const INT16 n = s16(pc[2]);
        const INT16 thickness = s16(pc[3]);
        pc += 4;
        // Bar position in 16.16 fixed point, so fractional steps do not drift: a step of 0x28000
        // (2.5) places bars at 0, 2, 5 and 7.
        UINT32 acc = 0;
        for (int i = 0; i < n; ++i) {
          const INT16 v = s16(*pc++);
          const INT16 at = static_cast<INT16>(acc >> 16);
          // Each bar runs between zero and its value; minOf and maxOf put negative values on the
          // other side of the zero line.
          if (op == DL_HISTOGRAM_X)
            d->fillBox(minOf(v, 0), static_cast<INT16>(at + thickness), maxOf(v, 0), at, 0);
          else
            d->fillBox(at, minOf(v, 0), static_cast<INT16>(at + thickness), maxOf(v, 0), 0);
          acc += static_cast<UINT32>(step);
        }
        break;
      }
      case DL_GRAPH_SCATTER_X:
        // The a * b samples are non-negative offsets and pass over as filler words.
        pc += 2;
        break;
      case DL_GRAPH_SCATTER_Y: {
        const INT16 a = s16(pc[0]), b = s16(pc[1]);
        pc += 2;
        // A record without columns or points has nothing to draw (and no column step).
        if (a < 1 || b < 1) break;
        const int count = a * b;
        // Spreads the samples over a columns, b to a column: a = 10 and b = 4 give 655360 / 40 =
        // 16384, a quarter column per sample. The product is formed in 64 bits because it can
        // exceed 32, and rounding down keeps the last sample below column a.
        const UINT32 columnStep = static_cast<UINT32>((static_cast<int64_t>(a) * 65536) / count);
        UINT32 acc = 0;
        for (int i = 0; i < count; ++i) {
          d->drawDot(absX(static_cast<INT16>(acc >> 16)), absY(s16(*pc++)), d->currentPen);
          acc += columnStep;
        }
        break;
      }
      case DL_SKIP2:
        pc += 2;
        break;
      case DL_SKIP1:
        pc += 1;
        break;
      case DL_OFFSET:
        // Kept here as well as in the driver, since absX and absY need it for dots.
        dliState.offsetX = s16(pc[0]);
        dliState.offsetY = s16(pc[1]);
        d->setDrawOffset(s16(pc[0]), s16(pc[1]));
        pc += 2;
        break;
      case DL_PEN_BG:
        d->selectPen(static_cast<UINT8>(pc[0] & 0xFF));
        d->selectBackground(static_cast<UINT8>(pc[1] & 0xFF));
        pc += 2;
        break;
      case DL_PLANE:
        d->selectPlane(static_cast<UINT8>(*pc++ & 0xFF));
        break;
      case DL_ORIGIN:
        dliState.originX = s16(pc[0]);
        dliState.originY = s16(pc[1]);
        // Mirrors the driver, whose setDrawOrigin also zeroes the offset; dots would otherwise
        // part from the relative drawing.
        dliState.offsetX = dliState.offsetY = 0;
        d->setDrawOrigin(s16(pc[0]), s16(pc[1]));
        pc += 2;
        break;
      case DL_RETURN:
        if (dliState.depth == 0) return;
        pc = dliState.stack[--dliState.depth];
        break;
      case DL_DRAW_BITMAP: {
        const INT16 w = s16(pc[0]), h = s16(pc[1]), depth = s16(pc[2]), n = s16(pc[3]);
        pc += 4;
        d->drawImage(pc, w, h, depth, n);
        // The pixel words follow the header inline and must be stepped over after drawing.
        if (n > 0) pc += n;
        break;
      }
      case DL_READ_BITMAP: {
        const INT16 w = s16(pc[0]), h = s16(pc[1]), depth = s16(pc[2]), n = s16(pc[3]);
        const UINT32 address = static_cast<UINT32>(join(pc[4], pc[5]));
        // Only the six header words are consumed: the pixels go to the bus address, not into the
        // list.
        pc += 6;
        d->readImage(address, w, h, depth, n);
        break;
      }
      default:
        break;
    }
  }
}

// Does nothing until a list is ready, a driver is set and the root has a segment. drawingComplete
// follows the pass even when a dead handle ended it early.
void renderDisplayList() {
  if ((display_flags & DS_LIST_READY) == 0 || display_driver == nullptr) return;
  const DsNode* root = dsRootNode();
  if (root == nullptr || root->seg == nullptr) return;
  dli(root->seg);
  display_driver->drawingComplete();
}

// Returns 0 whether or not anything was rendered.
INT16 flushSync() {
  EngineEntry e("flushSync");
  renderDisplayList();
  return 0;
}

void initDisplayListInterpreter() {
  if (display_driver != nullptr && display_driver->initDisplayDriver != nullptr)
    display_driver->initDisplayDriver();
}

void powerOnDisplay() { display_flags &= ~DS_LIST_READY; }

// Order matters: automatic flushing goes off before the tree is torn down, and the old nodes are
// destroyed before the pool that holds them is re-initialised. DS_AUTO_FLUSH is still off on
// return, so a caller that wants it must set it again.
INT16 resetDisplay(INT16 width, INT16 height) {
  clearDsErrors();
  display_flags &= ~DS_AUTO_FLUSH;
  // The old tree is freed whether or not a list was ready: nothing can reach it afterwards.
  if (dsRootNode() != nullptr) destroyAllDescendants(dsRootNode());
  initDsNodes(dsNodePool, MAX_DS_NODE);
  DsNode* root = createDisplayPlane(0, 0, 0, width, height);
  ds_internal::setRootNode(root);
  initDisplayListInterpreter();
  display_flags |= DS_LIST_READY;
  return ptrToTag(root);
}
