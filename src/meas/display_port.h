// The display's operations that the channels, the calculate windows, the SCPI handlers and the
// front-panel routines call, and the facts of the display they read. The display owns all of it:
// it installs its table when its object is made (display_create), and the front-panel task adds
// the screen manager's input-settings operations when it has built the screens. Until a table is
// installed (a program or test without the display) each operation does nothing and each query
// answers the neutral value given beside it.
//
// Any task may call these; each call reads the installed table once. An entry the installed table
// leaves null behaves as if no table were installed. Tables are never freed: install a table that
// lives for the rest of the program.
#pragma once
#include <atomic>
#include <cstdint>

struct Fp2_AFData;
struct Fp2_MenuData;
struct Fp2_SuffixData;
struct Is_IdStruct;
struct fp_Keyboard;

// How the trace views take a trace setting of a channel. The first shown view: its trace fields
// redrawn; the channel's applied start and length given to it, then redrawn (range); or the start
// and length only, nothing redrawn (span). Or the full-width trace's and the marker tags' fields
// redrawn whether shown or not (bothViews).
enum class TraceViewRefresh : int { fields, range, span, bothViews };

// The active-function records of the front-panel description that the entry routines look at.
enum class EntryRecord : int {
  displayOffset,
  Offset,
  anaMax,
  anaMin,
  traceMax_W,
  traceMin_W,
  calcLimMax,
  calcLimMin,
  calFacChA,
  calFacChB,
  refCalFacChA,
  refCalFacChB,
  dutyCycle,
  trigHysteresis,
  trigLevel,
  recorderMax,
  recorderMin,
  fpUnits,
  count
};

struct DisplayPort {
  // Status conditions: code, channel 0..1 (or measurement window 0..3 for the window codes).
  void (*setCondition)(int condition, int channel);
  void (*clearCondition)(int condition, int channel);
  // Item 0..10 of the measurement window at position 0..3 is redrawn at the next pass.
  void (*markWindowItem)(int position, int item);
  // The information fields that show a parameter are redrawn.
  void (*infoWindowUpdate)(const Is_IdStruct* parameter);
  // The measurement window at position 0..3 is redrawn with the function its window has.
  void (*measurementUpdate)(int position);
  // The function annotation of the window at position 0..3.
  void (*setWindowFunction)(int position, int32_t function);
  // Display window (frame) 0 upper or 1 lower takes a format (IST_disp_wind_form codes).
  void (*setWindowFormat)(int frame, int32_t format);
  // The screen format (IST_displayFormat: 0 windowed, 1 expanded, 2 full screen).
  void (*setDisplayFormat)(int32_t format);
  // The trace goes from the frame's selected position.
  void (*removeTraceWindow)(int frame);
  void (*hideMeasurement)(int position);
  // The measurement-select window shows a window's new feeds.
  void (*measSelectUpdateFeed)(int window);
  // The trace views of a channel after a trace setting.
  void (*refreshTraceViews)(int channel, TraceViewRefresh form);
  // The marker-tags and gate/trace-cursor windows close (restore: the measurement windows
  // come back).
  void (*tagsWindowClose)(int restore);
  void (*gtcsWindowClose)(int restore);
  void (*tagsWindowSetGateNumber)(int gate);
  void (*gtcsWindowSetGateNumber)(int gate);
  void (*tagsWindowSetEditingMode)(int mode);
  void (*tagsWindowSelectCursor)(int cursor);
  // The soft keys go back to the initial menu.
  void (*returnToInitialMenu)();
  // The soft-key labels that show a parameter are redrawn.
  void (*softKeyRefresh)(const Is_IdStruct* parameter);
  // The measurement windows are redrawn at the next pass.
  void (*refresh)();
  // The message pane, the limit indicators (5 upper fail, 6 lower fail) and the no-reading mark
  // of the display window at position 0..3.
  void (*showMessagePane)(int position);
  void (*hideMessagePane)(int position);
  void (*redrawMessage)(int position, const char* line1, const char* line2);
  void (*showIndicator)(int position, int indicator);
  void (*hideIndicator)(int position, int indicator);
  void (*showNoReading)(int position);
  // A channel's CCDF acquisition started (running) or stopped.
  void (*ccdfRunStateChanged)(int channel, bool running);
  // The trace window at position 0..3 reads its frame's new feed; the frame's channel letter.
  void (*traceFeedChangeRequest)(int position);
  void (*traceWindowChannelLetter)(int frame, int feed);
  void (*perpetualGatingToggle)(int channel, int gate, int state);
  // The input-select request of window 0..3 for a function: true when the window took it
  // (neutral: false).
  bool (*inputSelectRequest)(int32_t function, int window);

