#include "src/scpi/status_init.h"

#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"

namespace {

constexpr const char* kSource = "src/scpi/status_init";

void report(HapCode code) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.report(&hrScpiHandle->reporter, code);
}

void reportText(HapCode code, const char* text) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, code, "%s", text);
}

// Clears a condition bit; once the register's whole condition is 0 its event register is read,
// which empties it.
void clearAndEmpty(HapCode clear, const HrScpi_RegElement& reg) {
  report(clear);
  if (hrScpiHandle == nullptr) return;
  int16_t condition = 0;
  if (hrScpiHandle->getCondition(hrScpiHandle, &reg, &condition) != hap_OK || condition != 0) return;
  int16_t event = 0;
  hrScpiHandle->readEvent(hrScpiHandle, &reg, &event);
}

void internalError() { handle_assert_error("0", kSource, __LINE__); }

// The happening of a channel code for channel A; channel B's is the A code plus `bOffset`.
struct ChannelRow {
  int code;
  HapCode a;
  int bOffset;
};

constexpr ChannelRow kChannelRows[] = {
    {200, HAP_STAT_OPER_MEAS_SUMM_ONE_COND_SET, 3},
    {201, HAP_STAT_OPER_MEAS_SUMM_ONE_COND_CLR, 3},
    {202, HAP_STAT_OPER_CAL_SUMM_ONE_COND_SET, 3},
    {203, HAP_STAT_OPER_CAL_SUMM_ONE_COND_CLR, 3},
    {204, HAP_STAT_OPER_TRIG_SUMM_ONE_COND_SET, 3},
    {205, HAP_STAT_OPER_TRIG_SUMM_ONE_COND_CLR, 3},
    {206, HAP_STAT_OPER_SENS_SUMM_ONE_COND_SET, 3},
    {207, HAP_STAT_OPER_SENS_SUMM_ONE_COND_CLR, 3},
    {208, HAP_STAT_DEV_ONE_COND_SET, 3},
    {209, HAP_STAT_DEV_ONE_COND_CLR, 3},
    {210, HAP_STAT_DEV_THREE_COND_SET, 3},
    {211, HAP_STAT_DEV_THREE_COND_CLR, 3},
    {212, HAP_STAT_DEV_FIVE_COND_CLR, 3},
    {213, HAP_STAT_DEV_FIVE_COND_SET, 3},
    {220, HAP_STAT_QUES_POW_CHANA_TWO_COND_SET, HAP_STAT_QUES_POW_CHANB_TWO_COND_SET - HAP_STAT_QUES_POW_CHANA_TWO_COND_SET},
    {222, HAP_STAT_QUES_CAL_SUMM_ONE_EVENT, 3},
    {223, HAP_STAT_QUES_CAL_SUMM_ONE_EVENT, 3},
    {226, HAP_STAT_QUES_POW_SUMM_FIVE_COND_SET, 3},
    {227, HAP_STAT_QUES_POW_SUMM_FIVE_COND_CLR, 3},
};

}  // namespace

void status_report(StatusEventCode code) {
  switch (code) {
    case HAP_OPERATION_COMPLETE:
    case HAP_ERROR_QUEUE_NOT_EMPTY_SET:
    case HAP_ERROR_QUEUE_NOT_EMPTY_CLR:
    case HAP_POWER_ON: report(static_cast<HapCode>(code)); return;
    case 214: report(HAP_STAT_DEV_FOURTEEN_EVENT); return;
    case 215: report(HAP_STAT_QUES_NINE_EVENT); return;
    default: internalError();
  }
}

void status_report_channel(StatusEventCode code, int channel) {
  if (channel != 0 && channel != 1) {
    internalError();
    return;
  }
  const bool b = channel == 1;
  if (code == 221) {
    clearAndEmpty(b ? HAP_STAT_QUES_POW_CHANB_TWO_COND_CLR : HAP_STAT_QUES_POW_CHANA_TWO_COND_CLR,
                  b ? REG_STAT_QUES_POW_CHANB : REG_STAT_QUES_POW_CHANA);
    return;
  }
  if (code == 232) {
    reportText(HAP_SETTINGS_CONFLICT,
               b ? "ChB capture buffer size too large, measurements will be inaccurate. Switch off video B/W or reduce capture size."
                 : "ChA capture buffer size too large, measurements will be inaccurate. Switch off video B/W or reduce capture size.");
    return;
  }
  for (const ChannelRow& row : kChannelRows) {
    if (row.code != code) continue;
    report(static_cast<HapCode>(row.a + (b ? row.bOffset : 0)));
    return;
  }
  internalError();
}

void status_report_window(StatusEventCode code, int window) {
  if (window < 0 || window > 3) {
    internalError();
    return;
  }
  static constexpr HapCode kStale[4] = {HAP_STAT_QUES_POW_SUMM_THREE_EVENT, HAP_STAT_QUES_POW_SUMM_FOUR_EVENT,
                                        HAP_STAT_QUES_POW_SUMM_SEVEN_EVENT, HAP_STAT_QUES_POW_SUMM_EIGHT_EVENT};
  static constexpr HapCode kLimitSet[4] = {HAP_STAT_QUES_POW_UPPER_ONE_COND_SET, HAP_STAT_QUES_POW_LOWER_ONE_COND_SET,
                                           HAP_STAT_QUES_POW_UPPER_BOTTOM_ONE_COND_SET,
                                           HAP_STAT_QUES_POW_LOWER_BOTTOM_ONE_COND_SET};
  static const HrScpi_RegElement* const kLimitReg[4] = {&REG_STAT_QUES_POW_UPPER, &REG_STAT_QUES_POW_LOWER,
                                                        &REG_STAT_QUES_POW_UPPER_BOTTOM,
                                                        &REG_STAT_QUES_POW_LOWER_BOTTOM};
  const int step = HAP_STAT_OPER_LLF_SUMM_FOUR_COND_SET - HAP_STAT_OPER_LLF_SUMM_THREE_COND_SET;
  switch (code) {
    case HAP_DATA_CORRUPT_OR_STALE: report(kStale[window]); return;
    case 224: report(kLimitSet[window]); return;
    case 225: clearAndEmpty(static_cast<HapCode>(kLimitSet[window] + 1), *kLimitReg[window]); return;
    case 228: report(static_cast<HapCode>(HAP_STAT_OPER_LLF_SUMM_THREE_COND_SET + step * window)); return;
    case 229: report(static_cast<HapCode>(HAP_STAT_OPER_LLF_SUMM_THREE_COND_CLR + step * window)); return;
    case 230: report(static_cast<HapCode>(HAP_STAT_OPER_ULF_SUMM_THREE_COND_SET + step * window)); return;
    case 231: report(static_cast<HapCode>(HAP_STAT_OPER_ULF_SUMM_THREE_COND_CLR + step * window)); return;
    default: internalError();
  }
}
