// The channel entries of the motherboard interrupt dispatch, kept apart from the motherboard's
// own types. Each is callable at interrupt level and never blocks; a channel or measurement path
// that does not exist is never dereferenced. They are weak references: a program built without
// the channels has none (null), and the dispatch then drains every source.
#pragma once
#include <cstdint>

namespace mbChannels {

// Hands a chop pair to the channel's CW processing; false when there is none to take it.
[[gnu::weak]] bool deliverChopData(int channel, uint32_t first, uint32_t second);
// Sends the channel task its sensor event; false when the channel does not exist.
[[gnu::weak]] bool sensorChange(int channel);
// Tells the channel's measurement path of an over-range; false when there is no path.
[[gnu::weak]] bool overRange(int channel);

}  // namespace mbChannels
