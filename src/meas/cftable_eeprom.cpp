/*
 * Keeps the cal factors of a sensor with its own tables valid for the present frequency and
 * divides a measured power by them. Set_TABLE_Freq records a new frequency and decides whether the
 * move can alter anything; if so, UpdateCurrent_CFTABLE interpolates one cal factor per power
 * level, and a slope between the levels, into the table's current entries. ApplyCorrection_CFTABLE
 * reads those entries for a power, so an update must have run first. Pellin layouts hold one table
 * set per path and have their correction stages rebuilt as well.
 */
#include "src/meas/cftable_eeprom.h"

#include "src/meas/channel.h"
#include "src/meas/debug.h"
#include "src/meas/pellin_v2p_corrections.h"
#include "src/meas/sensor.h"
#include "src/scpi/channel_events.h"

namespace {

constexpr uint32_t kTablesEvent = 0x1000;

bool pellinLayout(const sensor* s) { return s->kind == SENSOR_KIND_EEPROM && s->eepromFormat == 4; }
bool quiggleLayout(const sensor* s) { return s->kind == SENSOR_KIND_EEPROM && s->eepromFormat == 5; }

Format4_V2P_table* pellinSet(sensor* s) {
  const bool peak = s->channel != nullptr && s->channel->measMode.load() == PEAK_MODE;
  return &s->tables.pellin[peak ? 1 : 0];
}

uint32_t lastFrequency(const CF_TABLE_t& cf, int t) {
  // The count is capped at 500 before it indexes the points; an empty table yields the frequency
  // held in point 0.
  const uint16_t n = cf.numPoints > 500 ? 500 : cf.numPoints;
  return cf.points[t][n > 0 ? n - 1 : 0].frequency;
}

// A move between two frequencies changes something only when at least one of them lies above
// some table's first frequency and at least one below some table's last.
bool moveMatters(uint32_t f, uint32_t previous, const uint32_t first[2], const uint32_t last[2]) {
  // With both tables running from 100 to 900, a move from 50 to 80 stays below and one from 1000
  // to 2000 stays above, so the clamped end values hold. A move from 50 to 2000 passes both tests
  // and forces an update.
  const bool above = f > first[0] || f > first[1] || previous > first[0] || previous > first[1];
  const bool below = f < last[0] || f < last[1] || previous < last[0] || previous < last[1];
  return above && below;
}

}  // namespace

unsigned short CALFCT_Interp(unsigned short y0, unsigned short y1, unsigned long x0, unsigned long x1,
                             unsigned long x) {
  if (x1 == x0) return y0;
  // The difference wraps to a signed 16-bit step, so falling values work: from 16384 to 16000 the
  // step is -384, and halfway the result is 16192.
  const int16_t d = static_cast<int16_t>(static_cast<uint16_t>(y1 - y0));
  const double fraction = static_cast<double>(static_cast<int32_t>(x - x0)) / static_cast<int32_t>(x1 - x0);
  return static_cast<unsigned short>(static_cast<int32_t>(y0 + d * fraction));
}

CF_TABLE_t* cfTableInUse(sensor* s) { return pellinLayout(s) ? &pellinSet(s)->cf : &s->cf; }

int UpdateCurrent_CFTABLE(sensor* s) { return UpdateCurrent_CFTABLE_of(s, *cfTableInUse(s)); }

int UpdateCurrent_CFTABLE_of(sensor*, CF_TABLE_t& cf) {
  const uint32_t f = cf.frequency;
  const int n = cf.numPoints > 500 ? 500 : cf.numPoints;
  for (int t = 0; t < cf.numTables && t < 2 && n > 0; ++t) {
    const CF_POINT_t* p = cf.points[t];
    CF_CURRENT_t& e = cf.current[t];
    if (f <= p[0].frequency) {
      e.cfA = p[0].cfA;
      e.cfB = p[0].cfB;
    } else if (f >= p[n - 1].frequency) {
      e.cfA = p[n - 1].cfA;
      e.cfB = p[n - 1].cfB;
    } else {
      // Stops at the first point at or above f; the two end cases above guarantee a neighbour on
      // both sides.
      int i = 1;
      while (i < n - 1 && p[i].frequency < f) ++i;
      e.cfA = CALFCT_Interp(p[i - 1].cfA, p[i].cfA, p[i - 1].frequency, p[i].frequency, f);
      e.cfB = CALFCT_Interp(p[i - 1].cfB, p[i].cfB, p[i - 1].frequency, p[i].frequency, f);
    }
    // Scaled by 2^47 to keep the slope's fraction. Cal factors of 16384 and 16896 over a span of
    // 2^20 give 2^56 / 2^20 = 2^36 per count; equal power levels give slope 0 instead of a
    // division by zero.
    const int64_t d = static_cast<int64_t>(static_cast<uint64_t>(static_cast<int64_t>(e.cfB) - e.cfA) << 47);
    const int64_t span = nox_int64ToS64(e.highPower) - nox_int64ToS64(e.lowPower);
    e.slope = nox_int64FromS64(span == 0 ? 0 : d / span);
  }
  return 0;
}

