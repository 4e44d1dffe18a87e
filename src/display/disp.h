// The display object (`display`) and the front-panel window state (`fpWindows`): the keyboard,
// the display operations other subsystems call, the measurement windows at the four positions,
// the per-position item-update bits, and the tags of the static screen that display_create
// builds once at the start of the front-panel task.
//
// Fields that other tasks write while the display task reads them (itemUpdates, pendingIst with
// infoPending, resetPending, remoteState, the final-measurement sequence) are atomics; each single
// change of them is atomic. Everything else is written by the front-panel task at creation and by
// the display task afterwards.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/semaphores.h"
#include "src/display/wndformat.h"
#include "src/drivers/keyboard.h"

struct MemMgr;
struct Is_IdStruct;
struct observer;
struct measWnd;
struct fifo_buffer;
struct measSelectWnd;
struct inputSettingsWnd;
struct gateWnd;
struct presetWnd;
struct traceSetupWnd;
struct ccdfTableExpWnd;
struct ccdfTableFullWnd;
struct MarkerCCDFWnd;
struct FullGraphCCDFWnd;
struct fullTraceWnd;
struct tagsWnd;
struct gtcsWnd;
struct Fp2_AFData;

constexpr int NUMBER_OF_WINDOWS = 4;
constexpr int NUMBER_OF_WINDOW_ITEM_UPDATES = 11;

struct key3D {
  int16_t window;
  int16_t leftBottom;
  int16_t rightTop;
  int16_t leftBottomPoints[5][2];
  int16_t rightTopPoints[5][2];
  int16_t label;
  uint8_t state;
};

struct fp_windows {
  // The screen format, the frames' formats and feeds and whether the measurement windows are
  // shown, which other tasks read through the display port while the display lays them out.
  std::atomic<int32_t> displayFormat;
  int32_t activeWindow;
  std::atomic<int32_t> windowFormat[2];
  int32_t selectedMeas[2];
  std::atomic<int32_t> traceFeed[2];
  std::atomic<uint8_t> presetPending;
  std::atomic<uint8_t> measWindowsShown;
  int16_t titleText;
  int16_t keyLabelText;
  int16_t titleArea;
  int16_t keyLabelArea;
  key3D keys[4];
  int16_t versionPage, versionModel, versionSerial, versionSystem;
  // The register list and the self-test page (src/display/fullscreens.h).
  int16_t registerPage, regHeader, regName[10], regStatus[10];
  int16_t selfTestPage, selfTestNote1, selfTestNote2;
  int16_t statusTalk, statusListen, statusSrq, statusRemote, statusLocal, statusError, statusRx,
      statusTx;
  int16_t lcbIndicator;
  int16_t root;
  int16_t softkeyColumn, initialSoftkeyColumn, initialColumnText;
  int16_t statusStrip;
  int16_t cornerTop, cornerBottom;
  int16_t bottomStrip;
  int16_t errorBanner;
  // The editing state: the parameter an entry edits, its on/off companion and element, and the
  // values saved when the entry started (src/display/editing.h).
  const Is_IdStruct* editIst;
  const Is_IdStruct* editCompanionIst;
  uint16_t editIndex;
  int32_t wattsMultiplier;   // 0-12: 1000^(index - 6) at the start of a linear entry; 13 none
  double savedReal;
  int32_t savedInteger;
  int16_t savedShort;
  uint16_t savedFeed;
  uint32_t savedEnum;
  uint8_t savedFlag;
  int32_t freqChannel;   // the channel of the frequency entry
  void (*initialiseOp)(fp_windows* w);
};

