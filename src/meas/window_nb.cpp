/*
 * Builds and frees windows whose operations are called through function pointers set at creation.
 * An update computes no value: it counts the call, marks the result valid and drops the request,
 * while a reset clears the flags but keeps the count.
 */
#include "src/meas/window_nb.h"

#include "src/meas/calculate.h"

namespace {
constexpr uint32_t kEventBits[4] = {0x10, 0x40, 0x20, 0x80};

void windowReset(window* w) {
  w->resultValid = 0;
  w->measInProgress = 0;
  w->calcRequested = 0;
  w->requestedOnce = 0;
}
// Hands the function to the calculate object, which re-feeds the window and re-attaches the
// channel observers.
void windowSetFunction(window* w, int32_t function) {
  calc_setWindowFunction(static_cast<Calculate*>(w->calc), w->number, function);
}
void windowNothing(window*) {}
void windowUpdate(window* w) {
  w->computeCount.fetch_add(1);
  // Set before the request is cleared, so a task that sees the request gone does not find the
  // result still unmarked.
  w->resultValid = 1;
  w->calcRequested = 0;
}
}  // namespace

window* window_create(int32_t number, Calculate_Tag* calc) {
  // Plain members start indeterminate, so a field added without an initializer must be set below.
  window* w = new window;
  w->number = number;
  w->calc = calc;
  w->calcEventBit = kEventBits[number & 3];
  w->resultValid = 0;
  w->measInProgress = 0;
  w->calcRequested = 0;
  w->enabled = 1;
  w->requestedOnce = 0;
  // The low bit picks function and feeds: number 3 gives 1 for all three, number 2 gives 0.
  w->function = number & 1;
  w->feed1 = number & 1;
  w->feed2 = number & 1;
  w->feedNumber = 0;
  w->recorder = nullptr;
  w->reset = windowReset;
  w->setFunction = windowSetFunction;
  w->trigger = windowNothing;
  w->update = windowUpdate;
  // An empty function rather than null, so the slot can be called untested.
  w->checkLimits = windowNothing;
  w->computeCount = 0;
  return w;
}

void window_delete(window* w) { delete w; }
