// A measurement channel: one per acquisition board and sensor connector. It owns the sensor
// record, the measurement path, the trigger object, the CCDF engine, the moving-average filters,
// the fast measurement buffer and the result arrays. Its task ("CHA"/"CHB") takes seventeen
// event bits in a fixed order; other tasks reach it by sending bits (scpi_sendEventToChannel,
// scpi_sendEventToChannelAndWait) or by calling the small flag operations, which only set flags,
// read settings or wait.
//
// Threads: the channel task is the only writer of most fields. Flags that other tasks write or
// read (dataValid, measInProgress, abortRequested, zeroCalCommand, the handshake words, the
// waiter task ids) are atomics. The result completion (flags, wake and clear dataWaiterTask) and
// channel_onEventComplete run under taskLock, as the waiting side does.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/semaphores.h"
#include "src/drivers/channelHead.h"
#include "src/meas/ccdf.h"
#include "src/meas/filter.h"
#include "src/meas/measbuffer.h"
#include "src/meas/meastypes.h"
#include "src/meas/cwProcessing.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/mp.h"
#include "src/meas/sensorControl.h"
#include "src/meas/sensor.h"
#include "src/meas/trigger.h"
#include "src/utils/observer.h"

// Channel event bits.
constexpr uint32_t TRIGGERED_MODE_EVENT = 0x1;
constexpr uint32_t CONTINUOUS_MODE_EVENT = 0x2;
constexpr uint32_t TRIGGER_EVENT = 0x4;
constexpr uint32_t OFFSET_EVENT = 0x8;
constexpr uint32_t SPEED_EVENT = 0x10;
constexpr uint32_t SENSOR_EVENT = 0x20;
constexpr uint32_t TRACE_EVENT = 0x40;
constexpr uint32_t RANGE_EVENT = 0x80;
constexpr uint32_t GATE_EVENT = 0x100;
constexpr uint32_t ZERO_AND_CAL_EVENT = 0x200;
constexpr uint32_t MODE_EVENT = 0x400;
constexpr uint32_t MEAS_COMPLETE_EVENT = 0x800;
constexpr uint32_t TABLES_EVENT = 0x1000;
constexpr uint32_t TRIG_SETTINGS_EVENT = 0x2000;
constexpr uint32_t PAUSE_EVENT = 0x4000;
constexpr uint32_t FORCE_TRIG_MEAS_EVENT = 0x8000;
constexpr uint32_t AUTOSCALE_EVENT = 0x10000;

constexpr uint32_t CHANNEL_EVENTS_WITH_SENSOR = 0x1FFFF;
constexpr uint32_t CHANNEL_EVENTS_WITHOUT_SENSOR = 0x42B3;

constexpr int CHANNEL_NUMBER_OF_TOPICS = 6;

// The zeroing flag of the peak set-ups: 0 while a peak-path zero is being made, 1 otherwise.
typedef int32_t doingPeakZero_t;
constexpr int CHANNEL_RESULTS = 8192;
constexpr int CHANNEL_TRACE_POINTS = 320;
constexpr double CHANNEL_NOT_MEASURED = -9.91e37;
constexpr double CHANNEL_INVALID_LEVEL = 9.91e37;

// A pointer one task replaces while other tasks read it: stores release, loads acquire, so a
// reader sees the record as it was when it was published.
template <class T>
class SharedPointer {
 public:
  SharedPointer(T* p = nullptr) : p_(p) {}
  SharedPointer& operator=(T* p) {
    p_.store(p, std::memory_order_release);
    return *this;
  }
  operator T*() const { return p_.load(std::memory_order_acquire); }
  T* operator->() const { return p_.load(std::memory_order_acquire); }

 private:
  std::atomic<T*> p_;
};

class Channel;

// Topic record of a channel's subject.
struct channel_topic {
  uint16_t id;
  Channel* channel;
};

struct channel_filter_pair {
  filter* longFilter;    // 1024-point history
  filter* shortFilter;   // 4-point history, step detection
};

class Channel {
 public:
  explicit Channel(channel_t c);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Task entry of "CHA"/"CHB"; never returns.
  static int channel_processW(Channel* channel);
  void channel_process();
  void resetInstanceVars(bool stopBoard);

