// A motherboard controller test talks to its controller; the controller talks to the simulated
// FPGA on the bus. The fixture holds the FPGA and catches the debug log.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/logging.h"
#include "platform/logger.h"
#include "sim/motherboard/motherboardFpga.h"

// Sends the debug log to a temporary file for the life of the object.
class LogCapture {
 public:
  explicit LogCapture(int threshold = 3) : file_(std::tmpfile()), oldFd_(logFdGet()) {
    oldThreshold_ = GetC1PrintfLogThresholdLevel();
    SetC1PrintfLogThresholdLevel(threshold);
    logFlush();
    logFdSet(fileno(file_));
  }
  ~LogCapture() {
    logFlush();
    logFdSet(oldFd_);
    SetC1PrintfLogThresholdLevel(oldThreshold_);
    std::fclose(file_);
  }
  // Everything logged so far, lines ending in a plain newline.
  std::string text() {
    logFlush();
    std::string s;
    std::rewind(file_);
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) s.append(buf, n);
    std::fseek(file_, 0, SEEK_END);
    // The logger ends lines with CR LF.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
      if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
  }
  // Times `needle` occurs in the log.
  int count(const std::string& needle) {
    const std::string s = text();
    int n = 0;
    for (size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + needle.size())) ++n;
    return n;
  }

 private:
  std::FILE* file_;
  int oldFd_;
  int oldThreshold_;
};

class MotherboardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fpga.windowsMapped()); }
  sim::MotherboardFpga fpga;
};
