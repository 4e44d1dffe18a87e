// The CCDF table windows: the expanded table in the measurement area, with the host window of
// the small CCDF panel below it, and the full-screen table. Each shows, for one channel, the
// power above average that the signal exceeds with probability 10 % down to 0.0001 %, and the
// CCDF run/stop symbol.
//
// show and hide run in the front-panel or the display task, update in the display task; the
// results come from the channel's CCDF object under its own lock. The visible flag and the
// channel, which the display task reads while another task shows or hides a table, are atomics;
// the nodes are changed under the toolkit's own lock.
#pragma once
#include <atomic>
#include <cstdint>

struct dataEntryWnd;

constexpr int CCDF_TABLE_ROWS = 6;

struct ccdfTableExpWnd {
  dataEntryWnd* grid;
  std::atomic<uint8_t> visible;
  std::atomic<uint32_t> channel;
  int16_t window;
  int16_t runStopSymbol;
  int16_t channelLetter;
  int16_t tableLines;
  int16_t labels[CCDF_TABLE_ROWS];
  int16_t values[CCDF_TABLE_ROWS];
  void (*init)(ccdfTableExpWnd* w);
  void (*show)(ccdfTableExpWnd* w, int channel);
  void (*hide)(ccdfTableExpWnd* w, int restore);
  void (*update)(ccdfTableExpWnd* w);
};

struct ccdfTableFullWnd {
  std::atomic<uint8_t> visible;
  std::atomic<uint32_t> channel;
  int16_t window;
  int16_t runStopSymbol;
  int16_t channelLetter;
  int16_t tableLines;
  int16_t labels[CCDF_TABLE_ROWS];
  int16_t values[CCDF_TABLE_ROWS];
  void (*init)(ccdfTableFullWnd* w);
  void (*show)(ccdfTableFullWnd* w, int channel);
  void (*hide)(ccdfTableFullWnd* w, int restore);
  void (*update)(ccdfTableFullWnd* w);
};

// The host window of the small CCDF panel, made by the expanded table's init.
extern int16_t smallCCDFWindow;

ccdfTableExpWnd* ccdfTableExpWnd_create();
void ccdfTableExpWnd_delete(ccdfTableExpWnd* w);
ccdfTableFullWnd* ccdfTableFullWnd_create();
void ccdfTableFullWnd_delete(ccdfTableFullWnd* w);

// The run/stop symbols of the visible table windows brought up to date from their channel's
// acquisition mode and trigger state, as their show sets them.
void ccdfTables_refreshRunStop();
// The CCDF run state of a channel changed: the visible table windows showing it show "!"
// (running) or "(" (stopped); the expanded one also tells the small panel.
void ccdfTables_runStateChanged(int channel, bool running);