  STATUS channel_ev_receive(uint32_t mask, int timeout, uint32_t* received);
  int channel_meas_receive_with_sensor_check(int timeout, uint32_t* received);
  // Drops `n` results; false when one does not come within the result period and 2 s.
  bool channel_ignoreMeasurements(short n);
  // The next result (event 0x800) within the result period and 2 s; false (and
  // `resultWaitExpired` set) when none comes.
  bool channel_waitResult();
  int channel_resultWaitTicks() const;
  uint8_t stopMeasInterrupt();
  void reconfigMeasInterrupt();

  void dataValidChange(uint8_t valid);
  void measInProgressChange(uint8_t inProgress);
  void lock(uint8_t on);
  void channel_overload(uint8_t on);

  sensor_detect_t sensorQ() const;
  bool hasSensor() const;
  void setMeasSpeed(meas_speed_t period);
  void channel_setDSPtimer(unsigned long ms);
  void restartCWProcessing(uint8_t restartFilter);
  void clearMovingAverageFilters();
  void clearPeakHold();
  bool channel_isAnyPerpetualGateStateActive();
  void setThirdPathOn(bool on);
  void channel_makeSureDSPisReadyForNewInit();
  int channel_startUpdateProcess();
  uint8_t channel_doAnyMeasurement();
  void SensorChangeEvent();
  static void MeasCompleteEvent(void* channel);

  // The event loop.
  void channel_processEvents(uint32_t bits);
  void channel_onEventComplete(uint32_t bit);

  // The measurement cycle's operations.
  void channel_setup_DSP_interrupts_and_running(int initiationMode);
  void channel_changeMode(int mode, int acquisitionMode, int initiationMode, int temperatureRefresh,
                          doingPeakZero_t zeroingFlag);
  void channel_doPeakRepeatMeasurement(int gate);
  void channel_updateGateMeasurement();
  void channel_updateTrace();
  void channel_doTrigger();
  uint8_t channel_doPeakMeasurement();
  uint8_t channel_doPellinCWMeasurement();
  uint8_t channel_doMeasurement();
  // Zero: the procedures return true on a bad zero.
  void channel_doZero(int mode);
  bool channel_zeroPellin(unsigned char peakOnly);
  bool channel_zeroNonPellin();
  bool channel_zeroPellinCW();
  bool channel_zeroCWNoSensor();
  int32_t channel_zeroRange(long ignore, long samples);
  bool channel_checkForBadZero(long zero);
  // Shows the zero-error condition: a bad zero's report.
  bool channel_badZero();
  bool measurePeakPathBasicZero();
  bool channel_zeroAllRangesPellinPeak(int32_t (*zero)[2], int32_t (*spread)[2], int n);
  // One raw measurement into row r; false when none came.
  bool channel_zeroRangePellinPeak(int32_t (*zero)[2], int32_t (*spread)[2], int r);
  bool channel_doPeakZeroCheck(int32_t (*zero)[2], int n);
  // The first zero and calibration of a newly connected Quiggle sensor (sensorDataMutex held).
  void doInitialQuiggleZeroCal();
  // Calibration: the procedures return true on failure, the measurements the offset.
  void channel_doCalibrate();
  bool channel_calibratePellin();
  bool channel_calibratePellinMode(m_mode_t mode);
  uint32_t channel_calibratePellinPeakRange(unsigned char rangeIndex);
  uint32_t channel_calibratePellinCW_measure();
  uint32_t channel_calcCalOffsetPellin(long meas, m_mode_t mode, unsigned char rangeIndex);
  bool channel_calibrateNonPellin();
  uint32_t channel_calibrateNonPellin_measure();
  uint32_t channel_calcCalOffset(Nox_Int64 meas);
  void cwMeasPathRangeCal();
  // The range calibration's test of its 20 ratios: the average inside 0.95 to 1.05 and a spread
  // of at most 0.002 (double limits against the f32 values).
  static bool rangeCalFactorAccepted(float average, float largest, float smallest);
  bool calibrateQuiggle();
  // The Quiggle path gain's limits: above 1000.0 and below 3500.0.
  static bool quigglePathGainAccepted(float gain);
  void doQuickQuiggleCalibrate();
  void channel_speedChange();
  void changeSensorRange(int range);
  // Automatic gating: 0 placed, 1 no complete pulse in the last trace.
  int channel_setAutoGate(short gate);
  int channel_autoGateOnce(short gate);
  void channel_togglePerpetualGating(uint8_t on, short gate);
  void channel_perpetualAutoGate();
  void channel_offAllGatesPerpetual();
  // Puts back the settings buffered external triggering overrode (stand-in until then).
  void channel_restoringAfterBuffExtTrig();
  // Folds a pair of the Quiggle family's automatic zero readings into the basic zero.
  void processAutoQuiggleZero(long z0, long z1);
  // The transition times of the last trace, fetched and converted into `transitionPoints`.
  void fetchTransitionTimes();
  // The fast-buffer readings one peak measurement takes: the trigger count, at most 50.
  uint16_t fastCount() const;
  static constexpr uint16_t kFastReadings = 50;
  // The triggered measurement's wait for the next result, in 2-tick waits: true when it came;
  // false on an abort or a pending sensor change (`givenUp` set for the latter).
  bool waitTriggeredResult(bool* givenUp);

