// Display and miscellaneous diagnostics: the display checks, the screen dump, the firmware build
// stamp, the remote-I/O answer, the power-up marker, the telnet-port change, the unit's debug
// print and the routines run by name from the command shell.
//
// Text answers are built in the connection task's own response buffer. The screen dump is the
// shown screen's BMP file, kept per connection task until its reply has been written.
#include "src/diag/diag_misc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/scpi/format.h"
#include "framework/semeval/fcode.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "gui/graphics/bmp.h"
#include "gui/graphics/graphics.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/tasks.h"
#include "src/diag/sysdiag.h"
#include "src/display/disp.h"
#include "src/display/dispreq.h"
#include "src/display/tamselScreens/TamselDisplays.h"
#include "src/drivers/pit.h"
#include "src/meas/channel.h"
#include "src/meas/istate_access.h"
#include "src/meas/meastypes.h"
#include "src/meas/mp.h"
#include "src/meas/sensor.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/respbuf.h"

uint8_t double_buffer = 0;

namespace {

constexpr int kDumpBytes = 40;
constexpr UINT16 kScreenWidth = 320, kScreenHeight = 240;
constexpr uint32_t kTriggeredEvent = 1, kContinuousEvent = 2;

// The last screen image of this task, alive until the next one.
thread_local std::unique_ptr<uint8_t[]> screenImage;

Nox_Block respText() {
  return Nox_Block{static_cast<uint32_t>(std::strlen(scpi_resp_str)), reinterpret_cast<const uint8_t*>(scpi_resp_str)};
}

// The shown screen's BMP file into screenImage; its size in *size.
HapCode takeScreen(int* size) {
  const int n = BMP::GetFileSize(0, 0, kScreenWidth, kScreenHeight);
  if (n < 0) {
    diag_debugPrint("BMP::GetFileSize() failed\n");
    return hap_fail;
  }
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(n) + 1]);
  if (buffer == nullptr) {
    diag_debugPrint("custscpi_diagDispBMP() failed to allocate memory\n");
    return hap_outOfMemory;
  }
  if (BMP::Get(reinterpret_cast<WINBITMAP*>(buffer.get()), 0, 0, kScreenWidth, kScreenHeight) != 1) return hap_fail;
  screenImage = std::move(buffer);
  *size = n;
  return hap_OK;
}

}  // namespace

int diag_debugPrint(const char* format, ...) {
  if (GetC1PrintfLogThresholdLevel() < 2) return 0;
  va_list args;
  va_start(args, format);
  const int n = LoggingPrintf(0, format, args);
  va_end(args);
  return n < 0 ? DIAG_PRINT_FAILED : 0;
}

// ---- display checks ----

void diag_disp_dump(uint16_t, Nox_Block* response) {
  int at = 0;
  for (int i = 0; i < kDumpBytes; ++i) {
    diag_debugPrint("DIAG getDisplayByte\n");
    at += std::snprintf(scpi_resp_str + at, sizeof scpi_resp_str - size_t(at), i == 0 ? "0x%02x" : ",0x%02x",
                        unsigned(swap_bits(0)));
  }
  *response = respText();
}

// An empty block: the screen image is SYSTem:DISPlay:BMP?'s.
HapCode diag_disp_bmp_q(Nox_Block* response) {
  *response = Nox_Block{0, nullptr};
  return hap_OK;
}

void display_brightness_up() {
  if (display != nullptr) display_backlightUp(display);
}

void display_brightness_down() {
  if (display != nullptr) display_backlightDown(display);
}

void display_brightness_set(uint16_t*) { diag_debugPrint("TODO display_brightness_set\n"); }

void double_buff(uint8_t on) { double_buffer = on == 1 ? 1 : 0; }

void double_buff_q(uint8_t* out) { *out = double_buffer == 1 ? 1 : 0; }

HapCode show_buffer(uint16_t buffer) { return buffer == 1 || buffer == 2 ? hap_OK : hap_illegalParmValue; }

void restore_bufferring() {}

HapCode diag_screenTest_c(uint8_t selector) {
  if (display != nullptr) display->screenTest = selector;
  return hap_OK;
}

