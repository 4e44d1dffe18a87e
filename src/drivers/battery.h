// The battery option. This instrument has no battery support: no battery task is started, so
// `battery` stays null and `battery_process_pid` 0 for the life of the program. Every user
// treats a null `battery` as "no battery fitted".
#pragma once

struct Battery_Tag;

extern Battery_Tag* const battery;
extern const int battery_process_pid;
