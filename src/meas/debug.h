// The measurement units' debug print: formats the message and hands it to the log only while the
// debug-log threshold is 2 or more. Returns 0, or 0x30011 when the log refuses the line.
#pragma once

int meas_debugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
