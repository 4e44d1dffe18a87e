// The base of every board assembly: an information list of (attribute, value) pairs, a list of
// self-test results, the board's name, part and serial numbers, and the operations the hardware
// manager calls on any board. Console output goes to the task's standard output.
#pragma once
#include <string>
#include <utility>
#include <vector>

class Hardware {
 public:
  struct SelfTestEntry {
    std::string testName;
    bool passed = false;
    std::string text;  // the failure; empty when passed
    // Stores the name and flag, and the text only for a failure; returns `passed` so a self test
    // can AND the results together.
    bool Set(const char* name, bool passed, const char* text);
  };

  using InfoList = std::vector<std::pair<std::string, std::string>>;

  static constexpr const char* infoAttrName = "Name";
  static constexpr const char* infoAttrPartNum = "Part Number";
  static constexpr const char* infoAttrSerNum = "Serial Number";
  static constexpr const char* infoAttrFwRev = "Firmware Revision";
  static constexpr const char* infoAttrHwRev = "Hardware Revision";
  static constexpr const char* infoValUnknown = "UNKNOWN";

  Hardware();
  virtual ~Hardware() = default;
  Hardware(const Hardware&) = delete;
  Hardware& operator=(const Hardware&) = delete;

  virtual bool SelfTest();  // true
  // "Hardware Information:" and one line per pair; false (nothing printed) when empty.
  virtual bool ShowInfo();
  // Reads the board's information record and rebuilds the information list.
  virtual bool ReadInfo() = 0;
  virtual bool WriteInfo(std::string values);  // not supported: false
  // Logs the self-test list at level 0; false (nothing logged) when empty.
  virtual bool ShowSelfTestInfo(bool failedOnly);
  virtual bool GetVersionString(std::string& version, long which);  // false
  virtual void Reboot(long startType);                              // nothing

  bool Initialise() { return true; }
  bool Lock() { return true; }
  bool Unlock() { return true; }

  std::string& GetName() { return name; }
  // "attr,value,attr,value..."; the empty string and false when the list is empty.
  bool GetInfo(std::string* text);
  bool GetInfo(InfoList* list);
  // Splits at every comma (empty pieces kept), appends the pieces to `out`, prints each, and
  // returns the size of `out` cut to 8 bits.
  unsigned char GetInfoVals(std::string values, std::vector<std::string>* out);
  bool GetSelfTestInfo(std::vector<SelfTestEntry>* out);

 protected:
  InfoList infoList;
  std::vector<SelfTestEntry> selfTestList;
  std::string name;
  std::string partNumber;
  std::string serialNumber;
};
