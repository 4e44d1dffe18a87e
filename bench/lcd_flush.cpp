// One sarvek_flushSync of a busy screen (four windows of texts, a 230-point Y graph, frames)
// through the simulated LCD controller, timed in the same run as the same pass into a recording
// driver, and set against the display task's 100 ms cycle. A benchmark: it passes or fails
// nothing.
//
// usage: bench_lcd_flush [PASSES]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gui/graphics/fonts.h"
#include "gui/graphics/s1d13a04.h"
#include "platform/semaphores.h"
#include "sim/lcd/lcdController.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/sarvek/tests/recording_driver.h"

namespace {

void busyScreen() {
  static const char* const kTexts[] = {"-12.345 dBm", "Channel A", "Offset 0.00 dB",
                                       "Avg 1024", "Rel OFF", "Duty 50.0 %", "Ref 0 dBm",
                                       "\x1b&dBHOLD\x1b&d@", "Range AUTO", "Freq 50 MHz"};
  for (int w = 0; w < 4; ++w) {
    const INT16 win = sarvek_createWindow(1, static_cast<INT16>(4 + (w % 2) * 158),
                                          static_cast<INT16>(4 + (w / 2) * 118), 154, 114);
    sarvek_background(win, static_cast<INT16>(17 + w));
    for (int i = 0; i < 10; ++i) {
      const INT16 font = static_cast<INT16>(i % 3 == 0 ? 1 : (i % 3 == 1 ? 2 : 12));
      sarvek_drawTextFont(win, 4, static_cast<INT16>(4 + 10 * i), kTexts[i], LEFT_TOP, LEFT_TOP,
                          font);
    }
    drawVarFrame(win, 3);
  }
  const INT16 trace = sarvek_createWindow(1, 45, 60, 230, 120);
  sarvek_background(trace, 11);
  setWindowScale(trace, 230, 200);
  setWindowLeftBottom(trace, 0, -100);
  std::vector<INT32> s(230);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<INT32>(std::lround(90.0 * std::sin(static_cast<double>(i) / 12.0)));
  sarvek_pen(sarvek_drawGraphY(trace, s.data(), 230), 5);
  sarvek_drawFrame(trace);
}

double msPerPass(int passes) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) sarvek_flushSync();
  const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
  return d.count() / passes;
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::atoi(argv[1]) : 50;
  sim::LcdController lcd;
  if (lcd.map() != OK) return 1;
  display_dl_sem = semMCreate(SEM_Q_FIFO);
  display_cacheFonts(0);
  if (open_s1d13a04() != 0) return 1;
  sarvek_resetDisplay();
  busyScreen();
  msPerPass(2);  // warm up
  const double lcdMs = msPerPass(passes);
  RecordingDriver::install();
  const double recMs = msPerPass(passes);
  std::printf("flushSync of a busy screen: %.3f ms through the simulated controller, %.3f ms "
              "into a recording driver (ratio %.1f)\n",
              lcdMs, recMs, recMs > 0 ? lcdMs / recMs : 0.0);
  std::printf("share of the 100 ms display cycle: %.3f (target at most 0.1)\n", lcdMs / 100.0);
  return 0;
}
