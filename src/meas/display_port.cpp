/*
 * Routes requests from the measurement side to whatever display has installed a table of function
 * pointers, so callers need no link to the display itself. Commands go through `call`, which does
 * nothing when the table or the entry is absent; queries go through `ask`, which then returns a
 * neutral value chosen for each query. Some wrappers also check or fold their arguments before the
 * table sees them. The input-settings and screen-removal functions use a second table, installed
 * separately. Both tables are held as atomic pointers, so they can be installed while other tasks
 * are calling.
 */
#include "src/meas/display_port.h"

#include <atomic>

namespace {

// Only the pointers are kept, not copies, so an installed table must stay alive for as long as
// callers may still be using it. Null means none is installed.
std::atomic<const DisplayPort*> installedPort{nullptr};
std::atomic<const ScreenPort*> installedScreens{nullptr};

// Calls an operation of the installed table, or nothing.
template <auto Member, typename... Args>
void call(Args... args) {
  // The pointer is loaded once and kept in p, so the null tests and the call see the same table
  // even if another task installs a different one in between.
  const DisplayPort* p = installedPort.load(std::memory_order_acquire);
  // A table may leave entries null for operations it does not offer; these are skipped silently.
  if (p != nullptr && p->*Member != nullptr) (p->*Member)(args...);
}

// Answers a query of the installed table, or the neutral value.
template <auto Member, typename R, typename... Args>
R ask(R neutral, Args... args) {
  // The type of `neutral` decides R, and with it the return type, so callers write int32_t{0} or a
  // cast null pointer where a plain literal would give the wrong type.
  const DisplayPort* p = installedPort.load(std::memory_order_acquire);
  // An absent table and an absent entry give the same answer, so a caller cannot tell the two
  // apart.
  if (p == nullptr || p->*Member == nullptr) return neutral;
  return (p->*Member)(args...);
}

}  // namespace

// The release store pairs with the acquire loads: a task that sees the new pointer also sees the
// entries filled in before it was installed. So fill the table first and install it last. Passing
// null brings back the neutral behaviour.
void displayPort_install(const DisplayPort* port) { installedPort.store(port, std::memory_order_release); }
void displayPort_installScreens(const ScreenPort* port) { installedScreens.store(port, std::memory_order_release); }
// Gives the raw table, null when none is installed, so the caller has to test both the table and
// the entry it wants to use.
const DisplayPort* displayPort_installed() { return installedPort.load(std::memory_order_acquire); }
const ScreenPort* displayPort_installedScreens() { return installedScreens.load(std::memory_order_acquire); }

