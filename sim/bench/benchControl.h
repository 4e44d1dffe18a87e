// The bench control: what a user of a real meter does with their hands and their signal
// generator, as one-line commands. `BenchControl` is the command table over the running bench
// (the sensor bay, the world, the live bench settings); `BenchControlServer` serves it on
// 127.0.0.1 only, one command a line, one answer line each: "ok", "ok <value>" or
// "error <text>". A refused command changes nothing. Commands (channels A or B, either case):
//   sensor <A|B> plug <family> [serial] [rear]   plug on the front (or rear) connector
//   sensor <A|B> unplug [front|rear]             both connectors unless one is named
//   sensor <A|B> move <front|rear>               to that connector in one sensor change
//   sensor <A|B> temperature <degC>
//   input <A|B> power <dBm> | frequency <Hz> | cw | pulse <period s> <width s> [rise s] | noise <crest dB>
//   reference <on|off> [A|B]                     the sensor on the 50 MHz, 0 dBm output or back
//   fault <sensor-a|sensor-b> pull-mid-read [offset] | eeprom-unreadable | eeprom-nack <offset> [count]
//                                               | temp-adc-stuck
//   fault clear
//   seed <n>
//   status                                       the whole bench on one line
// Changes are the running bench's; the bench file keeps what the meter started with.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/bench/bench.h"
#include "sim/sensors/sensorBay.h"

namespace sim {

class BenchControl {
 public:
  // Applies the bench's sensors, inputs, reference placement and seed to the bay.
  BenchControl(SensorBay& bay, const Bench& bench);
  // One command line in, its answer line out (without the line end). Thread-safe.
  std::string execute(const std::string& line);

 private:
  std::string sensorCommand(const std::vector<std::string>& w);
  std::string inputCommand(const std::vector<std::string>& w);
  std::string faultCommand(const std::vector<std::string>& w);
  std::string status();
  void applyInput(int ch);

  std::mutex mutex_;
  SensorBay& bay_;
  Bench live_;
  std::vector<std::string> faults_;
};

class BenchControlServer {
 public:
  explicit BenchControlServer(BenchControl& control) : control_(control) {}
  ~BenchControlServer();
  // Listens on 127.0.0.1:port (0: a free port); false with `error` set when it cannot.
  bool start(int port, std::string& error);
  int port() const { return port_; }
  void stop();

 private:
  void acceptLoop();
  void serve(int fd);

  BenchControl& control_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex clientsMutex_;
  std::vector<int> clientFds_;
  std::vector<std::thread> clients_;
};

}  // namespace sim
