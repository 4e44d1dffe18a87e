// The saved-state registers under "/save/state": a directory of named registers and one state
// file per used register.
#pragma once
#include <cstdint>

#include "framework/happenings.h"

class SaveRecall {
 public:
  // Register 1..19: saves the instrument state into it / recalls it; the happening code.
  [[gnu::weak]] HapCode saveState(int16_t reg);
  [[gnu::weak]] HapCode recallState(int16_t reg);
};

// Created by the root task; null until then.
extern SaveRecall* saveRecall;
