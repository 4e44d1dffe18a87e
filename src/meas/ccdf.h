// The CCDF statistics engine of one channel: chooses the board's histogram range from the largest
// ADC code held, starts and fetches captures of 100,000,000 samples, merges them into a 64-bit
// accumulated histogram, keeps the bin-to-power lookups current in its own task ("tCCDF_A",
// "tCCDF_B") and turns the histogram into the CCDF results, look-ups and trace.
//
// Threads: the channel task fetches, chooses the range and enables or disables; the lookup task
// writes only the bank not in use and publishes it through lookUpValid; readers in other tasks
// hold the mutex while they read the histogram, the banks or the results, and only a fetch, under
// the mutex, switches banks. procState, lookUpValid and the range fields are atomic words read
// without the mutex; the control changes write procState under the mutex, and a fetch merges and
// moves to the ready state under it, so a fetch begun before a stop or restart never completes
// after it.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/semaphores.h"

class Channel;
class DAPAssemblyCtrl;
class DAPAcqCtrl;

constexpr uint32_t ccdfCaptureSize = 100000000;
constexpr int CCDF_BINS = 3072;
constexpr int CCDF_SEGMENT_BINS = 512;
constexpr int CCDF_RANGES = 5;
constexpr int CCDF_TRACEMAX_NUM_POINTS = 501;

// One segment of a histogram range: codes firstCode .. lastCode (14-bit, modulo 16384) of its
// gain path (0 high gain, 1 low gain), `step` codes per bin.
struct ccdfRangeSegment_t {
  uint16_t lastCode;
  uint16_t firstCode;
  uint16_t step;
  uint8_t path;
};
extern const ccdfRangeSegment_t ccdfRangeTable[CCDF_RANGES][6];

enum ccdfProcState_t : int {
  CCDF_IDLE = 0,
  CCDF_STOPPED = 1,
  CCDF_PAUSED = 2,
  CCDF_SINGLE_RUNNING = 3,
  CCDF_SINGLE_READY = 4,
  CCDF_CONTINUOUS_RUNNING = 5,
  CCDF_CONTINUOUS_READY = 6,
};

class CCDFCtrl {
 public:
  struct resultsTable_t {
    float average;          // dBm
    float probAtAverage;    // % of samples above the average
    float pwrAt10pct;       // dB above the average exceeded by 10 % of the samples
    float pwrAt1pct;
    float pwrAt01pct;
    float pwrAt001pct;
    float pwrAt0001pct;
    float pwrAt00001pct;
    float peakToAverage;    // dB
    float peak;             // dBm
    unsigned long long samplesCounted;
    unsigned long long requestedSamples;
  };

  explicit CCDFCtrl(Channel* channel);
  CCDFCtrl(const CCDFCtrl&) = delete;
  CCDFCtrl& operator=(const CCDFCtrl&) = delete;

  static void ccdfProcessStart(CCDFCtrl* self);
  void CCDFCtrlProcess();
  // Builds the bank not in use for min(currentRange, accRange) and publishes it (lookUpValid 2),
  // unless a new lookup was requested meanwhile.
  void generateLookup();
  void reGenenerateLookup();

  void setMaxAdc(unsigned short code, unsigned char lowGain);
  void setUpCCDF();
  void enableCCDF(bool continuous);
  void disableCCDF();
  void pauseCCDF();
  void reset();
  void restartCCDF(bool continuous);
  bool isCCDFContinuousOn() const;
  bool isCCDFComplete();
  int getProcState() const { return procState.load(); }
  void retrieveAndProcessCDDFData(bool wait);
  bool waitForValidMeasurement();
  bool setSampleSize(unsigned long long count);
  void setContinuous(bool on);
  bool getCDDFTableData(bool wait, resultsTable_t* out);

  // Statistics (the mutex held by the caller).
  float findCCDFAvePowerAndMax(int& maxBinOut);
  float findPowerPct(float watts);
  float findPctPower(int& bin, unsigned long long& cumulative, unsigned long long goal);
  void genCCDFPowerTable();
  // Readers (they take the mutex).
  bool getProbabiltyMeasurement(bool wait, float dB, float* percent);
  bool getPowerMeasurement(bool wait, float percent, float* dB);
  bool genCCDFTraceData(bool wait, float* out, int numOfPoints, float maxDb);

  // The segment of range `range` that holds bin `bin`.
  static const ccdfRangeSegment_t& segmentOf(int range, int bin) {
    return ccdfRangeTable[range][bin / CCDF_SEGMENT_BINS];
  }
  // Folds `counts` (laid out in range `from`) into the coarser range `to` (< from) in place.
  static void convertToRange(unsigned long long* counts, int from, int to);

  resultsTable_t results{};
  int tid = 0;
  SEM_ID mutex = nullptr;
  uint32_t rawHistogram[CCDF_BINS]{};
  unsigned long long histogram[CCDF_BINS]{};
  float binStartPower[2][CCDF_BINS]{};
  float binMidPower[2][CCDF_BINS]{};
  uint16_t binMidCode[2][CCDF_BINS]{};
  float averagePower = 3e-8f;  // the floor until the first statistics
  std::atomic<int16_t> hiGainThresholdCode{0};
  std::atomic<float> hiGainThresholdPower{0.0f};
  std::atomic<uint32_t> blocksDone{0};
  std::atomic<uint32_t> blocksNeeded{1};
  unsigned long long totalSamples = 0;
  uint32_t samplesCounted = 0;
  std::atomic<int> bankInUse{0};
  std::atomic<int> accRange{5};
  std::atomic<int> captureRange{0};
  std::atomic<int> currentRange{0};
  uint64_t rangeHoldoffStart = 0;
  std::atomic<int> procState{CCDF_IDLE};
  int maxBin = 0;
  std::atomic<uint16_t> maxAdc{0x2000};
  std::atomic<uint8_t> maxAdcValid{0};
  std::atomic<uint64_t> loopTime{0};
  Channel* channel = nullptr;
  DAPAssemblyCtrl* dap = nullptr;
  DAPAcqCtrl* acq = nullptr;
  std::atomic<uint8_t> lookUpValid{0};
  std::atomic<uint8_t> continuousOn{1};
  // Lookup requests so far; a build publishes only when none came while it ran.
  std::atomic<uint32_t> lookupRequests{0};
  // The range each bank was built for (-1 none), and the range a new accumulation is about to
  // take (-1 none): the lookup is then built for it.
  int lookupRange[2] = {-1, -1};
  std::atomic<int> freshRange{-1};
  // Bumped, under the mutex, by every change that stops or re-arms the board's capture; a fetch
  // takes a capture only when no change came since it read the complete flag.
  std::atomic<uint32_t> captureCycle{0};

 private:
  // The data-availability rule shared by the readers.
  bool dataAvailable(bool wait);
};
