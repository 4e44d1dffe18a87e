// The bench's GPIB controller: the system controller on the host board's GPIB chip, run by the
// bench control's `gpib` commands.
#pragma once
#include <mutex>
#include <string>

#include "sim/peers/gpibController.h"

namespace sim {

class GpibBenchController {
 public:
  // `device` is the address the controller talks to first.
  GpibBenchController(HostGpib& chip, int device) : controller_(chip, device), device_(device) {}

  // One bench command after "gpib": `write <text>` (REN asserted, the text with a newline, EOI
  // on the newline), `read` (one response up to EOI), `spoll` (the status byte), `clear` (SDC),
  // `trigger` (GET), `local` (GTL), `device [0..30]` (the address talked to; alone, the
  // current one). The answer is `ok`, `ok <value>` or `error <text>`.
  std::string command(const std::string& line);

 private:
  std::mutex mutex_;
  GpibController controller_;
  int device_;
};

}  // namespace sim
