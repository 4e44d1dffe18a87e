#include "sim/bench/bench.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool parseInt(const std::string& text, long low, long high, long& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

bool printable(const std::string& s, bool blanks) {
  for (unsigned char c : s)
    if (c < 0x21 || c > 0x7E) {
      if (!(blanks && c == ' ')) return false;
    }
  return true;
}

bool parseReal(const std::string& text, double low, double high, double& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < low || v > high) return false;
  out = v;
  return true;
}

std::string real(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

const char* shapeName(Bench::Shape shape) {
  switch (shape) {
    case Bench::Shape::Cw: return "cw";
    case Bench::Shape::Pulse: return "pulse";
    case Bench::Shape::Noise: return "noise";
  }
  return "cw";
}

std::string hex(long v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%lx", v);
  return buf;
}

const char* dapFitName(Bench::DapFit fit) {
  switch (fit) {
    case Bench::DapFit::None: return "none";
    case Bench::DapFit::Old: return "old";
    case Bench::DapFit::New: return "new";
  }
  return "new";
}

// One row per key: its help line, how to read it and how to set it.
struct Key {
  const char* name;
  const char* help;
  std::string (*get)(const Bench& b);
  bool (*set)(Bench& b, const std::string& v, std::string& error);
};

const Key kKeys[] = {
    {"host.bootline",
     "Factory boot line of the host board, without its f= field (at most 240 characters).",
     [](const Bench& b) { return b.hostBootLine; },
     [](Bench& b, const std::string& v, std::string& error) {
       if (v.empty() || v.size() > 240 || !printable(v, true) || (" " + v).find(" f=") != std::string::npos) {
         error = "host.bootline needs printable text of at most 240 characters without f=";
         return false;
       }
       b.hostBootLine = v;
       return true;
     }},
    {"host.bootflags",
     "Factory boot flags (the boot line's f=): 0x1000 starts no application (development mode).",
     [](const Bench& b) { return hex(b.hostBootFlags); },
     [](Bench& b, const std::string& v, std::string& error) {
       long flags = 0;
       if (!parseInt(v, 0, 0x7FFFFFFF, flags)) {
         error = "host.bootflags needs a number from 0 to 0x7fffffff";
         return false;
       }
       b.hostBootFlags = int(flags);
       return true;
     }},
    {"host.mac", "Factory Ethernet address of the host board.",
     [](const Bench& b) {
       char buf[18];
       const auto& m = b.host.macAddress;
       std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
       return std::string(buf);
     },
     [](Bench& b, const std::string& v, std::string& error) {
       std::array<UINT8, 6> mac{};
       unsigned int part[6];
       char tail = 0;
       if (v.size() != 17 || std::sscanf(v.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &part[0], &part[1],
                                         &part[2], &part[3], &part[4], &part[5], &tail) != 6) {
         error = "host.mac needs six hex bytes as xx:xx:xx:xx:xx:xx";
         return false;
       }
       for (int i = 0; i < 6; ++i) mac[size_t(i)] = UINT8(part[i]);
       b.host.macAddress = mac;
       return true;
     }},
    {"host.serial", "Factory serial number of the host board (at most 31 characters).",
     [](const Bench& b) { return b.host.boardSerial; },
     [](Bench& b, const std::string& v, std::string& error) {
       if (v.empty() || v.size() > 31 || !printable(v, false)) {
         error = "host.serial needs 1 to 31 printable characters without blanks";
         return false;
       }
       b.host.boardSerial = v;
       return true;
     }},
    {"host.product-serial", "Factory serial number of the instrument (at most 31 characters).",
     [](const Bench& b) { return b.host.productSerial; },
     [](Bench& b, const std::string& v, std::string& error) {
       if (v.empty() || v.size() > 31 || !printable(v, false)) {
         error = "host.product-serial needs 1 to 31 printable characters without blanks";
         return false;
       }
       b.host.productSerial = v;
       return true;
     }},
    {"host.gpib", "Factory GPIB address (0 to 30).",
     [](const Bench& b) { return std::to_string(int(b.host.gpibAddress)); },
     [](Bench& b, const std::string& v, std::string& error) {
       long address = 0;
       if (!parseInt(v, 0, 30, address)) {
         error = "host.gpib needs an address from 0 to 30";
         return false;
       }
       b.host.gpibAddress = UINT8(address);
       return true;
     }},
#define DAP_KEYS(letter, i)                                                                      \
    {"dap." letter, "Acquisition board of channel " letter ": none, old or new (generation).",      \
     [](const Bench& b) { return std::string(dapFitName(b.dapBoard[i])); },                        \
     [](Bench& b, const std::string& v, std::string& error) {                                      \
       for (Bench::DapFit fit : {Bench::DapFit::None, Bench::DapFit::Old, Bench::DapFit::New})     \
         if (v == dapFitName(fit)) {                                                                \
           b.dapBoard[i] = fit;                                                                     \
           return true;                                                                             \
         }                                                                                          \
       error = "dap." letter " needs none, old or new";                                             \
       return false;                                                                                \
     }},                                                                                            \
    {"dap." letter ".revision", "PCI revision of the acquisition board of channel " letter ".",     \
     [](const Bench& b) { return hex(b.dapRevision[i]); },                                          \
     [](Bench& b, const std::string& v, std::string& error) {                                      \
       long revision = 0;                                                                           \
       if (!parseInt(v, 0, 0xFF, revision)) {                                                       \
         error = "dap." letter ".revision needs a number from 0 to 0xff";                           \
         return false;                                                                              \
       }                                                                                            \
       b.dapRevision[i] = UINT8(revision);                                                          \
       return true;                                                                                 \
     }}
    DAP_KEYS("a", 0),
    DAP_KEYS("b", 1),
#undef DAP_KEYS
#define REAL_KEY(name, help, field, low, high, what)                                             \
    {name, help, [](const Bench& b) { return real(b.field); },                                     \
     [](Bench& b, const std::string& v, std::string& error) {                                      \
       double x = 0;                                                                                \
       if (!parseReal(v, low, high, x)) {                                                           \
         error = std::string(name) + " needs " what;                                                \
         return false;                                                                              \
       }                                                                                            \
       b.field = x;                                                                                 \
       return true;                                                                                 \
     }}
#define SENSOR_KEYS(letter, i)                                                                   \
    {"sensor." letter,                                                                             \
     "Sensor of channel " letter ": none, w-series, pellin, quiggle, analog-a, analog-b, analog-d, analog-h or analog-x.", \
     [](const Bench& b) { return b.sensors[i].family; },                                           \
     [](Bench& b, const std::string& v, std::string& error) {                                      \
       SensorFamily f;                                                                              \
       if (v != "none" && !sensorFamilyFromName(v, f)) {                                            \
         error = "sensor." letter " needs none, w-series, pellin, quiggle, analog-a, analog-b, analog-d, analog-h or analog-x"; \
         return false;                                                                              \
       }                                                                                            \
       b.sensors[i].family = v;                                                                     \
       return true;                                                                                 \
     }},                                                                                            \
    {"sensor." letter ".serial", "Serial number of that sensor (at most 10 characters; - for the family's).", \
     [](const Bench& b) { return b.sensors[i].serial.empty() ? std::string("-") : b.sensors[i].serial; }, \
     [](Bench& b, const std::string& v, std::string& error) {                                      \
       if (v.empty() || v.size() > 10 || !printable(v, false)) {                                    \
         error = "sensor." letter ".serial needs 1 to 10 printable characters without blanks";      \
         return false;                                                                              \
       }                                                                                            \
       b.sensors[i].serial = v == "-" ? std::string() : v;                                          \
       return true;                                                                                 \
     }},                                                                                            \
    {"sensor." letter ".connector", "Connector that sensor is plugged into: front or rear.",        \
     [](const Bench& b) { return std::string(b.sensors[i].rear ? "rear" : "front"); },             \
     [](Bench& b, const std::string& v, std::string& error) {                                      \
       if (v != "front" && v != "rear") {                                                           \
         error = "sensor." letter ".connector needs front or rear";                                 \
         return false;                                                                              \
       }                                                                                            \
       b.sensors[i].rear = v == "rear";                                                             \
       return true;                                                                                 \
     }},                                                                                            \
    REAL_KEY("sensor." letter ".temperature", "Temperature of that sensor, degC (-40 to 125).",     \
             sensors[i].temperature, -40.0, 125.0, "a temperature from -40 to 125 degC")
#define INPUT_KEYS(letter, i)                                                                    \
    {"input." letter, "Signal at channel " letter "'s sensor: cw, pulse or noise.",                 \
     [](const Bench& b) { return std::string(shapeName(b.inputs[i].shape)); },                     \
     [](Bench& b, const std::string& v, std::string& error) {                                      \
       for (Bench::Shape shape : {Bench::Shape::Cw, Bench::Shape::Pulse, Bench::Shape::Noise})      \
         if (v == shapeName(shape)) {                                                               \
           b.inputs[i].shape = shape;                                                               \
           return true;                                                                             \
         }                                                                                          \
       error = "input." letter " needs cw, pulse or noise";                                         \
       return false;                                                                                \
     }},                                                                                            \
    REAL_KEY("input." letter ".power",                                                             \
             "Its level, dBm (-150 to 60): the CW power, the pulse top or the noise average.",      \
             inputs[i].powerDbm, -150.0, 60.0, "a level from -150 to 60 dBm"),                      \
    REAL_KEY("input." letter ".frequency", "Its carrier frequency, Hz (1e3 to 1e11).",             \
             inputs[i].frequencyHz, 1e3, 1e11, "a frequency from 1e3 to 1e11 Hz"),                  \
    REAL_KEY("input." letter ".period", "Pulse period, s (1e-7 to 10).", inputs[i].period, 1e-7, 10.0, \
             "a period from 1e-7 to 10 s"),                                                         \
    REAL_KEY("input." letter ".width", "Pulse width, s (above 0, below the period).", inputs[i].width, \
             1e-9, 10.0, "a width from 1e-9 to 10 s"),                                              \
    REAL_KEY("input." letter ".rise", "Pulse rise and fall time, s (0 to 1).", inputs[i].rise, 0.0, 1.0, \
             "a rise time from 0 to 1 s"),                                                          \
    REAL_KEY("input." letter ".crest", "Crest factor of the noise, dB (0.1 to 30).", inputs[i].crestDb, \
             0.1, 30.0, "a crest factor from 0.1 to 30 dB")
    SENSOR_KEYS("a", 0),
    SENSOR_KEYS("b", 1),
    INPUT_KEYS("a", 0),
    INPUT_KEYS("b", 1),
#undef SENSOR_KEYS
#undef INPUT_KEYS
#undef REAL_KEY
    {"reference", "Sensor placed on the meter's 50 MHz, 0 dBm power reference output: off, a or b.",
     [](const Bench& b) { return std::string(b.referenceChannel < 0 ? "off" : b.referenceChannel == 0 ? "a" : "b"); },
     [](Bench& b, const std::string& v, std::string& error) {
       if (v != "off" && v != "a" && v != "b") {
         error = "reference needs off, a or b";
         return false;
       }
       b.referenceChannel = v == "off" ? -1 : v == "a" ? 0 : 1;
       return true;
     }},
    {"seed", "Seed of the simulated noise (0 to 2^63 - 1): the same seed replays the same noise.",
     [](const Bench& b) { return std::to_string(b.seed); },
     [](Bench& b, const std::string& v, std::string& error) {
       errno = 0;
       char* end = nullptr;
       const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
       if (v.empty() || v[0] == '-' || errno != 0 || *end != '\0' || n > 0x7FFFFFFFFFFFFFFFull) {
         error = "seed needs a number from 0 to 9223372036854775807";
         return false;
       }
       b.seed = n;
       return true;
     }},
    {"world", "The simulated world: physical (each sensor family's noise, drift and video bandwidth) or ideal.",
     [](const Bench& b) { return std::string(b.physical ? "physical" : "ideal"); },
     [](Bench& b, const std::string& v, std::string& error) {
       if (v != "physical" && v != "ideal") {
         error = "world needs physical or ideal";
         return false;
       }
       b.physical = v == "physical";
       return true;
     }},
    {"mb.revision", "Hardware revision of the motherboard (1 to 127), held in its EEPROM.",
     [](const Bench& b) { return std::to_string(b.mbRevision); },
     [](Bench& b, const std::string& v, std::string& error) {
       long revision = 0;
       if (!parseInt(v, 1, 127, revision)) {
         error = "mb.revision needs a number from 1 to 127";
         return false;
       }
       b.mbRevision = int(revision);
       return true;
     }},
};

const Key* find(const std::string& name) {
  for (const Key& k : kKeys)
    if (name == k.name) return &k;
  return nullptr;
}

}  // namespace

