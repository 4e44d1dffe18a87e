#include "src/scpi/measure_bodies.h"

#include <cmath>
#include <cstring>
#include <string>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/numeric/decimal.h"
#include "framework/scpi/scpi.h"
#include "framework/status/shr.h"
#include "manager/NoxManager.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/drivers/pit.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/maths.h"
#include "src/meas/measbuffer.h"
#include "src/meas/trigger.h"
#include "src/meas/window.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/scpi_utils.h"
#include "src/scpi/set_apply.h"
#include "src/scpi/status_init.h"

std::atomic<uint32_t> scpi_fetchTimeoutUs{90000000};
std::atomic<int> scpi_abortTimeoutTicks{6000};

namespace {

constexpr int32_t kFastBufferMode = 2;
constexpr int kListCapacity = MEASBUFFER_CAPACITY;

void reportText(HrScpiHandle* hr, HapCode code, const char* text) {
  if (hr != nullptr) hr->reporter.reportText(&hr->reporter, code, "%s", text);
}
void report(HrScpiHandle* hr, HapCode code) {
  if (hr != nullptr) hr->reporter.report(&hr->reporter, code);
}

Calculate* calc() { return calc_instance(); }
window* windowOf(int w) {
  Calculate* c = calc();
  return c != nullptr && w >= 0 && w < 4 ? c->windows[w] : nullptr;
}
Channel* channelOf(int index) { return index == 0 || index == 1 ? channels[index] : nullptr; }

bool isReal(int32_t source) { return source == 0 || source == 1 || source == 2 || source == 6; }
bool sensorPresent(const Channel* c) {
  return c != nullptr && c->sensorRecord != nullptr && c->sensorRecord->kind.load() != SENSOR_KIND_NONE;
}

// Channel A only for 0, 3, 5; B only for 1, 4, 6; both above 7.
bool functionUses(int32_t function, int channel) {
  switch (function) {
    case 0: case 3: case 5: return channel == 0;
    case 1: case 4: case 6: return channel == 1;
    case 8: case 9: case 10: case 11: return true;
    default: return false;
  }
}

// The lock-out of a locked channel: its text (none when zeroed and calibrated) and true.
bool lockedOut(const Channel* c, HrScpiHandle* hr) {
  if (c == nullptr || c->locked.load() == 0) return false;
  const char* name = c->channel == 0 ? "Channel A" : "Channel B";
  const char* what = nullptr;
  if (!c->zeroed && !c->calibrated) what = "Please zero and calibrate ";
  else if (!c->zeroed) what = "Please zero ";
  else if (!c->calibrated) what = "Please calibrate ";
  if (what != nullptr && hr != nullptr)
    hr->reporter.reportText(&hr->reporter, HAP_DATA_CORRUPT_OR_STALE, "%s%s", what, name);
  return true;
}

Scpi_OpInfo* opInfoOf(Scpi_Handle* scpi) { return scpi != nullptr ? scpi->opInfo : nullptr; }

// One list value in the window's unit (see scpi_fetch).
double listValue(const Channel* c, const f64_i64_t& entry, int32_t type, bool watts, bool logUnits) {
  const bool ptav = type == 2;
  if (watts) {
    if (!logUnits) return ptav ? entry.f64 * 100.0 : entry.f64;
    const double dbm = cvtWattsToDbm(entry.f64);
    return ptav ? dbm - 30.0 : dbm;
  }
  sensor* s = c->sensorRecord;
  Nox_Int64 raw = entry.i64;
  if (!logUnits) {
    // The raw result times the sensor's gain (16 = unity), in 64 bits.
    Nox_Int64 gain = ltoint64(sensor_fixedPointGain(s));
    raw = mpy64(&raw, &gain);
    raw = right64(&raw, 4);
    const double w = s->countsToWatts != nullptr ? s->countsToWatts(s, &raw) : 0.0;
    return ptav ? w * 100.0 : w;
  }
  const double dbm = (s->countsToDbm != nullptr ? s->countsToDbm(s, &raw) : 0.0) + sensor_dbGainOffset(s);
  return ptav ? dbm - 30.0 : dbm;
}

// The list of a fast-buffer (or buffered) run as the connection's answer.
HapCode fetchList(Scpi_Handle* scpi, window* w, Channel* c, bool buffered, bool logUnits,
                  int32_t format, int32_t order) {
  (void)scpi;
  if (!sensorPresent(c)) return HAP_HARDWARE_MISSING;   // the conversion needs the sensor
  HapCode r = hap_OK;
  static_assert(kListCapacity == 2048, "the list holds one measurement buffer");
  f64_i64_t* values = new f64_i64_t[kListCapacity];
  uint16_t count = 0;
  int32_t type = w->line[0].measType.load();
  bool watts = c->sensorRecord->kind.load() == SENSOR_KIND_EEPROM &&
               (c->sensorRecord->type.load() == SENSOR_PELLIN || c->sensorRecord->type.load() == SENSOR_QUIGGLE);
  if (buffered && c->speedState.load() != 2) {
    // The averaging run's readings, one a trigger, in watts: its list once every requested
    // reading is in, none before. On the peak path each trigger keeps gate 1's average, peak,
    // peak-to-average and minimum in four rows of 2048; the list is the buffered type's row.
    const bool peak = c->measMode.load() == PEAK_MODE;
    const int32_t bufferedType = peak ? readEnum(IST_sense_buff_measType, c->channel) & 3 : 0;
    taskLock();
    const int32_t requested = c->seriesLength;
    const bool complete = requested > 0 && requested <= kListCapacity && c->seriesCount == requested;
    if (complete) {
      count = static_cast<uint16_t>(requested);
      for (uint16_t i = 0; i < count; ++i)
        values[i].f64 = peak ? c->results[bufferedType * kListCapacity + i] : c->results[i + 1];
    }
    taskUnlock();
    if (!complete) r = HAP_DATA_CORRUPT_OR_STALE;
    watts = true;
    type = bufferedType;   // an averaging result is an average
  } else {
    if (buffered) {
      taskLock();
      const bool complete = c->seriesLength > 0 && c->seriesCount == c->seriesLength;
      taskUnlock();
      if (!complete) r = HAP_DATA_CORRUPT_OR_STALE;
    } else {
      r = scpi_waitForDataAvailable(c->channel, w);
    }
    measBuffer* b = c->fastMeasBuffer;
    if (r == hap_OK && b != nullptr) {
      taskLock();
      count = b->count > kListCapacity ? kListCapacity : b->count;
      taskUnlock();
      if (count > 0 && b->read(b, count, values, static_cast<uint8_t>(type & 3)) == 0) count = 0;
    }
  }
  if (r != hap_OK) {
    delete[] values;
    return r;
  }
  scpi_setResponseSuppressed(true);
  std::string& pendingList = scpi_pendingList();
  pendingList.clear();
  for (uint16_t i = 0; i < count && r == hap_OK; ++i) {
    const double v = listValue(c, values[i], type, watts, logUnits);
    if (format == 1) {
      uint8_t host[8], bytes[8];
      std::memcpy(host, &v, sizeof host);   // least significant first
      if (order == 0)
        scpi_reverseBytes(host, bytes, 8);
      else
        std::memcpy(bytes, host, sizeof bytes);
      pendingList.append(reinterpret_cast<const char*>(bytes), 8);
    } else if (format == 0) {
      char text[40];
      if (cvt_Float642String(v, text, 9, 3, -308, 15) != 0) {
        r = hap_formatterError;
        break;
      }
      pendingList.append(text);
      if (i + 1 < count) pendingList.push_back(',');
    } else if (format == 2) {
      break;
    } else {
      r = hap_SCUMISReadFail;
    }
  }
  delete[] values;
  if (r != hap_OK) pendingList.clear();
  return r;
}

std::atomic<bool> measurementsHeld{false};

// A held window's reading is stale whatever the window says.
HapCode refuseHeld(int w) {
  status_report_window(HAP_DATA_CORRUPT_OR_STALE, w);
  return HAP_DATA_CORRUPT_OR_STALE;
}

}  // namespace

