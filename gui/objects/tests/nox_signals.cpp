// The front-panel groups' change signals as the front-panel process provides them: mark the
// engine's display for redrawing when the engine is open, then couple the parameter's objects.
#include "gui/objects/tests/nox_fixture.h"

namespace noxtest {
StandInEngine engine;
WrapperLog wrapperLog;
}  // namespace noxtest

void istate_nvramFPGroupSignal(Is_Handle*, const Is_IdStruct* d) {
  if (noxtest::engine.open) noxtest::engine.updateFlags = 0x7f;
  doIstateCoupling(d);
}

void istate_ramFPGroupSignal(Is_Handle*, const Is_IdStruct* d) {
  if (noxtest::engine.open) noxtest::engine.updateFlags = 0x7f;
  doIstateCoupling(d);
}
