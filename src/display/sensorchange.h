// The display's handling of a sensor plugged into (topic 4) or pulled from (topic 5) a channel.
// Both run in the notifying channel task, beside the display task: they draw only through the
// toolkit, which serialises drawing with its display-list lock, and set or clear conditions;
// they never wait for the display task.
#pragma once

struct display_struct;

// The no-sensor condition goes, the window functions are set up again for the new sensor (the
// active window last), and a frame in the CCDF table format fed by the channel goes numeric for
// a sensor that cannot feed it.
void display_sensorConnected(display_struct* d, int channel);
// The no-sensor condition is shown, the first panel or full-width window showing the channel is
// closed (the CCDF graphs drop its curve), and the channel's measurement conditions go.
void display_sensorRemoved(display_struct* d, int channel);