// Condition and channel are passed on unchecked; any range check is left to the installed
// function.
void displayPort_setCondition(int condition, int channel) { call<&DisplayPort::setCondition>(condition, channel); }
void displayPort_clearCondition(int condition, int channel) { call<&DisplayPort::clearCondition>(condition, channel); }
void displayPort_markWindowItem(int position, int item) { call<&DisplayPort::markWindowItem>(position, item); }
void displayPort_infoWindowUpdate(const Is_IdStruct* parameter) { call<&DisplayPort::infoWindowUpdate>(parameter); }
void displayPort_measurementUpdate(int position) { call<&DisplayPort::measurementUpdate>(position); }
void displayPort_setWindowFunction(int position, int32_t function) {
  call<&DisplayPort::setWindowFunction>(position, function);
}
void displayPort_setWindowFormat(int frame, int32_t format) { call<&DisplayPort::setWindowFormat>(frame, format); }
void displayPort_setDisplayFormat(int32_t format) { call<&DisplayPort::setDisplayFormat>(format); }
void displayPort_removeTraceWindow(int frame) { call<&DisplayPort::removeTraceWindow>(frame); }
void displayPort_hideMeasurement(int position) { call<&DisplayPort::hideMeasurement>(position); }
void displayPort_measSelectUpdateFeed(int window) { call<&DisplayPort::measSelectUpdateFeed>(window); }
void displayPort_refreshTraceViews(int channel, TraceViewRefresh form) {
  call<&DisplayPort::refreshTraceViews>(channel, form);
}
void displayPort_ccdfChannelTraceOn(int channel) { call<&DisplayPort::ccdfChannelTraceOn>(channel); }
void displayPort_tagsWindowClose(int restore) { call<&DisplayPort::tagsWindowClose>(restore); }
void displayPort_gtcsWindowClose(int restore) { call<&DisplayPort::gtcsWindowClose>(restore); }
void displayPort_tagsWindowSetGateNumber(int gate) { call<&DisplayPort::tagsWindowSetGateNumber>(gate); }
void displayPort_gtcsWindowSetGateNumber(int gate) { call<&DisplayPort::gtcsWindowSetGateNumber>(gate); }
void displayPort_tagsWindowSetEditingMode(int mode) { call<&DisplayPort::tagsWindowSetEditingMode>(mode); }
void displayPort_tagsWindowSelectCursor(int cursor) { call<&DisplayPort::tagsWindowSelectCursor>(cursor); }
void displayPort_returnToInitialMenu() { call<&DisplayPort::returnToInitialMenu>(); }
void displayPort_softKeyRefresh(const Is_IdStruct* parameter) { call<&DisplayPort::softKeyRefresh>(parameter); }
void displayPort_refresh() { call<&DisplayPort::refresh>(); }
void displayPort_showMessagePane(int position) { call<&DisplayPort::showMessagePane>(position); }
void displayPort_hideMessagePane(int position) { call<&DisplayPort::hideMessagePane>(position); }
// The two text pointers are handed on as they are, null included, and must stay valid for the
// duration of the call.
void displayPort_redrawMessage(int position, const char* line1, const char* line2) {
  call<&DisplayPort::redrawMessage>(position, line1, line2);
}
void displayPort_showIndicator(int position, int indicator) { call<&DisplayPort::showIndicator>(position, indicator); }
void displayPort_hideIndicator(int position, int indicator) { call<&DisplayPort::hideIndicator>(position, indicator); }
void displayPort_showNoReading(int position) { call<&DisplayPort::showNoReading>(position); }
void displayPort_ccdfRunStateChanged(int channel, bool running) {
  call<&DisplayPort::ccdfRunStateChanged>(channel, running);
}
void displayPort_traceFeedChangeRequest(int position) { call<&DisplayPort::traceFeedChangeRequest>(position); }
void displayPort_traceWindowChannelLetter(int frame, int feed) {
  call<&DisplayPort::traceWindowChannelLetter>(frame, feed);
}
void displayPort_perpetualGatingToggle(int channel, int gate, int state) {
  call<&DisplayPort::perpetualGatingToggle>(channel, gate, state);
}
// False covers both a refusal and the absence of a display, so the caller can treat either as not
// handled.
bool displayPort_inputSelectRequest(int32_t function, int window) {
  return ask<&DisplayPort::inputSelectRequest>(false, function, window);
}

// The frame is folded to 0 or 1 before the call, so the installed function is never given another
// number: frame 5 is asked about as frame 1.
int displayPort_frameWindowKind(int frame) { return ask<&DisplayPort::frameWindowKind>(0, frame == 0 ? 0 : 1); }
int displayPort_slotWindowKind(int position) {
  // Unlike a frame, a position out of range is not folded to a valid one; it answers 0 without
  // asking the table.
  return position >= 0 && position <= 3 ? ask<&DisplayPort::slotWindowKind>(0, position) : 0;
}
int displayPort_frameChannel(int frame) {
  const int f = frame == 0 ? 0 : 1;
  // The frame's own number is the neutral value, so without a display frame 0 shows channel 0 and
  // frame 1 channel 1. The answer is folded as well: an installed function returning 3 gives 1.
  return ask<&DisplayPort::frameChannel>(f, f) == 0 ? 0 : 1;
}
int32_t displayPort_frameFormat(int frame) { return ask<&DisplayPort::frameFormat>(int32_t{0}, frame == 0 ? 0 : 1); }
int32_t displayPort_displayFormat() { return ask<&DisplayPort::displayFormat>(int32_t{0}); }
bool displayPort_measurementWindowsHidden() { return ask<&DisplayPort::measurementWindowsHidden>(false); }
bool displayPort_popUpShown() { return ask<&DisplayPort::popUpShown>(false); }
// -1 stands for no channel, as 0 is a valid one; the same holds for the next query.
int displayPort_tagsWindowChannel() { return ask<&DisplayPort::tagsWindowChannel>(-1); }
int displayPort_gtcsWindowChannel() { return ask<&DisplayPort::gtcsWindowChannel>(-1); }
bool displayPort_ccdfViewShown(int view) {
  // Views are numbered 0..3; any other number counts as not shown and does not reach the table.
  if (view < 0 || view > 3) return false;
  return ask<&DisplayPort::ccdfViewShown>(false, view);
}

