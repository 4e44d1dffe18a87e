// The measurement speed of a channel: NORMal (20 readings a second), DOUBle (40) and FAST (200).
// Entering FAST saves and switches off what FAST does not support (averaging, offset, duty cycle)
// and, for the first channel at FAST, the window settings, puts single-channel expressions in
// every window and covers the measurement screen with a pop-up; leaving FAST puts them back.
#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/mp.h"
#include "src/meas/trigger.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/state_access.h"

namespace {

constexpr const char* kFile = "src/scpi/sense_speed";
constexpr int32_t kFast = 2;
constexpr int kPopUpMessage = 6;
constexpr size_t kExprSize = 31;

const char* const kChannelText[2] = {"Channel A\nis operating in\nFast Mode", "Channel B\nis operating in\nFast Mode"};
constexpr const char* kBothText = "Channels A and B\nare operating in\nFast Mode";

// Set when a pop-up had to be requested while the other channel stayed at FAST: the restore then
// clears the pop-up area twice.
uint8_t latePopUp = 0;

// Header suffixes count from 1, so suffix 1 gives 0 and suffix 2 gives 1. Suffix 0 gives -1, which
// the callers refuse.
int channelIndex(const Nox_IntAlignStruct* sfx) { return static_cast<int>(sfx->suffix[0]) - 1; }

using scpi_state::get;
using scpi_state::set;
// Copies one element of a parameter into another of the same type.
template <typename T>
void copy(Is_Handle* is, const Is_IdStruct* from, const Is_IdStruct* to, int element, uint8_t type) {
  // Both parameters use the same element number, so a saved value goes back to the channel, window
  // or line it came from.
  set<T>(is, to, element, type, get<T>(is, from, element, type, T{}));
}
void copyText(Is_Handle* is, const Is_IdStruct* from, const Is_IdStruct* to, int element) {
  char text[64] = {};
  if (is == nullptr) return;
  is->lockedGet(is, from, text, element, nox_STRING);
  // Cuts the expression to 30 characters plus its zero, the same limit setText keeps, although the
  // buffer is larger.
  text[kExprSize - 1] = '\0';
  is->lockedSet(is, to, text, element, nox_STRING);
}
void setText(Is_Handle* is, const Is_IdStruct* d, int element, const char* value) {
  char text[64] = {};
  // strncpy adds no zero when the value fills the limit; the zeroed buffer supplies it.
  std::strncpy(text, value, kExprSize - 1);
  if (is != nullptr) is->lockedSet(is, d, text, element, nox_STRING);
}

bool popUpShown() { return displayPort_popUpShown(); }
void showPopUp(const char* text) { displayPort_requestPopUp(kPopUpMessage, text); }
void clearPopUp() { displayPort_restorePopUpArea(); }
// Rewrites the text of the pop-up on top.
void redrawPopUp(const char* text) { displayPort_redrawTopPopUp(text); }
// A fresh pop-up while the other channel stays at FAST, or the shown one's text changed.
// `other` is the channel that stays at FAST, or -1 for both.
void latePopUpOr(const char* text, int other) {
  // Reached when one channel enters or leaves FAST while the other is there. Normally a pop-up is
  // already up and only its text changes; if none is, a new one is requested and latePopUp
  // remembers it until the last channel leaves FAST.
  if (!popUpShown()) {
    showPopUp(text);
    latePopUp = 1;
    if (other < 0)
      corvid1_printf(2, "sense_speed(): both channels late PopUp !!!\n");
    else
      corvid1_printf(2, "sense_speed(): channel%d late PopUp !!!\n", other);
  } else {
    redrawPopUp(text);
  }
}

void sendAndWait(Channel* c) { scpi_sendEventToChannelAndWait(c, SPEED_EVENT); }

// Turns a window index into the header suffix a SCPI handler expects: index 0 becomes suffix 1,
// index 3 becomes suffix 4.
Nox_IntAlignStruct windowSuffix(int w) { return {{static_cast<uint16_t>(w + 1), 0, 0, 0}}; }

// Puts back the saved states but not the window expressions, which sense_speed restores once the
// new speed is stored. The window part is skipped while the other channel is still at FAST,
// because it needs those windows and the saved copy must last until it leaves.
void leaveFast(Is_Handle* is, const Nox_IntAlignStruct* sfx, int ch, bool otherFast, int32_t speed) {
  if (!otherFast)
    for (int w = 0; w < 4; ++w) {
      copy<uint8_t>(is, IST_fastModeSave_calc_gain_state, IST_calc_gain_state, w, nox_BOOLEAN);
      copy<uint8_t>(is, IST_fastModeSave_calc_rel_state, IST_calc_rel_state, w, nox_BOOLEAN);
      for (int line = 0; line < 2; ++line) {
        copy<int32_t>(is, IST_fastModeSave_calc_measMode, IST_calc_measMode, 2 * w + line, nox_ENUM);
        copy<uint8_t>(is, IST_fastModeSave_calc_gateNumber, IST_calc_gateNumber, 2 * w + line, nox_U8);
      }
    }
  copy<uint8_t>(is, IST_fastModeSave_sense_average_state, IST_sense_average_state, ch, nox_BOOLEAN);
  copy<uint8_t>(is, IST_fastModeSave_sense_corr_gain2_state, IST_sense_corr_gain2_state, ch, nox_BOOLEAN);
  copy<uint8_t>(is, IST_fastModeSave_sense_corr_gain2_state, IST_sense_corr_loss2_state, ch, nox_BOOLEAN);
  copy<uint8_t>(is, IST_fastModeSave_sense_corr_dcycle_state, IST_sense_corr_dcycle_state, ch, nox_BOOLEAN);
  // The new speed is passed as an argument because the stored speed is still FAST at this point.
  trig_count_c(is, 1, sfx, speed);
}

}  // namespace

