// Value objects bound to instrument parameters: the common base and the coupling registry.
//
// A CNoxBaseObj holds no value of its own, only references into the framework: the addresses of
// the read-only IST_, FCOD_, AFUN_ and MENU_ pointer variables it is bound to (read through at
// every use), the message nodes of its name and label, and the handle bundle through which it
// reaches the state, the evaluator, the message catalogue and the front-panel engine. It owns
// nothing it points to.
//
// The coupling registry pairs parameters with the objects bound to them. setIstate() adds an
// entry (a second call, even with the same parameter, adds another; entries are never released);
// doIstateCoupling() notifies every object registered for a changed parameter, in registration
// order, once per entry. The front-panel groups' change signals call it.
//
// Nothing is reported and nothing fails visibly: missing bindings give fixed results ("?" for a
// name, "ERROR" for getString() without a format active function, no action from activate() and
// deactivate() without handles). The engine's status codes are not looked at.
//
// Concurrency: the registry is filled while the screens are opened at start-up; doIstateCoupling
// runs in the task that changed the parameter, possibly under the state lock (a nesting mutex),
// and the observers' update() calls run inside it.
#pragma once

#include <cstdint>
#include <mutex>

#include "gui/objects/obj.h"
#include "manager/NoxHandles.h"

struct Is_IdStruct;
struct Se_FcodeBodyS;

class CNoxBaseObj : public CBaseObj {
 public:
  // Size of the text buffer that getString() formats into.
  static constexpr int kTextSize = 1000;

  CNoxBaseObj() = default;
  CNoxBaseObj(const CNoxBaseObj&) = delete;
  CNoxBaseObj& operator=(const CNoxBaseObj&) = delete;
  // Ends the subject part. The object's registry entries stay taken but no longer name it, so a
  // later change of the parameter never reaches a destroyed object.
  ~CNoxBaseObj() override;

  // ---- binding: each stores its argument and does nothing else unless said ----
  virtual void setNoxHandles(INoxHandles* handles);
  virtual INoxHandles* getNoxHandles();
  // Also registers (parameter, this object) in the coupling registry.
  virtual void setIstate(const Is_IdStruct* const* istate);
  virtual const Is_IdStruct* const* getIstate();
  virtual void setMinMaxIstate(const Is_IdStruct* const* min, const Is_IdStruct* const* max);
  virtual void setMinIstate(const Is_IdStruct* const* min);
  virtual void setMaxIstate(const Is_IdStruct* const* max);
  virtual void setFcode(const Se_FcodeBodyS* const* fcode);
  virtual const Se_FcodeBodyS* const* getFcode();
  // Sets both the format and the edit active function.
  virtual void setAfun(const Fp2_AFPtr* afun);
  virtual void setFormatAfun(const Fp2_AFPtr* afun);
  virtual const Fp2_AFPtr* getFormatAfun();
  virtual void setEditAfun(const Fp2_AFPtr* afun);
  virtual const Fp2_AFPtr* getEditAfun();
  virtual void setEditMenu(const Fp2_MenuData* const* menu);
  virtual void setTermMenu(const Fp2_MenuData* const* menu);
  virtual const Fp2_MenuData* const* getTermMenu();
  virtual void setNameMess(const Mcat_MessageNode* message);
  virtual void setLabelMess(const Mcat_MessageNode* message);

  // ---- accessibility: handles set, a state handle, and the parameter bound ----
  bool CurIsAccessible() const;
  bool MinIsAccessible() const;
  bool MaxIsAccessible() const;

  // ---- IObj ----
  // The name's text in the current language; "?" without a name message.
  const char* getName() override;
  const char* getLabel() override;
  // No notification.
  void setState(tState state) override;
  tState getState() override;
  // Stores the flag and notifies, also when it did not change.
  void setEnabled(bool enabled) override;
  bool getEnabled() override;
  // setState(3) through the IObj slot.
  void reset() override;
  // The value as the format active function shows it (own sub-operands); "ERROR" without one.
  const char* getString() override;
  // Makes the edit active function current in all three roles and opens the edit menu.
  void activate() override;
  // Undoes what activate() did, as far as it is still showing.
  void deactivate() override;

 protected:
  // The state handle, or null when the object cannot reach one.
  Is_Handle* stateHandle() const;
  // The descriptor that a pointer variable holds, or null.
  static const Is_IdStruct* descriptor(const Is_IdStruct* const* istate) {
    return istate != nullptr ? *istate : nullptr;
  }
  // Formats the format active function into text with the given sub-op mode and suffixes
  // (count 0 to 2, each from 1); "ERROR" without a format active function.
  const char* formatWith(uint8_t subopMode, int count, int suffix1, int suffix2);

  tState state_ = tState(0);
  bool enabled_ = true;
  char text_[kTextSize] = {};
  const Mcat_MessageNode* nameMess = nullptr;
  const Mcat_MessageNode* labelMess = nullptr;
  const Is_IdStruct* const* istate_ = nullptr;
  const Is_IdStruct* const* minIstate = nullptr;
  const Is_IdStruct* const* maxIstate = nullptr;
  INoxHandles* handles_ = nullptr;
  const Fp2_AFPtr* formatAfun = nullptr;
  const Fp2_AFPtr* editAfun = nullptr;
  const Se_FcodeBodyS* const* fcode_ = nullptr;
  const Fp2_MenuData* const* editMenu = nullptr;
  const Fp2_MenuData* const* termMenu = nullptr;

  // Serialises set/write of this object, so two tasks never mix its evaluation scratch. Lock
  // order: this object, then the state lock (the evaluation runs inside it).
  std::recursive_mutex scratchLock_;
};

// ---- coupling registry ----
constexpr int kIstateListSize = 1024;
// Entry i pairs istateList[i] (null: free) with istateObjList[i] (null once the object is gone).
extern const Is_IdStruct* const* istateList[kIstateListSize];
extern CNoxBaseObj* istateObjList[kIstateListSize];

// Enters (istate, object) in the lowest free entry; a full registry logs one line per refusal.
void registerCoupling(const Is_IdStruct* const* istate, CNoxBaseObj* object);

// Notifies every object registered for the parameter whose descriptor is d, in registration
// order; visits all entries and allocates nothing.
void doIstateCoupling(const Is_IdStruct* d);
