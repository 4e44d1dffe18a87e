// The peak path's offset adjustment and gain ratio: the three offset DACs brought to where both
// gain stages read near zero without over-range, then each stage's gain measured with the
// calibration DAC, read back through the calibration ADC.
#include <cstdint>

#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "platform/events.h"
#include "platform/semaphores.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/motherboard/MotherboardPeakCtrl.h"
#include "src/hardware/motherboard/MotherboardTriggerControl.h"
#include "src/meas/calibrator.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/istate_access.h"
#include "src/meas/sensor_connect.h"

namespace {

constexpr uint16_t kStartInput = 32500, kStartLowGain = 900, kStartHighGain = 2100;
constexpr float kZeroLimit = 0.1f;
constexpr int kDacCeiling = 32000;
constexpr int kMaxPasses = 200;
constexpr unsigned long kGainCorrOff = 3221225472ul;
constexpr uint16_t kCalZero = 0x8020, kCalHighFullScale = 0x82F2, kCalLowFullScale = 0xDC50;
constexpr float kRatioLow = 30.0f, kRatioHigh = 32.0f;
constexpr float kDefaultRatio = 31.13f, kDefaultInvRatio = 0.03212335333f;

bool isQuiggle(const sensor* s) { return s->kind.load() == SENSOR_KIND_EEPROM && s->type.load() == SENSOR_QUIGGLE; }

void sensorLatch(const sensor* s, int mode) {
  if (isQuiggle(s) && s->control != nullptr) s->control->initSensorLatch(mode);
}

// Meter range 0 is the high-gain stage, meter range 1 the low-gain stage.
struct Reading {
  float high, low;
  bool highOver, lowOver;
  bool ok;
};
Reading rawReading(Channel* c) {
  dspInterface::dsp_raw_meas_tag raw{};
  Reading r{};
  r.ok = c->InitAndFetchRawMeasurement(&raw) != 0;
  r.high = scaleByPowerOfTwo(raw.LRangeMean, -31);
  r.highOver = raw.LRangeOvrRange != 0;
  r.low = scaleByPowerOfTwo(raw.HRangeMean, -31);
  r.lowOver = raw.HRangeOvrRange != 0;
  return r;
}

// The DSP's gain corrections off (unity, unsigned corrections at their mid value) or cleared.
void gainCorrectionsForRawReadings(MeasPath* p) {
  p->dsp->write_gainCorrections(0, kGainCorrOff, kGainCorrOff, kGainCorrOff, kGainCorrOff, true);
  if (p->dap != nullptr) p->dap->acquisition.EnableGainOffsetCorr(false);
  p->enableQuiggleAutoZero(false);
  p->SetMeterRange(1);
}

}  // namespace

int Channel::offsetAdjust() {
  MeasPath* p = measPath;
  sensor* s = sensorRecord;
  uint16_t input = kStartInput, lowGain = kStartLowGain, highGain = kStartHighGain;
  gainCorrectionsForRawReadings(p);
  sensorLatch(s, 5);
  if (p->peakCtrl != nullptr) p->peakCtrl->setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_ZERO);
  uint16_t before[3] = {};
  p->GetOffsetDACs(&before[0], &before[1], &before[2]);
  meas_debugPrint("Offset Adjust Starting DACS %d %d %d\n", before[0], before[1], before[2]);
  bool ok = false;
  for (int pass = 1;; ++pass) {
    const Reading r = rawReading(this);
    if (!r.ok) break;   // no result: the adjustment fails like a path that never settles
    if (r.high <= kZeroLimit && !r.highOver && r.low <= kZeroLimit && !r.lowOver) {
      ok = true;
      break;
    }
    bool failed = false;
    if (r.high <= kZeroLimit && r.highOver && r.low <= kZeroLimit && r.lowOver) {
      input = static_cast<uint16_t>(input + 1000);
    } else {
      if (r.highOver) {
        highGain = static_cast<uint16_t>(highGain + 1000);
        if (highGain > kDacCeiling) {
          corvid1_printf(1, "Failed to adjust HI GAIN DAC\n");
          failed = true;
        }
      } else if (r.high > kZeroLimit) {
        highGain = static_cast<uint16_t>(highGain - 100);
      }
      if (r.lowOver) {
        lowGain = static_cast<uint16_t>(lowGain + 1000);
        if (lowGain > kDacCeiling) {
          corvid1_printf(1, "Failed to adjust Lo GAIN DAC\n");
          failed = true;
        }
      } else if (r.low > kZeroLimit) {
        lowGain = static_cast<uint16_t>(lowGain - 100);
      }
    }
    meas_debugPrint("Loop %d: HG %f, %d, LG %f, %d  ", pass, static_cast<double>(r.high), r.highOver ? 1 : 0,
                    static_cast<double>(r.low), r.lowOver ? 1 : 0);
    meas_debugPrint("DACS %d %d %d\n", input, lowGain, highGain);
    p->SetOffsetDACs(input, lowGain, highGain);
    if (failed || pass >= kMaxPasses) break;
  }
  if (p->peakCtrl != nullptr) p->peakCtrl->setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_MEASURE);
  sensorLatch(s, 12);
  p->dsp->write_gainCorrections(0, 0, 0, 0, 0, true);
  if (p->dap != nullptr) p->dap->acquisition.EnableGainOffsetCorr(false);
  p->SetMeterRange(0);
  if (!ok) {
    p->SetOffsetDACs(before[0], before[1], before[2]);
    corvid1_printf(1, "Offset DAC adjust Failed\n");
    return -1;
  }
  return 0;
}

