// A registry of named register handles, so the diagnostic latch commands can list, select, read
// and write any registered register or field by name. Names are kept in ascending byte order
// and match exactly. The handles stay owned by the assemblies that registered them.
// The one selection is shared by all connections; a lock keeps a selection, and the register
// access made through it, whole when several connection tasks use the manager at once. A name
// handed out by GetActive stays valid for the life of the manager.
#pragma once
#include "src/hardware/AddressHandle.h"

#include <map>
#include <mutex>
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
  using Latches = std::map<std::string, AddressHandle*>;
  std::mutex mutex_;
  Latches latches_;
  const Latches::value_type* selected_ = nullptr;  // an entry of latches_, never erased
};

// Created by HardwareInit before the hardware manager.
extern LatchManager* latchManager;
