/*
 * Keeps a local model of the display (formats, shown flags, condition bits, pending item requests)
 * and a list of the calls made, and passes requests on to the display's own functions where those
 * are linked in. Weak symbols decide this at run time, so the same code runs with or without the
 * display library. A typical call updates the model, records itself and then forwards. Without the
 * display, queries answer from the model, and conditions go straight to the calculate windows. The
 * call list is shared between tasks under one lock and is emptied by display_takeCalls.
 */
#include "src/meas/display_nb.h"

#include <mutex>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "generated/params/istate_params.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/calculate.h"
#include "src/meas/window.h"

// The display object and its pop-up manager, once the display task's library is linked in.
struct display_struct;
// An undefined weak variable has a null address, so `&::display` must be tested before its value
// is read. An undefined weak function is null in the same way and must be tested before it is
// called.
[[gnu::weak]] extern display_struct* display;
[[gnu::weak]] void display_markWindowItem(display_struct* d, int position, int item);
[[gnu::weak]] bool popUp_isShown();
[[gnu::weak]] extern struct popUpMgr_t* popUpMgr;
// The display's status conditions, once the display task's library is linked in.
[[gnu::weak]] void display_setCondition(display_struct* d, int condition, int channel);
[[gnu::weak]] void display_clearCondition(display_struct* d, int condition, int channel);
// The window items of the display, once its library is linked in.
[[gnu::weak]] void infoWindowUpdate(const Is_IdStruct* parameter);
[[gnu::weak]] void display_measurementUpdate(int position, int32_t function);
// Its window formats, once its library is linked in.
[[gnu::weak]] void display_setWindowFormat(int frame, int32_t format);
[[gnu::weak]] void display_setDisplayFormat(int32_t format);
[[gnu::weak]] void display_removeTraceWindow(int position);
[[gnu::weak]] uint32_t display_frameWindowKind(int frame);
[[gnu::weak]] void display_hideMeasurement(int position);
[[gnu::weak]] void display_setWindowFunction(int position, int32_t function);
// The measurement-select window's feed update, once the display's library is linked in.
[[gnu::weak]] void display_measSelectUpdateFeed(int window);
[[gnu::weak]] void display_refreshTraceViews(int channel, bool range);
// The marker-tags and gate/trace-cursor windows' close, once the display's library is linked in.
[[gnu::weak]] void display_tagsWindowClose(int restore);
[[gnu::weak]] void display_gtcsWindowClose(int restore);
// The display's input-select request, once its library is linked in.
[[gnu::weak]] bool inputSelectRequest(int32_t function, int index);
// The input settings screen of the screen manager, once the front panel's screens are linked in.
[[gnu::weak]] bool tamsel_inputSettingsCurrent();
[[gnu::weak]] void tamsel_refreshInputSettingsWindow();
[[gnu::weak]] void tamsel_setInputSettingsRangeFlag(int channel, int flag);

