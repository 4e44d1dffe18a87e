#include "platform/wdbLib.h"

#include "platform/logger.h"

void usrWdbInit() { logMsg("usrWdbInit: the target debug agent is not available on this platform\n"); }
