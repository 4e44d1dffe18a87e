/*
 * Creates the text-form screens, shows, hides, redraws and deletes them, and passes calls from
 * other tasks on to them. Each screen gets its parameter collection from powerAppParams when it is
 * built, and each show or hide reads the window number afresh. One recursive lock guards the
 * manager, because its methods call each other while holding it. The tamsel_ functions at the end
 * do nothing while tamselDisplays is null; several of them only try the lock, since waiting there
 * could leave two tasks blocked on each other.
 */
#include "src/display/tamselScreens/TamselDisplays.h"

#include <chrono>
#include <thread>

#include "framework/logging.h"
#include "gui/widgets/popupEnum.h"
#include "src/display/ccdftablewnd.h"
#include "src/display/smalltracewnds.h"
#include "src/display/tamselScreens/AcqTraceSetupScreen.h"
#include "src/display/tamselScreens/InputSettingsScreen.h"
#include "src/display/tamselScreens/MeasConfigScreen.h"
#include "src/display/tamselScreens/MeasSetupScreen.h"
#include "src/display/tamselScreens/OffsetScreen.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/SmallCCDFScreen.h"
#include "src/display/tamselScreens/smallCCDFTexts.h"
#include "src/display/tamselScreens/SmallTraceSetupScreen.h"
#include "src/display/tamselScreens/SystemRemoteInterfacesAutoIpScreen.h"
#include "src/display/tamselScreens/SystemRemoteInterfacesDhcpScreen.h"
#include "src/display/tamselScreens/SystemRemoteInterfacesManualScreen.h"
#include "src/display/tamselScreens/SystemRemoteInterfacesScreen.h"
#include "src/display/tamselScreens/TextGatesSetupScreen.h"
#include "src/meas/saverecall.h"
#include "src/fpanel/fplp.h"

// The constructor does not assign this, so the code that creates the manager has to. The tamsel_
// functions copy it into a local and test it first.
TamselDisplays* tamselDisplays = nullptr;

// The lock is built on first use, so it is ready whenever the first caller comes. It must stay
// recursive: synchronizeParameters, for example, holds it while calling twelve methods that each
// take it again.
std::recursive_mutex& tamsel_lock() {
  static std::recursive_mutex lock;
  return lock;
}

// Tries at once, then about every millisecond until the time is up, as a plain recursive mutex has
// no timed wait. A wait of 0 leaves just the first try. The returned guard may not own the lock,
// so the caller must test owns_lock before touching a screen.
std::unique_lock<std::recursive_mutex> tamsel_tryLock(std::chrono::milliseconds wait) {
  std::unique_lock<std::recursive_mutex> g(tamsel_lock(), std::try_to_lock);
  for (auto until = std::chrono::steady_clock::now() + wait;
       !g.owns_lock() && std::chrono::steady_clock::now() < until;) {
    // The pause leaves the processor to the task that holds the lock. The loop ends as soon as the
    // lock is owned, which matters because try_lock on a guard that already owns its mutex throws.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g.try_lock();
  }
  return g;
}

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
// Reads the number at each call, so a changed window variable takes effect with the next show or
// hide. A null pointer gives 0.
int16_t windowOf(int16_t* window) { return window != nullptr ? *window : 0; }

// The manager for a caller in a measurement or connection task: a task holding the manager may
// be waiting for that caller's channel, so the lock is only tried for a short while.
std::unique_lock<std::recursive_mutex> briefly() {
  // After about 200 ms without success the miss is logged and a guard without the lock is
  // returned. Both users test it and then leave the screen alone.
  std::unique_lock<std::recursive_mutex> g = tamsel_tryLock(std::chrono::milliseconds(200));
  if (!g.owns_lock()) corvid1_printf(2, "TamselDisplays: busy, input settings form left to its own check\n");
  return g;
}
}  // namespace

