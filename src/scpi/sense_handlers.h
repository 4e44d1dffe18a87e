// The SENSe handlers of the sensor connection road (declared with the wrappers) and the least of
// the cal-factor and offset table stores they use until the user tables are built.
#pragma once
#include <cstdint>

namespace nox_nb {
// Every table is empty (0 points); releasing a channel's table does nothing. Each logs its name
// once at level 1.
uint16_t cfTable_getSize(int index);
void cfTable_deallocateChannel(int channel, int index);
uint16_t fdoTable_getSize(int index);
void fdoTable_deallocateChannel(int channel, int index);
}  // namespace nox_nb
