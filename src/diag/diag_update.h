// The firmware-update command families (DIAGnostic:UPDate and DIAGnostic:UPD2): the block
// builder of the BLOCk query's image position, the end of a connection, and the progress text.
#pragma once
#include <cstdint>

#include "framework/scpi/tree.h"

// Reads the BLOCk query's definite-length block: straight into the writer of the open image
// when the image travels as one block, else into the image's staging area.
HapCode UpdateImageReadBlock(Scpi_Token* token, Scpi_OpInfo* opInfo, Scpi_ParmValue* out, uint8_t flag,
                             Drvr_Handle* input, Scpi_Arena* arena, uint32_t reserved);

// Called by a remote connection's task as the connection ends: an image it left open is
// finished as failed.
void diagUpdateConnectionClosed();

// The text of the update's pop-up (progress or final message).
const char* diagUpdateMessage();

// Test access: drops any open image and the state, as after power-up.
void diagUpdateReset();
