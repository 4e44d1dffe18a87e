// Value objects bound to instrument parameters: the common base.
#include "gui/objects/noxbase.h"

#include "framework/istate/isvector.h"
#include "src/nox/fpengine_slots.h"

CNoxBaseObj::~CNoxBaseObj() {
  for (int i = 0; i < kIstateListSize; ++i)
    if (istateObjList[i] == this) istateObjList[i] = nullptr;
}

// ---- binding

void CNoxBaseObj::setNoxHandles(INoxHandles* handles) { handles_ = handles; }
INoxHandles* CNoxBaseObj::getNoxHandles() { return handles_; }

void CNoxBaseObj::setIstate(const Is_IdStruct* const* istate) {
  istate_ = istate;
  registerCoupling(istate, this);
}
const Is_IdStruct* const* CNoxBaseObj::getIstate() { return istate_; }

void CNoxBaseObj::setMinMaxIstate(const Is_IdStruct* const* min, const Is_IdStruct* const* max) {
  minIstate = min;
  maxIstate = max;
}
void CNoxBaseObj::setMinIstate(const Is_IdStruct* const* min) { minIstate = min; }
void CNoxBaseObj::setMaxIstate(const Is_IdStruct* const* max) { maxIstate = max; }

void CNoxBaseObj::setFcode(const Se_FcodeBodyS* const* fcode) { fcode_ = fcode; }
const Se_FcodeBodyS* const* CNoxBaseObj::getFcode() { return fcode_; }

void CNoxBaseObj::setAfun(const Fp2_AFPtr* afun) {
  formatAfun = afun;
  editAfun = afun;
}
void CNoxBaseObj::setFormatAfun(const Fp2_AFPtr* afun) { formatAfun = afun; }
const Fp2_AFPtr* CNoxBaseObj::getFormatAfun() { return formatAfun; }
void CNoxBaseObj::setEditAfun(const Fp2_AFPtr* afun) { editAfun = afun; }
const Fp2_AFPtr* CNoxBaseObj::getEditAfun() { return editAfun; }

void CNoxBaseObj::setEditMenu(const Fp2_MenuData* const* menu) { editMenu = menu; }
void CNoxBaseObj::setTermMenu(const Fp2_MenuData* const* menu) { termMenu = menu; }
const Fp2_MenuData* const* CNoxBaseObj::getTermMenu() { return termMenu; }

void CNoxBaseObj::setNameMess(const Mcat_MessageNode* message) { nameMess = message; }
void CNoxBaseObj::setLabelMess(const Mcat_MessageNode* message) { labelMess = message; }

// ---- accessibility

Is_Handle* CNoxBaseObj::stateHandle() const {
  return handles_ != nullptr ? handles_->Istate() : nullptr;
}

bool CNoxBaseObj::CurIsAccessible() const { return stateHandle() != nullptr && istate_ != nullptr; }
bool CNoxBaseObj::MinIsAccessible() const {
  return stateHandle() != nullptr && minIstate != nullptr;
}
bool CNoxBaseObj::MaxIsAccessible() const {
  return stateHandle() != nullptr && maxIstate != nullptr;
}

// ---- IObj

const char* CNoxBaseObj::getName() {
  if (nameMess == nullptr || handles_ == nullptr) return "?";
  return handles_->getMessage(nameMess);
}

const char* CNoxBaseObj::getLabel() {
  if (labelMess == nullptr || handles_ == nullptr) return "?";
  return handles_->getMessage(labelMess);
}

void CNoxBaseObj::setState(tState state) { state_ = state; }
tState CNoxBaseObj::getState() { return state_; }

void CNoxBaseObj::setEnabled(bool enabled) {
  enabled_ = enabled;
  notify();
}
bool CNoxBaseObj::getEnabled() { return enabled_; }

void CNoxBaseObj::reset() { static_cast<IObj*>(this)->setState(tState(3)); }

const char* CNoxBaseObj::formatWith(uint8_t subopMode, int count, int suffix1, int suffix2) {
  if (formatAfun == nullptr) return "ERROR";
  Fp2_AFOps* af = handles_ != nullptr ? fp2_afOps(handles_->Fp2AF()) : nullptr;
  if (af == nullptr) {
    text_[0] = '\0';
    return text_;
  }
  const Fp2_AFPtr record = *formatAfun;
  const uint8_t mode = subopMode;
  if (subopMode != FP2_USE_SOPC)
    af->fpa_formatAF(handles_->Fp2AF(), &record, text_, FP2_FORMAT_EXTERNAL, &mode);
  else if (count == 1)
    af->fpa_formatAF(handles_->Fp2AF(), &record, text_, FP2_FORMAT_EXTERNAL, &mode, 1, suffix1);
  else
    af->fpa_formatAF(handles_->Fp2AF(), &record, text_, FP2_FORMAT_EXTERNAL, &mode, 2, suffix1,
                     suffix2);
  text_[kTextSize - 1] = '\0';
  return text_;
}

const char* CNoxBaseObj::getString() { return formatWith(FP2_USE_TABLES, 0, 0, 0); }

void CNoxBaseObj::activate() {
  if (handles_ == nullptr) return;
  if (editAfun != nullptr) {
    Fp2_AFHandle* h = handles_->Fp2AF();
    if (Fp2_AFOps* af = fp2_afOps(h)) {
      const Fp2_AFPtr record = *editAfun;
      const uint8_t mode = FP2_USE_TABLES;
      af->fpa_selectAF(h, &record, FP2_ROLES_ALL, &mode);
    }
  }
  if (editMenu != nullptr) {
    Fp2_MenuHandle* h = handles_->Fp2Menu();
    if (Fp2_MenuOps* menu = fp2_menuOps(h)) menu->openMenu(h, *editMenu);
  }
}

void CNoxBaseObj::deactivate() {
  if (handles_ == nullptr) return;
  if (editAfun != nullptr) {
    Fp2_AFHandle* h = handles_->Fp2AF();
    if (Fp2_AFOps* af = fp2_afOps(h)) {
      const Fp2_AFPtr record = *editAfun;
      if (af->fpa_isAF(h, &record, FP2_ROLES_ALL) == 1) af->fpa_popLevel(h);
    }
  }
  if (editMenu != nullptr) {
    Fp2_MenuHandle* h = handles_->Fp2Menu();
    if (Fp2_MenuOps* menu = fp2_menuOps(h)) {
      if (menu->currentMenu(h) == *editMenu) menu->previousMenu(h);
    }
  }
}