namespace nox_nb {

Display display{{0, 0, 0, 0}, 0, {0, 0, 0, 0}, {0, 1}, {0, 0}, {0, 0, 0, 0}, -1, -1, {0, 0}, 0, 0, 0, 0};

namespace {
// True only when the variable is linked in and the object has been created. The leading ::
// matters: inside this namespace plain `display` names the local model.
bool displayBuilt() { return &::display != nullptr && ::display != nullptr; }
// The frames' formats as the display left them in IST_disp_wind_form.
void syncFormats() {
  for (int f = 0; f < 2; ++f) {
    int32_t v = 0;
    // A failed read leaves the frame's earlier format in the model.
    if (istateHandle != nullptr && istateHandle->lockedGet(istateHandle, IST_disp_wind_form, &v, f, nox_ENUM) == 0)
      display.windowFormat[f] = v;
  }
}
// Never destroyed: tasks may still call while the program exits.
std::mutex& callLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
// Takes no lock itself: the caller must hold callLock for as long as it uses the list.
std::vector<DisplayCall>& calls() {
  static std::vector<DisplayCall>* v = new std::vector<DisplayCall>;
  return *v;
}
void record(const char* name, int a = -1, int b = -1, const Is_IdStruct* param = nullptr,
            std::string text = {}) {
  std::lock_guard<std::mutex> g(callLock());
  // The list is bounded: once 4096 calls are waiting, later ones are dropped and the earliest are
  // kept until display_takeCalls empties it.
  if (calls().size() < 4096) calls().push_back({name, a, b, param, std::move(text)});
}
// The conditions the calculate windows are told about; toWindows ignores the others, which then
// exist only as bits in the model.
bool windowCondition(int condition) { return condition == 15 || condition == 19 || condition == 20 || condition == 26; }
void toWindows(int condition, int channel, bool set) {
  Calculate* c = calc_instance();
  // Only channels 0 and 1 reach the windows, although the model keeps condition bits for channels
  // 0..3.
  if (c == nullptr || !windowCondition(condition) || channel < 0 || channel > 1) return;
  for (window* w : c->windows) {
    // A window position may be empty, so each one is tested before its function pointers are used.
    if (w == nullptr) continue;
    if (set)
      w->setConditions(w, condition, channel);
    else
      w->clearConditions(w, condition, channel);
  }
}
}  // namespace

void display_recordCall(const char* name, int a, int b) { record(name, a, b); }

std::vector<DisplayCall> display_takeCalls() {
  std::lock_guard<std::mutex> g(callLock());
  std::vector<DisplayCall> out;
  // Swapping under the lock hands over the whole list and leaves an empty one in a single step, so
  // a call recorded by another task lands either in this result or in the next.
  out.swap(calls());
  return out;
}

// Empties the call list and puts the model back to its starting view, with window 0 on channel 0
// and window 1 on channel 1. Condition bits, the refresh count and the pending item requests keep
// their values.
void display_resetRecording(Display* d) {
  display_takeCalls();
  d->windowChannel[0] = 0;
  d->windowChannel[1] = 1;
  d->windowFormat[0] = 0;
  d->windowFormat[1] = 0;
  for (auto& v : d->ccdfViewShown) v = 0;
  // -1 means that no channel has the window open; 0 would name a real channel.
  d->tagsWindowChannel = -1;
  d->gateWindowChannel = -1;
  d->windowKind[0] = 0;
  d->windowKind[1] = 0;
  d->popUpShown = 0;
  d->screenFormat = 0;
  d->measurementHidden = 0;
}

// With the display object built, the condition goes to the display, which also hands the window
// conditions to the calculate windows.
static bool realDisplay() { return &::display != nullptr && ::display != nullptr && ::display_setCondition; }

void display_setCondition(Display* d, int condition, int channel) {
  // The limit of 63 keeps the shift below inside the 64-bit word, and the channel limit keeps the
  // index inside the array.
  if (condition < 0 || condition > 63 || channel < 0 || channel > 3) return;
  // The constant must be 64 bits wide, as conditions above 31 would not fit an int. Condition 19
  // sets 0x80000; the atomic OR keeps bits that other tasks set at the same moment.
  d->conditions[channel].fetch_or(1ull << condition);
  // One route or the other, not both: the built display informs the windows itself, so calling
  // toWindows as well would deliver the condition twice.
  if (realDisplay())
    ::display_setCondition(::display, condition, channel);
  else
    toWindows(condition, channel, true);
}

void display_clearCondition(Display* d, int condition, int channel) {
  if (condition < 0 || condition > 63 || channel < 0 || channel > 3) return;
  // The inverted mask clears this one bit and leaves the channel's other conditions as they are.
  d->conditions[channel].fetch_and(~(1ull << condition));
  if (realDisplay())
    ::display_clearCondition(::display, condition, channel);
  else
    toWindows(condition, channel, false);
}

// Answers from the model even when the display is built, which works because setting and clearing
// update the model before they forward. Numbers out of range read as not set.
bool display_hasCondition(const Display* d, int condition, int channel) {
  if (condition < 0 || condition > 63 || channel < 0 || channel > 3) return false;
  return (d->conditions[channel].load() >> condition) & 1u;
}

// A count and not a flag, so several requests made between two readings can still be told apart
// from one.
void display_markRefresh(Display* d) { d->refreshRequests.fetch_add(1); }

void display_requestWindowItemUpdate(Display* d, int window, int item) {
  if (window < 0 || window > 3 || item < 0 || item > 10) {
    handle_assert_error("window <= 3 && item <= 10", __FILE__, __LINE__);
    return;
  }
  // Requests collect as one bit per item until they are taken: item 3 sets 0x8, and asking for it
  // twice leaves the same mask.
  d->windowItemRequests[window].fetch_or(1u << item);
  if (&::display != nullptr && ::display != nullptr && ::display_markWindowItem)
    ::display_markWindowItem(::display, window, item);
}

bool display_popUpShown() {
  // The pop-up manager is tested separately from the display object; until it exists the model's
  // own flag answers.
  if (&::popUpMgr != nullptr && ::popUpMgr != nullptr && ::popUp_isShown) return ::popUp_isShown();
  return display.popUpShown.load() != 0;
}

void display_softKeyRefresh(Display*, const Is_IdStruct* parameter) {
  record("softKeyRefresh", -1, -1, parameter);
}

void display_initialMenu(Display*) { record("initialMenu"); }

void display_setWindowFormat(int window, int format) {
  if (window < 0 || window > 1) {
    handle_assert_error("window <= 1", __FILE__, __LINE__);
    return;
  }
  // The model is written before the display is called, so display.windowFormat holds the request
  // whether or not a display is there.
  display.windowFormat[window] = format;
  record("setWindowFormat", window, format);
  if (displayBuilt() && ::display_setWindowFormat) ::display_setWindowFormat(window, format);
}

// The display takes the trace away from the frame's selected position.
void display_removeTraceWindow(int window) {
  record("removeTraceWindow", window);
  if (!displayBuilt() || !::display_removeTraceWindow || window < 0 || window > 1) return;
  // The caller names a frame but the display wants a position, so the frame's selected one is
  // looked up. Without an istate handle the frame number itself is used.
  int32_t selected = window;
  if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, IST_disp_selected_meas, &selected, window, nox_ENUM);
  ::display_removeTraceWindow(selected);
  // Removing a trace can change the frames' formats, so the model reads them back afterwards;
  // doing so before the call would keep the old ones.
  syncFormats();
}