bool Bench::set(const std::string& key, const std::string& value, std::string& error) {
  const Key* k = find(key);
  if (k == nullptr) {
    error = "unknown key " + key;
    return false;
  }
  return k->set(*this, value, error);
}

std::string Bench::get(const std::string& key) const {
  const Key* k = find(key);
  return k ? k->get(*this) : "";
}

std::vector<std::string> Bench::keys() {
  std::vector<std::string> names;
  for (const Key& k : kKeys) names.push_back(k.name);
  return names;
}

std::string Bench::text() const {
  std::string out = "# Tessaline bench: one \"key = value\" a line.\n";
  for (const Key& k : kKeys) out += std::string("\n# ") + k.help + "\n" + k.name + " = " + k.get(*this) + "\n";
  return out;
}

std::string Bench::check() const {
  for (size_t i = 0; i < 2; ++i) {
    const Input& in = inputs[i];
    if (in.shape == Shape::Pulse && !(in.width < in.period))
      return std::string("input.") + (i == 0 ? "a" : "b") + ".width must be below the period";
    if (in.shape == Shape::Pulse && !(in.rise <= in.width))
      return std::string("input.") + (i == 0 ? "a" : "b") + ".rise must not exceed the width";
  }
  return "";
}

world::Input Bench::worldInput(int ch) const {
  const Input& in = inputs[size_t(ch & 1)];
  const double watts = world::dbmToWatts(in.powerDbm);
  world::Input out;
  out.frequencyHz = in.frequencyHz;
  switch (in.shape) {
    case Shape::Cw: out.envelope = world::makeCw(watts); break;
    case Shape::Pulse: out.envelope = world::makePulse(watts, in.period, in.width, in.rise); break;
    case Shape::Noise: out.envelope = world::makeNoise(watts, in.crestDb); break;
  }
  return out;
}

