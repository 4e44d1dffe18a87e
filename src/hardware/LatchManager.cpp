#include "src/hardware/LatchManager.h"

#include "framework/logging.h"

LatchManager* latchManager = nullptr;

bool LatchManager::Add(std::pair<std::string, AddressHandle*> latch) {
  std::lock_guard lock(mutex_);
  latches_.emplace(std::move(latch));
  return true;
}

bool LatchManager::List(bool withValues) {
  std::lock_guard lock(mutex_);
  if (latches_.empty()) return false;
  for (const auto& [latchName, handle] : latches_) {
    corvid1_printf(0, "%s", latchName.c_str());
    if (withValues) {
      UINT64 v = 0;
      handle->Read(v);
      corvid1_printf(0, " = 0x%04X %04X %04X %04X\n", static_cast<unsigned>((v >> 48) & 0xFFFF),
                     static_cast<unsigned>((v >> 32) & 0xFFFF), static_cast<unsigned>((v >> 16) & 0xFFFF),
                     static_cast<unsigned>(v & 0xFFFF));
    } else {
      corvid1_printf(0, "\n");
    }
  }
  return true;
}

bool LatchManager::SetActive(std::string latchName) {
  std::lock_guard lock(mutex_);
  auto it = latches_.find(latchName);
  if (it == latches_.end()) return false;
  selected_ = &*it;
  return true;
}

bool LatchManager::GetActive(const char*& latchName) {
  std::lock_guard lock(mutex_);
  if (selected_ == nullptr) return false;
  latchName = selected_->first.c_str();
  return true;
}

bool LatchManager::SetValue(unsigned long long value) {
  std::lock_guard lock(mutex_);
  if (selected_ == nullptr) return false;
  selected_->second->Write(static_cast<UINT64>(value));
  return true;
}

bool LatchManager::GetValue(unsigned long long& value) {
  std::lock_guard lock(mutex_);
  if (selected_ == nullptr) return false;
  UINT64 v = 0;
  selected_->second->Read(v);
  value = v;
  return true;
}
