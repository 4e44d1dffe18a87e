// The least of the display object until the display task is built: display conditions are kept
// in a table per channel that tests read, redraw requests are counted. Any task may call these.
#pragma once
#include <atomic>
#include <cstdint>

namespace nox_nb {

struct Display {
  std::atomic<uint64_t> conditions[2];   // bit n: condition n shown for channel A / B
  std::atomic<uint32_t> refreshRequests;
  std::atomic<uint32_t> windowItemRequests[4];   // bit n: item n of the window to redraw
};

extern Display display;

void display_setCondition(Display* d, int condition, int channel);
void display_clearCondition(Display* d, int condition, int channel);
bool display_hasCondition(const Display* d, int condition, int channel);
void display_markRefresh(Display* d);
// Window 0..3, item 0..10; anything else is an assertion.
void display_requestWindowItemUpdate(Display* d, int window, int item);

}  // namespace nox_nb
