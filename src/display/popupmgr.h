// The pop-up manager: any task queues show and clear messages (requestPopUp, restorePopUpArea);
// the display task alone takes them and shows or removes pop-up windows from a fixed pool (four
// message windows, one edit window, one small edit window), stacked at most five deep. Any task
// but the display task may wait until every pop-up is gone.
//
// The message FIFO and the manager each serialise their operations with their own lock; no
// operation holds both.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/semaphores.h"

constexpr int POPUP_TEXT_SIZE = 96;  // 95 characters and the NUL; longer texts are cut
constexpr int POPUP_FIFO_CAPACITY = 10;
constexpr int POPUP_STACK_DEPTH = 5;

enum popUpKind : uint32_t { POPUP_WND = 0, EDIT_POPUP_WND = 1, SMALL_EDIT_POPUP_WND = 2 };

struct popUpMsg {
  uint32_t header;  // 0 show, 1 clear
  int32_t kind;
  char text[POPUP_TEXT_SIZE];
  int16_t font;  // 99: the kind's default
};

struct popUpFifo {
  popUpMsg* writePos;
  popUpMsg* readPos;
  uint16_t count;
  uint16_t capacity;
  SEM_ID lock;
  popUpMsg* slots;
  void (*clear)(popUpFifo* f);
  int (*push)(popUpFifo* f, const popUpMsg* m);
  int (*pop)(popUpFifo* f, popUpMsg* m);
};

struct popUpWnd {
  uint32_t kind;
  int32_t messageKind;
  int16_t frame, titleBar, symbolWindow, entryBox, messageWindow, titleText, symbolText,
      messageText, entryText, frameBevelA, frameBevelB;
  void (*build)(popUpWnd* w);
  void (*show)(popUpWnd* w);
  void (*hide)(popUpWnd* w);
};

struct popUpMgr_t {
  std::atomic<uint8_t> entryRequested;
  std::atomic<uint8_t> popUpShown;
  std::atomic<uint8_t> persistentPopUp;
  popUpFifo* fifo;
  popUpWnd* popUpWnds[4];
  popUpWnd* editPopUpWnd;
  popUpWnd* smallEditPopUpWnd;
  popUpWnd* stack[POPUP_STACK_DEPTH];
  uint16_t inUse[3];
  uint16_t depth;
  SEM_ID lock;
  SEM_ID clearSignal;
  uint8_t waiting;
  void (*reset)(popUpMgr_t* m);
  popUpWnd* (*getPopUp)(popUpMgr_t* m, uint32_t kind);
  popUpWnd* (*top)(popUpMgr_t* m);
  void (*push)(popUpMgr_t* m, popUpWnd* w);
  void (*pop)(popUpMgr_t* m);
  void (*waitAllPopUpsClear)(popUpMgr_t* m);
  // Set while a termination menu changes page: the exit routines keep the entry pop-up and the
  // active function meanwhile.
  std::atomic<uint8_t> pageChange;
};

extern popUpMgr_t* popUpMgr;

// Time-outs of waitAllPopUpsClear: the first wait (500 ticks) and each of the five after a clear
// request (800 ticks). Settings, so tests keep them short.
extern int popUpFirstClearWaitTicks;
extern int popUpRetryClearWaitTicks;

// Queues a show message (with the limit-message substitutions) and sends POPUP_EVENT; false when
// it was not queued (no manager, the FIFO full).
bool requestPopUp(int32_t kind, const char* text);
// The same with the text's font (99 the kind's default).
bool requestPopUpFont(int32_t kind, const char* text, int16_t font);
// Queues a clear message and sends POPUP_EVENT.
void restorePopUpArea();

popUpMgr_t* popUpMgr_create();
void popUpMgr_delete(popUpMgr_t* m);
void popUpMgr_reset(popUpMgr_t* m);
popUpWnd* popUpMgr_getPopUp(popUpMgr_t* m, uint32_t kind);
popUpWnd* popUpMgr_top(popUpMgr_t* m);
void popUpMgr_push(popUpMgr_t* m, popUpWnd* w);
void popUpMgr_pop(popUpMgr_t* m);
// Blocks until no pop-up is shown (bounded: 5 s, then five clear requests 8 s apart). From the
// display task itself it raises an assertion instead of waiting on its own clear step.
void popUpMgr_waitAllPopUpsClear(popUpMgr_t* m);

// The display task's steps for one message.
void popUp_show(const popUpMsg* m);
void popUp_clear();
// True while a pop-up is on the stack (no manager: false).
bool popUp_isShown();

popUpFifo* popUpFifo_create(uint16_t capacity);
void popUpFifo_delete(popUpFifo* f);
