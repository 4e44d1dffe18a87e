// The acquisition boards as the bench fits them: board A at PCI device 12, board B at device 13
// (so A is the first function with the board's ids), each with its flash kept in the data
// directory ("dap-a-flash.bin", "dap-b-flash.bin"). A flash file is made once, from the image
// set of the board's generation; it is made again only when its size does not fit the
// generation's chip.
#pragma once
#include "sim/dap/dapBoard.h"
#include "sim/dap/dapFlashImages.h"

#include <array>
#include <memory>
#include <string>

namespace sim {

struct DapBenchSettings {
  std::string dataDir;  // "" keeps the flashes in memory
  UINT16 vendorId = 0;  // the firmware's PCI vendor-id setting
  std::array<DapBoardSettings, 2> boards{};
  std::array<DapInfoRecord, 2> info{};
  DapBenchSettings();
};

class DapBench {
 public:
  static constexpr int kDeviceNo[2] = {12, 13};

  // Board `i` when it is fitted, else null.
  DapBoard* board(int i) { return (i == 0 || i == 1) ? boards_[size_t(i)].get() : nullptr; }

 private:
  friend std::unique_ptr<DapBench> dapAttach(const DapBenchSettings& settings);
  std::array<std::unique_ptr<DapBoard>, 2> boards_;
};

// Builds the fitted boards, attaches them to PCI and runs the PCI auto-configuration. Null when
// a board cannot be attached.
std::unique_ptr<DapBench> dapAttach(const DapBenchSettings& settings);

}  // namespace sim
