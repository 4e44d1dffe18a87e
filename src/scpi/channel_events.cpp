#include "src/scpi/channel_events.h"

#include <cstring>

#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/main/startup.h"
#include "src/meas/channel.h"

std::atomic<uint8_t> setOPC{0};
std::atomic<uint8_t> noOperationsPending{1};

namespace {

std::atomic<uint8_t> operationPending[2] = {0, 0};

bool plainSender() {
  const char* name = taskName(0);
  if (name != nullptr && (std::strcmp(name, "CHA") == 0 || std::strcmp(name, "CHB") == 0 ||
                          std::strcmp(name, "FPAN") == 0))
    return true;
  if (taskNameToId("FPAN") == ERROR) corvid1_printf(2, "HELP front panel is no longer called FPAN\n");
  return false;
}

STATUS sendTo(Channel* c, uint32_t bits) {
  const int tid = c->taskId.load();
  if (tid == 0) return ERROR;
  return eventSend(tid, bits);
}

}  // namespace

STATUS scpi_sendEventToChannel(Channel* channel, uint32_t bits) {
  if (sendTo(channel, bits) != OK) return ERROR;
  if (bits != ZERO_AND_CAL_EVENT) return OK;
  if (semTake(channel->zeroCalDoneSem, SCPI_ZEROCAL_TIMEOUT_S * sysClkRateGet()) != OK) {
    corvid1_printf(1, "scpi_sendEventToChannel: zero/calibration did not end\n");
    return ERROR;
  }
  return OK;
}

STATUS scpi_sendEventToChannelAndWait(Channel* channel, uint32_t bits) {
  if (plainSender() || !channel->hasSensor()) return sendTo(channel, bits);
  semTake(scpiGuardSemaphore, WAIT_FOREVER);
  while (semTake(channel->handshakeSem, NO_WAIT) == OK) {
  }
  taskLock();
  channel->handshakeEvent = bits;
  channel->handshakeWaiter = taskIdSelf();
  taskUnlock();
  STATUS result = sendTo(channel, bits);
  if (result == OK)
    result = semTake(channel->handshakeSem, SCPI_HANDSHAKE_TIMEOUT_S * sysClkRateGet());
  taskLock();
  channel->handshakeWaiter = 0;
  taskUnlock();
  if (result != OK) corvid1_printf(1, "scpi_sendEventToChannelAndWait: event 0x%x not completed\n", bits);
  semGive(scpiGuardSemaphore);
  return result;
}

void status_report(HapCode code) {
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.report(&hrScpiHandle->reporter, code);
}

void status_report_channel(int event, int channel) {
  const bool b = channel == 1;
  HapCode code;
  switch (event) {
    case 200: code = b ? HAP_STAT_OPER_MEAS_SUMM_TWO_COND_SET : HAP_STAT_OPER_MEAS_SUMM_ONE_COND_SET; break;
    case 201: code = b ? HAP_STAT_OPER_MEAS_SUMM_TWO_COND_CLR : HAP_STAT_OPER_MEAS_SUMM_ONE_COND_CLR; break;
    case 202: code = b ? HAP_STAT_OPER_CAL_SUMM_TWO_COND_SET : HAP_STAT_OPER_CAL_SUMM_ONE_COND_SET; break;
    case 203: code = b ? HAP_STAT_OPER_CAL_SUMM_TWO_COND_CLR : HAP_STAT_OPER_CAL_SUMM_ONE_COND_CLR; break;
    case 208: code = b ? HAP_STAT_OPER_SENS_SUMM_TWO_COND_SET : HAP_STAT_OPER_SENS_SUMM_ONE_COND_SET; break;
    case 209: code = b ? HAP_STAT_OPER_SENS_SUMM_TWO_COND_CLR : HAP_STAT_OPER_SENS_SUMM_ONE_COND_CLR; break;
    default: return;
  }
  status_report(code);
}

void scpi_operationPending(int channel, uint8_t pending) {
  operationPending[channel & 1] = pending;
  noOperationsPending = (operationPending[0] == 0 && operationPending[1] == 0) ? 1 : 0;
}

bool scpi_isRealTrigSource(int channel) {
  const int32_t s = trigger_getTriggerSource(channel);
  return s == 0 || s == 1 || s == 2 || s == 6;
}

HapCode scpi_sensorMode(int32_t mode, int channel) {
  if (istateHandle == nullptr || channel < 0 || channel > 1) return hap_systemError;
  int32_t stored = 0;
  istateHandle->lockedGet(istateHandle, IST_sense_sensorMode, &stored, channel, nox_ENUM);
  if (stored == mode) return hap_OK;
  if (mode == 1) {
    Channel* c = channels[channel];
    const sensor* s = c != nullptr ? c->sensorRecord : nullptr;
    const bool family = s != nullptr && s->kind == SENSOR_KIND_EEPROM &&
                        (s->type == SENSOR_PELLIN || s->type == SENSOR_QUIGGLE);
    int32_t speed = 0;
    istateHandle->lockedGet(istateHandle, IST_sense_speed, &speed, channel, nox_ENUM);
    if (!family || speed == DOUBLE_SPEED || speed == S_FAST_SPEED) return HAP_SETTINGS_CONFLICT;
  }
  const HapCode r = istateHandle->lockedSet(istateHandle, IST_sense_sensorMode, &mode, channel, nox_ENUM);
  if (r != hap_OK) return r;
  if (channels[channel] != nullptr) scpi_sendEventToChannel(channels[channel], MODE_EVENT);
  return hap_OK;
}
