// What the user-table programs share: the semantic evaluator the stores' SCPI paths check
// through, the error queue read back, and the channels' table parameters set to "no table".
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/rlock.h"
#include "framework/semeval/semeval.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/meas/istate_access.h"
#include "src/meas/tests/objects_env.h"

// The objects environment with the evaluator registered once; failures are fatal for the caller.
// It reports into the SCPI error queue, as a remote client's evaluation does (the front-panel
// group's own evaluator reports to the front panel).
inline void userTablesEnvironment() {
  objectsEnvironment();
  static Se_Handle* own = nullptr;
  if (own != nullptr) {
    semevalHandle = own;
    return;
  }
  Rlock_Handle* rl = rl_open(memMgrHandle, &inst_rl);
  ASSERT_NE(rl, nullptr);
  Se_Handle* se = se_open(memMgrHandle, &inst_semeval);
  ASSERT_NE(se, nullptr);
  se->registerHandle(se, "istate", istateHandle);
  se->registerHandle(se, "rlock", rl);
  se->registerHandle(se, "hapreporter", &hrScpiHandle->reporter);
  semevalHandle = own = se;
}

// Empties the error queue: "number,text" for each entry, oldest first.
inline std::vector<std::string> takeErrors() {
  std::vector<std::string> out;
  for (int i = 0; i < 40; ++i) {
    char text[256] = {};
    int16_t number = 0;
    hrScpiHandle->readError(hrScpiHandle, sizeof text - 1, &number, text);
    if (number == 0) break;
    out.push_back(std::to_string(number) + "," + text);
  }
  return out;
}

// Both channels: no table selected or on, the reference cal factor 1.0, 50 MHz, every table's
// flags off, and an analog sensor detected.
inline void resetChannelTableStates() {
  for (int ch = 0; ch < 2; ++ch) {
    writeBool(IST_sense_corr_cset_state, ch, false);
    writeBool(IST_sense_corr_cset2_state, ch, false);
    writeState<uint16_t>(IST_sense_corr_cset_sel, ch, nox_U16, 99);
    writeState<uint16_t>(IST_sense_corr_cset2_sel, ch, nox_U16, 99);
    writeState<uint16_t>(IST_cf_oldTable, ch, nox_U16, 99);
    writeState<uint16_t>(IST_fdo_oldTable, ch, nox_U16, 99);
    writeState<double>(IST_cal_rcf, ch, nox_F64, 1.0);
    writeState<double>(IST_conf_frequency, ch, nox_F64, 50e6);
    for (int t = 0; t < 21; ++t) writeBool(IST_cf_tableOnOffChA, t, false), writeBool(IST_cf_tableOnOffChB, t, false);
    for (int t = 0; t < 11; ++t) writeBool(IST_fdo_tableOnOffChA, t, false), writeBool(IST_fdo_tableOnOffChB, t, false);
    channels[ch]->sensorRecord->setDetection(channels[ch]->sensorRecord, SENSOR_KIND_ANALOG, SENSOR_T330X_A, 0);
  }
}
