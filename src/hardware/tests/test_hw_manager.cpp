// The hardware manager over the simulated boards: the host board (bridge, peripheral-bus FPGA,
// NVRAM, UARTs), the motherboard FPGA, the LCD controller, the front-panel processor and the
// acquisition boards the test fits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/eepromLib.h"
#include "board/iicLib.h"
#include "board/nvBootParams.h"
#include "board/sysLib.h"
#include "board/sysSerial.h"
#include "platform/interrupts.h"
#include "platform/reboot.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/tests/kernel_fixture.h"
#include "sim/core/device.h"
#include "sim/dap/dapBench.h"
#include "sim/frontpanel/frontPanel.h"
#include "sim/host/hostBoard.h"
#include "sim/host/hostBoardIic.h"
#include "sim/host/hostDmaController.h"
#include "sim/lcd/lcdController.h"
#include "sim/motherboard/motherboardFpga.h"
#include "src/display/sarvek/dsMoDli.h"
#include "src/diag/sysdiag.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/HostProcessorAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/hardware/frontpanel/FrontPanelIfaceAssembly.h"
#include "src/hardware/frontpanel/fpanelDrv.h"
#include "src/hardware/motherboard/MotherboardAssembly.h"
#include "src/hardware/splashSync.h"
#include "src/hardware/tests/log_capture.h"

namespace {

// The log without the logger's carriage returns and the test task's name column.
std::string plain(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  const std::string column = "tMain     ";
  for (size_t at = out.find(column); at != std::string::npos; at = out.find(column, at)) out.erase(at, column.size());
  return out;
}

class HardwareManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { freshPlatform(); }

  void SetUp() override {
    fpanelDrvWaitSet(300);
    sysClockConfigSet(SysClockConfig{});
    iic = std::make_unique<sim::HostBoardIic>(sim::HostBoardIic::Settings{});
    ASSERT_EQ(OK, iic->map());
    ASSERT_EQ(0, iicLibInit());
    ASSERT_EQ(0, eepromLibInit());
    ASSERT_EQ(0, sysIICInit());
    nvBootParamsForget();
    board = std::make_unique<sim::HostBoard>(sim::HostBoard::Settings{});
    ASSERT_EQ(OK, board->map());
    panel = std::make_unique<sim::FrontPanel>(board->uart(1));
    sysSerialHwInit();
    sysSerialHwInit2();
    lcd = std::make_unique<sim::LcdController>();
    ASSERT_EQ(OK, lcd->map());
    lcd->setReportedMemSize(4096);
    motherboard = std::make_unique<sim::MotherboardFpga>(board->pub());
    ASSERT_EQ(OK, dma.claim());
  }

  void TearDown() override {
    if (hwManager != nullptr) {
      for (DAPAssemblyCtrl*& c : hwManager->dapCtrl) {
        delete c;
        c = nullptr;
      }
      if (auto* fp = static_cast<FrontPanelIfaceAssembly*>(hwManager->GetHardware(HardwareManager::FRONT_PANEL)))
        fpanelDrv_delete(fp->GetFPDrvHandle());
      for (int i = 0; i < 5; ++i) delete hwManager->GetHardware(HardwareManager::HardwareIndex(i));
      delete hwManager;
      hwManager = nullptr;
    }
    delete latchManager;
    latchManager = nullptr;
    intDisable(UART0_INT_VEC);
    intDisable(UART1_INT_VEC);
    intDisable(sim::kMotherboardIntVector);
    dapBoards.reset();
    dma.release();
    motherboard.reset();
    display_driver = nullptr;
    lcd.reset();
    panel.reset();
    board.reset();
    iic.reset();
    nvBootParamsForget();
    fpanelDrvWaitSet(0);
  }

  void fit(bool a, bool b, UINT8 revision = 0x8A) {
    sim::DapBenchSettings s = dapTestSettings();
    for (sim::DapBoardSettings& board : s.boards) board.revision = revision;
    s.boards[0].present = a;
    s.boards[1].present = b;
    dapBoards = sim::dapAttach(s);
    ASSERT_NE(nullptr, dapBoards);
  }

  std::unique_ptr<sim::HostBoardIic> iic;
  std::unique_ptr<sim::HostBoard> board;
  std::unique_ptr<sim::FrontPanel> panel;
  std::unique_ptr<sim::LcdController> lcd;
  std::unique_ptr<sim::MotherboardFpga> motherboard;
  sim::HostDmaController dma;
  std::unique_ptr<sim::DapBench> dapBoards;
};

