// The USB trace history: a ring of the last 600 events of the USB stack, each with the 25 MHz
// time base, the recording task, a constant text and an optional 32-bit value.
//
// - hist_add and hist_addx record under the interrupt lock and may be called from tasks and from
//   interrupt routines alike. Texts are stored, not copied: only texts that live for the whole
//   run (literals) may be recorded.
// - hist_print writes the ring to standard output with the USB interrupts disabled. With stop
//   nonzero the calling task never returns: it sleeps one tick at a time for good (the
//   consistency stop of the USB layers).
#pragma once
#include <atomic>
#include <cstdint>

constexpr uint32_t HIST_SIZE = 600;
constexpr uint32_t HIST_NO_VALUE = 0xDEADBEEFu;

struct HistEntry {
  uint32_t timeUpper;
  uint32_t timeLower;
  uint32_t task;  // 0: recorded from interrupt context
  const char* text;
  uint32_t value;
};

extern HistEntry histbuf[HIST_SIZE];
extern uint32_t histidx;    // next entry to write
extern uint32_t histstart;  // oldest entry; the ring is empty when it equals histidx
extern uint32_t doHistory;  // recording on (nonzero) or off
// Tasks that stopped in hist_print(1) so far (diagnostics; a stopped task never returns).
extern std::atomic<uint32_t> histStopCount;

void hist_init();
void hist_add(const char* text);
void hist_addx(const char* text, uint32_t value);
void hist_print(int stop);

// Consistency stop of the USB layers: records the source and "assert failed,line" with the
// line, prints the history and halts the calling task.
void hist_assertStop(const char* source, int line);
#define USB_CHECK(source, cond) \
  do { if (!(cond)) hist_assertStop((source), __LINE__); } while (0)
