// The simulated motherboard FPGA.
//
// Bus face: the register window at 0x40000000 (0x200 bytes: clock, test ADC, CW paths, peak
// paths, I2C controllers, sensor detection, trigger routing, interrupt enable/pending, range
// calibrator, CW ADC configuration, version) and the LVDS loop-back register at 0x40080064 (a
// 32-bit word; bit 0 is looped to the front panel's LVDS input 0). Offsets the FPGA does not
// decode are bus errors. The FPGA's interrupt output is high while any enabled source is pending;
// it is input 2 of the host peripheral-bus FPGA, whose enable (0x40800006 bit 2) and polarity
// gate it onto vector kMotherboardIntVector. Without a host board's block the FPGA brings one of
// its own.
//
// Interrupt sources (bit n of 0x00CC): 1/2 chop data A/B, 3/4 sensor change A/B, 5/6 over-range
// A/B. A read of 0x00CC returns the pending sources (cause AND enable). Each pending bit clears
// when its cause is served: chop data when the channel's second chop word is read, sensor change
// when the pending word reporting it is read, over-range when its enable bit is written 0. A
// routine that loops until the pending word reads 0 therefore ends.
//
// Chop data: while a channel's chopper is on (CW control bit 0) the FPGA latches one chop pair
// from the channel's signal every chop cycle, 436 per second with the W-series rate bit set and
// 218 per second without, on its own thread.
// Chopper clock: the chopper keeps its own time. Each pair is latched one period after the
// previous one on that clock, however late the host runs the thread; a late pair puts the clock
// behind the host's by its lateness (no catch-up). While the host serves the chop interrupt (the
// channel's source and the host block's input enabled) no pair is lost to a late host either: a
// pair due before the host has read the last one waits for that read and comes a period after
// it. The levels that change with time (the attenuator's lag below) are taken at a pair's time
// on its channel's clock, and a write of the host is placed on that clock at the host's instant
// less that lag, never later than the pair not latched yet. Until a pair comes late the chopper
// clock reads the host's.
//
// The calibration ADC converts the channel signal's calibration value, or, while the meter latch
// (0x0098/0x009A) routes the calibration DAC to it (bits 0x8E read 0x80), the calibration DAC
// (0x0084/0x008E) as (DAC - 0x8000) / 65536 x kCalAdcDacScale of full scale. Channel A's converter
// reads its DAC the same way while that DAC is connected (0x0098 bit 0x08 clear) and drives the
// range calibrator (0x00BE bits 5-4 at 1), whatever the other latch bits.
//
// Path model (the bench's `path` command; ideal by default): per channel, a peak part applied in
// the peak path (peakPath.h gives that law) and a CW part applied to every chop pair the channel
// latches while any CW setting is not ideal. A chop pair carries a CW level x, a fraction of full
// scale: word 1 is x * 2^31 and word 2 the high-gain word (100 * x for a sensor's pair, 100 * x *
// the range-calibration ratio for the range calibrator's), each halved at the W-series rate. The
// CW law, the same for the sensor's and the range calibrator's level:
//   u = gain * x;   x' = u + bow * u^2 + offset + noise * n,
// n a standard normal draw per chop pair from the channel's CW generator; word 1 then carries x',
// the range calibrator's word 2 is formed from x' as above, and a sensor's word 2 changes by
// 100 * (x' - x) of full scale. The peak noise draws come from the channel's
// peak generator. Both generators restart from setPathSeed (the bench's `seed`): the same seed
// and the same sequence of pairs and acquisitions give the same draws.
// Settling: the range calibrator's input attenuator (0x00D0 bit 4: set in, clear out) scales the
// DAC-driven level by a factor a, 1 in and 10 out. When the bit changes at time t0 the factor moves
// as a first-order lag toward its new value:
//   a(t) = aNew + (a(t0) - aNew) * exp(-(t - t0) / tau),
// tau the channel's CW tau in seconds (0: at once), evaluated at each chop pair's time on the
// chopper clock (t0 on that clock too); a(t0) is the factor in force just before the change
// (itself lagged while an earlier step settled). A new tau takes over from the factor in force
// when it is set.
//
// Backend face: the per-channel signal, sensors plugged on each connector (their ID level and
// EEPROM), the test ADC inputs, the clock, the I2C devices, faults, and what the host wrote.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/core/device.h"
#include "sim/host/hostPub.h"
#include "sim/motherboard/channelSignal.h"
#include "sim/motherboard/mbI2c.h"
#include "sim/motherboard/mbRtc.h"

