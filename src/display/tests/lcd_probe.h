// What display tests read off the simulated LCD: the frame on the glass, a node's box and where a
// text's glyphs stand in a colour; and the display task started as the root and front-panel tasks
// start it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "framework/memmgr.h"
#include "manager/NoxManager.h"
#include "gui/graphics/fonts.h"
#include "platform/semaphores.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "sim/lcd/lcdController.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/sarvek/display.h"
#include "src/display/wndformat.h"
#include "src/hardware/splashSync.h"
#include "src/main/startup.h"

namespace lcdprobe {

constexpr int kWidth = 320, kHeight = 240;

using Frame = std::vector<UINT8>;
struct Box {
  int x, y, w, h;
};

// The colour indices on the glass once two refreshes have shown what was drawn before the call.
inline Frame shown(sim::LcdController& lcd) {
  lcd.waitRefresh();
  lcd.waitRefresh();
  return lcd.shownIndices();
}
inline UINT8 at(const Frame& f, int x, int y) { return f[static_cast<size_t>(y) * kWidth + x]; }
inline Box boxOf(INT16 tag) {
  const DsNode* n = &dsNodePool[tag];
  return {n->x, n->y, n->dx, n->dy};
}

// Top-left of the first place inside `r` where every ink pixel of `text` in `font` has colour
// `ink` (with `exact`, and no other pixel of the text's extent has it), or {-1, -1}; also -1 for a
// character the font lacks.
inline std::pair<int, int> findText(const Frame& f, Box r, const char* text, int font, UINT8 ink,
                                    bool exact = false) {
  const FontRecord* fr = fontTable[font];
  const StoredFont* sf = initialFontTable[font];
  std::vector<std::pair<int, int>> pixels;
  int pen = 0, minX = 1 << 20, minY = 1 << 20, maxX = -(1 << 20), maxY = -(1 << 20);
  for (const char* c = text; *c; ++c) {
    const unsigned idx = static_cast<unsigned char>(*c) - fr->firstChar;
    if (static_cast<unsigned char>(*c) < fr->firstChar || idx >= fr->glyphCount) return {-1, -1};
    const FontGlyph& g = sf->glyphs[idx];
    const UINT8* bits = sf->bitmaps + g.bitmapOffset;
    for (int row = 0; row < g.height; ++row)
      for (int col = 0; col < g.width; ++col) {
        const int bit = row * g.width + col;
        if (bits[bit / 8] & (0x80 >> (bit % 8))) {
          const int x = pen + g.xOffset + col;
          const int y = -(g.yOffset + g.height - 1 - row);
          pixels.push_back({x, y});
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
      }
    pen += g.advance;
  }
  for (auto& p : pixels) p.first -= minX, p.second -= minY;
  const int w = maxX - minX + 1, h = maxY - minY + 1;
  for (int y = r.y; y + h <= r.y + r.h && y + h <= kHeight; ++y)
    for (int x = r.x; x + w <= r.x + r.w && x + w <= kWidth; ++x) {
      bool ok = true;
      for (auto& p : pixels)
        if (at(f, x + p.first, y + p.second) != ink) {
          ok = false;
          break;
        }
      if (!ok) continue;
      if (!exact) return {x, y};
      int inkCount = 0;
      for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) inkCount += at(f, xx, yy) == ink;
      if (inkCount == static_cast<int>(pixels.size())) return {x, y};
    }
  return {-1, -1};
}
inline bool shows(const Frame& f, Box r, const char* text, int font, UINT8 ink) {
  return findText(f, r, text, font, ink).first >= 0;
}

// "DISP" spawned as the root task does, waited for, and the display object made and initialised
// as the front-panel task does on the LCD the program has mapped, with a splash that never
// releases the panel (given up after `splashTicks`). The task then waits for its start event and
// lives until the program ends (stopDisplay ends it first).
inline void startDisplayTask(int& task, int splashTicks) {
  task = taskSpawnFn("DISP", 160, 0, 9000, [] { display_process(); });
  ASSERT_NE(task, ERROR);
  display_process_pid = task;
  ASSERT_EQ(semTake(processReadySemaphore, 10 * sysClkRateGet()), OK);
  splashDispSyncSemaphore = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  displaySplashSyncTimeoutTicks = splashTicks;
  display_struct* d = display_create(memMgrHandle);
  ASSERT_NE(d, nullptr);
  display = d;
  d->initialise(d);
}

// The same on a new LCD, which lives until the program ends.
inline void startDisplay(sim::LcdController*& lcd, int& task, int splashTicks) {
  lcd = new sim::LcdController;
  ASSERT_EQ(lcd->map(), OK);
  startDisplayTask(task, splashTicks);
}

// Ends the display task before the program's static objects go.
inline void stopDisplay(int& task) {
  if (task > 0 && taskIdVerify(task) == OK) {
    taskDelete(task);
    taskWaitEnd(task, 2 * sysClkRateGet());
  }
  task = 0;
}

// Waits until the running display task has drawn `n` more cycles (at most 30 s: a loaded
// machine's first cycles draw every window).
inline void waitCycles(uint32_t n) {
  const uint32_t target = displayCycles.load() + n;
  for (int i = 0; i < 6000 && displayCycles.load() < target; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(displayCycles.load(), target) << "the display task runs";
}

// Stops the display task in its wait between cycles (suspended anywhere else it could hold the
// layout lock a test's own call then waits for).
inline void holdDisplay(int task) {
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(taskSuspend(task), OK);
    if (displayBetweenCycles.load()) return;
    ASSERT_EQ(taskResume(task), OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  FAIL() << "the display task never came to its wait";
}

// Hands the menus a handle (or none): the display task's cycle reads it under the layout lock.
inline void useMenus(Fp2_MenuHandle* handle) {
  DisplayLayoutGuard layout;
  menuHandle = handle;
}

}  // namespace lcdprobe
