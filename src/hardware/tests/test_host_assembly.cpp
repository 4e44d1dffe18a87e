// The host processor assembly and its peripheral-bus FPGA over the simulated host board.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <atomic>
#include <thread>

#include "board/nvRam.h"
#include "board/updLib.h"
#include "framework/happenings.h"
#include "platform/bus.h"
#include "platform/files.h"
#include "platform/ticks.h"
#include "src/hardware/HostPUBCtrl.h"
#include "src/hardware/tests/hostFixture.h"

namespace {

// Hands image data to the assembly as the update commands' block read would.
class Host : public HostProcessorAssembly {
 public:
  using HostProcessorAssembly::HostProcessorAssembly;
  void Receive(const std::vector<unsigned char>& data, size_t from, size_t count) {
    ASSERT_NE(blockBuffer, nullptr);
    ASSERT_LE(count, blockBufferSize);
    std::memcpy(blockBuffer, data.data() + from, count);
    receivedCount = long(count);
  }
  void DeviceClear() { deviceClearFlag = true; }
  // Init, every block, done: the result of UpdateDone, or false at the first refusal.
  bool Update(int which, const std::vector<unsigned char>& data, long block, long* percent = nullptr) {
    if (UpdateInit(DiagUpdateImage(which), block, long(data.size())) != hap_OK) return false;
    for (size_t at = 0; at < data.size(); at += size_t(block)) {
      Receive(data, at, std::min(data.size() - at, size_t(block)));
      if (UpdateBlock(percent) != hap_OK) return false;
    }
    return UpdateDone(true);
  }
};

std::vector<unsigned char> bootTable() {
  unsigned char t[16];
  EXPECT_EQ(updTableGet(t), 0);
  return {t, t + 16};
}

std::vector<unsigned char> entry(UINT32 word) {
  return {UINT8(word >> 24), UINT8(word >> 16), UINT8(word >> 8), UINT8(word)};
}

class HostAssemblyTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    writeRecord("Host Processor", "Q7732-60001", "SN-ASSY-1", "MY00001234");
  }
  static void writeRecord(const char* name, const char* part, const char* assembly, const char* product) {
    char record[60] = {'I', 'N', 'F', 'O', 3};
    std::strncpy(record + 5, name, 40);
    std::strncpy(record + 46, part, 11);
    ASSERT_EQ(ppmcNvProjectWrite(record, 60, 0), 0);
    char serial[33] = {};
    std::strncpy(serial, assembly, 32);
    ASSERT_EQ(sysNvRamSet(serial, 32, NV_BOARD_SERIAL), 0);
    char text[33] = {};
    std::strncpy(text, product, 32);
    ASSERT_EQ(ppmcNvProductSerialNumberWrite(text, int(std::strlen(text) + 1)), 0);
  }
  LatchManager latches;
};

TEST_F(HostAssemblyTest, ComesUpWithItsFpgaAndIdentity) {
  Host host(&latches);
  EXPECT_EQ(host.GetHardwareStatus(), 4);
  EXPECT_TRUE(board->fpga().configured());
  EXPECT_EQ(host.GetName(), "Host Processor");  // the record's name
  const char* idn = nullptr;
  EXPECT_TRUE(host.GetIdn(idn));
  EXPECT_STREQ(idn, "Quantrel Technologies, Q7732A, MY00001234, X.???");
  const char* product = nullptr;
  EXPECT_TRUE(host.GetProductName(product));
  EXPECT_STREQ(product, "Quantrel Technologies Q7732A");
  std::string info;
  ASSERT_TRUE(host.GetInfo(&info));
  EXPECT_NE(info.find("Name,Host Processor,Part Number,Q7732-60001,Serial Number,SN-ASSY-1,Hardware Revision,00,"
                      "Product Model,Q7732A,Product Serial Number,MY00001234,Firmware Revision,"),
            std::string::npos)
      << info;
  std::string version;
  EXPECT_TRUE(host.GetVersionString(version, 2));
  EXPECT_EQ(version, "21");
  EXPECT_TRUE(host.GetVersionString(version, 1));
  EXPECT_EQ(version, "4.05.02");
  EXPECT_TRUE(host.GetVersionString(version, 0));   // the firmware revision
  EXPECT_EQ(version, "A2.06.01");
  version = "kept";
  EXPECT_FALSE(host.GetVersionString(version, 3));
  EXPECT_EQ(version, "kept");
  EXPECT_EQ(host.GetAppFlashBaseAddr(), 0xFF800000ul);
  EXPECT_EQ(host.GetSectorSize(), 65536);
}

