// Captures what the deferred logger writes while the object lives.
#pragma once
#include <string>

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // Everything logged so far (waits for the logger to drain).
  std::string text();

 private:
  int pipe_[2];
  int oldFd_;
  std::string got_;
};
