// The frequency step of a channel, shared by the channel's own frequency change and the SCPI
// frequency command.
#pragma once
#include <cstdint>

class Channel;

// The frequency cut to whole kHz, towards zero.
double frequency_toWholeKHz(double hz);
// Stores the frequency (whole kHz) in IST_conf_frequency and IST_meas_freq and, with a sensor,
// re-derives the offset-table correction, the sensor's own frequency tables or the user
// cal-factor correction. The tables event goes to the channel as a plain send from its own task,
// else with the handshake.
void frequency_applyCorrections(Channel* c, double hz, bool cfOn, uint16_t cfSel, bool fdoOn, uint16_t fdoSel,
                                bool fromChannelTask);
