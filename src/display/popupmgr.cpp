/*
 * Puts pop-up requests into a ring of messages and turns them into windows from a pool built in
 * advance. A request fills a popUpMsg, pushes it and signals POPUP_EVENT; popUp_show then picks a
 * window for the message kind, dresses it from the matching kKinds row while it is still hidden
 * and pushes it on the manager's stack, and popUp_clear pops one window again. The global popUpMgr
 * must be set before popUp_show or popUp_clear runs, while the request functions accept a null
 * one. The pop that empties the stack releases a task blocked in popUpMgr_waitAllPopUpsClear.
 */
#include "src/display/popupmgr.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "manager/NoxManager.h"
#include "platform/tasks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/sarvek/sarvek.h"
#include "src/main/startup.h"
#include "src/display/tamselScreens/AcqTraceSetupScreen.h"
#include "src/display/tamselScreens/SmallTraceSetupScreen.h"

popUpMgr_t* popUpMgr = nullptr;
int popUpFirstClearWaitTicks = 500;
int popUpRetryClearWaitTicks = 800;

namespace {

// The record of the entry role (null when there is none or no engine).
const Fp2_AFData* entryRecord() {
  Fp2_AFHandle* h = afHandle;
  if (h == nullptr) return nullptr;
  // The slot is in the level stack, which the front-panel task changes: read it under its lock.
  h->fpa_lock(h);
  // fpa_getAF gives the address of a slot, so the pointer in it is copied out before the lock is
  // given back.
  const Fp2_AFPtr* r = h->fpa_getAF(h, FP2_ROLE_ENTRY);
  const Fp2_AFData* record = r != nullptr ? *r : nullptr;
  h->fpa_unlock(h);
  return record;
}

bool oneOf(const Fp2_AFData* af, std::initializer_list<const Fp2_AFPtr*> records) {
  // Without this test a null af would match a record variable that is itself null.
  if (af == nullptr) return false;
  for (const Fp2_AFPtr* r : records)
    if (af == *r) return true;
  return false;
}

// The trace set-up entries (start, X scale, the dBm and watt limits, the Y scales), which take
// the small pop-up on the small trace set-up screen.
bool isTraceSetupEntry(const Fp2_AFData* af) {
  return oneOf(af, {&AFUN_traceStart, &AFUN_traceXScaleDiv, &AFUN_traceMax_dBm, &AFUN_traceMax_W,
                    &AFUN_traceMin_dBm, &AFUN_traceMin_W, &AFUN_traceYScaleDiv_dB, &AFUN_traceYScaleDiv_W});
}

// The scale-per-division entries (trace X and Y, CCDF), whose pop-up shows the scale symbol.
bool isScaleDivEntry(const Fp2_AFData* af) {
  return oneOf(af, {&AFUN_traceXScaleDiv, &AFUN_traceYScaleDiv_dB, &AFUN_traceYScaleDiv_W,
                    &AFUN_CCDFtraceCtrl_ScaleDiv});
}

// ---- message FIFO ----
void advance(const popUpFifo* f, popUpMsg*& p) {
  // Steps one slot and wraps from the last slot to the first. The caller holds the FIFO's lock.
  if (++p == f->slots + f->capacity) p = f->slots;
}

// Old messages stay in the slots; resetting the count and both positions is enough to make them
// unreachable.
void fifoClear(popUpFifo* f) {
  semTake(f->lock, WAIT_FOREVER);
  f->writePos = f->slots;
  f->readPos = f->slots;
  f->count = 0;
  semGive(f->lock);
}

// Copies the message into the ring. A full ring keeps what it has, drops the new message and
// returns 0.
int fifoPush(popUpFifo* f, const popUpMsg* m) {
  semTake(f->lock, WAIT_FOREVER);
  int ok = 0;
  // The count has to tell full from empty, because the two positions are equal in both states.
  if (f->count >= f->capacity) {
    display_debugPrint("popUpFifo_push(): FIFO FULL !!!\n");
  } else {
    *f->writePos = *m;
    ++f->count;
    advance(f, f->writePos);
    ok = 1;
  }
  semGive(f->lock);
  return ok;
}

// Hands out the oldest message. On an empty ring it returns 0 and leaves *m as it was.
int fifoPop(popUpFifo* f, popUpMsg* m) {
  semTake(f->lock, WAIT_FOREVER);
  int ok = 0;
  if (f->count == 0) {
    display_debugPrint("popUpFifo_pop(): FIFO EMPTY !!!\n");
  } else {
    *m = *f->readPos;
    --f->count;
    advance(f, f->readPos);
    ok = 1;
  }
  semGive(f->lock);
  return ok;
}

// ---- windows ----
constexpr int16_t kTextFont = 2;

// Computes two nine-point paths along the edges of a w by h box, with y running from 0 to 1 - h.
// Each path steps one pixel inwards after every three points, so a caller sets the thickness by
// how many points it draws. For 148 by 27 the far outer corner is (147, -26). Path a follows the x
// = 0 and y = 1 - h sides, path b the other two.
void bevel(int16_t w, int16_t h, DsPoint a[9], DsPoint b[9]) {
  const DsPoint pa[9] = {{0, 0},
                         {0, static_cast<int16_t>(1 - h)},
                         {static_cast<int16_t>(w - 1), static_cast<int16_t>(1 - h)},
                         {static_cast<int16_t>(w - 2), static_cast<int16_t>(2 - h)},
                         {1, static_cast<int16_t>(2 - h)},
                         {1, -1},
                         {2, -2},
                         {2, static_cast<int16_t>(3 - h)},
                         {static_cast<int16_t>(w - 3), static_cast<int16_t>(3 - h)}};
  const DsPoint pb[9] = {{static_cast<int16_t>(w - 1), static_cast<int16_t>(1 - h)},
                         {static_cast<int16_t>(w - 1), 0},
                         {0, 0},
                         {1, -1},
                         {static_cast<int16_t>(w - 2), -1},
                         {static_cast<int16_t>(w - 2), static_cast<int16_t>(2 - h)},
                         {static_cast<int16_t>(w - 3), static_cast<int16_t>(3 - h)},
                         {static_cast<int16_t>(w - 3), -2},
                         {2, -2}};
  std::memcpy(a, pa, sizeof pa);
  std::memcpy(b, pb, sizeof pb);
}

int16_t lines(int16_t parent, const DsPoint* p, int n, int16_t pen) {
  const int16_t t = sarvek_drawLines(parent, p, static_cast<INT16>(n));
  sarvek_pen(t, pen);
  return t;
}

// Layout of one window kind. The frame is placed in the root window; the title bar, symbol window
// and entry box are placed in the frame.
struct Geometry {
  int16_t fx, fy, fw, fh;       // frame
  int16_t tx, ty, tw, th;       // title bar
  bool symbol;
  int16_t sx, sy, sw, sh;       // symbol window
  bool message;
  int16_t ex, ey, ew, eh;       // entry box
  int16_t entryPens[3];
  int16_t outlineDepth;
};

// Indexed by popUpKind, so the rows must stay in the order of that enum.
const Geometry kGeometry[3] = {
    {20, 48, 200, 90, 1, 69, 197, 20, true, 2, 3, 40, 68, true, 45, 24, 148, 27, {21, 21, 21}, 90},
    {10, 48, 225, 90, 1, 69, 222, 20, false, 0, 0, 0, 0, false, 4, 24, 217, 27, {9, 9, 16}, 90},
    {30, 25, 180, 40, 0, 40, 180, 20, true, 5, -3, 40, 40, false, 50, 7, 120, 27, {21, 21, 21}, 60},
};

int16_t emptyText(int16_t parent, int16_t font) {
  return sarvek_drawTextFont(parent, 0, 0, "", CENTER_CENTER, CENTER_CENTER, font);
}

void wndBuild(popUpWnd* w) {
  const Geometry& g = kGeometry[w->kind];
  // Without the panel's windows the frame hangs on tag 1, the first record that initDsNodes puts
  // on the free list.
  const int16_t root = fpWindows != nullptr ? fpWindows->root : 1;
  w->frame = sarvek_createWindow(root, g.fx, g.fy, g.fw, g.fh);
  sarvek_background(w->frame, 8);
  // Hidden at once, so that the parts added below do not appear before wndShow.
  sarvek_hide(w->frame);
  w->titleBar = sarvek_createWindow(w->frame, g.tx, g.ty, g.tw, g.th);
  sarvek_background(w->titleBar, 21);
  sarvek_pen(w->titleBar, 1);
  w->titleText = emptyText(w->titleBar, kTextFont);
  sarvek_background(w->titleText, 21);
  sarvek_pen(w->titleText, 1);
  if (g.symbol) {
    w->symbolWindow = sarvek_createWindow(w->frame, g.sx, g.sy, g.sw, g.sh);
    w->symbolText = emptyText(w->symbolWindow, 4);
  }
  // The small edit window has no message area; its two message tags keep the 0 from the value
  // initialisation in wndCreate.
  if (g.message) {
    w->messageWindow = sarvek_createWindow(w->frame, 40, 5, 154, 61);
    w->messageText = emptyText(w->messageWindow, 1);
    sarvek_pen(w->messageText, 1);
  }
  w->entryBox = sarvek_createWindow(w->frame, g.ex, g.ey, g.ew, g.eh);
  sarvek_background(w->entryBox, 8);
  // The entry box has a bevel two pixels thick: six points of a in one pen, then the outer and
  // inner three points of b in pens of their own, which differ in the edit window (9 and 16).
  DsPoint a[9], b[9];
  bevel(g.ew, g.eh, a, b);
  lines(w->entryBox, a, 6, g.entryPens[0]);
  lines(w->entryBox, b, 3, g.entryPens[1]);
  lines(w->entryBox, b + 3, 3, g.entryPens[2]);
  w->entryText = emptyText(w->entryBox, 1);
  sarvek_background(w->entryText, 8);
  sarvek_pen(w->entryText, 1);
  bevel(g.fw, g.fh, a, b);
  const int16_t ba = lines(w->frame, a, 6, 21);
  const int16_t bb = lines(w->frame, b, 6, 21);
  // popUp_show recolours the frame bevel by message kind, so the message windows keep the tags of
  // both halves.
  if (w->kind == POPUP_WND) {
    w->frameBevelA = ba;
    w->frameBevelB = bb;
  }
  // The outline lies one pixel outside the bevel. For the 200 by 90 frame the bevel covers x 0 to
  // 199 and y 0 to -89, and the outline runs at x = -1 and 200 and y = 1 and -90.
  const int16_t d = static_cast<int16_t>(-g.outlineDepth);
  const DsPoint o1[3] = {{-1, -1}, {-1, d}, {g.fw, d}};
  const DsPoint o2[3] = {{0, 1}, {g.fw, 1}, {g.fw, d}};
  lines(w->frame, o1, 3, 8);
  lines(w->frame, o2, 3, 1);
}

void wndShow(popUpWnd* w) {
  sarvek_show(w->frame);
  sarvek_raise(w->frame);
}

// Also puts the message font back to the one wndBuild chose, since popUp_show may have changed it
// for the last message.
void wndHide(popUpWnd* w) {
  sarvek_hide(w->frame);
  sarvek_lower(w->frame);
  sarvek_font(w->messageText, 1);
}

popUpWnd* wndCreate(uint32_t kind) {
  popUpWnd* w = new (std::nothrow) popUpWnd{};
  if (w == nullptr) {
    handle_assert_error("this_inst != NULL", __FILE__, __LINE__);
    return nullptr;
  }
  w->build = wndBuild;
  w->show = wndShow;
  w->hide = wndHide;
  // The kind must be set before build runs, because wndBuild looks up its geometry by it.
  w->kind = kind;
  w->build(w);
  return w;
}

// ---- message kinds ----
struct KindRow {
  const char* title;  // null: the message
  const char* symbol;  // null: unchanged
  const char* message;  // null: the message; "" unchanged (entry kinds)
  int16_t colour;
  bool entry;
  int16_t font;
};

// Indexed by the message kind, 0 to 11; popUp_show checks that range before it reads a row. Kinds
// 4, 5 and 11 are the entry kinds. Kind 11 names no symbol because the edit window it uses has no
// symbol window.
const KindRow kKinds[12] = {
    {" ERROR ", "!", nullptr, 25, false, 2},
    {nullptr, "\"", "Please Confirm", 21, false, 2},
    {nullptr, "#", "Please Wait", 24, false, 2},
    {" RESULT ", "$", nullptr, 24, false, 2},
    {nullptr, "$", "", 21, true, 1},
    {nullptr, "%", "", 21, true, 1},
    {" ATTENTION PLEASE ", "!", nullptr, 24, false, 2},
    {" ATTENTION PLEASE ", "!", nullptr, 24, false, 2},
    {" CAPACITY INACCURATE ", "!", nullptr, 24, false, 2},
    {" ACCURACY WARNING ", "!", nullptr, 24, false, 2},
    {" WARNING ", "!", nullptr, 24, false, 2},
    {nullptr, nullptr, "", 21, true, 1},
};

// The lock is a counting semaphore of 1, not a recursive mutex: code that holds it must not call
// another manager method that takes it, or the task blocks on itself.
void lockMgr(popUpMgr_t* m) { semTake(m->lock, WAIT_FOREVER); }
void unlockMgr(popUpMgr_t* m) { semGive(m->lock); }

// Texts that requestPopUpFont replaces on an exact match. The last two also gain a line break.
const struct {
  const char* given;
  const char* queued;
} kSubstitutions[] = {
    {"value clipped to lower limit.", "Value clipped to lower limit."},
    {"value clipped to upper limit.", "Value clipped to upper limit."},
    {"value wrapped to upper limit.", "Value wrapped to upper limit."},
    {"value wrapped to lower limit.", "Value wrapped to lower limit."},
    {"lower limit exceeded; no change.", "Lower limit exceeded;\n no change."},
    {"upper limit exceeded; no change.", "Upper limit exceeded;\n no change."},
};

bool queue(const popUpMsg& m) {
  if (popUpMgr == nullptr || popUpMgr->fifo == nullptr) return false;
  const bool queued = popUpMgr->fifo->push(popUpMgr->fifo, &m) != 0;
  // The event is sent even when the push failed, so a full FIFO still prompts the receiver to take
  // the messages waiting in it.
  display_sendSignal(POPUP_EVENT);
  return queued;
}

}  // namespace