  // Kind of the measurement window frame 0 or 1 shows: 2 analog meter, 4 trace, else numeric
  // (neutral: 0).
  int (*frameWindowKind)(int frame);
  // Kind of the measurement window at position 0..3, as frameWindowKind: a position its frame
  // does not show holds the dummy (neutral: 0).
  int (*slotWindowKind)(int position);
  // The channel (feed) frame 0 or 1 shows: 0 A, 1 B (neutral: A above, B below).
  int (*frameChannel)(int frame);
  // The format of frame 0 or 1 (neutral: 0, digital).
  int32_t (*frameFormat)(int frame);
  // The screen format (neutral: 0, windowed).
  int32_t (*displayFormat)();
  // The measurement windows are hidden behind another screen (neutral: false).
  bool (*measurementWindowsHidden)();
  // The pop-up manager shows a pop-up (neutral: false).
  bool (*popUpShown)();
  // The channel the marker-tags (gate/trace-cursor) window is open for; -1 closed (neutral).
  int (*tagsWindowChannel)();
  int (*gtcsWindowChannel)();
  // View 0 expanded CCDF table, 1 full-screen table, 2 CCDF marker window, 3 full-screen
  // graph is shown (neutral: false).
  bool (*ccdfViewShown)(int view);

  // A pop-up of a kind with its text is queued; the one shown is cleared.
  void (*requestPopUp)(int32_t kind, const char* text);
  void (*restorePopUpArea)();
  // Waits until the pop-up manager shows none.
  void (*waitPopUpsClear)();
  // The pop-up on top shows a new text.
  void (*redrawTopPopUp)(const char* text);
  // The full screens close; the measurement windows hide behind a screen of an owner (a tag,
  // -1 none) and come back.
  void (*removeFullScreens)();
  void (*hideMeasurementWindows)(int owner);
  void (*restoreMeasurementWindows)();
  // The register page is redrawn.
  void (*drawRegisterPage)();
  // The reset's display steps: the front-panel window state, the display object and the
  // parameter observers go back to their start.
  void (*initialiseWindowState)();
  void (*initialise)();
  void (*attachObservers)();
  // The display takes the return to local: true when it did (neutral: false).
  bool (*returnToLocal)();
  // From local to remote: the keys locked but the local key, the remote indicator on, the
  // display shown remote.
  void (*enterRemote)();
  // The long-cable indicator follows the cable-length option.
  void (*cableLengthSelected)(int option);
  // The secure erase with its pop-ups: 1 done, 0 failed (neutral: -1, no display).
  int (*secureErase)();
  // An open meter-limit entry takes a unit (0 dBm, 1 W, 2 dB, 3 %).
  void (*setMeterLimitUnits)(int32_t units);
  // The measurement configuration screen keeps its reference points.
  void (*storeMeasConfigRefPoints)();
  // The screens redraw with the state.
  void (*updateScreens)();
  // The remote-interface settings take the default host name: 0 stored (neutral: -1, none).
  int (*presetHostname)();

  // The tag of the register page (neutral: -1).
  int (*registerPageTag)();
  // The engineering prefix a linear entry started with (neutral: 13, none).
  int (*entryPrefixCode)();
  // The display's flag that a reset is under way (neutral: null, no display task to wait for).
  std::atomic<uint8_t>* (*resetPendingFlag)();
  // The front-panel keyboard (neutral: null).
  fp_Keyboard* (*keyboard)();
  // The trace units the acquisition and trace set-up form holds for channel 0 or 1: 0 W,
  // 1 dBm (neutral: -1, no form).
  int (*acqTraceSetupUnits)(int channel);
  // The hidden menu of the cal-factor (false) or offset (true) table editor (neutral: null).
  const Fp2_MenuData* (*hiddenTableMenu)(bool offsetTables);

