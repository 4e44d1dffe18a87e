// The display and miscellaneous diagnostics: the display dump and buffer commands, the build
// stamp, the remote-I/O answer, the power-up marker, the unit's debug print, and the screen dump
// in block form read from the simulated LCD controller.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/logging.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "gui/graphics/bmp.h"
#include "gui/graphics/tests/lcd_fixture.h"
#include "platform/shell.h"
#include "src/diag/diag_misc.h"
#include "src/diag/sysdiag.h"
#include "src/hardware/tests/log_capture.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

namespace {

std::string text(const Nox_Block& b) { return std::string(reinterpret_cast<const char*>(b.data), b.length); }

// Runs with the log threshold at `level`, then puts it back.
struct Threshold {
  int saved;
  explicit Threshold(int level) : saved(GetC1PrintfLogThresholdLevel()) { SetC1PrintfLogThresholdLevel(level); }
  ~Threshold() { SetC1PrintfLogThresholdLevel(saved); }
};

TEST(DiagMisc, DisplayDumpIsFortyZeroBytes) {
  Nox_Block b{};
  diag_disp_dump(123, &b);
  std::string expected = "0x00";
  for (int i = 1; i < 40; ++i) expected += ",0x00";
  EXPECT_EQ(text(b), expected);
}

TEST(DiagMisc, BufferCommands) {
  for (uint16_t buffer : {0, 3, 65535}) EXPECT_EQ(show_buffer(buffer), hap_illegalParmValue) << buffer;
  for (uint16_t buffer : {1, 2}) EXPECT_EQ(show_buffer(buffer), hap_OK) << buffer;
  struct Case {
    uint8_t set, reads;
  } cases[] = {{1, 1}, {2, 0}, {1, 1}, {0, 0}, {255, 0}};
  for (const Case& k : cases) {
    double_buff(k.set);
    uint8_t v = 7;
    double_buff_q(&v);
    EXPECT_EQ(v, k.reads) << int(k.set);
    EXPECT_EQ(double_buffer, k.reads);
  }
}

TEST(DiagMisc, FirmwareVersionIsTheBuildDateAndTime) {
  char date[64] = "", time[64] = "";
  version_getDate(date);
  version_getTime(time);
  ASSERT_GT(std::strlen(date), 0u);
  ASSERT_GT(std::strlen(time), 0u);
  Nox_Block b{};
  fw_version(&b);
  EXPECT_EQ(text(b), std::string(date) + " " + time);
  EXPECT_EQ(text(b).find('\n'), std::string::npos);
}

TEST(DiagMisc, RemoteIoTestAndPowerUpMarker) {
  Nox_Block b{};
  ASSERT_EQ(hap_OK, rmt_IO_test(&b));
  EXPECT_EQ(text(b), "IO 1 & 2 : passed\nIO 3 & 4 : passed\n");
  first_word_in_data_segment = 0x12345678;
  clear_pup_flag();
  EXPECT_EQ(first_word_in_data_segment, 0u);
}

// Text answers live in the connection task's own buffer: another task's answer does not change
// the one this task is about to send.
TEST(DiagMisc, TextAnswersAreThoseOfTheirOwnTask) {
  Nox_Block mine{};
  ASSERT_EQ(hap_OK, rmt_IO_test(&mine));
  std::thread other([] {
    Nox_Block b{};
    diag_disp_dump(0, &b);
  });
  other.join();
  EXPECT_EQ(text(mine), "IO 1 & 2 : passed\nIO 3 & 4 : passed\n");
}

TEST(DiagMisc, DebugPrintLogsOnlyFromThresholdTwo) {
  for (int level : {0, 1, 2, 3}) {
    Threshold t(level);
    LogCapture log;
    EXPECT_EQ(diag_debugPrint("diag print at %d\n", level), 0);
    const std::string got = log.text();
    EXPECT_EQ(got.find("diag print at " + std::to_string(level)) != std::string::npos, level >= 2) << level << got;
  }
  {
    Threshold t(2);
    LogCapture log;
    EXPECT_EQ(hap_OK, bist_display_test(2, 0, se_dtDef));
    EXPECT_EQ(bist_display_test(4, 0, se_dtDef), hap_illegalParmValue);
    EXPECT_EQ(bist_display_test(0, 0, se_dtDef), hap_illegalParmValue);
    EXPECT_NE(log.text().find("BIST: display test NO Longer valid2"), std::string::npos);
  }
}

// The reply stream of a driver: every piece with how it was written.
struct Reply {
  Drvr_Handle head{};
  std::string buffered, unbuffered;
  int waits = 0;
  std::vector<char> order;
  static Reply* of(Drvr_Handle* h) { return reinterpret_cast<Reply*>(h); }
  Reply() {
    static const Drvr_Vectors v = [] {
      Drvr_Vectors x{};
      x.putBlock = [](Drvr_Handle* h, const uint8_t* d, int32_t n) {
        of(h)->buffered.append(reinterpret_cast<const char*>(d), size_t(n));
        of(h)->order.push_back('b');
      };
      x.putBlockUnbuff = [](Drvr_Handle* h, const uint8_t* d, int32_t n) {
        of(h)->unbuffered.append(reinterpret_cast<const char*>(d), size_t(n));
        of(h)->order.push_back('u');
      };
      x.putWait = [](Drvr_Handle* h) {
        ++of(h)->waits;
        of(h)->order.push_back('w');
      };
      return x;
    }();
    head.vectors = &v;
  }
};

class DiagScreen : public LcdFixture {};

TEST_F(DiagScreen, ScreenDumpIsTheShownFramesBmpInBlockForm) {
  openAndReset();
  ASSERT_FALSE(HasFatalFailure());
  const int size = BMP::GetFileSize(0, 0, 320, 240);
  ASSERT_EQ(size, 77878);
  std::vector<UINT8> direct(static_cast<size_t>(size));
  ASSERT_EQ(1, BMP::Get(reinterpret_cast<WINBITMAP*>(direct.data()), 0, 0, 320, 240));

  Reply r;
  ASSERT_EQ(hap_OK, custscpi_diagDispBMP(&r.head));
  EXPECT_EQ(r.buffered, "#577878");
  EXPECT_EQ(r.unbuffered.size(), 77878u);
  EXPECT_EQ(r.unbuffered.substr(0, 2), "BM");
  EXPECT_EQ(r.unbuffered, std::string(direct.begin(), direct.end()));
  EXPECT_EQ(r.order, (std::vector<char>{'b', 'w', 'u', 'w'}));

  // DIAG:DISP:BMP? answers an empty block, even with a screen shown.
  Nox_Block b{1, reinterpret_cast<const uint8_t*>("x")};
  ASSERT_EQ(hap_OK, diag_disp_bmp_q(&b));
  EXPECT_EQ(b.length, 0u);
}

TEST(DiagMisc, ShellRoutines) {
  diag_addShellCommands();
  diag_addShellCommands();   // a second registration changes nothing
  Nox_Block b{};
  ASSERT_EQ(hap_OK, diag_helpHeaders(&b));
  EXPECT_EQ(text(b), "DIAG*, DIAGNOSTIC*");
  EXPECT_EQ(hap_OK, custscpi_buildBlockDummy());
  Threshold t(2);
  LogCapture log;
  EXPECT_EQ(hap_OK, diag_bist_trig_level_stat_q());
  EXPECT_NE(log.text().find("???diag_bist_trig_level_stat_q"), std::string::npos);
}

}  // namespace
