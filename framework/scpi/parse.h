// The program-message-unit parser: reads one unit (a command or query up to ';' or the end of
// the program message) from the lexer, looks its header up in the command trees, builds the
// operation record and hands every parameter to its descriptor's builder. After a failure it
// recovers so that the parse loop can go on: command errors leave the rest of the message to the
// loop's skip, other failures skip to the next ';' or the end of the message.
#pragma once
#include <cstdint>

#include "framework/scpi/tree.h"

struct Scpi_ParseCtx {
  Drvr_Handle* input;
  uint8_t flag;              // handed to the block and expression builders (always 0)
  Scpi_TreePos* path;
  Scpi_OpInfo* opInfo;
  Scpi_Arena* arena;
  const Scpi_TreeNode* instRoot;
  const Scpi_TreeNode* commonRoot;
  uint32_t reserved;         // handed to the block builders (always 0)
  void* const* instHandles;    // handle tables of the two trees (null when none)
  void* const* commonHandles;
};

HapCode scpi_parseOpen(Scpi_ParseCtx* ctx, Drvr_Handle* input, uint8_t flag, Scpi_TreePos* path,
                       Scpi_OpInfo* opInfo, Scpi_Arena* arena, uint32_t reserved,
                       const Scpi_TreeNode* instRoot, const Scpi_TreeNode* commonRoot);
// Parses one unit. *newMessage becomes 1 when the unit ended the program message, 0 when a ';'
// followed. *handleTable gets the handle table of the header's tree. Returns hap_OK (an
// operation is ready in the opInfo), hap_emptyPME, hap_groupExecuteTrigger or a failure.
HapCode scpi_parseMessageElement(Scpi_ParseCtx* ctx, uint8_t* newMessage, Drvr_Handle* debugger,
                                 uint32_t reserved, void* const** handleTable);
// Matches a parameter of `kind` to the next descriptor that accepts it, marking optional ones
// that refuse it as left out.
HapCode scpi_parseParameter(const Scpi_ParmDesc* const** cursor, int16_t kind,
                            Scpi_ListHandler** list, Scpi_OpInfo* opInfo, uint32_t* offset);
// The descriptors left when the unit ends: optional ones are left out, a mandatory one fails.
HapCode scpi_semCheckParm(const Scpi_ParmDesc* const** cursor, Scpi_OpInfo* opInfo,
                          uint32_t* offset);