int display_windowKind(int frame) {
  // Any number other than 0 counts as frame 1, which keeps the index within the two entries of the
  // model.
  frame = frame == 0 ? 0 : 1;
  if (displayBuilt() && ::display_frameWindowKind) return static_cast<int>(::display_frameWindowKind(frame));
  return display.windowKind[frame].load();
}

void display_setDisplayFormat(int format) {
  display.screenFormat = format;
  record("setDisplayFormat", format);
  if (displayBuilt() && ::display_setDisplayFormat) ::display_setDisplayFormat(format);
}

void display_traceViewRefresh(int channel, bool range) {
  record(range ? "traceViewRange" : "traceViewFields", channel);
  if (displayBuilt() && ::display_refreshTraceViews) ::display_refreshTraceViews(channel, range);
}

void display_hideTagsWindow(Display* d) {
  record("hideTagsWindow");
  if (displayBuilt() && ::display_tagsWindowClose) ::display_tagsWindowClose(1);
  // Written with or without a display, so the model shows the window as closed in both cases.
  d->tagsWindowChannel = -1;
}

void display_hideGateWindow(Display* d) {
  record("hideGateWindow");
  if (displayBuilt() && ::display_gtcsWindowClose) ::display_gtcsWindowClose(1);
  d->gateWindowChannel = -1;
}

void ccdf_runStopUpdate(int channel, bool continuous) {
  const int32_t v = continuous ? 1 : 0;
  // The state is written at index 0 whichever channel is given; the channel goes only into the
  // call record.
  if (istateHandle != nullptr) istateHandle->lockedSet(istateHandle, IST_CCDF_runStop, &v, 0, nox_ENUM);
  record("ccdfRunStop", channel, v);
}

