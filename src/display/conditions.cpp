/*
 * Turns numbered conditions, each with an instance such as a channel, into pop-ups, calls to the
 * calculation windows, status reports and a banner text. display_setCondition and
 * display_clearCondition route by number: some conditions end in a pop-up, some go to the windows,
 * and others become bits in two atomic masks. One mask holds what is active, the other what still
 * has to be redrawn; display_redrawOneCondition takes one changed bit per call and updates the
 * screen. Separately, display_annunciators follows the remote and fast states to lock or release
 * the keyboard and set the indicators.
 */
#include "src/display/conditions.h"

#include <atomic>
#include <cstring>

#include "framework/happenings.h"
#include "framework/status/shr.h"
#include "generated/params/istate_params.h"
#include "manager/NoxManager.h"
#include "src/display/disp.h"
#include "src/display/display_proc.h"
#include "src/display/editing.h"
#include "src/display/popupmgr.h"
#include "src/display/sarvek/sarvek.h"
#include "src/meas/calculate.h"
#include "src/meas/istate_access.h"
#include "src/meas/window.h"
#include "src/scpi/status_init.h"
#include "src/scpi/notify.h"
#include "src/scpi/set_apply.h"

namespace {

// Set and clear write this mask before the changed one, while the redraw takes the changed bit
// before it reads this mask. A change arriving in between therefore leaves its changed bit for a
// further redraw.
std::atomic<uint32_t> activeConditions{0};
std::atomic<uint32_t> changedConditions{0};
int16_t conditionHaps[14];

// Indexed by the bit from bitOf, two entries to a condition: condition 2, instance 1 is entry 5,
// "Up Range ChB".
const char* const bitTexts[28] = {
    "Overload ChA",      "Overload ChB",      "Please Zero ChA",   "Please Zero ChB",
    "Up Range ChA",      "Up Range ChB",      "Sensor Front/Rear ChA", "Sensor Front/Rear ChB",
    "Sensor Error ChA",  "Sensor Error ChB",  "Power-up H/W Err",  "",
    "Zero Error ChA",    "Zero Error ChB",    "Cal Error ChA",     "Cal Error ChB",
    "Invalid Setup ChA", "Invalid Setup ChB", "Log Err Upp",       "Log Err Low",
    "Log Err Upp Low",   "Log Err Low Low",   "Battery Low",       "Battery Low",
    "I2C_FAULT (A)",     "I2C_FAULT (B)",     "DSP Fault",         "DSP2 Fault",
};

// Happening texts by 2 x condition + instance.
const char* hapText(int index) {
  switch (index) {
    case 0: return "Input Overload ChA";
    case 1: return "Input Overload ChB";
    case 12: return "ZERO ERROR ChA";
    case 13: return "ZERO ERROR ChB";
    case 14: return "CAL ERROR ChA";
    case 15: return "CAL ERROR ChB";
    case 18: return "Upper window log error";
    case 19: return "Lower window log error";
    case 20: return "Upper window lower measurement log error";
    case 21: return "Lower window lower measurement log error";
    default: return "";
  }
}

// An event number of 0 means that nothing is reported for that edge: conditions 6, 7 and 8 report
// being set but not being cleared.
struct Events {
  int set, clear;
};
Events eventsOf(int c) {
  switch (c) {
    case 0: return {220, 221};
    case 1: return {226, 227};
    case 3: case 4: return {210, 211};
    case 6: return {222, 0};
    case 7: return {223, 0};
    case 8: return {232, 0};
    case 9: return {224, 225};
    default: return {0, 0};
  }
}

const char* popUpText(int c, int channel) {
  const bool b = channel == 1;
  switch (c) {
    case 3: return b ? "Channel B\nSensors Connected\nFront and Rear" : "Channel A\nSensors Connected\nFront and Rear";
    case 6: return b ? " ZERO ERROR ChB " : " ZERO ERROR ChA ";
    case 7: return b ? " CAL ERROR ChB " : " CAL ERROR ChA ";
    case 16: return b ? " Reading Sensor ChB " : " Reading Sensor ChA ";
    case 17: return b ? " Zeroing ChB " : " Zeroing ChA ";
    case 18: return b ? " Calibrating ChB " : " Calibrating ChA ";
    case 33: return b ? " Auto Scaling ChB " : " Auto Scaling ChA ";
    case 34: return b ? "Auto Scale ChB Failed\n  No pulse detected  " : "Auto Scale ChA Failed\n  No pulse detected  ";
    case 35: return b ? " CW buffering ChB " : " CW buffering ChA ";
    default: return "";
  }
}

// The bit of a channel condition, or -1 when the instance does not count for it.
int bitOf(int c, int i) {
  // Condition 9 has four instances on bits 18 to 21. The first two follow from 2 x 9 + i, the last
  // two need this case; elsewhere an instance other than 0 or 1 gives -1.
  if (c == 9 && (i == 2 || i == 3)) return 20 + (i - 2);
  if (i != 0 && i != 1) return -1;
  return 2 * c + i;
}

// Bits 6 and 7 belong to condition 3, bits 12 to 15 to conditions 6 and 7. Their message is a
// pop-up, so the redraw keeps them off the banner.
bool popUpOnlyBit(int b) { return b == 6 || b == 7 || (b >= 12 && b <= 15); }

void report(int c, int i) {
  // These checks hold back only the happening text; the status event below goes out whatever the
  // language mode.
  if (c < 14 && conditionHaps[c] != 0 && readEnum(IST_lang_mode, 0) == 0 && hrScpiHandle != nullptr)
    hrScpiHandle->reporter.reportText(&hrScpiHandle->reporter, conditionHaps[c], "%s",
                                      hapText(2 * c + i));
  const int event = eventsOf(c).set;
  if (event == 0) return;
  // Below 9 the instance is a channel; condition 9, the only other one with an event, counts
  // windows.
  if (c < 9) {
    status_report_channel(event, i);
  } else {
    status_report_window(event, i);
  }
}

// Turns the pop-up on screen into an error with the text; with none, asks for an error pop-up.
void errorPopUp(const char* text, const char* late) {
  popUpWnd* top = popUpMgr != nullptr ? popUpMgr->top(popUpMgr) : nullptr;
  // A pop-up already on screen, such as a progress message, is rewritten in place, so no second
  // one is requested. The late text is printed only when there was none to rewrite.
  if (top != nullptr) {
    sarvek_reDrawText(top->titleText, " ERROR ");
    sarvek_reDrawText(top->symbolText, "!");
    sarvek_reDrawText(top->messageText, text);
    return;
  }
  requestPopUp(0, text);
  if (late != nullptr) display_debugPrint("%s", late);
}

void toCalcWindows(int c, int i, bool set) {
  Calculate* calc = calc_instance();
  if (calc == nullptr) return;
  for (window* w : calc->windows) {
    if (w == nullptr) continue;
    if (set)
      w->setConditions(w, c, i);
    else
      w->clearConditions(w, c, i);
  }
}

void releaseKeyboard() {
  if (display == nullptr || display->keyboard == nullptr) return;
  fp_Keyboard* k = display->keyboard;
  // Queued keys are dropped before the lock opens, so that they are not acted on afterwards.
  k->clearKeyFifo(k);
  k->unlock(k);  // stays locked while remote
  k->clearBusy(k);
}

void showBanner(int bit) {
  if (fpWindows == nullptr) return;
  sarvek_reDrawText(fpWindows->errorBanner, bitTexts[bit]);
  sarvek_show(fpWindows->errorBanner);
}

// Takes the highest changed bit out of the set; -1 when none.
int takeHighestChanged() {
  uint32_t now = changedConditions.load();
  for (;;) {
    const int b = display_highestBit(now);
    if (b < 0) return -1;
    // When another task changes the mask in between, the exchange fails and reloads now, and the
    // highest bit is worked out again. Bits set meanwhile are thus not lost.
    if (changedConditions.compare_exchange_weak(now, now & ~(1u << b))) return b;
  }
}

void indicator(int which, int on) { update_fpIndicators(which, on); }

}  // namespace

