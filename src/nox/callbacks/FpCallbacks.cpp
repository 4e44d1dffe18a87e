#include "src/nox/callbacks/FpCallbacks.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/logging.h"
#include "framework/oswrap.h"
#include "framework/status/hihr.h"
#include "framework/status/hihr_table.h"
#include "platform/ticks.h"
#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/SmallTraceSetupScreen.h"
#include "src/drivers/pit.h"
#include "manager/NoxManager.h"
#include "generated/fpanel/fpanel.h"


namespace {

const char kSource[] = "src/nox/callbacks/FpCallbacks";
constexpr char kEsc = 27;

bool is(const Fp2_AFData* r, const Fp2_AFPtr* record) { return r != nullptr && r == *record; }
bool isMenu(const Fp2_MenuData* m, const Fp2_MenuPtr* menu) { return m != nullptr && m == *menu; }

bool isNameEntry(const Fp2_AFData* r) {
  return is(r, &AFUN_editTableName) || is(r, &AFUN_editFileName);
}
bool isTraceScale(const Fp2_AFData* r) {
  return is(r, &AFUN_traceStart) || is(r, &AFUN_traceXScaleDiv) || is(r, &AFUN_traceMax_dBm) ||
         is(r, &AFUN_traceMax_W) || is(r, &AFUN_traceMin_dBm) || is(r, &AFUN_traceMin_W) ||
         is(r, &AFUN_traceYScaleDiv_dB) || is(r, &AFUN_traceYScaleDiv_W);
}

// Debug prints: only from threshold 2 on; 196625 when the logger refuses the line.
int debugPrint(const char* format, ...) {
  if (GetC1PrintfLogThresholdLevel() < 2) return 0;
  va_list args;
  va_start(args, format);
  int rc = LoggingPrintf(0, format, args);
  va_end(args);
  return rc < 0 ? 196625 : 0;
}

// The set-up window of the menu and the range of positions it draws, or false.
bool valueFieldRange(const Fp2_MenuData* m, int* window, int* last, int* lastKnown) {
  struct Row {
    const Fp2_MenuPtr* menu;
    int window, last, lastKnown;
  } rows[] = {
      {&MENU_presetTerminationMenu, FPCB_PRESET, 28, 28},
      {&MENU_GtcsMenu, FPCB_GTCS, 9, 28},
  };
  for (const Row& r : rows) {
    if (isMenu(m, r.menu)) {
      *window = r.window;
      *last = r.last;
      *lastKnown = r.lastKnown;
      return true;
    }
  }
  return false;
}

}  // namespace

void fpcb_highlight(const char* value, int8_t c, char* out) {
  const size_t room = FPCB_READOUT_SIZE - 1;
  const size_t len = std::strlen(value);
  // No highlight for no cursor, a cursor at the end, or one whose escapes would not fit.
  if (c < 0 || static_cast<size_t>(c) >= len || static_cast<size_t>(c) + 9 > room) {
    std::snprintf(out, FPCB_READOUT_SIZE, "%s", value);
    return;
  }
  const int k = c;
  std::snprintf(out, FPCB_READOUT_SIZE, "%.*s%c&dB%c%c&d@%s", k, value, kEsc, value[k], kEsc,
                value + k + 1);
}

void reDrawAfReadout(int16_t tag, const char* text) {
  sarvek_font(tag, 1);
  sarvek_reDrawText(tag, text);
}

void AFDisplayCallback(Fp2_AFHandle* af, void*) {
  if (af == nullptr) return;
  // The entry is read under the handle's lock: another task (a trace window removed over SCPI)
  // may clear it meanwhile. Drawing happens after the lock is given back.
  af->fpa_lock(af);
  const Fp2_AFPtr* r = af->fpa_getAF(af, FP2_ROLE_ENTRY);
  if (r == nullptr || *r == nullptr) {
    af->fpa_unlock(af);
    return;
  }
  const Fp2_AFData* record = *r;
  const char* title = af->fpa_getAFLabel(af, r);
  // The engine's formatter writes up to FP2_TEXT_MAX characters; the readout keeps 47.
  char formatted[FP2_TEXT_MAX + 1] = "";
  const uint8_t tables = FP2_USE_TABLES;
  af->fpa_formatAF(af, r, formatted, FP2_FORMAT_DISPLAY, &tables);
  const int8_t cursor = af->fpa_getDiscCursor(af, FP2_ROLE_ENTRY);
  af->fpa_unlock(af);
  char value[FPCB_READOUT_SIZE];
  const size_t n = std::min(std::strlen(formatted), sizeof value - 1);
  std::memcpy(value, formatted, n);
  value[n] = '\0';
  char shown[FPCB_READOUT_SIZE];
  fpcb_highlight(value, cursor, shown);
  if (popUpMgr == nullptr) return;
  popUpWnd* top = popUpMgr->top(popUpMgr);
  if (top == nullptr) {
    uint32_t kind = POPUP_WND;
    const bool smallScreen = tamsel_smallTraceSetupIsCurrent();
    if (!smallScreen && isNameEntry(record))
      kind = EDIT_POPUP_WND;
    else if (smallScreen && isTraceScale(record))
      kind = SMALL_EDIT_POPUP_WND;
    popUpWnd* w = popUpMgr->getPopUp(popUpMgr, kind);
    if (w != nullptr) reDrawAfReadout(w->entryText, shown);
  } else if (top->messageKind == 4 || top->messageKind == 5 || top->messageKind == 11) {
    reDrawAfReadout(top->entryText, shown);
  }
  // The request is marked before it is queued: the display task may show the pop-up and clear
  // the mark before this task runs on. One task's mark holds back another's request; a request
  // not made or not queued leaves no mark behind.
  uint8_t none = 0;
  if (popUpMgr->entryRequested.compare_exchange_strong(none, 1)) {
    int32_t kind = 4;
    if (is(record, &AFUN_recorderOutput) || is(record, &AFUN_filterMode) || is(record, &AFUN_sense_sensorMode))
      kind = 5;
    else if (isNameEntry(record))
      kind = 11;
    if (popUpMgr->popUpShown.load() || !requestPopUp(kind, title)) popUpMgr->entryRequested.store(0);
  }
}

