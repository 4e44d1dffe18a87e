// DISPlay: the backlight, what each display window shows, the analog-meter scale, the numeric
// resolution of a measurement line, the active line, the windows' state, the screen format and
// the trace feed.
//
// A window format the sensors or the measurement mode cannot show is refused and the window's
// shown format written back, so DISPlay:WINDow:FORMat? answers what is on the screen.
//
// Measurement positions: window 1 line 1 = 0, window 2 line 1 = 1, window 1 line 2 = 2, window 2
// line 2 = 3; the active position is the display's (IST_active_window).
#include <cstring>

#include "framework/fpanel/fp2.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"
#include "src/meas/channel.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/ccdf_window_calls.h"
#include "src/meas/display_port.h"
#include "src/meas/trigger.h"
#include "src/scpi/display_handlers.h"
#include "src/scpi/feed_expr.h"
#include "src/scpi/respbuf.h"
#include "src/scpi/set_apply.h"

std::atomic<void (*)(int oldPosition, int newPosition)> displayHandlers_setActiveWindow{nullptr};
std::atomic<int (*)(int position, char key)> displayHandlers_getNextMeasWindow{nullptr};

namespace {

constexpr double kMeterStep = 1.0023028502;   // 0.01 dB
constexpr int32_t kDnumeric = 2, kTrace = 3, kSnumeric = 4, kCcdfTable = 5, kCcdfTrace = 6;

int windowOf(const Nox_IntAlignStruct* sfx) {
  const int w = sfx != nullptr && sfx->suffix[0] != 0 ? static_cast<int>(sfx->suffix[0]) - 1 : 0;
  return w == 1 ? 1 : 0;
}

Channel* channelAt(int ch) { return ch == 0 || ch == 1 ? channels[ch] : nullptr; }
bool peakCapable(const Channel* c) {
  const sensor* s = c != nullptr ? static_cast<const sensor*>(c->sensorRecord) : nullptr;
  return s != nullptr && s->kind == SENSOR_KIND_EEPROM && (s->type == SENSOR_PELLIN || s->type == SENSOR_QUIGGLE);
}
bool isQuiggle(const Channel* c) {
  const sensor* s = c != nullptr ? static_cast<const sensor*>(c->sensorRecord) : nullptr;
  return s != nullptr && s->kind == SENSOR_KIND_EEPROM && s->type == SENSOR_QUIGGLE;
}
bool triggering(int ch) {
  const int32_t s = trigger_getTriggerSource(ch);
  return s == 0 || s == 1 || s == 2 || s == 6;
}

template <typename T>
T get(Is_Handle* is, const Is_IdStruct* d, int element, uint8_t type, T fallback) {
  T v = fallback;
  if (is == nullptr) is = istateHandle;
  if (is != nullptr) is->lockedGet(is, d, &v, element, type);
  return v;
}
template <typename T>
void set(Is_Handle* is, const Is_IdStruct* d, int element, uint8_t type, T value) {
  if (is == nullptr) is = istateHandle;
  if (is != nullptr) is->lockedSet(is, d, &value, element, type);
}

int32_t buffers(int ch) { return get<int32_t>(nullptr, IST_sense_buff_count, ch, nox_I32, 1); }

int feedChannel(int w) { return displayPort_frameChannel(w) == 0 ? 0 : 1; }

// Whether the window may show format f; the refusal's code otherwise.
HapCode formatCheck(int w, int32_t f) {
  if (f == kTrace || f == kCcdfTable) {
    const int ch = feedChannel(w);
    Channel* c = channelAt(ch);
    if (!peakCapable(c)) return HAP_HARDWARE_MISSING;
    if (c->measMode.load() == AVERAGE_MODE) return HAP_SETTINGS_CONFLICT;
    if (f == kTrace && (buffers(ch) > 1 || buffers(1 - ch) > 1)) return HAP_SETTINGS_CONFLICT;
    // The trace needs a triggering source; the CCDF table runs untriggered.
    if ((f == kTrace) != triggering(ch)) return HAP_SETTINGS_CONFLICT;
  }
  if (f == kCcdfTrace) {
    if (displayPort_measurementWindowsHidden() || displayPort_displayFormat() != 0 ||
        displayPort_popUpShown())
      return HAP_SETTINGS_CONFLICT;
    for (int v = 0; v < 2; ++v) {
      const int ch = feedChannel(v);
      Channel* c = channelAt(ch);
      if (isQuiggle(c) && trigger_getAcquisitionMode(ch) == 2 && c->speedState.load() != S_FAST_SPEED) return hap_OK;
    }
    return HAP_SETTINGS_CONFLICT;
  }
  return hap_OK;
}

// The analog meter that shows window w redraws its scale.
void redrawMeter(int w) {
  if (displayPort_frameWindowKind(w) == 2) displayPort_markWindowItem(w, 4);
}

}  // namespace

