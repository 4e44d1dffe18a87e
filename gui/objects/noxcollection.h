// Parameter collections: the model behind one set-up screen. A collection owns the value objects
// the screen shows, binds them to the framework in open(), observes those whose changes it
// follows and reacts in its own update().
//
// The base gives the handle bundle (filled by open() from the instrument manager), a hook that
// brings the members back in line with the state, and the guard for changes made on disabled
// fields: preupdate() refuses them and reports a settings conflict with a fixed text.
#pragma once

#include <string>

#include "gui/objects/noxbase.h"

class CNoxParamCollection : public CNoxBaseObj, public CSimpleObserver {
 public:
  CNoxParamCollection() = default;
  ~CNoxParamCollection() override = default;

  // Takes the manager's handle bundle (null while there is no manager).
  virtual void open();
  // Nothing here; collections whose members can drift from the state replace it.
  virtual void reSyncCollection();
  // Whether a change announced by the subject may be acted on: false, after reporting a settings
  // conflict, when the subject is a disabled bound or plain value object; true otherwise.
  virtual bool preupdate(ISubject* subject);
  // Reports HAP_settingsConflict with the text as its message (never as a format).
  virtual void ReportSettingsConflict(std::string text);

  // Always "nothing here yet".
  const char* getString() override;
};