namespace sim {

constexpr int kMotherboardIntVector = 31;
// The calibration DAC reaches the calibration ADC through a 1:5 divider.
constexpr double kCalAdcDacScale = 0.2;
constexpr uint32_t kMotherboardFpgaBase = 0x40000000;
constexpr uint32_t kMotherboardFpgaSize = 0x200;
constexpr uint32_t kMotherboardLvdsAddress = 0x40080064;
constexpr int kPubInterruptInput = 2;

// What a connector's sensor-identification line presents.
enum class SensorIdKind { None, Eeprom, D, B, H, X, A };

// The level (in threshold-DAC codes) of each kind's ID line; the comparator of a connector reads 1
// while the level is at or above the threshold.
int sensorIdLevel(SensorIdKind kind);

// The result word of the calibration and temperature ADCs (high half in bits 31-16, low half in
// bits 15-0) for a fraction of full scale, clipped to [-0.5, 1 - 2^-31]. Bit 28 set: bit 29 gives
// the sign (1 positive) of a value beyond half scale either way; bit 28 clear: bits 27-0 hold a
// value in [0, 0.5).
uint32_t encodeAdcFraction(double fraction);

class MotherboardFpga : public Device {
 public:
  // Maps the windows; the interrupt output goes to `pub` (or to a block of its own).
  MotherboardFpga();
  explicit MotherboardFpga(HostPub& pub);
  ~MotherboardFpga() override;

  // True when both windows were mapped on the bus.
  bool windowsMapped() const { return mapped() && pub_->mapped(); }
  // The loop-back register shares the LCD controller's register window (0x40080000..0x400800FF):
  // with a simulated LCD controller mapped there it cannot be mapped and reads as a bus error.
  bool lvdsMapped() const { return lvds_.mapped(); }

  // ---- backend face ----
  // Signal of a channel (0 A, 1 B). The built-in settable signal is used until another is
  // attached; an attached signal must outlive the FPGA or be detached with nullptr.
  SettableChannelSignal& settableSignal(int ch) { return builtInSignal_[ch & 1]; }
  void attachSignal(int ch, ChannelSignal* signal);

  // Plugs a sensor on a connector (0 front, 1 rear) of a channel; an EEPROM image puts the
  // sensor's EEPROM on the channel's I2C bus. Plugging and unplugging raise the channel's
  // sensor-change source.
  void plugSensor(int ch, int connector, SensorIdKind kind, const std::vector<uint8_t>& eeprom = {});
  void unplugSensor(int ch, int connector);
  // A sensor already on the connector when the board is powered: the FPGA comes up seeing it,
  // so no sensor change is latched (the firmware finds it by its own detection at start-up).
  void fitSensor(int ch, int connector, SensorIdKind kind, const std::vector<uint8_t>& eeprom = {});
  // Sets a connector's ID level directly (no sensor-change event).
  void setIdLevel(int ch, int connector, int level);
  // Adds seeded uniform noise of +-amplitude codes to every comparator evaluation of a connector.
  void setIdNoise(int ch, int connector, int amplitude, uint32_t seed);
  int idLevel(int ch, int connector);

  // The test ADC's inputs, in volts at the converter input (0 to 2.5 V), channel 0-13. Each starts
  // at kTestAdcDefaults, inside the window the self test checks at either motherboard revision.
  // The reference test points (8, 9) read their second value while the reference calibrator's
  // output is on: setTestAdcVolts sets both, setReferenceOnTestAdcVolts the second only.
  static const double kTestAdcDefaults[14];
  static const double kReferenceOnDefaults[2];   // test points 8 and 9 with the reference on
  void setTestAdcVolts(int channel, double volts);
  void setReferenceOnTestAdcVolts(int channel, double volts);   // channel 8 or 9
  double testAdcVolts(int channel, bool referenceOn);
  unsigned testAdcConversions();

  void setFpgaVersion(uint16_t v);
  void setCwTriggerStatus(bool on);
  void setDacWriteStatus(bool on);
  // Time a calibration or temperature conversion takes (default 5 ms).
  void setAdcConversionTime(std::chrono::microseconds t);
  // A stuck converter reports no data from now on and never completes a conversion.
  void setCalAdcStuck(int ch, bool stuck);
  void setTempAdcStuck(int ch, bool stuck);
  unsigned calAdcRestarts(int ch);
  unsigned calAdcStarts(int ch);