// ---- the small trace set-up and CCDF panels (create form A, show form A, hide form A); the
// trace panel is re-synchronized by a draw, the CCDF panel by its texts and form ----
#define TAMSEL_PANEL(Name, member, Class, params, window, syncOp)                                        \
  void TamselDisplays::create##Name##Window() {                                                        \
    Guard g(tamsel_lock());                                                                            \
    member = new Class(powerAppParams != nullptr ? powerAppParams->params : nullptr);                  \
    tamsel::createFormA(member, windowOf(&window));                                                    \
  }                                                                                                    \
  void TamselDisplays::show##Name##Window() {                                                          \
    Guard g(tamsel_lock());                                                                            \
    if (member != nullptr) tamsel::showFormA(member, windowOf(&window));                               \
  }                                                                                                    \
  void TamselDisplays::hide##Name##Window() {                                                          \
    Guard g(tamsel_lock());                                                                            \
    if (member != nullptr) tamsel::hideFormA(windowOf(&window));                                       \
  }                                                                                                    \
  void TamselDisplays::synchronize##Name##Window() {                                                   \
    Guard g(tamsel_lock());                                                                            \
    if (member != nullptr) member->syncOp();                                                           \
  }                                                                                                    \
  void TamselDisplays::draw##Name##Window() {                                                          \
    Guard g(tamsel_lock());                                                                            \
    if (member != nullptr) member->draw();                                                             \
  }                                                                                                    \
  void TamselDisplays::close##Name##Window() {                                                         \
    Guard g(tamsel_lock());                                                                            \
    if (member != nullptr) member->close();                                                            \
  }

// Each use expands into six methods whose names are pasted together, such as
// createSmallTraceSetupWindow, so a search for the full name finds only callers and declarations.
// The last argument is the method that synchronize calls: for the trace panel it is draw, so
// synchronizing and drawing do the same there.
TAMSEL_PANEL(SmallTraceSetup, smallTraceSetupScreen, SmallTraceSetupScreen, smallTraceSetupParams,
             smallTraceSetupWindow, draw)
TAMSEL_PANEL(SmallCCDF, smallCCDFScreen, SmallCCDFScreen, smallCCDFParams, smallCCDFWindow, synchronizeParameters)
#undef TAMSEL_PANEL

// ---- the remote-interface screens, on the one remote-interface collection: all four created in
// form B; the main screen shown in form D and hidden in form B, the DHCP, AutoIP and manual
// screens shown in form C and hidden in form A (the measurement windows stay hidden for the
// way back to the main screen) ----
#define TAMSEL_REMOTE_SCREEN(Name, member, Class, window, showForm, hideForm)                    \
  void TamselDisplays::create##Name##Window() {                                                 \
    Guard g(tamsel_lock());                                                                     \
    member = new Class(powerAppParams != nullptr ? powerAppParams->systemRemoteInterfacesParams \
                                                 : nullptr);                                   \
    tamsel::createFormB(member, windowOf(&window));                                             \
  }                                                                                             \
  void TamselDisplays::show##Name##Window() {                                                   \
    Guard g(tamsel_lock());                                                                     \
    if (member != nullptr) tamsel::showForm(member, windowOf(&window));                         \
  }                                                                                             \
  void TamselDisplays::hide##Name##Window() {                                                   \
    Guard g(tamsel_lock());                                                                     \
    if (member != nullptr) tamsel::hideForm(windowOf(&window));                                 \
  }                                                                                             \
  void TamselDisplays::synchronize##Name##Window() {                                            \
    Guard g(tamsel_lock());                                                                     \
    if (member != nullptr) member->synchronizeParameters();                                     \
  }                                                                                             \
  void TamselDisplays::draw##Name##Window() {                                                   \
    Guard g(tamsel_lock());                                                                     \
    if (member != nullptr) member->draw();                                                      \
  }                                                                                             \
  void TamselDisplays::close##Name##Window() {                                                  \
    Guard g(tamsel_lock());                                                                     \
    if (member != nullptr) member->close();                                                     \
  }

TAMSEL_REMOTE_SCREEN(SystemRemoteInterfaces, systemRemoteInterfacesScreen, SystemRemoteInterfacesScreen,
                     systemRemoteInterfacesWindow, showFormD, hideFormB)
TAMSEL_REMOTE_SCREEN(SystemRemoteInterfacesDhcp, systemRemoteInterfacesDhcpScreen, SystemRemoteInterfacesDhcpScreen,
                     systemRemoteInterfacesDhcpWindow, showFormC, hideFormA)
TAMSEL_REMOTE_SCREEN(SystemRemoteInterfacesAutoIp, systemRemoteInterfacesAutoIpScreen,
                     SystemRemoteInterfacesAutoIpScreen, systemRemoteInterfacesAutoIpWindow, showFormC, hideFormA)
TAMSEL_REMOTE_SCREEN(SystemRemoteInterfacesManual, systemRemoteInterfacesManualScreen,
                     SystemRemoteInterfacesManualScreen, systemRemoteInterfacesManualWindow, showFormC, hideFormA)
#undef TAMSEL_REMOTE_SCREEN