void displayPort_requestPopUp(int32_t kind, const char* text) { call<&DisplayPort::requestPopUp>(kind, text); }
void displayPort_restorePopUpArea() { call<&DisplayPort::restorePopUpArea>(); }
// Returns at once when no table is installed, so a caller does not block on pop-ups that nothing
// could clear.
void displayPort_waitPopUpsClear() { call<&DisplayPort::waitPopUpsClear>(); }
void displayPort_redrawTopPopUp(const char* text) { call<&DisplayPort::redrawTopPopUp>(text); }
void displayPort_removeFullScreens() { call<&DisplayPort::removeFullScreens>(); }
void displayPort_hideMeasurementWindows(int owner) { call<&DisplayPort::hideMeasurementWindows>(owner); }
void displayPort_restoreMeasurementWindows() { call<&DisplayPort::restoreMeasurementWindows>(); }
void displayPort_drawRegisterPage() { call<&DisplayPort::drawRegisterPage>(); }
void displayPort_initialiseWindowState() { call<&DisplayPort::initialiseWindowState>(); }
void displayPort_initialise() { call<&DisplayPort::initialise>(); }
void displayPort_attachObservers() { call<&DisplayPort::attachObservers>(); }
bool displayPort_returnToLocal() { return ask<&DisplayPort::returnToLocal>(false); }
void displayPort_enterRemote() { call<&DisplayPort::enterRemote>(); }
void displayPort_cableLengthSelected(int option) { call<&DisplayPort::cableLengthSelected>(option); }
// Without a display the result is -1 and not 0, so test the value before relying on it.
int displayPort_secureErase() { return ask<&DisplayPort::secureErase>(-1); }
void displayPort_setMeterLimitUnits(int32_t units) { call<&DisplayPort::setMeterLimitUnits>(units); }
void displayPort_storeMeasConfigRefPoints() { call<&DisplayPort::storeMeasConfigRefPoints>(); }
void displayPort_updateScreens() { call<&DisplayPort::updateScreens>(); }
int displayPort_presetHostname() { return ask<&DisplayPort::presetHostname>(-1); }

int displayPort_registerPageTag() { return ask<&DisplayPort::registerPageTag>(-1); }
// The neutral value here is 13, unlike the 0 or -1 of the other integer queries.
int displayPort_entryPrefixCode() { return ask<&DisplayPort::entryPrefixCode>(13); }
// Hands out a pointer to the flag itself, so the caller reads and writes the display's own atomic.
// It is null without a display and must be tested before use.
std::atomic<uint8_t>* displayPort_resetPendingFlag() {
  // The cast is needed: a bare nullptr would make R std::nullptr_t, and the entry's real pointer
  // could not be returned through that type.
  return ask<&DisplayPort::resetPendingFlag>(static_cast<std::atomic<uint8_t>*>(nullptr));
}
fp_Keyboard* displayPort_keyboard() { return ask<&DisplayPort::keyboard>(static_cast<fp_Keyboard*>(nullptr)); }
int displayPort_acqTraceSetupUnits(int channel) {
  // A bad channel gives the same -1 as an absent display, so callers have one value to test for.
  if (channel != 0 && channel != 1) return -1;
  return ask<&DisplayPort::acqTraceSetupUnits>(-1, channel);
}
const Fp2_MenuData* displayPort_hiddenTableMenu(bool offsetTables) {
  return ask<&DisplayPort::hiddenTableMenu>(static_cast<const Fp2_MenuData*>(nullptr), offsetTables);
}