void scpi_holdMeasurements() { measurementsHeld = true; }
bool scpi_measurementsHeld() { return measurementsHeld.load(); }

int scpi_fetchTimeoutTicks() {
  const uint32_t us = scpi_fetchTimeoutUs.load();
  if (pit != nullptr) return pit_ticksPer_uS(pit, us);
  const int rate = sysClkRateGet();
  const uint32_t perTick = rate > 0 ? 1000000u / static_cast<uint32_t>(rate) : 0;
  if (perTick == 0 || us <= perTick) return 2;
  return static_cast<int>(us / perTick);
}

HapCode scpi_config(int w, uint8_t applyExpectedValue, double resolution, uint8_t invalidate) {
  const uint16_t newRes = static_cast<uint16_t>(static_cast<uint32_t>(resolution) + 1);
  const uint16_t oldRes = readState<uint16_t>(IST_disp_wind_res_uint16, w, nox_U16, 0);
  const bool resChanged = oldRes != newRes;
  if (resChanged) {
    scpi_setIstateUInt16(IST_disp_wind_res_uint16, newRes, w);
    disp_wind_res_uint16_c_utils(w, istateHandle, newRes);
  }
  window* win = windowOf(w);
  const int32_t function = win != nullptr ? win->function.load() : readEnum(IST_function, w);
  if (function == 2 || function == 7 || function < 0 || function > 11) {
    handle_assert_error("0", "src/scpi/scpi_utils", __LINE__);
    return hap_OK;
  }
  const bool both = function > 7;
  for (int ch = 0; ch < 2; ++ch) {
    if (!functionUses(function, ch)) continue;
    scpi_setIstateBool(IST_init_continuous, 0, ch);
    scpi_initContinuous(ch, false);
    const int32_t source = readEnum(IST_trig_source, ch);
    if (source == 3 || source == 4) {
      scpi_setIstateEnum(IST_trig_source, 5, ch);
      TrigSource(ch, 5);
    }
    scpi_setIstateEnum(IST_trig_delay_auto, 1, ch);
    scpi_setIstateBool(IST_sense_average_count_auto, 1, ch);
    scpi_setIstateBool(IST_sense_average_state, 1, ch);
    Channel* c = channelOf(ch);
    if (applyExpectedValue && !both && c != nullptr && c->sensorRecord->kind.load() == SENSOR_KIND_EEPROM) {
      const double expected = readState<double>(IST_expected_value, w, nox_F64, 0.0);
      c->expectedRange = expected > sensor_crossOverWatts(c->sensorRecord, c->measMode.load()) ? 2 : 1;
      scpi_sendEventToChannelAndWait(c, RANGE_EVENT);
      taskDelay(1);
    }
  }
  if (invalidate) {
    if (win != nullptr) win->invalidate(win);
  } else if (resChanged) {
    displayPort_measurementUpdate(w);
  }
  return hap_OK;
}

