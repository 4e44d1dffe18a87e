#include "src/display/dispreq.h"

#include <memory>
#include <new>

#include "framework/fpanel/fp2.h"
#include "framework/istate/isvector.h"
#include "framework/istate/valuetypes.h"
#include "framework/logging.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "generated/wrappers/wrap_support.h"
#include "gui/graphics/bmp.h"
#include "manager/NoxManager.h"
#include "manager/SavRcl.h"
#include "platform/tasks.h"
#include "platform/ticks.h"
#include "src/display/disp.h"
#include "src/display/editing.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/wndformat.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/HostProcessorAssembly.h"
#include "src/hardware/TFFS.h"
#include "src/meas/cftables.h"
#include "src/meas/fdotables.h"
#include "src/meas/istate_access.h"
#include "src/meas/saverecall.h"
#include "generated/fpanel/fpanel.h"

namespace {

constexpr int kPopUpKind = 6;
constexpr int kLcbIndicator = 6;

void storageFault(HrScpiHandle* hr, const char* text) {
  if (hr != nullptr) hr->reporter.reportText(&hr->reporter, hap_storageFault, "%s", text);
}

TFFS* flashFileSystem() {
  auto* host = hwManager != nullptr
                   ? dynamic_cast<HostProcessorAssembly*>(hwManager->GetHardware(HardwareManager::HOST))
                   : nullptr;
  return host != nullptr ? host->Tffs() : nullptr;
}

// The dump of the last query of each task: its answer is written out after the handler returns,
// in the same task, so it must outlive the call.
thread_local std::unique_ptr<uint8_t[]> screenDump;

}  // namespace

void display_cableLengthSel(int option) { update_fpIndicators(kLcbIndicator, option == 1 ? 1 : 0); }

void display_secureEraseProgress(const char* text) {
  popUpWnd* shown = popUpMgr != nullptr ? popUpMgr->top(popUpMgr) : nullptr;
  if (shown == nullptr || text == nullptr) return;
  sarvek_reDrawText(shown->messageText, text);
  taskDelay(2);
}

uint8_t SecureEraseRequest() {
  uint8_t ok = 1;
  HrScpiHandle* hr = noxManager != nullptr ? noxManager->GetGlobalHrScpiHandle() : nullptr;
  TFFS* tffs = flashFileSystem();
  requestPopUp(kPopUpKind, "Secure erase in progress\nPlease wait.");
  taskDelay(sysClkRateGet() / 8);
  display_lockKeyboard();
  if (tffs == nullptr || !tffs->SecureErase(display_secureEraseProgress)) {
    storageFault(hr, "Secure Erase failed");
    ok = 0;
  }
  if (!SavRcl::RestoreDirs()) {
    storageFault(hr, "");
    ok = 0;
  }
  // Each store loads its built-in defaults where its files are gone; their results do not change
  // the outcome.
  if (saveRecall != nullptr) saveRecall->Initialise();
  if (cfTable != nullptr) cfTable->Initialise();
  if (fdoTable != nullptr) fdoTable->Initialise();
  display_releaseKeyboard();
  restorePopUpArea();
  return ok;
}

void display_RestartNetworkPopup() {
  requestPopUp(kPopUpKind, "Restarting network\nSee Status: for progress.");
  taskDelay(sysClkRateGet() * 7);
  restorePopUpArea();
}

HapCode syst_disp_bmp_q(Nox_Block* response) {
  taskDelay(sysClkRateGet() / 5);
  response->length = 0;
  response->data = nullptr;
  const int size = BMP::GetFileSize(0, 0, 320, 240);
  if (size <= 0) return hap_fail;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (buffer == nullptr) return hap_outOfMemory;
  // Get copies the shown frame under the display-list lock, so no buffer swap comes between.
  if (BMP::Get(reinterpret_cast<WINBITMAP*>(buffer.get()), 0, 0, 320, 240) != 1) return hap_fail;
  screenDump = std::move(buffer);
  response->length = static_cast<uint32_t>(size);
  response->data = screenDump.get();
  return hap_OK;
}

void display_cleanupQRCodeScreen() {
  if (!readBool(IST_QR_state, 0)) return;
  display_restoreMeasurementWindows();
  if (menuHandle != nullptr)
    menuHandle->openMenu(menuHandle, MENU_ServiceMenu2);
  if (fp2Handle != nullptr) {
    fp2Handle->setServiceBits(fp2Handle, FP2_SERVICE_ALL);
    fp2Handle->service(fp2Handle);
  }
  writeBool(IST_QR_state, 0, false);
}
