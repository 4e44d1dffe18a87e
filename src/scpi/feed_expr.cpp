#include "src/scpi/feed_expr.h"

#include <cctype>
#include <cstring>

#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/scpi/fpanel_units.h"
#include "src/scpi/scpi_utils.h"

namespace {

const char* const kRecorderFeeds[5] = {"CALC1", "CALC2", "CALC3", "CALC4", "CALC"};
const char* const kWindowFeeds[4][6] = {
    {"POW:AVER", "POW:AVER ON SWEEP1", "POW:AVER ON SWEEP2", "POW:AVER ON SWEEP3",
     "POW:AVER ON SWEEP4", "POW:AVER ON SWEEP"},
    {"POW:PEAK", "POW:PEAK ON SWEEP1", "POW:PEAK ON SWEEP2", "POW:PEAK ON SWEEP3",
     "POW:PEAK ON SWEEP4", "POW:PEAK ON SWEEP"},
    {"POW:PTAV", "POW:PTAV ON SWEEP1", "POW:PTAV ON SWEEP2", "POW:PTAV ON SWEEP3",
     "POW:PTAV ON SWEEP4", "POW:PTAV ON SWEEP"},
    {"POW:MIN", "POW:MIN ON SWEEP1", "POW:MIN ON SWEEP2", "POW:MIN ON SWEEP3",
     "POW:MIN ON SWEEP4", "POW:MIN ON SWEEP"},
};
const char* const kTraceFeeds[3] = {"SENS1", "SENS2", "SENS"};
const char* const kMeasTypes[4] = {"AVER", "PEAK", "PTAV", "MIN"};

constexpr int32_t kPtav = 2;

const char* upper(const char* text, char (&buffer)[SCPI_UPPER_BUFFER]) {
  if (text == nullptr) return "";
  const size_t n = std::strlen(text);
  return scpi_stringToUpper(text, static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n), buffer);
}

int32_t channelMode(int channel) {
  Channel* c = channel == 0 || channel == 1 ? channels[channel] : nullptr;
  return c != nullptr ? c->measMode.load() : AVERAGE_MODE;
}

window* windowOf(int w) {
  Calculate* c = calc_instance();
  return c != nullptr && w >= 0 && w < 4 ? c->windows[w] : nullptr;
}

int32_t lineType(int w, int line) { return readEnum(IST_calc_measMode, 2 * w + line); }

// The window takes the new type from the state when it is told (measModeChanged).
void setLineType(int w, int line, int32_t type) { scpi_setIstateEnum(IST_calc_measMode, type, 2 * w + line); }

int32_t lineChannel(int w, int line) {
  if (window* win = windowOf(w)) return win->line[line].channel.load();
  return readEnum(IST_calc_feedChannel, 2 * w + line);
}

}  // namespace

const char* scpi_stringToUpper(const char* text, uint16_t length, char (&buffer)[SCPI_UPPER_BUFFER]) {
  if (length < SCPI_UPPER_BUFFER) {
    for (uint16_t i = 0; i < length; ++i)
      buffer[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    buffer[length] = '\0';
    return buffer;
  }
  corvid1_printf(2, "scpi_stringToUpper():  string too long !!! (%u)\n", static_cast<unsigned>(length));
  return text;
}

HapCode scpi_getRecorderFeedFromString(const char* text, int32_t* window) {
  char buffer[SCPI_UPPER_BUFFER];
  const char* u = upper(text, buffer);
  for (int i = 0; i < 5; ++i)
    if (std::strcmp(u, kRecorderFeeds[i]) == 0) {
      *window = i == 4 ? 0 : i;
      return hap_OK;
    }
  return hap_illegalParmValue;
}

HapCode scpi_calcFeedExpr(const char* text, int32_t* measType, uint8_t* gate) {
  char buffer[SCPI_UPPER_BUFFER];
  const char* u = upper(text, buffer);
  for (int j = 0; j < 6; ++j)
    for (int t = 0; t < 4; ++t)
      if (std::strcmp(u, kWindowFeeds[t][j]) == 0) {
        *measType = t;
        *gate = static_cast<uint8_t>(j == 5 ? 1 : j);
        return hap_OK;
      }
  return hap_illegalParmValue;
}

HapCode scpi_traceFeedExpr(const char* text, int32_t* channel) {
  char buffer[SCPI_UPPER_BUFFER];
  const char* u = upper(text, buffer);
  for (int i = 0; i < 3; ++i)
    if (std::strcmp(u, kTraceFeeds[i]) == 0) {
      *channel = i == 2 ? 0 : i;
      return hap_OK;
    }
  return hap_illegalParmValue;
}

HapCode scpi_measTypeExpr(const char* text, int32_t* measType) {
  char buffer[SCPI_UPPER_BUFFER];
  const char* u = upper(text, buffer);
  for (int i = 0; i < 4; ++i)
    if (std::strcmp(u, kMeasTypes[i]) == 0) {
      *measType = i;
      return hap_OK;
    }
  return hap_illegalParmValue;
}

const char* scpi_getRecorderFeedString(int window) { return window >= 0 && window < 5 ? kRecorderFeeds[window] : ""; }
const char* scpi_getFeedExpr(int32_t measType, uint8_t gate) {
  return measType >= 0 && measType < 4 && gate < 6 ? kWindowFeeds[measType][gate] : "";
}
const char* scpi_getTraceFeedExpr(int channel) { return channel >= 0 && channel < 3 ? kTraceFeeds[channel] : ""; }
const char* scpi_getMeasTypeExpr(int32_t measType) { return measType >= 0 && measType < 4 ? kMeasTypes[measType] : ""; }

HapCode scpi_calcMeasModeChangeReq(int w, int line, int32_t type) {
  const int32_t cur[2] = {lineType(w, 0), lineType(w, 1)};
  if (type >= 1 && type <= 3 && channelMode(lineChannel(w, line)) != PEAK_MODE) return HAP_SETTINGS_CONFLICT;
  if (type == cur[line]) return hap_OK;
  window* win = windowOf(w);
  const int32_t function = win != nullptr ? win->function.load() : readEnum(IST_function, w);
  if (function == 0 || function == 1) {
    setLineType(w, line, type);
    if (line == 0) fpanel_checkForUnitsChange(w, type, cur[0]);
  } else {
    const int other = 1 - line;
    if (type != kPtav && cur[other] == kPtav) {
      setLineType(w, other, type);
    } else if (type == kPtav) {
      if (channelMode(lineChannel(w, line)) != PEAK_MODE) return HAP_SETTINGS_CONFLICT;
      setLineType(w, other, kPtav);
    }
    setLineType(w, line, type);
    fpanel_checkForUnitsChange(w, type, cur[line]);
  }
  if (win != nullptr) win->measModeChanged(win);
  return hap_OK;
}

HapCode scpi_allowCombinationFunction(int window, int32_t function) {
  (void)window;
  bool readsA = false, readsB = false;
  switch (function) {
    case 0: case 1: return hap_OK;
    case 3: case 5: readsA = true; break;
    case 4: case 6: readsB = true; break;
    case 8: case 9: case 10: case 11: readsA = readsB = true; break;
    default:
      handle_assert_error("0", "src/scpi/scpi_utils", __LINE__);
      return HAP_SETTINGS_CONFLICT;
  }
  const bool fastA = readEnum(IST_sense_speed, 0) == 2;
  const bool fastB = readEnum(IST_sense_speed, 1) == 2;
  if ((readsA && fastA) || (readsB && fastB)) return HAP_SETTINGS_CONFLICT;
  return hap_OK;
}
