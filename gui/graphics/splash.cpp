/*
 * Runs the boot splash in a task of its own and draws its pictures and text straight into the
 * shown frame. startSplashDispProcess makes the Splash object and the semaphore before it spawns
 * the task, because the task uses both without checking them. The task alternates between waiting
 * for a signal and showing a picture, and start-up code can add status text through TestDrawStr.
 * One lock covers the visibility flag and the drawing, so text that arrives while the splash is
 * hidden is dropped.
 */
#include "gui/graphics/splash.h"

#include <cstring>

#include "board/nvRam.h"
#include "framework/logging.h"
#include "gui/graphics/bmp.h"
#include "gui/graphics/splashImages.h"
#include "platform/lcdhal.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/hardware/TFFS.h"
#include "src/hardware/splashSync.h"

Splash* splash = nullptr;
int splashPauseTicks = 200;
int splashSyncTimeoutTicks = 1000;

namespace {

constexpr int kSplashPriority = 110;
constexpr int kSplashStack = 2000;

// The start position is stored twice because drawing moves x, while areaX and areaY keep where the
// line begins.
Splash::str_info_t lineInfo(UINT32 bg, UINT32 areaY) {
  Splash::str_info_t s{};
  s.pText = nullptr;
  s.x = 117;
  s.y = areaY;
  s.fgColor = 255;
  s.bgColor = bg;
  s.pFont = splashFont;
  s.areaX = 117;
  s.areaY = areaY;
  s.areaHeight = 13;
  s.areaWidth = 198;
  return s;
}

void fillShown(UINT32 x, UINT32 y, UINT32 w, UINT32 h, UINT32 colour) {
  const UINT32 pw = GetPanelWidth(), ph = GetPanelHeight();
  if (x >= pw || y >= ph || w == 0 || h == 0) return;
  // Clips by the space left over, which cannot wrap since x and y were checked first.
  // UpdateStatusLine2 relies on it: 320 x 240 asked for at (0, 90) becomes 320 x 150.
  if (w > pw - x) w = pw - x;
  if (h > ph - y) h = ph - y;
  BltInfo q{};
  q.dstX = static_cast<UINT16>(x);
  q.dstY = static_cast<UINT16>(y);
  q.width = static_cast<UINT16>(w);
  q.height = static_cast<UINT16>(h);
  q.fgColor = colour;
  q.dstOffset = GetStartAddress();
  SolidFillBlt(&q);
}

const SplashGlyph* glyphOf(const Splash::str_info_t* info, char c) {
  const int code = static_cast<unsigned char>(c);
  if (code < SPLASH_FIRST_CHAR || code >= SPLASH_FIRST_CHAR + SPLASH_GLYPHS) return nullptr;
  // The table starts at code 32, so 'A', code 65, is entry 33.
  return &info->pFont[code - SPLASH_FIRST_CHAR];
}

// Takes the start signal; false when it did not come in time.
bool awaitSync(const char* what) {
  if (semTake(splashDispSyncSemaphore, splashSyncTimeoutTicks) == OK) return true;
  corvid1_printf(1, "splashDisplay_process: no signal for the %s, splash ended.\n", what);
  return false;
}

}  // namespace

// The lock is created full so that the first operation gets through. It is a binary semaphore, so
// a method holding it must not call another one that takes it, or the task blocks on itself.
Splash::Splash()
    : line1(lineInfo(1, 20)),
      line2(lineInfo(2, 33)),
      isVisible(0),
      lockSem(semBCreate(SEM_Q_FIFO, SEM_FULL)) {}

Splash::~Splash() { semDelete(lockSem); }

void Splash::showImage(const UINT8* image) {
  semTake(lockSem, WAIT_FOREVER);
  BMP::Show(image, 0, 0);
  isVisible = 1;
  semGive(lockSem);
}

void Splash::Show() { showImage(splashImage1); }
void Splash::Show2() { showImage(splashImage2); }
void Splash::Show2_1() { showImage(splashImage3); }

void Splash::Hide() {
  semTake(lockSem, WAIT_FOREVER);
  isVisible = 0;
  semGive(lockSem);
}

