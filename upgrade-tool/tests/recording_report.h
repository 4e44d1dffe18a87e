// An IUpgradeReport that keeps what the sequence shows and answers its warnings from a queue.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "upgrade-tool/report.h"

struct RecordingReport : IUpgradeReport {
  std::string log;
  std::vector<std::string> boxes;  // "error|caption|text", "information|...", "warning|text"
  std::deque<bool> answers;        // warnings answered in turn; No once they run out
  int low = 0, high = 0, pos = 0, steps = 0;
  int cursorOn = 0, cursorOff = 0;

  void setLog(const std::string& t) override { log = t; }
  void appendLog(const std::string& t) override { log += t; }
  void setProgressRange(int l, int h) override { low = l, high = h, pos = l; }
  void setProgressPos(int p) override { pos = p; }
  void setProgressStep(int) override {}
  void progressStepIt() override { ++pos, ++steps; }
  void error(const std::string& t, const std::string& c) override { boxes.push_back("error|" + c + "|" + t); }
  void information(const std::string& t, const std::string& c) override {
    boxes.push_back("information|" + c + "|" + t);
  }
  bool warning(const std::string& t) override {
    boxes.push_back("warning|" + t);
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void waitCursor(bool on) override { (on ? cursorOn : cursorOff)++; }
  void refresh() override {}
};