TEST_F(HardwareManagerTest, AllFiveBoardsComeUpAndStart) {
  fit(true, true);
  splashDispSyncSemaphore = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  LogCapture log;
  EXPECT_TRUE(HardwareInit());
  EXPECT_EQ(OK, semTake(splashDispSyncSemaphore, NO_WAIT)) << "the splash display was let go";
  EXPECT_EQ(ERROR, semTake(splashDispSyncSemaphore, NO_WAIT)) << "once";
  semDelete(splashDispSyncSemaphore);
  splashDispSyncSemaphore = nullptr;
  ASSERT_NE(nullptr, hwManager);
  EXPECT_TRUE(hwManager->GetValidHardware());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(hwManager->GetHardwarePresent(HardwareManager::HardwareIndex(i))) << i;
  EXPECT_NE(nullptr, dynamic_cast<MotherboardAssembly*>(hwManager->GetHardware(HardwareManager::MOTHERBOARD)));
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(hwManager->GetHardwareNames(&names));
  EXPECT_EQ((std::vector<std::string>{"Host Processor Assembly", "Motherboard Assembly", "Front Panel Assembly",
                                      "Data Acquisition and Processing Assembly",
                                      "Data Acquisition and Processing Assembly"}),
            names);
  // Both controllers are up with their links; the measurement path finds them by channel.
  for (int ch = 0; ch < 2; ++ch) {
    ASSERT_NE(nullptr, hwManager->dapCtrl[ch]) << ch;
    EXPECT_EQ(hwManager->dapCtrl[ch], DAPAssemblyCtrl::ForChannel(ch));
    EXPECT_TRUE(hwManager->dapCtrl[ch]->acquisition.GetLinkEnable()) << ch;
  }
  EXPECT_STREQ("SIM0000001", hwManager->GetSerialNumber());
  // Each task has its own copy: another task's call does not overwrite ours.
  const char* mine = hwManager->GetSerialNumber();
  const char* theirs = nullptr;
  const int tid = taskSpawnFn("tSerial", 100, 0, 16384, [&] { theirs = hwManager->GetSerialNumber(); });
  ASSERT_EQ(OK, taskWaitEnd(tid, 200));
  ASSERT_NE(nullptr, theirs);
  EXPECT_NE(mine, theirs);
  EXPECT_STREQ("SIM0000001", mine);
  const std::string text = log.text();
  for (const char* line : {"host board up: Host Processor Assembly.", "motherboard board up: Motherboard Assembly.",
                           "front panel board up: Front Panel Assembly.", "channel A board up:",
                           "channel B board up:"})
    EXPECT_NE(std::string::npos, text.find(line)) << line;
  EXPECT_EQ(std::string::npos, text.find("Could not create")) << text;
}

TEST_F(HardwareManagerTest, WithoutChannelBChannelAStillStarts) {
  fit(true, false);
  LogCapture log;
  EXPECT_FALSE(HardwareInit());
  ASSERT_NE(nullptr, hwManager);
  EXPECT_EQ(nullptr, hwManager->GetHardware(HardwareManager::DAP_B));
  EXPECT_NE(std::string::npos,
            log.text().find("HardwareManager::HardwareManager(): Could not create chanB DAP Assembly."));
  ASSERT_NE(nullptr, hwManager->dapCtrl[0]);
  EXPECT_TRUE(hwManager->dapCtrl[0]->acquisition.GetLinkEnable());
  EXPECT_EQ(nullptr, hwManager->dapCtrl[1]);
}

TEST_F(HardwareManagerTest, HostFpgaThatDoesNotLoadLeavesTheHostOut) {
  fit(true, false);
  board->fpga().setFault(sim::HostFpga::Fault::RejectCrc);
  LogCapture log;
  EXPECT_FALSE(HardwareInit());
  ASSERT_NE(nullptr, hwManager);
  EXPECT_EQ(nullptr, hwManager->GetHardware(HardwareManager::HOST));
  EXPECT_NE(std::string::npos, log.text().find("Could not create Host Processor Assembly."));
  EXPECT_EQ(nullptr, hwManager->dapCtrl[0]) << "stopped at once";
  EXPECT_EQ(nullptr, hwManager->dapCtrl[1]);
  EXPECT_EQ(nullptr, hwManager->GetSerialNumber());
  EXPECT_FALSE(hwManager->CreateHardwareCtrl());
  // The other boards are there all the same.
  EXPECT_TRUE(hwManager->GetHardwarePresent(HardwareManager::MOTHERBOARD));
  EXPECT_TRUE(hwManager->GetHardwarePresent(HardwareManager::DAP_A));
}

TEST_F(HardwareManagerTest, ShowVersionsWithoutAcquisitionBoards) {
  fit(false, false);
  motherboard->setFpgaVersion(0x0112);
  EXPECT_FALSE(HardwareInit());
  LogCapture log;
  ShowVersions();
  char app[32];
  version_getVersion(app);
  const std::string expected = std::string("Host Processor Assembly\nApp:\t\t") + app +
                               "\nNOX:\t\t4.05.02\nFPGA:\t\t" +
                               [] {
                                 std::string v;
                                 static_cast<HostProcessorAssembly*>(hwManager->GetHardware(HardwareManager::HOST))
                                     ->GetVersionString(v, 2);
                                 return v;
                               }() +
                               "\nFront Panel Assembly\nApp:\t\t";
  const std::string text = plain(log.text());
  const size_t at = text.find("Host Processor Assembly\n");
  ASSERT_NE(std::string::npos, at) << text;
  EXPECT_EQ(expected, text.substr(at, expected.size())) << text;
  EXPECT_NE(std::string::npos, text.find("\nMotherboard Assembly\nFPGA:\t\t0112\n", at)) << text;
  EXPECT_EQ(std::string::npos, text.find("DSPBoot:"));
}

