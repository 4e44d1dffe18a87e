// Action routines of the trace forms' menus: the sample graphs and the way into the forms
// (trace examples), and the switch among the gate, trace and trigger forms (trace system). The
// form that is up is the trace-system menu's record word: 0 none, then the three states below.
//
// Everything runs in the front-panel task, under the screen manager's lock as the other form
// screens are shown and hidden.
#include <mutex>

#include "framework/fpanel/fp2.h"
#include "generated/fpanel/fpanel.h"
#include "gui/widgets/sarvekDisplay.h"
#include "manager/NoxManager.h"
#include "src/display/disp.h"
#include "src/display/sarvek/sarvek.h"
#include "src/display/tamselScreens/tamselForms.h"
#include "src/display/traceForms/TraceForms.h"
#include "src/display/wndformat.h"
#include "src/fpanel/fplp.h"
#include "src/qarn/fpanel/routineSupport.h"

namespace {

enum TraceSystemState : uint32_t { NONE = 0, GATE_CONTROL = 1, TRACE_CONTROL = 2, TRIGGER_CONTROL = 3 };

using Guard = std::lock_guard<std::recursive_mutex>;

Fp2_MenuHandle* menus(Fp2_MenuHandle* menu, void* slot0) {
  Fp2_MenuHandle* m = qarn::menuOf(menu, slot0);
  return m != nullptr ? m : menuHandle;
}

uint32_t state(Fp2_MenuHandle* m) { return m != nullptr ? m->getRecordWord(m, MENU_traceSystem) : NONE; }
void setState(Fp2_MenuHandle* m, uint32_t s) {
  if (m != nullptr) m->setRecordWord(m, MENU_traceSystem, s);
}

struct Form {
  CSarvekBaseFormWindow* screen;
  int16_t window;
};
Form formOf(uint32_t s) {
  switch (s) {
    case GATE_CONTROL: return {gateControlForm, gateControlWindow};
    case TRACE_CONTROL: return {traceControlForm, traceControlWindow};
    case TRIGGER_CONTROL: return {triggerControlForm, triggerControlWindow};
  }
  return {nullptr, 0};
}

void closeCurrentWindow() {
  if (CSarvekBaseWindow* w = pCurrentWindow) w->close();
}

// The front-panel window that a band form covers: the soft-key column.
void hideFrontPanelWindow() {
  if (fpWindows != nullptr) sarvek_hide(fpWindows->softkeyColumn);
}
void showFrontPanelWindow() {
  if (fpWindows != nullptr) sarvek_show(fpWindows->softkeyColumn);
}

// Shows form `to` in place of the one up (none for the first): the current window closed, the old
// form's window and the measurement windows hidden, the new window shown and the form opened,
// focused on its default item, drawn and given the focus.
void showForm(Fp2_MenuHandle* m, uint32_t to) {
  const Form next = formOf(to);
  if (next.screen == nullptr) return;
  Guard g(tamsel_lock());
  const Form previous = formOf(state(m));
  setState(m, to);
  closeCurrentWindow();
  if (previous.window != 0) sarvek_hide(previous.window);
  display_hideMeasurementWindows(next.window);
  sarvek_show(next.window);
  hideFrontPanelWindow();
  next.screen->open();
  tamsel::focusFormItem();
  next.screen->draw();
  next.screen->setFocus();
}

void switchTo(Fp2_MenuHandle* menu, void* slot0, uint32_t to) {
  Fp2_MenuHandle* m = menus(menu, slot0);
  if (state(m) == to) return;
  showForm(m, to);
}

}  // namespace

// ---- trace examples

// Key 1: both graph windows hidden, the measurement windows back; no field of the hidden
// full-width graph keeps the focus.
void W_S_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  Guard g(tamsel_lock());
  pCurrentFormDisplay = nullptr;
  sarvek_hide(graphTamselWindow);
  sarvek_hide(fullWidthSingleGraphWindow);
  display_restoreMeasurementWindows();
}

// "Short\nTrace".
void W_T_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (tamselGraph == nullptr) return;
  Guard g(tamsel_lock());
  display_hideMeasurementWindows(graphTamselWindow);
  sarvek_show(graphTamselWindow);
  tamselGraph->open();
  tamselGraph->draw();
}

// "Full width\nTrace".
void W_U_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle*, void*, void*, void*) {
  if (fullWidthTrace == nullptr) return;
  Guard g(tamsel_lock());
  closeCurrentWindow();
  display_hideMeasurementWindows(fullWidthSingleGraphWindow);
  sarvek_show(fullWidthSingleGraphWindow);
  hideFrontPanelWindow();
  fullWidthTrace->open();
  tamsel::focusFormItem();
  fullWidthTrace->draw();
}

// "Working\nSystem": the gate form, then the trace-system menu.
void W_V_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* m = menus(menu, slot0);
  showForm(m, GATE_CONTROL);
}

// ---- trace system

// Key 1: the form closed and hidden, the measurement windows and the soft keys back.
void W_W_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  Fp2_MenuHandle* m = menus(menu, slot0);
  Guard g(tamsel_lock());
  const Form up = formOf(state(m));
  setState(m, NONE);
  closeCurrentWindow();
  if (up.window != 0) sarvek_hide(up.window);
  pCurrentFormDisplay = nullptr;
  display_restoreMeasurementWindows();
  showFrontPanelWindow();
}

void W_X_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  switchTo(menu, slot0, GATE_CONTROL);
}
void W_Y_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  switchTo(menu, slot0, TRACE_CONTROL);
}
void W_Z_fp_execute_7(Fp2_Handle*, Fp2_AFHandle*, Fp2_MenuHandle* menu, void* slot0, void*, void*) {
  switchTo(menu, slot0, TRIGGER_CONTROL);
}
