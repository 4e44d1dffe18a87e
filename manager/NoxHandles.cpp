// The framework handle bundle.
#include "manager/NoxHandles.h"

#include "framework/mcat.h"
#include "framework/module.h"
#include "manager/NoxManager.h"

namespace {

// The front-panel modules keep the module convention: operation 6 of the soft-key menu makes a
// menu current, operation 6 of the active function makes a record active.
struct MenuSlots {
  Nox_Head head;
  void (*setMenu)(void* h, const Fp2_MenuData* menu);
};
struct AFSlots {
  Nox_Head head;
  void (*setActive)(void* h, const Fp2_AFPtr* record, int selection, const uint8_t* argument);
};

}  // namespace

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
    auto* m = reinterpret_cast<MenuSlots*>(Fp2Menu());
    if (m != nullptr) m->setMenu(m, menus[0]);
  }
  if (af != nullptr) {
    auto* a = reinterpret_cast<AFSlots*>(Fp2AF());
    const Fp2_AFPtr record = *af;
    const uint8_t argument = 50;
    if (a != nullptr) a->setActive(a, &record, 7, &argument);
  }
}

const char* CNoxHandles::getMessage(const Mcat_MessageNode* node) {
  if (node == nullptr) return "?";
  Mcat_Handle* m = Mcat();
  return m ? m->getMessage(m, node) : "?";
}
