// Firmware images of the acquisition board: the update interface of DAPAssembly.
#include "framework/happenings.h"
#include "framework/logging.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPHostToDSPCtrl.h"

#include <new>

namespace {

constexpr int kImagesOfBoardA = 7;  // image n + 7 on board B is image n on board A
constexpr int kFirstImage = 3, kLastImage = 16;
constexpr int kProgramAttempts = 5;

enum Generation { OLD_BOARD = 0, NEW_BOARD = 1, EITHER = -1 };

// Where an image lives: its number on board A, the board generation it suits, its first flash
// sector, the sectors it may fill, and whether the board must stop using the FPGA first.
struct ImageSlot {
  int image;
  int generation;
  unsigned long firstSector;
  INT32 maxSectors;
  bool reboot;
};

constexpr ImageSlot kSlots[] = {
    {3, OLD_BOARD, 1, 82, false},   {3, NEW_BOARD, 65, 18, false},  // DSP application
    {4, OLD_BOARD, 0, 1, false},                                     // DSP boot program
    {5, NEW_BOARD, 64, 1, false},                                    //
    {6, OLD_BOARD, 83, 22, true},   {7, NEW_BOARD, 83, 22, true},   // FPGA application
    {8, OLD_BOARD, 105, 22, true},  {9, NEW_BOARD, 105, 22, true},  // FPGA recovery image
};

constexpr int kNewBootProgram = 5;

// The number on board A of an image number of either board.
int boardAImage(int image) { return image >= kFirstImage + kImagesOfBoardA ? image - kImagesOfBoardA : image; }

// The slot of an image on a board generation; null when the image is for the other generation.
const ImageSlot* slotFor(int image, int generation) {
  for (const ImageSlot& s : kSlots)
    if (s.image == boardAImage(image) && s.generation == generation) return &s;
  return nullptr;
}

}  // namespace

long DAPAssembly::GetSectorSize() { return flashDrv ? long(flashDrv->GetSectorSize()) : -1; }

HapCode DAPAssembly::UpdateInit(DiagUpdateImage image, long blockSize, long imageSize) {
  if (!flashDrv) {
    corvid1_printf(1, "DAPAssembly::UpdateInit - no flash on this board.\n");
    return hap_fail;
  }
  const int generation = flashDrv->GetFlashType() == Amd29LV065FlashDrv::FLASH_TYPE_1 ? NEW_BOARD : OLD_BOARD;
  receivedCount = 0;
  deviceClearFlag = false;
  if (blockBuffer != nullptr) {
    UpdateDone(false);
    corvid1_printf(1, "DAPAssembly::UpdateInit - blockData is non-zero.\n");
    return HAP_settingsConflict;
  }

  updBlockSize = INT32(blockSize);
  // A negative size is no buffer at all (it would wrap to a huge allocation).
  const size_t words = blockSize >= 0 ? size_t(blockSize) / 4 + 1 : 0;
  UINT32* buffer = words != 0 ? new (std::nothrow) UINT32[words] : nullptr;
  if (buffer == nullptr) {
    UpdateDone(false);
    corvid1_printf(1, "DAPAssembly::UpdateInit - not enough memory to allocate block.\n");
    return hap_outOfMemory;
  }
  blockBuffer = reinterpret_cast<unsigned char*>(buffer);
  blockBufferSize = words * 4;

  updChunkSize = INT32(flashDrv->GetSectorSize());
  updChunksNeeded = INT32(imageSize / updChunkSize + (imageSize % updChunkSize != 0 ? 1 : 0));
  updImageSize = imageSize;

  if (int(image) < kFirstImage || int(image) > kLastImage) {
    corvid1_printf(1, "DAPAssembly::UpdateInit - unknown DAP image (%d).\n", int(image));
    return hap_fail;
  }
  const ImageSlot* slot = slotFor(int(image), generation);
  if (slot == nullptr) {
    UpdateDone(false);
    if (boardAImage(int(image)) == kNewBootProgram)
      corvid1_printf(1, "DAPAssembly::UpdateInit - New image cannot be flashed into old hw.\n");
    return hap_fail;
  }
  // The image is checked whole before anything is programmed, so it must come in one block;
  // refused before the FPGA images' reboot request.
  if (imageSize <= 0 || blockSize < imageSize) {
    UpdateDone(false);
    corvid1_printf(1, "DAPAssembly::UpdateInit - an image of %ld bytes does not arrive whole in blocks of %ld.\n",
                   imageSize, blockSize);
    return hap_fail;
  }
  updFirstSector = slot->firstSector;
  updStartAddr = UINT32(flashDrv->GetSectorAddress(slot->firstSector));
  if (slot->reboot) Reboot(0);

  if (updChunksNeeded > slot->maxSectors) {
    corvid1_printf(1, "DAPAssembly::UpdateInit - not enough flash, images would overlap.\n");
    return hap_fail;
  }
  updNextAddr = updStartAddr;
  updChunksWritten = 0;
  return hap_OK;
}

HapCode DAPAssembly::UpdateBlock(long* percent) {
  if (blockBuffer == nullptr) {
    UpdateDone(false);
    corvid1_printf(1, "DAPAssembly::UpdateBlock - update not enabled.\n");
    return HAP_settingsConflict;
  }
  // The abort flag is set by the block read, which runs in this task before this call: looking
  // once, before the first write, is looking before every chunk.
  if (deviceClearFlag) {
    deviceClearFlag = false;
    UpdateDone(false);
    return hap_fail;
  }
  // Only a whole image that passes its check is programmed, and only once.
  if (updChunksWritten != 0) {
    corvid1_printf(1, "DAPAssembly::UpdateBlock - image already written.\n");
    UpdateDone(false);
    return hap_fail;
  }
  if (receivedCount != updImageSize) {
    corvid1_printf(1, "DAPAssembly::UpdateBlock - block of %ld bytes is not the whole image of %ld bytes.\n",
                   receivedCount, updImageSize);
    UpdateDone(false);
    return hap_fail;
  }
  if (!DAPHostToDSPCtrl::ValidateImage(blockBuffer, updFirstSector, static_cast<unsigned long>(receivedCount))) {
    UpdateDone(false);
    return hap_fail;
  }

  const long chunks = receivedCount / updChunkSize + (receivedCount % updChunkSize != 0 ? 1 : 0);
  const unsigned char* data = blockBuffer;
  const unsigned char* const end = blockBuffer + receivedCount;
  for (long c = 0; c < chunks; ++c) {
    if (data + updChunkSize > end) updChunkSize = INT32(end - data);
    bool written = false;
    for (int attempt = 1; attempt <= kProgramAttempts && !written; ++attempt) {
      written = flashDrv->Write(data, updNextAddr, static_cast<unsigned long>(updChunkSize));
      if (!written) corvid1_printf(1, "UpdateBlock: flashLoad failed (%d)\n", attempt);
    }
    if (!written) {
      corvid1_printf(1, "UpdateBlock: update failed, programming retry count exceded.\n");
      return hap_fail;
    }
    corvid1_printf(1, "UpdateBlock: %d bytes at addr 0x%08x\n", int(updChunkSize), unsigned(updNextAddr));
    updNextAddr += UINT32(updChunkSize);
    data += updChunkSize;
    ++updChunksWritten;
    if (percent != nullptr) *percent = long(updChunksWritten) * 100 / updChunksNeeded;
  }
  return hap_OK;
}

bool DAPAssembly::UpdateDone(bool success) {
  delete[] reinterpret_cast<UINT32*>(blockBuffer);
  blockBuffer = nullptr;
  blockBufferSize = 0;
  return success;
}
