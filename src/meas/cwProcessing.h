// The CW chop engine: per channel, the chop pairs of the motherboard interrupt are ranged, scaled
// and RC-filtered by the task "tCWprocess", which publishes one CW value per output period and
// wakes a registered channel task with event 0x800. Beside it, "tTrigOutSync" pulses the trigger
// output once every enabled channel has reported its triggered result through `trigOutMsgQ`.
//
// Threads: setRawCWChopData runs at interrupt level and only stores the pair and gives the wake
// semaphore; everything else of a channel runs on the engine task, apart from the setters that
// the channel and measurement path call (single words, read by the task at its next pair).
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/msgq.h"
#include "platform/semaphores.h"
#include "src/meas/meastypes.h"

class MotherboardTriggerControl;
class MotherboardADCCtrl;
class RangeCALCoord;
class cwProcessing;

enum linCorrectInp_t : int32_t { LIN_CORRECT_Q31 = 0, LIN_CORRECT_FLOAT = 1 };

// x / 2^31 keeping the 24 most significant bits of |x| (truncated); 0 gives 0.
float cw_fractionToFloat(int32_t x);
// v * 2^31 truncated towards zero, |v| < 1; 0.0 and values below 2^-31 give 0.
int32_t cw_floatToFraction(float v);

class cwProcessingChannel {
 public:
  static constexpr int CHOP_RES_ARRAY_SIZE = 50;
  static constexpr uint32_t TB_CLK_RESOLUTION_TICKS_PER_MS = 25000;
  static constexpr uint32_t SF_CHOP_FREQ_220 = 0;
  static constexpr uint32_t SF_CHOP_FREQ_440 = 1;

  cwProcessingChannel(channel_t channel, cwProcessing* owner);
  cwProcessingChannel(const cwProcessingChannel&) = delete;
  cwProcessingChannel& operator=(const cwProcessingChannel&) = delete;

  // Engine task: one pass for this channel at time-base value `now`.
  void processChop(uint64_t now);
  void outputTimedResults();
  // The last published value; with `wait` polls up to 7 ticks for a valid one first.
  uint32_t getLastCWMeas(bool wait);
  // Interrupt level: stores the pair (counting one still unprocessed as overwritten) and wakes
  // the engine.
  void setRawCWChopData(uint32_t first, uint32_t second);
  void setUpTimer(unsigned long ms);
  void restartTimer(uint64_t now);
  // Registers the task for one event 0x800 at the next output; 0 clears.
  void enableCWMeasEvent(int task);
  void setDoRangeCAL(bool on);
  void setRestartCWFilter();
  void setRCFilterTC(float a);
  void setCalibrationFactor(float factor);
  // The Pellin tables (both ranges) the V2P correction follows: copied aside into the spare of
  // the engine's two copies, which then becomes the engine's table under `pellinLock`, so the
  // owner may rewrite its tables while the engine converts. Null: none.
  void setPellinV2PTable(const V2P_table_f32* tables);
  // Takes the tables again when they are the ones the correction follows (after a rewrite).
  void refreshPellinV2PTable(const V2P_table_f32* tables);
  void setSensorRange(sensor_range_t range);
  void setV2Pcorrection(bool on);
  void setRawChopSF(int scale);