popUpFifo* popUpFifo_create(uint16_t capacity) {
  popUpFifo* f = new (std::nothrow) popUpFifo{};
  if (f == nullptr) {
    handle_assert_error("this_inst != NULL", __FILE__, __LINE__);
    return nullptr;
  }
  // Both allocations are tried before either is checked; popUpFifo_delete copes with whichever is
  // missing because the struct started zeroed.
  f->slots = new (std::nothrow) popUpMsg[capacity];
  f->lock = semCCreate(SEM_Q_FIFO, 1);
  if (f->slots == nullptr || f->lock == nullptr) {
    if (f->slots == nullptr) handle_assert_error("this_inst != NULL", __FILE__, __LINE__);
    popUpFifo_delete(f);
    return nullptr;
  }
  f->capacity = capacity;
  f->clear = fifoClear;
  f->push = fifoPush;
  f->pop = fifoPop;
  f->clear(f);
  return f;
}

void popUpFifo_delete(popUpFifo* f) {
  if (f == nullptr) return;
  if (f->lock != nullptr) semDelete(f->lock);
  delete[] f->slots;
  delete f;
}

bool requestPopUpFont(int32_t kind, const char* text, int16_t font) {
  popUpMsg m{};
  m.header = 0;
  m.kind = kind;
  m.font = font;
  // A null text is queued as an empty one.
  if (text == nullptr) text = "";
  for (const auto& s : kSubstitutions)
    if (std::strcmp(text, s.given) == 0) text = s.queued;
  std::snprintf(m.text, sizeof m.text, "%s", text);
  return queue(m);
}