  // The front-panel entry state. The window position 0..3 the keys act on (neutral: -1, none).
  int (*activeWindow)();
  // The parameter a linear entry edits and its element (neutral: null and 0, no entry).
  const Is_IdStruct* (*editedParameter)();
  int (*editedElement)();
  // A linear entry goes on with another engineering prefix code (0..12, 13 none).
  void (*setEntryPrefixCode)(int code);
  // Frame 0 or 1 shows a new feed from now on (its trace window follows at the change request).
  void (*setFrameChannel)(int frame, int feed);
  // The mode the measurement set-up screen held for line 0 or 1 before its last change
  // (neutral: -1, no screen).
  int32_t (*oldMeasMode)(int line);
  // A frequency entry for channel 0 or 1 starts: the channel, its normalised frequency, and the
  // parameter's value kept to come back to.
  void (*setFrequencyChannel)(int channel);
  void (*setUpNormalisedFrequency)(int channel);
  void (*saveCurrentIState)(const Is_IdStruct* parameter, int index);
  // The trace set-up form redraws a field (0 upper, 1 lower, 2 y scale); the small trace set-up
  // panel follows new units.
  void (*drawTraceSetupField)(int field);
  void (*synchronizeSmallTraceSetup)();
  // A record of the front-panel description (neutral: null, never matching).
  const Fp2_AFData* const* (*entryRecord)(EntryRecord record);
  // The suffix of a meter unit: 0 dBm, 1 W, 2 dB, 3 % (neutral: null).
  const Fp2_SuffixData* (*unitsSuffix)(int units);
  // The sensor's cal-factor tables menu (neutral: null).
  const Fp2_MenuData* (*sensorCalTablesMenu)();
  // The backlight follows its mode.
  void (*backlightUpdate)();
  // The display task's id (neutral: 0, no task yet).
  int (*displayTask)();
  // The front panel's notice of a network restart.
  void (*restartNetworkPopUp)();
  // The self test ends when the soft keys show its result (one of its termination menus).
  void (*endShownSelfTest)();
  // The self-test page's two banner lines are destroyed.
  void (*destroySelfTestBanners)();
  // A newly connected channel's CCDF curve is switched on in the CCDF marker window, when it is
  // shown, and in the full CCDF graph (which shows it when it next opens).
  void (*ccdfChannelTraceOn)(int channel);
  // The tag of the screen that owns the display while the measurement windows are hidden
  // (neutral: 0, none).
  int (*screenOwner)();
  // When the soft keys show the display-type menu, its keys are redrawn.
  void (*refreshDisplayTypeMenu)();
  // The gate/trace-control window, when it is shown for channel 0 or 1, redraws its trace fields.
  void (*redrawGtcsTraceFields)(int channel);
};

// The screen manager's input-settings screen, which the front-panel task installs.
struct ScreenPort {
  bool (*inputSettingsCurrent)();   // neutral: false
  // Its refresh, only while it is current.
  void (*refreshInputSettingsWindow)();
  // Its range-setting flag of channel 0 or 1.
  void (*setInputSettingsRangeFlag)(int channel, int flag);
  // The current form screen is hidden.
  void (*removeCurrentScreen)();
};

// Installs a table (null: none). Safe from any task.
void displayPort_install(const DisplayPort* port);
void displayPort_installScreens(const ScreenPort* port);
const DisplayPort* displayPort_installed();
const ScreenPort* displayPort_installedScreens();

