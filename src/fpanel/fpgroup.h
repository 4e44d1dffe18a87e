// The front-panel process's hold on the engine: the engine's handle, and the change signals of
// the front-panel parameter groups that the state vector's table names (declared with the table).
#pragma once

struct Fp2_Handle;

// The front-panel engine's control object once the instrument manager has opened it; null before.
extern Fp2_Handle* fp2Handle;