int displayPort_activeWindow() { return ask<&DisplayPort::activeWindow>(-1); }
const Is_IdStruct* displayPort_editedParameter() {
  return ask<&DisplayPort::editedParameter>(static_cast<const Is_IdStruct*>(nullptr));
}
// 0 is also a valid element number, so this answer alone does not show that something is being
// edited; displayPort_editedParameter gives null when nothing can be reported.
int displayPort_editedElement() { return ask<&DisplayPort::editedElement>(0); }
void displayPort_setEntryPrefixCode(int code) { call<&DisplayPort::setEntryPrefixCode>(code); }
void displayPort_setFrameChannel(int frame, int feed) {
  // A frame out of range is dropped here and not folded as in the queries, because folding a write
  // would change the channel of a frame the caller did not name.
  if (frame == 0 || frame == 1) call<&DisplayPort::setFrameChannel>(frame, feed);
}
int32_t displayPort_oldMeasMode(int line) {
  if (line != 0 && line != 1) return -1;
  return ask<&DisplayPort::oldMeasMode>(int32_t{-1}, line);
}
void displayPort_setFrequencyChannel(int channel) { call<&DisplayPort::setFrequencyChannel>(channel); }
void displayPort_setUpNormalisedFrequency(int channel) { call<&DisplayPort::setUpNormalisedFrequency>(channel); }
void displayPort_saveCurrentIState(const Is_IdStruct* parameter, int index) {
  call<&DisplayPort::saveCurrentIState>(parameter, index);
}
void displayPort_drawTraceSetupField(int field) { call<&DisplayPort::drawTraceSetupField>(field); }
void displayPort_synchronizeSmallTraceSetup() { call<&DisplayPort::synchronizeSmallTraceSetup>(); }
const Fp2_AFData* const* displayPort_entryRecord(EntryRecord record) {
  // `count` is the exclusive upper end and EntryRecord{} the zero value, so a number cast to the
  // enum from outside that range gives null and never reaches the table.
  if (record < EntryRecord{} || record >= EntryRecord::count) return nullptr;
  // The result points to a pointer, so there are two levels to test: this one is null without a
  // display, and what it points to is the display's own variable.
  return ask<&DisplayPort::entryRecord>(static_cast<const Fp2_AFData* const*>(nullptr), record);
}
const Fp2_SuffixData* displayPort_unitsSuffix(int units) {
  // Unit numbers 0..3 are valid; others give null, as does an absent display.
  if (units < 0 || units > 3) return nullptr;
  return ask<&DisplayPort::unitsSuffix>(static_cast<const Fp2_SuffixData*>(nullptr), units);
}
const Fp2_MenuData* displayPort_sensorCalTablesMenu() {
  return ask<&DisplayPort::sensorCalTablesMenu>(static_cast<const Fp2_MenuData*>(nullptr));
}
void displayPort_backlightUpdate() { call<&DisplayPort::backlightUpdate>(); }
// 0 is the answer while no display is installed, so test for it before using the value as a task.
int displayPort_displayTask() { return ask<&DisplayPort::displayTask>(0); }
void displayPort_restartNetworkPopUp() { call<&DisplayPort::restartNetworkPopUp>(); }
void displayPort_endShownSelfTest() { call<&DisplayPort::endShownSelfTest>(); }
void displayPort_destroySelfTestBanners() { call<&DisplayPort::destroySelfTestBanners>(); }
int displayPort_screenOwner() { return ask<&DisplayPort::screenOwner>(0); }
void displayPort_refreshDisplayTypeMenu() { call<&DisplayPort::refreshDisplayTypeMenu>(); }
void displayPort_redrawGtcsTraceFields(int channel) { call<&DisplayPort::redrawGtcsTraceFields>(channel); }

// `ask` and `call` read only the display table, so the functions on the screen table repeat the
// same load and null tests by hand. The chain stops at the first null and answers false.
bool displayPort_inputSettingsCurrent() {
  const ScreenPort* s = installedScreens.load(std::memory_order_acquire);
  return s != nullptr && s->inputSettingsCurrent != nullptr && s->inputSettingsCurrent();
}
void displayPort_refreshInputSettingsWindow() {
  // Loaded once for the same reason as in `call`: the table that was tested must also be the one
  // that is called.
  const ScreenPort* s = installedScreens.load(std::memory_order_acquire);
  if (s != nullptr && s->refreshInputSettingsWindow != nullptr) s->refreshInputSettingsWindow();
}
void displayPort_setInputSettingsRangeFlag(int channel, int flag) {
  const ScreenPort* s = installedScreens.load(std::memory_order_acquire);
  if (s != nullptr && s->setInputSettingsRangeFlag != nullptr) s->setInputSettingsRangeFlag(channel, flag);
}
// The screen table is installed on its own, so this can do nothing even while the display table is
// in place.
void displayPort_removeCurrentScreen() {
  const ScreenPort* s = installedScreens.load(std::memory_order_acquire);
  if (s != nullptr && s->removeCurrentScreen != nullptr) s->removeCurrentScreen();
}