  // The last word the host wrote at an FPGA offset (write-only registers, DACs, latches).
  uint16_t written(uint32_t offset);
  // Accepted bus writes at an FPGA offset since start.
  unsigned writeCount(uint32_t offset);
  // The CW ADC configuration words strobed into ADC A (0) or B (1), and reset-line pulses.
  std::vector<uint16_t> cwAdcConfigWords(int adc);
  unsigned cwAdcResetPulses(int adc);
  unsigned configPulses();     // trigger configuration bit 10 pulses
  unsigned trigOutToggles();   // trigger synchronisation bit 3 pulses
  // The rear-panel trigger input: a trigger now, latched until the host reads the CW trigger
  // status (0x00EC bit 0), which reports it once. setCwTriggerStatus holds the status instead.
  // While the acquisition boards' trigger input is routed to the external input (0x00BE bits
  // 1-0 at 0) the edge also reaches both boards (acquisitionTriggerAfter).
  void fireRearTrigger();
  // The rear-panel cable from Trig Out to Trig In: while it is connected, the output's step to
  // all 1's (0x00BE bits 3-2 from another selection to 2) is an edge into the trigger input, as
  // fireRearTrigger.
  void setTrigLoopback(bool connected);
  bool trigLoopback();
  bool rearTriggerLatched();
  // The first edge the acquisition boards' trigger input took at or after `since`, if any (the
  // last kAcqEdgesKept are kept).
  static constexpr size_t kAcqEdgesKept = 16;
  bool acquisitionTriggerAfter(std::chrono::steady_clock::time_point since,
                               std::chrono::steady_clock::time_point& edge);
  // What the host last wrote: the trigger-output source (0x00BE bits 3-2) and the output
  // synchronisation mask (0x01D4 bits 1-0: 1 channel A, 2 channel B).
  uint16_t trigOutSelection();
  uint16_t trigOutSyncMask();

  uint16_t interruptEnable();
  uint16_t interruptCauses();
  bool masterEnabled();
  bool interruptLine();  // vector kMotherboardIntVector as the host block drives it
  int lvdsLoopback();    // bit 0 of the LVDS loop-back register
  // The range calibrator (0x00D0: bit 0 enable, bit 1 chop source B, bit 2 zero): while it is
  // enabled, not zeroed, sourced to a channel whose CW input switch (0x004C / 0x0050 bit 2, low)
  // is closed, it drives that channel's CW input instead of the sensor: the low-gain word reads
  // kRangeCalLevel of full scale and the high-gain word 100 times that times the channel's ratio
  // error (default 1.0), without noise.
  // While channel A's calibration DAC is connected (0x0098 bit 0x08 clear) and drives the range
  // calibrator (0x00BE bits 5-4 at 1), the low-gain word follows that DAC instead:
  // (DAC - kRangeCalDacZero) x kRangeCalPerCode, ten times that with the input attenuator off
  // (0x00D0 bit 4 clear); the high-gain word stays 100 times the low-gain word.
  // (x 1 with the attenuator in: see Settling above.)
  static constexpr double kRangeCalLevel = 0.004;
  static constexpr double kRangeCalDacZero = 31608.0;
  static constexpr double kRangeCalPerCode = 0.004 / (33400.0 - kRangeCalDacZero);
  // A broken CW path: the channel's chop pairs (sensor or range calibrator) read 0.
  void setCwPathBroken(int ch, bool broken);
  bool cwPathBroken(int ch);
  // A broken peak path: both gain stages stop at mid-scale whatever reaches the input (see
  // peakPath.h).
  void setPeakPathBroken(int ch, bool broken);
  bool peakPathBroken(int ch);
  void setRangeCalRatio(int ch, double ratio);
  bool rangeCalDriving(int ch);
  unsigned chopPairs(int ch);     // pairs latched since start
  unsigned chopOverruns(int ch);  // pairs latched before the previous one was read

