// The display's table in the measurement side's display port: each entry runs the display's own
// routine on the display object and the front-panel window state, which exist from the moment
// display_create installs the table.
#include "src/display/dispport.h"

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "manager/NoxManager.h"
#include "src/display/ccdfctrlwnd.h"
#include "src/display/ccdftablewnd.h"
#include "src/display/conditions.h"
#include "src/display/dataentrywnd.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/dispreq.h"
#include "src/display/editing.h"
#include "src/display/fpreq.h"
#include "src/display/fullscreens.h"
#include "src/display/fulltracewnd.h"
#include "src/display/measwnd.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/smalltracewnds.h"
#include "src/display/tamselScreens/AcqTraceSetupScreen.h"
#include "src/display/tamselScreens/MeasSetupScreen.h"
#include "src/display/tamselScreens/SmallTraceSetupScreen.h"
#include "src/display/tamselScreens/SystemRemoteInterfacesParameters.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/wndformat.h"
#include "src/display/wnditems.h"
#include "src/drivers/keyboard.h"
#include "src/main/startup.h"
#include "src/meas/calculate.h"
#include "src/meas/display_port.h"
#include "src/meas/window.h"

namespace {

bool built() { return display != nullptr && fpWindows != nullptr; }
bool position(int p) { return p >= 0 && p < NUMBER_OF_WINDOWS; }
bool frame(int f) { return f == 0 || f == 1; }
constexpr int kLimitsItem = 2;   // the over/under-limit items' bit (0x004) of the item updates
template <typename T>
uint8_t flag(const T& v) {
  return __atomic_load_n(&v, __ATOMIC_ACQUIRE);
}

void setCondition(int c, int ch) {
  if (built()) display_setCondition(display, c, ch);
}
void clearCondition(int c, int ch) {
  if (built()) display_clearCondition(display, c, ch);
}
void markWindowItem(int p, int item) {
  if (built()) display_markWindowItem(display, p, item);
}
void infoUpdate(const Is_IdStruct* parameter) {
  if (built()) infoWindowUpdate(parameter);
}
// The window record at a position (the base record where the position shows nothing).
measWnd* windowAt(int p) { return built() && position(p) ? display->measWnd[p] : nullptr; }
// A window's condition message: its error view with the two lines, or its main view again.
void showMessagePane(int p) {
  if (measWnd* w = windowAt(p)) w->show(w, 1);
}
void hideMessagePane(int p) {
  if (measWnd* w = windowAt(p)) w->show(w, 0);
}
void redrawMessage(int p, const char* line1, const char* line2) {
  if (measWnd* w = windowAt(p)) w->setError(w, line1 != nullptr ? line1 : "", line2 != nullptr ? line2 : "");
}
// The limit indicators follow IST_limits, which the window has just written.
void limitIndicator(int p, int) {
  if (built() && position(p)) display_markWindowItem(display, p, kLimitsItem);
}
// The display task redraws the position with its (now invalid) final measurement.
void showNoReading(int p) {
  static const uint32_t kEvents[NUMBER_OF_WINDOWS] = {WINDOW0_EVENT, WINDOW1_EVENT, WINDOW2_EVENT, WINDOW3_EVENT};
  if (built() && position(p)) display_sendSignal(kEvents[p]);
}
// The display reads the function the position's calculate window has.
void measurementUpdate(int p) {
  if (!built() || !position(p)) return;
  Calculate* c = calc_instance();
  const window* w = c != nullptr ? c->windows[p] : nullptr;
  if (w != nullptr) display_measurementUpdate(p, w->function.load());
}
void setWindowFunction(int p, int32_t function) {
  if (built() && position(p)) display_setWindowFunction(p, function);
}
void setWindowFormat(int f, int32_t format) {
  if (built() && frame(f)) display_setWindowFormat(f, format);
}
void setDisplayFormat(int32_t format) {
  if (built()) display_setDisplayFormat(format);
}
// The trace goes from the position the frame shows.
void removeTraceWindow(int f) {
  if (!built() || !frame(f)) return;
  DisplayLayoutGuard layout;   // the position the frame shows is the layout's
  display_removeTraceWindow(fpWindows->selectedMeas[f]);
}
void hideMeasurement(int p) {
  if (built() && position(p)) display_hideMeasurement(p);
}
void measSelectUpdateFeed(int w) {
  if (built()) display_measSelectUpdateFeed(w);
}
void refreshTraceViews(int channel, TraceViewRefresh form) {
  if (built()) display_refreshTraceViews(channel, form);
}
void returnToInitialMenu() {
  if (built() && display->returnToInitialMenu != nullptr) display->returnToInitialMenu(display);
}
void ccdfRunStateChanged(int channel, bool running) {
  if (!built()) return;
  if (MarkerCCDFWnd* m = display->ccdfMarkerWnd; m != nullptr && m->runStateChanged != nullptr)
    m->runStateChanged(m, channel, running ? 1 : 0);
  else
    ccdfTables_runStateChanged(channel, running);
}
void traceFeedChangeRequest(int p) {
  if (built()) display_traceFeedChangeRequest(p);
}
void perpetualGatingToggle(int channel, int gate, int state) {
  if (built()) display_perpetualGatingToggle(channel, gate, state);
}
bool inputSelect(int32_t function, int w) { return built() && inputSelectRequest(function, w); }

int frameWindowKind(int f) { return static_cast<int>(display_frameWindowKind(f)); }
int slotWindowKind(int p) { return static_cast<int>(display_slotWindowKind(p)); }
// What the frames show now (their parameters may already hold a request not yet shown).
int frameChannel(int f) { return built() ? fpWindows->traceFeed[f & 1].load() : (f & 1); }
int32_t frameFormat(int f) { return built() ? fpWindows->windowFormat[f & 1].load() : 0; }
int32_t displayFormat() { return built() ? fpWindows->displayFormat.load() : 0; }
bool measurementWindowsHidden() { return built() && fpWindows->measWindowsShown.load() == 0; }
bool ccdfViewShown(int view) {
  if (!built()) return false;
  switch (view) {
    case 0: return display->ccdfTableExpWnd != nullptr && display->ccdfTableExpWnd->visible.load() != 0;
    case 1: return display->ccdfTableFullWnd != nullptr && display->ccdfTableFullWnd->visible.load() != 0;
    case 2: return display->ccdfMarkerWnd != nullptr && flag(display->ccdfMarkerWnd->visible) != 0;
    case 3: return display->ccdfFullWnd != nullptr && flag(display->ccdfFullWnd->visible) != 0;
    default: return false;
  }
}

void ccdfChannelTraceOn(int channel) {
  if (!built()) return;
  if (MarkerCCDFWnd* m = display->ccdfMarkerWnd; m != nullptr && flag(m->visible) != 0) m->showChannelTrace(m, channel, 1);
  if (FullGraphCCDFWnd* f = display->ccdfFullWnd; f != nullptr) f->showChannelTrace(f, channel, 1);
}

void waitPopUpsClear() {
  if (popUpMgr != nullptr) popUpMgr_waitAllPopUpsClear(popUpMgr);
}
void redrawTopPopUp(const char* text) {
  popUpWnd* top = popUpMgr != nullptr ? popUpMgr->top(popUpMgr) : nullptr;
  if (top != nullptr) sarvek_reDrawText(top->messageText, text);
}
void hideMeasurementWindows(int owner) { display_hideMeasurementWindows(static_cast<int16_t>(owner)); }
void initialiseWindowState() {
  if (fpWindows != nullptr) fpWindows_initialise(fpWindows);
}
void initialise() {
  if (display != nullptr) display_initialise(display);
}
bool returnToLocal() {
  presetRequest(0);
  return true;
}
void enterRemote() {
  if (display != nullptr && display->keyboard != nullptr) display->keyboard->lock(display->keyboard);
  update_fpIndicators(1, 1);
  if (display != nullptr) display->remoteState = 1;
}
int secureErase() { return SecureEraseRequest() != 0 ? 1 : 0; }
const Fp2_SuffixData* unitsSuffix(int units) {
  switch (units) {
    case 0: return SUFF_dbm;
    case 1: return SUFF_watt;
    case 2: return SUFF_db;
    case 3: return SUFF_percent;
    default: return nullptr;
  }
}
void setMeterLimitUnits(int32_t units) {
  const Fp2_SuffixData* suffix = unitsSuffix(units);
  Fp2_AFHandle* af = afHandle;
  if (suffix != nullptr && af != nullptr && af->fpa_setAFDefaultSuff != nullptr)
    af->fpa_setAFDefaultSuff(af, &AFUN_anaMax, suffix);
}
int registerPageTag() { return display_registerPageTag(); }
void refreshDisplayTypeMenu() {
  Fp2_MenuHandle* m = menuHandle;
  if (m == nullptr || m->isCurrentMenu == nullptr || m->isCurrentMenu(m, MENU_DisplayTypeMenu) == 0) return;
  if (fp2Handle == nullptr) return;
  fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_MENUS);
  fp2Handle->service(fp2Handle);
}
int screenOwner() { return display != nullptr ? static_cast<int16_t>(display->fullScreenOwner.load()) : 0; }
std::atomic<uint8_t>* resetPendingFlag() { return display != nullptr ? &display->resetPending : nullptr; }
fp_Keyboard* keyboard() {
  return display != nullptr && display->keyboard != nullptr ? display->keyboard : keyboard_current();
}
const Fp2_MenuData* hiddenTableMenu(bool offsetTables) {
  return offsetTables ? MENU_EditFDOTableMenu_Hidden : MENU_hiddenMenu;
}