bool Splash::visible() {
  semTake(lockSem, WAIT_FOREVER);
  const bool shown = isVisible != 0;
  semGive(lockSem);
  return shown;
}

void Splash::UpdateStatusLine(const char* text) {
  semTake(lockSem, WAIT_FOREVER);
  if (isVisible != 0) {
    fillShown(line1.areaX, line1.areaY, line1.areaWidth, line1.areaHeight, line1.bgColor);
    // DrawString leaves the pen behind the last character, so each new text has to start from the
    // area's corner again.
    line1.x = line1.areaX;
    line1.y = line1.areaY;
    line1.pText = text;
    DrawString(&line1);
  }
  semGive(lockSem);
}

void Splash::UpdateStatusLine2(const char* text, UINT32 x, UINT32 y) {
  semTake(lockSem, WAIT_FOREVER);
  if (isVisible != 0) {
    // The wipe reaches the bottom of the screen, so several lines must be written from top to
    // bottom. Writing at row 90 after row 105 would erase the lower line.
    fillShown(x, y, 320, 240, 0);
    line2.x = x;
    line2.y = y;
    line2.pText = text;
    DrawString(&line2);
  }
  semGive(lockSem);
}

void Splash::DrawString(str_info_t* info) {
  if (info->pText == nullptr) return;
  UINT32 used = 0;
  while (*info->pText != '\0') {
    const SplashGlyph* g = glyphOf(info, *info->pText);
    if (g != nullptr) {
      // The width is added before drawing, so no character is cut: at 12 pixels each, 16
      // characters take 192 of the 198 pixels and the 17th ends the text.
      used += g->width;
      if (used > info->areaWidth) break;
      DrawChar(info);
    }
    ++info->pText;
  }
}

void Splash::DrawChar(str_info_t* info) {
  const SplashGlyph* g = glyphOf(info, *info->pText);
  if (g == nullptr) return;
  BltInfo q{};
  q.dstX = static_cast<UINT16>(info->x);
  q.dstY = static_cast<UINT16>(info->y);
  q.width = g->width;
  q.height = g->height;
  q.dstOffset = GetStartAddress();
  q.fgColor = info->fgColor;
  q.bgColor = info->bgColor;
  q.transparent = 1;
  const int stride = ((g->width + 7) / 8 + 1) & ~1;
  ColorExpandBlt(&q, reinterpret_cast<const UINT8*>(g->bits), stride);
  // Only the pen moves here; DrawString advances pText.
  info->x += g->width;
}

void TestDrawStr(const char* text) {
  if (splash != nullptr) splash->UpdateStatusLine(text);
}

int splashDisplay_process() {
  if (!awaitSync("first picture")) return 0;
  splash->Show();
  taskDelay(splashPauseTicks);
  if (!awaitSync("start-up lines")) return 0;
  splash->Show2();
  char serial[33];
  std::memset(serial, 0, sizeof serial);
  // The buffer is zeroed and one byte longer than the read, so the text stays terminated at the
  // full 32 characters. With the 15-character label the line needs at most 48 of its 64 bytes.
  ppmcNvProductSerialNumberRead(serial, 32);
  char line[64];
  std::strcpy(line, "Serial Number: ");
  std::strcat(line, serial);
  splash->UpdateStatusLine2(line, 0, 90);
  splash->UpdateStatusLine2("Language: Default(SCPI)", 0, 105);
  splash->UpdateStatusLine2("Initializing Hardware...", 0, 140);
  taskDelay(splashPauseTicks);
  // Given only after the lines are drawn and the pause is over, for whoever takes the semaphore
  // next. The task then suspends itself instead of ending.
  semGive(splashDispSyncSemaphore);
  taskSuspend(0);
  return 0;
}

int startSplashDispProcess() {
  if (splash == nullptr) splash = new Splash;
  tffs_setStatusLine(TestDrawStr);
  splashDispSyncSemaphore = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
  const int tid = taskSpawnFn("tSplashDisp", kSplashPriority, 0, kSplashStack,
                              [] { splashDisplay_process(); });
  if (tid == ERROR)
    return corvid1_printf(1, "startSplashDispProcess: Failed to spawn splash disp task!\n");
  return tid;
}
