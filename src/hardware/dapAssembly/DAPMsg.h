// One message of the host-to-DSP link, either direction: a 32-bit type and `size` 32-bit data
// words. The data is owned by the message, 32-byte aligned and taken from bus memory, so a
// DMA engine can fill it; null when the size is 0 or the allocation failed (such a message is
// not to be filled or sent).
#pragma once
#include "platform/vxtypes.h"

class DAPMsg {
 public:
  using MsgType = UINT32;

  DAPMsg(MsgType type, unsigned long size);
  // The size follows from the type: 0x4000 and 0x4006 one word, 0x4003 two, else none.
  explicit DAPMsg(MsgType type);
  ~DAPMsg();
  DAPMsg(const DAPMsg&) = delete;
  DAPMsg& operator=(const DAPMsg&) = delete;

  // True when the message has the data its size asks for.
  bool Created() const { return size == 0 || data != nullptr; }

  MsgType type;
  UINT32* data = nullptr;
  unsigned long size;

 private:
  void Allocate();
};
