// Debug console: named commands typed on a console (stdin, or a loopback TCP port), off unless
// started. Each line is "name arg arg ...". The command's output goes to the descriptor given:
// while it runs, that descriptor is the calling task's standard output and error, so what the
// command prints (taskPrintf, printErr, fioLib.h) reaches the console; other tasks keep theirs.
// Built in: "help" lists the commands, "i" the live tasks (name, id, priority, status).
#pragma once
#include "platform/vxtypes.h"
#include <string>
#include <vector>

using ShellCommand = int (*)(const std::vector<std::string>& args, int outFd);

STATUS shellCommandAdd(const char* name, ShellCommand command, const char* help);
// Flushes the routine's output, answers its result on `outFd` as "value = N = 0xN" and returns it.
int shellAnswer(int outFd, int value);
// Runs one line as the console would; returns the command's result, or ERROR for an unknown name.
int shellExecute(const std::string& line, int outFd);
// Serves the console on stdin (port 0) or on 127.0.0.1:port.
STATUS shellStart(int port);
