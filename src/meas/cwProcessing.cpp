#include "src/meas/cwProcessing.h"

#include <cstring>

#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "framework/logging.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/rangeCalCoord.h"

cwProcessing* cwStuff = nullptr;
MSG_Q_ID trigOutMsgQ = nullptr;

namespace {

MotherboardAssembly* motherboard() {
  if (hwManager == nullptr) return nullptr;
  return dynamic_cast<MotherboardAssembly*>(hwManager->GetHardware(HardwareManager::MOTHERBOARD));
}

constexpr uint32_t kNoPair = 0xFFFFFFFFu;

}  // namespace

uint64_t cw_timeBase() {
  TbReading r;
  tb_get(&r);
  return (static_cast<uint64_t>(r.upper) << 32) | r.lower;
}

float cw_fractionToFloat(int32_t x) {
  if (x == 0) return 0.0f;
  if (x == INT32_MIN) return -1.0f;
  const bool negative = x < 0;
  uint32_t m = static_cast<uint32_t>(negative ? -x : x);
  // Keep the 24 most significant bits so the conversion below is exact (truncation).
  int top = 31;
  while ((m & (1u << top)) == 0) --top;
  if (top > 23) m &= ~((1u << (top - 23)) - 1u);
  const float f = static_cast<float>(m) * (1.0f / 2147483648.0f);
  return negative ? -f : f;
}

int32_t cw_floatToFraction(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int exponent = static_cast<int>((bits >> 23) & 0xFF);
  if (exponent == 0) return 0;  // zero and denormals
  const uint32_t mantissa = (bits & 0x7FFFFF) | 0x800000;
  // v * 2^31 = mantissa * 2^(exponent - 127 - 23 + 31) = mantissa * 2^(exponent - 119)
  const int shift = exponent - 119;
  uint32_t magnitude;
  if (shift >= 0) {
    if (shift > 7) return (bits >> 31) ? INT32_MIN : INT32_MAX;  // |v| >= 1: outside the range
    magnitude = mantissa << shift;
  } else {
    if (-shift > 31) return 0;
    magnitude = mantissa >> -shift;
  }
  const int32_t m = static_cast<int32_t>(magnitude & 0x7FFFFFFFu);
  return (bits >> 31) ? -m : m;
}

// ---------------------------------------------------------------- cwProcessing

cwProcessing::cwProcessing() : rangeCalCoord(nullptr), trigCtrl(nullptr), adcCtrl(nullptr), extTrigSync(nullptr) {
  MotherboardAssembly* mb = motherboard();
  if (mb != nullptr) {
    trigCtrl = mb->GetTrigCtrlHandle();
    adcCtrl = mb->GetADCCtrlHandle();
  }
  rangeCalCoord = new RangeCALCoord;
  cwEnabled[0] = 0;
  cwEnabled[1] = 0;
  if (adcCtrl != nullptr) adcCtrl->cwEnable(false);
  if (trigCtrl != nullptr) trigCtrl->getCWTrigStatus();
  channels[0] = new cwProcessingChannel(CHANNEL_A, this);
  channels[1] = new cwProcessingChannel(CHANNEL_B, this);
  extTrigSync = new ExtTrigSync(this);
  wakeSem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  taskId = taskSpawnFn("tCWprocess", CW_PROC_TASK_PRIORITY, 0, CW_PROC_TASK_STACK_SIZE,
                       [this] { cwProcessingProcessStart(this); });
  if (taskId == ERROR)
    corvid1_printf(1, "cwProcessing::cwProcessing(): Failed to create Chop processing thread.\n");
}

int cwProcessing::cwProcessingProcessStart(cwProcessing* engine) {
  engine->cwProcessingProcess();
  return 0;
}

void cwProcessing::cwProcessingProcess() {
  for (;;) {
    semTake(wakeSem, WAIT_FOREVER);
    now = cw_timeBase();
    channels[0]->processChop(now);
    channels[1]->processChop(now);
  }
}

void cwProcessing::enableCWOnChannel(channel_t channel, bool on) {
  cwEnabled[channel & 1] = on ? 1 : 0;
  const bool any = cwEnabled[0] != 0 || cwEnabled[1] != 0;
  if (adcCtrl != nullptr) adcCtrl->cwEnable(any);
  meas_debugPrint(any ? "CW ON\n" : "CW OFF\n");
}

void cwProcessing::resetExtTrig() {
  if (trigCtrl != nullptr) trigCtrl->getCWTrigStatus();
  for (Channel* c : ::channels) {
    if (c != nullptr) c->cwMeasFlag = 0;
  }
}

void cwProcessing::wake() {
  if (wakeSem != nullptr) semGive(wakeSem);
}

// ---------------------------------------------------------------- cwProcessingChannel

