// The display's view of the menu system: which menu is current, and the way back.
#pragma once

// True when the initial (measurement) menu is the current one.
bool menu_isInitialMenu();
// Back to the previous menu of the menu stack.
void menu_previousMenu();
