/*
 * Gives the measurement code a display to talk to in tests, through either of two DisplayPort
 * tables. kDouble notes operations in a call list and answers queries from the displayDouble
 * fields, which tests set beforehand; kWatch notes the same operations, then passes them and the
 * queries to the display's own table. kDouble is installed during static initialisation,
 * displayDouble_watch switches to kWatch, and displayDouble_install or displayDouble_reset
 * switches back. Tasks may call in at any time, so a mutex guards the call list and the condition
 * bits change atomically.
 */
#include "src/meas/tests/display_double.h"

#include <atomic>
#include <mutex>

#include "src/meas/calculate.h"
#include "src/meas/display_port.h"
#include "src/meas/window.h"

// The values go to the fields by position, so their order has to follow the struct's declaration.
// displayDouble_reset puts fields back by name and leaves conditions and windowItemRequests as
// they are, so a test that counts on those being empty has to clear them itself.
DisplayDouble displayDouble{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1}, {0, 0}, {0, 0, 0, 0}, -1, -1, {0, 0}, {0, 0, 0, 0}, 0, 0, 0,
                             {nullptr, nullptr}, {-1, -1}, -1, nullptr, 0, 13, -1, {-1, -1}, nullptr, {}, {},
                             nullptr, 0, 0};

namespace {

// Never destroyed: tasks may still call while the program exits.
std::mutex& callLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
// The caller holds callLock() for as long as it uses the reference.
std::vector<DisplayCall>& calls() {
  static std::vector<DisplayCall>* v = new std::vector<DisplayCall>;
  return *v;
}
// A recorded -1 means that the call had no such argument or passed -1 itself. Once the list is
// full, later calls are dropped without a sign until displayDouble_takeCalls empties it.
void record(const char* name, int a = -1, int b = -1, const Is_IdStruct* param = nullptr, std::string text = {}) {
  std::lock_guard<std::mutex> g(callLock());
  // A test takes the calls it looks at; a long run that never does stops recording here.
  if (calls().size() < 100000) calls().push_back({name, a, b, param, std::move(text)});
}

DisplayDouble& d() { return displayDouble; }

// As the display: codes 14 to 28 are the windows', but for the zeroing, calibrating and sensor
// pop-ups (16 to 18).
void toWindows(int c, int ch, bool set) {
  if (c < 14 || c > 28 || (c >= 16 && c <= 18)) return;
  Calculate* calc = calc_instance();
  // Conditions may be set before the calculation object exists; the bit is then kept, but nothing
  // here tells the windows later.
  if (calc == nullptr) return;
  for (window* w : calc->windows) {
    if (w == nullptr) continue;
    if (set)
      w->setConditions(w, c, ch);
    else
      w->clearConditions(w, c, ch);
  }
}

void setCondition(int c, int ch) {
  if (c < 0 || c > 63 || ch < 0 || ch > 3) return;
  // Each channel has a 64-bit word with one bit per code: code 20 on channel 1 sets bit 20 of
  // conditions[1]. The 1ull keeps shifts above 31 valid, and the atomic update lets tasks change
  // different codes of one word at the same time without losing a bit.
  d().conditions[ch].fetch_or(1ull << c);
  toWindows(c, ch, true);
}
void clearCondition(int c, int ch) {
  if (c < 0 || c > 63 || ch < 0 || ch > 3) return;
  d().conditions[ch].fetch_and(~(1ull << c));
  toWindows(c, ch, false);
}
void markWindowItem(int p, int item) {
  if (p >= 0 && p < 4 && item >= 0 && item < 32) d().windowItemRequests[p].fetch_or(1u << item);
}

// As the display's request: the window takes a function it does not have yet, its meter
// conditions cleared.
bool inputSelect(int32_t function, int w) {
  record("inputSelectRequest", function, w);
  Calculate* calc = calc_instance();
  window* win = calc != nullptr && w >= 0 && w < 4 ? calc->windows[w] : nullptr;
  // False tells the caller that nothing changed: no calculation object, a window outside 0 to 3,
  // an empty slot, or a window that already has the function.
  if (win == nullptr || win->function.load() == function) return false;
  // The conditions go first, while the window still has the function they were set under.
  win->clearAllConditions(win, 0);
  win->setFunction(win, function);
  return true;
}

// The entries fill DisplayPort by position, so each has to stand where its member is declared.
// Neighbours with the same signature, such as the two gate number entries, can be swapped without
// a compile error. Setters whose value a query reads back store it in displayDouble as well as
// recording the call.
const DisplayPort kDouble = {
    setCondition,
    clearCondition,
    markWindowItem,
    [](const Is_IdStruct* p) { record("infoWindowUpdate", -1, -1, p); },
    [](int p) { record("measurementUpdate", p); },
    [](int p, int32_t f) { record("setWindowFunction", p, f); },
    [](int f, int32_t format) {
      // A frame other than 0 or 1 is recorded but not stored, while the matching query masks its
      // frame with 1.
      if (f == 0 || f == 1) d().windowFormat[f] = format;
      record("setWindowFormat", f, format);
    },
    [](int32_t format) {
      d().screenFormat = format;
      record("setDisplayFormat", format);
    },
    [](int f) { record("removeTraceWindow", f); },
    [](int p) { record("hideMeasurement", p); },
    [](int w) { record("measurementSelectUpdate", w); },
    [](int ch, TraceViewRefresh form) {
      record(form == TraceViewRefresh::range       ? "traceViewRange"
             : form == TraceViewRefresh::span      ? "traceViewSpan"
             : form == TraceViewRefresh::bothViews ? "traceViewsBoth"
                                                   : "traceViewFields",
             ch);
    },
    [](int) {
      // The state changes as well, so that a later tagsWindowChannel query answers -1. The
      // argument is neither checked nor recorded.
      d().tagsWindowChannel = -1;
      record("hideTagsWindow");
    },
    [](int) {
      d().gateWindowChannel = -1;
      record("hideGateWindow");
    },
    [](int gate) { record("tagsGateNumber", gate); },
    [](int gate) { record("gtcsGateNumber", gate); },
    [](int mode) { record("tagsEditingMode", mode); },
    [](int cursor) { record("tagsSelectCursor", cursor); },
    [] { record("initialMenu"); },
    [](const Is_IdStruct* p) { record("softKeyRefresh", -1, -1, p); },
    [] { record("refresh"); },
    [](int f) { record("showMessagePane", f); },
    [](int f) { record("hideMessagePane", f); },
    [](int f, const char* l1, const char* l2) {
      record("redrawMessage", f, -1, nullptr, std::string(l1 != nullptr ? l1 : "") + "|" + (l2 != nullptr ? l2 : ""));
    },
    [](int f, int i) { record("showIndicator", f, i); },
    [](int f, int i) { record("hideIndicator", f, i); },
    [](int p) { record("showNoReading", p); },
    [](int ch, bool running) { record("ccdfRunStop", ch, running ? 1 : 0); },
    [](int p) { record("traceFeedChangeRequest", p); },
    [](int f, int feed) { record("traceChannelLetter", f, feed == 0 ? 'A' : 'B'); },
    [](int ch, int gate, int) { record("perpetualGatingToggle", ch, gate); },
    inputSelect,
    [](int f) { return static_cast<int>(d().windowKind[f & 1].load()); },
    [](int p) { return static_cast<int>(d().slotKind[p & 3].load()); },
    [](int f) { return static_cast<int>(d().windowChannel[f & 1].load()); },
    [](int f) { return d().windowFormat[f & 1].load(); },
    [] { return d().screenFormat.load(); },
    [] { return d().measurementHidden.load() != 0; },
    [] { return d().popUpShown.load() != 0; },
    [] { return static_cast<int>(d().tagsWindowChannel.load()); },
    [] { return static_cast<int>(d().gateWindowChannel.load()); },
    [](int view) { return view >= 0 && view < 4 && d().ccdfViewShown[view].load() != 0; },
    [](int32_t kind, const char* text) { record("requestPopUp", kind, -1, nullptr, text != nullptr ? text : ""); },
    [] { record("restorePopUpArea"); },
    [] { record("waitPopUpsClear"); },
    [](const char* text) { record("redrawTopPopUp", -1, -1, nullptr, text != nullptr ? text : ""); },
    [] { record("removeFullScreens"); },
    [](int owner) { record("hideMeasurementWindows", owner); },
    [] { record("restoreMeasurementWindows"); },
    [] { record("drawRegisterPage"); },
    [] { record("initialiseWindowState"); },
    [] { record("initialise"); },
    [] { record("attachObservers"); },
    [] {
      record("returnToLocal");
      return false;
    },
    [] { record("enterRemote"); },
    [](int option) { record("cableLengthSelected", option); },
    [] {
      record("secureErase");
      return -1;
    },
    [](int32_t units) { record("setMeterLimitUnits", units); },
    [] { record("storeMeasConfigRefPoints"); },
    [] { record("updateScreens"); },
    [] {
      record("presetHostname");
      return -1;
    },
    [] { return -1; },
    [] { return static_cast<int>(d().entryPrefixCode.load()); },
    []() -> std::atomic<uint8_t>* { return nullptr; },
    []() -> fp_Keyboard* { return d().keyboard.load(); },
    [](int ch) { return static_cast<int>(d().traceSetupUnits[ch & 1].load()); },
    [](bool offsetTables) { return d().hiddenTableMenu[offsetTables ? 1 : 0].load(); },
    [] { return static_cast<int>(d().activeWindow.load()); },
    [] { return d().editedParameter.load(); },
    [] { return static_cast<int>(d().editedElement.load()); },
    [](int code) {
      record("setEntryPrefixCode", code);
      d().entryPrefixCode = code;
    },
    [](int frame, int feed) {
      record("setFrameChannel", frame, feed);
      d().windowChannel[frame & 1] = feed;
    },
    [](int line) { return d().oldMeasMode[line & 1].load(); },
    [](int channel) {
      record("setFrequencyChannel", channel);
      d().frequencyChannel = channel;
    },
    [](int channel) { record("setUpNormalisedFrequency", channel); },
    [](const Is_IdStruct* parameter, int index) { record("saveCurrentIState", index, -1, parameter); },
    [](int field) { record("drawTraceSetupField", field); },
    [] { record("synchronizeSmallTraceSetup"); },
    [](EntryRecord r) { return d().entryRecords[static_cast<int>(r)].load(); },
    [](int units) { return d().unitsSuffix[units & 3].load(); },
    [] { return d().sensorCalTablesMenu.load(); },
    [] { record("backlightUpdate"); },
    [] { return d().displayTask.load(); },
    [] { record("restartNetworkPopUp"); },
    [] { record("endShownSelfTest"); },
    [] { record("destroySelfTestBanners"); },
    [](int channel) { record("ccdfChannelTraceOn", channel); },
    [] { return static_cast<int>(d().screenOwner.load()); },
    [] { record("refreshDisplayTypeMenu"); },
    [](int channel) { record("redrawGtcsTraceFields", channel); },
};

// Watching a real display: each operation is recorded as the double records it and then reaches
// the display's own table; the queries are the display's.
std::atomic<const DisplayPort*> watched{nullptr};

// Declared without a body: the specialisation below matches void members alone, so naming a member
// that returns a value in watch<> fails to compile instead of losing the result.
template <auto M>
struct Watch;
template <typename... A, void (*DisplayPort::*M)(A...)>
struct Watch<M> {
  static void run(A... a) {
    (kDouble.*M)(a...);
    // Loaded once, so the null test and the call use the same table even if displayDouble_watch
    // changes the pointer in between.
    const DisplayPort* p = watched.load();
    if (p != nullptr && p->*M != nullptr) (p->*M)(a...);
  }
};
template <auto M>
constexpr auto watch = &Watch<M>::run;

// The counterpart for queries, which are not recorded. Without a watched table, or with an empty
// slot in it, the answer is R{}: 0, false or null. Queries whose neutral answer is something else,
// such as -1 for a channel or 13 for the entry prefix, are written out in kWatch instead.
template <auto M>
struct Ask;
template <typename R, typename... A, R (*DisplayPort::*M)(A...)>
struct Ask<M> {
  static R run(A... a) {
    const DisplayPort* p = watched.load();
    return p != nullptr && p->*M != nullptr ? (p->*M)(a...) : R{};
  }
};
template <auto M>
constexpr auto ask = &Ask<M>::run;

// Conditions and input selection are only noted here: the display itself hands them on.
void noteCondition(int c, int ch, bool set) {
  // An out-of-range code is not noted, but kWatch still passes it on for the display to deal with.
  if (c < 0 || c > 63 || ch < 0 || ch > 3) return;
  if (set)
    d().conditions[ch].fetch_or(1ull << c);
  else
    d().conditions[ch].fetch_and(~(1ull << c));
}

// Filled by position like kDouble. Operations with a result are written out, since Watch handles
// void members alone, and so are the two condition entries, because kDouble's own would reach the
// windows a second time besides the display.
const DisplayPort kWatch = {
    [](int c, int ch) {
      noteCondition(c, ch, true);
      if (const DisplayPort* p = watched.load(); p != nullptr && p->setCondition != nullptr) p->setCondition(c, ch);
    },
    [](int c, int ch) {
      noteCondition(c, ch, false);
      if (const DisplayPort* p = watched.load(); p != nullptr && p->clearCondition != nullptr) p->clearCondition(c, ch);
    },
    watch<&DisplayPort::markWindowItem>,
    watch<&DisplayPort::infoWindowUpdate>,
    watch<&DisplayPort::measurementUpdate>,
    watch<&DisplayPort::setWindowFunction>,
    watch<&DisplayPort::setWindowFormat>,
    watch<&DisplayPort::setDisplayFormat>,
    watch<&DisplayPort::removeTraceWindow>,
    watch<&DisplayPort::hideMeasurement>,
    watch<&DisplayPort::measSelectUpdateFeed>,
    watch<&DisplayPort::refreshTraceViews>,
    watch<&DisplayPort::tagsWindowClose>,
    watch<&DisplayPort::gtcsWindowClose>,
    watch<&DisplayPort::tagsWindowSetGateNumber>,
    watch<&DisplayPort::gtcsWindowSetGateNumber>,
    watch<&DisplayPort::tagsWindowSetEditingMode>,
    watch<&DisplayPort::tagsWindowSelectCursor>,
    watch<&DisplayPort::returnToInitialMenu>,
    watch<&DisplayPort::softKeyRefresh>,
    watch<&DisplayPort::refresh>,
    watch<&DisplayPort::showMessagePane>,
    watch<&DisplayPort::hideMessagePane>,
    watch<&DisplayPort::redrawMessage>,
    watch<&DisplayPort::showIndicator>,
    watch<&DisplayPort::hideIndicator>,
    watch<&DisplayPort::showNoReading>,
    watch<&DisplayPort::ccdfRunStateChanged>,
    watch<&DisplayPort::traceFeedChangeRequest>,
    watch<&DisplayPort::traceWindowChannelLetter>,
    watch<&DisplayPort::perpetualGatingToggle>,
    [](int32_t function, int w) {
      // kDouble's inputSelect is not used here: it would change the window itself, and the display
      // would then find the function already set. Without a display the answer is false.
      record("inputSelectRequest", function, w);
      const DisplayPort* p = watched.load();
      return p != nullptr && p->inputSelectRequest != nullptr && p->inputSelectRequest(function, w);
    },
    ask<&DisplayPort::frameWindowKind>,
    ask<&DisplayPort::slotWindowKind>,
    ask<&DisplayPort::frameChannel>,
    ask<&DisplayPort::frameFormat>,
    ask<&DisplayPort::displayFormat>,
    ask<&DisplayPort::measurementWindowsHidden>,
    ask<&DisplayPort::popUpShown>,
    [] {
      // R{} would say 0, which is a channel number, so the answer without a display is -1.
      const DisplayPort* p = watched.load();
      return p != nullptr && p->tagsWindowChannel != nullptr ? p->tagsWindowChannel() : -1;
    },
    [] {
      const DisplayPort* p = watched.load();
      return p != nullptr && p->gtcsWindowChannel != nullptr ? p->gtcsWindowChannel() : -1;
    },
    ask<&DisplayPort::ccdfViewShown>,
    watch<&DisplayPort::requestPopUp>,
    watch<&DisplayPort::restorePopUpArea>,
    watch<&DisplayPort::waitPopUpsClear>,
    watch<&DisplayPort::redrawTopPopUp>,
    watch<&DisplayPort::removeFullScreens>,
    watch<&DisplayPort::hideMeasurementWindows>,
    watch<&DisplayPort::restoreMeasurementWindows>,
    watch<&DisplayPort::drawRegisterPage>,
    watch<&DisplayPort::initialiseWindowState>,
    watch<&DisplayPort::initialise>,
    watch<&DisplayPort::attachObservers>,
    [] {
      record("returnToLocal");
      const DisplayPort* p = watched.load();
      return p != nullptr && p->returnToLocal != nullptr && p->returnToLocal();
    },
    watch<&DisplayPort::enterRemote>,
    watch<&DisplayPort::cableLengthSelected>,
    [] {
      record("secureErase");
      const DisplayPort* p = watched.load();
      return p != nullptr && p->secureErase != nullptr ? p->secureErase() : -1;
    },
    watch<&DisplayPort::setMeterLimitUnits>,
    watch<&DisplayPort::storeMeasConfigRefPoints>,
    watch<&DisplayPort::updateScreens>,
    [] {
      record("presetHostname");
      const DisplayPort* p = watched.load();
      return p != nullptr && p->presetHostname != nullptr ? p->presetHostname() : -1;
    },
    [] {
      const DisplayPort* p = watched.load();
      return p != nullptr && p->registerPageTag != nullptr ? p->registerPageTag() : -1;
    },
    [] {
      const DisplayPort* p = watched.load();
      return p != nullptr && p->entryPrefixCode != nullptr ? p->entryPrefixCode() : 13;
    },
    ask<&DisplayPort::resetPendingFlag>,
    ask<&DisplayPort::keyboard>,
    [](int ch) {
      const DisplayPort* p = watched.load();
      return p != nullptr && p->acqTraceSetupUnits != nullptr ? p->acqTraceSetupUnits(ch) : -1;
    },
    ask<&DisplayPort::hiddenTableMenu>,
    [] {
      const DisplayPort* p = watched.load();
      return p != nullptr && p->activeWindow != nullptr ? p->activeWindow() : -1;
    },
    ask<&DisplayPort::editedParameter>,
    ask<&DisplayPort::editedElement>,
    watch<&DisplayPort::setEntryPrefixCode>,
    watch<&DisplayPort::setFrameChannel>,
    [](int line) {
      const DisplayPort* p = watched.load();
      return p != nullptr && p->oldMeasMode != nullptr ? p->oldMeasMode(line) : -1;
    },
    watch<&DisplayPort::setFrequencyChannel>,
    watch<&DisplayPort::setUpNormalisedFrequency>,
    watch<&DisplayPort::saveCurrentIState>,
    watch<&DisplayPort::drawTraceSetupField>,
    watch<&DisplayPort::synchronizeSmallTraceSetup>,
    ask<&DisplayPort::entryRecord>,
    ask<&DisplayPort::unitsSuffix>,
    ask<&DisplayPort::sensorCalTablesMenu>,
    watch<&DisplayPort::backlightUpdate>,
    ask<&DisplayPort::displayTask>,
    watch<&DisplayPort::restartNetworkPopUp>,
    watch<&DisplayPort::endShownSelfTest>,
    watch<&DisplayPort::destroySelfTestBanners>,
    watch<&DisplayPort::ccdfChannelTraceOn>,
    ask<&DisplayPort::screenOwner>,
    watch<&DisplayPort::refreshDisplayTypeMenu>,
    watch<&DisplayPort::redrawGtcsTraceFields>,
};

// Installed before any test runs.
[[maybe_unused]] const bool installedAtStart = (displayPort_install(&kDouble), true);

}  // namespace