int Channel::calPeakPathRatio() {
  MeasPath* p = measPath;
  sensor* s = sensorRecord;
  bool failed = false;
  sensorLatch(s, 6);
  gainCorrectionsForRawReadings(p);
  const uint16_t calDac = p->peakCtrl != nullptr ? p->peakCtrl->GetDACValue(CAL_DAC) : 0xC000;
  if (p->trigCtrl != nullptr) p->trigCtrl->calDacTrigDacSel(2);
  if (p->peakCtrl != nullptr) p->peakCtrl->setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_PEAK_RATIO);

  p->SetCALDac(kCalZero);
  const Reading zero = rawReading(this);
  if (!zero.ok) failed = true;
  if (zero.highOver) {
    corvid1_printf(1, "WARNING ratio_zero_hi is Out of Range for Zero %d\n", 1);
    failed = true;
  }
  if (zero.lowOver) {
    corvid1_printf(1, "WARNING ratio_zero_lo is Out of Range %d\n", 1);
    failed = true;
  }
  const float a0 = p->readAverageCalADC(3);

  p->SetCALDac(kCalHighFullScale);
  const Reading hi = rawReading(this);
  if (!hi.ok) failed = true;
  const float a1 = p->readAverageCalADC(3);
  peakPathHiGain = (hi.high - zero.high) / (a1 - a0);
  if (hi.highOver) corvid1_printf(1, "WARNING ratio_FS_hi is Out of Range %d\n", 1);
  meas_debugPrint("Hi  (%f - %f)/ (%f - %f) = %f\n", static_cast<double>(hi.high), static_cast<double>(zero.high),
                  static_cast<double>(a1), static_cast<double>(a0), static_cast<double>(peakPathHiGain));

  p->SetCALDac(kCalLowFullScale);
  const Reading lo = rawReading(this);
  if (!lo.ok) failed = true;
  const float a2 = p->readAverageCalADC(3);
  peakPathLoGain = (lo.low - zero.low) / (a2 - a0);
  if (lo.lowOver) {
    corvid1_printf(1, "WARNING ratio_FS_lo is Out of Range %d\n", 1);
    failed = true;
  }
  meas_debugPrint("Lo  (%f - %f)/ (%f - %f) = %f\n", static_cast<double>(lo.low), static_cast<double>(zero.low),
                  static_cast<double>(a2), static_cast<double>(a0), static_cast<double>(peakPathLoGain));

  if (p->peakCtrl != nullptr) p->peakCtrl->setCalDACRoute(MotherboardPeakCtrl::CAL_ROUTE_MEASURE);
  sensorLatch(s, 12);
  const float ratio = peakPathHiGain / peakPathLoGain;
  meas_debugPrint("calPeakPathRatio,  meter_gain_ratio is %f ", static_cast<double>(ratio));
  // Written so that a NaN ratio (no gain measured) is out as well.
  if (!(ratio >= kRatioLow && ratio <= kRatioHigh)) {
    failed = true;
    if (!(p->gainRatio >= kRatioLow && p->gainRatio <= kRatioHigh)) {
      p->invGainRatio = kDefaultInvRatio;
      p->gainRatio = kDefaultRatio;
      corvid1_printf(1, " calPeakPathRatio FAILED, set back to default\n");
    } else {
      corvid1_printf(1, " calPeakPathRatio FAILED, retaining previous meter gain ratio\n");
    }
  } else {
    p->invGainRatio = peakPathLoGain / peakPathHiGain;
    p->gainRatio = ratio;
    meas_debugPrint("path->invertedMeterGainRatio = %f\n", static_cast<double>(p->invGainRatio));
  }
  if (p->trigCtrl != nullptr) p->trigCtrl->calDacTrigDacSel(0);
  p->SetCALDac(calDac);
  p->SetMeterRange(0);
  return failed ? -1 : 0;
}

float Channel::getPeakPathLoGainValue() const { return peakPathLoGain; }
float Channel::getPeakPathHiGainValue() const { return peakPathHiGain; }
float Channel::getPeakPathGainRatioValue() const { return peakPathHiGain / peakPathLoGain; }

void Channel::doInitialPellinMeterGainRatioCal() {
  semTake(calibrationSem, WAIT_FOREVER);
  semTake(sensorDataMutex, WAIT_FOREVER);
  const bool referenceOn = calibrator != nullptr && calibrator->isOn.load();
  if (calibrator != nullptr) calibrator->off();
  tempUpdateEnabled = 0;
  batteryPollingFlag = 0;
  const int32_t initiation = initiationMode.load();
  initiationMode = INITIATION_TRIGGERED;
  measPath->ClearOverRange();
  channel_changeMode(PEAK_MODE, 2, 1, 1, 0);
  UINT32 got = 0;
  eventReceive(MEAS_COMPLETE_EVENT, EVENTS_WAIT_ANY | EVENTS_KEEP_UNWANTED, NO_WAIT, &got);
  measPath->dsp->write_dspV2PcorrectionOn(0);
  measPath->enableQuiggleAutoZero(false);
  if (!readBool(IST_diag_zero_dtd, 0)) {
    measPath->SetOffsetDACsDefault();
    offsetAdjust();
  }
  channel_setUpDSPcaptureSizeForPeakZero(10000, 150000);
  calPeakPathRatio();
  initiationMode = initiation;
  if (referenceOn && calibrator != nullptr) calibrator->on();
  tempUpdateEnabled = 1;
  batteryPollingFlag = 1;
  semGive(sensorDataMutex);
  semGive(calibrationSem);
}
