// The record words that name menus of the front-panel description, for the view switches' returns
// (menu record words are 32 bits): the key filter, the display and the menu routines share them.
#pragma once
#include <cstdint>

#include "framework/fpanel/fp2.h"

// The word that names menu m: 0 for a menu the list does not hold.
uint32_t keyFilter_menuWord(Fp2_MenuPtr m);
// The menu a word of keyFilter_menuWord names; null for 0 or a word it never gave.
Fp2_MenuPtr keyFilter_menuOfWord(uint32_t word);
