#include "platform/memPartLib.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/bus.h"
#include "platform/busmem.h"

struct mem_part {
  UINT32 record;
};

namespace {

constexpr UINT32 kHeader = 8;
constexpr UINT32 kMinBlock = 16;  // a header and a free-list node

std::mutex& tokensLock() {
  static std::mutex m;
  return m;
}
// Partitions live as long as the program (the kernel's partitions are never deleted).
std::deque<mem_part>& partitions() {
  static std::deque<mem_part> p;
  return p;
}
std::vector<SEM_ID>& tokens() {
  static std::vector<SEM_ID> t;
  return t;
}

UINT32 rd(UINT32 a) { return busRead32(a); }
void wr(UINT32 a, UINT32 v) { busWrite32(a, v); }
UINT32 sizeOf(UINT32 h) { return (rd(h + 4) >> 1) * 2; }
bool isFree(UINT32 h) { return (rd(h + 4) & 1) != 0; }
void setHeader(UINT32 h, UINT32 size, bool free) { wr(h + 4, (size / 2) << 1 | (free ? 1u : 0u)); }

// Free-list node operations; the node of block h is h + 8.
void unlink(UINT32 rec, UINT32 node) {
  const UINT32 next = rd(node), prev = rd(node + 4);
  if (prev != 0) wr(prev, next); else wr(rec + 4, next);
  if (next != 0) wr(next + 4, prev); else wr(rec + 8, prev);
}
void pushFront(UINT32 rec, UINT32 node) {
  const UINT32 head = rd(rec + 4);
  wr(node, head);
  wr(node + 4, 0);
  if (head != 0) wr(head + 4, node); else wr(rec + 8, node);
  wr(rec + 4, node);
}
void replace(UINT32 rec, UINT32 oldNode, UINT32 newNode) {
  const UINT32 next = rd(oldNode), prev = rd(oldNode + 4);
  wr(newNode, next);
  wr(newNode + 4, prev);
  if (prev != 0) wr(prev, newNode); else wr(rec + 4, newNode);
  if (next != 0) wr(next + 4, newNode); else wr(rec + 8, newNode);
}

}  // namespace

PART_ID memPartCreate(char* pool, unsigned bytes) {
  const UINT32 start = busMemBusAddress(pool);
  if (pool == nullptr || start == 0xFFFFFFFFu || bytes < 64) return nullptr;
  void* recordMemory = busMemAlloc(32, 16);
  if (recordMemory == nullptr) return nullptr;
  const UINT32 first = (start + 15) & ~15u;
  const UINT32 end = (start + bytes - kHeader) & ~15u;  // the closing 8-byte block
  const UINT32 rec = busMemBusAddress(recordMemory);
  SEM_ID sem = semMCreate(0);
  UINT32 token;
  {
    std::lock_guard<std::mutex> hold(tokensLock());
    tokens().push_back(sem);
    token = UINT32(tokens().size() - 1);
  }
  wr(first, 0);
  setHeader(first, end - first, true);
  wr(end, first);
  setHeader(end, kHeader, false);
  wr(rec, first);
  wr(rec + 4, 0);
  wr(rec + 8, 0);
  wr(rec + 12, token);
  wr(rec + 16, bytes);
  pushFront(rec, first + kHeader);
  std::lock_guard<std::mutex> hold(tokensLock());
  partitions().push_back(mem_part{rec});
  return &partitions().back();
}

void* memPartAlloc(PART_ID partition, unsigned bytes) {
  if (partition == nullptr) return nullptr;
  const UINT32 rec = partition->record;
  const UINT32 need = std::max<UINT32>(kMinBlock, (UINT32(bytes) + kHeader + 15) & ~15u);
  SEM_ID sem = memPartSemaphore(rd(rec + 12));
  semTake(sem, WAIT_FOREVER);
  void* out = nullptr;
  for (UINT32 node = rd(rec + 4); node != 0; node = rd(node)) {
    const UINT32 h = node - kHeader, size = sizeOf(h);
    if (size < need) continue;
    if (size - need >= kMinBlock) {
      // The front becomes the allocated block; the rest stays free in the list in its place.
      const UINT32 rest = h + need;
      wr(rest, h);
      setHeader(rest, size - need, true);
      wr(h + size, rest);  // the block above points back at the rest
      replace(rec, node, rest + kHeader);
      setHeader(h, need, false);
    } else {
      unlink(rec, node);
      setHeader(h, size, false);
    }
    out = busMemPointer(h + kHeader, need - kHeader);
    break;
  }
  semGive(sem);
  return out;
}

STATUS memPartFree(PART_ID partition, char* block) {
  if (partition == nullptr || block == nullptr) return ERROR;
  const UINT32 rec = partition->record;
  UINT32 h = busMemBusAddress(block) - kHeader;
  SEM_ID sem = memPartSemaphore(rd(rec + 12));
  semTake(sem, WAIT_FOREVER);
  if (isFree(h)) {
    semGive(sem);
    return ERROR;
  }
  UINT32 size = sizeOf(h);
  const UINT32 next = h + size;
  if (isFree(next)) {  // absorb the block above
    unlink(rec, next + kHeader);
    size += sizeOf(next);
  }
  const UINT32 prev = rd(h);
  if (prev != 0 && isFree(prev)) {  // the block below absorbs this one
    const UINT32 merged = sizeOf(prev) + size;
    setHeader(prev, merged, true);
    wr(prev + merged, prev);
  } else {
    setHeader(h, size, true);
    wr(h + size, h);
    pushFront(rec, h + kHeader);
  }
  semGive(sem);
  return OK;
}

UINT32 memPartRecord(PART_ID partition) { return partition != nullptr ? partition->record : 0; }

SEM_ID memPartSemaphore(UINT32 token) {
  std::lock_guard<std::mutex> hold(tokensLock());
  return token < tokens().size() ? tokens()[token] : nullptr;
}

PART_ID memSysPart() {
  static PART_ID sys = [] {
    constexpr unsigned kBytes = 1u << 20;
    return memPartCreate(static_cast<char*>(busMemAlloc(kBytes, 16)), kBytes);
  }();
  return sys;
}
