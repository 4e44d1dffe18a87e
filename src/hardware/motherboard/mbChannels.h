// The channel entries of the motherboard interrupt dispatch, kept apart from the motherboard's
// own types. The measurement side installs its entries when it makes a channel; until a table is
// installed every entry answers false, and the dispatch then drains every source.
//
// Each entry is callable at interrupt level and never blocks; a channel or measurement path that
// does not exist is never dereferenced. Any task may install; a table is never freed (install one
// that lives for the rest of the program).
#pragma once
#include <cstdint>

namespace mbChannels {

struct Entries {
  // Hands a chop pair to the channel's CW processing; false when there is none to take it.
  bool (*deliverChopData)(int channel, uint32_t first, uint32_t second);
  // Sends the channel task its sensor event; false when the channel does not exist.
  bool (*sensorChange)(int channel);
  // Tells the channel's measurement path of an over-range; false when there is no path.
  bool (*overRange)(int channel);
};

// The table the entries below go to (null: none).
void install(const Entries* entries);

// The installed table's entries; false without one.
bool deliverChopData(int channel, uint32_t first, uint32_t second);
bool sensorChange(int channel);
bool overRange(int channel);

}  // namespace mbChannels
