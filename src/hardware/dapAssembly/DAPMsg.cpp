#include "src/hardware/dapAssembly/DAPMsg.h"

#include "framework/logging.h"
#include "platform/busmem.h"

namespace {
unsigned long bytesOfType(DAPMsg::MsgType type) {
  switch (type) {
    case 0x4003: return 8;
    case 0x4000:
    case 0x4006: return 4;
    default: return 0;
  }
}
}  // namespace

DAPMsg::DAPMsg(MsgType t, unsigned long words) : type(t), size(words) { Allocate(); }

DAPMsg::DAPMsg(MsgType t) : type(t), size(bytesOfType(t) / 4) { Allocate(); }

void DAPMsg::Allocate() {
  if (size == 0) return;
  data = static_cast<UINT32*>(busMemAlloc(size * 4, 32));
  if (data == nullptr)
    corvid1_printf(1, "DAPMsg::DAPMsg(): Could not allocate memory for message data.  msgType = 0x%08X, size = %d.\n",
                   unsigned(type), int(size));
}

DAPMsg::~DAPMsg() {
  if (size != 0 && data != nullptr) busMemFree(data);
}