TEST_F(HardwareManagerTest, SelfTestOverEveryBoard) {
  // An early board: its 4 MB capture is read by the processor, not by DMA.
  fit(true, false, 0x01);
  EXPECT_FALSE(HardwareInit());
  // All well on the host.
  auto* host = hwManager->GetHardware(HardwareManager::HOST);
  auto* dap = hwManager->GetHardware(HardwareManager::DAP_A);
  ASSERT_TRUE(host->SelfTest());
  // A non-zero summary word fails the host, and with it the whole test.
  board->setRamSummaryWord(0x00000010);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(hwManager->SelfTest());
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, console.find("reporter->ReportHappening( HAP_selfTestFailed );\n"));
  std::vector<Hardware::SelfTestEntry> entries;
  ASSERT_TRUE(host->GetSelfTestInfo(&entries));
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("R7350", entries[0].testName);
  EXPECT_FALSE(entries[0].passed);
  EXPECT_EQ("Summary word = 0x00000010", entries[0].text);
  EXPECT_EQ(3, static_cast<HostProcessorAssembly*>(host)->GetHardwareStatus());  // self test failed
  // The acquisition board's entries ran through its controller.
  ASSERT_TRUE(dap->GetSelfTestInfo(&entries));
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ("Echo", entries[0].testName);
  EXPECT_TRUE(entries[0].passed) << entries[0].text;
  EXPECT_EQ("Flash", entries[2].testName);
  EXPECT_TRUE(entries[2].passed);
}

// Boards that only record what the manager asks of them.
struct RecordingBoard : Hardware {
  explicit RecordingBoard(const char* n, std::vector<std::string>* journal) : journal_(journal) { name = n; }
  bool ReadInfo() override { return true; }
  bool SelfTest() override {
    journal_->push_back(name + " self test");
    return pass;
  }
  bool ShowSelfTestInfo(bool failedOnly) override {
    journal_->push_back(name + (failedOnly ? " failed entries" : " all entries"));
    return true;
  }
  void Reboot(long startType) override { journal_->push_back(name + " reboot " + std::to_string(startType)); }
  bool pass = true;
  std::vector<std::string>* journal_;
};

TEST(HardwareManagerMap, RebootSelfTestAndTheMapInIndexOrder) {
  std::vector<std::string> journal;
  RecordingBoard front("front", &journal), host("host", &journal), other("other", &journal);
  HardwareManager manager{HardwareManager::NoBoards{}};
  std::vector<std::string> names{"x"};
  EXPECT_FALSE(manager.GetHardwareNames(&names));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(manager.SelfTest());
  EXPECT_FALSE(manager.ShowInfo());
  EXPECT_EQ(nullptr, manager.GetSerialNumber());
  manager.AddHardware({HardwareManager::FRONT_PANEL, &front});
  manager.AddHardware({HardwareManager::HOST, &host});
  manager.AddHardware({HardwareManager::HOST, &other});   // the first one stays
  EXPECT_EQ(&host, manager.GetHardware(HardwareManager::HOST));
  EXPECT_EQ(nullptr, manager.GetHardware(HardwareManager::DAP_A));

  hwManager = &manager;
  HardwareManager::RebootClbk(2);
  hwManager = nullptr;
  HardwareManager::RebootClbk(3);   // no manager: nothing
  front.pass = false;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(manager.SelfTest());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(manager.ShowSelfTestInfo());
  EXPECT_EQ((std::vector<std::string>{"host reboot 2", "front reboot 2", "host self test", "front self test",
                                      "front failed entries", "host all entries", "front all entries"}),
            journal);
}

}  // namespace

namespace {

TEST_F(HardwareManagerTest, TheRebootHookReachesTheManagerInUse) {
  fit(false, false);
  HardwareInit();
  std::vector<std::string> journal;
  RecordingBoard a("a", &journal), b("b", &journal);
  HardwareManager recording{HardwareManager::NoBoards{}};
  recording.AddHardware({HardwareManager::DAP_B, &b});
  recording.AddHardware({HardwareManager::MOTHERBOARD, &a});
  HardwareManager* real = hwManager;
  hwManager = &recording;
  platformSetRebootAction([](int) {});
  reboot(BOOT_CLEAR);
  platformSetRebootAction(nullptr);
  hwManager = real;
  EXPECT_EQ((std::vector<std::string>{"a reboot 2", "b reboot 2"}), journal);
}

}  // namespace
