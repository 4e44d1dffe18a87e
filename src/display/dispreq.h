// Small display services other subsystems request, each run in the caller's task: the long-cable
// indicator, the secure erase of the flash file system with its progress pop-up, the
// network-restart notice, the screen dump of SYSTem:DISPlay:BMP? and the end of the QR-code
// screen.
#pragma once
#include <cstdint>

#include "framework/happenings.h"

struct Nox_Block;

// The "LCB" indicator on when option is 1, off for any other value.
void display_cableLengthSel(int option);
// Erases the flash file system and rebuilds its directories, then re-initialises the saved-state
// directory and the user tables whatever happened; the keyboard is locked throughout. A failure
// is reported to the SCPI reporter as hap_storageFault. 1 when the erase and the rebuild
// succeeded, else 0.
uint8_t SecureEraseRequest();
// The erase's progress texts into the pop-up shown; ignored while none is shown.
void display_secureEraseProgress(const char* text);
// Shows the network-restart notice for 7 s (the caller waits) and removes it.
void display_RestartNetworkPopup();
// After a fifth of a second, the BMP file of the whole shown screen (77,878 bytes) as the
// response block. The bytes live in a buffer of the calling task, kept until that task's next
// dump, so connections never share one. hap_outOfMemory when no buffer can be had, hap_fail
// when the screen cannot be read.
HapCode syst_disp_bmp_q(Nox_Block* response);
// Ends the QR-code screen: the measurement windows come back under MENU_ServiceMenu2. Nothing
// happens while the screen is not shown.
void display_cleanupQRCodeScreen();

// Size of the whole-screen dump.
constexpr uint32_t DISPLAY_BMP_BYTES = 77878;
