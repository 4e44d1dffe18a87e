// The common forms in which the screen manager creates, shows and hides a form screen, for any
// screen class S (a CSarvekBaseFormWindow with setParentWindow(short) and getParentWindow()).
// Each form holds the manager's lock for its whole run.
#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>

#include "gui/widgets/sarvekDisplay.h"
#include "gui/widgets/eventHandler.h"
#include "src/display/disp.h"
#include "src/display/sarvek/display.h"

// The manager's lock: recursive, so an operation may call another; taken before the display-list
// lock and never while holding it.
std::recursive_mutex& tamsel_lock();
// The manager's lock for a caller that may hold the state lock, which a holder of the manager may
// be waiting for: tried for `wait` at most; not owned when it could not be taken.
std::unique_lock<std::recursive_mutex> tamsel_tryLock(std::chrono::milliseconds wait);

namespace tamsel {

// Form A: bind the window, open it and draw into the still hidden window.
template <class S>
void createFormA(S* screen, int16_t window) {
  std::lock_guard<std::recursive_mutex> g(tamsel_lock());
  screen->setParentWindow(window);
  screen->open();
  screen->draw();
}
// Form B: bind the window only; open and draw come with every show.
template <class S>
void createFormB(S* screen, int16_t window) {
  std::lock_guard<std::recursive_mutex> g(tamsel_lock());
  screen->setParentWindow(window);
}

inline void focusFormItem() {
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->setFocus();
}

// Form A: focus, draw (naming the default field), focus that field, show the window. With
// explicitDefault (the acquisition/trace screen) setDefaultFormObject runs again before the
// field takes the focus.
template <class S>
void showFormA(S* screen, int16_t window, bool explicitDefault = false) {
  std::lock_guard<std::recursive_mutex> g(tamsel_lock());
  screen->setFocus();
  screen->draw();
  if (explicitDefault) screen->setDefaultFormObject();
  focusFormItem();
  dsshow(window);
}
// Form C: make room, show, open, focus, draw, focus the field (unless drawFocuses: the draw has
// already named and focused it).
template <class S>
void showFormC(S* screen, int16_t window, bool focusField = true) {
  std::lock_guard<std::recursive_mutex> g(tamsel_lock());
  display_hideMeasurementWindows(screen->getParentWindow());
  dsshow(window);
  screen->open();
  screen->setFocus();
  screen->draw();
  if (focusField) focusFormItem();
}
// Form D: bind the window again, then form C.
template <class S>
void showFormD(S* screen, int16_t window, bool focusField = true) {
  std::lock_guard<std::recursive_mutex> g(tamsel_lock());
  screen->setParentWindow(window);
  showFormC(screen, window, focusField);
}

// Form A: hide; the focused field loses the focus and is forgotten. pCurrentWindow stays.
inline void hideFormA(int16_t window) {
  std::lock_guard<std::recursive_mutex> g(tamsel_lock());
  ds::hide(window);
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onLoseFocus();
  pCurrentFormDisplay = nullptr;
}
// Form B: hide, bring the measurement windows back, forget the field without telling it.
inline void hideFormB(int16_t window) {
  std::lock_guard<std::recursive_mutex> g(tamsel_lock());
  ds::hide(window);
  display_restoreMeasurementWindows();
  pCurrentFormDisplay = nullptr;
}

// Whether the screen's window part has the focus.
template <class S>
bool isCurrent(S* screen) {
  return screen != nullptr && isCurrentWindow(screen);
}

}  // namespace tamsel