  // The path model of a channel (see above and peakPath.h). Peak offset in ADC codes, gain a
  // factor, noise an rms in ADC codes per sample, bow per low-gain full scale; CW offset and noise
  // fractions of full scale, bow per full scale, tau in seconds.
  struct PeakPathModel {
    double offset = 0.0, gain = 1.0, noise = 0.0, bow = 0.0;
    bool operator==(const PeakPathModel&) const = default;
  };
  struct CwPathModel {
    double offset = 0.0, gain = 1.0, noise = 0.0, bow = 0.0, tau = 0.0;
    bool operator==(const CwPathModel&) const = default;
  };
  struct PathModel {
    PeakPathModel peak;
    CwPathModel cw;
    bool operator==(const PathModel&) const = default;
  };
  void setPathModel(int ch, const PathModel& model);
  PathModel pathModel(int ch);
  // Restarts both generators of each channel from `seed`.
  void setPathSeed(uint64_t seed);
  // One standard normal draw from the channel's peak generator.
  double peakNoiseDraw(int ch);
  // The input attenuator's factor on the DAC-driven range-calibrator level for channel `ch` at
  // `t` on its chopper clock (1 in, 10 out, lagged after a change).
  double rangeCalAttenuation(int ch, std::chrono::steady_clock::time_point t);

  // The reference calibrator's two 1024-step digital potentiometers (0 coarse, 1 fine) behind the
  // command (0x00CE), data (0x00C8) and strobe (0x00CA) registers. A write of the strobe runs the
  // command register: 0xB0|p sets wiper p from the data register (10 bits), 0x20|p stores the
  // wiper in the potentiometer's non-volatile memory, 0x90|p reads the wiper into the data
  // register; 0 and anything else do nothing. At power-up each wiper takes its stored setting.
  // The stored settings live in the file given to setCalibratorPotFile (a missing or short file
  // reads as mid-scale, 512), else in memory only.
  static constexpr uint16_t kPotMidScale = 512;
  void setCalibratorPotFile(const std::string& path);
  uint16_t calibratorPotWiper(int pot);
  uint16_t calibratorPotStored(int pot);
  unsigned calibratorPotStores(int pot);   // non-volatile stores since start

  // The clock and the I2C controllers, for the backend. Hold a Guard on the FPGA around their use
  // while firmware may access the bus.
  RtcModel& rtc() { return rtc_; }
  I2cControllerModel& i2c(int ch) { return i2c_[ch & 1]; }

 protected:
  bool readRegister(UINT32 offset, int width, UINT32& value) override;
  bool writeRegister(UINT32 offset, int width, UINT32 value) override;

 private:
  struct Connector {
    int level = 1023;
    int noise = 0;
    std::minstd_rand rng{1};
    std::vector<uint8_t> eeprom;
    bool present = false;
  };
  struct Adc {
    bool stuck = false;
    bool converting = false;
    bool available = false;
    std::chrono::steady_clock::time_point doneAt{};
    uint16_t high = 0;
    uint16_t low = 0;
    unsigned starts = 0;
    unsigned restarts = 0;
  };
  explicit MotherboardFpga(HostPub* pub);
  // The LVDS loop-back register; its accesses run under the FPGA's lock too.
  class LvdsWindow : public Device {
   public:
    explicit LvdsWindow(MotherboardFpga* f) : Device("motherboard LVDS loop-back"), fpga_(f) {}

   protected:
    bool readRegister(UINT32 offset, int width, UINT32& value) override;
    bool writeRegister(UINT32 offset, int width, UINT32 value) override;

   private:
    MotherboardFpga* fpga_;
  };

  bool decodeRead(UINT32 offset, int width, UINT32& value);
  bool decodeWrite(UINT32 offset, int width, UINT32 value);
  void adcControl(Adc& adc, uint16_t word);
  void adcUpdate(Adc& adc, int ch, bool temperature);
  bool comparator(int ch, int connector);
  void refreshSensorEeprom(int ch);
  void setConnectorLocked(int ch, int connector, SensorIdKind kind, const std::vector<uint8_t>& eeprom);
  // The chopper's clock, run on the host's interrupt thread: makes the pairs that are due and
  // returns when the next one is.
  std::chrono::steady_clock::time_point chopTick();
  // The interrupt line to the host: syncLine marks its level and drives it (under the lock);
  // the chop clock marks it under the lock and drives it after, so that the host's interrupt
  // routine does not find the device lock still held.
  void syncLine();
  bool markLine();  // under the lock: true when the level changed
  void driveLine();  // the newest marked level to the host's input, in the order marked
  // The channel's signal, told the hardware state first (under the lock).
  ChannelSignal& signalOf(int ch);
  void wakeChopper();

