// Start-up: the one instrument manager over the instrument's generated tables, and the global
// handles it publishes.
#include <new>

#include "framework/fpanel/fp2records.h"
#include "framework/istate/isvector.h"
#include "framework/memmgr.h"
#include "framework/scpi/scpi.h"
#include "framework/status/hihr_table.h"
#include "framework/status/shr_table.h"
#include "framework/units/scum.h"
#include "generated/catalogues/mcat.h"
#include "generated/commands/commands.h"
#include "generated/fcodes/fcodes.h"
#include "generated/fpanel/fpanel.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"

namespace {

int scpiTableVersion(const void*) { return SCPI_VERSION; }
const void* const noExtras[] = {nullptr};

// The parser's information records over the two generated command trees. Built on first use,
// after every table's static initialisation.
const Scpi_LanguageInfo* instScpi() {
  static const Scpi_LanguageInfo info = {{scpiTableVersion, nox_infoFail}, inst_scpi_root, 0,
                                         nullptr, noExtras, SCPI_VERSION};
  return &info;
}
const Scpi_LanguageInfo* instIeeeCommon() {
  static const Scpi_LanguageInfo info = {{scpiTableVersion, nox_infoFail}, inst_ieee_common_root,
                                         0, nullptr, noExtras, SCPI_VERSION};
  return &info;
}

const Scum_InfoData* const instScumPtr = &inst_scum;
const Rlock_InfoData* const instRlPtr = &inst_rl;

}  // namespace

bool NoxInit() {
  noxManager = new (std::nothrow)
      NoxManager(&inst_shr, &inst_hihr, &inst_istate, &instScumPtr, &instRlPtr, &inst_semeval,
                 &inst_mcat, instScpi(), instIeeeCommon(), &inst_fpanel);
  if (noxManager == nullptr) return false;
  memMgrHandle = noxManager->GetMemMgrHandle();
  istateHandle = noxManager->GetIStateHandle();
  fp2Handle = noxManager->GetFrontPanelHandle();
  menuHandle = noxManager->GetSoftkeyMenuHandle();
  hrScpiHandle = noxManager->GetGlobalHrScpiHandle();
  CNoxHandles* bundle = noxManager->getNoxHandles();
  afHandle = bundle ? bundle->Fp2AF() : nullptr;
  semevalHandle = bundle ? bundle->Se() : nullptr;
  return true;
}
