// Header-list blocks: the answer of the header-list queries, every command header the trees
// accept as one definite-length block, one header per line:
//
//   #<n><length>\n:ABORt/nquery/\n:CALibration[:ALL]\n...*IDN?/qonly/\n
//
// Keywords are written in mixed case (short form upper case, rest lower case), a node's default
// element in brackets, a '*' keyword's suffix as "{?:?}"; "/nquery/" marks a header without a
// query form and "?/qonly/" one with only a query form. The length counts the newline after the
// header and every line.
//
// The list is never held whole: the tree is walked twice, once counting and once writing, and
// only one line is built at a time. A word list (a text such as "DIAG*, DIAGNOSTIC*": words of
// letters, digits, '_' and '*', an optional leading ':' restricting a word to the top level,
// separated by commas and white space) either prunes the matching keywords or selects the
// matching top-level keywords; it lives in the arena for the duration of the call.
#pragma once
#include <cstdint>

#include "framework/scpi/format.h"

enum Scpi_DptMode : int {
  scpi_dptPruned = 0,    // matching keywords and everything below them are left out
  scpi_dptSelected = 1,  // only matching top-level keywords are listed
};

// Writes the header list of `instRoot` (and, when `commonRoot` is not null, the common commands
// except those whose keyword begins with '_') to `out` as one definite block. `words` may be
// null or empty: nothing is left out or selected. Returns hap_OK; hap_outOfMemory when the arena
// cannot hold the word list; hap_systemError for an empty word (or a null arena with words);
// hap_formatterError when the list is too long for a block header. Nothing is sent on failure;
// the arena is left as it was found in every case.
HapCode scpi_dptWriteBlock(Drvr_Handle* out, const char* words, Scpi_DptMode mode,
                           const Scpi_TreeNode* instRoot, const Scpi_TreeNode* commonRoot,
                           Scpi_Arena* arena);

// The formatters of the header-list queries. The value is a block-layout record whose pointer
// holds the word text (read up to its NUL); the trees and the arena come from the opInfo.
// Full list without the listed keywords, common commands appended.
SCPI_FORMATTER(scpi_formDptFullPrunedBlock);
// Only the listed top-level keywords, no common commands.
SCPI_FORMATTER(scpi_formDptSelectedBlock);
// Full list without "PRIVATE" keywords, common commands appended; the value is not read.
SCPI_FORMATTER(scpi_formDptFullBlock);