int activeWindow() { return fpWindows != nullptr ? static_cast<int>(fpWindows->activeWindow) : -1; }
const Is_IdStruct* editedParameter() { return fpWindows != nullptr ? fpWindows->editIst : nullptr; }
int editedElement() { return fpWindows != nullptr ? fpWindows->editIndex : 0; }
void setEntryPrefixCode(int code) {
  if (fpWindows != nullptr) fpWindows->wattsMultiplier = code;
}
void setFrameChannel(int f, int feed) {
  if (fpWindows != nullptr && frame(f)) fpWindows->traceFeed[f] = feed;
}
void setFrequencyChannel(int channel) {
  if (fpWindows != nullptr) fpWindows->freqChannel = channel;
}
void saveCurrentIState(const Is_IdStruct* parameter, int index) {
  display_saveCurrentIState(parameter, nullptr, static_cast<uint16_t>(index));
}
const Fp2_AFPtr* entryRecord(EntryRecord record) {
  switch (record) {
    case EntryRecord::displayOffset: return &AFUN_displayOffset;
    case EntryRecord::Offset: return &AFUN_Offset;
    case EntryRecord::anaMax: return &AFUN_anaMax;
    case EntryRecord::anaMin: return &AFUN_anaMin;
    case EntryRecord::traceMax_W: return &AFUN_traceMax_W;
    case EntryRecord::traceMin_W: return &AFUN_traceMin_W;
    case EntryRecord::calcLimMax: return &AFUN_calcLimMax;
    case EntryRecord::calcLimMin: return &AFUN_calcLimMin;
    case EntryRecord::calFacChA: return &AFUN_calFacChA;
    case EntryRecord::calFacChB: return &AFUN_calFacChB;
    case EntryRecord::refCalFacChA: return &AFUN_refCalFacChA;
    case EntryRecord::refCalFacChB: return &AFUN_refCalFacChB;
    case EntryRecord::dutyCycle: return &AFUN_dutyCycle;
    case EntryRecord::trigHysteresis: return &AFUN_trigHysteresis;
    case EntryRecord::trigLevel: return &AFUN_trigLevel;
    case EntryRecord::recorderMax: return &AFUN_recorderMax;
    case EntryRecord::recorderMin: return &AFUN_recorderMin;
    case EntryRecord::fpUnits: return &AFUN_fpUnits;
    case EntryRecord::count: break;
  }
  return nullptr;
}
const Fp2_MenuData* sensorCalTablesMenu() { return MENU_SensorCalTablesMenu; }
int displayTask() { return display_process_pid; }

