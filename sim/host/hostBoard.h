// The host board's processor-side devices as the bench builds them: the processor's registers,
// GPIO port 0, the board configuration word, the PCI host bridge, the EMAC registers, the
// peripheral-bus FPGA, the application flash and the two UARTs. Each is reached by its own backend face.
#pragma once
#include "sim/host/hostFlash.h"
#include "sim/host/hostFpga.h"
#include "sim/host/hostGpib.h"
#include "sim/host/hostPciBridge.h"
#include "sim/host/hostPeripherals.h"
#include "sim/host/hostProcessor.h"
#include "sim/host/hostPub.h"
#include "sim/core/register_file.h"

namespace sim {

class HostBoard {
 public:
  struct Settings {
    HostProcessor::Settings processor;
    // SDRAM 64 MB, address mode code 1, USB controller and XC2S50 FPGA present, revision 0.
    UINT16 configWord = 0x4320;
    HostFlash::Settings flash;
    // The file-system flash: the same device at 0xFE000000, in memory unless a path is given.
    HostFlash::Settings fsFlash = [] {
      HostFlash::Settings s;
      s.base = FS_FLASH_BASE;
      s.name = "file-system flash";
      s.bootRom = false;
      return s;
    }();
  };

  static constexpr UINT32 FS_FLASH_BASE = 0xFE000000;
  // The processor's 4 KB on-chip RAM; the boot code leaves its test's summary word (0: no error)
  // at 0x7C000FF8.
  static constexpr UINT32 OCM_BASE = 0x7C000000;
  static constexpr UINT32 OCM_SIZE = 0x1000;
  static constexpr UINT32 OCM_SUMMARY_OFFSET = 0xFF8;

  explicit HostBoard(const Settings& settings);
  ~HostBoard();
  // Claims the registers, maps every device and attaches the bridge; ERROR (nothing left mapped)
  // when any of them cannot be.
  STATUS map();
  void unmap();

  HostProcessor& processor() { return processor_; }
  HostGpio& gpio() { return gpio_; }
  HostBoardConfig& config() { return config_; }
  HostPciBridge& bridge() { return bridge_; }
  HostEmac& emac() { return emac_; }
  HostFpga& fpga() { return fpga_; }
  HostFlash& flash() { return flash_; }
  HostFlash& fsFlash() { return fsFlash_; }
  // The summary word the boot code's on-chip RAM test left.
  void setRamSummaryWord(UINT32 word) { ocm_.poke(OCM_SUMMARY_OFFSET, 4, word); }
  HostUart& uart(int n) { return n == 0 ? uart0_ : uart1_; }
  HostPub& pub() { return pub_; }
  HostGpib& gpib() { return gpib_; }

 private:
  HostProcessor processor_;
  HostGpio gpio_;
  HostBoardConfig config_;
  HostPciBridge bridge_;
  HostEmac emac_;
  HostFpga fpga_;
  HostFlash flash_;
  HostFlash fsFlash_;
  RegisterFile ocm_{"on-chip RAM", OCM_SIZE};
  HostUart uart0_{"UART 0", 0xEF600300};
  HostUart uart1_{"UART 1", 0xEF600400};
  HostPub pub_;
  HostGpib gpib_;  // behind the peripheral FPGA
};

}  // namespace sim
