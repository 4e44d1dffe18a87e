#include "src/hardware/Hardware.h"

#include "framework/logging.h"
#include "platform/fioLib.h"

#include <cstdio>

bool Hardware::SelfTestEntry::Set(const char* testNameIn, bool passedIn, const char* textIn) {
  testName = testNameIn ? testNameIn : "";
  passed = passedIn;
  text = (!passedIn && textIn) ? textIn : "";
  return passedIn;
}

Hardware::Hardware() : name(infoValUnknown), partNumber(infoValUnknown), serialNumber(infoValUnknown) {}

bool Hardware::SelfTest() { return true; }

bool Hardware::ShowInfo() {
  if (infoList.empty()) return false;
  taskPrintf("Hardware Information:\n");
  for (const auto& [attribute, value] : infoList) taskPrintf("\t%s : %s\n", attribute.c_str(), value.c_str());
  return true;
}

bool Hardware::WriteInfo(std::string) { return false; }

bool Hardware::ShowSelfTestInfo(bool failedOnly) {
  if (selfTestList.empty()) return false;
  corvid1_printf(0, "%s self test info:\n", name.c_str());
  for (const SelfTestEntry& e : selfTestList) {
    if (!failedOnly)
      corvid1_printf(0, " - %s: %s, %s\n", e.testName.c_str(), e.passed ? "OK" : "FAILED", e.text.c_str());
    else if (!e.passed)
      corvid1_printf(0, " - %s: FAILED, %s\n", e.testName.c_str(), e.text.c_str());
  }
  return true;
}

bool Hardware::GetVersionString(std::string&, long) { return false; }

void Hardware::Reboot(long) {}

bool Hardware::GetInfo(std::string* text) {
  text->clear();
  if (infoList.empty()) return false;
  for (const auto& [attribute, value] : infoList) {
    if (!text->empty()) *text += ',';
    *text += attribute;
    *text += ',';
    *text += value;
  }
  return true;
}

bool Hardware::GetInfo(InfoList* list) {
  *list = infoList;
  return !infoList.empty();
}

unsigned char Hardware::GetInfoVals(std::string values, std::vector<std::string>* out) {
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type comma = values.find(',', start);
    const std::string piece = values.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    out->push_back(piece);
    taskPrintf("Hardware::GetInfoVals(): Found value '%s'.\n", piece.c_str());
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return static_cast<unsigned char>(out->size());
}

bool Hardware::GetSelfTestInfo(std::vector<SelfTestEntry>* out) {
  *out = selfTestList;
  return !selfTestList.empty();
}
