// The process object: one operating-system task wrapped in a plain record of data and
// operations. The owner stores its entry function before spawning; the default entry fails an
// assertion and never returns. No lock: one owner uses the object.
#pragma once
#include "platform/vxtypes.h"

struct process;
using process_Entry = void (*)(_Vx_usr_arg_t argument);

struct process {
  char name[5];          // at most four characters
  int taskId;            // 0 until spawned
  process_Entry entry;
  // 0 on success, 1 when the kernel refused the task (logged at level 2).
  int (*spawn)(process* p, const char* name, int priority, int stackSize, _Vx_usr_arg_t argument);
  STATUS (*deleteTask)(process* p);
  STATUS (*suspendTask)(process* p);
  STATUS (*resumeTask)(process* p);
  STATUS (*sendEvent)(process* p, UINT32 events);
};

process* process_create();
void process_delete(process* p);   // the task is not touched; null is ignored
