// The screen manager: the one owner of the front panel's form screens, through which the rest of
// the firmware shows, hides, refreshes and re-synchronizes them.
//
// Each member is built by its screen's own module; until that module is linked the member stays
// null and its operations do nothing (tamselNumericField skips it).
//
// Locking: the front-panel task, the display task and the connection tasks all call the manager,
// so every operation holds tamsel_lock() (recursive) for its whole run. The lock is always taken
// before the display-list lock, never while holding it. The display task's updateScreens only
// tries the lock and skips its cycle when another task holds it, so a long show or hide never
// stalls the display loop.
#pragma once
#include <cstdint>
#include <mutex>

#include "src/display/tamselScreens/tamselForms.h"
#include "src/hardware/motherboard/mbTypes.h"
#include "src/meas/trigger.h"

class InputSettingsScreen;
class OffsetScreen;
class TextGatesSetupScreen;
class AcqTraceSetupScreen;
class SmallTraceSetupScreen;
class SmallCCDFScreen;
class SystemRemoteInterfacesScreen;
class SystemRemoteInterfacesDhcpScreen;
class SystemRemoteInterfacesAutoIpScreen;
class SystemRemoteInterfacesManualScreen;
class MeasSetupScreen;
class MeasConfigScreen;


#define TAMSEL_SCREEN_OPS(Name)             \
  void create##Name##Window();              \
  void show##Name##Window();                \
  void hide##Name##Window();                \
  void synchronize##Name##Window();         \
  void draw##Name##Window();                \
  void close##Name##Window();               \
  void initialise##Name##Window() {}

class TamselDisplays {
 public:
  // Creates the twelve screens in their order: input settings, gate set-up, offset,
  // acquisition/trace set-up, small trace, remote interfaces, DHCP, AutoIP, manual, measurement
  // set-up, measurement configuration, small CCDF.
  TamselDisplays();
  // The running system never destroys the manager; a test's manager frees the screens it made.
  ~TamselDisplays();
  TamselDisplays(const TamselDisplays&) = delete;
  TamselDisplays& operator=(const TamselDisplays&) = delete;

  TAMSEL_SCREEN_OPS(InputSettings)
  TAMSEL_SCREEN_OPS(TextualGatesSetup)
  TAMSEL_SCREEN_OPS(Offset)
  TAMSEL_SCREEN_OPS(AcqTraceSetup)
  TAMSEL_SCREEN_OPS(SmallTraceSetup)
  TAMSEL_SCREEN_OPS(SmallCCDF)
  TAMSEL_SCREEN_OPS(SystemRemoteInterfaces)
  TAMSEL_SCREEN_OPS(SystemRemoteInterfacesDhcp)
  TAMSEL_SCREEN_OPS(SystemRemoteInterfacesAutoIp)
  TAMSEL_SCREEN_OPS(SystemRemoteInterfacesManual)
  TAMSEL_SCREEN_OPS(MeasSetup)
  TAMSEL_SCREEN_OPS(MeasConfig)

  // Refreshes the first current one of measurement set-up, input settings, offset and
  // measurement configuration. Returns false (nothing done) when another task holds the lock.
  bool updateScreens();
  // Hides the current window's window; focus and pCurrentFormDisplay stay. Nothing without one.
  void removeCurrentScreen();
  // 1 when pCurrentFormDisplay is a numeric field of the first current screen, else 0.
  int tamselNumericField();
  void synchronizeParameters();
  void refreshInputSettingsWindow();
  // The remote-interface collection's network restart and default host name.
  void RestartNetwork();
  void setDefaultInstHostname();
  void updateSmallCCDFWindow(channel_t ch);
  // 0: trace status off, 1: on; any other value changes nothing.
  void statusSmallCCDFWindow(triggerRunStop_t s);

  InputSettingsScreen* inputSettingsScreen = nullptr;
  OffsetScreen* offsetScreen = nullptr;
  TextGatesSetupScreen* textGatesSetupScreen = nullptr;
  AcqTraceSetupScreen* acqTraceSetupScreen = nullptr;
  SmallTraceSetupScreen* smallTraceSetupScreen = nullptr;
  SmallCCDFScreen* smallCCDFScreen = nullptr;
  SystemRemoteInterfacesScreen* systemRemoteInterfacesScreen = nullptr;
  SystemRemoteInterfacesDhcpScreen* systemRemoteInterfacesDhcpScreen = nullptr;
  SystemRemoteInterfacesAutoIpScreen* systemRemoteInterfacesAutoIpScreen = nullptr;
  SystemRemoteInterfacesManualScreen* systemRemoteInterfacesManualScreen = nullptr;
  MeasSetupScreen* measSetupScreen = nullptr;
  MeasConfigScreen* measConfigScreen = nullptr;

 private:
  void deleteRemoteInterfacesScreens();
};

#undef TAMSEL_SCREEN_OPS

// Null until the front-panel task has built it.
extern TamselDisplays* tamselDisplays;

// The display task's per-cycle refresh: returns at once while tamselDisplays is null.
void tamsel_updateScreens();
// The small CCDF panel's refresh for channel 0 or 1 and its run state (1 running, 0 stopped), for
// the display's CCDF table; nothing while tamselDisplays is null.
void tamsel_updateSmallCCDFWindow(int channel);
void tamsel_statusSmallCCDFWindow(int running);
// The input settings screen for the measurement and connection tasks: whether it is the current
// window, its refresh (only while it is current) and its range-setting flags (LOWER last chosen)
// of channel 0 or 1. The first two give up (false, nothing) when another task holds the manager
// for longer than a moment. Nothing while there is no screen.
bool tamsel_inputSettingsCurrent();
void tamsel_refreshInputSettingsWindow();
void tamsel_setInputSettingsRangeFlag(int channel, int flag);
// The current form screen is hidden (the reset's close of the screens).
void tamsel_removeCurrentScreen();
// The measurement configuration screen's operations for the tasks that change its values: the
// re-synchronization after a change (skipped while another task holds the manager), the points
// kept before a change, and the refresh after a recall. Nothing while there is no screen.
void tamsel_synchronizeMeasConfigWindow();
void tamsel_measConfigStoreRefPoints();
void tamsel_measConfigUpdateScreenPar();
// The DHCP screen's follow-up of the manual-DNS flag, for the task that changed it (skipped while
// another task holds the manager). Nothing while there is no screen.
void tamsel_updateDnsManualSetup(bool on);
