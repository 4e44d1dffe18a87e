// A display for tests that run without the display task: installs its table in the display port
// (at start-up of the test program and again at each reset), records the calls in order, and
// answers the queries from facts the test sets. With the display task it can watch the display's
// own table instead. Like the display, it hands the window conditions
// (codes 14 to 28 but the pop-ups 16 to 18) to the calculate windows and keeps the format a window is given.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "src/meas/display_port.h"

struct Fp2_AFData;
struct Fp2_MenuData;
struct Fp2_SuffixData;
struct Is_IdStruct;
struct fp_Keyboard;

struct DisplayCall {
  std::string name;
  int a;
  int b;
  const Is_IdStruct* param;
  std::string text;   // redrawMessage: the two lines joined by "|"
};

struct DisplayDouble {
  std::atomic<uint64_t> conditions[4];           // bit n: condition n set for channel (window) 0..3
  std::atomic<uint32_t> windowItemRequests[4];   // bit n: item n of the window marked
  std::atomic<int32_t> windowChannel[2];         // the channel frame 0 / 1 shows
  std::atomic<int32_t> windowFormat[2];
  std::atomic<uint8_t> ccdfViewShown[4];
  std::atomic<int32_t> tagsWindowChannel;        // -1 closed
  std::atomic<int32_t> gateWindowChannel;
  std::atomic<int32_t> windowKind[2];            // the kind frame 0 / 1 shows
  std::atomic<int32_t> slotKind[4];              // the kind at position 0..3
  std::atomic<uint8_t> popUpShown;
  std::atomic<int32_t> screenFormat;
  std::atomic<uint8_t> measurementHidden;
  std::atomic<const Fp2_MenuData*> hiddenTableMenu[2];   // the cal-factor / offset editor's
  std::atomic<int32_t> traceSetupUnits[2];               // the trace set-up form's: -1 no form
  // The front-panel entry state: the active window (-1 none), the edited parameter and element,
  // the entry's prefix code (13 none; setEntryPrefixCode changes it), the frequency entry's
  // channel (setFrequencyChannel sets it) and the set-up screen's old modes (-1 no screen).
  std::atomic<int32_t> activeWindow;
  std::atomic<const Is_IdStruct*> editedParameter;
  std::atomic<int32_t> editedElement;
  std::atomic<int32_t> entryPrefixCode;
  std::atomic<int32_t> frequencyChannel;
  std::atomic<int32_t> oldMeasMode[2];
  std::atomic<fp_Keyboard*> keyboard;
  // The front-panel description's records the display hands out (null: none).
  std::atomic<const Fp2_AFData* const*> entryRecords[static_cast<int>(EntryRecord::count)];
  std::atomic<const Fp2_SuffixData*> unitsSuffix[4];
  std::atomic<const Fp2_MenuData*> sensorCalTablesMenu;
  std::atomic<int> displayTask;
  std::atomic<int32_t> screenOwner;   // the tag of the screen owning the display, 0 none
};

extern DisplayDouble displayDouble;

// Installs the double's table (a real display made later replaces it).
void displayDouble_install();
// With the display made (display_create installed its table): records the operations as the
// double does and passes them to the display, whose answers the queries then are.
void displayDouble_watch();
// Forgets the calls, puts the facts back to a windowed display showing A above and B below with
// nothing open, no hidden table menus, no trace set-up form, no entry state (no active window,
// prefix 13, frequency channel -1), no keyboard and no records, and installs the table again.
void displayDouble_reset();
// Lays the windows out: the kind at each position 0..3 (a frame's hidden position the dummy, 0),
// each frame's kind the one it shows, and the channel each frame shows.
void displayDouble_layOut(const int32_t (&kinds)[4], const int32_t (&channels)[2]);
std::vector<DisplayCall> displayDouble_takeCalls();
bool displayDouble_hasCondition(int condition, int channel);
