#include "src/main/bench.h"

#include "sim/bench/bench.h"
#include "sim/bench/benchControl.h"
#include "sim/dap/dapBench.h"
#include "sim/frontpanel/frontPanel.h"
#include "sim/host/hostBoard.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "sim/host/hostUic.h"
#include "sim/host/hostUsbController.h"
#include "sim/peers/gpibBenchController.h"
#include "sim/peers/usbBenchHost.h"
#include "sim/lcd/lcdController.h"
#include "sim/motherboard/mbBoard.h"
#include "sim/motherboard/motherboardFpga.h"
#include "sim/motherboard/peakPath.h"
#include "sim/sensors/sensorBay.h"
#include "sim/world/world.h"
#include "sim/lan/lanSegment.h"
#include "platform/net/packetLink.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"

#include <cstdio>

namespace {
sim::UsbBenchHost* usbHost = nullptr;
}

sim::UsbBenchHost* benchUsbHost() { return usbHost; }

bool benchStart(const BenchOptions& options, std::string& error) {
  sim::Bench bench;
  const std::string path = options.file.empty() ? options.dataDir + "/bench.txt" : options.file;
  if (!bench.loadOrCreate(path, error) || !bench.override(options.overrides, error)) return false;

  sim::HostBoardIic::Settings settings;
  settings.nvramPath = options.dataDir + "/host-nvram.bin";
  settings.eeprom1Path = options.dataDir + "/host-eeprom1.bin";
  settings.factory = bench.hostFactory();
  // Lives for the whole run; the process ends without tearing the bench down.
  static sim::HostBoardIic* hostIic = new sim::HostBoardIic(settings);
  if (hostIic->map() != OK) {
    error = "the simulated host IIC bus could not be mapped";
    return false;
  }
  // The host board's processor registers, GPIO, PCI bridge, EMAC, peripheral FPGA and application
  // flash, the flash kept in the data directory.
  sim::HostBoard::Settings board;
  board.flash.path = options.dataDir + "/host-flash.bin";
  // Revision 2: the first with the USB controller the firmware serves (revision 0 has none).
  board.configWord = 0x4322;
  static sim::HostBoard* hostBoard = new sim::HostBoard(board);
  if (hostBoard->map() != OK) {
    error = "the simulated host board could not be mapped";
    return false;
  }
  // The front-panel processor on the board's second UART.
  static sim::FrontPanel* panel = new sim::FrontPanel(hostBoard->uart(1));
  // The processor's DMA controller, and the acquisition boards the bench fits, with their
  // flashes kept in the data directory.
  static sim::HostDmaController* dma = new sim::HostDmaController;
  if (dma->claim() != OK) {
    error = "the simulated DMA controller could not be claimed";
    return false;
  }
  // The processor's interrupt controller, and the USB controller on the external bus with the
  // USBTMC host on its far side, which enumerates the meter once it attaches.
  static sim::SimUic* uic = new sim::SimUic;
  if (uic->claim() != OK) {
    error = "the simulated interrupt controller could not be claimed";
    return false;
  }
  dma->attachUic(uic);
  static sim::SimUsbController* usb = new sim::SimUsbController;
  usb->attach(dma, &hostBoard->gpio(), uic);
  if (usb->map(&hostBoard->config()) != OK) {
    error = "the simulated USB controller could not be mapped";
    return false;
  }
  usbHost = new sim::UsbBenchHost(*usb);
  usbHost->start(!options.usbFullSpeed);
  sim::DapBenchSettings dap;
  dap.dataDir = options.dataDir;
  dap.vendorId = DAPAssembly::pciVendorId;
  for (size_t i = 0; i < 2; ++i) {
    dap.boards[i].present = bench.dapBoard[i] != sim::Bench::DapFit::None;
    dap.boards[i].generation = bench.dapBoard[i] == sim::Bench::DapFit::Old ? 0 : 1;
    dap.boards[i].revision = bench.dapRevision[i];
  }
  static sim::DapBench* dapBoards = sim::dapAttach(dap).release();
  if (dapBoards == nullptr) {
    error = "the simulated acquisition boards could not be attached";
    return false;
  }
  // The EMAC's PHY answers on the STA control register from the link below.
  hostBoard->emac().setStaHandler([](UINT32 command) { return sim::phyStaAccess(command, miiRegRead); });
  // The LAN: the simulated segment with the meter's port and a DHCP server, or a real interface
  // of this network namespace.
  if (options.lanInterface.empty()) {
    static sim::LanSegment* lan = new sim::LanSegment;
    static sim::MeterLanPort* lanPort = new sim::MeterLanPort(*lan);
    static sim::DhcpServerModel* dhcpServer =
        new sim::DhcpServerModel(*lan, sim::Mac{0x02, 0x00, 0x5E, 0x10, 0x00, 0x01});
    (void)lanPort;
    (void)dhcpServer;
  } else {
    static PacketLink* link = new PacketLink(options.lanInterface);
    if (!link->open(error)) return false;
    netLinkSet(link);
  }
  // The front panel's LCD controller at the board's addresses.
  static sim::LcdController* lcd = new sim::LcdController;
  if (lcd->map() != OK) {
    error = "the simulated LCD controller could not be mapped";
    return false;
  }
  // The motherboard FPGA, its interrupt through the host board's peripheral-bus block, its LVDS
  // loop-back line to the panel.
  static sim::MotherboardFpga* motherboard = new sim::MotherboardFpga(hostBoard->pub());
  if (!motherboard->windowsMapped()) {
    error = "the simulated motherboard FPGA could not be mapped";
    return false;
  }
  sim::setMotherboardRevision(*motherboard, bench.mbRevision);
  panel->setLvdsInput([] { return motherboard->lvdsLoopback(); });
  // Each channel's measurement-board EEPROM with its calibration record, as a fitted board has;
  // the boards' serial numbers differ.
  for (int ch = 0; ch < 2; ++ch) {
    sim::BoardEepromImage image;
    image.texts[0] = ch == 0 ? "MB-SIM-0001" : "MB-SIM-0002";
    sim::installBoardEeprom(*motherboard, ch, image);
  }
  // The reference calibrator's potentiometers keep their stored settings across restarts.
  motherboard->setCalibratorPotFile(options.dataDir + "/calibrator-pots.bin");
  // The signal world and the sensors on the motherboard's connectors, as the bench sets them.
  static sim::world::World* world = new sim::world::World;
  static sim::SensorBay* sensors = new sim::SensorBay(*motherboard, *world);
  // Each acquisition board's DSP reads its channel's peak face (the envelope at the sensor and the
  // plugged model's detector) through the motherboard's peak path (offset and calibration DACs,
  // two gain stages).
  for (int ch = 0; ch < 2; ++ch)
    if (sim::DapBoard* board = dapBoards->board(ch)) {
      board->dsp().setSignal(&sensors->signal(ch));
      board->dsp().setFrontEnd(new sim::MotherboardPeakPath(*motherboard, ch));
    }
  static sim::BenchControl* control = new sim::BenchControl(*sensors, bench);
  control->setLcd(lcd, options.dataDir);
  control->setFrontPanel(panel);
  control->setAcquisitionBoards(dapBoards);
  if (usbHost != nullptr)
    control->addCommand("usb", [](const std::string& rest) { return usbHost->command(rest); });
  // The GPIB system controller on the host board's chip, talking first to the factory address.
  static sim::GpibBenchController* gpibController =
      new sim::GpibBenchController(hostBoard->gpib(), bench.host.gpibAddress);
  control->addCommand("gpib", [](const std::string& rest) { return gpibController->command(rest); });
  if (options.benchPort > 0) {
    static sim::BenchControlServer* server = new sim::BenchControlServer(*control);
    if (!server->start(options.benchPort, error)) return false;
    std::printf("Tessaline: bench control on 127.0.0.1:%d\n", server->port());
  }
  return true;
}
