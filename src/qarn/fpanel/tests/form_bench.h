// The bench of the front-panel form and menu test programs: the peak rig's channels and sensor
// bay, the display task on the board environment's LCD, the form windows, collections and screens
// made as the front-panel task makes them, sensors of each family plugged on the bay, and the
// fixture helpers the programs share.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "sim/sensors/sensorBay.h"
#include "src/display/sarvek/display.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/PowerAppParams.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/display/tests/lcd_probe.h"
#include "src/fpanel/fplp.h"
#include "src/meas/ccdf.h"
#include "src/meas/cftables.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor.h"
#include "src/meas/tests/peak_rig.h"
#include "src/nox/callbacks/FpCallbacks.h"
#include "src/qarn/fpanel/tests/panel_rig.h"

namespace panelrig {

using Guard = std::lock_guard<std::recursive_mutex>;

inline const sensor* recordOf(int ch) { return channels[ch]->sensorRecord; }

// No CCDF lookup of the channel asked for and not yet built: a lookup reads the sensor's peak
// zeros, so a sensor change waits for it.
inline bool ccdfQuiet(int ch) {
  const CCDFCtrl* k = channels[ch]->ccdfCtrl;
  return k == nullptr || k->lookupRequests.load() == 0 || k->lookUpValid.load() != 0;
}

// Channel ch's front connector emptied, then the sensor `what` plugged, detected and set up, and
// running in the sensor mode the connection requests (the mode reads 999 until then); None: the
// connector emptied. A temperature given is the sensor's from its plugging on.
enum class Plugged { None, WSeries, Pellin, Quiggle, Analog };
inline void plugSensor(int ch, Plugged what, std::optional<double> temperatureC = std::nullopt) {
  peakRig()->bay->unplug(ch);
  ASSERT_TRUE(eventually([ch] { return recordOf(ch)->kind.load() == SENSOR_KIND_NONE; }, 60000));
  if (what == Plugged::None) return;
  writeEnum(IST_sense_sensorMode, ch, 999);
  const struct {
    Plugged what;
    sim::SensorFamily family;
    int32_t kind;
    sensor_type_t type;
  } rows[] = {{Plugged::WSeries, sim::SensorFamily::WSeries, SENSOR_KIND_EEPROM, SENSOR_VESK},
              {Plugged::Pellin, sim::SensorFamily::Pellin, SENSOR_KIND_EEPROM, SENSOR_PELLIN},
              {Plugged::Quiggle, sim::SensorFamily::Quiggle, SENSOR_KIND_EEPROM, SENSOR_QUIGGLE},
              {Plugged::Analog, sim::SensorFamily::AnalogA, SENSOR_KIND_ANALOG, SENSOR_T330X_A}};
  for (const auto& r : rows) {
    if (r.what != what) continue;
    if (temperatureC) peakRig()->bay->setTemperature(ch, *temperatureC);
    peakRig()->bay->plug(ch, 0, r.family);
    ASSERT_TRUE(eventually([&] { return recordOf(ch)->kind.load() == r.kind && recordOf(ch)->type.load() == r.type; },
                           60000))
        << "detected as kind " << recordOf(ch)->kind.load() << " type " << recordOf(ch)->type.load();
    ASSERT_TRUE(eventually([ch] {
      const int32_t mode = readEnum(IST_sense_sensorMode, ch);
      return (mode == 0 || mode == 1) && channels[ch]->measMode.load() == mode;
    }, 120000)) << "the sensor mode requested and running";
  }
}

// The suite's bench: the rig, the display task, the hidden form windows `windows` under the
// front-panel windows' root, the AFDisplay function, the cal-factor and offset tables where
// `userTables` (as the root task makes them), the collections and the screen manager; then
// `beforeCycles` (the program's own checks and registrations), and the display task starts
// cycling as the front-panel task lets it once the screens are made.
inline void startFormBench(int& dispTask, std::initializer_list<int16_t*> windows, bool userTables,
                           const std::function<void()>& beforeCycles) {
  buildPeakRig();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  ASSERT_NE(fp2Handle, nullptr);
  startBenchDisplay(dispTask);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  for (int16_t* w : windows) {
    *w = sarvek_createWindow(fpWindows->root, 1, 16, 236, 208);
    sarvek_hide(*w);
    sarvek_background(*w, 16);
    sarvek_setAnchor(*w, 4);
  }
  afHandle->fpa_registerFunction(afHandle, "AFDisplay", reinterpret_cast<Nox_Function>(AFDisplayCallback), nullptr);
  if (userTables) userTables_startUp();
  powerAppParams = new PowerAppParams();
  tamselDisplays = new TamselDisplays();
  fplp_installScreenPort();
  beforeCycles();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  eventSend(dispTask, START_EVENT);
  lcdprobe::waitCycles(2);
}

// What the form and menu fixtures share: the engine's current menu and entry, the settings
// channel, the screen manager's lock and the key stream.
class FormBench : public ::testing::Test {
 protected:
  // Back to the initial menu, without an active function.
  static void toInitialMenu() {
    for (int guard = 0; guard < 20 && current() != MENU_initial_menu; ++guard) menuHandle->previousMenu(menuHandle);
    afHandle->fpa_clearAF(afHandle);
  }
  // An open entry's pop-up area given back, and no active function.
  static void endEntry() {
    if (entryAF() != nullptr) restorePopUpArea();
    afHandle->fpa_clearAF(afHandle);
  }
  // The input-settings channel and the channel the form's objects index, as the channel key
  // leaves them.
  static void useChannel(int ch) {
    writeEnum(IST_inputSettingsChannel, 0, ch);
    writeState<int32_t>(IST_ist_channel, 0, nox_I32, ch);
  }
  // f run under the screen manager's lock, which the display task's refresh holds.
  template <class F>
  static auto locked(F f) {
    Guard g(tamsel_lock());
    return f();
  }
  void keys(std::vector<int16_t> codes) { runKeys(script, std::move(codes)); }

  static inline Script script;
};

}  // namespace panelrig
