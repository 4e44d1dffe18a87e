// The interface through which the firmware-update commands feed an image to a board block by
// block, and the one step all boards share: reading one definite-length block of image data
// from the remote stream into the board's block buffer.
//
// Calling order for one image: GetSectorSize; UpdateInit(image, blockSize, imageSize); for each
// block BuildDefBlockImage then UpdateBlock; finally UpdateDone(success). The block buffer
// exists from a successful UpdateInit until UpdateDone; the board sets blockBuffer and its
// capacity blockBufferSize when it allocates it (a block never exceeds the declared capacity).
#pragma once
#include "framework/module.h"

#include <cstddef>

struct Drvr_Handle;          // the remote driver handle (driver core)
using STREAM = Drvr_Handle;  // the remote interface as the parser sees it
struct Scpi_BlockInput;      // the parser's record of a definite-length block

// The firmware image numbers 0 to 18.
enum DiagUpdateImage : int {};

class UpdateManager {
 public:
  UpdateManager(unsigned char* buffer, long received, bool deviceClear)
      : blockBuffer(buffer), receivedCount(received), deviceClearFlag(deviceClear) {}

  virtual HapCode UpdateInit(DiagUpdateImage image, long blockSize, long imageSize) = 0;
  virtual HapCode UpdateBlock(long* percentDone) = 0;
  virtual bool UpdateDone(bool success) = 0;
  // The block size the board wants, or -1 when it has no preference.
  virtual long GetSectorSize() = 0;
  // Reads the block's declared length of bytes into the block buffer. A block that arrives
  // with no buffer, or longer than blockBufferSize or than a 32-bit count, is refused with
  // hap_badBlock and its data read and dropped (never parsed as program text). A short block is
  // explained by the stream's next pseudo-character: a device clear releases the error state,
  // sets the device-clear flag and returns hap_OK; an ordinary character refuses the block
  // (hap_badBlock), so that a block cut short is never programmed.
  virtual HapCode BuildDefBlockImage(Scpi_BlockInput* block, STREAM* stream);

 protected:
  // The opening of an update whose whole image travels as one block: refuses an image other than
  // `expected` (hap_fail), a block still held (freed first: HAP_settingsConflict), a block size
  // other than the image size (hap_illegalParmValue) and a failed allocation (hap_outOfMemory);
  // otherwise holds a buffer of blockSize / 4 + 1 words, to be freed with delete[] as bytes.
  // Messages begin with `owner` ("MotherboardAssembly::UpdateInit"); `board` names the board in
  // the unknown-image message.
  HapCode OpenSingleBlock(const char* owner, const char* board, int expected, DiagUpdateImage image,
                          long blockSize, long imageSize);

 protected:
  ~UpdateManager() = default;

  unsigned char* blockBuffer;
  long receivedCount;
  bool deviceClearFlag;
  size_t blockBufferSize = 0;  // capacity of blockBuffer
};

// The parser's block record; only its first field, the declared data length, is used here.
struct Scpi_BlockInput {
  long length;
};
