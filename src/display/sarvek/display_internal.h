// Engine-internal helpers shared by the display-list engine's source files.
#pragma once
#include "src/display/sarvek/display.h"

namespace ds_internal {

// Entry and exit of an engine operation: the display-list mutex for the whole scope, the trace
// buffer marked "L name" on entry and 'U' on exit (still under the mutex).
class EngineEntry {
 public:
  explicit EngineEntry(const char* name);
  ~EngineEntry();
  EngineEntry(const EngineEntry&) = delete;
  EngineEntry& operator=(const EngineEntry&) = delete;
};

// The record of a tag with a segment, without taking any lock; null for no node.
DsNode* lookupNode(INT16 tag);
// The root window's record (resetDisplay).
void setRootNode(DsNode* root);
// Renders when DS_AUTO_FLUSH is set; called with the mutex held.
void autoFlush();
// Words of the segment that are in use (capacity less free words).
// Writes a segment's nine header words and returns the first body position; finishSegment ends
// the body with DL_RETURN at `pos` and sets the free-word count.
int writeSegmentHeader(DsNode* node);
void finishSegment(DsNode* node, int pos);
inline int usedWords(const DsNode* n) { return n->segSize - n->segFree; }
inline UINT16 hi(INT32 v) { return static_cast<UINT16>(static_cast<UINT32>(v) >> 16); }
inline UINT16 lo(INT32 v) { return static_cast<UINT16>(static_cast<UINT32>(v) & 0xFFFF); }
inline INT32 join(UINT16 h, UINT16 l) {
  return static_cast<INT32>((static_cast<UINT32>(h) << 16) | l);
}

}  // namespace ds_internal