  // Stages of the CW measurement chain, in the order the CW cycle calls them.
  int32_t channel_zeroAdjust(int32_t raw);
  Nox_Int64 channel_rangeAndCalAdjust(int32_t zeroAdjusted);
  Nox_Int64 channel_tempCorr(Nox_Int64 value);
  Nox_Int64 channel_findCalTCCorr(Nox_Int64 wanted);
  Nox_Int64 channel_V2P(Nox_Int64 value);
  bool channel_checkForCWOverload_scw(Nox_Int64 p, uint8_t hardwareOverload);
  bool channel_rangeSwitch(Nox_Int64 p, uint8_t* overload, uint8_t hardwareOverload, uint8_t* upOnHardwareOverload);
  uint16_t channel_calcFilterLength(Nox_Int64 p, resolution_setting_t resolution, uint16_t rangeIndex);
  uint16_t channel_calcFilterLength_f64(double w, resolution_setting_t resolution, uint16_t rangeIndex);
  bool channel_doStepDetection(Nox_Int64 p, Nox_Int64 longAverage, filter* shortFilter, uint16_t rangeIndex);
  bool channel_doStepDetection_f64(double w, double longAverage, filter* shortFilter, uint16_t rangeIndex);
  f64_i64_t channel_doFilteringAndStepDetect(f64_i64_t p, uint16_t pair, uint16_t rangeIndex);
  Nox_Int64 channel_veskFreqCorr(Nox_Int64 p);
  double channel_oldSensorFreqCorr(double w);
  double channel_doFdoCorrection(double w);
  double channel_dutyCycleCorr(double w);
  double channel_offsetCorr(double w);
  bool channel_pleaseZeroCheck(double w);
  void adjustChannelOffsetDependantData();

  // The CW measurement cycle and the CW set-ups.
  void channel_updateMeasurement();
  bool channel_checkForCWOverload_w(float f, uint8_t hardwareOverload);
  bool channel_rangeSwitchPellinCW(float f, uint8_t* overload, uint8_t hardwareOverload);
  bool channel_checkForMaxPowerPeakOverload();
  bool channel_rangeSwitchPellinPeak();
  void channel_setup_DSP_for_CW(long unused, int initiationMode);
  void channel_setup_for_PELLIN_CW(long unused, int initiationMode);
  void setup_dsp_for_bist();
  // The combined video-bandwidth response of board and sensor, sent to the DSP for both ranges
  // and merged there with each of the three filters (a Pellin or Quiggle sensor's connection).
  void channel_generateCombinedVBFRTables();
  void channel_generateMergedFilterCoefficients();
  void channel_mergeFilterCoefficients(videoBW_t filter, bandwidthBlock_t* set, sensor_range_t range);
  // Peak-mode DSP set-up of a Pellin or Quiggle sensor, and the DSP path of the running set-up.
  void channel_setup_DSP_for_PELLIN_PEAK(int acquisitionMode, int initiationMode, doingPeakZero_t zeroingFlag);
  void channel_runDSPPath(int initiationMode);
  // Regenerates the Quiggle voltage-to-power table for the present frequency, temperature and
  // path gain; `background` (the temperature task) yields and honours the cancel flag.
  void generateQuiggleV2P(bool background);

