/*
 * Splits a bench command line into a verb and its text, runs the matching exchange on the GPIB
 * controller and words the outcome as a one-line answer. The mutex is taken before the verb is
 * looked at and held until the answer is built, so commands from several threads cannot interleave
 * on the bus.
 */
#include "sim/peers/gpibBenchController.h"

#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

// One line for the bench answer: the response's line ends become spaces.
std::string oneLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

}  // namespace

std::string GpibBenchController::command(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::string rest;
  std::getline(in, rest);
  const size_t first = rest.find_first_not_of(" \t");
  // Blanks before the text are dropped and blanks after it stay; a text of blanks alone counts as
  // none.
  rest = first == std::string::npos ? std::string() : rest.substr(first);
  const bool bare = rest.empty();
  std::lock_guard<std::mutex> hold(mutex_);
  if (verb == "write") {
    if (bare) return "error gpib write needs a text";
    controller_.ren(true);
    const std::string message = rest + "\n";
    // The newline counts too, so "*IDN?" must reach 6 accepted bytes.
    const size_t accepted = controller_.write(message);
    controller_.unaddress();
    if (accepted != message.size())
      return "error the device accepted " + std::to_string(accepted) + " of " +
             std::to_string(message.size()) + " bytes";
    return "ok";
  }
  if (verb == "read" && bare) {
    const GpibController::ReadResult r = controller_.read();
    controller_.unaddress();
    if (!r.complete) return "error no response within the time-out";
    return "ok " + oneLine(r.data);
  }
  if (verb == "spoll" && bare) {
    const int stb = controller_.serialPoll();
    return stb < 0 ? "error the device does not answer the serial poll" : "ok " + std::to_string(stb);
  }
  if (verb == "clear" && bare) return controller_.sdc() ? "ok" : "error the device clear timed out";
  if (verb == "trigger" && bare) return controller_.get() ? "ok" : "error the trigger timed out";
  if (verb == "local" && bare) return controller_.gtl() ? "ok" : "error go to local timed out";
  if (verb == "device") {
    if (bare) return "ok " + std::to_string(device_);
    char* end = nullptr;
    const long device = std::strtol(rest.c_str(), &end, 10);
    // The number must fill the whole text: "7x" stops the parse at 'x' and is refused, as is 31.
    if (*end != '\0' || device < 0 || device > 30) return "error gpib device needs an address from 0 to 30";
    device_ = static_cast<int>(device);
    // Both copies change together, because the bare `device` command answers from this class's
    // own.
    controller_.setDevice(device_);
    return "ok";
  }
  return "error gpib commands: write <text>, read, spoll, clear, trigger, local, device [0..30]";
}

}  // namespace sim