bool requestPopUp(int32_t kind, const char* text) { return requestPopUpFont(kind, text, 99); }

void restorePopUpArea() {
  popUpMsg m{};
  m.header = 1;
  queue(m);
}

popUpMgr_t* popUpMgr_create() {
  popUpMgr_t* m = new (std::nothrow) popUpMgr_t{};
  if (m == nullptr) {
    handle_assert_error("this_inst != NULL", __FILE__, __LINE__);
    return nullptr;
  }
  m->reset = popUpMgr_reset;
  m->getPopUp = popUpMgr_getPopUp;
  m->top = popUpMgr_top;
  m->push = popUpMgr_push;
  m->pop = popUpMgr_pop;
  m->waitAllPopUpsClear = popUpMgr_waitAllPopUpsClear;
  bool ok = true;
  // After the first failure the && chain creates nothing more, and the remaining pointers stay
  // null for popUpMgr_delete.
  for (auto& w : m->popUpWnds) ok = ok && (w = wndCreate(POPUP_WND)) != nullptr;
  ok = ok && (m->editPopUpWnd = wndCreate(EDIT_POPUP_WND)) != nullptr;
  ok = ok && (m->smallEditPopUpWnd = wndCreate(SMALL_EDIT_POPUP_WND)) != nullptr;
  ok = ok && (m->fifo = popUpFifo_create(POPUP_FIFO_CAPACITY)) != nullptr;
  m->lock = semCCreate(SEM_Q_FIFO, 1);
  // The signal starts with a count of 1, which a waiter would take for a cleared stack;
  // popUpMgr_waitAllPopUpsClear drains it before it blocks.
  m->clearSignal = semCCreate(SEM_Q_FIFO, 1);
  if (!ok || m->lock == nullptr || m->clearSignal == nullptr) {
    popUpMgr_delete(m);
    return nullptr;
  }
  return m;
}

