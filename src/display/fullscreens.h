// The full-screen pages the display builds once at start, hidden: the save/recall register list
// and the self-test results (the table list, table editor and error list are the user tables'
// pages, src/meas/table_pages.h). Their owners fill the rows, show and hide them. And the one
// call that closes whatever page, selection window or full-width window is open, so that a
// global change starts from the measurement screen.
//
// The pages are built in the front-panel task with the static screen; the register page is
// redrawn from the task that changes the register list (the toolkit takes its own lock).
#pragma once
#include <cstdint>

constexpr int REGISTER_ROWS = 10;
constexpr int SELF_TEST_ROWS = 10;

// The self-test page's row texts: its header, the test names and their results.
extern int16_t SelfTestHeader;
extern int16_t SelfTestName[SELF_TEST_ROWS];
extern int16_t SelfTestResult[SELF_TEST_ROWS];

// The register list under `parent` (into fpWindows); hidden.
void display_createRegisterPage(int16_t parent);
// The self-test page under `parent` (into fpWindows), with the prototype notes; hidden.
void display_createSelfTestPage(int16_t parent);

// The register page's window tag, -1 before it is built.
int16_t display_registerPageTag();
// Rewrites the register page from the save/recall object's page (names, states, the cursor row
// inverted) and shows or hides it as that page says. Nothing before the page is built.
void display_drawRegisterPage();

// Closes the open full-screen page (by the current menu), else the first open selection or
// full-width window, and returns the menu to the initial menu when a page or selection window
// was closed. Nothing while the measurement windows are shown.
void display_removeFullScreens();
// Ends the self test when the soft keys show one of its two termination menus (its result).
void display_endShownSelfTest();
// Destroys the self-test page's two banner lines (the prototype notes or their empty places).
void display_destroySelfTestBanners();
