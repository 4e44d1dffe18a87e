/*
 * Resolves the keywords of a command header against a tree of sorted keyword tables and builds the
 * operation record for the command or query found. scpi_semRootHead puts a path at a root,
 * scpi_semHeadEle moves it down one keyword at a time, and scpi_semHeadComp takes the last keyword
 * and builds the record. The path carries the current node and the numeric suffixes gathered so
 * far, including those of default nodes the header leaves out. A failed lookup puts the suffix
 * count back. Common commands have their own root and use neither defaults nor suffixes.
 */
#include "framework/scpi/tree.h"

#include <cstring>

// scpi_buildFop points the parameter slots here until a value takes their place. It is one shared
// constant, so a slot must be redirected, never written through.
const Scpi_ParmValue scpi_absentMarker = {se_dtDef, {0}, {}};

// A keyword is its short form, a NUL, the rest of the long form and a final NUL. "FREQ\0UENCY"
// matches FREQ and FREQUENCY, but FREQU gives -1 because the rest is unfinished. A keyword without
// a rest still needs the second NUL, since longer text makes the comparison step past the first.
int scpi_compareKeyword(const char* text, int length, const char* keyword) {
  const unsigned char* k = reinterpret_cast<const unsigned char*>(keyword);
  bool inShort = true;
  for (int i = 0; i < length; ++i) {
    unsigned char m = static_cast<unsigned char>(text[i]);
    if (*k < m) {
      if (*k != 0 || !inShort) return 1;
      ++k;  // step over the NUL that ends the short form into the rest
      inShort = false;
      if (*k < m) return 1;
    }
    if (m < *k) return -1;
    ++k;
  }
  return *k == 0 ? 0 : -1;
}

namespace {
// Binary search, so a node's entries must be sorted in the order scpi_compareKeyword defines. A
// count of 0 makes high -1 and finds nothing.
const Scpi_TreeElement* lookUp(const Scpi_TreeNode* node, const char* text, int length) {
  if (node == nullptr || node->entries == nullptr) return nullptr;
  int low = 0, high = static_cast<int>(node->count) - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int c = scpi_compareKeyword(text, length, node->entries[middle].keyword);
    if (c == 0) return node->entries[middle].element;
    if (c > 0) low = middle + 1;
    else high = middle - 1;
  }
  return nullptr;
}

// Adds a suffix value to the path; false when the path is full.
bool pushSuffix(Scpi_TreePos* path, int32_t value) {
  if (value < 0) return true;  // -1 none, -2 a '*' keyword's marker
  // Checked only for a real value, so an element without a suffix still passes when the path is
  // full.
  if (path->count >= SCPI_MAX_SUFFIXES) return false;
  path->suffix[path->count++] = static_cast<uint16_t>(value);
  return true;
}

// Keeps a full path apart from a missing keyword, so that findElement reports the range error at
// once instead of trying its next spelling.
enum class Found { no, yes, full };

// Searches the node, then the chain of default entries below it.
Found searchDefaults(const Scpi_TreeNode* node, const char* text, int length, Scpi_TreePos* path,
                     const Scpi_TreeElement** out) {
  uint16_t saved = path->count;
  const Scpi_TreeElement* e = lookUp(node, text, length);
  while (e == nullptr) {
    if (node == nullptr || node->defaultEntry < 0 || node->defaultEntry >= node->count) break;
    const Scpi_TreeElement* d = node->entries[node->defaultEntry].element;
    // A skipped default level still adds its suffix, which keeps the suffixes in tree order. The
    // suffix of the element finally found is left to the caller.
    if (!pushSuffix(path, d->defaultSuffix)) {
      path->count = saved;
      return Found::full;
    }
    node = d->subnode;
    if (node == nullptr) break;
    e = lookUp(node, text, length);
  }
  if (e == nullptr) {
    path->count = saved;
    return Found::no;
  }
  *out = e;
  return Found::yes;
}

