#include <new>

#include "framework/happenings.h"
#include "framework/logging.h"
#include "src/hardware/UpdateManager.h"

HapCode UpdateManager::OpenSingleBlock(const char* owner, const char* board, int expected, DiagUpdateImage image,
                                       long blockSize, long imageSize) {
  if (int(image) != expected) {
    corvid1_printf(1, "%s - unknown %s image (%d).\n", owner, board, int(image));
    return hap_fail;
  }
  if (blockBuffer != nullptr) {
    UpdateDone(false);
    corvid1_printf(1, "%s - blockData is non-zero.\n", owner);
    return HAP_settingsConflict;
  }
  if (blockSize != imageSize) {
    corvid1_printf(1, "%s - block size must equal image size.\n", owner);
    return hap_illegalParmValue;
  }
  const size_t words = blockSize >= 0 ? static_cast<size_t>(blockSize) / 4 + 1 : 0;
  auto* buffer = words != 0 ? new (std::nothrow) unsigned char[words * 4] : nullptr;
  if (buffer == nullptr) {
    UpdateDone(false);
    corvid1_printf(1, "%s - not enough memory to allocate block.\n", owner);
    return hap_outOfMemory;
  }
  blockBuffer = buffer;
  blockBufferSize = words * 4;
  return hap_OK;
}