void popUpMgr_delete(popUpMgr_t* m) {
  if (m == nullptr) return;
  for (popUpWnd* w : m->popUpWnds) delete w;
  delete m->editPopUpWnd;
  delete m->smallEditPopUpWnd;
  popUpFifo_delete(m->fifo);
  if (m->lock != nullptr) semDelete(m->lock);
  if (m->clearSignal != nullptr) semDelete(m->clearSignal);
  delete m;
}

void popUpMgr_reset(popUpMgr_t* m) {
  // The depth is copied first because each pop lowers it. Messages still queued are dropped after
  // the windows are gone.
  const int n = m->depth < POPUP_STACK_DEPTH ? m->depth : POPUP_STACK_DEPTH;
  for (int i = 0; i < n; ++i) m->pop(m);
  m->fifo->clear(m->fifo);
}

// Offers a window without reserving it: the use count rises in popUpMgr_push, so a second call
// before the push returns the same window. Null means that the kind is used up or unknown.
popUpWnd* popUpMgr_getPopUp(popUpMgr_t* m, uint32_t kind) {
  lockMgr(m);
  popUpWnd* w = nullptr;
  switch (kind) {
    case POPUP_WND:
      // The stack releases windows in reverse order, so the message windows in use are the first
      // inUse[0] of the pool. With two shown, popUpWnds[2] is the next free one.
      if (m->inUse[0] < 4)
        w = m->popUpWnds[m->inUse[0]];
      else
        display_debugPrint("popUpMgr_getPopUp(): Request ignored - NO MORE POPUP_WNDs!!!\n");
      break;
    case EDIT_POPUP_WND:
      if (m->inUse[1] == 0)
        w = m->editPopUpWnd;
      else
        display_debugPrint("popUpMgr_getPopUp(): Request ignored - NO MORE EDIT_POPUP_WNDs!!!\n");
      break;
    case SMALL_EDIT_POPUP_WND:
      if (m->inUse[2] == 0)
        w = m->smallEditPopUpWnd;
      else
        display_debugPrint("popUpMgr_getPopUp(): Request ignored - NO MORE SMALL_EDIT_POPUP_WNDs!!!\n");
      break;
    default:
      display_debugPrint("popUpMgr_getPopUp(): Request ignored - unknown type!!!\n");
  }
  unlockMgr(m);
  return w;
}

