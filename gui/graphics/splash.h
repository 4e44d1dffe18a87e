// The boot splash: a full-screen picture while the firmware starts, then a second picture with
// the start-up lines (serial number, language, "Initializing Hardware..."), and a status line
// that start-up code fills while the splash is visible. It draws with the LCD-controller library
// straight into the frame the controller shows, bypassing the display list; the display process
// hides it when it takes the screen over, after which nothing draws.
//
// The splash task "tSplashDisp" waits on splashDispSyncSemaphore twice: the front-panel assembly
// gives it when it has found its board (first picture), the hardware start-up once the hardware
// is up (second picture and the start-up lines). Each wait is bounded (splashSyncTimeoutTicks);
// a wait that expires ends the task without showing that picture.
//
// lockSem serialises the public operations between the splash task, the start-up code and the
// display process. Characters outside 32 to 127 have no glyph and are skipped.
#pragma once
#include "gui/graphics/splashFont.h"
#include "platform/semaphores.h"
#include "platform/vxtypes.h"

class Splash {
 public:
  // One text line's drawing state.
  struct str_info_t {
    const char* pText;  // advanced character by character while drawing
    UINT32 x, y;        // pen: top-left of the next character
    UINT32 fgColor;
    UINT32 bgColor;
    const SplashGlyph* pFont;
    UINT32 areaX, areaY;  // where each new text starts
    UINT32 areaHeight;    // the font's height
    UINT32 areaWidth;     // the most a text may take, in pixels
  };

  // Hidden; line1 at (117, 20) over colour 1, line2 at (117, 33) over colour 2, both 198 x 13
  // in colour 255.
  Splash();
  ~Splash();
  Splash(const Splash&) = delete;
  Splash& operator=(const Splash&) = delete;

  // The picture at (0, 0) with its palette; the splash becomes visible.
  void Show();
  void Show2();
  void Show2_1();
  // Invisible from now on; the screen is not touched.
  void Hide();
  // While visible: line1's area repainted and the text drawn in it.
  void UpdateStatusLine(const char* text);
  // While visible: the screen blanked (colour 0) from (x, y) to its right and bottom edges and
  // the text drawn with line2's colours at (x, y).
  void UpdateStatusLine2(const char* text, UINT32 x, UINT32 y);
  // The text from the pen on; a character is drawn only when the text up to and including it
  // fits areaWidth. The caller holds lockSem.
  void DrawString(str_info_t* info);
  // The character at pText, transparent, then the pen advanced by its width.
  void DrawChar(str_info_t* info);

  // isVisible, read under lockSem.
  bool visible();

  str_info_t line1;
  str_info_t line2;
  UINT32 isVisible;
  SEM_ID lockSem;

 private:
  void showImage(const UINT8* image);
};

// The one splash, made by startSplashDispProcess in the root task; null before.
extern Splash* splash;

// Pause after each picture (200 ticks, 2 s at 100 ticks a second) and the bound of each wait on
// splashDispSyncSemaphore (10 s). Settings, so tests keep them short.
extern int splashPauseTicks;
extern int splashSyncTimeoutTicks;

// UpdateStatusLine on the splash; nothing calls it.
void TestDrawStr(const char* text);
// Makes the splash (hidden) when there is none, creates splashDispSyncSemaphore empty and spawns
// "tSplashDisp" (priority 110). The task id, or the logger's result after a failed spawn.
int startSplashDispProcess();
// The splash task's body.
int splashDisplay_process();
