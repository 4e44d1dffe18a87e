// The CCDF-table measurement window (kind 5): the power levels above the average that 10 % down
// to 0.0001 % of the samples of the frame's trace-feed channel exceed, and the acquisition symbol.
#include <cstdio>
#include <new>

#include "src/display/AssertErrorReport/AssertErrorReport.h"
#include "src/display/disp.h"
#include "src/display/measwnd.h"
#include "src/display/measwnd_kit.h"
#include "src/display/sarvek/sarvek.h"
#include "src/meas/ccdf.h"
#include "src/meas/channel.h"
#include "src/meas/trigger.h"

namespace {

namespace kit = measwnd_kit;

// Builds and refreshes a six-row table of CCDF levels for one frame's channel. The create function
// starts from the shared base record and then overrides the operations that differ, so callers
// reach this code through the record's function pointers. The build step makes the texts and keeps
// their tags; later updates and clears redraw through those tags. The channel is looked up from
// the window's position at each use, so a changed trace feed takes effect with the next update.
constexpr int kRows = 6;
const char* const kProbabilities[kRows] = {"10%", "1%", "0.1%", "0.01%", "0.001%", "0.0001%"};
const char* const kNoLevel = "-----dB";
const DsPoint kGrid[19] = {{60, -4},   {175, -4},  {175, -20}, {60, -20},  {60, -36},  {175, -36}, {175, -52},
                           {60, -52},  {60, -68},  {175, -68}, {175, -84}, {60, -84},  {60, -100}, {175, -100},
                           {175, -4},  {117, -4},  {117, -100}, {60, -100}, {60, -4}};

ccdfTabWnd* asTab(measWnd* w) { return static_cast<ccdfTabWnd*>(w); }
Channel* channelOf(const measWnd* w) { return channels[measWnd_traceChannel(static_cast<int>(w->position))]; }

void drawDashes(ccdfTabWnd* w) {
  for (int i = 0; i < kRows; ++i) sarvek_reDrawText(w->levelTexts[i], kNoLevel);
}

// While the guard holds, nothing is drawn and the old levels stay on screen until a later clear or
// update.
void tabClear(measWnd* base) {
  if (measWnd_updateGuard()) return;
  drawDashes(asTab(base));
}

// The value and keep arguments are ignored; the numbers come from the channel's CCDF results. A
// missing channel, a missing CCDF object or a failed fetch gives dashes in all rows.
void tabUpdate(measWnd* base, double, uint8_t) {
  if (measWnd_updateGuard()) return;
  ccdfTabWnd* w = asTab(base);
  Channel* c = channelOf(w);
  CCDFCtrl::resultsTable_t table{};
  if (c == nullptr || c->ccdfCtrl == nullptr || !c->ccdfCtrl->getCDDFTableData(false, &table)) {
    drawDashes(w);
    return;
  }
  // The order must match kProbabilities, since the row index alone ties a level to its label.
  const float levels[kRows] = {table.pwrAt10pct,  table.pwrAt1pct,   table.pwrAt01pct,
                               table.pwrAt001pct, table.pwrAt0001pct, table.pwrAt00001pct};
  // Both bounds are exclusive: 7.5 is shown as 7.50dB, while 0.0, 100.0 and a NaN become dashes.
  for (int i = 0; i < kRows; ++i) {
    char text[32];
    // A level outside (0, 100) dB is no result.
    if (levels[i] > 0.0f && levels[i] < 100.0f)
      std::snprintf(text, sizeof text, "%3.2fdB", static_cast<double>(levels[i]));
    else
      std::snprintf(text, sizeof text, "%s", kNoLevel);
    sarvek_reDrawText(w->levelTexts[i], text);
  }
}

// Item and text are ignored here: any call recomputes the acquisition symbol from the trigger
// state.
void tabSetItemText(measWnd* base, int, const char*) {
  ccdfTabWnd* w = asTab(base);
  const int channel = measWnd_traceChannel(static_cast<int>(w->position));
  const char* symbol = "(";
  // The trigger state matters only in mode 2. There a missing channel or trigger counts as not
  // stopped and gives "!".
  if (trigger_getAcquisitionMode(channel) == 2) {
    Channel* c = channels[channel];
    const bool stopped = c != nullptr && c->trig != nullptr && c->trig->trigger_state.load() == TRIGGER_CONTINUOUS_STOPPED;
    symbol = stopped ? "(" : "!";
  }
  sarvek_reDrawText(w->acqSymbol, symbol);
}

void tabPlace(measWnd* base, uint32_t position, uint8_t showNow) {
  kit::basePlace(base, position, showNow);
  // channelOf reads the window's position, so the lookup follows basePlace, which is given the new
  // one.
  Channel* c = channelOf(base);
  if (c != nullptr && c->dataValid.load() != 0) base->update(base, 0.0, 0);
  display_markWindowItem(display, static_cast<int>(position), 6);
  kit::showByCondition(base, 1);
  if (showNow) sarvek_show(base->frameTag);
}

// Both bars are recoloured, so the selection is right whichever of the main and error views is
// showing.
void tabHighlight(measWnd* base) {
  sarvek_pen(asTab(base)->selectBar, 19);
  sarvek_pen(asTab(base)->errorSelectBar, 19);
}
void tabUnhighlight(measWnd* base) {
  sarvek_pen(asTab(base)->selectBar, 20);
  sarvek_pen(asTab(base)->errorSelectBar, 20);
}

void tabBuild(ccdfTabWnd* w, int position) {
  w->position = static_cast<uint32_t>(position);
  w->frameTag = measWnd_frame(position);
  w->mainView = kit::fullView(w->frameTag, 16);
  const int16_t m = w->mainView;
  w->gridLines = sarvek_drawLines(m, kGrid, 19);
  sarvek_pen(w->gridLines, 1);
  // Text rows step by 16 like the grid lines: row 5 starts at y 85, between the lines at 84 and
  // 100.
  for (int i = 0; i < kRows; ++i) {
    const int y = 5 + 16 * i;
    w->probLabels[i] = kit::text(m, 110, y, kProbabilities[i], LEFT_TOP, RIGHT_TOP, 2);
    w->levelTexts[i] = kit::text(m, 165, y, kNoLevel, LEFT_TOP, RIGHT_TOP, 2);
  }
  w->selectBar = kit::selectBar(m);
  w->labelText = kit::text(m, 4, 3, "", LEFT_TOP, LEFT_TOP, 1);
  w->acqSymbol = kit::text(m, 183, 3, "!", LEFT_TOP, LEFT_TOP, 8);
  sarvek_show(w->acqSymbol);
  w->errorSelectBar = kit::buildErrorView(w);
  w->currentView = w->mainView;
}

}  // namespace

ccdfTabWnd* ccdfTabWnd_create() {
  ccdfTabWnd* w = new (std::nothrow) ccdfTabWnd{};
  // initKind overwrites the beginning of the record, so the operations below must be assigned
  // after it or they would be lost.
  if (w == nullptr || !kit::initKind(w, MEASWND_CCDF_TABLE)) {
    handle_assert_error("this_inst != NULL", __FILE__, __LINE__);
    delete w;
    return nullptr;
  }
  w->place = tabPlace;
  w->update = tabUpdate;
  w->clear = tabClear;
  w->highlight = tabHighlight;
  w->unhighlight = tabUnhighlight;
  w->setItemText = tabSetItemText;
  w->build = tabBuild;
  return w;
}

void ccdfTabWnd_delete(ccdfTabWnd* w) { delete w; }
