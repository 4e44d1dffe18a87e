// Header-list blocks of the instrument's own command trees: every line parses back through the
// tree's keyword search to an element with the forms its marker claims, and the lines together
// name exactly the headers the tree accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "framework/scpi/extra/dpt.h"
#include "framework/scpi/scpi.h"
#include "framework/scpi/tests/fake_drvr.h"
#include "generated/commands/commands.h"

namespace {
// A keyword is two NUL-terminated strings back to back, and strcmp stops at the first NUL, so only
// the first string is compared. The '*' is part of the match: a plain "DIAG" entry would not count
// as a diagnostic root.
bool isDiagRoot(const char* keyword) {
  return std::strcmp(keyword, "DIAG*") == 0 || std::strcmp(keyword, "DIAGNOSTIC*") == 0;
}

// An element that only leads to a subnode can have a null info, so the pointer is tested before
// either form is read.
bool hasForm(const Scpi_TreeElement* e) {
  return e->info != nullptr && (e->info->command.present || e->info->query.present);
}

// treePaths and parseBack both drop the '*' through here, which lets their paths be compared as
// plain text.
std::string noStars(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '*'), s.end());
  return s;
}

// Every spelling of every header with a form, '*' dropped (X and X* name the same headers).
void treePaths(const Scpi_TreeNode* node, const std::string& prefix, int depth, int diag,
               std::set<std::string>* out) {
  for (int i = 0; i < node->count; ++i) {
    const Scpi_TreeEntry& e = node->entries[i];
    // The sign of diag chooses the top-level keywords: negative leaves the diagnostic roots out,
    // positive takes nothing else, 0 takes all. With -1, "DIAG*" gives true != false and is
    // skipped. Deeper levels are not filtered, so a kept root brings its whole subtree.
    if (depth == 0 && diag != 0 && isDiagRoot(e.keyword) != (diag > 0)) continue;
    std::string shortForm = e.keyword;
    // For "AVER\0AGE" the second string starts at offset 5, giving the spellings AVER and AVERAGE.
    // An entry without a rest still needs an empty second string, or this would read past its end.
    std::string rest = e.keyword + shortForm.size() + 1;
    std::vector<std::string> spellings = {shortForm};
    if (!rest.empty()) spellings.push_back(shortForm + rest);
    for (const std::string& s : spellings) {
      std::string path = prefix + ":" + noStars(s);
      if (hasForm(e.element)) out->insert(path);
      // The recursion runs once per spelling, so two levels with two spellings each give four
      // paths. Duplicates from X and X* disappear in the set.
      if (e.element->subnode) treePaths(e.element->subnode, path, depth + 1, diag, out);
    }
  }
}

// One keyword of a listed line in the two spellings to look up; both are equal when the keyword
// has no lower-case rest.
struct Keyword {
  std::string shortForm, longForm;  // upper case, '*' for "{?:?}"
  bool bracketed;
};

// Splits ":A[:Bcd]:EFgh{?:?}" into its keywords; false when the line is malformed.
bool splitLine(std::string text, std::vector<Keyword>* out) {
  // The marker is replaced before the split because its own ':' would be taken for the start of
  // the next keyword.
  for (size_t p; (p = text.find("{?:?}")) != std::string::npos;) text.replace(p, 5, "*");
  size_t i = 0;
  while (i < text.size()) {
    bool bracket = text[i] == '[';
    if (bracket) ++i;
    if (i >= text.size() || text[i] != ':') return false;
    ++i;
    // In "[:SENSe]:AVERage" the word starts at 2 and ends at 7; stepping over the ']' leaves the
    // index at 8, on the next ':'.
    size_t end = i;
    while (end < text.size() && text[end] != ':' && text[end] != '[' && text[end] != ']') ++end;
    std::string word = text.substr(i, end - i);
    if (word.empty()) return false;
    // A ']' without its '[' is refused too: the index stays on it, and the next pass finds no ':'
    // there.
    if (bracket) {
      if (end >= text.size() || text[end] != ']') return false;
      ++end;
    }
    Keyword k{"", "", bracket};
    bool inRest = false;
    for (char c : word) {
      if (c >= 'a' && c <= 'z') inRest = true;
      char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      // Digits and '*' join the short form even after the lower-case rest has begun, so
      // "DIAGnostic*" yields DIAG* and DIAGNOSTIC*.
      if (!inRest || !(c >= 'a' && c <= 'z')) k.shortForm += up;
      k.longForm += up;
      if (inRest && c >= 'A' && c <= 'Z') return false;  // upper case after the rest began
    }
    out->push_back(k);
    i = end;
  }
  // An empty text reaches this line with no keyword and is refused. After a failure the vector may
  // hold the keywords read so far, so the caller must drop it.
  return !out->empty();
}

