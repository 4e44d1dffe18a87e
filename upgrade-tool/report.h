// What the upgrade sequence tells its user, and the one question it asks. The dialog and the
// scripted mode each implement it.
#pragma once
#include <string>

class IUpgradeReport {
public:
  virtual ~IUpgradeReport() = default;
  // The log: replace its whole text, or append to it.
  virtual void setLog(const std::string& text) = 0;
  virtual void appendLog(const std::string& text) = 0;
  virtual void setProgressRange(int low, int high) = 0;
  virtual void setProgressPos(int pos) = 0;
  virtual void setProgressStep(int step) = 0;
  virtual void progressStepIt() = 0;
  // Message boxes: an error and an information box with their captions, and a Yes/No warning
  // (caption "Warning") that answers true for Yes.
  virtual void error(const std::string& text, const std::string& caption) = 0;
  virtual void information(const std::string& text, const std::string& caption) = 0;
  virtual bool warning(const std::string& text) = 0;
  virtual void waitCursor(bool on) = 0;
  // The log scrolled one line and the window redrawn, after each image.
  virtual void refresh() = 0;
};