void displayDouble_install() { displayPort_install(&kDouble); }

// To be called after the display has installed its table, since whatever is installed at that
// moment becomes the watched one. A display installing its table later replaces kWatch, and
// recording stops until this is called again.
void displayDouble_watch() {
  const DisplayPort* current = displayPort_installed();
  // Without this a second call would make kWatch watch itself, and each forwarded call would
  // recurse without end.
  if (current == &kWatch) return;
  // The double is not watched, as operations would be recorded twice; queries then give the
  // neutral answers and not the displayDouble fields. The pointer is set before the install, so
  // the first call through kWatch finds it.
  watched = current != &kDouble ? current : nullptr;
  displayPort_install(&kWatch);
}

// Slots 0 to 3 belong to frames 0, 1, 0, 1. A frame takes the kind of its first slot, or of its
// second when the first is 0: kinds {0, 5, 7, 6} give windowKind[0] = 7 and windowKind[1] = 5,
// while slotKind keeps all four.
void displayDouble_layOut(const int32_t (&kinds)[4], const int32_t (&channels)[2]) {
  DisplayDouble& s = d();
  for (int p = 0; p < 4; ++p) s.slotKind[p] = kinds[p];
  for (int f = 0; f < 2; ++f) {
    s.windowKind[f] = kinds[f] != 0 ? kinds[f] : kinds[f + 2];
    s.windowChannel[f] = channels[f];
  }
}