bool Bench::parse(const std::string& text, std::string& error) {
  Bench next = *this;
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    const size_t eq = t.find('=');
    std::string why;
    if (eq == std::string::npos) {
      why = "expected key = value";
    } else if (!next.set(trim(t.substr(0, eq)), trim(t.substr(eq + 1)), why)) {
    } else {
      continue;
    }
    error = "line " + std::to_string(number) + ": " + why;
    return false;
  }
  const std::string why = next.check();
  if (!why.empty()) {
    error = why;
    return false;
  }
  *this = next;
  return true;
}

bool Bench::loadOrCreate(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text();
    out.close();
    if (!out) {
      error = "cannot write " + path;
      return false;
    }
    return true;
  }
  std::ostringstream all;
  all << in.rdbuf();
  if (!parse(all.str(), error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool Bench::override(const std::vector<std::string>& settings, std::string& error) {
  for (const std::string& s : settings) {
    const size_t eq = s.find('=');
    if (eq == std::string::npos) {
      error = "expected key=value: " + s;
      return false;
    }
    Bench next = *this;
    if (!next.set(trim(s.substr(0, eq)), trim(s.substr(eq + 1)), error)) return false;
    error = next.check();
    if (!error.empty()) return false;
    *this = next;
  }
  return true;
}

HostNvramFactory Bench::hostFactory() const {
  HostNvramFactory f = host;
  f.bootLine = hostBootLine;
  if (hostBootFlags != 0) f.bootLine += " f=" + hex(hostBootFlags);
  return f;
}

}  // namespace sim