  // Acquisition set-up (callers hold semTriggerSetupLock).
  void channel_determineAreaOfInterest(double* start, double* end);
  int getBWFilterFreq();
  void channel_setSampleRateAndDecimation(double start, double end);
  void channel_setUpMeasurentWindows(long triggerSampleIndex, long acquisitionSize, uint8_t, uint8_t);
  void channel_setUpFreeRunAcq(long filterLength);
  void channel_setUpDSPcaptureSizeForPeakZero(long startSample, unsigned long captureSize);
  void channel_setSensorMeterRangeHoldoff(long samples);
  void channel_setup_DSP_PEAK_params(long acquisitionMode, doingPeakZero_t doingPeakZero);
  void channel_pushTrigAcqSettings();
  void channel_popTrigAcqSettings();
  // The sample clock of the acquisition board for the sensor: 20 MHz Pellin, else 100 MHz.
  double sampleClock() const;
  // The delay in samples of the selected video filter (0 without filter).
  long videoFilterDelay() const;

  // Trigger set-up. The peak trigger set-up takes semTriggerSetupLock; callers hold
  // semChannelCalLock.
  void channel_setUpPeakTriggerParams(int acquisitionMode, doingPeakZero_t doingPeakZero, int initiationMode);
  void channel_setUpTrigger(uint8_t freeRun);
  void channel_setUpTriggerMode(uint8_t freeRun);
  void channel_setInternalTrigLevels();
  void channel_setUpAutoLevelTriggering(double start, double end);
  void channel_setUpAutoTriggerLevel();

  // Trace and raw measurements.
  uint8_t displayTraceParamsChange(long width, long height);
  void DisplayTraceCursorMove(short gate, short cursor);
  void channel_determineTraceStatus();
  void channel_setupTraceParams(long triggerOffset, long filterLength);
  uint8_t CalculateTraceTransitionPoints(int type, dspInterface::trasitionTimes_t* out);
  // Runs one acquisition outside the measurement cycle and fetches its raw statistics: 1 when
  // `out` was filled; 0 while the DSP captures continuously, when the board does not start or
  // when no result comes within 2 s beyond the result period.
  uint8_t InitAndFetchRawMeasurement(dspInterface::dsp_raw_meas_tag* out);
  // The peak path's offset DACs and gain ratio: 0 on success, -1 on failure.
  int offsetAdjust();
  int calPeakPathRatio();
  float getPeakPathLoGainValue() const;
  float getPeakPathHiGainValue() const;
  float getPeakPathGainRatioValue() const;
  // Both for a newly connected Pellin sensor; reports nothing.
  void doInitialPellinMeterGainRatioCal();

  void channel_sensorChange();
  // The steps of a sensor change: the connected side, connection and tear-down sequences.
  void channel_checkForExtTrigChanges();
  sensor_detect_t channel_sensorConnected(sensor_pos_t* position);
  void channel_sensorHasBeenConnected();
  void channel_sensorHasBeenDisconnected();
  void channel_makeSureDSPandFPGAareStopped();
  void channel_setAutoRangingLevels();
  void channel_setUpAutoScaleParams();
  // Auto-scale's pulse search: 1 when a pulse was captured and its width counted.
  uint8_t channel_findPulse(unsigned long* widthCount, double* level, float* maxPower, float* minPower,
                            unsigned char* both);
  // The sensor temperature task: its entry, and its body (never returns).
  static int tempUpdateProcessStart(Channel* channel);
  void tempUpdateProcess();
  // Forms and stores the actual peak zeros from the measured ones, with or without the zero
  // temperature terms.
  void peakGenerateActualZero(bool withTc);
  // Applies a measurement frequency (stand-in until the user tables and frequency change).
  void channel_changeFrequency(double hertz);

