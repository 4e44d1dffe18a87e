// Host processor assembly + simulated host board: the board of the board-support tests (NVRAM,
// PCI bridge, peripheral FPGA, application and file-system flash) with short flash erase times,
// and the debug log captured at level 3.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/tests/hostBoardFixture.h"
#include "framework/logging.h"
#include "src/hardware/HostProcessorAssembly.h"
#include "src/hardware/tests/log_capture.h"

class HostFixture : public HostBoardFixture {
 protected:
  HostFixture() {
    settings.flash.eraseMs = 1;
    settings.fsFlash.eraseMs = 1;
  }
  void SetUp() override {
    HostBoardFixture::SetUp();
    SetC1PrintfLogThresholdLevel(3);
  }
  void TearDown() override {
    SetC1PrintfLogThresholdLevel(1);
    HostBoardFixture::TearDown();
  }
};

// A boot-flash image the board accepts: the versioned header with a word checksum over offsets
// 16 to the end.
inline std::vector<unsigned char> hostImage(size_t size, unsigned char seed = 1) {
  std::vector<unsigned char> v(size);
  for (size_t i = 80; i < size; ++i) v[i] = static_cast<unsigned char>(i * 31 + seed);
  auto put = [&](size_t at, UINT32 x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<unsigned char>(x >> (24 - 8 * i));
  };
  put(0, 0x424F4F54);
  put(4, 0x04C795BA);
  put(8, 0x100);
  put(16, 16);
  put(20, UINT32(size - 1));
  put(24, 1);
  UINT32 sum = 0;
  for (size_t at = 16; at + 3 < size; at += 4)
    sum += UINT32(v[at]) << 24 | UINT32(v[at + 1]) << 16 | UINT32(v[at + 2]) << 8 | v[at + 3];
  put(12, 0xFFFFFFFFu - sum);
  return v;
}
