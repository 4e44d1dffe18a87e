// Window feeds and measurement function: the function code from a window's feeds, the average
// mode when a feed moves to an average-path channel, the measurement-mode limits and small
// questions about a window.
#include "generated/params/istate_params.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/fpanel/fpanel_routines.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/istate_access.h"
#include "src/meas/window.h"
#include "src/scpi/calculate_ceng.h"
#include "src/scpi/feed_expr.h"

namespace {

::window* windowRecord(int w) {
  // Gives null when there is no calculation instance or w lies outside 0..3; the routines below
  // then fall back to the stored parameters.
  Calculate* c = calc_instance();
  return c != nullptr && w >= 0 && w < 4 ? c->windows[w] : nullptr;
}

// Measurement mode of a channel: 0 average path, 1 peak path; a missing channel reads 0.
int32_t channelMode(int32_t ch) {
  // The range test comes before the array access, so a channel number other than 0 or 1 also reads
  // as average path.
  const Channel* c = (ch == 0 || ch == 1) ? channels[ch] : nullptr;
  return c != nullptr ? c->measMode.load() : 0;
}

int32_t windowFunction(int w) {
  // The live window record takes precedence; IST_function is read only when there is no record.
  const ::window* r = windowRecord(w);
  return r != nullptr ? r->function.load() : readEnum(IST_function, w);
}

// Outside 0..3 the kind is -1, which equals neither 2 nor 4, so both window-kind questions below
// answer false.
int32_t displayKind(int w) { return w >= 0 && w <= 3 ? displayPort_slotWindowKind(w) : -1; }

}  // namespace

void fpanel_setFunctionFromFeeds(int window) {
  if (window < 0 || window > 3) return;
  // Two consecutive elements belong to each window: window 1 has its feeds in elements 2 and 3.
  const int32_t c1 = readEnum(IST_calc_feedChannel, 2 * window);
  const int32_t c2 = readEnum(IST_calc_feedChannel, 2 * window + 1);
  int32_t code = 0;
  // With feed function 0 only the first feed decides the code; the second may hold anything.
  if (readEnum(IST_feedFunction, window) == 0) {
    code = c1 == 0 ? 0 : 1;
  } else {
    const int32_t combination = readEnum(IST_feedCombination, window);
    // The lower code of each pair is for two feeds on one channel, the higher for feeds on
    // different channels. With combination 2, feeds 0 and 1 give code 8, feeds 1 and 1 give 4;
    // combination 3 gives 10 and 6 for the same feeds.
    if (combination == 2) {
      code = c1 == 0 ? (c2 == 0 ? 3 : 8) : (c2 == 1 ? 4 : 9);
    } else if (combination == 3) {
      code = c1 == 0 ? (c2 == 0 ? 5 : 10) : (c2 == 1 ? 6 : 11);
    } else {
      // No function for another combination: the window keeps the one it has.
      handle_assert_error("feed combination is ratio or difference", __FILE__, __LINE__);
      return;
    }
  }
  writeEnum(IST_function, window, code);
  calc_math_expr_update_forFunction(code, window);
  displayPort_inputSelectRequest(code, window);
}

void fpanel_feedChannelChange(int feed, int window) {
  if (window < 0 || window > 3 || feed < 0 || feed > 1) return;
  const int32_t ch = readEnum(IST_calc_feedChannel, 2 * window + feed);
  const ::window* r = windowRecord(window);
  const int32_t mode = r != nullptr ? r->line[feed].measType.load() : readEnum(IST_calc_measMode, 2 * window + feed);
  // An average-path channel accepts only mode 0 here, so any other mode of the line is requested
  // back to 0 before the function is derived again. A missing channel counts as average path too.
  if (mode != 0 && channelMode(ch) == 0) scpi_calcMeasModeChangeReq(window, feed, 0);
  fpanel_setFunctionFromFeeds(window);
}

void fpanel_feedCombinationChange(int window) { fpanel_setFunctionFromFeeds(window); }
void fpanel_feedFunctionChange(int window) { fpanel_setFunctionFromFeeds(window); }

// The mode is an enumeration: the evaluator's limit values are 32-bit integers.
HapCode fpanel_measModeLimitUp(void* out, void*, Is_Handle*, int16_t index) {
  const int window = index / 2;
  const int other = (index % 2 + 1) % 2;
  int32_t max = 3;
  // Codes 8 to 11 combine different channels. There the channel of the other line sets the limit:
  // on the average path it lowers the maximum from 3 to 1.
  if (windowFunction(window) > 7) {
    const ::window* r = windowRecord(window);
    const int32_t ch = r != nullptr ? r->line[other].channel.load()
                                    : readEnum(IST_calc_feedChannel, 2 * window + other);
    if (channelMode(ch) == 0) max = 1;
  }
  *static_cast<int32_t*>(out) = max;
  return hap_OK;
}

HapCode fpanel_measModeLimitLow(void* out, void*, Is_Handle*, int16_t) {
  *static_cast<int32_t*>(out) = 0;
  return hap_OK;
}

bool fpanel_isRatioMeasurement(int window) {
  const int32_t f = windowFunction(window);
  // These are the codes that feed combination 2 produces. With any other function, mode 2 on the
  // first line still makes the window a ratio; the second line is not asked.
  if (f == 3 || f == 4 || f == 8 || f == 9) return true;
  const ::window* r = windowRecord(window);
  const int32_t mode = r != nullptr ? r->line[0].measType.load() : readEnum(IST_calc_measMode, 2 * window);
  return mode == 2;
}

int fpanel_selectedRecorderOutput(int window) {
  // Setting 2 also reads as 0 here; fpanel_isValidRecorderOutput tells it apart from a real 0.
  return readEnum(IST_calc_recorderOutput, window) == 1 ? 1 : 0;
}

bool fpanel_isValidRecorderOutput(int window) { return readEnum(IST_calc_recorderOutput, window) != 2; }

bool fpanel_windowIsAnalog(int w) { return displayKind(w) == 2; }
bool fpanel_windowIsTrace(int w) { return displayKind(w) == 4; }