Scpi_Token mnemonic(const std::string& s) {
  Scpi_Token t{};
  t.mnem.length = static_cast<uint16_t>(s.size());
  // The copy is limited to the token's own buffer, whatever the length of the spelling.
  std::memcpy(t.mnem.text, s.data(), std::min(s.size(), sizeof t.mnem.text));
  return t;
}

struct Block {
  std::string body;
  std::vector<std::string> lines;
};

// Checks the framing and cuts the block into lines.
Block unframe(const std::string& s) {
  Block b;
  EXPECT_GE(s.size(), 4u);
  // gtest's ASSERT macros need a function returning void, so this return is what keeps a text
  // shorter than "#11\n" from being indexed below.
  if (s.size() < 4) return b;
  EXPECT_EQ(s[0], '#');
  size_t digits = static_cast<size_t>(s[1] - '0');
  EXPECT_GE(digits, 1u);
  EXPECT_LE(digits, 9u);
  size_t length = std::stoul(s.substr(2, digits));
  // The length covers what follows its digits, the header's newline included: "#11\n" has 4
  // characters, and 4 - 2 - 1 = 1.
  EXPECT_EQ(s.size() - 2 - digits, length);
  EXPECT_EQ(s[2 + digits], '\n');
  b.body = s.substr(3 + digits);
  size_t start = 0;
  // After the loop, start is just past the last newline; it equals the body size only when the
  // body is empty or ends in a newline.
  for (size_t p; (p = b.body.find('\n', start)) != std::string::npos; start = p + 1)
    b.lines.push_back(b.body.substr(start, p - start));
  EXPECT_EQ(start, b.body.size()) << "text after the last newline";
  return b;
}

// gtest builds a new fixture for each test, so every test starts with its own arena and output.
// The arena is set up over block, which therefore has to live as long as the opInfo.
struct CommandsFixture : ::testing::Test {
  alignas(8) unsigned char block[SCPI_DEFAULT_ARENA];
  Scpi_Arena* arena = nullptr;
  Scpi_OpInfo oi{};
  FakeDrvr out;
  Scpi_ParmValue diagWords{};

  void SetUp() override {
    ASSERT_EQ(scpi_memInit(block, sizeof block, &arena), 0);
    oi.arena = arena;
    oi.instRoot = inst_scpi_root;
    oi.commonRoot = inst_ieee_common_root;
    diagWords.kind = se_dtBlock;
    diagWords.data.text = "DIAG*, DIAGNOSTIC*";  // what both query handlers hand over
  }

