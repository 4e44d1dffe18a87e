// The wrappers' log shared by the bound objects' fixtures.
#include "gui/objects/tests/nox_fixture.h"

namespace noxtest {
WrapperLog wrapperLog;
}  // namespace noxtest