  // Steps of the tables event for the Pellin and Quiggle families; the Quiggle frequency band
  // only with the flag (the offset event leaves it out).
  void refreshFamilyTables(bool withFrequencyBand);

  std::atomic<int> taskId{0};
  channel_t channel;
  // The `sensor` pointer; never null after construction. The channel task replaces it on a sensor
  // change while other tasks read it, so it is published atomically.
  SharedPointer<sensor> sensorRecord;
  sensor* permanent_sensor_inst;
  trigger* trig;
  MeasPath* measPath;
  videoBandwidthBlock_t combinedVBFR{};
  bandwidthBlock_t mergedBandwidth[2]{};   // lower, upper range
  CCDFCtrl* ccdfCtrl;
  subject* subj;
  std::atomic<observer*> topicObservers[CHANNEL_NUMBER_OF_TOPICS];
  double averageResult = CHANNEL_NOT_MEASURED;  // written with gateResults under taskLock
  double gateResults[4][8];
  float peakHoldMax[4];
  float peakHoldMin[4];
  double* results;                      // CHANNEL_RESULTS entries
  // The series of a buffered or list measurement: set by the trigger commands' tasks, counted by
  // the channel task, read by the fetch bodies.
  std::atomic<int32_t> seriesLength{1};
  std::atomic<int32_t> seriesCount{0};
  int32_t trace[CHANNEL_TRACE_POINTS];
  uint32_t traceCount = 0;
  // Points + height the display trace in `trace` was made for (0 before the first).
  std::atomic<int32_t> traceSignature{0};
  // The trigger's pixel column in that trace (-1 left of it). `trace`, its count, signature and
  // trigger column change together under the task lock.
  int16_t traceTriggerPosition = 0;
  measBuffer* fastMeasBuffer;
  uint32_t dataReadyEventBits;
  uint32_t zeroCalDoneEventBits;
  std::atomic<int> dataWaiterTask{0};
  std::atomic<int> zeroCalWaiterTask{0};
  std::atomic<int> measCompleteTask{0};
  std::atomic<uint8_t> tempUpdateEnabled{1};
  SEM_ID zeroCalDoneSem;
  SEM_ID calibrationSem;
  SEM_ID sensorChangeDoneSem;
  SEM_ID triggerCountSem;
  SEM_ID sensorDataMutex;
  SEM_ID pauseSem;
  SEM_ID sensorChangeSem;
  std::atomic<uint32_t> handshakeEvent{0};
  std::atomic<int> handshakeWaiter{0};
  // The handshake waiter registered when the channel task took the bits it is handling (-1 while
  // it handles none): a waiter registered later sent its bit after them, so none of them is its.
  std::atomic<int> handshakeOfPass{-1};
  SEM_ID handshakeSem;
  std::atomic<int32_t> zeroCalCommand{0};
  // The kind of the zero or calibration request outstanding on the channel: set by the requests
  // (remote, front panel, diagnostics) before they send it, cleared by the channel task with the
  // pending mark when it has run the request.
  std::atomic<uint8_t> zeroRequested{0};
  std::atomic<uint8_t> calRequested{0};
  bool zeroOrCalRequested() const { return zeroRequested.load() != 0 || calRequested.load() != 0; }
  std::atomic<uint8_t> cwMeasFlag{0};   // CW trigger armed: this period's result answers a trigger
  std::atomic<int16_t> cwMeasWord{0};   // CW trigger tally of the chop engine
  std::atomic<uint8_t> bufferedMode{0};
  std::atomic<int32_t> measMode{AVERAGE_MODE};
  std::atomic<int32_t> initiationMode{INITIATION_TRIGGERED};
  std::atomic<int32_t> speedState{0};
  std::atomic<uint8_t> paused{0};
  uint16_t filterSwitchCount = 16;
  meas_speed_t measPeriod = 50000;
  std::atomic<int> tempTaskToSignal{0};
  int tempTaskId = 0;
  uint8_t cwFlag = 0;
  int16_t peakTriggerLevelWord = 0;
  double triggerLevel = 0.0;            // watts, kept by the trigger set-up
  std::atomic<int32_t> pendingOverRangeRange{0};
  int32_t rangeSetting = 0;
  std::atomic<int32_t> expectedRange{0};   // the expected-range choice of CONFigure: 1 lower, 2 upper
  std::atomic<uint8_t> newResult{0};
  std::atomic<uint8_t> dataValid{0};
  std::atomic<uint8_t> measInProgress{0};
  std::atomic<uint8_t> abortRequested{0};
  std::atomic<uint8_t> restartFastBuffer{0};
  std::atomic<uint8_t> triggerInProgress{0};
  // The board's capture is not that of the channel's last trigger: set when a triggered
  // measurement is fired, cleared when a measurement publishes its result.
  std::atomic<uint8_t> captureStale{0};
  std::atomic<uint8_t> locked{0};
  // Trigger bookkeeping of the trigger state machine: the TRIGger:IMMediate flag, the settings
  // the buffered external-trigger start saves, and the averaging states single trigger saves.
  std::atomic<uint8_t> trigImmediate{0};
  uint8_t savedAverageState = 0, savedCalAuto = 0;
  int32_t savedFilterMode = 0;
  std::atomic<uint8_t> averagingWasOn{0}, videoAveragingWasOn{0};
  std::atomic<int32_t> tempReadHoldoff{0};
  std::atomic<uint8_t> autoscaleRunning{0};
  uint8_t autoscaleRequested = 0;
  uint8_t userGateSet = 0;              // a gate start was set since the last reset: auto-scale keeps gate 1
  uint8_t zeroing = 0, autoZeroSwitchDisabled = 0, zeroed = 0, calibrating = 0, calFailed = 0;
  double rcf = 1.0;
  uint8_t calibrated = 0;
  uint8_t zeroFailed = 0;               // set by a bad zero; the SCPI query clears it
  uint8_t resultWaitExpired = 0;        // a bounded result wait of a zero or calibration expired
  uint8_t calReadingOverRange = 0;      // a calibration reading came from a path over range
  // Zero.
  int32_t zeroTcUpperUsed = 0, zeroTcLowerUsed = 0;
  int32_t peakZeroTcUpper = 0, peakZeroTcLower = 0;
  float cwZeroSD = 0.0f;
  float cwNoSensorZero = 0.0f;
  std::atomic<float> cwZeroMean{0.0f};  // the mean of the last CW zero, a fraction of full scale
  int32_t measPeakZeroSd[2][2] = {};    // [sensor range][meter range]
  int32_t measPeakZero[3][2] = {};      // rows lower, upper, the Quiggle basic zero
  // The basic zero of a meter range: the automatic zero updates it on the channel task while the
  // temperature task forms the zeros from it, so it is read and written whole.
  int32_t basicPeakZero(int meterRange) { return std::atomic_ref<int32_t>(measPeakZero[2][meterRange]).load(std::memory_order_relaxed); }
  void setBasicPeakZero(int meterRange, int32_t v) { std::atomic_ref<int32_t>(measPeakZero[2][meterRange]).store(v, std::memory_order_relaxed); }
  uint64_t lastPeakZeroTime = 0;
  // Calibration.
  int64_t calTcCorrUpper = 0, calTcCorrLower = 0;
  int32_t peakWord1 = 0, peakCalWord = 0;
  float peakPathLoGain = 0.0f, peakPathHiGain = 0.0f;   // of the last gain-ratio measurement
  std::atomic<uint32_t> quickCalRunning{0};
  std::atomic<uint32_t> quickCalRequested{0};
  struct {
    double start;
    double length;
    uint32_t startSample;   // window in (trace-decimated) samples, as written to the DSP
    uint32_t endSample;
  } gateTimes[4] = {};
  // Acquisition set-up.
  int32_t sampleRate = 100000000;       // samples per second after the FPGA decimation
  uint16_t fpgaDecimation = 0;
  uint16_t traceDecimation = 1;
  int32_t captureSize = 0;
  int32_t acquisitionSize = 0;
  int32_t triggerSampleIndex = 0;
  int16_t fastExtraSamples = 0;
  uint8_t traceActive = 0;
  uint8_t traceDecimationState = 0;
  struct {
    uint32_t triggerType;
    uint16_t fpgaDecimation;
    uint8_t meterAutoRange;
    uint8_t gainOffsetCorr;
    float holdoff;
    uint8_t continuous;
    uint8_t master;
    uint32_t qualCount;
  } savedTrigAcqSettings = {};
  // Trigger set-up.
  int32_t triggerSource = 5;            // copy of IST_trig_source
  double trigHysteresis = 1.0;          // linear power ratio
  int32_t trigSlope = 0;                // 0 positive, 1 negative
  uint8_t trigOutputOn = 0;
  uint8_t autoLevelOnceTaken = 0;
  float autoLevelMin = 0.0f, autoLevelPeak = 0.0f;
  double trigHoldoff = 0.0;             // seconds
  double trigDelay = 0.0;               // seconds
  int16_t trigLevelCodes[2][4] = {};    // trigger level, arming level: sl/ml, sl/mu, su/ml, su/mu
  int32_t trigLevelWords[2] = {};       // the two values the level conversion gives the DSP
  uint32_t fpgaSampleLoss = 0;
  int32_t delaySamples = 0;
  float acquisitionDuration = 0.0f;
  int32_t peakTriggerMode = 0;          // hardware trigger mode (trig_mode_t) as last set up
  int32_t peakTriggerSetupMode = 0;     // acquisition mode as last set up for the trigger
  double autoLevelValue = CHANNEL_INVALID_LEVEL;   // the automatic trigger level, 9.91e37 until found
  uint8_t holdDataFresh = 0;            // the min/max hold holds a capture of at most a second ago
  uint8_t autoLevelActive = 0;          // automatic-level mode: 0 off, 1 on, 2 once
  std::atomic<uint8_t> autoLevelRefresh{0};
  std::atomic<uint8_t> autoLevelDone{0};  // an automatic trigger-level search has ended
  int16_t autoLevelCountdown = 0;
  int16_t autoLevelReload = 0;
  int32_t videoBW = 0;
  std::atomic<uint16_t> videoAvgCount{0};  // set by the channel task, read by the handlers
  uint8_t videoAvgState = 0;
  double traceStart = 0, traceLength = 0, traceLimUpper = 0, traceLimLower = 0;
  int32_t traceUnit = 0;
  float traceScale = 1.0f;              // tracePixelsPerSample: display pixels per trace sample
  dspInterface::trasitionTimes_t transitionPoints{};
  dspInterface::trasitionTimes_t rawTransitionTimes{};
  uint8_t traceStatus = 0;
  double sweepStart = 0, sweepStop = 0;
  int32_t sweepCounter1 = 0, sweepCounter2 = 0;
  double frequency = 0;
  int32_t sweepStep = 0;                // sweep points; below 2 no sweep
  double sweepSavedFrequency = 0;       // the fixed frequency when the sweep was switched on
  int32_t bufferCount = 1;              // readings per trigger: IST_sense_buff_count as last accepted
  uint8_t perpetualGateActive = 0;
  uint8_t perpetualGateFlag = 0;        // perpetualGateActive saved while a sweep or buffering pauses it
  channel_filter_pair filters[4];
  // The head the start-up code and the 10 Hz task read (task id, number, restore flag).
  ChannelHead head;
  std::atomic<uint8_t>& calAutoRestorePending = head.autoCalRestore;
  uint32_t eventReceiveWord = 0;
  std::atomic<uint8_t> measInterruptEnabled{0};
  // A measurement completion that arrived while the interrupt was masked between two waits.
  std::atomic<uint8_t> measCompleteLatched{0};
  uint32_t dspTimer = 0;
  uint8_t peakZeroState = 0;
  std::atomic<uint8_t> peakRangeSwitching{0};
  uint16_t trigCount = 1;               // copy of IST_trig_count
  Nox_Int64 noiseLevel{0, 0};           // the Tolvik noise level
  int32_t processingMode = 0;
  // Offset-dependent limits.
  uint8_t offsetOn = 0;
  double offsetMag = 1.0;
  double pellinZeroDriftLimit = -2e-08;
  double pellinOverloadLevel = 0;
  double pellinSwitchDownLevel = 0;
  double pellinSwitchUpLevel = 0;
  // CW chain state.
  int32_t lastZeroTempCorr = 0;         // read back by the ZTC diagnostic
  Nox_Int64 lastTempFactor{0, 0};
  int32_t rangeHoldOff = 0;
  int32_t rangeHoldOffReload = 0;
  // CW measurement cycle state.
  uint8_t trigOutByte = 0;              // the channel index, sent to trigOutMsgQ
  uint8_t lastOverload = 0;
  struct { int16_t level; uint8_t upperRange; uint8_t lowGain; } maxHold = {0, 0, 0};
  int16_t peakSwitchDownLevel = 0, peakSwitchUpLevel = 0;   // range thresholds as written to the board
  double frequencyStep = 0;             // Hz added to `frequency` per series step
  int32_t cachedAutoZero = 0;           // copy of IST_zero_auto (Quiggle only)
  // Set when a cycle's wait for the result after a range switch timed out: nothing was published.
  uint8_t cycleTimedOut = 0;
  // Peak measurement.
  dspInterface::dsp_peak_meas_tag peakRecord[4] = {};   // kept: a failed fetch leaves the last
  dspInterface::dsp_peak_fast_meas_tag fastReadings[kFastReadings] = {};
  // A CW trigger since the last stored reading of a buffered-trigger capture; the other channel
  // sets it too.
  std::atomic<uint8_t> bufferedTriggerSeen{0};
  uint8_t lastPeakOverload = 0;
  // Triggered measurement: the results this measurement needs (the partner compares).
  std::atomic<int16_t> expectedTriggerResults{0};
};

