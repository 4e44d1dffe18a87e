// The firmware-update command families (DIAGnostic:UPDate and DIAGnostic:UPD2): the revision gate,
// the update state and the image transfer into the writer of the destination assembly.
//
// Nothing is programmed before the whole image has arrived and passed its writer's check. An
// image that travels as one block is read straight into the writer's block buffer and checked
// there; a larger image is staged here (never more than the writer accepted at INITialize?) and
// handed to the writer, in the writer's own block size, once its last block has arrived.
//
// From STARt on the meter stays in the update state until it reboots: the keys locked, the
// measurement windows hidden behind the update pop-up, the channels stopped and every fetch,
// read, zero and calibration refused.
//
// The update state belongs to the connection task that opened the image, under one lock:
// another connection can neither open, feed nor close it (HAP_SETTINGS_CONFLICT), and an image
// left open by a connection that ends is finished as failed.
#include "src/diag/diag_update.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "board/flashLib.h"
#include "framework/happenings.h"
#include "framework/logging.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "manager/NoxRemote.h"
#include "platform/bus.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/UpdateManager.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/drivers/keyboard.h"
#include "src/meas/calculate.h"
#include "src/meas/channel.h"
#include "src/meas/display_port.h"
#include "src/meas/window.h"
#include "src/scpi/channel_events.h"
#include "src/scpi/measure_bodies.h"
#include "src/scpi/scpi_utils.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

namespace {

constexpr int kLastImage = 18;
constexpr int kRecoverySector = 0x10000;
const char kStartText[] = "Please wait.\nFirmware update\nin progress.";
const char kDoneText[] = "Update complete.";
const char kFailedText[] = "Update failed!\nPlease re-run the\nupdate application.";

// A writer's view of staged bytes: the block reader of UpdateManager reading from memory.
struct MemoryStream {
  Drvr_Handle head;
  const uint8_t* data;
  int32_t left;
};

int16_t memGetChar(Drvr_Handle* h) {
  auto* m = reinterpret_cast<MemoryStream*>(h);
  if (m->left <= 0) return LEX_END;
  --m->left;
  return *m->data++;
}
int32_t memGetBlock(Drvr_Handle* h, uint8_t* buffer, int32_t length) {
  auto* m = reinterpret_cast<MemoryStream*>(h);
  const int32_t n = length < m->left ? length : m->left;
  std::memcpy(buffer, m->data, size_t(n));
  m->data += n;
  m->left -= n;
  return n;
}
int32_t memControl(Drvr_Handle*, const Drvr_CtrlBlock*) { return 0; }
const Drvr_Vectors kMemoryVectors = {nullptr, nullptr, memGetChar, nullptr, memGetBlock, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, memControl, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr};

// The staging area of a multi-block image, read by the shared block reader (which explains a
// short block by the stream's next pseudo-character exactly as a writer's own read does).
class Stage final : public UpdateManager {
 public:
  Stage() : UpdateManager(nullptr, 0, false) {}
  HapCode UpdateInit(DiagUpdateImage, long, long) override { return hap_OK; }
  HapCode UpdateBlock(long*) override { return hap_OK; }
  bool UpdateDone(bool ok) override { return ok; }
  long GetSectorSize() override { return -1; }

