/*
 * Keeps the text, inverse flag, shown flag and toolkit tag of each page element in one array
 * indexed by element number, and carries a change through to the toolkit node when the tag is not
 * negative. Setters called before the nodes exist just change the array, and tablePages_create
 * later draws from it. Creation fills in the tags, and a reset of the looks keeps them. Which page
 * owns the screen is held apart from the looks, so showing a page and claiming the screen are
 * separate calls.
 */
#include "src/meas/table_pages.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "src/display/sarvek/sarvek.h"
#include "src/meas/display_port.h"

namespace tablepages {
namespace {

// A text of one space means that nobody has set it, and creation then puts in the default headers
// and labels; a tag of -1 means no node yet.
struct Look {
  std::string text = " ";
  bool inverted = false;
  bool shown = false;
  int16_t tag = -1;
};

Look looks[elementCount];
int current = -1;

bool valid(int e) { return e >= 0 && e < elementCount; }
// The list page's column header.
constexpr const char* kListHeader = "Tbl  Name                                     State   Pts";
// The editor's column header until a table's editor writes its own.
constexpr const char* kPointsHeader = " Freq               Cal Fac";
constexpr const char* kErrorTitle = "ERROR LIST";

bool isGroup(int e) { return e == tableListPage || e == tableEditPage || e == errorPage || e == refField; }

// Draws the held text, and inverts the node afterwards if the element was made inverse before it
// existed. The tag is stored at once, so later setters reach the node.
int16_t textNode(int16_t parent, int e, int x, int y, int anchor = LEFT_BOTTOM) {
  looks[e].tag = sarvek_drawTextFont(parent, static_cast<INT16>(x), static_cast<INT16>(y), looks[e].text.c_str(),
                                     anchor, anchor, 2);
  if (looks[e].inverted) sarvek_inverseText(looks[e].tag);
  return looks[e].tag;
}

int16_t group(int16_t parent, int e, int x, int y, int w, int h) {
  looks[e].tag = sarvek_createWindow(parent, static_cast<INT16>(x), static_cast<INT16>(y), static_cast<INT16>(w),
                                     static_cast<INT16>(h));
  sarvek_background(looks[e].tag, 16);
  return looks[e].tag;
}

}  // namespace

void setText(int e, const char* t) {
  if (!valid(e) || isGroup(e)) return;
  looks[e].text = t != nullptr ? t : "";
  if (looks[e].tag < 0) return;
  sarvek_reDrawText(looks[e].tag, looks[e].text.c_str());
  // The inversion is applied again after the new text is drawn, so a highlighted field stays
  // highlighted.
  if (looks[e].inverted) sarvek_inverseText(looks[e].tag);
}

// A null text gives two spaces, which creation does not take for the unset single space.
void setPaddedText(int e, const char* t) {
  const std::string padded = std::string(" ") + (t != nullptr ? t : "") + " ";
  setText(e, padded.c_str());
}

void inverse(int e) {
  if (!valid(e)) return;
  looks[e].inverted = true;
  if (looks[e].tag >= 0) sarvek_inverseText(looks[e].tag);
}

void normal(int e) {
  if (!valid(e)) return;
  looks[e].inverted = false;
  if (looks[e].tag >= 0) sarvek_normText(looks[e].tag);
}

void show(int e) {
  if (!valid(e)) return;
  looks[e].shown = true;
  if (looks[e].tag >= 0) sarvek_show(looks[e].tag);
}

void hide(int e) {
  if (!valid(e)) return;
  looks[e].shown = false;
  if (looks[e].tag >= 0) sarvek_hide(looks[e].tag);
}

// The pointer goes into the held string, so it is good until the next setText on that element or a
// reset.
const char* text(int e) { return valid(e) ? looks[e].text.c_str() : ""; }
bool inverted(int e) { return valid(e) && looks[e].inverted; }
bool shown(int e) { return valid(e) && looks[e].shown; }
int16_t tag(int e) { return valid(e) ? looks[e].tag : -1; }

int currentPage() { return current; }
void setCurrentPage(int page) { current = page; }

void hideMeasurementWindows(int page) {
  current = page;
  displayPort_hideMeasurementWindows(tag(page));
}

void restoreMeasurementWindows() {
  current = -1;
  displayPort_restoreMeasurementWindows();
}

void tablePages_create(int16_t parent) {
  // Rows 15 pixels apart, y counted up from the page's bottom; a two-pixel rule under each header.
  auto rule = [](int16_t page, int x0, int x1, int y) {
    const DsPoint p[4] = {{static_cast<INT16>(x0), static_cast<INT16>(y)},
                          {static_cast<INT16>(x1), static_cast<INT16>(y)},
                          {static_cast<INT16>(x1), static_cast<INT16>(y + 1)},
                          {static_cast<INT16>(x0), static_cast<INT16>(y + 1)}};
    sarvek_drawLines(page, p, 4);
  };

  const int16_t list = group(parent, tableListPage, 0, 0, 240, 181);
  rule(list, 10, 235, -199);
  if (looks[tableListHeader].text == " ") looks[tableListHeader].text = kListHeader;
  textNode(list, tableListHeader, 10, 204);
  for (int r = 0; r < LIST_ROWS; ++r) {
    // Ten rows run from y 181 down to 181 - 15 * 9 = 46.
    const int y = 181 - 15 * r;
    textNode(list, tableNumber(r), 15, y);
    textNode(list, tableNameCol(r), 32, y);
    textNode(list, tableState(r), 180, y);
    textNode(list, tablePoints(r), 216, y);
  }

  const int16_t points = group(parent, tableEditPage, 0, 0, 235, 181);
  rule(points, 10, 235, -169);   // rows -169 and -168
  textNode(points, nameLabel, 15, 200);
  textNode(points, tableName, 60, 200);
  // The reference line (texts at (15, 186) and (60, 186)), hidden for tables without a
  // reference value.
  const int16_t ref = group(points, refField, 15, 184, 220, 15);
  textNode(ref, refCfLabel, 0, 2);
  textNode(ref, tableRefCf, 45, 2);
  if (looks[freqHeader].text == " ") looks[freqHeader].text = kPointsHeader;
  textNode(points, freqHeader, 15, 170);
  for (int r = 0; r < POINT_ROWS; ++r) {
    textNode(points, freqCol(r), 15, 153 - 15 * r);
    textNode(points, cfCol(r), 95, 153 - 15 * r);
  }
  // The nodes exist by now, so the label goes through setText, which stores and redraws it; the
  // headers got their defaults before being drawn.
  if (looks[nameLabel].text == " ") setText(nameLabel, "Name:");
  if (looks[refCfLabel].text == " ") setText(refCfLabel, "Ref CF:");

  // The error list: its title above the page and the lines down from its top, all centred.
  const int16_t errors = group(parent, errorPage, 0, 0, 240, 181);
  if (looks[errorTitle].text == " ") looks[errorTitle].text = kErrorTitle;
  textNode(errors, errorTitle, 0, -35, CENTER_TOP);
  for (int l = 0; l < ERROR_LINES; ++l) textNode(errors, errorLine(l), 0, 15 * l + 10, CENTER_TOP);

  // Groups are made regardless of their flags, so the flags set so far are applied last, once the
  // children are in place.
  for (int e : {tableListPage, tableEditPage, errorPage, refField}) {
    if (looks[e].shown)
      sarvek_show(looks[e].tag);
    else
      sarvek_hide(looks[e].tag);
  }
}

void tablePages_reset() {
  for (Look& l : looks) {
    // The tag outlives the cleared look, so later setters still reach the existing node; the node
    // itself is not redrawn here.
    const int16_t t = l.tag;
    l = Look{};
    l.tag = t;
  }
  looks[tableListHeader].text = kListHeader;
  looks[freqHeader].text = kPointsHeader;
  looks[errorTitle].text = kErrorTitle;
  looks[nameLabel].text = "Name:";
  looks[refCfLabel].text = "Ref CF:";
  looks[refField].shown = true;
  current = -1;
}

}  // namespace tablepages