extern Channel* channelA;
extern Channel* channelB;
extern Channel* channels[2];
extern SEM_ID semChannelCalLock;
extern SEM_ID semTriggerSetupLock;
extern SEM_ID channelProcessReadySemaphore;
extern std::atomic<int> resetInProgress;

// Converts a signed Q31 fraction to f32 (mantissa truncated); 0 gives 0.
float q31ToFloat(int32_t value);
// v * 2^n by adding n to the exponent; 0 stays 0; no range check.
float scaleByPowerOfTwo(float value, int n);
// A peak zero (a signed count in the sensor record's unsigned word) plus a zero term times the gain
// ratio, truncated to a count.
uint32_t peakZeroPlusTerm(uint32_t zero, int32_t term, float ratio);
// The built-in video-bandwidth filter set (generated), and the sensor video response taken when
// there is no sensor.
extern const bandwidthBlock_t standardBandwidthBlock;
extern const videoBandwidthBlock_t defaultSensorVideoResponse;
void setCWProcessingMode(Channel* c, uint32_t mode);

// The 10 Hz task's hooks (installed by the channels).
void channel_signalChATempUpdate(uint32_t tick);
void channel_signalChBTempUpdate(uint32_t tick);

int channel_subjectAttach(subject* s, observer* o, uint32_t topic);
int channel_subjectDetach(subject* s, observer* o, uint32_t topic);
int channel_subjectNotify(subject* s, uint32_t topic, void* data);

// The step of the 1-2-5 series for a scale of x per division.
double findNearestDivStep(double x);
// Auto-scale's settings from a pulse-width count (10 ns units): the trace per division (within
// the limits), its start and length with the trigger in the middle, and the trigger hold-off
// (single precision); and the vertical scale from the highest power (units 1 log, else linear).
struct AutoScaleTimeBase {
  double perDiv, start, length, holdoff;
};
AutoScaleTimeBase autoScale_timeBase(unsigned long widthCount, double divMin, double divMax);
struct AutoScaleVertical {
  double perDiv, lower, upper;
};
AutoScaleVertical autoScale_vertical(float maxPower, int32_t units);

// Shell command: each channel's DSP processing state at log level 1.
int DSPState();

// The start-up task "INIT": the CW engine, both channels and their tasks.
int measurement_init_process();