// ---- measurement set-up (create form B, show form D, hide form B) ----
void TamselDisplays::createMeasSetupWindow() {
  Guard g(tamsel_lock());
  // Without powerAppParams the screen is still built, with a null collection. The other methods
  // test only the screen pointer, so the screen itself has to cope with missing parameters. The
  // same holds for the create methods below.
  MeasSetupParameters* p = powerAppParams != nullptr ? powerAppParams->measSetupParams : nullptr;
  measSetupScreen = new MeasSetupScreen(p);
  tamsel::createFormB(measSetupScreen, windowOf(&measSetupWindow));
}
void TamselDisplays::showMeasSetupWindow() {
  Guard g(tamsel_lock());
  if (measSetupScreen != nullptr) tamsel::showFormD(measSetupScreen, windowOf(&measSetupWindow), false);
}
void TamselDisplays::hideMeasSetupWindow() {
  Guard g(tamsel_lock());
  // The screen pointer is tested only to learn whether the form was created; the hide itself needs
  // just the window number.
  if (measSetupScreen != nullptr) tamsel::hideFormB(windowOf(&measSetupWindow));
}
void TamselDisplays::synchronizeMeasSetupWindow() {
  Guard g(tamsel_lock());
  // Has the screen take over the parameter values again, whereas drawMeasSetupWindow only asks for
  // a redraw.
  if (measSetupScreen != nullptr) measSetupScreen->synchronizeParameters();
}
void TamselDisplays::drawMeasSetupWindow() {
  Guard g(tamsel_lock());
  if (measSetupScreen != nullptr) measSetupScreen->draw();
}
void TamselDisplays::closeMeasSetupWindow() {
  Guard g(tamsel_lock());
  if (measSetupScreen != nullptr) measSetupScreen->close();
}

// ---- measurement configuration (create form B, show form D, hide form B) ----
void TamselDisplays::createMeasConfigWindow() {
  Guard g(tamsel_lock());
  MeasConfigParameters* p = powerAppParams != nullptr ? powerAppParams->measConfigParams : nullptr;
  measConfigScreen = new MeasConfigScreen(p);
  tamsel::createFormB(measConfigScreen, windowOf(&measConfigWindow));
}
void TamselDisplays::showMeasConfigWindow() {
  Guard g(tamsel_lock());
  if (measConfigScreen != nullptr) tamsel::showFormD(measConfigScreen, windowOf(&measConfigWindow), false);
}
void TamselDisplays::hideMeasConfigWindow() {
  Guard g(tamsel_lock());
  if (measConfigScreen != nullptr) tamsel::hideFormB(windowOf(&measConfigWindow));
}
// Reached from synchronizeParameters and from tamsel_synchronizeMeasConfigWindow. Both already
// hold the lock, so this takes it a second time in the same task.
void TamselDisplays::synchronizeMeasConfigWindow() {
  Guard g(tamsel_lock());
  if (measConfigScreen != nullptr) measConfigScreen->synchronizeParameters();
}
void TamselDisplays::drawMeasConfigWindow() {
  Guard g(tamsel_lock());
  if (measConfigScreen != nullptr) measConfigScreen->draw();
}
void TamselDisplays::closeMeasConfigWindow() {
  Guard g(tamsel_lock());
  if (measConfigScreen != nullptr) measConfigScreen->close();
}

// ---- input settings (create form A, show form A, hide form A) ----
void TamselDisplays::createInputSettingsWindow() {
  Guard g(tamsel_lock());
  InputSettingsParamCollection* p = powerAppParams != nullptr ? powerAppParams->inputSettingsParams : nullptr;
  inputSettingsScreen = new InputSettingsScreen(p);
  tamsel::createFormA(inputSettingsScreen, windowOf(&inputSettingsWindow));
}
void TamselDisplays::showInputSettingsWindow() {
  Guard g(tamsel_lock());
  if (inputSettingsScreen != nullptr) tamsel::showFormA(inputSettingsScreen, windowOf(&inputSettingsWindow));
}
void TamselDisplays::hideInputSettingsWindow() {
  Guard g(tamsel_lock());
  if (inputSettingsScreen != nullptr) tamsel::hideFormA(windowOf(&inputSettingsWindow));
}
void TamselDisplays::synchronizeInputSettingsWindow() {
  Guard g(tamsel_lock());
  if (inputSettingsScreen != nullptr) inputSettingsScreen->synchronizeParameters();
}
// Redraws and leaves the focus where it is; refreshInputSettingsWindow is the variant that also
// returns to the default field.
void TamselDisplays::drawInputSettingsWindow() {
  Guard g(tamsel_lock());
  if (inputSettingsScreen != nullptr) inputSettingsScreen->draw();
}
void TamselDisplays::closeInputSettingsWindow() {
  Guard g(tamsel_lock());
  if (inputSettingsScreen != nullptr) inputSettingsScreen->close();
}