HapCode sense_speed(const Nox_IntAlignStruct* sfx, Is_Handle* is, int32_t speed) {
  const int ch = channelIndex(sfx);
  // The index is tested before the array is read, so a bad suffix and an absent channel both end
  // in the suffix error below.
  Channel* c = ch == 0 || ch == 1 ? channels[ch] : nullptr;
  if (c == nullptr) {
    corvid1_printf(2, "INVALID channel number!!!! Channel num: %i\n", ch);
    return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  }
  // Gives 1 for channel 0 and 0 for channel 1.
  const int other = (ch + 1) % 2;
  const int32_t old = get<int32_t>(is, IST_sense_speed, ch, nox_ENUM, 0);
  // Decides who handles the shared windows: the first channel to enter FAST saves them and the
  // last to leave restores them.
  const bool otherFast = get<int32_t>(is, IST_sense_speed, other, nox_ENUM, 0) == kFast;
  const int32_t sensorMode = get<int32_t>(is, IST_sense_sensorMode, ch, nox_ENUM, 0);
  const sensor* s = c->sensorRecord;
  const bool wSeries = s != nullptr && s->kind == SENSOR_KIND_EEPROM;
  // FAST needs a sensor of the EEPROM kind that is not a SENSOR_TOLVIK. The refusal comes before
  // anything is saved or changed.
  if (speed == kFast && (!wSeries || s->type == SENSOR_TOLVIK)) return HAP_HARDWARE_MISSING;
  if (speed == kFast && wSeries && s->type == SENSOR_PELLIN && sensorMode == AVERAGE_MODE &&
      trigger_getTriggerSource(ch) == 2) {
    if (hrScpiHandle != nullptr)
      hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, HAP_SETTINGS_CONFLICT, "%s",
                                        "CW external trigger in FAST mode is not supported by S6020 sensor.");
    // The conflict has been reported with its own text above, so the caller gets the dummy code
    // instead of a second error.
    return HAP_DUMMY_HAPPENING;
  }
  // Needed for more than speed: a repeated FAST would otherwise save the already switched-off
  // states over the user's settings.
  if (speed == old) return hap_OK;
  if (speed == 0 || speed == 1) {
    // Must run before the new speed is stored; see the trigger count in leaveFast.
    if (old == kFast) leaveFast(is, sfx, ch, otherFast, speed);
    set<int32_t>(is, IST_sense_speed, ch, nox_ENUM, speed);
    if (old == kFast) {
      if (otherFast) {
        latePopUpOr(kChannelText[other], other);
      } else {
        for (int w = 0; w < 4; ++w) {
          // The expression is copied back first and then applied through its own command handler,
          // one window at a time.
          copyText(is, IST_fastModeSave_calc_math_expr, IST_calc_math_expr, w);
          const Nox_IntAlignStruct ws = windowSuffix(w);
          calc_math_expr_c(is, &ws);
        }
        clearPopUp();
        if (latePopUp != 0) {
          clearPopUp();
          latePopUp = 0;
        }
        displayPort_restoreMeasurementWindows();
      }
    }
    // Period times rate is one million in both cases, 50000 x 20 and 25000 x 40, so the period is
    // in microseconds. The switch count below doubles with the rate.
    c->measPeriod = speed == 0 ? 50000 : 25000;
    c->filterSwitchCount = speed == 0 ? 16 : 32;
    // Sent last, so the channel finds the stored speed, the period and the switch count already in
    // place when it handles the event.
    sendAndWait(c);
    return hap_OK;
  }
  if (speed != kFast) {
    handle_assert_error("0", kFile, __LINE__);
    return hap_systemError;
  }
  // All saving comes before the switching off further down; the other order would save zeros.
  copy<uint8_t>(is, IST_sense_average_state, IST_fastModeSave_sense_average_state, ch, nox_BOOLEAN);
  copy<uint8_t>(is, IST_sense_corr_gain2_state, IST_fastModeSave_sense_corr_gain2_state, ch, nox_BOOLEAN);
  copy<uint8_t>(is, IST_sense_corr_dcycle_state, IST_fastModeSave_sense_corr_dcycle_state, ch, nox_BOOLEAN);
  set<int32_t>(is, IST_fastModeSave_DSP_filter_mode, ch, nox_ENUM, c->measPath->filterMode);
  // Skipped for the second channel: the windows already hold FAST's own settings, and saving those
  // would lose the user's.
  if (!otherFast)
    for (int w = 0; w < 4; ++w) {
      copyText(is, IST_calc_math_expr, IST_fastModeSave_calc_math_expr, w);
      copy<uint8_t>(is, IST_calc_gain_state, IST_fastModeSave_calc_gain_state, w, nox_BOOLEAN);
      copy<uint8_t>(is, IST_calc_rel_state, IST_fastModeSave_calc_rel_state, w, nox_BOOLEAN);
      for (int line = 0; line < 2; ++line) {
        copy<int32_t>(is, IST_calc_measMode, IST_fastModeSave_calc_measMode, 2 * w + line, nox_ENUM);
        copy<uint8_t>(is, IST_calc_gateNumber, IST_fastModeSave_calc_gateNumber, 2 * w + line, nox_U8);
      }
      set<uint8_t>(is, IST_calc_gain_state, w, nox_BOOLEAN, 0);
      set<uint8_t>(is, IST_calc_rel_state, w, nox_BOOLEAN, 0);
      // Windows 0 and 2 show channel 1, windows 1 and 3 show channel 2.
      setText(is, IST_calc_math_expr, w, w == 0 || w == 2 ? "(SENS1)" : "(SENS2)");
      const Nox_IntAlignStruct ws = windowSuffix(w);
      calc_math_expr_c(is, &ws);
    }
  set<uint8_t>(is, IST_sense_average_state, ch, nox_BOOLEAN, 0);
  set<uint8_t>(is, IST_sense_corr_gain2_state, ch, nox_BOOLEAN, 0);
  set<uint8_t>(is, IST_sense_corr_dcycle_state, ch, nox_BOOLEAN, 0);
  set<int32_t>(is, IST_sense_speed, ch, nox_ENUM, kFast);
  if (otherFast) {
    latePopUpOr(kBothText, -1);
  } else {
    // The screen is emptied and earlier pop-ups are waited for before the new one is requested.
    // With the other channel at FAST this has been done already, so only the text changes.
    displayPort_removeFullScreens();
    displayPort_returnToInitialMenu();
    displayPort_hideMeasurementWindows(displayPort_screenOwner());
    displayPort_waitPopUpsClear();
    showPopUp(kChannelText[ch]);
  }
  sendAndWait(c);
  return hap_OK;
}