struct display_struct {
  std::atomic<uint32_t> remoteState;
  std::atomic<uint8_t> resetPending;
  fp_Keyboard* keyboard;
  uint8_t keyActivity;
  uint8_t idleTicks;
  uint16_t brightness;
  uint8_t backlightStep, batteryStatusA, batteryStatusB;
  void (*initialise)(display_struct* d);
  void (*drawHorizontalLine)(void* display, int16_t x, int16_t y, int16_t length, int16_t colour);
  void (*drawVerticalLine)(void* display, int16_t x, int16_t y, int16_t length, int16_t colour);
  void (*drawString)(void* display, int16_t, int16_t, const char*, int16_t, int16_t);
  void (*eraseHorizontalLine)(void* display, int16_t x, int16_t y, int16_t length);
  void (*eraseVerticalLine)(void* display, int16_t x, int16_t y, int16_t length);
  void (*flashKey)(int key);
  void (*hideKey)(int key);
  void (*showKey)(int key);
  // Status conditions (src/display/conditions.h): callers use these or the functions.
  void (*setCondition)(display_struct* d, int condition, int channel);
  void (*clearCondition)(display_struct* d, int condition, int channel);
  int32_t (*backlightUp)(display_struct* d);
  int32_t (*backlightDown)(display_struct* d);
  void (*backlightUpdate)();
  ::measWnd* measWnd[NUMBER_OF_WINDOWS];
  ::measWnd* dummyWnd;
  ::measWnd* anlgWnd[2];
  ::measWnd* numWnd[2];
  ::measWnd* traceWnd[2];
  ::measWnd* dnumWnd[4];
  ::measWnd* ccdfTabWnd[2];
  ::measWnd* expWnd;
  ::measWnd* fullScrWnd;
  ::fullTraceWnd* fullTraceWnd;
  ::tagsWnd* tagsWnd;
  ::gtcsWnd* gtcsWnd;
  MarkerCCDFWnd* ccdfMarkerWnd;
  FullGraphCCDFWnd* ccdfFullWnd;
  ::ccdfTableExpWnd* ccdfTableExpWnd;
  ::ccdfTableFullWnd* ccdfTableFullWnd;
  ::measSelectWnd* measSelectWnd;
  ::inputSettingsWnd* inputSettingsWnd;
  ::gateWnd* gateWnd;
  ::presetWnd* presetWnd;
  ::traceSetupWnd* traceSetupWnd;
  uint8_t screenTest;
  uint8_t smallPanelOpen;
  uint8_t fullWidthOpen;
  ::observer* observer;
  void (*observerHook)(display_struct* d);
  void (*returnToInitialMenu)(display_struct* d);
  void (*postInfoUpdate)(display_struct* d, const Is_IdStruct* parameter);
  std::atomic<const Is_IdStruct*> pendingIst;
  std::atomic<uint8_t> infoPending;
  void (*cancelInfoUpdate)(display_struct* d);
  std::atomic<uint8_t> finalMeasIdle;
  std::atomic<uint8_t> finalMeasArmed;
  std::atomic<uint16_t> finalMeasCount;
  void (*markWindowItem)(display_struct* d, int position, int item);
  std::atomic<uint16_t> itemUpdates[NUMBER_OF_WINDOWS];
  std::atomic<const Is_IdStruct*> lastIst[NUMBER_OF_WINDOWS];
  uint16_t (*textWidth)(display_struct* d, int16_t font, const char* text);
  std::atomic<uint16_t> fullScreenOwner;   // written by whichever task lays the windows out
  // Kept while the preset list is shown, for its Cancel: the active function that was open with
  // its instances (null: none).
  const Fp2_AFData* savedAF;
  int16_t savedAFInstances[4];
  uint8_t savedAFInstanceCount;
};

extern display_struct* display;
extern fp_windows* fpWindows;
extern SEM_ID display_dl_sem;

// Bound of the wait for the splash to release the panel (10 s); a setting, so tests keep it short.
extern int displaySplashSyncTimeoutTicks;

display_struct* display_create(MemMgr* mm);
fp_windows* fpWindows_create();
// The engineering prefix a linear entry started with (fp_windows::wattsMultiplier; 13 none).
int display_entryPrefixCode();
void fpWindows_initialise(fp_windows* w);
void display_initialise(display_struct* d);
void display_markWindowItem(display_struct* d, int position, int item);
uint16_t display_textWidth(display_struct* d, int16_t font, const char* text);
void display_postInfoUpdate(display_struct* d, const Is_IdStruct* parameter);
void display_cancelInfoUpdate(display_struct* d);
void display_returnToInitialMenu(display_struct* d);
void display_flashKey(int key);
void display_hideKey(int key);
void display_showKey(int key);
void display_showVersionInfo();
void display_showVersionInfoDone();
void display_showQRCodeScreen();
int32_t display_backlightUp(display_struct* d);
int32_t display_backlightDown(display_struct* d);
void display_backlightUpdate();
int32_t display_initBacklight(display_struct* d);


// Debug print of the display application: logs only above threshold 1.
void display_debugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
