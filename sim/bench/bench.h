// The bench: what stands around the simulated instrument and how its hardware left the factory.
// Kept as a text file (by default "bench.txt" in the data directory), written with the defaults
// when it does not exist; command-line settings override single keys for one run.
//
// File format: one "key = value" a line; blank lines and lines starting with '#' are ignored;
// an unknown key, a line without '=' or a value the key refuses is an error naming the line, and
// nothing of that file is taken. Keys are grouped by the device they set ("host." is the host
// board); each key is one row of the key table in bench.cpp, so a new device adds rows there and
// fields here.
//
// The host keys are the factory image of the host board's NVRAM: they take effect when the
// NVRAM file does not exist yet (a new board), never over stored contents.
#pragma once
#include <array>
#include <string>
#include <vector>

#include "sim/host/hostBoardIic.h"
#include "sim/sensors/sensorModel.h"
#include "sim/world/world.h"

namespace sim {

struct Bench {
  // host.bootline: the factory boot line without its flags field.
  std::string hostBootLine = HostNvramFactory{}.bootLine;
  // host.bootflags: the boot line's "f=" value (0x1000 starts no application).
  int hostBootFlags = 0;
  HostNvramFactory host;   // its bootLine is built from the two above

  // dap.a, dap.b: which acquisition board each channel's slot holds ("none", "old", "new").
  enum class DapFit { None, Old, New };
  std::array<DapFit, 2> dapBoard{DapFit::New, DapFit::New};
  // dap.a.revision, dap.b.revision: the board's PCI revision (its FPGA application version).
  std::array<UINT8, 2> dapRevision{0x8A, 0x8A};
  // mb.revision: the motherboard's hardware revision, as its EEPROM holds it.
  int mbRevision = 2;

  // sensor.a, sensor.b: the family plugged ("none" for none), its serial ("" the family's), the
  // connector, its temperature. Default: channel A a W-series sensor, channel B a Pellin sensor.
  struct Sensor {
    std::string family;
    std::string serial;
    bool rear = false;
    double temperature = 25.0;
  };
  std::array<Sensor, 2> sensors{Sensor{"w-series", "", false, 25.0}, Sensor{"pellin", "", false, 25.0}};
  // input.a, input.b: the signal at each channel's sensor. The level is the CW power, the pulse
  // top or the noise average. Default: A CW at -10 dBm, B pulses of 100 us every 1 ms at 0 dBm;
  // both at 1 GHz.
  enum class Shape { Cw, Pulse, Noise };
  struct Input {
    Shape shape = Shape::Cw;
    double powerDbm = -10.0;
    double frequencyHz = 1e9;
    double period = 1e-3;
    double width = 100e-6;
    double rise = 0.0;
    double crestDb = 10.0;
  };
  std::array<Input, 2> inputs{Input{}, Input{Shape::Pulse, 0.0, 1e9, 1e-3, 100e-6, 0.0, 10.0}};
  // reference: the channel whose sensor sits on the power reference output (-1: none).
  int referenceChannel = -1;
  // seed: the noise seed.
  uint64_t seed = 1;
  // world: "physical" (each sensor family's noise, drift and video bandwidth) or "ideal" (a fixed
  // small detector noise and nothing else).
  bool physical = true;

  // "" when the settings fit together, else why not (a pulse wider than its period).
  std::string check() const;
  // The world's input of a channel as the settings describe it.
  world::Input worldInput(int ch) const;

  // Sets one key from its text; false with `error` set (nothing changed) when the key is
  // unknown or the value is refused.
  bool set(const std::string& key, const std::string& value, std::string& error);
  // The value of a key as the file holds it; "" for an unknown key.
  std::string get(const std::string& key) const;
  // Every key, in file order.
  static std::vector<std::string> keys();

  // The whole file: a comment per key, then its line.
  std::string text() const;
  // Takes the settings of a file's text; false with `error` ("line N: ...") and the bench
  // unchanged when any line is refused.
  bool parse(const std::string& text, std::string& error);
  // Reads `path`, or writes the current (default) settings there first when it does not exist.
  bool loadOrCreate(const std::string& path, std::string& error);
  // Applies "key=value" overrides in order; false at the first refused one (earlier ones stay).
  bool override(const std::vector<std::string>& settings, std::string& error);

  // The factory image the host board is built with.
  HostNvramFactory hostFactory() const;
};

}  // namespace sim
