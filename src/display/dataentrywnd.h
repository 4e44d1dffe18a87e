// The grid cursor of the selection windows (`dataEntryWnd`) and the five selection windows that
// own one: measurement select, input settings, gates, presets and trace set-up. Each record is
// copied from a read-only template by its create function and lives from start-up to power-off.
//
// The operations run in the calling task (front-panel menu actions, the display task, a SCPI
// connection task); no lock is taken here, the toolkit serialises node changes itself. The cell
// tables are one per window kind and are rewritten by that kind's itemState only. A window's
// visible flag is read by other tasks than the one that shows it, so it is atomic.
#pragma once
#include <atomic>
#include <cstdint>

// A byte flag that one task sets while others read it; copied from a template by value.
struct visibleFlag {
  std::atomic<uint8_t> value;
  visibleFlag(uint8_t v = 0) : value(v) {}
  visibleFlag(const visibleFlag& o) : value(o.value.load()) {}
  visibleFlag& operator=(uint8_t v) {
    value.store(v);
    return *this;
  }
  operator uint8_t() const { return value.load(); }
};

// Arrow key codes of moveCursor (their low 8 bits).
constexpr int DATAENTRY_KEY_UP = 93;
constexpr int DATAENTRY_KEY_LEFT = 94;
constexpr int DATAENTRY_KEY_RIGHT = 96;
constexpr int DATAENTRY_KEY_DOWN = 97;

// Cell marks and key states.
constexpr int16_t DATAENTRY_EMPTY = -1;
constexpr int16_t DATAENTRY_BARRED = -2;
constexpr uint16_t DATAENTRY_NO_DEFAULT = 0xFFFF;
constexpr uint8_t KEYSTATE_AVAILABLE = 1;
constexpr uint8_t KEYSTATE_UNAVAILABLE = 9;
constexpr uint8_t KEYSTATE_CURRENT = 255;

struct dataEntryPos {
  uint16_t row, col;
};
// {cursorRow, cursorCol}, {rows, cols}, cells (row-major, rows x cols).
struct dataEntryGrid {
  int16_t cursorRow, cursorCol;
  int16_t rows, cols;
  int16_t* cells;
};

struct dataEntryWnd {
  void* owner;
  int16_t cursorRow, cursorCol;
  int16_t rows, cols;
  int16_t* cells;
  uint16_t currentItem;
  uint16_t defaultItem;
  const dataEntryPos* itemPositions;
  uint32_t itemCount;
  void (*setGrid)(dataEntryWnd* g, const dataEntryGrid* grid, uint16_t defaultItem, const dataEntryPos* itemPositions,
                  uint32_t itemCount);
  void (*moveCursor)(dataEntryWnd* g, int keyCode);
  uint16_t (*getCurrentItem)(dataEntryWnd* g);
  uint8_t (*itemState)(dataEntryWnd* g, uint16_t item);
  uint8_t (*isItemEnabled)(dataEntryWnd* g, uint16_t item);
  void (*snapToValidItem)(dataEntryWnd* g);
};

dataEntryWnd* dataEntryWnd_create(void* owner);
void dataEntryWnd_delete(dataEntryWnd* g);
// A barred cell stays barred.
void disableItem(dataEntryWnd* g, uint16_t item);
void enableItem(dataEntryWnd* g, uint16_t item);
// The common tail of every itemState: rewrites the item's cell, answers its key state and moves
// the cursor off the current item when it just became unavailable.
uint8_t dataEntryWnd_itemStateTail(dataEntryWnd* g, uint16_t item, bool available);

struct measSelectWnd {
  dataEntryWnd* grid;
  visibleFlag visible;
  int16_t window;
  uint8_t combinedFeed;
  void (*init)(measSelectWnd* w);
  void (*hide)(measSelectWnd* w);
  void (*setSingleFeed)(measSelectWnd* w);
  void (*setCombinedFeed)(measSelectWnd* w);
  void (*updateFeed)(measSelectWnd* w, int window);
};

constexpr int INPUT_SETTINGS_ITEMS = 16;
struct inputSettingsWnd {
  dataEntryWnd* grid;
  visibleFlag visible;
  int16_t window;
  int16_t labels[INPUT_SETTINGS_ITEMS];
  int16_t values[INPUT_SETTINGS_ITEMS];  // values[0] is the title
  const char* const* labelTable;
  void (*init)(inputSettingsWnd* w);
  void (*show)(inputSettingsWnd* w);
  void (*hide)(inputSettingsWnd* w);
};

constexpr int GATE_ITEMS = 8;
struct gateWnd {
  dataEntryWnd* grid;
  visibleFlag visible;
  int16_t window;
  int16_t title;
  int16_t labels[GATE_ITEMS];
  int16_t values[GATE_ITEMS];
  void (*init)(gateWnd* w);
  void (*show)(gateWnd* w, int channel);
  void (*hide)(gateWnd* w);
};

constexpr int P_NUMBER_OF_ITEMS = 24;
struct presetWnd {
  dataEntryWnd* grid;
  visibleFlag visible;
  int16_t window;
  int16_t title;
  int16_t names[P_NUMBER_OF_ITEMS];
  void (*init)(presetWnd* w);
  void (*show)(presetWnd* w);
  void (*hide)(presetWnd* w, int restore);
  const char* (*getPresetName)(presetWnd* w, int item);
};

constexpr int TRACE_SETUP_ITEMS = 5;
struct traceSetupWnd {
  dataEntryWnd* grid;
  visibleFlag visible;
  int16_t window;
  int16_t title;
  int16_t labels[TRACE_SETUP_ITEMS];
  int16_t values[TRACE_SETUP_ITEMS];
  void (*init)(traceSetupWnd* w);
  void (*show)(traceSetupWnd* w, int channel);
  void (*hide)(traceSetupWnd* w);
};

measSelectWnd* measSelectWnd_create();
void measSelectWnd_delete(measSelectWnd* w);
inputSettingsWnd* inputSettingsWnd_create();
void inputSettingsWnd_delete(inputSettingsWnd* w);
gateWnd* gateWnd_create();
void gateWnd_delete(gateWnd* w);
presetWnd* presetWnd_create();
void presetWnd_delete(presetWnd* w);
traceSetupWnd* traceSetupWnd_create();
void traceSetupWnd_delete(traceSetupWnd* w);

// The measurement-select window's updateFeed for display window 0..3, when the display exists.
void display_measSelectUpdateFeed(int window);