popUpWnd* popUpMgr_top(popUpMgr_t* m) {
  lockMgr(m);
  popUpWnd* w = m->depth > 0 ? m->stack[m->depth - 1] : nullptr;
  unlockMgr(m);
  return w;
}

// Shows the window and counts it as used. With five windows stacked the request is dropped and the
// window stays hidden.
void popUpMgr_push(popUpMgr_t* m, popUpWnd* w) {
  lockMgr(m);
  if (m->depth < POPUP_STACK_DEPTH) {
    m->stack[m->depth] = w;
    w->show(w);
    ++m->depth;
    ++m->inUse[w->kind == POPUP_WND ? 0 : w->kind == EDIT_POPUP_WND ? 1 : 2];
    m->popUpShown = 1;
  } else {
    display_debugPrint("popUpMgr_push(): FULL !!!\n");
  }
  unlockMgr(m);
}

void popUpMgr_pop(popUpMgr_t* m) {
  lockMgr(m);
  if (m->depth == 0) {
    display_debugPrint("popUpMgr_pop(): EMPTY !!!\n");
    unlockMgr(m);
    return;
  }
  popUpWnd* w = m->stack[m->depth - 1];
  w->hide(w);
  --m->inUse[w->kind == POPUP_WND ? 0 : w->kind == EDIT_POPUP_WND ? 1 : 2];
  --m->depth;
  m->stack[m->depth] = nullptr;
  if (m->depth == 0) {
    // A waiter runs only after the lock is free.
    taskLock();
    // The flag falls before the waiter is signalled, and the task lock keeps that waiter from
    // running until the manager's lock is free as well.
    m->popUpShown = 0;
    // One give answers one wait; without a waiter nothing is given, so no count builds up.
    if (m->waiting) {
      semGive(m->clearSignal);
      m->waiting = 0;
    }
    unlockMgr(m);
    taskUnlock();
    return;
  }
  unlockMgr(m);
}