HapCode scpi_fetch(Scpi_Handle* scpi, int w, double* out) {
  window* win = windowOf(w);
  if (win == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (scpi_measurementsHeld()) return refuseHeld(w);
  HrScpiHandle* hr = hrScpiHandle;
  for (int ch = 0; ch < 2; ++ch)
    if (win->usesChannel(win, ch) && lockedOut(channelOf(ch), hr)) return HAP_DUMMY_HAPPENING;
  const bool logUnits = readEnum(IST_meas_units, w) != 0;
  const int32_t format = readEnum(IST_format_main, 0);
  const int32_t order = readEnum(IST_form_bord, 0);
  const int chIndex = win->line[0].channel.load() == 1 ? 1 : 0;
  Channel* c = channelOf(chIndex);
  if (c == nullptr) return HAP_HARDWARE_MISSING;
  const int32_t source = trigger_getTriggerSource(chIndex);
  const int32_t mode = c->measMode.load();
  // A buffered run: EXTernal triggering on the average path, or the peak path's buffered series.
  const bool buffered = source == 2 && (mode == AVERAGE_MODE || (mode == PEAK_MODE && c->bufferCount > 1));
  if (mode != kFastBufferMode && !buffered) {
    int timeout = scpi_fetchTimeoutTicks();
    const int32_t function = win->function.load();
    if (isReal(readEnum(IST_trig_source, chIndex))) timeout = -1;
    if (function > 7 && isReal(readEnum(IST_trig_source, 1 - chIndex))) timeout = -1;
    const int16_t r = win->waitMeasComplete(win, timeout);
    if (r == HAP_DATA_CORRUPT_OR_STALE) {
      status_report_window(HAP_DATA_CORRUPT_OR_STALE, w);
      return HAP_DATA_CORRUPT_OR_STALE;
    }
    if (r == hap_systemError) {
      reportText(hr, hap_systemError, "scpi_fetch: meas complete timed out\n");
      return HAP_DUMMY_HAPPENING;
    }
    if (r != hap_OK) {
      handle_assert_error("NOX_FALSE", "src/scpi/scpi_utils", __LINE__);
      return hap_systemError;
    }
    double v = 9.91e37;
    if (istateHandle != nullptr) istateHandle->lockedGet(istateHandle, IST_final_measurement, &v, w, nox_F64);
    if (v == 0.0 && logUnits)
      v = 1e-30;
    else if (std::isinf(v))
      v = 1.0;
    *out = v;
    return hap_OK;
  }
  return fetchList(scpi, win, c, mode != kFastBufferMode && buffered, logUnits, format, order);
}

HapCode scpi_read(Scpi_Handle* scpi, int w, double* out) {
  window* win = windowOf(w);
  if (win == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (scpi_measurementsHeld()) return refuseHeld(w);
  const bool usesA = win->usesChannel(win, 0);
  const bool usesB = win->usesChannel(win, 1);
  const bool both = isReal(readEnum(IST_trig_source, 0)) && isReal(readEnum(IST_trig_source, 1)) &&
                    sensorPresent(channelOf(0)) && sensorPresent(channelOf(1));
  const bool uses[2] = {usesA || both, usesB || both};
  for (int ch = 0; ch < 2; ++ch) {
    if (!uses[ch]) continue;
    Channel* c = channelOf(ch);
    if (!sensorPresent(c)) return HAP_HARDWARE_MISSING;
    if (lockedOut(c, hrScpiHandle)) return HAP_DUMMY_HAPPENING;
  }
  HapCode r = hap_OK;
  if (uses[0]) {
    scpi_abort(0);
    r = InitImm(0);
  }
  if (r == hap_OK && uses[1]) {
    scpi_abort(1);
    r = InitImm(1);
  }
  if (r == hap_OK) return scpi_fetch(scpi, w, out);
  corvid1_printf(2, "scpi_read: hap %d\n", static_cast<int>(r));
  return r;
}

HapCode scpi_abort(int channel) {
  Channel* c = channelOf(channel);
  if (c == nullptr) return hap_OK;
  const bool realSource = scpi_isRealTrigSource(channel);
  taskLock();
  scpi_operationPending(channel, 0);
  // A triggered measurement the channel task runs is in progress until it ends, whoever has
  // cleared the flag meanwhile; its wait loops read the abort flag every two ticks. The mode is
  // read first: the measurement is marked running before it leaves triggered initiation and
  // until after it is back in it.
  const bool continuous = c->initiationMode.load() == INITIATION_CONTINUOUS;
  const bool triggered = c->triggerInProgress.load() != 0;
  const bool measuring = triggered || c->measInProgress.load() != 0;
  // In continuous initiation no loop reads the flag, only the next result; with a real trigger
  // source that result waits for a trigger that may never come. The channel stays armed and
  // measuring; there is nothing to wait for.
  if (measuring && !triggered && continuous && realSource) {
    taskUnlock();
  } else if (measuring) {
    UINT32 got = 0;
    eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, NO_WAIT, &got);
    c->abortRequested = 1;
    c->dataWaiterTask = taskIdSelf();
    taskUnlock();
    if (eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, scpi_abortTimeoutTicks.load(),
                     &got) != OK) {
      corvid1_printf(2, "scpi_abort: eventReceive for channel %d completion timed out\n", channel);
      if (hrScpiHandle != nullptr)
        hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, hap_systemError,
                                          "scpi_abort: eventReceive for channel %d timed out", channel);
    }
    c->dataWaiterTask = 0;
  } else {
    taskUnlock();
  }
  c->abortRequested = 0;
  return hap_OK;
}

