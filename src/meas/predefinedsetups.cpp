/*
 * Applies a numbered measurement preset to the instrument state. A compact constant table is
 * expanded during static initialisation into predefinedSetups, indexed by preset number.
 * predefinedSetups_preset() picks a primary channel, writes the channel settings through
 * applyChannel(), then writes one of three window layouts chosen by what is connected to the other
 * channel. Table entries name channels symbolically as primary or other, and resolve() turns them
 * into numbers at that point. applyChannel() leaves its verdict on sensor bandwidth in
 * predefinedSetups_sensorTooSlow, which the preset call reads at the end to report an error and,
 * if asked, show a pop-up.
 */
#include "src/meas/predefinedsetups.h"

#include <cmath>

#include "framework/happenings.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/drivers/keyboard.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/display_port.h"
#include "src/scpi/calculate_ceng.h"

namespace {

constexpr const char* kFile = "src/meas/predefinedsetups";

// P and O are roles that resolve() turns into channel 0 or 1 when a preset is applied. K means the
// window's present setting stays, so it has to be tested for before resolve(), which would pass it
// through as a number.
constexpr int32_t P = SETUP_PRIMARY, O = SETUP_OTHER, K = SETUP_KEEP;
constexpr int32_t AV = 0, PK = 1, PT = 2;
constexpr int32_t DIG = 0, DNUM = 2, TRAC = 3;
constexpr int32_t OFF = 0, LOW = 1, MED = 2, HIGH = 3;

constexpr PredefinedWindow W(int32_t feed, uint8_t gate, int32_t type) { return {feed, feed, gate, type}; }
// For windows whose feed and function differ. WF(P, K, 1, PK) feeds the window from the primary
// channel but leaves its function, and the math expression that goes with it, alone.
constexpr PredefinedWindow WF(int32_t feed, int32_t function, uint8_t gate, int32_t type) {
  return {feed, function, gate, type};
}

// The per-entry values; the common ones are filled in by entry().
struct Row {
  double frequency;
  // Indexed by classIndex(), so the three values belong to Pellin models 0/3, 1/4 and 2/5; a
  // Quiggle sensor takes the single vbwQuiggle instead.
  int32_t vbw[3], vbwQuiggle;
  // Same index as vbw. A 0 still lets the preset be applied, but marks the channel in
  // predefinedSetups_sensorTooSlow.
  uint8_t supported[3];
  int32_t averageCount;             // 0 automatic, else the manual count
  uint8_t videoAvgCount;            // 0 video averaging off
  uint8_t stepDetect;
  // Start and length in seconds for three gates; entry() sets the fourth to zero.
  double gates[3][2];
  double traceStart, traceLength, traceLower;
  int32_t levelAuto;
  // With levelAuto 0 the hysteresis is given in dB and applyChannel() converts it to a ratio;
  // otherwise it is stored as written here.
  double level, delay, holdoff, hysteresis;
  uint8_t trigOutput;
  double ref1, ref2, durRef;
  PredefinedLayout layout[3];
};

constexpr double KEPT = SETUP_KEEP_LEVEL;
// Powers in watts: 3.16e-5 W is -15 dBm and 3.16e-7 W is -35 dBm.
constexpr double LVL15 = 3.16227766e-05, LOW35 = 3.16227766e-07;

constexpr PredefinedLayout L(PredefinedWindow a, PredefinedWindow b, PredefinedWindow c, PredefinedWindow d,
                             int32_t upper, int32_t lower) {
  return {{a, b, c, d}, upper, lower};
}

// Layouts shared by several entries.
constexpr PredefinedLayout kDigital1 = L(W(P, 1, AV), W(P, 1, PK), W(K, 1, AV), W(P, 1, PT), DIG, DNUM);
constexpr PredefinedLayout kDigital2 = L(W(P, 1, AV), W(P, 1, PT), W(P, 1, PK), W(O, 1, AV), DNUM, DNUM);
constexpr PredefinedLayout kDigital3 = L(W(P, 1, AV), W(O, 1, AV), W(P, 1, PK), W(O, 1, PT), DNUM, DNUM);
constexpr PredefinedLayout kKeptOther = L(W(P, 1, AV), W(P, 1, AV), W(K, 1, AV), W(O, 1, AV), TRAC, DNUM);
constexpr PredefinedLayout kPeakFirst1 = L(W(P, 1, PK), W(P, 1, AV), W(K, 1, AV), W(P, 1, PT), TRAC, DNUM);
constexpr PredefinedLayout kPeakFirst23 = L(W(P, 1, PK), W(P, 1, AV), W(K, 1, AV), W(O, 1, AV), TRAC, DNUM);
constexpr PredefinedLayout kDme1 = L(W(P, 1, AV), W(P, 1, PK), W(P, 2, AV), W(P, 2, PK), TRAC, DNUM);
constexpr PredefinedLayout kDme2 = L(W(P, 1, PK), W(O, 1, AV), W(P, 2, PK), W(P, 1, AV), DNUM, DIG);
constexpr PredefinedLayout kDme3 = L(W(P, 1, PK), W(O, 1, PK), W(P, 2, PK), W(O, 2, PK), DNUM, DNUM);
constexpr PredefinedLayout kLte = L(W(P, 1, AV), W(P, 1, AV), W(K, 1, PT), W(P, 1, PT), TRAC, DNUM);

// Rows are found by position, preset n at index n - 1, so a row inserted in the middle renumbers
// those after it. In each row the first layout is the one used when the other channel has no
// sensor, which is why none of them refers to O.
constexpr Row kRows[g_numPresets] = {
    // 1 RADar
    {10e9, {OFF, OFF, OFF}, OFF, {1, 1, 1}, 0, 0, 0, {{0, 1e-6}, {0, 250e-9}, {750e-9, 250e-9}}, -250e-9, 1.5e-6, 1e-8,
     1, 1e-5, 0, 1e-6, 1, 0, KEPT, KEPT, KEPT,
     {L(W(P, 1, PT), W(P, 1, PK), W(P, 2, AV), W(P, 1, AV), TRAC, DNUM),
      L(W(P, 1, PK), W(P, 2, AV), W(P, 1, PK), W(O, 1, AV), DNUM, DNUM),
      L(W(P, 1, PK), W(O, 1, PK), W(P, 1, AV), W(O, 1, AV), DNUM, DNUM)}},
    // 2 GSM900
    {900e6, {HIGH, MED, LOW}, LOW, {1, 1, 1}, 0, 0, 1, {{20e-6, 520e-6}, {0, 0}, {0, 0}}, -40e-6, 700e-6, LOW35,
     0, LVL15, 20e-6, 4.275e-3, 0, 0, KEPT, KEPT, KEPT,
     {L(W(P, 1, AV), W(P, 1, AV), W(P, 1, AV), W(P, 1, AV), TRAC, DIG),
      L(W(P, 1, AV), W(P, 1, AV), W(P, 1, AV), W(O, 1, AV), TRAC, DNUM),
      L(W(P, 1, AV), W(P, 1, AV), W(P, 1, AV), W(O, 1, AV), TRAC, DNUM)}},
    // 3 MCPa
    {1.9e9, {OFF, OFF, OFF}, HIGH, {1, 1, 1}, 0, 0, 0, {{0, 10e-3}, {0, 0}, {0, 0}}, 0, 100e-6, 1e-8,
     0, LVL15, 0, 1e-6, 1, 0, KEPT, KEPT, KEPT,
     {L(W(P, 1, AV), W(P, 1, PK), W(K, 1, AV), W(P, 1, PT), DIG, DNUM),
      L(W(P, 1, AV), W(P, 1, PT), WF(P, K, 1, PK), W(O, 1, AV), DNUM, DNUM),
      L(W(P, 1, AV), W(O, 1, AV), WF(P, K, 1, PK), W(O, 1, PT), DNUM, DNUM)}},
    // 4 EDGE
    {900e6, {HIGH, MED, LOW}, LOW, {1, 1, 1}, 64, 0, 1, {{20e-6, 520e-6}, {0, 0}, {0, 0}}, -40e-6, 700e-6, LOW35,
     0, LVL15, 0, 4.275e-3, 3, 0, KEPT, KEPT, KEPT,
     {L(W(P, 1, AV), W(P, 1, AV), W(K, 1, AV), W(P, 1, PT), TRAC, DNUM), kKeptOther, kKeptOther}},
    // 5 WL802DOT11A
    {5.2e9, {OFF, OFF, HIGH}, HIGH, {0, 0, 0}, 0, 0, 0, {{0, 25e-6}, {0, 0}, {0, 0}}, 0, 100e-6, 1e-8,
     1, 1e-5, 0, 1e-6, 1, 0, KEPT, KEPT, KEPT, {kDigital1, kDigital2, kDigital3}},
    // 6 NADC
    {800e6, {OFF, OFF, OFF}, OFF, {1, 1, 1}, 0, 0, 1, {{123.5e-6, 6.46e-3}, {20.123e-3, 6.46e-3}, {0, 0}}, -200e-6, 28e-3,
     LOW35, 0, LVL15, 0, 30e-3, 0, 0, KEPT, KEPT, KEPT,
     {L(W(P, 1, AV), W(P, 1, AV), WF(K, P, 1, AV), W(P, 2, AV), TRAC, DNUM), kKeptOther, kKeptOther}},
    // 7 WL802DOT11B
    {2.4e9, {OFF, OFF, HIGH}, HIGH, {0, 0, 0}, 0, 0, 0, {{0, 100e-6}, {0, 0}, {0, 0}}, 0, 100e-6, 1e-8,
     1, 1e-5, 0, 1e-6, 1, 0, KEPT, KEPT, KEPT, {kDigital1, kDigital2, kDigital3}},
    // 8 BLUetooth
    {2.4e9, {OFF, OFF, OFF}, OFF, {0, 1, 1}, 0, 0, 1, {{200e-9, 366e-6}, {0, 0}, {0, 0}}, -50e-6, 3.8e-3, LOW35,
     0, LVL15, 0, 650e-6, 0, 0, KEPT, KEPT, KEPT,
     {L(W(P, 1, AV), W(P, 1, AV), W(K, 1, AV), W(P, 1, PK), TRAC, DNUM), kKeptOther, kKeptOther}},
    // 9 XEVDO
    {1.9e9, {OFF, OFF, HIGH}, LOW, {1, 1, 1}, 0, 0, 0, {{10e-6, 810e-6}, {0, 0}, {0, 0}}, -40e-6, 1e-3, 1e-8,
     1, 1e-5, 0, 1e-3, 1, 0, KEPT, KEPT, KEPT, {kPeakFirst1, kPeakFirst23, kPeakFirst23}},
    // 10 CDMAone
    {850e6, {OFF, OFF, OFF}, OFF, {0, 1, 1}, 0, 0, 0, {{0, 10e-3}, {0, 0}, {0, 0}}, 0, 100e-6, 1e-8,
     1, 1e-3, 0, 1e-6, 1, 0, KEPT, KEPT, KEPT, {kDigital1, kDigital2, kDigital3}},
    // 11 XEVDV
    {1.9e9, {OFF, OFF, HIGH}, LOW, {1, 1, 1}, 0, 0, 0, {{10e-6, 810e-6}, {0, 0}, {0, 0}}, -40e-6, 1e-3, 1e-8,
     1, 1e-5, 0, 1e-3, 1, 0, KEPT, KEPT, KEPT, {kPeakFirst1, kPeakFirst23, kPeakFirst23}},
    // 12 WCDMA
    {1.9e9, {OFF, OFF, OFF}, OFF, {0, 0, 1}, 0, 0, 0, {{0, 10e-3}, {0, 0}, {0, 0}}, 0, 100e-6, 1e-8,
     1, 1e-3, 0, 1e-6, 1, 0, KEPT, KEPT, KEPT, {kDigital1, kDigital2, kDigital3}},
    // 13 TDSCdma
    {1.9e9, {OFF, OFF, HIGH}, LOW, {1, 1, 1}, 0, 0, 0, {{10e-6, 810e-6}, {0, 0}, {0, 0}}, -40e-6, 1e-3, 1e-8,
     1, 1e-5, 0, 1e-3, 1, 0, KEPT, KEPT, KEPT, {kPeakFirst1, kPeakFirst23, kPeakFirst23}},
    // 14 CDMA2000
    {1.9e9, {OFF, OFF, OFF}, OFF, {0, 0, 1}, 0, 0, 0, {{0, 10e-3}, {0, 0}, {0, 0}}, 0, 100e-6, 1e-8,
     1, 1e-3, 0, 1e-6, 1, 0, KEPT, KEPT, KEPT,
     {kDigital1, kDigital2, L(W(P, 1, AV), W(O, 1, PK), W(P, 1, PK), W(O, 1, PT), DNUM, DNUM)}},
    // 15 DVB
    {660e6, {OFF, OFF, OFF}, OFF, {0, 0, 1}, 0, 0, 1, {{10e-6, 15e-3}, {0, 90e-3}, {0, 0}}, 0, 100e-6, 1e-8,
     0, LVL15, 0, 20e-3, 0, 0, KEPT, KEPT, KEPT,
     {L(W(P, 1, AV), W(P, 1, PT), W(K, 1, AV), W(P, 2, AV), DIG, DNUM),
      L(W(P, 1, AV), W(P, 2, AV), W(P, 1, PT), W(O, 2, AV), DNUM, DNUM),
      L(W(P, 1, AV), W(O, 1, AV), W(P, 1, PT), W(O, 1, PT), DNUM, DNUM)}},
    // 16 IDEN
    {800e6, {OFF, OFF, OFF}, OFF, {1, 1, 1}, 64, 0, 1, {{0, 15e-3}, {0, 90e-3}, {0, 160e-6}}, 0, 100e-3, 1e-6,
     0, LVL15, 0, 20e-3, 0, 0, KEPT, KEPT, KEPT,
     {kDigital1, kDigital2, L(W(P, 1, AV), W(O, 1, AV), W(P, 1, PT), W(O, 1, PT), DNUM, DNUM)}},
    // 17 HIPERLAN2
    {5.2e9, {OFF, OFF, HIGH}, HIGH, {0, 0, 0}, 0, 0, 0, {{0, 25e-6}, {0, 0}, {0, 0}}, 0, 100e-6, 1e-8,
     1, 1e-5, 0, 1e-6, 1, 0, KEPT, KEPT, KEPT, {kDigital1, kDigital2, kDigital3}},
    // 18 WIMAX
    {3.5e9, {OFF, OFF, OFF}, HIGH, {0, 0, 1}, 0, 0, 0, {{0, 102e-6}, {102e-6, 306e-6}, {0, 0}}, -200e-6, 3e-3, 1e-8,
     1, 1e-5, 0, 4e-3, 1, 0, KEPT, KEPT, KEPT,
     {L(W(P, 1, AV), W(P, 2, AV), W(P, 1, PT), W(P, 2, PT), DNUM, DNUM),
      L(W(P, 1, AV), W(P, 2, AV), W(P, 1, PT), W(O, 1, AV), DNUM, DNUM),
      L(W(P, 1, AV), W(O, 1, AV), W(P, 1, PT), W(O, 1, PT), DNUM, DNUM)}},
    // 19 HSDPA
    {1.9e9, {OFF, OFF, OFF}, OFF, {0, 0, 1}, 0, 0, 0, {{0, 10e-3}, {0, 0}, {0, 0}}, 0, 100e-6, 1e-8,
     1, 1e-3, 0, 1e-6, 1, 0, KEPT, KEPT, KEPT, {kDigital1, kDigital2, kDigital3}},
    // 20 DME
    {1.1e9, {OFF, OFF, OFF}, OFF, {0, 0, 1}, 0, 32, 1, {{-2e-6, 8e-6}, {8e-6, 50e-6}, {0, 0}}, -3e-6, 53e-6, 1e-6,
     1, 1e-5, 0, 50e-6, 1, 1, 0.01, 0.81, 0.25, {kDme1, kDme2, kDme3}},
    // 21 DMEPRT
    {1.1e9, {OFF, OFF, OFF}, OFF, {0, 0, 1}, 0, 32, 1, {{0, 6e-6}, {8e-6, 50e-6}, {0, 0}}, -2e-6, 5e-6, 1e-6,
     1, 1e-5, 0, 50e-6, 1, 1, 0.0025, 0.09, 0.25, {kDme1, kDme2, kDme3}},
    // 22 LTE
    {2e9, {OFF, OFF, OFF}, HIGH, {0, 0, 1}, 0, 0, 0, {{0, 1.2e-3}, {0, 10e-3}, {0, 0}}, -200e-6, 11e-3, 1e-8,
     1, 1e-5, 0, 4e-3, 1, 0, KEPT, KEPT, KEPT, {kLte, kLte, kLte}},
};

PredefinedSetup entry(int32_t number, const Row& r) {
  PredefinedSetup s{};
  // Stored so that predefinedSetups_preset() can check that the slot really holds the preset it
  // was asked for.
  s.preset = number;
  s.frequency = r.frequency;
  s.sensorMode = 1;   // NORMal
  for (int i = 0; i < 3; ++i) {
    s.videoBW[i] = r.vbw[i];
    s.supported[i] = r.supported[i];
    s.gateStart[i] = r.gates[i][0];
    s.gateLength[i] = r.gates[i][1];
    s.layout[i] = r.layout[i];
  }
  s.videoBWQuiggle = r.vbwQuiggle;
  // The rows describe three gates, but applyChannel() writes four, so the last one is cleared
  // rather than left over from an earlier setup.
  s.gateStart[3] = s.gateLength[3] = 0.0;
  s.rangeSetting = 2;   // UPPER
  s.averageOn = 1;
  // A count of 0 selects automatic averaging: count_auto 1 and filterMode 0. A count of 64 gives
  // count_auto 0, filterMode 1 and a manual count of 64.
  s.averageCountAuto = r.averageCount == 0 ? 1 : 0;
  s.filterMode = r.averageCount == 0 ? 0 : 1;
  s.averageCount = r.averageCount;
  s.videoAvgOn = r.videoAvgCount != 0 ? 1 : 0;
  s.videoAvgCount = r.videoAvgCount;
  s.stepDetect = r.stepDetect;
  // Kept as a role, since the primary channel is not known until the preset is applied.
  s.trigSource = SETUP_PRIMARY;
  s.initContinuous = 1;
  s.levelAuto = r.levelAuto;
  s.level = r.level;
  s.slope = 0;
  s.delay = r.delay;
  s.holdoff = r.holdoff;
  s.hysteresis = r.hysteresis;
  s.trigOutput = r.trigOutput;
  s.traceUpper = 0.1;
  s.traceLower = r.traceLower;
  s.traceStart = r.traceStart;
  s.traceLength = r.traceLength;
  s.ref1 = r.ref1;
  s.ref2 = r.ref2;
  s.durRef = r.durRef;
  return s;
}

struct TableInit {
  TableInit() {
    // Slot 0 stays zeroed, so preset numbers index the array directly.
    for (int32_t n = 1; n <= g_numPresets; ++n) predefinedSetups[n] = entry(n, kRows[n - 1]);
  }
};

// Under the state lock: the channel tasks read these parameters while a preset writes them.
template <typename T>
void put(const Is_IdStruct* d, int32_t element, uint8_t type, T value) {
  // Just the address of the value is handed over, so T and the type code must agree in size and
  // kind: int32_t with nox_ENUM or nox_I32, uint8_t with nox_BOOLEAN or nox_U8, double with
  // nox_F64.
  istateHandle->lockedSet(istateHandle, d, &value, element, type);
}
template <typename T>
T get(const Is_IdStruct* d, int32_t element, uint8_t type, T fallback) {
  // Starts as the fallback, which is therefore the result if the read writes nothing.
  T v = fallback;
  istateHandle->lockedGet(istateHandle, d, &v, element, type);
  return v;
}

const sensor* sensorOf(int c) { return channels[c] != nullptr ? static_cast<const sensor*>(channels[c]->sensorRecord) : nullptr; }
int32_t kindOf(int c) {
  const sensor* s = sensorOf(c);
  return s != nullptr ? s->kind.load() : SENSOR_KIND_NONE;
}
// The type counts only while the record's kind is SENSOR_KIND_EEPROM; with another kind, a type
// value still held in the record is ignored.
bool isType(int c, sensor_type_t t) {
  const sensor* s = sensorOf(c);
  return s != nullptr && kindOf(c) == SENSOR_KIND_EEPROM && s->type.load() == t;
}
bool isWideband(int c) { return isType(c, SENSOR_PELLIN) || isType(c, SENSOR_QUIGGLE); }
// Index 0..2 of a Pellin bandwidth class (0/3, 1/4, 2/5); -1 for classes 6 and 7.
int classIndex(int c) {
  const sensor* s = sensorOf(c);
  // Without a record the model counts as 6, which gives -1 and makes the callers leave the
  // bandwidth alone. Model 4 gives 4 % 3 = 1, the same class as model 1.
  const int32_t model = s != nullptr ? s->pellinModel : 6;
  return model >= 0 && model <= 5 ? model % 3 : -1;
}

// Reads the levels back from the state instead of taking them from the preset, so levels a preset
// keeps are sent too. It must therefore run after any new values are stored. A channel without a
// measurement path or DSP interface is skipped.
void sendReferenceLevels(int c) {
  const double ref1 = get<double>(IST_meas_config_ref1_val, c, nox_F64, 0.1);
  const double ref2 = get<double>(IST_meas_config_ref2_val, c, nox_F64, 0.9);
  const double dur = get<double>(IST_meas_config_durref_val, c, nox_F64, 0.5);
  Channel* ch = channels[c];
  if (ch != nullptr && ch->measPath != nullptr && ch->measPath->dsp != nullptr)
    ch->measPath->dsp->write_trace_ref_values(ref1, ref2, dur);
}

// With primary 1, SETUP_OTHER becomes 0. Codes that are not roles come back unchanged, so function
// codes can pass through as well.
int32_t resolve(int32_t code, int primary) {
  if (code == SETUP_PRIMARY) return primary;
  if (code == SETUP_OTHER) return 1 - primary;
  return code;
}

void applyChannel(const PredefinedSetup& s, int c, int primary) {
  put<double>(IST_conf_frequency, c, nox_F64, s.frequency);
  // Stored in thousands of hertz so that it fits 32 bits: 10e9 becomes 10000000, whereas the value
  // in Hz would exceed the int32_t maximum of about 2.1e9.
  put<int32_t>(IST_meas_freq, c, nox_I32, static_cast<int32_t>(s.frequency / 1000.0));
  meas_debugPrint("!!!!!!!!!!!\n\n!!!!!!!!!!!!!!!! Writing to IST_sense_sensorMode val %u\n",
                  static_cast<unsigned>(s.sensorMode));
  put<int32_t>(IST_sense_sensorMode, c, nox_ENUM, s.sensorMode);

  const bool none = kindOf(c) == SENSOR_KIND_NONE;
  if (none) {
    // An empty channel borrows the bandwidth class of the primary channel's record and is never
    // marked too slow.
    const int k = classIndex(primary);
    if (k >= 0) put<int32_t>(IST_sense_videoBW, c, nox_ENUM, s.videoBW[k]);
  } else if (isType(c, SENSOR_PELLIN)) {
    const int k = classIndex(c);
    if (k >= 0) {
      put<int32_t>(IST_sense_videoBW, c, nox_ENUM, s.videoBW[k]);
      // For a row with supported {0, 0, 1}, model 3 falls in class 0 and is marked, while model 5
      // falls in class 2 and is not. Models outside 0 to 5 keep their bandwidth and are not
      // marked.
      predefinedSetups_sensorTooSlow[c] = s.supported[k] == 0 ? 1 : 0;
    }
  } else {
    // The preset call passes in only empty, Pellin and Quiggle channels, so this branch serves the
    // Quiggle.
    put<int32_t>(IST_sense_videoBW, c, nox_ENUM, s.videoBWQuiggle);
  }
  // Read back because the steps above may have left the old value in place. The last bandwidth is
  // replaced only by one that is not off, so it survives a preset that switches the filter off.
  const int32_t bw = get<int32_t>(IST_sense_videoBW, c, nox_ENUM, 0);
  if (bw != 0) put<int32_t>(IST_sense_lastVideoBW, c, nox_ENUM, bw);

  for (int g = 0; g < 4; ++g) {
    // The gates of both channels share one array, four per channel: gate index 2 of channel 1 is
    // element 4 * 1 + 2 = 6.
    put<double>(IST_sense_timeGatingStart, 4 * c + g, nox_F64, s.gateStart[g]);
    put<double>(IST_sense_timeGatingLength, 4 * c + g, nox_F64, s.gateLength[g]);
  }
  if (!isType(c, SENSOR_QUIGGLE)) put<int32_t>(IST_range_setting, c, nox_ENUM, s.rangeSetting);

  put<uint8_t>(IST_sense_average_state, c, nox_BOOLEAN, s.averageOn);
  put<uint8_t>(IST_sense_average_count_auto, c, nox_BOOLEAN, s.averageCountAuto);
  put<int32_t>(IST_filterMode, c, nox_ENUM, s.filterMode);
  // With automatic averaging the stored manual count is left as it was, instead of being
  // overwritten with the table's 0. The video average count below is treated the same way.
  if (s.averageCountAuto == 0) put<int32_t>(IST_sense_average_count, c, nox_I32, s.averageCount);
  put<uint8_t>(IST_sense_videoAvgState, c, nox_BOOLEAN, s.videoAvgOn);
  if (s.videoAvgOn != 0) put<uint16_t>(IST_sense_videoAvgCount, c, nox_U16, s.videoAvgCount);
  put<uint8_t>(IST_sense_average_sdet, c, nox_BOOLEAN, s.stepDetect);

  // An empty channel keeps its trigger source and continuous setting, so it cannot change how a
  // channel without a sensor is triggered.
  if (!none) {
    put<int32_t>(IST_trig_source, c, nox_ENUM, s.trigSource == SETUP_PRIMARY ? primary : s.trigSource);
    put<uint8_t>(IST_init_continuous, c, nox_BOOLEAN, s.initContinuous);
  }
  // The trigger settings go to element 0 whichever channel is being set.
  put<int32_t>(IST_trig_level_auto, 0, nox_ENUM, s.levelAuto);
  put<double>(IST_trig_level, 0, nox_F64, s.level);
  put<int32_t>(IST_trig_slope, 0, nox_ENUM, s.slope);
  put<double>(IST_trig_delay, 0, nox_F64, s.delay);
  put<double>(IST_trig_holdoff, 0, nox_F64, s.holdoff);
  // In manual level mode 3 dB is stored as 10^0.3, about 1.995, and 0 dB as 1. In automatic mode
  // the number is stored unchanged.
  put<double>(IST_trig_hysteresis, 0, nox_F64,
              s.levelAuto == 0 ? std::pow(10.0, s.hysteresis / 10.0) : s.hysteresis);
  put<uint8_t>(IST_trig_output, 0, nox_BOOLEAN, s.trigOutput);

  put<double>(IST_sense_traceStart, c, nox_F64, s.traceStart);
  put<double>(IST_sense_traceLength, c, nox_F64, s.traceLength);
  // The screen is ten divisions wide, so a trace of 1.5e-6 s gives 150 ns per division.
  put<double>(IST_sense_traceXScaleDiv, c, nox_F64, s.traceLength / 10.0);
  put<double>(IST_sens_trac_lim_upp, c, nox_F64, s.traceUpper);
  put<double>(IST_sens_trac_lim_low, c, nox_F64, s.traceLower);
  // Decibels per division over ten divisions. An upper limit of 0.1 W is 20 dBm and a lower one of
  // 1e-8 W is -50 dBm, so d is 70 / 10 = 7.
  const double d = (10.0 * std::log10(s.traceUpper * 1000.0) - 10.0 * std::log10(s.traceLower * 1000.0)) / 10.0;
  // The step is stored as the power in watts whose dBm value equals d: 7 becomes 10^0.7 / 1000,
  // about 0.00501.
  put<double>(IST_sense_traceYScaleDiv, c, nox_F64, std::pow(10.0, d / 10.0) / 1000.0);

  // An exact comparison of doubles works here because the marker is copied from the table without
  // any arithmetic.
  if (s.ref1 != SETUP_KEEP_LEVEL) put<double>(IST_meas_config_ref1_val, c, nox_F64, s.ref1);
  if (s.ref2 != SETUP_KEEP_LEVEL) put<double>(IST_meas_config_ref2_val, c, nox_F64, s.ref2);
  if (s.durRef != SETUP_KEEP_LEVEL) put<double>(IST_meas_config_durref_val, c, nox_F64, s.durRef);
  meas_debugPrint("need to update DSP\n");
  // Has to follow the three writes above, as it fetches the levels from the state.
  sendReferenceLevels(c);
}

void warnFrontPanel(bool both) {
  fp_Keyboard* k = displayPort_keyboard();
  if (k != nullptr) {
    // Keys are held off for as long as the message is up. Without a keyboard the message is still
    // shown for the same time.
    k->lock(k);
    k->setBusy(k);
  }
  displayPort_requestPopUp(6, both ? "Higher B/W sensors\nrequired. Measurements\n may be inaccurate"
                                   : "Higher B/W sensor\nrequired. Measurements\n may be inaccurate");
  // Blocks the calling task. By default the wait is 2.5 seconds whatever the clock rate: at 60
  // ticks per second, 250000 * 60 / 1000000 = 15, times 10 is 150 ticks. A setting of 0 or more
  // replaces it.
  taskDelay(predefinedSetupsPopUpTicks >= 0 ? predefinedSetupsPopUpTicks
                                            : 10 * (250000 * sysClkRateGet() / 1000000));
  displayPort_restorePopUpArea();
  if (k != nullptr) {
    // Emptied before the unlock, so keys pressed while the message was up are not acted on
    // afterwards.
    k->clearKeyFifo(k);
    k->unlock(k);
    k->clearBusy(k);
  }
}

}  // namespace