  // Resolves every line and collects the spellings of all; the common-command lines are
  // returned apart.
  std::set<std::string> parseBack(const std::vector<std::string>& lines,
                                  std::vector<std::string>* common) {
    std::set<std::string> paths;
    std::set<std::string> seen;
    for (const std::string& full : lines) {
      EXPECT_TRUE(seen.insert(full).second) << "repeated line " << full;
      std::string text = full;
      bool commandOnly = false, queryOnly = false;
      // Both markers are eight characters long, and the size test leaves at least one character of
      // header in front of them.
      if (text.size() > 8 && text.compare(text.size() - 8, 8, "/nquery/") == 0) {
        commandOnly = true;
        text.resize(text.size() - 8);
      } else if (text.size() > 8 && text.compare(text.size() - 8, 8, "?/qonly/") == 0) {
        queryOnly = true;
        text.resize(text.size() - 8);
      }
      // Common commands live in a separate tree, so they are not looked up here; they keep their
      // marker because expectedCommon builds its lines with one.
      if (!text.empty() && text[0] == '*') {
        common->push_back(full);
        continue;
      }
      std::vector<Keyword> keys;
      if (!splitLine(text, &keys)) {
        ADD_FAILURE() << "malformed line " << full;
        continue;
      }
      // Short and long spellings of each keyword, as the parser's keyword search takes them.
      std::vector<std::string> prefixes = {""};
      const Scpi_TreeNode* node = inst_scpi_root;
      const Scpi_TreeElement* last = nullptr;
      for (const Keyword& k : keys) {
        const Scpi_TreeElement* found = nullptr;
        // Both spellings must resolve, and to the same subnode, otherwise the rest of the line
        // would mean different headers for the short and the long form.
        for (const std::string& s : {k.shortForm, k.longForm}) {
          Scpi_Token t = mnemonic(s);
          const Scpi_TreeElement* e = scpi_lookUpTree(node, &t, nullptr);
          EXPECT_NE(e, nullptr) << s << " in " << full;
          // Without an element there is no subnode to continue in, so the whole parse ends here
          // with the paths collected so far.
          if (e == nullptr) return paths;
          if (found != nullptr) {
            EXPECT_EQ(e->subnode, found->subnode) << full;
          }
          found = e;
        }
        bool isDefault = false;
        if (node->defaultEntry >= 0) {
          const char* d = node->entries[node->defaultEntry].keyword;
          std::string dShort = d, dLong = dShort + (d + dShort.size() + 1);
          // The default may be stored as short form plus rest or as an entry for the long form
          // alone. If the entry is "WINDOW*\0", dShort is WINDOW* and matches the long form of a
          // line's "WINDow{?:?}".
          isDefault = k.shortForm == dShort || k.longForm == dShort || k.longForm == dLong;
        }
        EXPECT_EQ(k.bracketed, isDefault) << full;
        std::vector<std::string> next;
        for (const std::string& p : prefixes) {
          // Each keyword with two spellings doubles the prefixes, so "[:SENSe]:AVERage:COUNt"
          // stands for eight paths. Bracketed keywords are spelled out as well, as treePaths does.
          next.push_back(p + ":" + noStars(k.shortForm));
          if (k.longForm != k.shortForm) next.push_back(p + ":" + noStars(k.longForm));
        }
        prefixes = next;
        last = found;
        node = found->subnode;
      }
      if (last == nullptr) {
        ADD_FAILURE() << "no keywords in " << full;
        continue;
      }
      EXPECT_TRUE(hasForm(last)) << full;
      bool command = last->info && last->info->command.present;
      bool query = last->info && last->info->query.present;
      // Since hasForm is expected to hold, an unmarked line passes these two checks only when the
      // element has both forms.
      EXPECT_EQ(commandOnly, command && !query) << full;
      EXPECT_EQ(queryOnly, query && !command) << full;
      paths.insert(prefixes.begin(), prefixes.end());
    }
    return paths;
  }
};

// Builds the lines in table order, because the tests compare the vector element by element. Only
// the first string of each keyword is used.
std::vector<std::string> expectedCommon() {
  std::vector<std::string> v;
  const Scpi_TreeNode* c = inst_ieee_common_root;
  for (int i = 0; i < c->count; ++i) {
    const Scpi_TreeEntry& e = c->entries[i];
    if (e.keyword[0] == '_') continue;
    const Scpi_TreeInfo* info = e.element->info;
    bool command = info && info->command.present, query = info && info->query.present;
    v.push_back(std::string("*") + e.keyword + (command && !query ? "/nquery/" : "") +
                (query && !command ? "?/qonly/" : ""));
  }
  return v;
}

TEST_F(CommandsFixture, SystemHeaderListNamesEveryHeaderButDiagnostics) {
  ASSERT_EQ(scpi_formDptFullPrunedBlock(out.handle(), &diagWords, nullptr, &oi, nullptr), hap_OK);
  Block b = unframe(out.out);
  std::vector<std::string> common;
  std::set<std::string> listed = parseBack(b.lines, &common);
  std::set<std::string> tree;
  treePaths(inst_scpi_root, "", 0, -1, &tree);
  EXPECT_EQ(listed.size(), tree.size());
  EXPECT_TRUE(listed == tree);
  // The set comparison reports no names, so this loop prints the missing headers; surplus ones
  // show only in the checks above.
  for (const std::string& p : tree)
    if (!listed.count(p)) ADD_FAILURE() << "not listed: " << p;
  EXPECT_EQ(b.body.find("DIAG"), std::string::npos);
  EXPECT_EQ(common, expectedCommon());
  // This has to be an ASSERT: 15 common lines prove that the list has at least 15 lines, so the
  // subtraction in the last check cannot wrap.
  ASSERT_EQ(common.size(), 15u);
  EXPECT_EQ(common.front(), "*CLS/nquery/");
  EXPECT_EQ(common.back(), "*WAI/nquery/");
  // The common lines close the list.
  EXPECT_EQ(b.lines.back(), "*WAI/nquery/");
  EXPECT_EQ(b.lines[b.lines.size() - 15], "*CLS/nquery/");
}

