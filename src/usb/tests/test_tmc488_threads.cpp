#include "src/usb/tests/tmc488_fixture.h"