// Finds a header element: by its keyword (with defaults), else through a numeric suffix.
HapCode findElement(const Scpi_Token* mn, Scpi_TreePos* path, const Scpi_TreeElement** out) {
  const char* text = mn->mnem.text;
  int length = mn->mnem.length;
  uint16_t saved = path->count;
  // The whole text is tried first, so a keyword that itself ends in digits wins over a split into
  // stem and number.
  Found f = searchDefaults(path->node, text, length, path, out);
  if (f == Found::full) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (f == Found::yes) {
    if (!pushSuffix(path, (*out)->defaultSuffix)) {
      path->count = saved;
      return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
    }
    return hap_OK;
  }
  int stem = length;
  while (stem > 0 && text[stem - 1] >= '0' && text[stem - 1] <= '9') --stem;
  int32_t number = -1;  // none given
  if (stem < length) {
    number = 0;
    // Stopping at 65536 keeps the sum from overflowing: the largest value reached is 65535 * 10 +
    // 9. A suffix of 65535 is still accepted.
    for (int i = stem; i < length && number < 65536; ++i) number = number * 10 + (text[i] - '0');
    if (number >= 65536) return hap_headerNotFound;
  }
  char starred[SCPI_MNEMONIC_MAX + 2];
  std::memcpy(starred, text, stem);
  starred[stem] = '*';
  f = searchDefaults(path->node, starred, stem + 1, path, out);
  if (f == Found::full) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  if (f == Found::yes) {
    // TRAC2 is looked up as "TRAC*" and adds 2; plain TRAC takes the same entry and adds 1.
    if (!pushSuffix(path, number < 0 ? 1 : number)) {
      path->count = saved;
      return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
    }
    return hap_OK;
  }
  // A 1 is also allowed on a keyword that takes no number: FREQ1 then means FREQ and adds that
  // element's default suffix, while FREQ2 is not found.
  if (number == 1) {
    f = searchDefaults(path->node, text, stem, path, out);
    if (f == Found::full) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
    if (f == Found::yes) {
      if (!pushSuffix(path, (*out)->defaultSuffix)) {
        path->count = saved;
        return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
      }
      return hap_OK;
    }
  }
  return hap_headerNotFound;
}

const Scpi_TreeForm* formOf(const Scpi_TreeElement* e, uint8_t query) {
  if (e == nullptr || e->info == nullptr) return nullptr;
  const Scpi_TreeForm* f = query ? &e->info->query : &e->info->command;
  return f->present ? f : nullptr;
}

uint32_t round8(uint32_t n) { return (n + 7u) & ~7u; }
}  // namespace

// Searches this one node only, without default entries or numeric suffixes.
const Scpi_TreeElement* scpi_lookUpTree(const Scpi_TreeNode* node, const Scpi_Token* mn,
                                        const void*) {
  return mn ? lookUp(node, mn->mnem.text, mn->mnem.length) : nullptr;
}

void scpi_semRootHead(Scpi_TreePos* path, const Scpi_TreeNode* root, const void*) {
  path->node = root;
  path->count = 0;
  std::memset(path->suffix, 0, sizeof path->suffix);
}

HapCode scpi_semHeadEle(const Scpi_Token* mn, Scpi_TreePos* path, Scpi_OpInfo*, uint32_t) {
  uint16_t saved = path->count;
  const Scpi_TreeElement* e = nullptr;
  HapCode r = findElement(mn, path, &e);
  if (r != hap_OK) return r;
  if (e->subnode == nullptr) {
    // findElement has already added suffixes by now, so an element with nothing below it must give
    // them back. The node changes only on success.
    path->count = saved;
    return hap_treePathInvalid;
  }
  path->node = e->subnode;
  return hap_OK;
}

// Puts everything in one arena block: record, parameter pointers, suffix list, then room for the
// values. headerSize receives the offset where that room starts. A null parms means no parameters;
// otherwise a null entry ends the list. If the arena is full the result is null and opInfo is
// untouched.
Se_Fop* scpi_buildFop(const Se_FcodeBodyS* fcode, uint8_t query, const Scpi_ParmDesc* const* parms,
                      const Scpi_TreePos* path, Scpi_OpInfo* opInfo, Scpi_Arena* arena,
                      uint32_t* headerSize) {
  uint32_t n = 0, values = 0;
  if (parms != nullptr)
    for (; parms[n] != nullptr; ++n) values += sizeof(Scpi_AreaHeader) + scpi_valueRoom(parms[n]->valueSize);
  uint32_t k = path ? path->count : 0;
  // The suffix list ends with a 0 and always has room for the four a handler may read.
  uint32_t slots = k + 1 < 4 ? 4 : k + 1;
  uint32_t head = round8(sizeof(Scpi_FopRecord) + n * sizeof(Scpi_ParmValue*));
  uint32_t areas = head + round8(slots * sizeof(uint16_t));
  auto* base = static_cast<unsigned char*>(scpi_memAllocAligned(areas + values, arena));
  if (base == nullptr) return nullptr;
  // The zero fill also supplies the 0 that ends the suffix list.
  std::memset(base, 0, areas + values);
  auto* rec = reinterpret_cast<Scpi_FopRecord*>(base);
  auto** pointers = reinterpret_cast<Scpi_ParmValue**>(base + sizeof(Scpi_FopRecord));
  auto* suffixes = reinterpret_cast<uint16_t*>(base + head);
  for (uint32_t i = 0; i < k; ++i) suffixes[i] = path->suffix[i];
  rec->fop.fcode = fcode;
  rec->fop.query = query ? 1u : 0u;
  rec->fop.suffixes = reinterpret_cast<const Nox_IntAlignStruct*>(suffixes);
  rec->fop.count = static_cast<uint16_t>(n);
  rec->fop.parms = pointers;
  rec->opInfo = opInfo;
  for (uint32_t i = 0; i < n; ++i) pointers[i] = const_cast<Scpi_ParmValue*>(&scpi_absentMarker);
  if (opInfo != nullptr) {
    opInfo->operation = &rec->fop;
    opInfo->responsePending = query ? 1 : 0;
    opInfo->valueCursor = pointers;
  }
  if (headerSize) *headerSize = areas;
  return &rec->fop;
}

