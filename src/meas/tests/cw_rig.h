// The CW bench of the closed-loop programs: the sensor bay on the motherboard FPGA (its interrupt
// and chopper drive the channels' CW signal), built once per program and never freed, since the
// FPGA's chopper reads the world until the program ends. Results are taken as the fetch side
// takes them: a waiter registered under the task lock, woken with the channel's data-ready bits,
// the result read under the task lock.
#pragma once
#include <cmath>

#include "platform/events.h"
#include "platform/tasks.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/envelope.h"
#include "sim/world/world.h"
#include "src/meas/tests/board_env.h"

inline double dbmToWatts(double dbm) { return std::pow(10.0, (dbm - 30.0) / 10.0); }
inline double wattsToDbm(double w) { return 10.0 * std::log10(w) + 30.0; }

struct CwBench {
  BoardEnv* env = nullptr;
  sim::world::World* world = nullptr;
  sim::SensorBay* bay = nullptr;
};

// The program's bench, built on the first call.
inline CwBench& cwBench() {
  static CwBench b;
  if (b.bay != nullptr) return b;
  b.env = &boardEnvironment();
  b.world = new sim::world::World;
  b.bay = new sim::SensorBay(*b.env->fpga, *b.world);
  return b;
}

// The next result the channel task publishes; false when none comes within the time.
inline bool nextResult(Channel* c, double* watts, int milliseconds = 3000) {
  UINT32 got = 0;
  eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY, NO_WAIT, &got);   // a stale wake
  taskLock();
  c->dataWaiterTask = taskIdSelf();
  taskUnlock();
  got = 0;
  const STATUS s = eventReceive(c->dataReadyEventBits, EVENTS_WAIT_ANY, milliseconds * sysClkRateGet() / 1000 + 1, &got);
  taskLock();
  *watts = c->averageResult;
  if (s != OK) c->dataWaiterTask = 0;
  taskUnlock();
  return s == OK && (got & c->dataReadyEventBits) != 0;
}

// A CW input of `dbm` at `hz` on the channel's front connector.
inline void setInput(int ch, double dbm, double hz) {
  sim::world::Input in;
  in.frequencyHz = hz;
  in.envelope = sim::world::makeCw(dbmToWatts(dbm));
  cwBench().bay->setInput(ch, in);
}
