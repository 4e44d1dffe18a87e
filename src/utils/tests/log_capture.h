// Collects what the deferred logger writes while the object lives (tests only).
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/logger.h"

class TestLogCapture {
 public:
  TestLogCapture() : oldFd_(logFdGet()) {
    if (pipe(pipe_) != 0) pipe_[0] = pipe_[1] = -1;
    fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
    logFlush();
    logFdSet(pipe_[1]);
  }
  ~TestLogCapture() {
    logFlush();
    logFdSet(oldFd_);
    close(pipe_[0]);
    close(pipe_[1]);
  }
  std::string text() {
    logFlush();
    char buf[4096];
    ssize_t n;
    while ((n = read(pipe_[0], buf, sizeof buf)) > 0) got_.append(buf, static_cast<size_t>(n));
    return got_;
  }
  bool has(const std::string& s) { return text().find(s) != std::string::npos; }

 private:
  int pipe_[2];
  int oldFd_;
  std::string got_;
};
