// DISPlay: the backlight, what each display window shows, the analog-meter scale, the screen
// format and the trace feed.
//
// A window format the sensors or the measurement mode cannot show is refused and the window's
// shown format written back, so DISPlay:WINDow:FORMat? answers what is on the screen.
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"
#include "src/meas/channel.h"
#include "src/meas/display_nb.h"
#include "src/meas/trigger.h"
#include "src/scpi/feed_expr.h"
#include "src/scpi/respbuf.h"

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

int feedChannel(int w) { return nox_nb::display.windowChannel[w].load() == 0 ? 0 : 1; }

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
    if (nox_nb::display.measurementHidden.load() != 0 || nox_nb::display.screenFormat.load() != 0 ||
        nox_nb::display_popUpShown())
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
  if (nox_nb::display.windowKind[w].load() == 2) nox_nb::display_requestWindowItemUpdate(&nox_nb::display, w, 4);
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
  const int w = windowOf(sfx);
  const int32_t current = nox_nb::display.windowFormat[w].load();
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
  nox_nb::display_setDisplayFormat(current == kCcdfTrace ? 1 : 0);
  int32_t shown = requested;
  if (requested == kSnumeric) {
    shown = 0;
    set<int32_t>(is, IST_disp_wind_form, w, nox_ENUM, 0);
  }
  if (shown != current) nox_nb::display_setWindowFormat(w, shown);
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
  nox_nb::display_setDisplayFormat(format);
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