int display_highestBit(uint32_t set) {
  if (set == 0) return -1;
  int bit = 0;
  // A binary search by halves. For 0x40001 the upper 16 bits hold 4, so bit becomes 16; widths 8
  // and 4 find nothing, width 2 adds 2, and the result is 18.
  for (int width = 16; width > 0; width /= 2) {
    if (set >> width) {
      set >>= width;
      bit += width;
    }
  }
  return bit;
}

const char* display_conditionText(int bit) { return bit >= 0 && bit < 28 ? bitTexts[bit] : ""; }
uint32_t display_activeConditions() { return activeConditions.load(); }
uint32_t display_changedConditions() { return changedConditions.load(); }

void display_initConditionTable() {
  // Until this has run the table is all zeros and report sends no happening text. The four
  // conditions entered below are the ones hapText has texts for.
  std::memset(conditionHaps, 0, sizeof conditionHaps);
  for (int c : {0, 6, 7, 9}) conditionHaps[c] = HAP_DATA_QUESTIONABLE;
}

void display_setCondition(display_struct*, int c, int i) {
  switch (c) {
    case 3:
      // The pop-up is requested on each call, even while the bit is already active; the break then
      // lets this condition go on to the masks.
      requestPopUp(0, popUpText(3, i));
      break;
    case 6:
    case 7:
      errorPopUp(popUpText(c, i), c == 6 ? "ZERO_ERROR: late popUp\n" : "CAL_ERROR: late popUp\n");
      // Returning before the masks means that a repeated error is reported each time, not just on
      // the first.
      report(c, i);
      return;
    case 16: case 17: case 18: case 33: case 35:
      requestPopUp(2, popUpText(c, i));
      return;
    case 34:
      errorPopUp(popUpText(c, i), nullptr);
      return;
    default:
      if (c >= 14 && c <= 28) {
        toCalcWindows(c, i, true);
        return;
      }
      if (c < 0 || c > 13) return;
  }
  const int b = bitOf(c, i);
  if (b < 0) return;
  const uint32_t mask = 1u << b;
  // fetch_or returns the old mask, so only the call that turns the bit on continues. Setting an
  // active condition again neither reports nor redraws it.
  if ((activeConditions.fetch_or(mask) & mask) != 0) return;
  report(c, i);
  changedConditions.fetch_or(mask);
}

