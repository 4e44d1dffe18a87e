// The framework handle bundle that GUI code receives instead of the instrument manager: the
// front panel's handles, read from the manager at each call (a module that failed to open reads
// as null), plus menu activation and message look-up. No lock: the manager's fields are written
// only while it is constructed.
#pragma once

struct Is_Handle;
struct Mcat_Handle;
struct Mcat_MessageNode;
struct Se_Handle;
struct Scpi_Handle;
struct Scum_Handle;
struct Fp2_Handle;
struct Fp2_MenuHandle;
struct Fp2_AFHandle;
struct Fp2_MenuData;
struct Fp2_AFData;
struct Hihr_Handle;
struct HrScpiHandle;
struct Hr_TeeHandle;
class NoxManager;

using Fp2_AFPtr = const Fp2_AFData*;

class INoxHandles {
 public:
  virtual Is_Handle* Istate() = 0;
  virtual Mcat_Handle* Mcat() = 0;
  virtual Se_Handle* Se() = 0;
  virtual Scpi_Handle* Scpi() = 0;
  virtual Fp2_Handle* Fp2() = 0;
  virtual Fp2_MenuHandle* Fp2Menu() = 0;
  virtual Fp2_AFHandle* Fp2AF() = 0;
  virtual Hihr_Handle* Hihr() = 0;
  virtual HrScpiHandle* Shr() = 0;
  virtual Hr_TeeHandle* Thr() = 0;
  virtual Scum_Handle* Scum() = 0;
  // Makes menus[0] the current soft-key menu and *af the active function; either may be null.
  virtual void activateMenu(const Fp2_MenuData* const* menus, const Fp2_AFPtr* af) = 0;
  // "?" for a null node, else the catalogue's text in the current language.
  virtual const char* getMessage(const Mcat_MessageNode* node) = 0;
};

class CNoxHandles : public INoxHandles {
 public:
  CNoxHandles() = default;
  explicit CNoxHandles(NoxManager* manager) : manager_(manager) {}
  virtual ~CNoxHandles() = default;

  Is_Handle* Istate() override;
  Mcat_Handle* Mcat() override;
  Se_Handle* Se() override;          // the front panel's evaluator, not a connection's
  Scpi_Handle* Scpi() override;      // always null
  Fp2_Handle* Fp2() override;
  Fp2_MenuHandle* Fp2Menu() override;
  Fp2_AFHandle* Fp2AF() override;
  Hihr_Handle* Hihr() override;      // the normal human-interface reporter
  HrScpiHandle* Shr() override;      // always null: GUI code reports through Thr()
  Hr_TeeHandle* Thr() override;      // the front-panel tee
  Scum_Handle* Scum() override;
  void activateMenu(const Fp2_MenuData* const* menus, const Fp2_AFPtr* af) override;
  const char* getMessage(const Mcat_MessageNode* node) override;

 private:
  NoxManager* manager_ = nullptr;
};