const DisplayPort kPort = {
    setCondition,
    clearCondition,
    markWindowItem,
    infoUpdate,
    measurementUpdate,
    setWindowFunction,
    setWindowFormat,
    setDisplayFormat,
    removeTraceWindow,
    hideMeasurement,
    measSelectUpdateFeed,
    refreshTraceViews,
    display_tagsWindowClose,
    display_gtcsWindowClose,
    display_tagsWindowSetGateNumber,
    display_gtcsWindowSetGateNumber,
    display_tagsWindowSetEditingMode,
    display_tagsWindowSelectCursor,
    returnToInitialMenu,
    nullptr,   // softKeyRefresh: the soft keys follow the state through the front panel
    nullptr,   // refresh: the display task redraws every pass
    showMessagePane,
    hideMessagePane,
    redrawMessage,
    limitIndicator,
    limitIndicator,
    showNoReading,
    ccdfRunStateChanged,
    traceFeedChangeRequest,
    display_traceWindowChannelLetter,
    perpetualGatingToggle,
    inputSelect,
    frameWindowKind,
    slotWindowKind,
    frameChannel,
    frameFormat,
    displayFormat,
    measurementWindowsHidden,
    popUp_isShown,
    tagsWnd_shownChannel,
    gtcsWnd_shownChannel,
    ccdfViewShown,
    [](int32_t kind, const char* text) { requestPopUp(kind, text); },
    restorePopUpArea,
    waitPopUpsClear,
    redrawTopPopUp,
    display_removeFullScreens,
    hideMeasurementWindows,
    display_restoreMeasurementWindows,
    display_drawRegisterPage,
    initialiseWindowState,
    initialise,
    display_attachObservers,
    returnToLocal,
    enterRemote,
    display_cableLengthSel,
    secureErase,
    setMeterLimitUnits,
    tamsel_measConfigStoreRefPoints,
    tamsel_updateScreens,
    SystemComms_PresetHostname,
    registerPageTag,
    display_entryPrefixCode,
    resetPendingFlag,
    keyboard,
    tamsel_acqTraceSetupGetUnits,
    hiddenTableMenu,
    activeWindow,
    editedParameter,
    editedElement,
    setEntryPrefixCode,
    setFrameChannel,
    measSetupScreen_oldMeasMode,
    setFrequencyChannel,
    display_setUpNormalisedFrequency,
    saveCurrentIState,
    acqTraceSetup_drawField,
    tamsel_synchronizeSmallTraceSetupWindow,
    entryRecord,
    unitsSuffix,
    sensorCalTablesMenu,
    display_backlightUpdate,
    displayTask,
    display_RestartNetworkPopup,
    display_endShownSelfTest,
    display_destroySelfTestBanners,
    ccdfChannelTraceOn,
    screenOwner,
    refreshDisplayTypeMenu,
    display_redrawGtcsTraceFields,
};

}  // namespace

void display_installPort() { displayPort_install(&kPort); }