// ---- offset (create form A, show form A, hide form A) ----
void TamselDisplays::createOffsetWindow() {
  Guard g(tamsel_lock());
  OffsetParamCollection* p = powerAppParams != nullptr ? powerAppParams->offsetParams : nullptr;
  offsetScreen = new OffsetScreen(p);
  tamsel::createFormA(offsetScreen, windowOf(&offsetWindow));
}
void TamselDisplays::showOffsetWindow() {
  Guard g(tamsel_lock());
  if (offsetScreen != nullptr) tamsel::showFormA(offsetScreen, windowOf(&offsetWindow));
}
void TamselDisplays::hideOffsetWindow() {
  Guard g(tamsel_lock());
  if (offsetScreen != nullptr) tamsel::hideFormA(windowOf(&offsetWindow));
}
void TamselDisplays::synchronizeOffsetWindow() {
  Guard g(tamsel_lock());
  if (offsetScreen != nullptr) offsetScreen->synchronizeParameters();
}
void TamselDisplays::drawOffsetWindow() {
  Guard g(tamsel_lock());
  if (offsetScreen != nullptr) offsetScreen->draw();
}
// Hides the form first, while the screen is still open, and then closes it. The nested hide takes
// the lock again, which would block forever with a plain mutex.
void TamselDisplays::closeOffsetWindow() {
  Guard g(tamsel_lock());
  if (offsetScreen == nullptr) return;
  hideOffsetWindow();
  offsetScreen->close();
}

// ---- gate set-up (create form A, show form A, hide form A) ----
void TamselDisplays::createTextualGatesSetupWindow() {
  Guard g(tamsel_lock());
  TextGatesParamCollection* p = powerAppParams != nullptr ? powerAppParams->textGatesParams : nullptr;
  textGatesSetupScreen = new TextGatesSetupScreen(p);
  tamsel::createFormA(textGatesSetupScreen, windowOf(&textualGatesSetupWindow));
}
void TamselDisplays::showTextualGatesSetupWindow() {
  Guard g(tamsel_lock());
  if (textGatesSetupScreen != nullptr) tamsel::showFormA(textGatesSetupScreen, windowOf(&textualGatesSetupWindow));
}
void TamselDisplays::hideTextualGatesSetupWindow() {
  Guard g(tamsel_lock());
  if (textGatesSetupScreen != nullptr) tamsel::hideFormA(windowOf(&textualGatesSetupWindow));
}
void TamselDisplays::synchronizeTextualGatesSetupWindow() {
  Guard g(tamsel_lock());
  if (textGatesSetupScreen != nullptr) textGatesSetupScreen->synchronizeParameters();
}
void TamselDisplays::drawTextualGatesSetupWindow() {
  Guard g(tamsel_lock());
  if (textGatesSetupScreen != nullptr) textGatesSetupScreen->draw();
}
// Keeps the order of closeOffsetWindow: hide, then close, both under one hold of the lock so that
// no other task can show the form in between.
void TamselDisplays::closeTextualGatesSetupWindow() {
  Guard g(tamsel_lock());
  if (textGatesSetupScreen == nullptr) return;
  hideTextualGatesSetupWindow();
  textGatesSetupScreen->close();
}
// ---- acquisition/trace set-up (create form A, show form A with the default field set again, hide
// form A) ----
void TamselDisplays::createAcqTraceSetupWindow() {
  Guard g(tamsel_lock());
  AcqTraceSetupParamCollection* p = powerAppParams != nullptr ? powerAppParams->acqTraceSetupParams : nullptr;
  acqTraceSetupScreen = new AcqTraceSetupScreen(p);
  tamsel::createFormA(acqTraceSetupScreen, windowOf(&acqTraceSetupWindow));
}
void TamselDisplays::showAcqTraceSetupWindow() {
  Guard g(tamsel_lock());
  // The true asks for the default field on every show, so the form does not reopen on the field
  // that was last in use.
  if (acqTraceSetupScreen != nullptr) tamsel::showFormA(acqTraceSetupScreen, windowOf(&acqTraceSetupWindow), true);
}
void TamselDisplays::hideAcqTraceSetupWindow() {
  Guard g(tamsel_lock());
  if (acqTraceSetupScreen != nullptr) tamsel::hideFormA(windowOf(&acqTraceSetupWindow));
}
void TamselDisplays::synchronizeAcqTraceSetupWindow() {
  Guard g(tamsel_lock());
  if (acqTraceSetupScreen != nullptr) acqTraceSetupScreen->synchronizeParameters();
}
void TamselDisplays::drawAcqTraceSetupWindow() {
  Guard g(tamsel_lock());
  if (acqTraceSetupScreen != nullptr) acqTraceSetupScreen->draw();
}
void TamselDisplays::closeAcqTraceSetupWindow() {
  Guard g(tamsel_lock());
  if (acqTraceSetupScreen != nullptr) acqTraceSetupScreen->close();
}

