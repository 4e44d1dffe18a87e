// Memory partitions: the stand-in for the kernel's partition library, laid out in bus memory
// (platform/busmem.h) so that its structures can be walked word by word as the kernel's are.
//
// Partition record (bus memory, 32-bit words): +0 the pool's first block, +4 the free list's
// head node, +8 its tail node, +12 the partition's semaphore token (memPartSemaphore), +16 the
// pool size. Every block starts with an 8-byte header: the previous block's header address, then
// the block size in 16-bit units in bits 31..1 and the free flag in bit 0. A free block carries
// its free-list node (next, previous: node addresses) right behind its header. The pool ends in
// a block of exactly 8 bytes. Addresses are bus addresses; 0 is null.
//
// Host `malloc` memory is not part of any partition.
#pragma once
#include "platform/semaphores.h"
#include "platform/vxtypes.h"

struct mem_part;
using PART_ID = mem_part*;

// A partition over `bytes` of bus memory at `pool` (from busMemAlloc); null when the pool is not
// bus memory or too small.
PART_ID memPartCreate(char* pool, unsigned bytes);
// First fit; null when no free block is large enough.
void* memPartAlloc(PART_ID partition, unsigned bytes);
STATUS memPartFree(PART_ID partition, char* block);

// The bus address of the partition's record, and the semaphore its token names.
UINT32 memPartRecord(PART_ID partition);
SEM_ID memPartSemaphore(UINT32 token);

// The system partition (1 MB of bus memory, made on first use).
PART_ID memSysPart();
#define memSysPartId (memSysPart())
