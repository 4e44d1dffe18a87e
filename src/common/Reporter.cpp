// The reporter and its stored happenings.
#include "src/common/Reporter.h"

#include <cstdio>

#include "framework/logging.h"
#include "framework/mcat.h"
#include "framework/memmgr.h"
#include "framework/status/shr.h"
#include "framework/status/shr_table.h"
#include "framework/status/tee.h"
#include "generated/catalogues/mcat.h"
#include "manager/NoxManager.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"

Reporter* reporter = nullptr;
int Reporter::storingHappenings = 1;
int Reporter::showInternalHaps = 0;

namespace {

// Entries below storedCount are filled; the count only grows, and the replay leaves it as it is.
int storedCount = 0;
HapCode storedCodes[MAX_STORED_HAPS];
char storedTexts[MAX_STORED_HAPS][STORED_HAP_TEXT];

// Holds a semaphore for the length of a scope, so that an early return gives it back too.
struct Held {
  explicit Held(SEM_ID s) : sem(s) { semTake(sem, WAIT_FOREVER); }
  ~Held() { semGive(sem); }
  SEM_ID sem;
};

}  // namespace

int StoreHappeningStr(HapCode code, const char* format, va_list args) {
  // A full table keeps its first 100 entries and refuses the new one.
  if (storedCount >= MAX_STORED_HAPS) return 0;
  storedCodes[storedCount] = code;
  // An empty text marks a happening without one; the replay tells the two kinds apart by it.
  storedTexts[storedCount][0] = '\0';
  // Formatting stops at 39 characters.
  if (format != nullptr) vsnprintf(storedTexts[storedCount], STORED_HAP_TEXT, format, args);
  ++storedCount;
  return 1;
}

int StoreHappening(HapCode code) {
  // The list is never read, because a null format skips the formatting.
  va_list none{};
  return StoreHappeningStr(code, nullptr, none);
}

// The message's English text in the instrument's own table, whatever language is shown.
int StoreHappeningMcat(HapCode code, const Mcat_MessageNode* message, va_list args) {
  // The catalogue text serves as the printf format, so `args` must match its conversions.
  return StoreHappeningStr(code, mcat_textIn(&inst_mcat, message, mcat_english), args);
}

int GetNumStoredHaps() { return storedCount; }
HapCode GetStoredHap(int index) {
  // An index out of range answers hap_OK, which a stored entry may hold as well; GetNumStoredHaps
  // gives the valid range.
  return index >= 0 && index < storedCount ? storedCodes[index] : static_cast<HapCode>(hap_OK);
}
const char* GetStoredHapStr(int index) {
  return index >= 0 && index < storedCount ? storedTexts[index] : "";
}

Reporter::Reporter() {
  storedHapLock = semMCreate(SEM_Q_FIFO);
  if (storedHapLock == nullptr) handle_assert_error("storedHapLock != NULL", __FILE__, __LINE__);
  memMgr = os_memMgrOpen();
  if (memMgr == nullptr) handle_assert_error("memMgr != NULL", __FILE__, __LINE__);
  // The error texts need the memory manager; without it scpiHr stays null and GetHrHapErrorText
  // answers null.
  scpiHr = memMgr ? shr_open(memMgr, inst_shr) : nullptr;
  if (scpiHr == nullptr) handle_assert_error("scpiHr != NULL", __FILE__, __LINE__);
}

Reporter::~Reporter() { handle_assert_error("false", __FILE__, __LINE__); }

const char* Reporter::GetHrHapErrorText(HapCode code) {
  return scpiHr ? scpiHr->errorText(scpiHr, code) : nullptr;
}

HapCode Reporter::EnableInternalHappenings() {
  showInternalHaps = 1;
  return hap_OK;
}

HapCode Reporter::DisableInternalHappenings() {
  showInternalHaps = 0;
  return hap_OK;
}

HapCode Reporter::ReportError(HapCode code, const char* file, int line) {
  // An error already reported further down comes back as hap_hapReported, so callers can pass it
  // up through ReportError without a second log line or report.
  if (code == hap_OK || code == hap_hapReported) return code;
  const char* text = GetHrHapErrorText(code);
  if (text != nullptr)
    corvid1_printf(0, "ERROR %d at %s:%d: %s.\n", code, file ? file : "", line, text);
  else
    corvid1_printf(0, "ERROR %d at %s:%d.\n", code, file ? file : "", line);
  return ReportHappening(code);
}

HapCode Reporter::ReportHappening(HapCode code) {
  // The lock spans both the test of storingHappenings and the report; otherwise the replay could
  // run in between and the happening would be stored too late to be replayed.
  Held lk(storedHapLock);
  bool ok;
  if (storingHappenings == 1)
    ok = StoreHappening(code) == 1;
  else
    ok = hapReporter != nullptr && hapReporter->report(hapReporter, code) == 0;
  // The two paths signal success differently, storing with 1 and the reporter with 0; `ok` brings
  // them together.
  return ok ? hap_hapReported : hap_fail;
}

HapCode Reporter::ReportHappening(HapCode code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok;
  {
    // The inner scope gives the lock back before va_end; `args` is consumed by one branch only.
    Held lk(storedHapLock);
    if (storingHappenings == 1)
      ok = StoreHappeningStr(code, format, args) == 1;
    else
      ok = hapReporter != nullptr && hapReporter->reportTextList(hapReporter, code, format, args) == 0;
  }
  va_end(args);
  return ok ? hap_hapReported : hap_fail;
}

void Reporter::ReportStoredHappenings() {
  // Leaves before storing is switched off, so happenings are still collected and a later call can
  // replay them.
  if (noxManager == nullptr) {
    corvid1_printf(1, "FAULT: Reporter::ReportStoredHappenings():Invalid NoxManager object (NOX "
                      "Sub-System not initialised?).\n");
    return;
  }
  Hr_TeeHandle* tee = noxManager->GetHrTeeHandle();
  Held lk(storedHapLock);   // reporting tasks read the output under this lock
  hapReporter = tee ? &tee->reporter : nullptr;
  storingHappenings = 0;
  if (hapReporter == nullptr) return;
  for (int i = 0; i < storedCount; ++i) {
    HapCode code = storedCodes[i];
    // ReportHappening stores these codes unfiltered, so they are dropped here.
    if (code == hap_OK || code == hap_hapReported) continue;
    if (storedTexts[i][0] == '\0')
      hapReporter->report(hapReporter, code);
    else
      hapReporter->reportText(hapReporter, code, "%s", storedTexts[i]);   // the text is not a format
  }
}