namespace {
HapCode build(const Scpi_TreeElement* e, const Scpi_TreeForm* form, uint8_t query,
              const Scpi_TreePos* path, Scpi_OpInfo* opInfo, Scpi_Arena* arena,
              uint32_t* headerSize, const Scpi_ParmDesc* const** cursor) {
  const Se_FcodeBodyS* fcode = e->fcode ? *e->fcode : nullptr;
  if (scpi_buildFop(fcode, query, form->parms, path, opInfo, arena, headerSize) == nullptr)
    return hap_systemError;
  opInfo->element = e;
  // A form without parameters gives a null cursor, whether its list is missing or empty.
  if (cursor) *cursor = (form->parms && form->parms[0]) ? form->parms : nullptr;
  return hap_OK;
}
}  // namespace

HapCode scpi_semHeadComp(const Scpi_Token* mn, Scpi_OpInfo* opInfo, uint32_t* headerSize,
                         const Scpi_ParmDesc* const** cursor, const Scpi_TreePos* path,
                         uint8_t query, Scpi_Arena* arena, uint32_t) {
  // Works on a copy, so the caller's path stays at the parent node with its own suffixes, even on
  // success.
  Scpi_TreePos copy = *path;
  const Scpi_TreeElement* e = nullptr;
  HapCode r = findElement(mn, &copy, &e);
  if (r != hap_OK) return r;
  // If the element lacks the wanted form, its default entries are followed downwards until one has
  // it. Command and query may therefore end at different depths.
  for (;;) {
    const Scpi_TreeForm* form = formOf(e, query);
    if (form != nullptr) return build(e, form, query, &copy, opInfo, arena, headerSize, cursor);
    const Scpi_TreeNode* sub = e->subnode;
    if (sub == nullptr || sub->defaultEntry < 0 || sub->defaultEntry >= sub->count)
      return hap_treePathInvalid;
    e = sub->entries[sub->defaultEntry].element;
    if (!pushSuffix(&copy, e->defaultSuffix)) return HAP_HEADER_SUFFIX_OUT_OF_RANGE;
  }
}

HapCode scpi_semCommon(const Scpi_Token* mn, Scpi_OpInfo* opInfo, uint32_t* headerSize,
                       const Scpi_ParmDesc* const** cursor, uint8_t query, Scpi_Arena* arena,
                       const Scpi_TreeNode* commonRoot) {
  const Scpi_TreeElement* e = scpi_lookUpTree(commonRoot, mn, nullptr);
  if (e == nullptr) return hap_headerNotFound;
  const Scpi_TreeForm* form = formOf(e, query);
  if (form == nullptr) return hap_treePathInvalid;
  // The null path gives a record whose four suffix slots are all 0.
  return build(e, form, query, nullptr, opInfo, arena, headerSize, cursor);
}

const Scpi_TreeElement* scpi_treeFindTrg(const Scpi_TreeNode* commonRoot, uint8_t* query,
                                         const void*) {
  const Scpi_TreeElement* e = lookUp(commonRoot, "_TRG", 4);
  // Prefers the command form and asks for a query only if there is none. When the element is
  // missing, query keeps its old value.
  if (e != nullptr && query != nullptr) *query = formOf(e, 0) == nullptr ? 1 : 0;
  return e;
}
