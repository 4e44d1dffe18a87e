// The process object.
#include "src/utils/process.h"

#include <cstring>
#include <new>

#include "framework/logging.h"
#include "platform/events.h"
#include "platform/tasks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"

namespace {

void defaultEntry(_Vx_usr_arg_t) {
  handle_assert_error("0", "src/utils/process", 113);
  for (;;) taskSuspend(0);
}

// The task runs the entry captured at spawn, so the record may change afterwards.
int trampoline(_Vx_usr_arg_t entry, _Vx_usr_arg_t argument, _Vx_usr_arg_t, _Vx_usr_arg_t,
               _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t, _Vx_usr_arg_t,
               _Vx_usr_arg_t) {
  reinterpret_cast<process_Entry>(entry)(argument);
  return 0;
}

int processSpawn(process* p, const char* name, int priority, int stackSize,
                 _Vx_usr_arg_t argument) {
  memset(p->name, 0, sizeof p->name);
  if (name != nullptr) strncpy(p->name, name, 4);
  process_Entry entry = p->entry ? p->entry : defaultEntry;
  int tid = taskSpawn(p->name, priority, 0, stackSize, trampoline,
                      reinterpret_cast<_Vx_usr_arg_t>(entry), argument);
  if (tid == ERROR) {
    if (GetC1PrintfLogThresholdLevel() >= 2) corvid1_printf(2, "Spawn %s process failed! \n", p->name);
    return 1;
  }
  p->taskId = tid;
  return 0;
}

STATUS processDelete(process* p) { return taskDelete(p->taskId); }
STATUS processSuspend(process* p) { return taskSuspend(p->taskId); }
STATUS processResume(process* p) { return taskResume(p->taskId); }
STATUS processSendEvent(process* p, UINT32 events) { return eventSend(p->taskId, events); }

}  // namespace

process* process_create() {
  process* p = new (std::nothrow) process;
  if (p == nullptr) {
    handle_assert_error("this_inst != NULL", "src/utils/process", 86);
    return nullptr;
  }
  memset(p->name, 0, sizeof p->name);
  p->taskId = 0;
  p->entry = defaultEntry;
  p->spawn = processSpawn;
  p->deleteTask = processDelete;
  p->suspendTask = processSuspend;
  p->resumeTask = processResume;
  p->sendEvent = processSendEvent;
  return p;
}

void process_delete(process* p) { delete p; }