namespace {

struct TriggerFlags {
  uint8_t fetch[4];
  uint8_t trigger[2];
};

TriggerFlags readFlags() {
  TriggerFlags f{};
  for (int w = 0; w < 4; ++w) f.fetch[w] = readBool(IST_getDoFetch, w) ? 1 : 0;
  for (int ch = 0; ch < 2; ++ch) f.trigger[ch] = readBool(IST_getDoTrigger, ch) ? 1 : 0;
  return f;
}

// Kind 0: trigger each flagged channel at once; results per channel.
void triggerFlaggedChannels(const TriggerFlags& f, HapCode result[2]) {
  for (int ch = 0; ch < 2; ++ch) {
    result[ch] = hap_OK;
    Channel* c = channelOf(ch);
    if (!f.trigger[ch] || c == nullptr) continue;
    c->dataWaiterTask = taskIdSelf();
    const HapCode r = TrigImm(ch);
    if (r != hap_OK) {
      c->dataWaiterTask = 0;
      result[ch] = r;
    }
  }
}

// Other kinds: the caller waits for the channels of the flagged windows; then the trigger event.
HapCode triggerWaitingChannels(const TriggerFlags& f, trigger_event_t event) {
  for (int w = 0; w < 4; ++w) {
    window* win = windowOf(w);
    if (!f.fetch[w] || win == nullptr) continue;
    const int32_t feed = win->line[0].channel.load();
    const bool two = win->function.load() > 7;
    if ((feed == 0 || two) && channelOf(0) != nullptr) channelOf(0)->dataWaiterTask = taskIdSelf();
    if ((feed == 1 || two) && channelOf(1) != nullptr) channelOf(1)->dataWaiterTask = taskIdSelf();
  }
  const HapCode r = IeeeTrg(event);
  if (r != hap_OK)
    for (Channel* c : channels)
      if (c != nullptr) c->dataWaiterTask = 0;
  return r;
}

}  // namespace