cwProcessingChannel::cwProcessingChannel(channel_t ch, cwProcessing* engine)
    : channel(ch),
      owner(engine),
      pellinLock(semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE)),
      pellinWriteLock(semMCreate(SEM_Q_PRIORITY | SEM_INVERSION_SAFE)) {
  setRestartCWFilter();
  nextOutputTime = cw_timeBase() + 1250000;
}

void cwProcessingChannel::processChop(uint64_t now) {
  Channel* self = ::channels[channel & 1];
  // 1, 2: external trigger counting.
  if (owner != nullptr && owner->trigCtrl != nullptr && owner->trigCtrl->getCWTrigStatus()) {
    for (Channel* c : ::channels)
      if (c != nullptr && c->bufferedMode.load() != 0) c->cwMeasWord = static_cast<int16_t>(c->cwMeasWord + 1);
  }
  if (self != nullptr && self->cwMeasWord.load() == 1) {
    self->cwMeasWord = 2;
    restart = 1;
    resultValid = 0;
    self->clearMovingAverageFilters();
    nextOutputTime = now + outputPeriod.load();
  }
  // 3, 4
  if (rawSecond.load() == kNoPair) return;
  const uint32_t scale = chopScale.load();
  firstConverted = cw_fractionToFloat(static_cast<int32_t>(rawFirst.load() << scale));
  secondConverted = cw_fractionToFloat(static_cast<int32_t>(rawSecond.load() << scale));
  rawFirst = kNoPair;
  rawSecond = kNoPair;
  const float first = firstConverted;
  const float second = secondConverted;
  const float calibration = calibrationFactor.load();
  float x;
  if (rangeCalRunning.load() == 0) {
    // 5
    const uint32_t forced = forcedRange.load();
    if (forced == 0) {
      if (holdOffCounter != 0) --holdOffCounter;
      if (second > 0.25f) {
        rangeInUse = 2;
        x = first * calibration;
        holdOffCounter = holdOffReload.load();
      } else if (holdOffCounter != 0) {
        rangeInUse = 2;
        x = first * calibration;
      } else {
        rangeInUse = 1;
        x = static_cast<float>(static_cast<double>(second) * 0.01);
      }
    } else if (forced == 1) {
      rangeInUse = 1;
      x = static_cast<float>(static_cast<double>(second) * 0.01);
    } else {
      rangeInUse = 2;
      x = first * calibration;
    }
  } else {
    // 6
    x = first == 0.0f ? 1.0f : static_cast<float>(static_cast<double>(second) * 0.01) / first;
  }
  // 7, 8
  if (restart.load() != 0) {
    restart = 0;
    writePosition = 0;
    previous = x;
  }
  if (writePosition < 0 || writePosition >= CHOP_RES_ARRAY_SIZE) writePosition = 0;
  const float y = a.load() * x + b.load() * previous;
  samples[writePosition] = y;
  previous = y;
  // 9
  if (now > nextOutputTime.load()) {
    if (self != nullptr && self->cwMeasWord.load() != 0) {
      self->cwMeasWord = 0;
      self->cwMeasFlag = 1;
    }
    outputTimedResults();
    nextOutputTime = now + outputPeriod.load();
  }
}

void cwProcessingChannel::outputTimedResults() {
  float m = samples[0];
  for (int i = 1; i < writePosition; ++i) m += samples[i];
  m *= writePosition == 0 ? 1.0f : 1.0f / static_cast<float>(writePosition);
  writePosition = 0;
  if (rangeCalRunning.load() == 0) {
    if (v2pCorrectionOn.load() != 0) {
      semTake(pellinLock, WAIT_FOREVER);
      const float w = cwProcessing::V2PLinearityCorrection(m, LIN_CORRECT_FLOAT, rangeIndex.load(),
                                                           pellinV2PTable.load());
      semGive(pellinLock);
      uint32_t bits;
      std::memcpy(&bits, &w, sizeof bits);
      lastResult = bits;
    } else {
      lastResult = static_cast<uint32_t>(cw_floatToFraction(m));
    }
    resultValid = 1;
  } else {
    rangeRatio = m;
  }
  if (resultTask.load() != 0) {
    taskLock();
    const int task = resultTask.exchange(0);
    if (task != 0) eventSend(task, 0x800);
    taskUnlock();
  }
}

uint32_t cwProcessingChannel::getLastCWMeas(bool wait) {
  if (!wait || resultValid.load() != 0) return lastResult.load();
  for (int i = 0; i < 7 && resultValid.load() == 0; ++i) taskDelay(1);
  return lastResult.load();
}

void cwProcessingChannel::setRawCWChopData(uint32_t first, uint32_t second) {
  if (rawFirst.load() != kNoPair) ++overwrittenPairs;
  rawFirst = first;
  rawSecond = second;
  if (owner != nullptr) owner->wake();
}