void displayDouble_reset() {
  // The old calls are thrown away first; a task still running may add new ones during the rest of
  // the reset.
  displayDouble_takeCalls();
  DisplayDouble& s = d();
  s.windowChannel[0] = 0;
  s.windowChannel[1] = 1;
  s.windowFormat[0] = 0;
  s.windowFormat[1] = 0;
  for (auto& v : s.ccdfViewShown) v = 0;
  s.tagsWindowChannel = -1;
  s.gateWindowChannel = -1;
  s.windowKind[0] = 0;
  s.windowKind[1] = 0;
  for (auto& k : s.slotKind) k = 0;
  s.popUpShown = 0;
  s.screenFormat = 0;
  s.measurementHidden = 0;
  s.hiddenTableMenu[0] = nullptr;
  s.hiddenTableMenu[1] = nullptr;
  s.traceSetupUnits[0] = -1;
  s.traceSetupUnits[1] = -1;
  s.activeWindow = -1;
  s.editedParameter = nullptr;
  s.editedElement = 0;
  s.entryPrefixCode = 13;
  s.frequencyChannel = -1;
  s.oldMeasMode[0] = -1;
  s.oldMeasMode[1] = -1;
  s.screenOwner = 0;
  s.keyboard = nullptr;
  for (auto& r : s.entryRecords) r = nullptr;
  for (auto& u : s.unitsSuffix) u = nullptr;
  s.sensorCalTablesMenu = nullptr;
  s.displayTask = 0;
  // Puts kDouble back, so a test that watches has to call displayDouble_watch after the reset.
  displayDouble_install();
}

std::vector<DisplayCall> displayDouble_takeCalls() {
  std::lock_guard<std::mutex> g(callLock());
  std::vector<DisplayCall> out;
  // The swap hands over the list and leaves an empty one under the same lock, so a call lands in
  // one result or the next, never in both.
  out.swap(calls());
  return out;
}

bool displayDouble_hasCondition(int condition, int channel) {
  if (condition < 0 || condition > 63 || channel < 0 || channel > 3) return false;
  return (d().conditions[channel].load() >> condition) & 1u;
}