TEST_F(HostAssemblyTest, FpgaThatRefusesItsBitstreamLeavesStatusOne) {
  board->fpga().setFault(sim::HostFpga::Fault::RejectCrc);
  LogCapture log;
  Host host(&latches);
  EXPECT_EQ(host.GetHardwareStatus(), 1);
  EXPECT_NE(log.text().find("HostPUBCtrl::LoadFPGA(): Failed to load the FPGA."), std::string::npos);
  // The register block of an unconfigured FPGA does not answer.
  const unsigned errors = busErrorCount();
  EXPECT_EQ(busRead16(0x4080000C), 0xFFFF);
  EXPECT_EQ(busErrorCount(), errors + 1);
}

TEST_F(HostAssemblyTest, WithoutTheBridgeNothingIsCreated) {
  board->bridge().unmap();
  Host host(&latches);
  EXPECT_EQ(host.GetHardwareStatus(), 0);
  EXPECT_FALSE(board->fpga().configured());
  const char* idn = nullptr;
  EXPECT_TRUE(host.GetIdn(idn));
  EXPECT_STREQ(idn, HostProcessorAssembly::emptyIdnCStr);
  std::string version;
  EXPECT_FALSE(host.GetVersionString(version, 2));
  EXPECT_FALSE(latches.SetActive("Host PUB ID Reg"));
}

TEST_F(HostAssemblyTest, RegistersAnswerOnlyOnceTheFpgaIsLoaded) {
  const unsigned errors = busErrorCount();
  EXPECT_EQ(busRead16(0x4080000C), 0xFFFF);
  EXPECT_EQ(busErrorCount(), errors + 1);
  HostPUBCtrl pub(&latches, 0x40000000);
  ASSERT_TRUE(pub.LoadFPGA());
  EXPECT_EQ(busRead16(0x4080000C), 0x0021);
  EXPECT_EQ(board->pub().directions(), 0);  // all pins inputs
  // The bus banks as the FPGA and the GPIB chip want them.
  EXPECT_EQ(sysEbcGet(0x06), 0x4009A000u);
  EXPECT_EQ(sysEbcGet(0x16), 0x028003C0u);
  EXPECT_EQ(sysFpgaEbcConfigGet(), 0x60098000u);
  EXPECT_EQ(sysFpgaEbcAccessGet(), 0x01000380u);
  EXPECT_EQ(sysEbcGet(0x23), 0xC0400000u);
  EXPECT_EQ(sysDcrRead(DCR_CPC0_CR0) & 0x00200000u, 0u);
  // The bitstream generated for the board.
  const std::vector<UINT8> payload = board->fpga().payload();
  ASSERT_EQ(payload.size(), 69973u - 12);
  EXPECT_EQ(std::string(payload.begin(), payload.begin() + 7), "XC2S50\n");
}