void cwProcessingChannel::setUpTimer(unsigned long ms) {
  outputPeriod = static_cast<uint32_t>(ms * TB_CLK_RESOLUTION_TICKS_PER_MS);
  nextOutputTime = cw_timeBase() + outputPeriod.load();
}

void cwProcessingChannel::restartTimer(uint64_t now) { nextOutputTime = now + outputPeriod.load(); }

void cwProcessingChannel::enableCWMeasEvent(int task) { resultTask = task; }

void cwProcessingChannel::setDoRangeCAL(bool on) {
  rangeCalRunning = on ? 1 : 0;
  setRestartCWFilter();
}

void cwProcessingChannel::setRestartCWFilter() {
  restart = 1;
  resultValid = 0;
}

void cwProcessingChannel::setRCFilterTC(float coefficient) {
  a = coefficient;
  b = static_cast<float>(1.0 - static_cast<double>(coefficient));
  setRestartCWFilter();
}

void cwProcessingChannel::setCalibrationFactor(float factor) {
  calibrationFactor = factor;
  setRestartCWFilter();
}

void cwProcessingChannel::setPellinV2PTable(const V2P_table_f32* tables) {
  semTake(pellinWriteLock, WAIT_FOREVER);
  const V2P_table_f32* taken = nullptr;
  if (tables != nullptr) {
    // The spare copy: the engine's last use of it ended before the swap that retired it.
    const int spare = pellinV2PTable.load() == pellinCopies[0] ? 1 : 0;
    std::memcpy(pellinCopies[spare], tables, sizeof pellinCopies[spare]);
    taken = pellinCopies[spare];
  }
  semTake(pellinLock, WAIT_FOREVER);
  pellinV2PTable = taken;
  semGive(pellinLock);
  pellinSource = tables;
  semGive(pellinWriteLock);
}

void cwProcessingChannel::refreshPellinV2PTable(const V2P_table_f32* tables) {
  semTake(pellinWriteLock, WAIT_FOREVER);
  const bool followed = tables != nullptr && pellinSource == tables;
  semGive(pellinWriteLock);
  if (followed) setPellinV2PTable(tables);
}

void cwProcessingChannel::setSensorRange(sensor_range_t range) {
  rangeIndex = static_cast<int32_t>(range) - 1;
  restart = 1;
}

void cwProcessingChannel::setV2Pcorrection(bool on) { v2pCorrectionOn = on ? 1 : 0; }

void cwProcessingChannel::setRawChopSF(int scale) { chopScale = static_cast<uint32_t>(scale); }

// ---------------------------------------------------------------- ExtTrigSync

ExtTrigSync::ExtTrigSync(cwProcessing* engine) : owner(engine) {
  if (trigOutMsgQ == nullptr) trigOutMsgQ = msgQCreate(10, 1, MSG_Q_FIFO);
  taskId = taskSpawnFn("tTrigOutSync", EXT_TRIG_SYNC_TASK_PRIORITY, 0, EXT_TRIG_SYNC_TASK_STACK_SIZE,
                       [this] { startExtTrigSync(this); });
  if (taskId == ERROR)
    corvid1_printf(1, "ExtTrigSync::ExtTrigSync(): Failed to create external trigger sync thread.\n");
}

int ExtTrigSync::startExtTrigSync(ExtTrigSync* sync) {
  sync->extTrigSyncProcess();
  return 0;
}

void ExtTrigSync::extTrigSyncProcess() {
  for (;;) {
    char byte = 0;
    if (msgQReceive(trigOutMsgQ, &byte, 1, WAIT_FOREVER) != 1) continue;
    messageBuffer = static_cast<uint8_t>(byte);
    if (!handleMessage(messageBuffer)) handle_assert_error("0", "src/meas/cwProcessing", 623);
  }
}

bool ExtTrigSync::handleMessage(uint8_t message) {
  const uint32_t bit = 1u << (message & 1);
  switch (message) {
    case TRIG_OUT_DONE_A:
    case TRIG_OUT_DONE_B:
      reportedChannels |= bit;
      if (reportedChannels.load() == enabledChannels.load()) {
        reportedChannels = 0;
        if (owner != nullptr && owner->trigCtrl != nullptr) owner->trigCtrl->toggleTrigOut();
      }
      return true;
    case TRIG_OUT_SYNC_A:
    case TRIG_OUT_SYNC_B:
      enabledChannels |= bit;
      reportedChannels &= ~bit;
      return true;
    case TRIG_OUT_STOP_A:
    case TRIG_OUT_STOP_B:
      enabledChannels &= ~bit;
      reportedChannels &= ~bit;
      return true;
    default:
      return false;
  }
}
