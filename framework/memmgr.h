// The simple memory manager: the module every other module receives at open and takes all of
// its memory from. Ten slots; unlike other modules its slots 2 to 5 are its own operations.
// It holds no lock of its own: the C heap it uses is safe from every task.
#pragma once
#include <cstddef>

struct MemMgr;

struct MemMgr {
  int (*version)(MemMgr* mm);                                          // 0: returns 0
  void (*close)(MemMgr* mm);                                           // 1: frees the manager itself
  void* (*allocate)(MemMgr* mm, size_t size);                          // 2: malloc; null when exhausted
  void* (*allocateZeroed)(MemMgr* mm, size_t count, size_t size);      // 3: calloc
  void* (*reallocate)(MemMgr* mm, void* block, size_t size);           // 4: realloc
  void (*release)(MemMgr* mm, void* block);                            // 5: free
  void (*idle)(MemMgr* mm);                                            // 6: does nothing
  int (*statA)(MemMgr* mm);                                            // 7: returns 0
  int (*statB)(MemMgr* mm);                                            // 8: returns 0
  void (*unset)(MemMgr* mm);                                           // 9: null, never called
};

// Creates a manager whose table comes from the C heap; null when none is left.
MemMgr* os_memMgrOpen();

// The manager the instrument manager creates at start-up.
extern MemMgr* memMgrHandle;

// 1 when `text` contains a double quote, asterisk, slash, colon, question mark or less-than;
// 0 otherwise and for a null pointer.
int checkForIllegalCharacters(const char* text);

// The identification text, "@(#)NOX Rev: 4.05.02; simple memory manager Rev 3.20".
extern const char os_memMgrIdent[];