  bool Open(long imageSize) {
    try {
      bytes.assign(size_t(imageSize), 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    filled = 0;
    return true;
  }
  void Close() {
    bytes.clear();
    bytes.shrink_to_fit();
    filled = 0;
  }
  // Reads one block at the end of what has arrived; a block longer than what is left of the
  // image is refused (unread) by the block reader.
  HapCode Read(Scpi_BlockInput* block, STREAM* stream) {
    blockBuffer = bytes.data() + filled;
    blockBufferSize = bytes.size() - size_t(filled);
    receivedCount = 0;
    deviceClearFlag = false;
    const HapCode code = BuildDefBlockImage(block, stream);
    if (code == hap_OK && !deviceClearFlag) filled += receivedCount;
    return code;
  }
  bool Aborted() const { return deviceClearFlag; }
  bool Complete() const { return filled == long(bytes.size()); }
  const uint8_t* Data() const { return bytes.data(); }
  long Size() const { return long(bytes.size()); }

 private:
  std::vector<uint8_t> bytes;
  long filled = 0;
};

struct UpdateState {
  std::mutex lock;  // guards every field
  UpdateManager* currentUpdateManager = nullptr;
  int32_t currentUpdateImage = 0;
  int32_t imageUpdateOK = 0;
  int32_t updateRunOK = 0;
  int ownerTask = 0;       // the connection task of the open image
  bool staged = false;     // the open image arrives in several blocks
  long writerBlock = 0;    // the block size the writer was opened with
  Stage stage;
  char updateMessageText[256] = "";
};

UpdateState& state() {
  static UpdateState s;
  return s;
}

using Lock = std::lock_guard<std::mutex>;

bool isBoardImage(int32_t image) { return image >= 3 && image <= 16; }

// UPD accepts meters whose acquisition boards are of revision 0, UPD2 those of revision 1; an
// absent board takes no part.
bool gateRefuses(HardwareManager* hw, int revision) {
  if (hw == nullptr) return false;
  for (auto index : {HardwareManager::DAP_A, HardwareManager::DAP_B}) {
    auto* board = dynamic_cast<DAPAssembly*>(hw->GetHardware(index));
    if (board != nullptr && board->GetCurrentDAPboardHWRev() != revision) return true;
  }
  return false;
}

UpdateManager* diagUpdateGetManager(HardwareManager* hw, int32_t image) {
  if (image < 0 || image > kLastImage) {
    corvid1_printf(1, "ERROR - DiagUpdateImage %d not recognised\n", int(image));
    return nullptr;
  }
  if (hw == nullptr) return nullptr;
  HardwareManager::HardwareIndex index = image <= 2    ? HardwareManager::HOST
                                         : image <= 9  ? HardwareManager::DAP_A
                                         : image <= 16 ? HardwareManager::DAP_B
                                         : image == 17 ? HardwareManager::FRONT_PANEL
                                                       : HardwareManager::MOTHERBOARD;
  return dynamic_cast<UpdateManager*>(hw->GetHardware(index));
}

bool heldElsewhere(const UpdateState& s) {
  return s.currentUpdateManager != nullptr && s.ownerTask != taskIdSelf();
}

// The update pop-up's text; it is logged too, for a meter watched without its LCD.
void setMessage(UpdateState& s, const char* text) {
  std::snprintf(s.updateMessageText, sizeof s.updateMessageText, "%s", text);
  corvid1_printf(1, "Update pop-up: %s\n", s.updateMessageText);
}

// The pop-up showing (the update's own) takes the new text.
void redrawPopUp(const char* text) {
  if (displayPort_popUpShown()) displayPort_redrawTopPopUp(text);
}

// The front panel gives way to the update: keys locked, full screens closed, the soft keys back
// at the initial menu, the measurement windows hidden and every pop-up gone before the update's
// own is shown.
void showUpdateState() {
  fp_Keyboard* k = displayPort_keyboard();
  if (k != nullptr && k->lock != nullptr) k->lock(k);
  displayPort_removeFullScreens();
  displayPort_returnToInitialMenu();
  displayPort_hideMeasurementWindows(displayPort_screenOwner());
  if (displayPort_popUpShown()) displayPort_restorePopUpArea();
  displayPort_waitPopUpsClear();
  displayPort_requestPopUp(6, kStartText);
}

// Reads and drops a block's data, so that they are never parsed as program text.
void dropBlock(Drvr_Handle* input, uint32_t length) {
  uint8_t scratch[512];
  while (length > 0) {
    const int32_t piece = length > sizeof scratch ? int32_t(sizeof scratch) : int32_t(length);
    const int32_t got = input->vectors->getBlock(input, scratch, piece);
    if (got <= 0) return;
    length -= uint32_t(got);
  }
}

// Closes the open image, finishing it with `ok`; false from the writer marks the run failed.
bool finishImage(UpdateState& s, bool ok) {
  const bool done = s.currentUpdateManager->UpdateDone(ok);
  s.currentUpdateManager = nullptr;
  s.ownerTask = 0;
  s.staged = false;
  s.stage.Close();
  if (!done) s.updateRunOK = 0;
  return done;
}

void stopChannel(Is_Handle*, int32_t element, Channel* channel, DAPAssemblyCtrl* ctrl) {
  scpi_setIstateBool(IST_diag_TC_update, 0, element);
  if (channel != nullptr && taskIdVerify(channel->taskId.load()) == OK)
    scpi_sendEventToChannelAndWait(channel, 1);
  if (ctrl != nullptr) ctrl->link.DisableInterrupt();
}

// The stopped channels' last results are no reading any more: the windows show none (the web
// data page reads them too), and with the channels' data not valid no window works its result
// out again from them.
void dropReadings() {
  for (Channel* c : {channelA, channelB})
    if (c != nullptr) c->dataValidChange(0);
  if (Calculate* k = calc_instance())
    for (window* w : k->windows)
      if (w != nullptr) w->invalidate(w);
}

HapCode diagUpdateStart(HardwareManager* hw, Is_Handle* is) {
  {
    UpdateState& s = state();
    Lock hold(s.lock);
    if (heldElsewhere(s)) return HAP_SETTINGS_CONFLICT;
    s.updateRunOK = 1;
    setMessage(s, kStartText);
  }
  // No reading is taken for current from here on: a fetch racing the stop is refused too.
  scpi_holdMeasurements();
  showUpdateState();
  taskDelay(sysClkRateGet() / 4);
  stopChannel(is, 0, channelA, hw != nullptr ? hw->dapCtrl[0] : nullptr);
  if (hw != nullptr && hw->dapCtrl[1] != nullptr)
    stopChannel(is, 1, channelB, hw->dapCtrl[1]);
  dropReadings();
  return hap_OK;
}

HapCode diagUpdateSectorSize(HardwareManager* hw, int32_t image, int32_t* out) {
  UpdateManager* writer = diagUpdateGetManager(hw, image);
  if (writer == nullptr) return hap_illegalParmValue;
  if (out != nullptr) *out = int32_t(writer->GetSectorSize());
  return hap_OK;
}

HapCode diagUpdateInit(HardwareManager* hw, int32_t image, int32_t blockSize, int32_t imageSize, int32_t* out) {
  UpdateState& s = state();
  Lock hold(s.lock);
  if (heldElsewhere(s)) return HAP_SETTINGS_CONFLICT;
  UpdateManager* writer = diagUpdateGetManager(hw, image);
  // An image still open on this connection: its own writer finishes it as failed when opened
  // again (the writer's check of a block still held); another writer's is finished here.
  if (s.currentUpdateManager != nullptr && s.currentUpdateManager != writer) finishImage(s, false);
  s.stage.Close();
  s.imageUpdateOK = 1;
  s.currentUpdateImage = image;
  s.staged = false;
  if (writer == nullptr) {
    s.imageUpdateOK = 0;
    s.currentUpdateManager = nullptr;
    return hap_illegalParmValue;
  }
  s.currentUpdateManager = writer;
  s.ownerTask = taskIdSelf();
  // The connection that ends with the image open finishes it.
  noxRemoteHooks().connectionClosed = diagUpdateConnectionClosed;
  if (blockSize <= 0 || imageSize <= 0) {
    s.imageUpdateOK = 0;
    return hap_illegalParmValue;
  }
  // An acquisition board's writer checks a whole image: it is opened for one block and fed once.
  s.writerBlock = isBoardImage(image) ? imageSize : blockSize;
  const HapCode code = writer->UpdateInit(DiagUpdateImage(image), s.writerBlock, imageSize);
  if (code != hap_OK) {
    s.imageUpdateOK = 0;
    return code;
  }
  if (blockSize < imageSize) {
    if (!s.stage.Open(imageSize)) {
      s.imageUpdateOK = 0;
      return hap_outOfMemory;
    }
    s.staged = true;
  }
  char text[64];
  std::snprintf(text, sizeof text, "Please wait.\nUpdating image id %d...", int(image));
  setMessage(s, text);
  if (displayPort_popUpShown()) {
    displayPort_redrawTopPopUp(s.updateMessageText);
    taskDelay(sysClkRateGet() / 10);
  }
  corvid1_printf(1, "Updating image id %d\n", int(image));
  if (out != nullptr) *out = 0;
  return hap_OK;
}

// Hands the staged image to the writer in its own block size; the writer programs it only
// after the last piece, once the whole image has passed its check.
HapCode feedWriter(UpdateState& s, long* percent) {
  MemoryStream m{{memGetChar, &kMemoryVectors, nullptr, nullptr, nullptr, nullptr, nullptr}, s.stage.Data(),
                 int32_t(s.stage.Size())};
  while (m.left > 0) {
    Scpi_BlockInput piece{m.left < s.writerBlock ? long(m.left) : s.writerBlock};
    HapCode code = s.currentUpdateManager->BuildDefBlockImage(&piece, &m.head);
    if (code == hap_OK) code = s.currentUpdateManager->UpdateBlock(percent);
    if (code != hap_OK) return code;
  }
  return hap_OK;
}

HapCode diagUpdateBlock(int32_t* out) {
  UpdateState& s = state();
  Lock hold(s.lock);
  if (out != nullptr) *out = -1;
  if (heldElsewhere(s)) return HAP_SETTINGS_CONFLICT;
  if (s.currentUpdateManager == nullptr) {
    corvid1_printf(1, "Update not initialised\n");
    s.imageUpdateOK = 0;
    return hap_systemError;
  }
  long percent = 0;
  HapCode code = hap_OK;
  if (!s.staged) {
    code = s.currentUpdateManager->UpdateBlock(&percent);
  } else if (s.stage.Aborted() || s.imageUpdateOK == 0) {
    code = hap_fail;  // a block cut by a device clear, or an earlier failure of this image
  } else if (s.stage.Complete()) {
    code = feedWriter(s, &percent);
  }
  if (code != hap_OK) {
    s.imageUpdateOK = 0;
    return code;
  }
  corvid1_printf(1, "Updating image id %d %ld percent done\n", int(s.currentUpdateImage), percent);
  if (out != nullptr) *out = 0;
  return hap_OK;
}

HapCode diagUpdateDone() {
  UpdateState& s = state();
  Lock hold(s.lock);
  if (heldElsewhere(s)) return HAP_SETTINGS_CONFLICT;
  if (s.currentUpdateManager == nullptr) {
    corvid1_printf(1, "Update not initialised\n");
    return hap_systemError;
  }
  return finishImage(s, s.imageUpdateOK != 0) ? hap_OK : hap_systemError;
}

HapCode diagUpdateEnd() {
  {
    UpdateState& s = state();
    Lock hold(s.lock);
    if (heldElsewhere(s)) return HAP_SETTINGS_CONFLICT;
    setMessage(s, s.updateRunOK == 1 ? kDoneText : kFailedText);
    redrawPopUp(s.updateMessageText);
  }
  taskDelay(sysClkRateGet() / 10);
  return hap_OK;
}

template <class F>
HapCode gated(HardwareManager* hw, int revision, F body) {
  return gateRefuses(hw, revision) ? HapCode(hap_headerNotFound) : body();
}

}  // namespace

HapCode UpdateImageReadBlock(Scpi_Token* token, Scpi_OpInfo*, Scpi_ParmValue* out, uint8_t, Drvr_Handle* input,
                             Scpi_Arena*, uint32_t) {
  UpdateState& s = state();
  const uint32_t length = token->block.indefinite ? 0 : token->block.count;
  {
    std::unique_lock<std::mutex> hold(s.lock);
    if (token->block.indefinite) return hap_badBlock;
    if (s.currentUpdateManager == nullptr || heldElsewhere(s)) {
      const bool none = s.currentUpdateManager == nullptr;
      hold.unlock();
      dropBlock(input, length);
      if (none) {
        corvid1_printf(1, "ERROR - update not initialised\n");
        return hap_systemError;
      }
      return HAP_SETTINGS_CONFLICT;
    }
    Scpi_BlockInput block{long(length)};
    HapCode code;
    if (s.staged) {
      code = s.stage.Read(&block, input);
    } else {
      code = s.currentUpdateManager->BuildDefBlockImage(&block, input);
    }
    if (code != hap_OK) {
      s.imageUpdateOK = 0;  // a block refused unread has been dropped by the block reader
      return code;
    }
  }
  out->kind = se_dtBlock;
  out->lead.blockLength = 0;
  out->data.bytes = nullptr;
  return hap_OK;
}

void diagUpdateConnectionClosed() {
  UpdateState& s = state();
  Lock hold(s.lock);
  if (s.currentUpdateManager == nullptr || s.ownerTask != taskIdSelf()) return;
  corvid1_printf(1, "Update image id %d left open by its connection: finished as failed\n",
                 int(s.currentUpdateImage));
  s.imageUpdateOK = 0;
  finishImage(s, false);
  s.updateRunOK = 0;
}

const char* diagUpdateMessage() { return state().updateMessageText; }

void diagUpdateReset() {
  UpdateState& s = state();
  Lock hold(s.lock);
  if (s.currentUpdateManager != nullptr) finishImage(s, false);
  s.currentUpdateImage = 0;
  s.imageUpdateOK = 0;
  s.updateRunOK = 0;
  s.updateMessageText[0] = '\0';
}

HapCode DiagUpdateStart(HardwareManager* hw, Is_Handle* is) {
  return gated(hw, 0, [&] { return diagUpdateStart(hw, is); });
}
HapCode DiagUpdateStart2(HardwareManager* hw, Is_Handle* is) {
  return gated(hw, 1, [&] { return diagUpdateStart(hw, is); });
}
HapCode DiagUpdateSectorSize(HardwareManager* hw, int32_t image, int32_t* out) {
  return gated(hw, 0, [&] { return diagUpdateSectorSize(hw, image, out); });
}
HapCode DiagUpdateSectorSize2(HardwareManager* hw, int32_t image, int32_t* out) {
  return gated(hw, 1, [&] { return diagUpdateSectorSize(hw, image, out); });
}
HapCode DiagUpdateInit(HardwareManager* hw, int32_t image, int32_t block, int32_t size, int32_t* out) {
  if (out != nullptr) *out = -1;
  return gated(hw, 0, [&] { return diagUpdateInit(hw, image, block, size, out); });
}
HapCode DiagUpdateInit2(HardwareManager* hw, int32_t image, int32_t block, int32_t size, int32_t* out) {
  if (out != nullptr) *out = -1;
  return gated(hw, 1, [&] { return diagUpdateInit(hw, image, block, size, out); });
}
HapCode DiagUpdateBlock(HardwareManager* hw, int32_t* out) {
  return gated(hw, 0, [&] { return diagUpdateBlock(out); });
}
HapCode DiagUpdateBlock2(HardwareManager* hw, int32_t* out) {
  return gated(hw, 1, [&] { return diagUpdateBlock(out); });
}
HapCode DiagUpdateDone(HardwareManager* hw) { return gated(hw, 0, [] { return diagUpdateDone(); }); }
HapCode DiagUpdateDone2(HardwareManager* hw) { return gated(hw, 1, [] { return diagUpdateDone(); }); }
HapCode DiagUpdateEnd(HardwareManager* hw) { return gated(hw, 0, [] { return diagUpdateEnd(); }); }
HapCode DiagUpdateEnd2(HardwareManager* hw) { return gated(hw, 1, [] { return diagUpdateEnd(); }); }

HapCode DiagUpdateRecovery(uint8_t force) {
  auto* sector = new (std::nothrow) unsigned char[kRecoverySector];
  if (sector == nullptr) {
    corvid1_printf(1, "DiagUpdateForceRecovery: Not enough memory\n");
    return hap_outOfMemory;
  }
  for (int word = 0; word < kRecoverySector / 4; ++word) {
    const UINT32 v = busRead32(FLASH_BASE + UINT32(word) * 4);
    sector[word * 4] = uint8_t(v >> 24);
    sector[word * 4 + 1] = uint8_t(v >> 16);
    sector[word * 4 + 2] = uint8_t(v >> 8);
    sector[word * 4 + 3] = uint8_t(v);
  }
  std::memcpy(sector, force ? "PISH" : "BOOT", 4);
  const int failed = flashLoad(FLASH_BASE, sector, kRecoverySector);
  delete[] sector;
  return failed != 0 ? hap_fail : hap_OK;
}