void display_clearCondition(display_struct*, int c, int i) {
  switch (c) {
    case 16: case 17: case 18: case 33: case 34: case 35:
      restorePopUpArea();
      return;
    default: break;
  }
  if (c >= 14 && c <= 28) {
    toCalcWindows(c, i, false);
    return;
  }
  if (c < 0 || c > 13) return;
  const int event = eventsOf(c).clear;
  const int b = bitOf(c, i);
  // The clear event does not depend on the bit having been active; only the redraw mark at the end
  // does.
  if (event != 0 && b >= 0) {
    if (c < 9) {
      status_report_channel(event, i);
    } else {
      status_report_window(event, i);
    }
  }
  if (b < 0) return;
  const uint32_t mask = 1u << b;
  if ((activeConditions.fetch_and(~mask) & mask) != 0) changedConditions.fetch_or(mask);
}

void display_redrawOneCondition() {
  const int b = takeHighestChanged();
  if (b < 0) return;
  const uint32_t active = activeConditions.load();
  if (active & (1u << b)) {
    if (!popUpOnlyBit(b)) showBanner(b);
    return;
  }
  if (b == 6 || b == 7) {
    // Both channels share this pop-up. Clearing bit 6 while bit 7 is active leaves it up, and the
    // keyboard is released only when both are gone.
    if ((active & (1u << (b == 6 ? 7 : 6))) == 0) {
      restorePopUpArea();
      releaseKeyboard();
    }
    return;
  }
  // Other conditions may still be active. With bits 0 and 4 active and 4 cleared, the banner goes
  // back to "Overload ChA"; it is hidden only when no bit is left.
  const int h = display_highestBit(active);
  if (h < 0) {
    if (fpWindows != nullptr) sarvek_hide(fpWindows->errorBanner);
  } else if (!popUpOnlyBit(h)) {
    showBanner(h);
  }
}

namespace {

// The remote/local indicators with the keyboard lock: a channel in fast mode locks the panel as
// remote operation does.
void process_SCPI_annunciators(display_struct* d) {
  const bool remote = noxManager != nullptr && noxManager->isRemote();
  const bool fast = display_fastMode();
  // remoteState makes both branches act on a change only, so repeated calls do not lock again or
  // rewrite IST_fp_state. Going local needs both causes gone: if remote ends while a channel is
  // still fast, the panel stays locked.
  if (d->remoteState == 1 && !remote && !fast) {
    if (d->keyboard != nullptr) {
      d->keyboard->clearKeyFifo(d->keyboard);
      d->keyboard->unlock(d->keyboard);
    }
    indicator(0, 1);
    scpi_initialiseLocalMode();
    d->remoteState = 0;
    writeEnum(IST_fp_state, 0, 1);
  } else if (d->remoteState == 0 && (remote || fast)) {
    if (d->keyboard != nullptr) d->keyboard->lock(d->keyboard);
    indicator(1, 1);
    d->remoteState = 1;
    writeEnum(IST_fp_state, 0, 0);
  }
}

}  // namespace

void display_annunciators() {
  display_struct* d = display;
  if (d == nullptr) return;
  process_SCPI_annunciators(d);
  const bool error = interface_error.load() != 0;
  // Written on each call, unlike the remote and local indicators, which change only with
  // remoteState.
  indicator(5, error ? 1 : 0);
}
