// Console messages of the board-support code (driver failures). Never pass a password or other
// secret as an argument.
#pragma once

void boardLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