// powerAppParams must be filled before this runs: each create method reads its collection just
// once, and nothing here binds a screen to its parameters later. The lock is held for the whole
// build, so a task that needs the manager waits until all the screens exist.
TamselDisplays::TamselDisplays() {
  Guard g(tamsel_lock());
  createInputSettingsWindow();
  createTextualGatesSetupWindow();
  createOffsetWindow();
  createAcqTraceSetupWindow();
  createSmallTraceSetupWindow();
  createSystemRemoteInterfacesWindow();
  createSystemRemoteInterfacesDhcpWindow();
  createSystemRemoteInterfacesAutoIpWindow();
  createSystemRemoteInterfacesManualWindow();
  createMeasSetupWindow();
  createMeasConfigWindow();
  // Set only after the measurement configuration screen has been created. The function tests
  // tamselDisplays as well, so a recall that comes before that pointer is assigned has no effect.
  saveRecall_measConfigRefresh = tamsel_measConfigUpdateScreenPar;
  createSmallCCDFWindow();
}

// The current window and the focused field are global pointers that may refer to a screen about to
// go. So for each screen they are compared and cleared before the delete; afterwards the
// comparison would read freed memory. Window and field are mostly tested apart, because the
// focused field can belong to a screen that is not the current window. A new screen needs the same
// steps here.
TamselDisplays::~TamselDisplays() {
  Guard g(tamsel_lock());
  // Does its own clearing of the global pointers, including the event handler, before it deletes
  // the four screens.
  deleteRemoteInterfacesScreens();
  if (smallCCDFScreen != nullptr && isCurrentWindow(smallCCDFScreen)) pCurrentWindow = nullptr;
  if (smallCCDFScreen != nullptr && smallCCDFScreen->isNumericField(pCurrentFormDisplay)) pCurrentFormDisplay = nullptr;
  delete smallCCDFScreen;
  if (smallTraceSetupScreen != nullptr && isCurrentWindow(smallTraceSetupScreen)) pCurrentWindow = nullptr;
  if (smallTraceSetupScreen != nullptr && smallTraceSetupScreen->isNumericField(pCurrentFormDisplay))
    pCurrentFormDisplay = nullptr;
  delete smallTraceSetupScreen;
  if (measConfigScreen != nullptr && isCurrentWindow(measConfigScreen)) pCurrentWindow = nullptr;
  if (measConfigScreen != nullptr && measConfigScreen->isNumericField(pCurrentFormDisplay)) pCurrentFormDisplay = nullptr;
  delete measConfigScreen;
  // Here one test on the window clears both pointers, so the field is dropped without asking
  // whether it belongs to this screen.
  if (measSetupScreen != nullptr && isCurrentWindow(measSetupScreen)) {
    pCurrentWindow = nullptr;
    pCurrentFormDisplay = nullptr;
  }
  delete measSetupScreen;
  if (offsetScreen != nullptr && isCurrentWindow(offsetScreen)) pCurrentWindow = nullptr;
  if (offsetScreen != nullptr && offsetScreen->isNumericField(pCurrentFormDisplay)) pCurrentFormDisplay = nullptr;
  delete offsetScreen;
  if (textGatesSetupScreen != nullptr && isCurrentWindow(textGatesSetupScreen)) pCurrentWindow = nullptr;
  if (textGatesSetupScreen != nullptr && textGatesSetupScreen->isNumericField(pCurrentFormDisplay))
    pCurrentFormDisplay = nullptr;
  delete textGatesSetupScreen;
  if (acqTraceSetupScreen != nullptr && isCurrentWindow(acqTraceSetupScreen)) pCurrentWindow = nullptr;
  // The units field is compared by its address in addition to the isNumericField test, so that
  // focus on it is cleared too.
  if (acqTraceSetupScreen != nullptr && (acqTraceSetupScreen->isNumericField(pCurrentFormDisplay) ||
                                         pCurrentFormDisplay == &acqTraceSetupScreen->unitsField))
    pCurrentFormDisplay = nullptr;
  delete acqTraceSetupScreen;
  if (inputSettingsScreen != nullptr && isCurrentWindow(inputSettingsScreen)) pCurrentWindow = nullptr;
  if (inputSettingsScreen != nullptr && inputSettingsScreen->isNumericField(pCurrentFormDisplay))
    pCurrentFormDisplay = nullptr;
  delete inputSettingsScreen;
}