TEST_F(CommandsFixture, DiagnosticHeaderListNamesOnlyDiagnostics) {
  ASSERT_EQ(scpi_formDptSelectedBlock(out.handle(), &diagWords, nullptr, &oi, nullptr), hap_OK);
  Block b = unframe(out.out);
  ASSERT_FALSE(b.lines.empty());
  // rfind with position 0 tests only the start of the line. The closing ':' in the pattern also
  // demands an unbracketed keyword below the root.
  for (const std::string& l : b.lines)
    EXPECT_EQ(l.rfind(":DIAGnostic{?:?}:", 0), 0u) << l;
  std::vector<std::string> common;
  std::set<std::string> listed = parseBack(b.lines, &common);
  EXPECT_TRUE(common.empty());
  std::set<std::string> tree;
  treePaths(inst_scpi_root, "", 0, 1, &tree);
  EXPECT_TRUE(listed == tree);
  EXPECT_EQ(listed.size(), tree.size());
  EXPECT_NE(b.body.find(":DIAGnostic{?:?}:HELP:HEADers?/qonly/\n"), std::string::npos);
}

TEST_F(CommandsFixture, FullHeaderListNamesTheWholeTree) {
  ASSERT_EQ(scpi_formDptFullBlock(out.handle(), nullptr, nullptr, &oi, nullptr), hap_OK);
  Block b = unframe(out.out);
  std::vector<std::string> common;
  std::set<std::string> listed = parseBack(b.lines, &common);
  std::set<std::string> tree;
  treePaths(inst_scpi_root, "", 0, 0, &tree);
  EXPECT_TRUE(listed == tree);
  EXPECT_EQ(common, expectedCommon());
  const char* samples[] = {
      ":ABORt/nquery/", ":ABORt1/nquery/", ":ABORt2/nquery/", ":CALibration[:ALL]",
      ":CALCulate:LIMit:FAIL?/qonly/", "[:SENSe]:AVERage:COUNt",
      ":SERVice:BIST:CW{?:?}:ZSET:NUMber?/qonly/", ":SYSTem:HELP:HEADers?/qonly/",
      "*CLS/nquery/", "*IDN?/qonly/", "*ESE"};
  for (const char* s : samples)
    EXPECT_NE(std::find(b.lines.begin(), b.lines.end(), s), b.lines.end()) << s;
  // The spellings ABOR and ABORT share a line, but the variants with 1 and 2 keep theirs, which
  // makes three.
  EXPECT_EQ(std::count_if(b.lines.begin(), b.lines.end(),
                          [](const std::string& l) { return l.rfind(":ABOR", 0) == 0; }),
            3);
  // The pruned and the selected lists split the full one between them.
  FakeDrvr pruned, selected;
  ASSERT_EQ(scpi_formDptFullPrunedBlock(pruned.handle(), &diagWords, nullptr, &oi, nullptr), hap_OK);
  ASSERT_EQ(scpi_formDptSelectedBlock(selected.handle(), &diagWords, nullptr, &oi, nullptr), hap_OK);
  // The sum works out because the common commands appear in the full and the pruned list but not
  // in the selected one.
  EXPECT_EQ(unframe(pruned.out).lines.size() + unframe(selected.out).lines.size(), b.lines.size());
}

TEST_F(CommandsFixture, ArenaIsLeftAsFound) {
  // A pruned list is used because its word list occupies the arena during the call; an unchanged
  // mark shows that this memory was given back.
  void* mark = scpi_memMark(arena);
  ASSERT_EQ(scpi_formDptFullPrunedBlock(out.handle(), &diagWords, nullptr, &oi, nullptr), hap_OK);
  EXPECT_EQ(scpi_memMark(arena), mark);
  // A second answer over the same parser state is the same text.
  FakeDrvr again;
  ASSERT_EQ(scpi_formDptFullPrunedBlock(again.handle(), &diagWords, nullptr, &oi, nullptr), hap_OK);
  EXPECT_EQ(again.out, out.out);
}
}  // namespace