  // State, in the order the engine keeps it. Words other tasks write are atomics.
  std::atomic<float> a{1.0f};
  std::atomic<float> b{0.0f};
  std::atomic<float> calibrationFactor{1.0f};
  std::atomic<uint32_t> restart{1};
  float previous = 0.0f;
  std::atomic<uint32_t> lastResult{0};
  std::atomic<uint32_t> outputPeriod{1250000};
  std::atomic<uint64_t> nextOutputTime{0};
  std::atomic<uint32_t> v2pCorrectionOn{0};
  std::atomic<int> resultTask{0};
  std::atomic<uint32_t> rangeCalRunning{0};
  std::atomic<float> rangeRatio{1.0f};
  std::atomic<int32_t> rangeIndex{0};
  float samples[CHOP_RES_ARRAY_SIZE] = {};
  int32_t writePosition = 0;
  channel_t channel;
  float secondConverted = 0.0f;
  float firstConverted = 0.0f;
  std::atomic<uint32_t> chopScale{SF_CHOP_FREQ_220};
  std::atomic<uint32_t> forcedRange{0};
  std::atomic<uint32_t> rangeInUse{1};   // the range the engine converts with: 1 lower, 2 upper
  int32_t holdOffCounter = 0;
  std::atomic<int32_t> holdOffReload{64};
  cwProcessing* owner;
  std::atomic<uint32_t> rawFirst{0};
  std::atomic<uint32_t> rawSecond{0};
  std::atomic<uint32_t> overwrittenPairs{0};
  std::atomic<uint32_t> resultValid{0};
  std::atomic<const V2P_table_f32*> pellinV2PTable{nullptr};   // one of pellinCopies, or null
  const V2P_table_f32* pellinSource = nullptr;                   // the owner's tables (writers' lock)
  V2P_ranged_table_f32 pellinCopies[2] = {};
  SEM_ID pellinLock;          // the engine's conversion against the swap
  SEM_ID pellinWriteLock;     // writers of the copies (channel and temperature tasks)
  // Channel state the measurement chain keeps here (which CW chain the channel runs).
  uint32_t processingMode = 0;
};

class ExtTrigSync {
 public:
  static constexpr int EXT_TRIG_SYNC_TASK_PRIORITY = 130;
  static constexpr int EXT_TRIG_SYNC_TASK_STACK_SIZE = 10000;

  explicit ExtTrigSync(cwProcessing* owner);
  static int startExtTrigSync(ExtTrigSync* sync);
  void extTrigSyncProcess();
  // One message (0..5) handled as the task does; false for an unknown byte.
  bool handleMessage(uint8_t message);

  std::atomic<uint32_t> enabledChannels{0};
  std::atomic<uint32_t> reportedChannels{0};
  cwProcessing* owner;
  uint8_t messageBuffer = 0;
  int taskId = 0;
};

// Messages of trigOutMsgQ.
constexpr uint8_t TRIG_OUT_DONE_A = 0, TRIG_OUT_DONE_B = 1, TRIG_OUT_SYNC_A = 2, TRIG_OUT_SYNC_B = 3,
                  TRIG_OUT_STOP_A = 4, TRIG_OUT_STOP_B = 5;
extern MSG_Q_ID trigOutMsgQ;

class cwProcessing {
 public:
  static constexpr int CW_PROC_TASK_PRIORITY = 100;
  static constexpr int CW_PROC_TASK_STACK_SIZE = 10000;

  cwProcessing();
  cwProcessing(const cwProcessing&) = delete;
  cwProcessing& operator=(const cwProcessing&) = delete;

  static int cwProcessingProcessStart(cwProcessing* engine);
  void cwProcessingProcess();
  void enableCWOnChannel(channel_t channel, bool on);
  void resetExtTrig();
  // Interrupt level: gives the wake semaphore.
  void wake();
  static float V2PLinearityCorrection(float value, linCorrectInp_t kind, int rangeIndex,
                                      const V2P_table_f32* tables);
  cwProcessingChannel* getChannel(int ch) { return channels[ch & 1]; }

  RangeCALCoord* rangeCalCoord;
  MotherboardTriggerControl* trigCtrl;
  MotherboardADCCtrl* adcCtrl;
  cwProcessingChannel* channels[2];
  ExtTrigSync* extTrigSync;
  uint64_t now = 0;
  std::atomic<uint32_t> cwEnabled[2] = {0, 0};
  SEM_ID wakeSem;
  int taskId = 0;
};
extern cwProcessing* cwStuff;

// The 64-bit 25 MHz time base.
uint64_t cw_timeBase();
