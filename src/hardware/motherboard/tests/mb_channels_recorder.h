// The channel entries of the interrupt dispatch as the assembly's tests see them: every call is
// recorded in order; each channel is present or absent as the test sets it.
#pragma once
#include <string>
#include <vector>

namespace mbChannelsRecorder {

void reset();
void setPresent(int channel, bool present);
// Calls since the last take, as "chop A 1 2", "sensor A", "over-range B".
std::vector<std::string> take();

}  // namespace mbChannelsRecorder
