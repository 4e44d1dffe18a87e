/*
 * Enumerates the simulated meter on a background thread and then turns bench command lines into
 * USBTMC exchanges. The thread sets enumerated_ as its last step, and command() refuses to touch
 * the host until then. Enumeration and commands share one mutex, because both use the same
 * UsbtmcHost and its tags and error text.
 */
#include "sim/peers/usbBenchHost.h"

#include "platform/logger.h"

#include <chrono>
#include <cstdio>
#include <sstream>

namespace sim {

namespace {
std::string hex(uint8_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v);
  return b;
}
// One line for the bench answer: the response's line ends become spaces.
std::string oneLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}
}  // namespace

UsbBenchHost::~UsbBenchHost() {
  // Set before the join, so a thread still waiting for the meter leaves after at most one 20 ms
  // sleep. The thread uses the members, so it must end before they go; an enumeration under way is
  // waited out.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void UsbBenchHost::start(bool highSpeed, int attachTimeoutMs) {
  // Call this once per object: assigning to a std::thread that is still joinable terminates the
  // program.
  thread_ = std::thread([this, highSpeed, attachTimeoutMs] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(attachTimeoutMs);
    while (!device_.attachedToBus()) {
      // Leaving here keeps enumerated_ false, so the commands go on answering with an error.
      if (stopping_ || std::chrono::steady_clock::now() >= until) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::lock_guard<std::mutex> g(mutex_);
    if (!host_.enumerate(highSpeed)) {
      logMsg("USB host: enumeration failed: %s\n",
             reinterpret_cast<_Vx_usr_arg_t>(host_.lastError().c_str()));
      return;
    }
    const std::string product = host_.stringDescriptor(2);
    const std::string serial = host_.stringDescriptor(3);
    logMsg("USB host: enumerated %s %s at %s speed, USBTMC-USB488 interface found\n",
           reinterpret_cast<_Vx_usr_arg_t>(product.c_str()),
           reinterpret_cast<_Vx_usr_arg_t>(serial.c_str()),
           reinterpret_cast<_Vx_usr_arg_t>(highSpeed ? "high" : "full"));
    enumerated_ = true;
  });
}

std::string UsbBenchHost::command(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::string rest;
  std::getline(in, rest);
  // Just the one separating blank goes, so "write  x" with two blanks sends " x".
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  if (verb != "write" && verb != "read" && verb != "stb" && verb != "clear" && verb != "abort")
    return "error usb commands: write <text>, read, stb, clear, abort";
  // Checked before the lock, so a command gets its answer at once while enumeration holds the
  // mutex.
  if (!enumerated_) return "error the USB host has not enumerated the meter";
  std::lock_guard<std::mutex> g(mutex_);
  if (verb == "write") {
    if (rest.empty()) return "error usb write needs a text";
    return host_.write(rest + "\n") ? "ok" : "error bulk-OUT stalled";
  }
  if (verb == "read") {
    // The limit applies to each transfer; a longer response is joined from several.
    const auto answer = host_.read(65536);
    if (answer) return "ok " + oneLine(*answer);
    if (host_.lastReadGotNothing()) {
      // Withdraw the request, so the next query's answer is read as its own.
      host_.abortBulkIn();
      return "error no response within the time-out (3 s): the meter had nothing to send; "
             "send a query with \"usb write\" first";
    }
    return "error " + host_.lastError();
  }
  if (verb == "stb") {
    const auto s = host_.readStatusByte();
    if (!s.ok || s.stb < 0) return "error no status byte";
    return "ok " + std::to_string(s.stb);
  }
  if (verb == "clear") {
    const uint8_t s = host_.clear();
    return s == UsbtmcHost::STATUS_SUCCESS ? "ok" : "error INITIATE_CLEAR status " + hex(s);
  }
  // The answer begins with "ok" whatever the statuses are; 0x00 is what the abort calls return
  // when their first request fails.
  const uint8_t out = host_.abortBulkOut();
  const uint8_t inStatus = host_.abortBulkIn();
  return "ok bulk-out " + hex(out) + " bulk-in " + hex(inStatus);
}

}  // namespace sim
