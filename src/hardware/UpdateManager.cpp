#include "src/hardware/UpdateManager.h"

#include <cstdint>

#include "framework/happenings.h"
#include "framework/logging.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

HapCode UpdateManager::BuildDefBlockImage(Scpi_BlockInput* block, STREAM* stream) {
  const long expected = block->length;
  // The stream counts in 32 bits: a longer block would be read cut short of its declared length.
  if (blockBuffer == nullptr || expected < 0 || expected > INT32_MAX ||
      static_cast<size_t>(expected) > blockBufferSize) {
    corvid1_printf(1, "UpdateManager::BuildDefBlockImage: block of %ld bytes does not fit the buffer (%ld)\n",
                   expected, static_cast<long>(blockBufferSize));
    receivedCount = 0;
    // The data are read and dropped so that they are never parsed as program text.
    unsigned char scratch[512];
    for (long left = expected; left > 0;) {
      const int32_t piece = left > long(sizeof scratch) ? int32_t(sizeof scratch) : int32_t(left);
      const int32_t got = stream->vectors->getBlock(stream, scratch, piece);
      if (got <= 0) break;
      left -= got;
    }
    return hap_badBlock;
  }
  receivedCount = stream->vectors->getBlock(stream, blockBuffer, static_cast<int32_t>(expected));
  if (receivedCount == expected) return hap_OK;

  const int16_t token = stream->getChar(stream);
  if (token < LEX_END || token > LEX_PROCINTR) {
    corvid1_printf(1, "UpdateManager::BuildDefBlockImage: expected %d, got %d, token unknown %hd\n",
                   static_cast<int>(expected), static_cast<int>(receivedCount), token);
    return hap_badBlock;  // a block cut short is never programmed
  }
  corvid1_printf(1, "UpdateManager::BuildDefBlockImage: expected %d, got %d, token %s\n", static_cast<int>(expected),
                 static_cast<int>(receivedCount), drvr_lexNames[token - LEX_END]);
  const Drvr_CtrlBlock release = {ioc_release_error, 0};
  switch (token) {
    case LEX_END:
    case LEX_NL_END:
      return hap_badBlock;
    case LEX_DCAS:
      stream->vectors->control(stream, &release);
      deviceClearFlag = true;
      return hap_OK;
    case LEX_UNTERM:
      stream->vectors->control(stream, &release);
      return hap_unterminated;
    case LEX_INTERRUPT:
      stream->vectors->control(stream, &release);
      return hap_interrupted;
    default:  // LEX_GET, LEX_EOF, LEX_PROCINTR
      return hap_fail;
  }
}
