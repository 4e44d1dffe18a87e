// The bench's USB host: a USBTMC host on the simulated USB controller that plugs in as soon as
// the meter attaches to the bus and enumerates it, then runs the bench control's `usb` commands.
#pragma once
#include "sim/peers/usbtmcHost.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

class UsbBenchHost {
 public:
  explicit UsbBenchHost(SimUsbController& device) : device_(device), host_(device) {}
  ~UsbBenchHost();
  UsbBenchHost(const UsbBenchHost&) = delete;
  UsbBenchHost& operator=(const UsbBenchHost&) = delete;

  // Waits (on its own thread, at most `attachTimeoutMs`) for the meter to attach, then
  // enumerates at the speed given and logs the outcome.
  void start(bool highSpeed, int attachTimeoutMs = 300000);
  bool enumerated() const { return enumerated_; }

  // One bench command after "usb": `write <text>` (the text with a newline as one message),
  // `read` (one response), `stb` (READ_STATUS_BYTE), `clear` (INITIATE_CLEAR and its checks),
  // `abort` (abort bulk-OUT, then bulk-IN). The answer is `ok`, `ok <value>` or `error <text>`.
  std::string command(const std::string& line);

 private:
  SimUsbController& device_;
  UsbtmcHost host_;
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> enumerated_{false}, stopping_{false};
};

}  // namespace sim