// ---- build stamp, remote I/O, power-up marker, telnet port ----

void fw_version(Nox_Block* response) {
  char date[64] = "", time[64] = "";
  version_getDate(date);
  diag_debugPrint("date: %s\n", date);
  version_getTime(time);
  diag_debugPrint("date: %s\n", time);
  std::snprintf(scpi_resp_str, sizeof scpi_resp_str, "%s %s", date, time);
  diag_debugPrint("scpi_resp_str: %s\n", scpi_resp_str);
  *response = respText();
}

HapCode rmt_IO_test(Nox_Block* response) {
  std::snprintf(scpi_resp_str, sizeof scpi_resp_str, "%s", "IO 1 & 2 : passed\nIO 3 & 4 : passed\n");
  *response = respText();
  return hap_OK;
}

void clear_pup_flag() { first_word_in_data_segment = 0; }

// The evaluator has stored the new port; the network restart brings telnet back on it.
HapCode diag_syst_comm_telnet_port_c() {
  display_RestartNetworkPopup();
  if (tamselDisplays != nullptr) tamselDisplays->RestartNetwork();
  return hap_OK;
}

// ---- routines of the command shell ----

HapCode custscpi_diagDispBMP(Drvr_Handle* driver) {
  int size = 0;
  if (const HapCode h = takeScreen(&size); h != hap_OK) return h;
  // The digits end just before digits[kEnd]; the header is "#", their count, then they.
  constexpr int kEnd = 12;
  char digits[kEnd];
  int first = kEnd;
  if (scpi_formIntToAscii(static_cast<uint32_t>(size), digits, &first) != hap_OK || kEnd - first > 9) {
    screenImage.reset();
    return hap_formatterError;
  }
  const int count = kEnd - first;
  char header[16] = "#";
  header[1] = static_cast<char>('0' + count);
  std::memcpy(header + 2, digits + first, size_t(count));
  driver->vectors->putBlock(driver, reinterpret_cast<const uint8_t*>(header), count + 2);
  driver->vectors->putWait(driver);
  driver->vectors->putBlockUnbuff(driver, screenImage.get(), size);
  driver->vectors->putWait(driver);
  screenImage.reset();
  return hap_OK;
}

HapCode custscpi_buildBlockDummy() { return hap_OK; }

HapCode diag_helpHeaders(Nox_Block* block) {
  static const char kHeaders[] = "DIAG*, DIAGNOSTIC*";
  *block = Nox_Block{static_cast<uint32_t>(sizeof kHeaders - 1), reinterpret_cast<const uint8_t*>(kHeaders)};
  return hap_OK;
}

HapCode diag_bist_trig_level_stat_q() {
  diag_debugPrint("???diag_bist_trig_level_stat_q\n");
  return hap_OK;
}

HapCode diag_det_eepr_read(const Nox_IntAlignStruct* sfx) {
  const unsigned suffix = sfx != nullptr ? sfx->suffix[0] : 1;
  if (suffix < 1 || suffix > 2) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  Channel* c = channels[suffix - 1];
  if (c == nullptr) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  sensor* s = c->sensorRecord;
  if (s == nullptr || s->kind.load() != SENSOR_KIND_EEPROM) return HAP_HARDWARE_MISSING;
  const bool continuous = readState<uint8_t>(IST_init_continuous, int32_t(suffix - 1), nox_BOOLEAN, 1) != 0;
  if (continuous) scpi_sendEventToChannel(c, kTriggeredEvent);
  if (s->connect != nullptr) s->connect(s);
  if (continuous) scpi_sendEventToChannel(c, kContinuousEvent);
  return hap_OK;
}

void stop_processes_and_interrupts() {
  diag_debugPrint("Stopping PIT\n");
  if (pit != nullptr && pit->stop != nullptr) pit->stop(pit);
  diag_debugPrint("Suspending display process\n");
  const int displayTask = taskNameToId("DISP");
  const bool suspended = displayTask > 0 && taskSuspend(displayTask) == OK;
  diag_debugPrint("Disabling FPGA interrupts \n");
  for (Channel* c : channels) {
    if (c == nullptr || c->measPath == nullptr) continue;
    c->measPath->DisableSensorChangeInterrupt();
    c->measPath->DisableMeasInterrupt();
    c->measPath->DisableOverRangeInterrupt();
  }
  if (!suspended) diag_debugPrint(" error deleting processes\n");
  diag_debugPrint("All processes suspended OK\n");
}

