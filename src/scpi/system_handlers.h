// The dotted-quad parser of the SYSTem:COMMunicate:LAN commands.
#pragma once
#include <cstdint>

#include "framework/happenings.h"
#include "framework/module.h"

// "a.b.c.d": 7 to 15 characters, four groups of 1 to 3 digits, each below 256. Replaces each
// of the three dots by a zero byte as it goes (also when it then refuses). hap_OK with the four
// octets (octet 1 leftmost), else HAP_INVALID_FORMAT with `octets` untouched.
HapCode syst_comms_parseIpv4(char* text, int32_t octets[4]);