  uint16_t regs_[kMotherboardFpgaSize / 2] = {};
  uint16_t potWiper_[2] = {kPotMidScale, kPotMidScale};
  uint16_t potStored_[2] = {kPotMidScale, kPotMidScale};
  unsigned potStores_[2] = {};
  std::string potFile_;
  void potStrobe();
  unsigned writeCounts_[kMotherboardFpgaSize / 2] = {};
  SettableChannelSignal builtInSignal_[2];
  ChannelSignal* signal_[2];
  Connector conn_[2][2];
  Adc calAdc_[2];
  Adc tempAdc_[2];
  I2cControllerModel i2c_[2];
  RtcModel rtc_;
  double testVolts_[14] = {};
  double referenceOnVolts_[2] = {};
  bool trigLoopback_ = false;
  bool cwBroken_[2] = {false, false};
  bool peakBroken_[2] = {false, false};
  void rearEdgeLocked();
  uint16_t testResult_ = 0;
  unsigned testConversions_ = 0;
  std::chrono::microseconds conversionTime_{5000};
  uint16_t version_ = 0x0112;
  bool cwTrigStatus_ = false;
  bool rearTrigger_ = false;
  std::deque<std::chrono::steady_clock::time_point> acqEdges_;
  bool dacWriteStatus_ = false;
  std::vector<uint16_t> cwAdcConfig_[2];
  unsigned cwAdcResets_[2] = {0, 0};
  unsigned configPulses_ = 0;
  unsigned trigOutToggles_ = 0;
  uint16_t enable_ = 0;
  uint16_t causes_ = 0;
  bool lineOut_ = false;
  std::mutex lineMutex_;
  std::atomic<uint64_t> lineMarks_{0};  // changes marked << 1 | the level marked last
  uint64_t lineDriven_ = 0;             // the changes driven so far (under lineMutex_)
  uint32_t lvdsWord_ = 0;
  std::unique_ptr<HostPub> ownPub_;
  HostPub* pub_ = nullptr;
  ChopPair chop_[2];
  bool rangeCalDrivesLocked(int ch) const;
  ChopPair rangeCalPairLocked(int ch, std::chrono::steady_clock::time_point now);
  // A CW level after the channel's CW law (unchanged while the CW model is ideal), and a sensor's
  // pair after it.
  double cwLawLocked(int ch, double x);
  ChopPair sensorPairLocked(int ch, ChopPair pair);
  double attenuationLocked(int ch, std::chrono::steady_clock::time_point t) const;
  // The chopper clock's reading of a host instant (see Chopper clock above).
  std::chrono::steady_clock::time_point chopperTimeLocked(int ch, std::chrono::steady_clock::time_point host) const;
  // A standard normal draw of a generator state (splitmix64 and Box-Muller).
  static double normalDraw(uint64_t& state);
  PathModel path_[2];
  uint64_t peakRng_[2] = {4, 5}, cwRng_[2] = {6, 7};  // as setPathSeed(1)
  // Each channel's lag: the factor it started from and when (a step, or a change of its tau).
  double attenStart_[2] = {1.0, 1.0};
  bool attenStepped_[2] = {false, false};
  std::chrono::steady_clock::time_point attenStepAt_[2]{};   // on the chopper clock
  // Each channel's chopper clock: its last pair, how far it is behind the host's clock, and its
  // period while the chopper runs (zero while it is off).
  std::chrono::steady_clock::time_point chopAt_[2]{};
  std::chrono::steady_clock::duration chopBehind_[2]{};
  // A pair is due but the last one is unread: the read of its second word kicks the chop clock
  // (under the lock; a read while nothing waits for it changes nothing the clock would see).
  bool chopHeld_[2] = {false, false};
  bool chopRunning_[2] = {false, false};
  std::chrono::steady_clock::time_point chopDue_[2]{};
  std::chrono::steady_clock::duration chopPeriod_[2]{};
  double rangeCalRatio_[2] = {1.0, 1.0};
  unsigned chopPairs_[2] = {0, 0};
  unsigned chopOverruns_[2] = {0, 0};
  LvdsWindow lvds_{this};
  int chopClock_ = 0;
};

}  // namespace sim