// Returns false when another task holds the manager; nothing has been done then, and the work is
// left to a later call. The caller is never held up by a screen being shown or drawn elsewhere.
bool TamselDisplays::updateScreens() {
  std::unique_lock<std::recursive_mutex> g(tamsel_lock(), std::try_to_lock);
  if (!g.owns_lock()) return false;
  // Trace set-up redraws that a change made while the manager was busy left.
  if (powerAppParams != nullptr && powerAppParams->acqTraceSetupParams != nullptr)
    powerAppParams->acqTraceSetupParams->completeFormSteps();
  // Measurement set-up, input settings, offset, measurement configuration: the first current one
  // is refreshed.
  if (tamsel::isCurrent(measSetupScreen))
    measSetupScreen->updateScreen();
  else if (tamsel::isCurrent(inputSettingsScreen))
    inputSettingsScreen->checkForSensor();
  else if (tamsel::isCurrent(offsetScreen))
    offsetScreen->checkForSensor();
  else if (tamsel::isCurrent(measConfigScreen))
    measConfigScreen->updateScreen();
  // Tells only that the lock was obtained, even if none of the four screens was current and
  // nothing was refreshed.
  return true;
}

void TamselDisplays::removeCurrentScreen() {
  Guard g(tamsel_lock());
  if (pCurrentWindow == nullptr) return;
  // Only the window is hidden; pCurrentWindow and the focused field keep their values.
  ds::hide(pCurrentWindow->getParentWindow());
}

// The first screen found to be current gives the answer for the focused field: 1 if that screen
// counts it as numeric, else 0. Later screens are not asked, so a screen with numeric fields must
// have its own line here to be recognised.
int TamselDisplays::tamselNumericField() {
  Guard g(tamsel_lock());
  if (tamsel::isCurrent(inputSettingsScreen)) return inputSettingsScreen->isNumericField(pCurrentFormDisplay) ? 1 : 0;
  if (tamsel::isCurrent(textGatesSetupScreen))
    return textGatesSetupScreen->isNumericField(pCurrentFormDisplay) ? 1 : 0;
  if (tamsel::isCurrent(acqTraceSetupScreen)) return acqTraceSetupScreen->isNumericField(pCurrentFormDisplay) ? 1 : 0;
  if (tamsel::isCurrent(smallTraceSetupScreen))
    return smallTraceSetupScreen->isNumericField(pCurrentFormDisplay) ? 1 : 0;
  if (tamsel::isCurrent(offsetScreen)) return offsetScreen->isNumericField(pCurrentFormDisplay) ? 1 : 0;
  // This screen has a single numeric field, so comparing the address is enough: focus on the DHCP
  // check box, for instance, gives 0.
  if (tamsel::isCurrent(systemRemoteInterfacesScreen))
    return pCurrentFormDisplay == &systemRemoteInterfacesScreen->gpibAddressField ? 1 : 0;
  if (tamsel::isCurrent(systemRemoteInterfacesManualScreen))
    return systemRemoteInterfacesManualScreen->isNumericField(pCurrentFormDisplay) ? 1 : 0;
  if (tamsel::isCurrent(measSetupScreen)) return measSetupScreen->isNumericField(pCurrentFormDisplay) ? 1 : 0;
  if (tamsel::isCurrent(measConfigScreen)) return measConfigScreen->isNumericField(pCurrentFormDisplay) ? 1 : 0;
  if (tamsel::isCurrent(smallCCDFScreen)) return smallCCDFScreen->isNumericField(pCurrentFormDisplay) ? 1 : 0;
  // Reached when no listed screen is current, and also for the DHCP and AutoIP screens, which are
  // not asked.
  return 0;
}