bool Set_TABLE_Freq(sensor* s, unsigned long freqKHz, bool apply) {
  if (quiggleLayout(s)) {
    meas_debugPrint("Quiggle has no Cal Fac table !!!!!!!!!!!\n");
    return true;
  }
  CF_TABLE_t& cf = *cfTableInUse(s);
  cf.previousFrequency = cf.frequency;
  cf.frequency = static_cast<uint32_t>(freqKHz);
  bool cfChange = cf.updateNeeded != 0;
  if (!cfChange && cf.frequency != cf.previousFrequency) {
    const uint32_t first[2] = {cf.points[0][0].frequency, cf.points[1][0].frequency};
    const uint32_t last[2] = {lastFrequency(cf, 0), lastFrequency(cf, 1)};
    cfChange = moveMatters(cf.frequency, cf.previousFrequency, first, last);
  }
  cf.updateNeeded = 0;
  if (cfChange) UpdateCurrent_CFTABLE(s);

  if (!pellinLayout(s)) return false;
  Format4_V2P_table* set = pellinSet(s);
  FdlcTable& fd = set->fdlc;
  fd.previousFrequency = fd.currentFrequency;
  fd.currentFrequency = static_cast<uint32_t>(freqKHz);
  bool fdlcChange = fd.changed != 0;
  if (!fdlcChange && fd.currentFrequency != fd.previousFrequency) {
    const uint8_t n = fd.tableCount > 10 ? 10 : fd.tableCount;
    const uint32_t first[2] = {fd.tables[0].frequency, fd.tables[0].frequency};
    const uint32_t lastF = fd.tables[n > 0 ? n - 1 : 0].frequency;
    const uint32_t last[2] = {lastF, lastF};
    fdlcChange = moveMatters(fd.currentFrequency, fd.previousFrequency, first, last);
  }
  fd.changed = 0;
  // Without apply the call ends here, with the frequencies recorded and the cal factors
  // interpolated where needed.
  if (!apply || !(fdlcChange || cfChange)) return false;
  if (fdlcChange)
    V2P_FDLC_correct(s, set);
  else
    V2P_CF_correct(s, set);
  set->regenerate = 1;
  if (s->channel != nullptr) scpi_sendEventToChannel(s->channel, kTablesEvent);
  return true;
}

Nox_Int64 ApplyCorrection_CFTABLE(sensor* s, Nox_Int64* power) {
  const CF_TABLE_t& cf = s->cf;
  const CF_CURRENT_t& e = cf.current[cf.tableIndex == 1 ? 1 : 0];
  const int64_t p = nox_int64ToS64(*power);
  const int64_t low = nox_int64ToS64(e.lowPower);
  const int64_t high = nox_int64ToS64(e.highPower);
  int64_t factor;
  if (p < low) {
    factor = e.cfA;
  } else if (p > high) {
    factor = e.cfB;
  } else {
    // The product of a level offset and the slope can pass 64 bits when the levels lie close.
    const __int128 step = (static_cast<__int128>(p - low) * nox_int64ToS64(e.slope)) >> 47;
    // With a slope of 2^36, a power 2^19 counts past the low level adds 2^55 / 2^47 = 256 to cfA.
    factor = e.cfA + static_cast<int64_t>(step);
  }
  if (factor <= 0) return *power;   // no cal factor to divide by: the power stays uncorrected
  // Cal factors carry 14 fraction bits: 16384 stands for 1, and 8192 turns a power of 1000 into
  // 2000.
  return nox_int64FromS64(static_cast<int64_t>(static_cast<uint64_t>(p) << 14) / factor);
}

void MakeDummy_CFTABLE(sensor* s) {
  CF_TABLE_t& cf = *cfTableInUse(s);
  cf.numTables = 2;
  cf.numPoints = 16;
  for (int t = 0; t < 2; ++t) {
    cf.current[t].lowPower = s->dbmToCounts(s, -30.0);
    cf.current[t].highPower = s->dbmToCounts(s, -10.0);
    for (int i = 0; i < 16; ++i) {
      cf.points[t][i].frequency = 1u << (2 * i);
      // At i = 0 the modulo turns 65536 into 0; the 16-bit wrap in CALFCT_Interp still sees the
      // step to 61440 as -4096.
      cf.points[t][i].cfA = static_cast<uint16_t>((65536 - 4096 * i) % 65536);
      cf.points[t][i].cfB = static_cast<uint16_t>(4096 * i);
    }
  }
}

void sensor_applyCfCorrection(sensor* s, Nox_Int64* power) { *power = ApplyCorrection_CFTABLE(s, power); }
void sensor_updateCfTable(sensor* s) { UpdateCurrent_CFTABLE(s); }
void sensor_setFrequency(sensor* s, int32_t frequency, int32_t apply) {
  Set_TABLE_Freq(s, static_cast<unsigned long>(frequency), apply != 0);
}