TEST_F(HostAssemblyTest, LatchHandlesReachTheFpgaRegisters) {
  HostPUBCtrl pub(&latches, 0x40000000);
  ASSERT_TRUE(pub.LoadFPGA());
  const char* names[] = {"Host PUB Input Reg",      "Host PUB Output Reg",     "Host PUB Pin Dir Reg",
                         "Host PUB DMA Mode Reg",   "Host PUB Int Enable Reg", "Host PUB Int Status Reg",
                         "Host PUB Int Polarity Reg", "Host PUB ID Reg",       "Host PUB Self Test Reg"};
  for (const char* n : names) EXPECT_TRUE(latches.SetActive(n)) << n;
  unsigned long long value = 1;
  ASSERT_TRUE(latches.SetActive("Host PUB Output Reg"));
  ASSERT_TRUE(latches.GetValue(value));
  EXPECT_EQ(value, 0u);  // the shadow before any write
  // Read-only: a write changes nothing.
  board->pub().setInterruptInput(2, true);
  ASSERT_TRUE(latches.SetActive("Host PUB Int Status Reg"));
  latches.SetValue(0);
  ASSERT_TRUE(latches.SetActive("Host PUB Input Reg"));
  latches.SetValue(0x7F);
  EXPECT_EQ(board->pub().outputs(), 0);
  // Only the field's 3 bits of the DMA mode register are written.
  ASSERT_TRUE(latches.SetActive("Host PUB DMA Mode Reg"));
  latches.SetValue(0xFF);
  EXPECT_EQ(busRead16(0x40800004), 0x0007);
  ASSERT_TRUE(latches.SetActive("Host PUB ID Reg"));
  ASSERT_TRUE(latches.GetValue(value));
  EXPECT_EQ(value, 0x21u);
}

TEST_F(HostAssemblyTest, SelfTestChecksTheOnChipRamSummaryWord) {
  Host host(&latches);
  EXPECT_TRUE(host.SelfTest());
  EXPECT_EQ(host.GetHardwareStatus(), 4);
  board->setRamSummaryWord(0x00000104);
  LogCapture log;
  EXPECT_FALSE(host.SelfTest());
  EXPECT_EQ(host.GetHardwareStatus(), 3);
  std::vector<Hardware::SelfTestEntry> entries;
  ASSERT_TRUE(host.GetSelfTestInfo(&entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].testName, "R7350");
  EXPECT_EQ(entries[0].text, "Summary word = 0x00000104");
  unsigned long word = 0;
  host.SelfTestInfo(&word);
  EXPECT_EQ(word, 0x104u);
  EXPECT_NE(log.text().find("On-chip RAM summary word non-zero: 0x00000104."), std::string::npos);
}

TEST_F(HostAssemblyTest, SerialNumberBufferBelongsToTheCallingTask) {
  Host host(&latches);
  const char* mine = host.GetSerialNumber();
  std::string other;
  std::thread t([&] {
    const char* theirs = host.GetSerialNumber();
    other = theirs;
    EXPECT_NE(theirs, mine);
  });
  t.join();
  EXPECT_STREQ(mine, "MY00001234");
  EXPECT_EQ(other, "MY00001234");
}

TEST_F(HostAssemblyTest, GpibAddressesAreZeroToThirty) {
  Host host(&latches);
  struct Case {
    unsigned char stored;
    unsigned char read;
    bool ok;
  };
  for (const Case& c : {Case{0, 0, true}, Case{30, 30, true}, Case{31, 15, false}, Case{32, 15, false}}) {
    char byte[1] = {char(c.stored)};
    ASSERT_EQ(ppmcNvGpibAdrWrite(byte, 1), 0);
    unsigned char address = 99;
    EXPECT_EQ(host.ReadGPIBAddress(&address), c.ok) << int(c.stored);
    EXPECT_EQ(address, c.read) << int(c.stored);
  }
  EXPECT_TRUE(host.WriteGPIBAddress(30));
  LogCapture log;
  EXPECT_FALSE(host.WriteGPIBAddress(31));
  EXPECT_NE(log.text().find("GPIB address 31 out of range 0 to 30."), std::string::npos);
  unsigned char address = 0;
  EXPECT_TRUE(host.ReadGPIBAddress(&address));
  EXPECT_EQ(address, 30);
}

