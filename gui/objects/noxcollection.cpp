// Parameter collections.
#include "gui/objects/noxcollection.h"

#include "framework/happenings.h"
#include "manager/NoxManager.h"
#include "src/common/Reporter.h"

void CNoxParamCollection::open() {
  setNoxHandles(noxManager != nullptr ? noxManager->getNoxHandles() : nullptr);
}

void CNoxParamCollection::reSyncCollection() {}

bool CNoxParamCollection::preupdate(ISubject* subject) {
  if (subject == nullptr) return true;
  IObj* object = dynamic_cast<CNoxBaseObj*>(subject);
  if (object == nullptr) object = dynamic_cast<CSimpleBaseObj*>(subject);
  if (object == nullptr) return true;  // trace data, markers and other subjects
  if (object->getEnabled()) return true;
  ReportSettingsConflict("Not applicable in current mode");
  return false;
}

void CNoxParamCollection::ReportSettingsConflict(std::string text) {
  if (reporter != nullptr) reporter->ReportHappening(HAP_settingsConflict, "%s", text.c_str());
}

const char* CNoxParamCollection::getString() { return "nothing here yet"; }
