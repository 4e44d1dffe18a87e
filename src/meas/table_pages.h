// The three full-screen pages of the user tables: the tables list, the points editor and the
// error list. Each element is a text node (or a group node for the pages and the reference
// field) made once by `tablePages_create`; until then the elements exist only as the texts and
// looks kept here, which is also what the editors read back. Every change goes to the node as
// well once it exists. Used from the front-panel task (and `allDone` from the reset and display
// tasks, which only hide).
#pragma once
#include <cstdint>

namespace tablepages {

constexpr int LIST_ROWS = 10;
constexpr int POINT_ROWS = 8;
constexpr int ERROR_LINES = 8;

enum Element : int {
  tableListPage = 0,
  tableListHeader,
  listNumber0,
  listName0 = listNumber0 + LIST_ROWS,
  listState0 = listName0 + LIST_ROWS,
  listCount0 = listState0 + LIST_ROWS,
  tableEditPage = listCount0 + LIST_ROWS,
  freqHeader,
  nameLabel,
  tableName,
  refField,
  refCfLabel,
  tableRefCf,
  freq0,
  value0 = freq0 + POINT_ROWS,
  errorPage = value0 + POINT_ROWS,
  errorTitle,
  errorLine0,
  elementCount = errorLine0 + ERROR_LINES
};

inline int tableNumber(int row) { return listNumber0 + row; }
inline int tableNameCol(int row) { return listName0 + row; }
inline int tableState(int row) { return listState0 + row; }
inline int tablePoints(int row) { return listCount0 + row; }
inline int freqCol(int row) { return freq0 + row; }
inline int cfCol(int row) { return value0 + row; }
inline int errorLine(int line) { return errorLine0 + line; }

void setText(int element, const char* text);
// The text with one leading and one trailing space.
void setPaddedText(int element, const char* text);
void inverse(int element);
void normal(int element);
void show(int element);
void hide(int element);

const char* text(int element);
bool inverted(int element);
bool shown(int element);
// The toolkit tag of an element, -1 before the nodes are made.
int16_t tag(int element);

// The page that owns the screen: tableListPage, tableEditPage, errorPage, or -1 (measurement windows).
int currentPage();
void setCurrentPage(int page);

// Hands the screen to `page` (the measurement windows are hidden) or back to the windows.
void hideMeasurementWindows(int page);
void restoreMeasurementWindows();

// Makes the nodes of the three pages under `parent` with the texts and looks held so far (again
// after the display's tree was reset).
void tablePages_create(int16_t parent);
// Forgets the texts and looks and the current page (tests); the nodes stay.
void tablePages_reset();

}  // namespace tablepages
