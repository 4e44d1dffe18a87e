// The target debug agent. It is not offered: an unauthenticated remote debugger has no place on
// this platform, so starting it only logs that it is not available.
#pragma once

// Logs "usrWdbInit: the target debug agent is not available on this platform"; starts nothing.
void usrWdbInit();
