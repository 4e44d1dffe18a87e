// The calculate object: combines the channels' results into the four measurement windows. Its
// task "CALC" recomputes a window when its input channel has new data or a client asks for the
// window's result; the object observes exactly the channels some window uses.
//
// Only "CALC" computes windows. Other tasks set window flags and post events. The function and
// feeds of a window and the observer attachments change under taskLock; the channel tasks take
// taskLock around their notifications, so no notification sees a half-changed window.
#pragma once
#include <atomic>
#include <cstdint>

#include "src/main/neighbours.h"
#include "src/utils/observer.h"
#include "src/utils/process.h"
#include "src/meas/window.h"

constexpr int CALCULATE_NUMBER_OF_TOPICS = 1;

// Calculate events.
constexpr uint32_t CALC_EVENT_NEW_DATA_A = 0x1;
constexpr uint32_t CALC_EVENT_NEW_DATA_B = 0x2;
constexpr uint32_t CALC_EVENT_TRIGGER_A = 0x4;
constexpr uint32_t CALC_EVENT_TRIGGER_B = 0x8;
constexpr uint32_t CALC_EVENT_RESET = 0x100;
constexpr uint32_t CALC_EVENT_ALL = 0x1FF;

// Topic record of the calculate subject: a window has a new result.
struct calc_topic {
  uint16_t id;
  window* win;
};

// Extends the start-up's view of the object (its initialise operation and process come first).
struct Calculate : Calculate_Tag {
  process* proc;                     // the same as calcProcess
  observer* obs;
  subject* subj;
  window* windows[4];
  int16_t channelUsers[2];
  observer* topicObserver;
  std::atomic<uint8_t> resetting;
  void (*resetWindows)(Calculate* c);
  void (*setWindowFunction)(Calculate* c, int32_t window, int32_t function);
  void (*channelDataInvalid)(Calculate* c, int32_t channel, uint8_t valid);
  void (*channelMeasInProgress)(Calculate* c, int32_t channel, uint8_t inProgress);
  void (*triggerWindows)(Calculate* c, int32_t channel);
  void (*requestWindowResult)(Calculate* c, int32_t window);
};

// The global `calculate` of the start-up, as this object.
Calculate* calc_instance();

void calc_delete(Calculate* c);
void calc_resetWindows(Calculate* c);
void calc_setWindowFunction(Calculate* c, int32_t window, int32_t function);
void calc_channelDataInvalid(Calculate* c, int32_t channel, uint8_t valid);
void calc_channelMeasInProgress(Calculate* c, int32_t channel, uint8_t inProgress);
// A trigger of the channel starts a new result: every window that concerns it shows no reading
// (final measurement 9.91e37, result not valid, redrawn).
void calc_triggerWindows(Calculate* c, int32_t channel);
void calc_requestWindowResult(Calculate* c, int32_t window);
// The task body of "CALC" (argument: the object); never returns.
void calc_process(_Vx_usr_arg_t argument);
// Handles bits until none is left.
void calc_processEvents(Calculate* c, uint32_t bits);
int calc_subjectAttach(subject* s, observer* o, uint32_t topic);
int calc_subjectDetach(subject* s, observer* o, uint32_t topic);
int calc_subjectNotify(subject* s, uint32_t topic, void* data);
int calc_observerUpdate(observer* o, subject* from, uint32_t topic, void* data);