// Ends open input before any value is reloaded: first the enum popup, then the focused field. The
// popup pointer is cleared so that nothing goes on using a popup that has lost the focus, while
// pCurrentFormDisplay stays set. Then every screen is synchronized, visible or not, under one hold
// of the lock.
void TamselDisplays::synchronizeParameters() {
  Guard g(tamsel_lock());
  if (pCurrentEnumPopup != nullptr) {
    pCurrentEnumPopup->onLoseFocus();
    pCurrentEnumPopup = nullptr;
  }
  if (pCurrentFormDisplay != nullptr) pCurrentFormDisplay->onLoseFocus();
  synchronizeInputSettingsWindow();
  synchronizeTextualGatesSetupWindow();
  synchronizeOffsetWindow();
  synchronizeAcqTraceSetupWindow();
  synchronizeSmallTraceSetupWindow();
  // The main remote screen goes before the other three. Its synchronize step presets the
  // collection that all four share, so the values are already reloaded when the others take their
  // turn.
  synchronizeSystemRemoteInterfacesWindow();
  synchronizeSystemRemoteInterfacesDhcpWindow();
  synchronizeSystemRemoteInterfacesAutoIpWindow();
  synchronizeSystemRemoteInterfacesManualWindow();
  synchronizeMeasSetupWindow();
  synchronizeMeasConfigWindow();
  synchronizeSmallCCDFWindow();
}

void TamselDisplays::refreshInputSettingsWindow() {
  Guard g(tamsel_lock());
  if (inputSettingsScreen == nullptr) return;
  inputSettingsScreen->draw();
  // The default field is chosen before focusFormItem, because that call is given no item of its
  // own.
  inputSettingsScreen->setDefaultFormObject();
  tamsel::focusFormItem();
}

// Has no effect until the remote-interface collection exists. The lock is kept during the whole
// call, so the screens have to wait while the restart request is being handled.
void TamselDisplays::RestartNetwork() {
  Guard g(tamsel_lock());
  if (powerAppParams == nullptr || powerAppParams->systemRemoteInterfacesParams == nullptr) return;
  powerAppParams->systemRemoteInterfacesParams->RestartNetwork();
}

// The result of PresetHostname is not passed on; a caller that needs to know whether the name was
// stored uses SystemComms_PresetHostname instead.
void TamselDisplays::setDefaultInstHostname() {
  Guard g(tamsel_lock());
  if (powerAppParams == nullptr || powerAppParams->systemRemoteInterfacesParams == nullptr) return;
  powerAppParams->systemRemoteInterfacesParams->PresetHostname();
}

// Takes no lock itself, so the caller must hold it, as the destructor does. All four screens are
// checked before the first one is deleted.
void TamselDisplays::deleteRemoteInterfacesScreens() {
  ASystemRemoteInterfacesScreen* screens[] = {systemRemoteInterfacesScreen, systemRemoteInterfacesDhcpScreen,
                                              systemRemoteInterfacesAutoIpScreen, systemRemoteInterfacesManualScreen};
  for (ASystemRemoteInterfacesScreen* s : screens)
    if (tamsel::isCurrent(s)) {
      // The event handler is cleared along with window and field, so that no later key event is
      // sent to a deleted screen.
      pCurrentWindow = nullptr;
      pCurrentFormDisplay = nullptr;
      pCurrentEventHandler = nullptr;
    }
  delete systemRemoteInterfacesScreen;
  delete systemRemoteInterfacesDhcpScreen;
  delete systemRemoteInterfacesAutoIpScreen;
  delete systemRemoteInterfacesManualScreen;
  // With null pointers the show, hide, synchronize, draw and close methods of these screens do
  // nothing, and a second call of this function deletes nothing twice.
  systemRemoteInterfacesScreen = nullptr;
  systemRemoteInterfacesDhcpScreen = nullptr;
  systemRemoteInterfacesAutoIpScreen = nullptr;
  systemRemoteInterfacesManualScreen = nullptr;
}

void TamselDisplays::updateSmallCCDFWindow(channel_t ch) {
  // Other channel values are dropped here, because the next line would take everything but
  // CHANNEL_A for index 1.
  if (ch != CHANNEL_A && ch != CHANNEL_B) return;
  const int c = ch == CHANNEL_A ? 0 : 1;
  // The engine may be waited on for a valid measurement: not under the screen manager's lock,
  // which the front-panel task needs meanwhile.
  const smallCCDF::Results r = smallCCDF::resultsOf(c);
  // r is a local copy, so the lock covers only the display of the results. The screen pointer is
  // tested after the wait for the measurement, when it is up to date.
  Guard g(tamsel_lock());
  if (smallCCDFScreen != nullptr) smallCCDFScreen->showResults(c, r);
}

void TamselDisplays::statusSmallCCDFWindow(triggerRunStop_t s) {
  Guard g(tamsel_lock());
  // Trigger states other than stopped and running are ignored, so the screen keeps the status it
  // last showed.
  if (smallCCDFScreen == nullptr || (s != TRIGGER_STOPPED && s != TRIGGER_RUNNING)) return;
  smallCCDFScreen->settracestatus(s == TRIGGER_RUNNING);
}

