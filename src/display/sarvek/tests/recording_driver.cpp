/*
 * Stands in for the display hardware by turning each driver call into one formatted line that
 * tests compare as text. install() fills a static table and calls its open slot, which points
 * display_driver at that table, and then clears the log so the open() line does not show up in
 * results. From there each slot goes through add(), and calls() returns a copy of the log. One
 * mutex covers the log and the queued character advances.
 */
#include "src/display/sarvek/tests/recording_driver.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// Guards callLog, advances and nextAdvance. It is not recursive, so nothing may call add() while
// holding it.
std::mutex logMutex;
std::vector<std::string> callLog;
std::vector<int> advances;
size_t nextAdvance = 0;
DisplayDriver table;

void add(const char* format, ...) __attribute__((format(printf, 1, 2)));
void add(const char* format, ...) {
  // A line is cut at 159 characters, so a long sample list from rGraph ends early in the log.
  char line[160];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  std::lock_guard<std::mutex> g(logMutex);
  callLog.emplace_back(line);
}

int rOpen() {
  add("open()");
  display_driver = &table;
  return 0;
}
void rClose() { add("close()"); }
UINT32 rOrigin() {
  add("get_display_origin()");
  return 0;
}
INT16 rDrawChar(INT16 x, INT16 y, UINT16 w) {
  add("drawChar(%d,%d,0x%04X)", x, y, w);
  // Taken only after add() has released the same mutex; the other order would lock it twice.
  std::lock_guard<std::mutex> g(logMutex);
  // With advances {5, 6} the first two calls return 5 and 6, and the third falls back to 8.
  return static_cast<INT16>(nextAdvance < advances.size() ? advances[nextAdvance++] : 8);
}
void rDrawDot(INT16 x, INT16 y, UINT8 c) { add("drawDot(%d,%d,%d)", x, y, c); }
void rDrawSegment(INT16 a, INT16 b, INT16 c, INT16 d) {
  add("drawSegment(%d,%d,%d,%d)", a, b, c, d);
}
void rFillBox(INT16 a, INT16 b, INT16 c, INT16 d, INT16 f) {
  add("fillBox(%d,%d,%d,%d,%d)", a, b, c, d, f);
}
void rClear(UINT16 c) { add("clearDisplay(%d)", c); }
void rPen(UINT8 c) {
  table.currentPen = c;
  add("selectPen(%d)", c);
}
void rBackground(UINT8 c) {
  table.currentBackground = c;
  add("selectBackground(%d)", c);
}
void rFont(UINT8 f) { add("selectFont(%d)", f); }
void rPlane(UINT8 p) { add("selectPlane(%d)", p); }
void rOriginSet(INT16 x, INT16 y) { add("setDrawOrigin(%d,%d)", x, y); }
void rOffset(INT16 x, INT16 y) { add("setDrawOffset(%d,%d)", x, y); }
void rDrawImage(const UINT16* p, INT16 w, INT16 h, INT16 d, INT16 n) {
  add("drawImage(%d,%d,%d,%d,first=0x%04X)", w, h, d, n, n > 0 ? p[0] : 0);
}
void rReadImage(UINT32 a, INT16 w, INT16 h, INT16 d, INT16 n) {
  add("readImage(0x%08X,%d,%d,%d,%d)", a, w, h, d, n);
}
void rGraph(const UINT16* s, INT16 n, INT32 step) {
  std::string samples;
  // Samples are logged as signed values, so the word 0xFFE7 reads as -25.
  for (int i = 0; i < n; ++i) samples += (i ? "," : "") + std::to_string(static_cast<INT16>(s[i]));
  add("drawGraphSamples(%d,0x%X,[%s])", n, static_cast<unsigned>(step), samples.c_str());
}
void rComplete() { add("drawingComplete()"); }
int rReady() {
  add("isDisplayReady()");
  return 1;
}
void rInit() { add("initDisplayDriver()"); }

}  // namespace

void RecordingDriver::install() {
  // Drops the pen and background an earlier test left in the table.
  table = DisplayDriver{};
  table.open = rOpen;
  table.close = rClose;
  table.get_display_origin = rOrigin;
  table.drawChar = rDrawChar;
  table.drawDot = rDrawDot;
  table.drawSegment = rDrawSegment;
  table.fillBox = rFillBox;
  table.clearDisplay = rClear;
  table.selectPen = rPen;
  table.selectBackground = rBackground;
  table.selectFont = rFont;
  table.selectPlane = rPlane;
  table.setDrawOrigin = rOriginSet;
  table.setDrawOffset = rOffset;
  table.drawImage = rDrawImage;
  table.readImage = rReadImage;
  table.drawGraphSamples = rGraph;
  table.drawingComplete = rComplete;
  table.isDisplayReady = rReady;
  table.initDisplayDriver = rInit;
  table.open();
  clear();
}

void RecordingDriver::uninstall() { display_driver = nullptr; }

std::vector<std::string> RecordingDriver::calls() {
  std::lock_guard<std::mutex> g(logMutex);
  return callLog;
}

// Also drops queued advances, so setAdvances() has to come after clear() or install().
void RecordingDriver::clear() {
  std::lock_guard<std::mutex> g(logMutex);
  callLog.clear();
  advances.clear();
  nextAdvance = 0;
}

void RecordingDriver::setAdvances(std::vector<int> a) {
  std::lock_guard<std::mutex> g(logMutex);
  advances = std::move(a);
  nextAdvance = 0;
}

void ensureDisplayMutex() {
  if (display_dl_sem == nullptr) display_dl_sem = semMCreate(SEM_Q_FIFO);
}
