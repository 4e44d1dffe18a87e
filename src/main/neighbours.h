// What start-up shares with the calculate subsystem and the display: the calculate object as the
// root task builds it and the display observer it attaches. The other neighbours the root task
// and the application entry start are declared in their own subsystems' headers.
#pragma once
#include "platform/vxtypes.h"

struct process;

// The calculate object as start-up uses it: its initialise operation and the process object that
// starts "CALC" with the object as argument. The calculate subsystem keeps these members first.
struct Calculate_Tag {
  void (*initialise)(Calculate_Tag* self);
  process* calcProcess;
};

// The display observer attached to the channels and the calculate object, once the front-panel
// task has built the display object (nothing happens without one).
void display_attachObservers();
// The calculate object, or null when it cannot be built.
Calculate_Tag* calc_create();
