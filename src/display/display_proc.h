// The display task "DISP": waits for the root task's start event, then wakes every 100 ms, takes
// its pending event bits without waiting, handles them in a fixed order (pop-ups, reset
// hand-shake, gate results, the four measurement windows, traces, frequency information,
// battery), does its per-cycle work and renders the display list, unless the QR-code screen is
// shown. The display observer turns channel and calculate notifications into its event bits.
#pragma once
#include <atomic>
#include <cstdint>

struct display_struct;
struct observer;
struct subject;

constexpr uint32_t WINDOW0_EVENT = 0x0001;
constexpr uint32_t WINDOW1_EVENT = 0x0002;
constexpr uint32_t START_EVENT = 0x0004;
constexpr uint32_t POPUP_EVENT = 0x0008;
constexpr uint32_t FREQ_INFO_A_EVENT = 0x0010;
constexpr uint32_t FREQ_INFO_B_EVENT = 0x0020;
constexpr uint32_t WINDOW2_EVENT = 0x0040;
constexpr uint32_t WINDOW3_EVENT = 0x0080;
constexpr uint32_t RESET_EVENT = 0x0100;
constexpr uint32_t TRACE_A_EVENT = 0x0200;
constexpr uint32_t TRACE_B_EVENT = 0x0400;
constexpr uint32_t GATE_RESULTS_A_EVENT = 0x0800;
constexpr uint32_t GATE_RESULTS_B_EVENT = 0x1000;
constexpr uint32_t UNUSED_EVENT = 0x2000;
constexpr uint32_t BATTERY_EVENT = 0x4000;
constexpr uint32_t DISPLAY_EVENT_MASK = 0x7FFF;

// Work deferred while a pop-up was shown; the pop-up clear step performs it.
extern std::atomic<uint8_t> freqInfoDeferredA;
extern std::atomic<uint8_t> freqInfoDeferredB;
extern std::atomic<uint8_t> batteryDeferred;

// Ticks of one cycle's wait: the clock rate / 10 unless set (tests choose their own).
extern std::atomic<int> displayCycleTicks;
// Cycles the task has completed (tests wait on it).
extern std::atomic<uint32_t> displayCycles;
// The task is in its wait between two cycles, holding nothing (tests stop it there).
extern std::atomic<bool> displayBetweenCycles;

int display_sendSignal(uint32_t events);
int display_process();
// One cycle's work after its wait (the task's loop body).
void display_cycle(uint32_t events);
void display_dispatch(uint32_t events);
int display_observerUpdate(observer* self, subject* from, uint32_t topic, void* data);
void display_observerAttach(display_struct* d);
// The display object's parameter observers are attached again (after a reset).
void display_attachObservers();
bool display_isSelectedInFrame(int frame);
// Fast mode: either channel's speed is 2.
bool display_fastMode();
// The frequency information of each calculate window fed by the channel.
void display_freqInfoForChannel(int channel);
void display_batteryUpdate();
// The per-cycle poll step: one pending condition redrawn, the windows' pending conditions shown.
void display_poll();
// The initial soft-key column text of both channels (at most 260 characters).
void display_buildInitialColumnText(char* out, int size);