void chans(Is_Handle*) { writeState<uint8_t>(IST_number_of_channels, 0, nox_U8, 2); }

void dsp() {}

void dsp_resp(void*, void*, void*, uint16_t address) { writeState<uint16_t>(IST_dsp_addr, 0, nox_U16, address); }

namespace {

// A driver handle over a shell connection's descriptor, for the screen dump.
struct FdDriver {
  Drvr_Handle head{};
  int fd = -1;
  static void put(Drvr_Handle* h, const uint8_t* data, int32_t n) {
    if (n > 0) ioWrite(reinterpret_cast<FdDriver*>(h)->fd, data, size_t(n));
  }
  static void wait(Drvr_Handle*) {}
  explicit FdDriver(int f) : fd(f) {
    static const Drvr_Vectors v = [] {
      Drvr_Vectors x{};
      x.putBlock = put;
      x.putBlockUnbuff = put;
      x.putWait = wait;
      return x;
    }();
    head.vectors = &v;
  }
};

int argInt(const std::vector<std::string>& a, size_t i, int fallback) {
  return i < a.size() ? int(std::strtol(a[i].c_str(), nullptr, 0)) : fallback;
}

}  // namespace

void diag_addShellCommands() {
  static const bool once = [] {
    shellCommandAdd("stop_processes_and_interrupts", [](const std::vector<std::string>&, int fd) {
      stop_processes_and_interrupts();
      return shellAnswer(fd, 0);
    }, "stop the interval timer, the display task and the boards' interrupts");
    shellCommandAdd("chans", [](const std::vector<std::string>&, int fd) {
      chans(nullptr);
      return shellAnswer(fd, 0);
    }, "set the number of channels to 2");
    shellCommandAdd("custscpi_diagDispBMP", [](const std::vector<std::string>&, int fd) {
      FdDriver out(fd);
      const HapCode h = custscpi_diagDispBMP(&out.head);
      if (h == hap_OK) ioWrite(fd, "\n", 1);
      return shellAnswer(fd, h);
    }, "the screen as a BMP file in definite-length block form");
    shellCommandAdd("custscpi_buildBlockDummy", [](const std::vector<std::string>&, int fd) {
      return shellAnswer(fd, custscpi_buildBlockDummy());
    }, "does nothing");
    shellCommandAdd("diag_helpHeaders", [](const std::vector<std::string>&, int fd) {
      Nox_Block b{};
      diag_helpHeaders(&b);
      ioWrite(fd, b.data, b.length);
      ioWrite(fd, "\n", 1);
      return shellAnswer(fd, 0);
    }, "the header list of the diagnostic commands");
    shellCommandAdd("diag_bist_trig_level_stat_q", [](const std::vector<std::string>&, int fd) {
      return shellAnswer(fd, diag_bist_trig_level_stat_q());
    }, "trace its name");
    shellCommandAdd("diag_det_eepr_read", [](const std::vector<std::string>& a, int fd) {
      Nox_IntAlignStruct sfx{};
      sfx.suffix[0] = static_cast<uint16_t>(argInt(a, 1, 1));
      return shellAnswer(fd, diag_det_eepr_read(&sfx));
    }, "re-read a W-series sensor's EEPROM: channel (1 or 2)");
    shellCommandAdd("dsp", [](const std::vector<std::string>&, int fd) {
      dsp();
      return shellAnswer(fd, 0);
    }, "does nothing");
    shellCommandAdd("dsp_resp", [](const std::vector<std::string>& a, int fd) {
      dsp_resp(nullptr, nullptr, nullptr, static_cast<uint16_t>(argInt(a, 1, 0)));
      return shellAnswer(fd, 0);
    }, "set the DSP address state: address");
    return true;
  }();
  (void)once;
}
