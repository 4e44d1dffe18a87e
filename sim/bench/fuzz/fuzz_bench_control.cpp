// A fresh bench each call (the default bench file on a simulated motherboard and world); each
// line goes through the command table. Every answer is one line, "ok", "ok <value>" or
// "error <text>", and a refused command leaves the bench's status as it was.
#include "sim/bench/fuzz/fuzz_bench_control.h"

#include <cstdlib>
#include <string>

#include "sim/bench/benchControl.h"
#include "sim/host/hostPeripherals.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

int fuzzBenchControl(const uint8_t* data, size_t size) {
  sim::world::World world;
  sim::MotherboardFpga fpga;
  sim::SensorBay bay{fpga, world};
  sim::Bench bench;
  sim::BenchControl control{bay, bench};
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (int lines = 0; at < input.size() && lines < 64; ++lines) {
    size_t nl = input.find('\n', at);
    if (nl == std::string::npos) nl = input.size();
    std::string line = input.substr(at, nl - at);
    at = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string before = control.execute("status");
    const std::string answer = control.execute(line);
    check(answer.find('\n') == std::string::npos);
    check(answer == "ok" || answer.rfind("ok ", 0) == 0 || answer.rfind("error ", 0) == 0);
    if (answer.rfind("error ", 0) == 0) check(control.execute("status") == before);
  }
  return 0;
}