HapCode disp_enab(uint8_t on) {
  auto* assembly = hwManager != nullptr
                       ? dynamic_cast<FrontPanelIfaceAssembly*>(hwManager->GetHardware(HardwareManager::FRONT_PANEL))
                       : nullptr;
  FPD drv = assembly != nullptr ? assembly->GetFPDrvHandle() : nullptr;
  if (drv == nullptr) return hap_fail;
  if (on != 0) {
    if (drv->backlightOn(drv) == 0) return hap_OK;
    corvid1_printf(3, "fpanelDrv->backlightOn() failed\n");
  } else {
    if (drv->backlightOff(drv) == 0) return hap_OK;
    corvid1_printf(3, "fpanelDrv->backlightOff() failed\n");
  }
  return hap_fail;
}

HapCode disp_wind_form(const Nox_IntAlignStruct* sfx, Is_Handle* is, int32_t requested) {
  // The CCDF marker window's X scale follows its parameter whatever the request.
  ccdfWindowCalls_setXScale(1);
  const int w = windowOf(sfx);
  const int32_t current = displayPort_frameFormat(w);
  if (requested == current || (requested == kSnumeric && current == 0)) {
    if (requested == kSnumeric) set<int32_t>(is, IST_disp_wind_form, w, nox_ENUM, 0);
    return hap_OK;
  }
  // Checked against the screen as it is: a refused format changes nothing on it.
  const HapCode r = formatCheck(w, requested);
  if (r != hap_OK) {
    set<int32_t>(is, IST_disp_wind_form, w, nox_ENUM, current);
    return r;
  }
  displayPort_setDisplayFormat(current == kCcdfTrace ? 1 : 0);
  int32_t shown = requested;
  if (requested == kSnumeric) {
    shown = 0;
    set<int32_t>(is, IST_disp_wind_form, w, nox_ENUM, 0);
  }
  if (shown != current) displayPort_setWindowFormat(w, shown);
  return hap_OK;
}

HapCode disp_wind_form_q(int32_t* out, int32_t stored) {
  *out = stored;
  return hap_OK;
}

HapCode disp_wind_met_low_c(const Nox_IntAlignStruct* sfx, double lower, Is_Handle* is, double) {
  const int w = windowOf(sfx);
  if (lower >= get<double>(is, IST_disp_wind_met_upp, w, nox_F64, 0.1))
    set<double>(is, IST_disp_wind_met_upp, w, nox_F64, lower * kMeterStep);
  redrawMeter(w);
  return hap_OK;
}

HapCode disp_wind_met_upp_c(const Nox_IntAlignStruct* sfx, double upper, Is_Handle* is, double) {
  const int w = windowOf(sfx);
  if (upper <= get<double>(is, IST_disp_wind_met_low, w, nox_F64, 1e-10))
    set<double>(is, IST_disp_wind_met_low, w, nox_F64, upper / kMeterStep);
  redrawMeter(w);
  return hap_OK;
}

HapCode disp_screen_format_c(int32_t format) {
  displayPort_setDisplayFormat(format);
  return hap_OK;
}

HapCode disp_screen_format_q(int32_t* out, int32_t format) {
  *out = format;
  return hap_OK;
}

HapCode disp_wind_trace_feed_c(Is_Handle* /*is*/, const Nox_IntAlignStruct* sfx, const char* text) {
  int32_t ch = 0;
  const HapCode r = scpi_traceFeedExpr(text != nullptr ? text : "", &ch);
  if (r != hap_OK) return r;
  Channel* c = channelAt(ch == 0 ? 0 : 1);
  if (!peakCapable(c)) return HAP_HARDWARE_MISSING;
  if (c->measMode.load() == AVERAGE_MODE) return HAP_SETTINGS_CONFLICT;
  // The front-panel routine (src/fpanel/fpanel_routines.h) stores the feed and redraws the
  // windows that show it.
  void fpanel_traceFeedChange(int window, int feed);
  fpanel_traceFeedChange(windowOf(sfx), ch);
  return hap_OK;
}

HapCode disp_wind_trace_feed_q(const Nox_IntAlignStruct* sfx, Is_Handle* is, Nox_Block* out) {
  const int32_t feed = get<int32_t>(is, IST_disp_traceFeed, windowOf(sfx), nox_ENUM, 0);
  std::strncpy(scpi_resp_str, scpi_getTraceFeedExpr(feed), SCPI_RESP_STR_SIZE - 1);
  scpi_resp_str[SCPI_RESP_STR_SIZE - 1] = '\0';
  out->length = static_cast<uint32_t>(std::strlen(scpi_resp_str));
  out->data = reinterpret_cast<const uint8_t*>(scpi_resp_str);
  return hap_OK;
}

// ---- numeric resolution, active line and window state ----