HapCode scpi_trg(double* out, Is_Handle* is, uint8_t kind, Scpi_Handle* scpi, HrScpiHandle* hr) {
  (void)is;
  const TriggerFlags f = readFlags();
  const bool anyFetch = f.fetch[0] || f.fetch[1] || f.fetch[2] || f.fetch[3];
  if (Scpi_OpInfo* oi = opInfoOf(scpi)) oi->responsePending = anyFetch ? 1 : 0;
  HapCode result[2] = {hap_OK, hap_OK};
  if (readBool(IST_TRG_command_rxd, 0)) {
    if (kind == 0) {
      triggerFlaggedChannels(f, result);
    } else {
      const HapCode r = triggerWaitingChannels(f, TRG);
      if (r != hap_OK) return r;
    }
    scpi_setIstateBool(IST_TRG_command_rxd, 0, 0);
  }
  HapCode r = result[0];
  if (result[1] != hap_OK) {
    if (r == hap_OK)
      r = result[1];
    else
      report(hr, result[1]);
  }
  if (r != hap_OK) return r;
  for (int w = 3; w >= 0; --w) {
    if (f.fetch[w] != 1) continue;
    scpi_setIstateEnum(IST_trg_channelWindow, w, 0);
    return scpi_fetch(scpi, w, out);
  }
  return hap_OK;
}

void virr_Get_Notify() {
  if (pit != nullptr) pit_stop(pit);
  const TriggerFlags f = readFlags();
  if (!readBool(IST_getDoTrg, 0)) {
    HapCode result[2];
    triggerFlaggedChannels(f, result);
    for (HapCode r : result)
      if (r != hap_OK) report(hrScpiHandle, r);
  } else {
    const HapCode r = triggerWaitingChannels(f, GET);
    if (r != hap_OK) report(hrScpiHandle, r);
  }
  if (pit != nullptr) pit_start(pit);
}