void keyDisplayCallback(int16_t k, uint32_t state, uint32_t, uint32_t pen, uint32_t,
                        const char* text, void*, void*) {
  if (fpWindows == nullptr) return;
  if (text == nullptr) text = "";
  if ((state & FP2_LABEL_PRESSED) && display != nullptr && display->flashKey) display->flashKey(k);
  if (k == 0) {
    // The title area takes the colour that tells a cancel label from the others. (The further
    // pen colour of the title area goes to an element the static screen does not create.)
    if (std::strcmp(text, "Cancel") == 0) {
      sarvek_background(fpWindows->titleArea, 16);
      sarvek_reDrawText(fpWindows->titleText, text);
    } else {
      sarvek_background(fpWindows->titleArea, 17);
    }
    return;
  }
  if (k >= 1 && k <= 4) {
    key3D& key = fpWindows->keys[k - 1];
    sarvek_pen(key.label, static_cast<int16_t>(pen));
    sarvek_reDrawText(key.label, text);
    if (text[0] == '\0') {
      key.state = 0;
      if (display && display->hideKey) display->hideKey(k);
    } else if (key.state == 0) {
      key.state = 1;
      if (display && display->showKey) display->showKey(k);
    }
    return;
  }
  if (k == 5) {
    sarvek_show(fpWindows->keyLabelArea);
    sarvek_reDrawText(fpWindows->keyLabelText, text);
    return;
  }
  if (k < 6 || popUpMgr == nullptr) return;
  popUpWnd* top = popUpMgr->top(popUpMgr);
  if (top != nullptr && top->messageKind == 2) return;
  Fp2_MenuHandle* menus = menuHandle;
  const Fp2_MenuData* current = menus != nullptr ? menus->currentMenu(menus) : nullptr;
  int window = 0, last = 0, lastKnown = 0;
  if (!valueFieldRange(current, &window, &last, &lastKnown)) return;
  if (k > lastKnown) {
    handle_assert_error("0", kSource, __LINE__);
    return;
  }
  if (k > last) return;
  int16_t tag = fpcb_valueField(window, k - 6);
  if (tag < 0) return;
  sarvek_pen(tag, static_cast<int16_t>(pen));
  sarvek_reDrawText(tag, text);
}

void menuTitleCallback(const char* text, uint8_t changed, void*) {
  if (changed && fpWindows != nullptr) sarvek_reDrawText(fpWindows->titleText, text ? text : "");
}

void menuDoneCallback(void*) {}

HapCode displayHIHRUpdate(Hihr_Handle* h, const Hihr_QueueDesc* queue, void*) {
  char text[1024] = "";
  debugPrint("In happening reporter\n");
  if (h == nullptr || (queue != &QUE_error_q && queue != &QUE_advisory_q)) {
    corvid1_printf(1, "displayHIHRUpdate: Unknown queue\n");
    return hap_OK;
  }
  const uint16_t capacity = queue->capacity;
  const size_t stampBytes = h->info ? 2u * h->info->timeStampLength : 0u;
  auto* entries = new (std::nothrow) Hihr_ReadRecord[capacity ? capacity : 1];
  auto* stamps = new (std::nothrow) uint8_t[(capacity ? capacity : 1) * (stampBytes + 1)];
  if (entries == nullptr || stamps == nullptr) {
    corvid1_printf(1, "displayHIHRUpdate: Out of memory\n");
    delete[] entries;
    delete[] stamps;
    return hap_OK;
  }
  uint16_t count = 0;
  uint32_t attribute = 0;
  const int rc = h->readQueue(h, entries, text, sizeof text, 0, capacity, queue, &count, stamps,
                              &attribute);
  if (rc != HIHR_READ_OK && rc != HIHR_READ_TEXT_FULL) {
    delete[] entries;
    delete[] stamps;
    corvid1_printf(1, "displayHIHRUpdate: Queue read failure\n");
    return hap_OK;
  }
  if (count >= 1 && static_cast<int16_t>(entries[count - 1].code) == hap_argOutOfRange) {
    const char* message = entries[count - 1].text ? entries[count - 1].text : "";
    requestPopUp(6, message);
    debugPrint("HAPPENING OUT OF RANGE: %s\n", message);
    const int ticks = pit != nullptr ? pit_ticksPer_uS(pit, 250000) : (sysClkRateGet() + 3) / 4;
    for (int i = 0; i < 15; ++i) os_delay(ticks);
    restorePopUpArea();
  }
  delete[] entries;
  delete[] stamps;
  return hap_OK;
}
