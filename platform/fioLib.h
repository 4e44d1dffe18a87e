// Standard descriptors and formatted output.
// Descriptors 0, 1 and 2 (in, out, err) given to ioRead/ioWrite stand for the calling task's
// standard descriptors: the task's own one when it has been set (ioTaskStdSet), otherwise the
// global one (ioGlobalStdSet; at start the host's 0, 1 and 2). A task's own descriptors are not
// passed on to the tasks it spawns. A host thread that is no task uses the global ones.
// The print routines format with the C library's printf rules and write the whole text before
// they return (no buffering: what a task printed is out when the call returns). They block while
// the descriptor does; interrupt code logs with logMsg instead.
#pragma once
#include "platform/vxtypes.h"
#include <cstdarg>

// Global standard descriptors: stdFd 0..2, newFd a descriptor of files.h or the host's.
// A stdFd outside 0..2 or a negative newFd changes nothing.
void ioGlobalStdSet(int stdFd, int newFd);
int ioGlobalStdGet(int stdFd);

// A task's own standard descriptor (tid 0: the calling task); newFd -1 takes the task back to
// the global one. ERROR (S_objLib_OBJ_ID_ERROR) for a task that does not exist or a stdFd
// outside 0..2.
STATUS ioTaskStdSet(int tid, int stdFd, int newFd);
// The task's own descriptor, -1 while it uses the global one; ERROR as ioTaskStdSet.
int ioTaskStdGet(int tid, int stdFd);
// The descriptor a standard descriptor of the calling task names now; any other fd as it is.
int ioStdFd(int fd);

// On the calling task's standard output, its standard error, or the descriptor `fd`.
// The number of bytes written, or ERROR when the text could not be written whole.
int taskPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int printErr(const char* format, ...) __attribute__((format(printf, 1, 2)));
int fdprintf(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vfdprintf(int fd, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