void tamsel_updateScreens() {
  // The false of a busy manager is not reported; that refresh is simply skipped.
  if (TamselDisplays* t = tamselDisplays) t->updateScreens();
}

// False can mean that another screen is current, that there is no manager, or that the lock was
// not obtained in time. Callers may rely only on true, and even that can be outdated once the lock
// is released on return.
bool tamsel_inputSettingsCurrent() {
  TamselDisplays* t = tamselDisplays;
  if (t == nullptr) return false;
  auto g = briefly();
  return g.owns_lock() && tamsel::isCurrent(t->inputSettingsScreen);
}

void tamsel_refreshInputSettingsWindow() {
  TamselDisplays* t = tamselDisplays;
  if (t == nullptr) return;
  // A caller that asks tamsel_inputSettingsCurrent first can wait twice, so up to about 400 ms in
  // all. The lock is kept from the check to the end of the refresh, which takes it again.
  auto g = briefly();
  // The form may have lost the focus since the caller asked.
  if (g.owns_lock() && tamsel::isCurrent(t->inputSettingsScreen)) t->refreshInputSettingsWindow();
}

void tamsel_setInputSettingsRangeFlag(int channel, int flag) {
  TamselDisplays* t = tamselDisplays;
  if (t == nullptr || t->inputSettingsScreen == nullptr || channel < 0 || channel > 1) return;
  // The flag is reduced to 0 or 1, so a flag of 4 arrives as 1. Channels other than 0 and 1 have
  // been turned away above.
  t->inputSettingsScreen->setLowerRangeChosen(channel, flag != 0 ? 1 : 0);
}

void tamsel_removeCurrentScreen() {
  if (TamselDisplays* t = tamselDisplays) t->removeCurrentScreen();
}

void tamsel_updateSmallCCDFWindow(int channel) {
  // Channel 0 is A and any other number is B, so the channel test in updateSmallCCDFWindow always
  // passes for calls from here. The call may last as long as the wait for a valid measurement.
  if (TamselDisplays* t = tamselDisplays) t->updateSmallCCDFWindow(channel == 0 ? CHANNEL_A : CHANNEL_B);
}

void tamsel_statusSmallCCDFWindow(int running) {
  // Any nonzero value counts as running, so statusSmallCCDFWindow gets only the two states it
  // accepts.
  if (TamselDisplays* t = tamselDisplays) t->statusSmallCCDFWindow(running != 0 ? TRIGGER_RUNNING : TRIGGER_STOPPED);
}

void tamsel_synchronizeMeasConfigWindow() {
  TamselDisplays* t = tamselDisplays;
  if (t == nullptr) return;
  // Runs in the task that changed a value, maybe under the state lock: a task that holds the
  // manager (showing or drawing a screen) reads the state afresh, so the step is skipped then
  // rather than taking the two locks in the other order.
  std::unique_lock<std::recursive_mutex> g(tamsel_lock(), std::try_to_lock);
  // If the calling task itself already holds the manager, the try succeeds because the lock is
  // recursive; the step is skipped only when another task has it.
  if (g.owns_lock()) t->synchronizeMeasConfigWindow();
}

void tamsel_measConfigStoreRefPoints() {
  TamselDisplays* t = tamselDisplays;
  if (t == nullptr) return;
  // This waits for the manager instead of trying, since the points would otherwise not be stored.
  // It must therefore not be called under the state lock: a task that holds the manager may be
  // waiting for that one.
  Guard g(tamsel_lock());
  if (t->measConfigScreen != nullptr) t->measConfigScreen->storeCurrentRefPoints();
}

// Called through saveRecall_measConfigRefresh, which the constructor sets. Both pointers are
// tested because the hook is already in place while tamselDisplays may still be null.
void tamsel_measConfigUpdateScreenPar() {
  TamselDisplays* t = tamselDisplays;
  if (t == nullptr || t->measConfigScreen == nullptr) return;
  t->measConfigScreen->updateScreenPar();
}

void tamsel_updateDnsManualSetup(bool on) {
  TamselDisplays* t = tamselDisplays;
  if (t == nullptr) return;
  // Runs in the task that changed the flag, maybe under the state lock: skipped while another
  // task holds the manager; the screen applies the flag again on its next show.
  std::unique_lock<std::recursive_mutex> g(tamsel_lock(), std::try_to_lock);
  // The new flag is handed over as an argument, so the screen need not read it back from the state
  // while the caller may be holding the state lock.
  if (g.owns_lock() && t->systemRemoteInterfacesDhcpScreen != nullptr)
    t->systemRemoteInterfacesDhcpScreen->updateDnsManualSetup(on);
}
