// A registry of named register handles, so the diagnostic latch commands can list, select, read
// and write any registered register or field by name. Names are kept in ascending byte order
// and match exactly. The handles stay owned by the assemblies that registered them.
// No lock: registration runs at start-up; the one selection is shared by all connections.
#pragma once
#include "src/hardware/AddressHandle.h"

#include <map>
#include <string>
#include <utility>

class LatchManager {
 public:
  LatchManager() = default;
  LatchManager(const LatchManager&) = delete;
  LatchManager& operator=(const LatchManager&) = delete;

  // Keeps the first handle registered under a name. Always true.
  bool Add(std::pair<std::string, AddressHandle*> latch);
  // Logs every name in order (level 0), with " = 0x%04X %04X %04X %04X" of its 64-bit value
  // when asked. False when nothing is registered.
  bool List(bool withValues);
  // False (old selection kept) when the name is not registered.
  bool SetActive(std::string name);
  bool GetActive(const char*& name);
  bool SetValue(unsigned long long value);
  bool GetValue(unsigned long long& value);

 private:
  std::map<std::string, AddressHandle*> latches_;
  std::string selectedName_;
  AddressHandle* selected_ = nullptr;
};

// Created by HardwareInit before the hardware manager.
extern LatchManager* latchManager;
