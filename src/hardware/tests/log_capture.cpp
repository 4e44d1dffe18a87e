/*
 * Points the logger at a non-blocking pipe while the object lives; flushing before each switch
 * keeps pending messages on their own side, and reading stops once the pipe is empty.
 */
#include "src/hardware/tests/log_capture.h"

#include "platform/logger.h"

#include <fcntl.h>
#include <unistd.h>

LogCapture::LogCapture() : oldFd_(logFdGet()) {
  if (pipe(pipe_) != 0) pipe_[0] = pipe_[1] = -1;
  fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
  logFlush();
  logFdSet(pipe_[1]);
}

LogCapture::~LogCapture() {
  logFlush();
  logFdSet(oldFd_);
  close(pipe_[0]);
  close(pipe_[1]);
}

std::string LogCapture::text() {
  logFlush();
  char buf[4096];
  ssize_t n;
  while ((n = read(pipe_[0], buf, sizeof buf)) > 0) got_.append(buf, static_cast<size_t>(n));
  return got_;
}
