// The measurement start-up task "INIT" (measurement_init_process, declared with the channel).
#pragma once

// Whether measurement board 0 or 1 is fitted: by default, whether the hardware manager has its
// acquisition controller. Programs that run the channels without acquisition boards replace it
// before INIT starts.
extern bool (*measurement_boardFitted)(int board);
