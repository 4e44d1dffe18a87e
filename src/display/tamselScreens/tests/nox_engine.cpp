// The stand-in engine's state and the wrappers' log of the widget fixture; the parameter groups'
// change signals are the front-panel task's own.
#include "gui/objects/tests/nox_fixture.h"

namespace noxtest {
StandInEngine engine;
WrapperLog wrapperLog;
}  // namespace noxtest