// The cases of the boot settings, images and information record, each from a fresh board state.
TEST_F(HostAssemblyTest, BootSettingsImagesAndInformation) {
  struct Case {
    const char* name;
    std::function<bool(Host&)> act;
    bool result;
    const char* logged;  // "" when nothing in particular
    std::function<void(Host&)> check;
  };
  const auto none = [](Host&) {};
  const Case cases[] = {
      {"boot vector priority 16", [](Host& h) { return h.WriteBootVector(1, 16, 0); }, false,
       "HostProcessorAssembly::WriteBootVector(): Boot vector priority 16 out or range [0,15].", none},
      {"boot vector offset 0xFF0000", [](Host& h) { return h.WriteBootVector(0, 1, 0xFF0000); }, false,
       "HostProcessorAssembly::WriteBootVector(): Boot vector offset 0x00FF0000 out or range [0x00000000,0x00FEFFFF].",
       none},
      {"boot vector written and read", [](Host& h) { return h.WriteBootVector(3, 15, 0xFEFFFF); }, true, "",
       [](Host& h) {
         unsigned char priority = 0;
         unsigned long offset = 0;
         EXPECT_TRUE(h.ReadBootVector(3, &priority, &offset));
         EXPECT_EQ(priority, 15);
         EXPECT_EQ(offset, 0xFEFFFFul);
         EXPECT_FALSE(h.ReadBootVector(4, &priority, &offset));
       }},
      {"image 0 of 0x3E0000 bytes",
       [](Host& h) { return h.UpdateInit(DiagUpdateImage(0), 65536, 0x3E0000) == hap_OK && !h.UpdateDone(false); },
       true, "", none},
      {"image 0 of 0x3E0001 bytes", [](Host& h) { return h.UpdateInit(DiagUpdateImage(0), 65536, 0x3E0001) == hap_OK; },
       false, "HostProcessorAssembly::UpdateInit - not enough flash, images would overlap 0x3E0001 > 0x3E0000.", none},
      {"block size 32768", [](Host& h) { return h.UpdateInit(DiagUpdateImage(1), 32768, 0x20000) == hap_OK; }, false,
       "HostProcessorAssembly::UpdateInit - block is not sector aligned.", none},
      {"one block of any size", [](Host& h) { return h.Update(2, hostImage(0x8888), 0x8888); }, true, "", none},
      {"image 1", [](Host& h) { return h.Update(1, hostImage(0x800), 65536); }, true,
       "UpdateBlock: 65536 bytes at addr 0xffbe0000",
       [](Host&) {
         std::vector<unsigned char> expected = entry(0x01800000);
         for (UINT32 w : {0x02BE0000u, 0xFFFFFFFFu, 0xFFFFFFFFu}) {
           const auto e = entry(w);
           expected.insert(expected.end(), e.begin(), e.end());
         }
         EXPECT_EQ(bootTable(), expected);
       }},
      {"boot ROM of odd length", [](Host& h) { return h.Update(2, std::vector<unsigned char>(0x801, 0x5A), 0x801); },
       false, "HostProcessorAssembly::UpdateBlock - image 2 failed its check, nothing programmed.", none},
      {"boot ROM without an image header",
       [](Host& h) { return h.Update(2, std::vector<unsigned char>(0x800, 0x5A), 0x800); }, true, "", none},
      {"image 2", [](Host& h) { return h.Update(2, hostImage(0x1000), 65536); }, true,
       "UpdateBlock: 65536 bytes at addr 0xfffb0000",
       [](Host&) { EXPECT_EQ(bootTable(), std::vector<unsigned char>(16, 0xFF)); }},
      {"image 0 deletes the saved states",
       [](Host& h) {
         EXPECT_TRUE(h.CreateTFFS());
         EXPECT_EQ(h.Tffs()->CreateDirectory("/save"), OK);
         EXPECT_EQ(h.Tffs()->CreateDirectory("/save/state"), OK);
         const int fd = h.Tffs()->CreateFile("/save/state/01", 0644);
         ioClose(fd);
         return fd >= 0 && h.Update(0, hostImage(0x800), 65536);
       },
       true, "",
       [](Host& h) {
         struct stat st;
         EXPECT_NE(h.Tffs()->GetStat("/save/state", &st), OK);
         EXPECT_EQ(h.Tffs()->GetStat("/save", &st), OK);
         std::vector<unsigned char> table = bootTable();
         table.resize(4);
         EXPECT_EQ(table, entry(0x01800000));
       }},
      {"three values", [](Host& h) { return h.WriteInfo("a,b,c"); }, false,
       "HostProcessorAssembly::WriteInfo(): Incorrect number of values (expected 4, got 3).",
       [](Host& h) {
         const char* idn = nullptr;
         h.GetIdn(idn);
         EXPECT_STREQ(idn, "Quantrel Technologies, Q7732A, MY00001234, X.???");
       }},
      {"a 40-character model", [](Host& h) { return h.WriteInfo("Board,P-1," + std::string(40, 'M') + ",S-2"); },
       false, "HostProcessorAssembly::WriteInfo(): Product model EEPROM write failed.",
       [](Host&) {
         char record[61] = {};
         ASSERT_EQ(ppmcNvProjectRead(record, 60, 0), 0);
         EXPECT_STREQ(record + 5, "Board");  // the record was written first
         EXPECT_STREQ(record + 46, "P-1");
       }},
      {"four values", [](Host& h) { return h.WriteInfo("Board,P-1,Model,S-2"); }, true,
       "HostProcessorAssembly::WriteInfo(): Product serial number EEPROM write okay.",
       [](Host& h) {
         const char* idn = nullptr;
         h.GetIdn(idn);
         EXPECT_STREQ(idn, "Quantrel Technologies, Q7732A, S-2, X.???");
         EXPECT_EQ(h.GetName(), "Board");
       }},
      {"no information record",
       [](Host& h) {
         char blank[60] = {};
         EXPECT_EQ(ppmcNvProjectWrite(blank, 60, 0), 0);
         return h.ReadInfo();
       },
       false, "HostProcessorAssembly::ReadInfo(): Assembly information signature not present.",
       [](Host& h) {
         const char* idn = nullptr;
         EXPECT_TRUE(h.GetIdn(idn));
         EXPECT_STREQ(idn, HostProcessorAssembly::emptyIdnCStr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char blank[16];
    std::memset(blank, 0xFF, sizeof blank);
    ASSERT_EQ(updTableSet(blank), 0);
    writeRecord("Host Processor", "Q7732-60001", "SN-ASSY-1", "MY00001234");
    Host host(&latches);
    LogCapture log;
    EXPECT_EQ(c.act(host), c.result);
    if (*c.logged) {
      EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
    c.check(host);
  }
}

TEST_F(HostAssemblyTest, ImageIsCheckedWholeBeforeAnythingIsProgrammed) {
  unsigned char blank[16];
  std::memset(blank, 0xFF, sizeof blank);
  ASSERT_EQ(updTableSet(blank), 0);
  Host host(&latches);
  const std::vector<UINT8> before = board->flash().read(0x3E0000, 0x30000);
  std::vector<unsigned char> bad = hostImage(0x28000);
  bad[0x27000] ^= 0x40;  // in the last block
  long percent = -1;
  ASSERT_EQ(host.UpdateInit(DiagUpdateImage(1), 65536, long(bad.size())), hap_OK);
  host.Receive(bad, 0, 65536);
  EXPECT_EQ(host.UpdateBlock(&percent), hap_OK);
  EXPECT_EQ(percent, 0);
  host.Receive(bad, 65536, 65536);
  EXPECT_EQ(host.UpdateBlock(&percent), hap_OK);
  EXPECT_EQ(board->flash().erases(62), 0);  // nothing programmed while the image is incomplete
  LogCapture log;
  host.Receive(bad, 131072, bad.size() - 131072);
  EXPECT_EQ(host.UpdateBlock(&percent), hap_fail);
  EXPECT_NE(log.text().find("image 1 failed its check, nothing programmed"), std::string::npos);
  EXPECT_EQ(board->flash().read(0x3E0000, 0x30000), before);
  EXPECT_FALSE(host.UpdateDone(true));
  EXPECT_EQ(bootTable(), std::vector<unsigned char>(16, 0xFF));
}

TEST_F(HostAssemblyTest, WholeImageIsProgrammedWithFFPastItsData) {
  unsigned char blank[16];
  std::memset(blank, 0xFF, sizeof blank);
  ASSERT_EQ(updTableSet(blank), 0);
  Host host(&latches);
  const std::vector<unsigned char> data = hostImage(0x18010);
  long percent = 0;
  EXPECT_TRUE(host.Update(1, data, 65536, &percent));
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(board->flash().read(0x3E0000, data.size()), data);
  EXPECT_EQ(board->flash().read(0x3E0000 + data.size(), 0x30000 - data.size()),
            std::vector<UINT8>(0x30000 - data.size(), 0xFF));
  EXPECT_EQ(updFlashCodeValidate(0xFFBE0000), data.size());
}

TEST_F(HostAssemblyTest, UpdateRefusesMisuse) {
  Host host(&latches);
  LogCapture log;
  EXPECT_EQ(host.UpdateInit(DiagUpdateImage(3), 65536, 65536), hap_fail);
  EXPECT_NE(log.text().find("unknown host image (3)"), std::string::npos);
  EXPECT_EQ(host.UpdateBlock(nullptr), hap_fail);  // no buffer
  ASSERT_EQ(host.UpdateInit(DiagUpdateImage(1), 65536, 65536), hap_OK);
  EXPECT_EQ(host.UpdateInit(DiagUpdateImage(1), 65536, 65536), hap_fail);  // a buffer is still held
  EXPECT_NE(log.text().find("blockData is non-zero"), std::string::npos);
  // More data than the declared image.
  ASSERT_EQ(host.UpdateInit(DiagUpdateImage(1), 65536, 0x800), hap_OK);
  host.Receive(hostImage(0x801), 0, 0x801);
  EXPECT_EQ(host.UpdateBlock(nullptr), hap_fail);
  EXPECT_NE(log.text().find("more data than the image size (0x800)"), std::string::npos);
  // A device clear ends the update.
  ASSERT_EQ(host.UpdateInit(DiagUpdateImage(1), 65536, 0x800), hap_OK);
  host.Receive(hostImage(0x800), 0, 0x800);
  host.DeviceClear();
  EXPECT_EQ(host.UpdateBlock(nullptr), hap_fail);
  EXPECT_EQ(host.UpdateBlock(nullptr), hap_fail);  // the buffer is gone
  EXPECT_EQ(board->flash().erases(62), 0);
}

}  // namespace

namespace {

std::atomic<int> eraseTexts{0};

TEST_F(HostAssemblyTest, SecureEraseWaitsForTheVolumeLockAndHoldsItThroughout) {
  Host host(&latches);
  ASSERT_TRUE(host.CreateTFFS());
  TFFS* volume = host.Tffs();
  board->fsFlash().setWordNeverPrograms(0x100, true);  // fails early in sector 0
  eraseTexts = 0;
  ASSERT_EQ(volume->Lock(), OK);  // a file is open
  std::atomic<bool> finished{false};
  std::thread erase([&] {
    volume->SecureErase([](const char*) { ++eraseTexts; });
    finished = true;
  });
  for (int i = 0; i < 20; ++i) taskDelay(1);
  EXPECT_FALSE(finished.load());
  EXPECT_EQ(eraseTexts.load(), 0);
  ASSERT_EQ(volume->Unlock(), OK);
  erase.join();
  EXPECT_GT(eraseTexts.load(), 0);
  // Given back at the end, with the volume mounted.
  ASSERT_EQ(volume->Lock(), OK);
  EXPECT_EQ(volume->CreateDirectory("/after"), OK);
  EXPECT_EQ(volume->Unlock(), OK);
}

}  // namespace

namespace {

TEST_F(HostAssemblyTest, UsbNeedsRevisionTwoAndTheController) {
  struct Case {
    UINT16 configWord;
    bool usb;
  };
  for (const Case& c : {Case{0x4320, false}, Case{0x4322, true}, Case{0x4222, false}, Case{0x4323, true}}) {
    sim::HostBoard::Settings s = settings;
    s.configWord = c.configWord;
    rebuild(s);
    Host host(&latches);
    EXPECT_EQ(host.UsbPresent(), c.usb) << std::hex << c.configWord;
    SetC1PrintfLogThresholdLevel(2);
    LogCapture log;
    host.ShowInfo();
    const std::string text = log.text();
    EXPECT_NE(text.find(std::string("USB present:   ") + (c.configWord & 0x100 ? "YES" : "NO")), std::string::npos)
        << text;
    EXPECT_NE(text.find("Board rev:     " + std::to_string(c.configWord & 0xF)), std::string::npos) << text;
  }
}

}  // namespace
