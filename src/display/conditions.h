// Status conditions of the instrument and the annunciators. Any task raises or clears a
// condition (0 to 35, by channel; condition 9 by calculate window 0 to 3); a channel condition
// owns one bit of the active set, is reported to the SCPI status system when it changes, and the
// display task redraws one changed condition per cycle in the status strip, highest bit first.
// Other conditions put up, change or remove pop-ups, or go to the four calculate windows.
//
// Each change of the two bit sets (adding or removing a bit, taking the highest changed bit) is
// atomic. The annunciator step runs only in the display task.
#pragma once
#include <cstdint>

struct display_struct;

void display_setCondition(display_struct* d, int condition, int channel);
void display_clearCondition(display_struct* d, int condition, int channel);

// The display task's steps: the happening table at its start, one condition redraw per cycle,
// and the remote/local and interface-error indicators with the keyboard lock.
void display_initConditionTable();
void display_redrawOneCondition();
void display_annunciators();

// The two bit sets (for tests and the window items).
uint32_t display_activeConditions();
uint32_t display_changedConditions();
// The status-strip text of a condition bit ("" for bits without one).
const char* display_conditionText(int bit);
// Highest set bit of a 32-bit set, found by halving the search width; -1 for an empty set.
int display_highestBit(uint32_t set);
