// The reporter that code outside the framework (hardware classes, DSP tasks, GUI objects,
// diagnostic handlers) reports errors and happenings through, reached as `reporter`.
//
// Until the instrument manager has opened its reporters, happenings are stored (up to 100, each
// with a text of at most 39 characters); ReportStoredHappenings replays them, in order, into the
// manager's tee reporter and switches to direct reporting for the rest of the run. Reporting,
// storing and the replay run under one lock, so every report lands either in the table before
// the replay or in the tee after it. A private SCPI reporter answers error texts only.
#pragma once
#include <cstdarg>

#include "framework/happenings.h"
#include "platform/semaphores.h"

struct MemMgr;
struct HrScpiHandle;
struct HapReporter;
struct Mcat_MessageNode;

class Reporter {
 public:
  Reporter();
  ~Reporter();   // never called: fails an assertion
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // hap_OK and hap_hapReported come back unchanged and are not logged; any other code is logged
  // at level 0 with its SCPI text and reported. hap_hapReported once reported or stored, hap_fail
  // when the table is full or the reporter failed.
  HapCode ReportError(HapCode code, const char* file, int line);
  HapCode ReportHappening(HapCode code);
  HapCode ReportHappening(HapCode code, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void ReportStoredHappenings();

  static HapCode EnableInternalHappenings();
  static HapCode DisableInternalHappenings();
  // The SCPI error text of a code, or null.
  const char* GetHrHapErrorText(HapCode code);

  static int storingHappenings;   // 1 until the replay
  static int showInternalHaps;

 private:
  SEM_ID storedHapLock;
  MemMgr* memMgr;
  HrScpiHandle* scpiHr;
  HapReporter* hapReporter = nullptr;
};

extern Reporter* reporter;

// The stored-happening table; the store functions are called only under the reporter's lock.
constexpr int MAX_STORED_HAPS = 100;
constexpr int STORED_HAP_TEXT = 40;
int StoreHappening(HapCode code);
int StoreHappeningStr(HapCode code, const char* format, va_list args);
// The text is the message's English text (its default language's when it has no English one).
int StoreHappeningMcat(HapCode code, const Mcat_MessageNode* message, va_list args);
int GetNumStoredHaps();
HapCode GetStoredHap(int index);
const char* GetStoredHapStr(int index);