// Waits at most 500 + 5 * 800 = 4500 ticks with the default settings. It returns nothing, so a
// caller cannot tell a time-out from success except by checking popUp_isShown.
void popUpMgr_waitAllPopUpsClear(popUpMgr_t* m) {
  if (display_process_pid != 0 && taskIdSelf() == display_process_pid) {
    handle_assert_error("taskIdSelf() != display_process_pid", __FILE__, __LINE__);
    return;
  }
  lockMgr(m);
  const bool shown = m->depth != 0;
  if (shown) {
    // Flag and drain happen under the manager's lock, which the pop also holds when it signals. A
    // pop that comes right after the unlock leaves its count in clearSignal, and the wait below
    // returns at once.
    m->waiting = 1;
    while (semTake(m->clearSignal, NO_WAIT) == OK) {
    }
  }
  unlockMgr(m);
  if (!shown) return;
  if (semTake(m->clearSignal, popUpFirstClearWaitTicks) == OK) return;
  // popUp_clear removes one window per message, so five requests are enough for a stack of five.
  for (int i = 0; i < 5; ++i) {
    restorePopUpArea();
    if (semTake(m->clearSignal, popUpRetryClearWaitTicks) == OK) return;
  }
  display_debugPrint("popUpMgr_waitAllPopUpsClear() failed !!!\n");
}