// The caller supplies the stored speed; this only checks the channel and passes the value on.
HapCode sense_speed_q(const Nox_IntAlignStruct* sfx, int32_t speed, int32_t* out) {
  const int ch = channelIndex(sfx);
  if (ch < 0 || ch > 1 || channels[ch] == nullptr) {
    corvid1_printf(2, "INVALID channel number!!!! Channel num: %i\n", ch);
    return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  }
  *out = speed;
  return hap_OK;
}

// Maps readings a second to the speed index, so 40 becomes 1. Any other number, such as 100, is
// refused before the channel is even looked at.
HapCode sense_speedNumeric(const Nox_IntAlignStruct* sfx, Is_Handle* is, uint16_t perSecond) {
  switch (perSecond) {
    case 20: return sense_speed(sfx, is, 0);
    case 40: return sense_speed(sfx, is, 1);
    case 200: return sense_speed(sfx, is, 2);
    default: return hap_illegalParmValue;
  }
}

HapCode sense_speedNumeric_q(const Nox_IntAlignStruct* sfx, int32_t speed, uint16_t* out) {
  const int ch = channelIndex(sfx);
  if (ch < 0 || ch > 1 || channels[ch] == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  static const uint16_t perSecond[3] = {20, 40, 200};
  // Guards the table index below: only 0, 1 and 2 have a rate.
  if (speed < 0 || speed > 2) return hap_systemError;
  *out = perSecond[speed];
  return hap_OK;
}
