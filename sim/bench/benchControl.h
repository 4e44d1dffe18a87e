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
//   fault <path-a|path-b> peak|cw                a broken peak path or CW path on that channel
//   fault <dsp-a|dsp-b> silent                   the board's DSP takes requests and never answers
//   fault clear
//   testadc <0-13> <volts> [on]                  a motherboard test-ADC input, in volts at the
//                                               converter (0 to 2.5); a reference test point (8,
//                                               9) whatever the reference, or with "on" only as
//                                               it reads with the reference on
//   trigloop <on|off>                            the rear-panel cable from Trig Out to Trig In
//   seed <n>                                     also restarts the path model's and the DSPs' noise
//   world <physical|ideal>                       the sensors' physical figures, or the ideal world
//   lcd <file>                                   the LCD's shown frame as a BMP in the data directory
//   key <name>                                   press and release a front-panel key (names below)
//   knob <steps>                                 turn the knob: positive clockwise, -100..100, not 0
//   backlight                                    the LCD backlight as the panel drives it: "ok on|off"
//   usb write <text> | read | stb | clear | abort the bench's USB host (once the executable adds it)
//   gpib write <text> | read | spoll | clear | trigger | local | device [0..30]
//                                               the bench's GPIB controller (once the executable adds it)
//   trigger                                      one edge into the rear-panel trigger input
//   recorder <1|2>                               the recorder output's DAC code: "ok <code>"
//   trigout                                      the trigger output's source selection: "ok <0-3>"
//   calibrator                                   the reference calibrator's output: "ok on|off"
//   path <A|B> peak offset|gain|noise|bow <value> the channel's peak path model (codes, factor,
//                                               rms codes, per low-gain full scale; see
//                                               sim/motherboard/peakPath.h)
//   path <A|B> cw offset|gain|noise|bow|tau <value> its CW path model (fractions of full scale,
//                                               factor, rms, per full scale, seconds; see
//                                               sim/motherboard/motherboardFpga.h)
//   path <A|B> ideal                             both back to ideal (offset 0, gain 1, the rest 0)
//   status                                       the whole bench on one line (path settings only
//                                               where not ideal)
// Changes are the running bench's; the bench file keeps what the meter started with.
// Key names, as the panel's legends: local next format system channel trigger meas-setup
// meas-display soft1..soft6 run-stop zero-cal 0..9 minus point up down left right select preset.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/bench/bench.h"
#include "sim/dap/dapBench.h"
#include "sim/frontpanel/frontPanel.h"
#include "sim/lcd/lcdController.h"
#include "sim/sensors/sensorBay.h"

namespace sim {

class BenchControl {
 public:
  // Applies the bench's sensors, inputs, reference placement and seed to the bay.
  BenchControl(SensorBay& bay, const Bench& bench);
  // One command line in, its answer line out (without the line end). Thread-safe.
  std::string execute(const std::string& line);
  // The LCD whose frame `lcd <file>` writes, into `directory` (a plain file name only).
  void setLcd(LcdController* lcd, const std::string& directory);
  // A device on the far side of a bus adds its commands under their first word; the handler
  // gets the rest of the line and runs outside the bench's lock (it may wait on its bus).
  void addCommand(const std::string& word, std::function<std::string(const std::string&)> handler);
  // The front-panel processor whose keys and knob `key` and `knob` work.
  void setFrontPanel(FrontPanel* panel);
  // The acquisition boards whose DSPs the dsp faults and the seed reach.
  void setAcquisitionBoards(DapBench* boards);
  // The key code of a key name, or -1.
  static int keyCode(const std::string& name);

 private:
  std::string sensorCommand(const std::vector<std::string>& w);
  std::string inputCommand(const std::vector<std::string>& w);
  std::string faultCommand(const std::vector<std::string>& w);
  std::string status();
  std::string lcdCommand(const std::vector<std::string>& w);
  std::string keyCommand(const std::vector<std::string>& w);
  std::string knobCommand(const std::vector<std::string>& w);
  std::string rearPanelCommand(const std::vector<std::string>& w);
  std::string testAdcCommand(const std::vector<std::string>& w);
  std::string pathCommand(const std::vector<std::string>& w);
  std::string pathStatus(int ch);
  void clearBoardFaults();
  void seedDsps();
  void applyInput(int ch);

  std::mutex mutex_;
  SensorBay& bay_;
  Bench live_;
  std::vector<std::string> faults_;
  LcdController* lcd_ = nullptr;
  FrontPanel* panel_ = nullptr;
  DapBench* boards_ = nullptr;
  std::map<std::string, std::function<std::string(const std::string&)>> extra_;
  std::string lcdDirectory_;
};

class BenchControlServer {
 public:
  explicit BenchControlServer(BenchControl& control) : control_(control) {}
  ~BenchControlServer();
  // Listens on 127.0.0.1:port (0: a free port); false with `error` set when it cannot.
  bool start(int port, std::string& error);
  int port() const { return port_; }
  void stop();
  // Threads of connections kept (open ones, and closed ones not yet joined).
  size_t connectionThreads();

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
  std::vector<std::thread::id> finished_;   // connections served to their end, not yet joined
};

}  // namespace sim