PredefinedSetup predefinedSetups[g_numPresets + 1];
// Indexed by channel. Holds the result of the latest preset call, which clears both flags before
// anything else.
uint8_t predefinedSetups_sensorTooSlow[2] = {0, 0};
// In ticks; a negative value selects the default computed in warnFrontPanel().
int predefinedSetupsPopUpTicks = -1;
// Must stay below predefinedSetups: objects in one source file are initialised in the order of
// their definitions. Static initialisers in other files may still run before the table is filled.
static TableInit tableInit;

// Channel 0 wins when both are wideband. Channel 1 is the answer even when neither is, so the
// result does not prove that a wideband sensor is present.
int predefinedSetups_primaryChannel() { return isWideband(0) ? 0 : 1; }

// Returns a number from 1 to 3, not an array index: 1 if the other channel has no sensor, 2 if its
// sensor is not wideband, 3 if it is.
int predefinedSetups_layout(int primary) {
  const int other = 1 - primary;
  if (kindOf(other) == SENSOR_KIND_NONE) return 1;
  return isWideband(other) ? 3 : 2;
}

void predefinedSetups_preset(int32_t commsPreset, uint8_t frontPanel) {
  // Done ahead of the early returns, so a call that applies nothing leaves no flags from the
  // previous preset.
  predefinedSetups_sensorTooSlow[0] = predefinedSetups_sensorTooSlow[1] = 0;
  if (istateHandle == nullptr) return;
  const int primary = predefinedSetups_primaryChannel();
  // Number 0 changes no setting and merely sends the stored reference levels of both channels to
  // the DSP again.
  if (commsPreset == 0) {
    sendReferenceLevels(0);
    sendReferenceLevels(1);
    return;
  }
  if (commsPreset < 0 || commsPreset > g_numPresets) {
    handle_assert_error("commsPreset <= g_numPresets", kFile, __LINE__);
    return;
  }
  const PredefinedSetup& s = predefinedSetups[commsPreset];
  // Catches a slot that does not hold its own number, such as one read before static
  // initialisation has filled the table.
  if (s.preset != commsPreset) {
    handle_assert_error("preset.preset == commsPreset", kFile, __LINE__);
    return;
  }
  // A channel with a sensor that is neither Pellin nor Quiggle is passed over and keeps its own
  // settings, though windows below may still be fed from it.
  for (int c = 0; c < 2; ++c)
    if (kindOf(c) == SENSOR_KIND_NONE || isWideband(c)) applyChannel(s, c, primary);

  const PredefinedLayout& lay = s.layout[predefinedSetups_layout(primary) - 1];
  for (int w = 0; w < 4; ++w) {
    const PredefinedWindow& e = lay.window[w];
    // Feed, measurement mode and gate are kept in arrays with a stride of two per window, so
    // window 3 uses element 6; the function array has one element per window.
    if (e.feed != SETUP_KEEP) put<int32_t>(IST_calc_feedChannel, 2 * w, nox_ENUM, resolve(e.feed, primary));
    if (e.function != SETUP_KEEP) {
      const int32_t f = resolve(e.function, primary);
      put<int32_t>(IST_function, w, nox_ENUM, f);
      // Runs right after the function is stored, so the window's math expression follows the new
      // function. Both are skipped when the function is kept.
      calc_math_expr_update_forFunction(f, w);
    }
    put<int32_t>(IST_calc_measMode, 2 * w, nox_ENUM, e.measType);
    put<uint8_t>(IST_calc_gateNumber, 2 * w, nox_U8, e.gate);
  }
  put<int32_t>(IST_disp_wind_form, 0, nox_ENUM, lay.upperFormat);
  put<int32_t>(IST_disp_wind_form, 1, nox_ENUM, lay.lowerFormat);
  put<int32_t>(IST_disp_traceFeed, 0, nox_ENUM, primary);

  // Read after applyChannel() has run for both channels, as that is where the flags are set.
  const bool a = predefinedSetups_sensorTooSlow[0] != 0, b = predefinedSetups_sensorTooSlow[1] != 0;
  if (!a && !b) return;
  const char* text = a && b ? "Higher bandwidth sensor required on channel A and B. Measurements on channel A and B may be inaccurate"
                     : a    ? "Higher bandwidth sensor required on channel A. Measurements on channel A may be inaccurate"
                            : "Higher bandwidth sensor required on channel B. Measurements on channel B may be inaccurate";
  if (hrScpiHandle != nullptr) hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, HAP_HARDWARE_MISSING, "%s", text);
  // Left until last because the pop-up delays the caller; by then the settings are written and the
  // error has been reported.
  if (frontPanel != 0) warnFrontPanel(a && b);
}
