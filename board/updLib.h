// The boot image table's NVRAM area.
#pragma once

// Initialises the board area of the NVRAM once: when the boot-valid marker (0x69, 0x96 at 264)
// is missing, writes 0x80, 0x00, 0x08, 0x08 at 266 and 0xFF over 270 to 511, then the marker.
// 0 when done or already done, 1 on an NVRAM error (the marker is then not written).
int updEepromInit();