bool popUp_isShown() { return popUpMgr != nullptr && popUpMgr->top(popUpMgr) != nullptr; }

void popUp_show(const popUpMsg* msg) {
  popUpMgr_t* m = popUpMgr;
  sarvek_flushSync();
  const Fp2_AFData* af = entryRecord();
  const int32_t k = msg->kind;
  popUpWnd* w = nullptr;
  // A kind 4 message for a trace set-up entry takes its window from the screen that is current. If
  // neither set-up screen is current, w stays null and the request is dropped below.
  if (af != nullptr && isTraceSetupEntry(af) && k == 4) {
    if (tamsel_smallTraceSetupIsCurrent())
      w = m->getPopUp(m, SMALL_EDIT_POPUP_WND);
    else if (tamsel_acqTraceSetupIsCurrent())
      w = m->getPopUp(m, POPUP_WND);
  } else {
    w = m->getPopUp(m, k == 11 ? EDIT_POPUP_WND : POPUP_WND);
  }
  if (w == nullptr) {
    display_debugPrint("doPopUp(): ignoring popUp request - no more free popUps\n");
    // The entry's request is answered too: left set, it would hold back every later entry's.
    m->entryRequested = 0;
    return;
  }
  if (k < 0 || k > 11) {
    handle_assert_error("0", __FILE__, __LINE__);
    return;
  }
  const KindRow& row = kKinds[k];
  // From here the window is dressed while hidden. Message windows are reused, so what an earlier
  // message left in them has to be overwritten.
  sarvek_font(w->messageText, msg->font == 99 ? row.font : msg->font);
  // The caller's text goes where the row has a null: kind 0 shows " ERROR " as title and the text
  // as message, kind 1 shows the text as title above "Please Confirm".
  sarvek_reDrawText(w->titleText, row.title != nullptr ? row.title : msg->text);
  const char* symbol = row.symbol;
  if (k == 4 && af != nullptr && isScaleDivEntry(af)) symbol = "&";
  if (symbol != nullptr) sarvek_reDrawText(w->symbolText, symbol);
  if (row.message == nullptr)
    sarvek_reDrawText(w->messageText, msg->text);
  else if (row.message[0] != '\0')
    sarvek_reDrawText(w->messageText, row.message);
  sarvek_background(w->titleBar, row.colour);
  sarvek_background(w->titleText, row.colour);
  sarvek_pen(w->frameBevelA, row.colour);
  sarvek_pen(w->frameBevelB, row.colour);
  // The entry box lies inside the area of the message window (x 45 to 192 within 40 to 193), so
  // one is shown and the other hidden.
  if (row.entry) {
    sarvek_show(w->entryBox);
    sarvek_hide(w->messageWindow);
  } else {
    sarvek_show(w->messageWindow);
    sarvek_hide(w->entryBox);
  }
  w->messageKind = k;
  m->push(m, w);
  sarvek_flushSync();
  m->entryRequested = 0;
}

void popUp_clear() {
  popUpMgr_t* m = popUpMgr;
  // Tested first, so that a clear message with nothing shown does not end in the EMPTY report of
  // popUpMgr_pop.
  if (m->popUpShown) m->pop(m);
  if (m->top(m) != nullptr) return;
  // These updates run once the last pop-up is gone. exchange reads and clears the flag in one
  // step, so a request set meanwhile is not lost.
  if (freqInfoDeferredA.exchange(0)) display_freqInfoForChannel(0);
  if (freqInfoDeferredB.exchange(0)) display_freqInfoForChannel(1);
  if (batteryDeferred.exchange(0)) display_batteryUpdate();
}
