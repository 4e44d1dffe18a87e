// The framework handle bundle.
#include "manager/NoxHandles.h"

#include "framework/mcat.h"
#include "framework/module.h"
#include "manager/NoxManager.h"
#include "src/nox/fpengine_slots.h"

Is_Handle* CNoxHandles::Istate() { return manager_ ? manager_->istate_ : nullptr; }
Mcat_Handle* CNoxHandles::Mcat() { return manager_ ? manager_->mcat_ : nullptr; }
Se_Handle* CNoxHandles::Se() { return manager_ ? manager_->se_ : nullptr; }
Scpi_Handle* CNoxHandles::Scpi() { return nullptr; }
Fp2_Handle* CNoxHandles::Fp2() { return manager_ ? manager_->fp2_ : nullptr; }
Fp2_MenuHandle* CNoxHandles::Fp2Menu() { return manager_ ? manager_->menu_ : nullptr; }
Fp2_AFHandle* CNoxHandles::Fp2AF() { return manager_ ? manager_->af_ : nullptr; }
Hihr_Handle* CNoxHandles::Hihr() { return manager_ ? manager_->hihr_ : nullptr; }
HrScpiHandle* CNoxHandles::Shr() { return nullptr; }
Hr_TeeHandle* CNoxHandles::Thr() { return manager_ ? manager_->fpTee_ : nullptr; }
Scum_Handle* CNoxHandles::Scum() { return manager_ ? manager_->scum_ : nullptr; }

void CNoxHandles::activateMenu(const Fp2_MenuData* const* menus, const Fp2_AFPtr* af) {
  if (menus != nullptr) {
    Fp2_MenuHandle* m = Fp2Menu();
    if (m != nullptr) fp2_menuOps(m)->openMenu(m, menus[0]);
  }
  if (af != nullptr) {
    Fp2_AFHandle* a = Fp2AF();
    const Fp2_AFPtr record = *af;
    const uint8_t mode = FP2_USE_TABLES;
    if (a != nullptr) fp2_afOps(a)->fpa_selectAF(a, &record, FP2_ROLES_ALL, &mode);
  }
}

const char* CNoxHandles::getMessage(const Mcat_MessageNode* node) {
  if (node == nullptr) return "?";
  Mcat_Handle* m = Mcat();
  return m ? m->getMessage(m, node) : "?";
}