void display_setWindowFunction(int window, int function) {
  record("setWindowFunction", window, function);
  // The record above keeps the call even when the window is out of range; only the forwarding is
  // limited to 0..3.
  if (displayBuilt() && ::display_setWindowFunction && window >= 0 && window <= 3) ::display_setWindowFunction(window, function);
}
void display_measurementUpdate(int position, int window) {
  record("measurementUpdate", position, window);
  if (&::display == nullptr || ::display == nullptr || !::display_measurementUpdate || position < 0 || position > 3)
    return;
  // The display reads the function the position's calculate window has.
  Calculate* c = calc_instance();
  ::window* w = c != nullptr ? c->windows[position] : nullptr;
  // Without a calculate window at this position there is no function to report, so the display is
  // not called.
  if (w != nullptr) ::display_measurementUpdate(position, w->function.load());
}

// The :: prefix picks the linked function; without it the wrapper would call itself. When it is
// not linked in, the answer is false.
bool tamsel_inputSettingsCurrent() { return ::tamsel_inputSettingsCurrent && ::tamsel_inputSettingsCurrent(); }
void tamsel_refreshInputSettingsWindow() {
  if (::tamsel_refreshInputSettingsWindow) ::tamsel_refreshInputSettingsWindow();
}
void tamsel_setInputSettingsRangeFlag(int channel, int flag) {
  if (::tamsel_setInputSettingsRangeFlag) ::tamsel_setInputSettingsRangeFlag(channel, flag);
}

void display_showMessagePane(int displayWindow) { record("showMessagePane", displayWindow); }
void display_hideMessagePane(int displayWindow) { record("hideMessagePane", displayWindow); }
void display_redrawMessage(int displayWindow, const char* line1, const char* line2) {
  // Both lines are stored as one text with a bar between them, and a null line counts as empty:
  // "A" and null give "A|".
  record("redrawMessage", displayWindow, -1, nullptr,
         std::string(line1 != nullptr ? line1 : "") + "|" + (line2 != nullptr ? line2 : ""));
}
void display_showIndicator(int displayWindow, int indicator) { record("showIndicator", displayWindow, indicator); }
void display_hideIndicator(int displayWindow, int indicator) { record("hideIndicator", displayWindow, indicator); }
void display_showNoReading(int window) { record("showNoReading", window); }

}  // namespace nox_nb

namespace nox_nb {

void display_hideMeasurement(int window) {
  record("hideMeasurement", window);
  if (!displayBuilt() || !::display_hideMeasurement || window < 0 || window > 3) return;
  ::display_hideMeasurement(window);
  // Hiding a measurement may alter the frames' formats too, so they are read back as after
  // removing a trace.
  syncFormats();
}
void display_measurementSelectUpdate(int window) {
  record("measurementSelectUpdate", window);
  if (displayBuilt() && ::display_measSelectUpdateFeed) ::display_measSelectUpdateFeed(window);
}
void infoWindowUpdate(const Is_IdStruct* parameter) {
  record("infoWindowUpdate", -1, -1, parameter);
  if (&::display != nullptr && ::display != nullptr && ::infoWindowUpdate) ::infoWindowUpdate(parameter);
}

// Returns whether the request was taken up. With the display built its answer is final; otherwise
// the given window is switched directly.
bool inputSelectRequest(int32_t function, int window, ::window* w) {
  record("inputSelectRequest", function, window);
  if (displayBuilt() && ::inputSelectRequest) return ::inputSelectRequest(function, window);
  // A window that already has the function is left alone and reported as false, so its conditions
  // are not cleared for nothing.
  if (w == nullptr || w->function.load() == function) return false;
  // Cleared before the switch: doing it afterwards would also wipe conditions that setFunction
  // raises for the new function.
  w->clearAllConditions(w, 0);   // the meter conditions
  w->setFunction(w, function);
  return true;
}

}  // namespace nox_nb