void displayPort_setCondition(int condition, int channel);
void displayPort_clearCondition(int condition, int channel);
void displayPort_markWindowItem(int position, int item);
void displayPort_infoWindowUpdate(const Is_IdStruct* parameter);
void displayPort_measurementUpdate(int position);
void displayPort_setWindowFunction(int position, int32_t function);
void displayPort_setWindowFormat(int frame, int32_t format);
void displayPort_setDisplayFormat(int32_t format);
void displayPort_removeTraceWindow(int frame);
void displayPort_hideMeasurement(int position);
void displayPort_measSelectUpdateFeed(int window);
void displayPort_refreshTraceViews(int channel, TraceViewRefresh form);
void displayPort_ccdfChannelTraceOn(int channel);
void displayPort_tagsWindowClose(int restore);
void displayPort_gtcsWindowClose(int restore);
void displayPort_tagsWindowSetGateNumber(int gate);
void displayPort_gtcsWindowSetGateNumber(int gate);
void displayPort_tagsWindowSetEditingMode(int mode);
void displayPort_tagsWindowSelectCursor(int cursor);
void displayPort_returnToInitialMenu();
void displayPort_softKeyRefresh(const Is_IdStruct* parameter);
void displayPort_refresh();
void displayPort_showMessagePane(int position);
void displayPort_hideMessagePane(int position);
void displayPort_redrawMessage(int position, const char* line1, const char* line2);
void displayPort_showIndicator(int position, int indicator);
void displayPort_hideIndicator(int position, int indicator);
void displayPort_showNoReading(int position);
void displayPort_ccdfRunStateChanged(int channel, bool running);
void displayPort_traceFeedChangeRequest(int position);
void displayPort_traceWindowChannelLetter(int frame, int feed);
void displayPort_perpetualGatingToggle(int channel, int gate, int state);
bool displayPort_inputSelectRequest(int32_t function, int window);

int displayPort_frameWindowKind(int frame);
// A position outside 0..3 reads 0.
int displayPort_slotWindowKind(int position);
int displayPort_frameChannel(int frame);
int32_t displayPort_frameFormat(int frame);
int32_t displayPort_displayFormat();
bool displayPort_measurementWindowsHidden();
bool displayPort_popUpShown();
int displayPort_tagsWindowChannel();
int displayPort_gtcsWindowChannel();
bool displayPort_ccdfViewShown(int view);

void displayPort_requestPopUp(int32_t kind, const char* text);
void displayPort_restorePopUpArea();
void displayPort_waitPopUpsClear();
void displayPort_redrawTopPopUp(const char* text);
void displayPort_removeFullScreens();
void displayPort_hideMeasurementWindows(int owner);
void displayPort_restoreMeasurementWindows();
void displayPort_drawRegisterPage();
void displayPort_initialiseWindowState();
void displayPort_initialise();
void displayPort_attachObservers();
bool displayPort_returnToLocal();
void displayPort_enterRemote();
void displayPort_cableLengthSelected(int option);
int displayPort_secureErase();
void displayPort_setMeterLimitUnits(int32_t units);
void displayPort_storeMeasConfigRefPoints();
void displayPort_updateScreens();
int displayPort_presetHostname();

int displayPort_registerPageTag();
int displayPort_entryPrefixCode();
std::atomic<uint8_t>* displayPort_resetPendingFlag();
fp_Keyboard* displayPort_keyboard();
int displayPort_acqTraceSetupUnits(int channel);
const Fp2_MenuData* displayPort_hiddenTableMenu(bool offsetTables);

int displayPort_activeWindow();
const Is_IdStruct* displayPort_editedParameter();
int displayPort_editedElement();
void displayPort_setEntryPrefixCode(int code);
void displayPort_setFrameChannel(int frame, int feed);
int32_t displayPort_oldMeasMode(int line);
void displayPort_setFrequencyChannel(int channel);
void displayPort_setUpNormalisedFrequency(int channel);
void displayPort_saveCurrentIState(const Is_IdStruct* parameter, int index);
void displayPort_drawTraceSetupField(int field);
void displayPort_synchronizeSmallTraceSetup();
const Fp2_AFData* const* displayPort_entryRecord(EntryRecord record);
const Fp2_SuffixData* displayPort_unitsSuffix(int units);
const Fp2_MenuData* displayPort_sensorCalTablesMenu();
void displayPort_backlightUpdate();
int displayPort_displayTask();
void displayPort_restartNetworkPopUp();
void displayPort_endShownSelfTest();
void displayPort_destroySelfTestBanners();
int displayPort_screenOwner();
void displayPort_refreshDisplayTypeMenu();
void displayPort_redrawGtcsTraceFields(int channel);

bool displayPort_inputSettingsCurrent();
void displayPort_refreshInputSettingsWindow();
void displayPort_setInputSettingsRangeFlag(int channel, int flag);
void displayPort_removeCurrentScreen();