namespace {

int positionOf(const Nox_IntAlignStruct* sfx) {
  static const Nox_IntAlignStruct first{{1, 1, 0, 0}};
  return scpi_2x2subopcodeToWindow(sfx != nullptr ? sfx : &first);
}
int frameOf(int position) { return position & 1; }
int32_t activePosition(Is_Handle* is) { return get<int32_t>(is, IST_active_window, 0, nox_ENUM, 0) & 3; }

// MIN (kind 6) and MAX (kind 7) queries answer the limit, anything else the value.
template <typename T>
T byForm(const Se_Fop* fop, T current, T maximum, T minimum) {
  const Scpi_ParmValue* p = fop != nullptr && fop->count >= 1 && fop->parms != nullptr ? fop->parms[0] : nullptr;
  const uint32_t kind = p != nullptr ? p->kind : se_dtDef;
  if (kind == se_dtMin) return minimum;
  if (kind == se_dtMax) return maximum;
  return current;
}

// The resolution of a position: stored, applied to the channels' resolution and redrawn.
HapCode applyResolution(int position, Is_Handle* is, uint16_t resolution) {
  set<uint16_t>(is, IST_disp_wind_res_uint16, position, nox_U16, resolution);
  const HapCode r = disp_wind_res_uint16_c_utils(position, is != nullptr ? is : istateHandle, resolution);
  if (r == hap_OK) displayPort_measurementUpdate(position);
  return r;
}

void setActive(int from, int to) {
  if (void (*move)(int, int) = displayHandlers_setActiveWindow.load()) move(from, to);
}

// The next shown position after `position`; the position itself without the display.
int nextShown(int position) {
  int (*next)(int, char) = displayHandlers_getNextMeasWindow.load();
  return next != nullptr ? next(position, 'a') : position;
}

void frontPanelRefresh() {
  if (fp2Handle == nullptr) return;
  fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
  fp2Handle->service(fp2Handle);
}

// An open meter-limit entry takes the unit of the active line.
void meterLimitSuffix(int32_t units) {
  if (units < 0 || units > 3) {
    handle_assert_error("0", "src/scpi/display_ceng", __LINE__);
    return;
  }
  displayPort_setMeterLimitUnits(units);
}

}  // namespace

HapCode disp_wind_res_uint16_c(const Nox_IntAlignStruct* sfx, Is_Handle* is, uint16_t resolution) {
  return applyResolution(positionOf(sfx), is, resolution);
}

HapCode disp_wind_res_uint16_q(uint16_t* out, const Se_Fop* fop, const Nox_IntAlignStruct* sfx, Is_Handle* is,
                               uint16_t maximum, uint16_t minimum) {
  const uint16_t current = get<uint16_t>(is, IST_disp_wind_res_uint16, positionOf(sfx), nox_U16, 3);
  *out = byForm<uint16_t>(fop, current, maximum, minimum);
  return hap_OK;
}

HapCode disp_wind_res(const Nox_IntAlignStruct* sfx, Is_Handle* is, int32_t value) {
  const int position = sfx != nullptr && sfx->suffix[0] != 0 ? static_cast<int>(sfx->suffix[0]) - 1 : 0;
  if (position < 0 || position > 3) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (value < 0 || value > 3) return hap_illegalParmValue;
  return applyResolution(position, is, static_cast<uint16_t>(value + 1));
}

HapCode disp_wind_res_q(int32_t* out, const Se_Fop* fop, int32_t current, int32_t maximum, int32_t minimum) {
  *out = byForm<int32_t>(fop, current, maximum, minimum);
  return hap_OK;
}

HapCode disp_wind_met_low_q(double* out, const Se_Fop* fop, double current, double maximum, double minimum) {
  *out = byForm<double>(fop, current, maximum, minimum);
  return hap_OK;
}

HapCode disp_wind_met_upp_q(double* out, const Se_Fop* fop, double current, double maximum, double minimum) {
  *out = byForm<double>(fop, current, maximum, minimum);
  return hap_OK;
}

HapCode disp_wind_sel(const Nox_IntAlignStruct* sfx, Is_Handle* is) {
  const int position = positionOf(sfx);
  const int active = activePosition(is);
  if (position != active) setActive(active, position);
  frontPanelRefresh();
  meterLimitSuffix(get<int32_t>(is, IST_fpUnits, activePosition(is), nox_ENUM, 0));
  return hap_OK;
}

HapCode disp_wind_sel_q(uint8_t* out, const Nox_IntAlignStruct* sfx) {
  *out = positionOf(sfx) == activePosition(nullptr) ? 1 : 0;
  return hap_OK;
}

HapCode disp_wind_stat(const Nox_IntAlignStruct* sfx, uint8_t on, int32_t screenFormat) {
  const int w = windowOf(sfx);
  const int active = activePosition(nullptr);
  if (on != 0) {
    if (screenFormat != 0 && frameOf(active) != w) displayPort_setDisplayFormat(0);
    return hap_OK;
  }
  if (frameOf(active) == w) {
    // Four steps reach every shown position.
    int position = active;
    for (int i = 0; i < 4 && frameOf(position) == w; ++i) position = nextShown(position);
    const int other = 1 - w;
    if (screenFormat == 0 && displayPort_frameFormat(other) == kDnumeric)
      position = get<int32_t>(nullptr, IST_disp_selected_meas, other, nox_ENUM, other);
    if (frameOf(position) != w) setActive(active, position);
  }
  if (screenFormat != 1) displayPort_setDisplayFormat(1);
  return hap_OK;
}
