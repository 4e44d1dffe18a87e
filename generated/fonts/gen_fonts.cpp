// gen_fonts: makes the stored font records from fonts.tbl.
//
//   gen_fonts TABLE FONT_DIR OUTPUT.cpp
//   gen_fonts --splash TABLE FONT_DIR OUTPUT.cpp
//
// The second form makes the splash screen's font from a table of one font: one glyph per
// character, as high as the cell, as wide as its advance (at most 16), one 16-bit word per row
// with the leftmost pixel in bit 15; a glyph whose ink leaves its advance is refused.
//
// Text fonts are rasterised from TrueType faces with FreeType (monochrome, hinted) and cropped to
// the font's cell box; symbol glyphs are drawn from the table's shapes or rasterised single
// characters placed in a frame. The tool refuses (exit 1, nothing written) a result whose glyph
// count, character range, cell, box, default character or advance range differs from the table,
// or whose padded fonts do not fit the display-memory cache budget together. It prints each
// font's padded size and display address.
//
// Table lines ('#' starts a comment):
//   font ID NAME chars=HEX-HEX glyphs=N cell=WxH box=X,Y default=HEX advance=MIN-MAX [face=FILE
//   size=PX] adv HEX N                  advance of one character of the last font size HEX PX pixel
//   size of one character of the last font shift HEX DX               moves one character of the
//   last font right by DX pixels hollow HEX...              hollow boxes for these characters of
//   the last font glyph HEX frame=WxH at=X,Y adv=N [face=FILE char=HEX size=PX [half=top|bottom]]
//     OP ...                   shapes of the last glyph, in frame pixels from its top-left:
//                              tri X0 Y0 X1 Y1 X2 Y2 (filled), line X0 Y0 X1 Y1,
//                              rect X0 Y0 X1 Y1 (outline), box X0 Y0 X1 Y1 (filled),
//                              clear X0 Y0 X1 Y1 (erased),
//                              ring CX CY R, disc CX CY R
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr unsigned kCacheBase = 160000;
constexpr unsigned kCacheBudget = 89999;

struct Bitmap {
  int w = 0, h = 0;
  std::vector<unsigned char> px;  // row-major, 1 for ink
  void resize(int width, int height) {
    w = width;
    h = height;
    px.assign(static_cast<size_t>(w * h), 0);
  }
  void set(int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<size_t>(y * w + x)] = 1;
  }
  void clear(int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<size_t>(y * w + x)] = 0;
  }
  bool at(int x, int y) const { return px[static_cast<size_t>(y * w + x)] != 0; }
};

struct Glyph {
  Bitmap bm;
  int xOffset = 0, yOffset = 0;  // lower-left corner relative to the origin on the baseline
  int advance = 0;
};

struct GlyphRow {
  int code = 0;
  int frameW = 0, frameH = 0, atX = 0, atY = 0, adv = -1;
  std::string face;
  int ch = -1, size = 0;
  std::string half;
  std::vector<std::vector<int>> ops;
  std::vector<std::string> opNames;
};

struct FontRow {
  int id = -1;
  std::string name;
  int first = 0, count = 0, cellW = 0, cellH = 0, boxX = 0, boxY = 0, defaultChar = 0;
  int advMin = 0, advMax = 0;
  std::string face;
  int size = 0;
  std::map<int, int> advOverride;
  std::map<int, int> sizeOverride;
  std::map<int, int> shift;
  std::vector<int> hollow;
  std::vector<GlyphRow> glyphs;
};

[[noreturn]] void fail(const std::string& why) {
  fprintf(stderr, "gen_fonts: %s\n", why.c_str());
  exit(1);
}

int number(const std::string& s) {
  char* end = nullptr;
  const long v = strtol(s.c_str(), &end, 0);
  if (end == s.c_str() || *end != '\0') fail("bad number '" + s + "'");
  return static_cast<int>(v);
}

void pair(const std::string& s, char sep, int& a, int& b) {
  const size_t p = s.find(sep, 1);
  if (p == std::string::npos) fail("bad pair '" + s + "'");
  a = number(s.substr(0, p));
  b = number(s.substr(p + 1));
}

std::map<std::string, std::string> keys(std::istringstream& in) {
  std::map<std::string, std::string> kv;
  std::string tok;
  while (in >> tok) {
    const size_t eq = tok.find('=');
    if (eq == std::string::npos) fail("expected key=value, got '" + tok + "'");
    kv[tok.substr(0, eq)] = tok.substr(eq + 1);
  }
  return kv;
}

std::string need(std::map<std::string, std::string>& kv, const char* key,
                 const std::string& where) {
  auto it = kv.find(key);
  if (it == kv.end()) fail(where + ": missing " + key);
  return it->second;
}

std::vector<FontRow> parseTable(const char* path) {
  std::ifstream in(path);
  if (!in) fail(std::string("cannot read ") + path);
  std::vector<FontRow> fonts;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream ls(line);
    std::string word;
    if (!(ls >> word)) continue;
    const std::string where = std::string(path) + ":" + std::to_string(lineNo);
    const bool indented = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (word == "font") {
      FontRow f;
      std::string id;
      ls >> id >> f.name;
      f.id = number(id);
      auto kv = keys(ls);
      int last = 0;
      pair(need(kv, "chars", where), '-', f.first, last);
      f.count = number(need(kv, "glyphs", where));
      if (f.count != last - f.first + 1)
        fail(where + ": the glyph count differs from the character range");
      pair(need(kv, "cell", where), 'x', f.cellW, f.cellH);
      pair(need(kv, "box", where), ',', f.boxX, f.boxY);
      f.defaultChar = number(need(kv, "default", where));
      pair(need(kv, "advance", where), '-', f.advMin, f.advMax);
      if (kv.count("face")) f.face = kv["face"];
      if (kv.count("size")) f.size = number(kv["size"]);
      fonts.push_back(f);
    } else if (fonts.empty()) {
      fail(where + ": '" + word + "' before any font");
    } else if (word == "adv") {
      std::string c, n;
      ls >> c >> n;
      fonts.back().advOverride[number(c)] = number(n);
    } else if (word == "size" || word == "shift") {
      std::string c, n;
      ls >> c >> n;
      (word == "size" ? fonts.back().sizeOverride : fonts.back().shift)[number(c)] = number(n);
    } else if (word == "hollow") {
      std::string c;
      while (ls >> c) fonts.back().hollow.push_back(number(c));
    } else if (word == "glyph") {
      GlyphRow g;
      std::string c;
      ls >> c;
      g.code = number(c);
      auto kv = keys(ls);
      pair(need(kv, "frame", where), 'x', g.frameW, g.frameH);
      pair(need(kv, "at", where), ',', g.atX, g.atY);
      g.adv = number(need(kv, "adv", where));
      if (kv.count("face")) {
        g.face = kv["face"];
        g.ch = number(need(kv, "char", where));
        g.size = number(need(kv, "size", where));
        if (kv.count("half")) g.half = kv["half"];
      }
      fonts.back().glyphs.push_back(g);
    } else if (indented) {
      if (fonts.back().glyphs.empty()) fail(where + ": shape before any glyph");
      std::vector<int> args;
      std::string a;
      while (ls >> a) args.push_back(number(a));
      fonts.back().glyphs.back().opNames.push_back(word);
      fonts.back().glyphs.back().ops.push_back(args);
    } else {
      fail(where + ": unknown line '" + word + "'");
    }
  }
  return fonts;
}

// ---- shapes ----

void drawLine(Bitmap& b, int x0, int y0, int x1, int y1) {
  const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    b.set(x0, y0);
    if (x0 == x1 && y0 == y1) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

void fillTriangle(Bitmap& b, const std::vector<int>& a) {
  for (int y = 0; y < b.h; ++y)
    for (int x = 0; x < b.w; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      double s[3];
      for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        s[i] = (a[2 * j] - a[2 * i]) * (py - a[2 * i + 1]) -
               (a[2 * j + 1] - a[2 * i + 1]) * (px - a[2 * i]);
      }
      if ((s[0] >= 0 && s[1] >= 0 && s[2] >= 0) || (s[0] <= 0 && s[1] <= 0 && s[2] <= 0))
        b.set(x, y);
    }
  drawLine(b, a[0], a[1], a[2], a[3]);
  drawLine(b, a[2], a[3], a[4], a[5]);
  drawLine(b, a[4], a[5], a[0], a[1]);
}

void drawShape(Bitmap& b, const std::string& op, const std::vector<int>& a) {
  auto args = [&](size_t n) {
    if (a.size() != n) fail("shape '" + op + "' takes " + std::to_string(n) + " numbers");
  };
  if (op == "tri") {
    args(6);
    fillTriangle(b, a);
  } else if (op == "line") {
    args(4);
    drawLine(b, a[0], a[1], a[2], a[3]);
  } else if (op == "rect") {
    args(4);
    drawLine(b, a[0], a[1], a[2], a[1]);
    drawLine(b, a[2], a[1], a[2], a[3]);
    drawLine(b, a[2], a[3], a[0], a[3]);
    drawLine(b, a[0], a[3], a[0], a[1]);
  } else if (op == "box") {
    args(4);
    for (int y = std::min(a[1], a[3]); y <= std::max(a[1], a[3]); ++y)
      for (int x = std::min(a[0], a[2]); x <= std::max(a[0], a[2]); ++x) b.set(x, y);
  } else if (op == "clear") {
    args(4);
    for (int y = std::min(a[1], a[3]); y <= std::max(a[1], a[3]); ++y)
      for (int x = std::min(a[0], a[2]); x <= std::max(a[0], a[2]); ++x) b.clear(x, y);
  } else if (op == "ring" || op == "disc") {
    args(3);
    const double r = a[2];
    for (int y = 0; y < b.h; ++y)
      for (int x = 0; x < b.w; ++x) {
        const double d = std::hypot(x + 0.5 - (a[0] + 0.5), y + 0.5 - (a[1] + 0.5));
        if (op == "disc" ? d <= r : (d <= r && d > r - 1.6)) b.set(x, y);
      }
  } else {
    fail("unknown shape '" + op + "'");
  }
}

// ---- FreeType ----

struct Faces {
  FT_Library lib = nullptr;
  std::string dir;
  std::map<std::string, FT_Face> open;
  ~Faces() {
    for (auto& f : open) FT_Done_Face(f.second);
    if (lib) FT_Done_FreeType(lib);
  }
  FT_Face get(const std::string& file) {
    auto it = open.find(file);
    if (it != open.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, (dir + "/" + file).c_str(), 0, &face) != 0)
      fail("cannot open face " + file);
    open[file] = face;
    return face;
  }
};

// Renders one character; the bitmap's top row is at y = top - 1 above the baseline.
bool render(Faces& faces, const std::string& file, int size, int ch, Bitmap& bm, int& left,
            int& top, int& advance) {
  FT_Face face = faces.get(file);
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) fail("bad size");
  if (FT_Get_Char_Index(face, static_cast<FT_ULong>(ch)) == 0) return false;
  if (FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0)
    return false;
  const FT_GlyphSlot g = face->glyph;
  bm.resize(static_cast<int>(g->bitmap.width), static_cast<int>(g->bitmap.rows));
  for (int y = 0; y < bm.h; ++y)
    for (int x = 0; x < bm.w; ++x) {
      const unsigned char* row = g->bitmap.buffer + y * g->bitmap.pitch;
      const bool ink = g->bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                           ? ((row[x >> 3] >> (7 - (x & 7))) & 1)
                           : row[x] >= 128;
      if (ink) bm.set(x, y);
    }
  left = g->bitmap_left;
  top = g->bitmap_top;
  advance = static_cast<int>(std::lround(g->advance.x / 64.0));
  return true;
}

// Trims blank rows and columns; adjusts the lower-left offsets.
Glyph trimmed(const Bitmap& bm, int xOffset, int yOffset, int advance) {
  int x0 = bm.w, x1 = -1, y0 = bm.h, y1 = -1;
  for (int y = 0; y < bm.h; ++y)
    for (int x = 0; x < bm.w; ++x)
      if (bm.at(x, y)) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  Glyph g;
  g.advance = advance;
  if (x1 < 0) {
    g.xOffset = 0;
    g.yOffset = 0;
    return g;
  }
  g.bm.resize(x1 - x0 + 1, y1 - y0 + 1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (bm.at(x, y)) g.bm.set(x - x0, y - y0);
  g.xOffset = xOffset + x0;
  g.yOffset = yOffset + (bm.h - 1 - y1);
  return g;
}

Glyph textGlyph(Faces& faces, const FontRow& f, int code) {
  Bitmap raw;
  int left = 0, top = 0, advance = 0;
  const auto size = f.sizeOverride.find(code);
  const auto shift = f.shift.find(code);
  if (!render(faces, f.face, size != f.sizeOverride.end() ? size->second : f.size, code, raw, left,
              top, advance))
    fail(f.name + ": face " + f.face + " has no glyph for " + std::to_string(code));
  // Crop to the cell box: columns boxX .. boxX + cellW - 1, rows boxY .. boxY + cellH - 1 (y up).
  Bitmap crop;
  crop.resize(f.cellW, f.cellH);
  for (int y = 0; y < raw.h; ++y)
    for (int x = 0; x < raw.w; ++x) {
      if (!raw.at(x, y)) continue;
      const int gx = left + x + (shift != f.shift.end() ? shift->second : 0), gy = top - 1 - y;
      const int cx = gx - f.boxX, cy = f.boxY + f.cellH - 1 - gy;
      // The cell is the font's bounding box: a glyph that does not fit it is refused.
      if (cx < 0 || cy < 0 || cx >= f.cellW || cy >= f.cellH)
        fail(f.name + ": glyph " + std::to_string(code) + " leaves the cell (" +
             std::to_string(gx) + ", " + std::to_string(gy) + ")");
      crop.set(cx, cy);
    }
  return trimmed(crop, f.boxX, f.boxY, advance);
}

Glyph hollowGlyph(const FontRow& f) {
  const int w = std::max(3, f.cellW / 2 - 1);
  const int h = std::max(3, (f.cellH + f.boxY) * 2 / 3);
  Glyph g;
  g.bm.resize(w, h);
  drawLine(g.bm, 0, 0, w - 1, 0);
  drawLine(g.bm, w - 1, 0, w - 1, h - 1);
  drawLine(g.bm, w - 1, h - 1, 0, h - 1);
  drawLine(g.bm, 0, h - 1, 0, 0);
  g.xOffset = 1;
  g.yOffset = 0;
  g.advance = w + 2;
  return g;
}

Glyph framedGlyph(Faces& faces, const GlyphRow& s) {
  Bitmap frame;
  frame.resize(s.frameW, s.frameH);
  if (!s.face.empty()) {
    Bitmap raw;
    int left = 0, top = 0, advance = 0;
    if (!render(faces, s.face, s.size, s.ch, raw, left, top, advance))
      fail("face " + s.face + " has no glyph for " + std::to_string(s.ch));
    // Centred in the frame, or in a frame twice as high of which one half is kept.
    const int fullH = s.half.empty() ? s.frameH : 2 * s.frameH;
    const int ox = (s.frameW - raw.w) / 2;
    const int oy = (fullH - raw.h) / 2 - (s.half == "bottom" ? s.frameH : 0);
    for (int y = 0; y < raw.h; ++y)
      for (int x = 0; x < raw.w; ++x)
        if (raw.at(x, y)) frame.set(ox + x, oy + y);
  }
  for (size_t i = 0; i < s.ops.size(); ++i) drawShape(frame, s.opNames[i], s.ops[i]);
  Glyph g;
  g.bm = frame;
  g.xOffset = s.atX;
  g.yOffset = s.atY;
  g.advance = s.adv;
  return g;
}

int strideOf(int width) { return (((width + 7) / 8) + 1) & ~1; }

}  // namespace

namespace {

void writeOut(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream o(tmp);
    o << text;
    if (!o) fail("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) fail("cannot write " + path);
}

int splashFont(const char* table, const char* fontDir, const char* output) {
  std::vector<FontRow> fonts = parseTable(table);
  if (fonts.size() != 1) fail("the splash table must hold one font");
  const FontRow& f = fonts[0];
  if (f.face.empty()) fail(f.name + ": the splash font needs a face");
  Faces faces;
  faces.dir = fontDir;
  if (FT_Init_FreeType(&faces.lib) != 0) fail("FreeType does not start");
  std::ostringstream bits, entries;
  int lo = 256, hi = -1;
  for (int i = 0; i < f.count; ++i) {
    const int code = f.first + i;
    bool isHollow = false;
    for (int h : f.hollow) isHollow = isHollow || h == code;
    Glyph g = isHollow ? hollowGlyph(f) : textGlyph(faces, f, code);
    if (!isHollow) g.advance = std::clamp(g.advance, f.advMin, f.advMax);
    auto ov = f.advOverride.find(code);
    if (ov != f.advOverride.end()) g.advance = ov->second;
    if (g.advance < 1 || g.advance > 16) fail(f.name + ": advance outside 1 to 16");
    lo = std::min(lo, g.advance);
    hi = std::max(hi, g.advance);
    bits << "    {";
    for (int row = 0; row < f.cellH; ++row) {
      unsigned word = 0;
      for (int y = 0; y < g.bm.h; ++y) {
        // Row `row` of the cell from its top; the bitmap's bottom row lies at yOffset.
        const int cellRow = f.boxY + f.cellH - 1 - (g.yOffset + g.bm.h - 1 - y);
        if (cellRow != row) continue;
        for (int x = 0; x < g.bm.w; ++x) {
          if (!g.bm.at(x, y)) continue;
          const int col = g.xOffset + x;
          if (col < 0 || col >= g.advance)
            fail(f.name + ": glyph " + std::to_string(code) + " leaves its width");
          word |= 0x8000u >> col;
        }
      }
      bits << (row ? ", " : "") << "0x" << std::hex << word << std::dec;
    }
    bits << "},\n";
    entries << "    {" << f.cellH << ", " << g.advance << ", splashGlyphBits[" << i << "]},\n";
  }
  if (lo != f.advMin || hi != f.advMax)
    fail(f.name + ": advances " + std::to_string(lo) + "-" + std::to_string(hi) +
         ", the table says " + std::to_string(f.advMin) + "-" + std::to_string(f.advMax));
  std::ostringstream out;
  out << "// Generated by gen_fonts --splash; do not edit.\n"
      << "#include \"gui/graphics/splashFont.h\"\n\nnamespace {\n"
      << "const UINT16 splashGlyphBits[" << f.count << "][" << f.cellH << "] = {\n"
      << bits.str() << "};\n}  // namespace\n\n"
      << "const SplashGlyph splashFont[" << f.count << "] = {\n" << entries.str() << "};\n";
  writeOut(output, out.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--splash") return splashFont(argv[2], argv[3], argv[4]);
  if (argc != 4) fail("usage: gen_fonts [--splash] TABLE FONT_DIR OUTPUT.cpp");
  std::vector<FontRow> fonts = parseTable(argv[1]);
  if (fonts.size() != 14) fail("the table must hold 14 fonts");
  std::sort(fonts.begin(), fonts.end(),
            [](const FontRow& a, const FontRow& b) { return a.id < b.id; });
  Faces faces;
  faces.dir = argv[2];
  if (FT_Init_FreeType(&faces.lib) != 0) fail("FreeType does not start");

  std::ostringstream out;
  out << "// Generated by gen_fonts from fonts.tbl; do not edit.\n"
      << "#include \"gui/graphics/fonts.h\"\n\nnamespace {\n";
  unsigned address = kCacheBase, total = 0;
  std::vector<std::string> names;
  for (size_t k = 0; k < fonts.size(); ++k) {
    FontRow& f = fonts[k];
    if (f.id != static_cast<int>(k)) fail("the table must hold the fonts 0 to 13 once each");
    if (f.count < 1 || f.first < 0 || f.first + f.count - 1 > 255)
      fail(f.name + ": bad character range");
    for (const GlyphRow& s : f.glyphs)
      if (s.code < f.first || s.code >= f.first + f.count)
        fail(f.name + ": glyph " + std::to_string(s.code) + " lies outside the character range");
    std::vector<Glyph> glyphs;
    for (int i = 0; i < f.count; ++i) {
      const int code = f.first + i;
      const GlyphRow* row = nullptr;
      for (const GlyphRow& s : f.glyphs) {
        if (s.code != code) continue;
        if (row != nullptr)
          fail(f.name + ": character " + std::to_string(code) + " defined twice");
        row = &s;
      }
      Glyph g;
      bool isHollow = false;
      for (int h : f.hollow) isHollow = isHollow || h == code;
      if (row != nullptr)
        g = framedGlyph(faces, *row);
      else if (isHollow)
        g = hollowGlyph(f);
      else if (!f.face.empty())
        g = textGlyph(faces, f, code);
      else
        fail(f.name + ": nothing makes character " + std::to_string(code));
      if (row == nullptr) g.advance = std::clamp(g.advance, f.advMin, f.advMax);
      auto ov = f.advOverride.find(code);
      if (ov != f.advOverride.end()) g.advance = ov->second;
      glyphs.push_back(g);
    }
    // The result against the table.
    if (static_cast<int>(glyphs.size()) != f.count) fail(f.name + ": glyph count differs");
    int lo = 256, hi = -1;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      const Glyph& g = glyphs[i];
      lo = std::min(lo, g.advance);
      hi = std::max(hi, g.advance);
      if (g.bm.h > 0 && (g.yOffset < f.boxY || g.yOffset + g.bm.h > f.boxY + f.cellH))
        fail(f.name + ": glyph " + std::to_string(f.first + static_cast<int>(i)) +
             " leaves the cell's rows");
      if (g.bm.w > 255 || g.bm.h > 255 || g.xOffset < -128 || g.xOffset > 127)
        fail(f.name + ": glyph too large");
    }
    if (lo != f.advMin || hi != f.advMax)
      fail(f.name + ": advances " + std::to_string(lo) + "-" + std::to_string(hi) +
           ", the table says " + std::to_string(f.advMin) + "-" + std::to_string(f.advMax));
    const bool defaultInside = ((f.defaultChar - f.first) & 0xFF) < f.count;
    if (f.defaultChar < 0 || f.defaultChar > 255) fail(f.name + ": bad default character");
    (void)defaultInside;

    // Stored bitmaps and glyph records.
    std::vector<unsigned char> bytes;
    std::ostringstream glyphRows;
    unsigned padded = 0;
    for (const Glyph& g : glyphs) {
      const size_t offset = bytes.size();
      unsigned acc = 0;
      int nbits = 0;
      for (int y = 0; y < g.bm.h; ++y)
        for (int x = 0; x < g.bm.w; ++x) {
          acc = (acc << 1) | (g.bm.at(x, y) ? 1u : 0u);
          if (++nbits == 8) {
            bytes.push_back(static_cast<unsigned char>(acc));
            acc = 0;
            nbits = 0;
          }
        }
      if (nbits > 0) bytes.push_back(static_cast<unsigned char>(acc << (8 - nbits)));
      glyphRows << "    {" << offset << ", " << g.bm.w << ", " << g.bm.h << ", " << g.xOffset
                << ", " << g.yOffset << ", " << g.advance << "},\n";
      padded += static_cast<unsigned>(strideOf(g.bm.w) * g.bm.h);
    }
    if (bytes.empty()) bytes.push_back(0);
    out << "\nconst UINT8 bitmaps" << k << "[] = {";
    for (size_t i = 0; i < bytes.size(); ++i)
      out << (i % 16 == 0 ? "\n    " : " ") << static_cast<int>(bytes[i]) << ",";
    out << "\n};\n\nconst FontGlyph glyphs" << k << "[] = {\n" << glyphRows.str() << "};\n";
    out << "\nconst StoredFont " << f.name << " = {" << f.count << ", 0x" << std::hex << f.first
        << std::dec << ", " << f.cellW << ", " << f.cellH << ", " << f.boxX << ", " << f.boxY
        << ", 0x" << std::hex << f.defaultChar << std::dec << ", glyphs" << k << ", bitmaps" << k
        << "};\n";
    names.push_back(f.name);
    printf("font %2zu %-20s padded %5u bytes at display address %u\n", k, f.name.c_str(), padded,
           address);
    address += padded;
    total += padded;
  }
  printf("padded fonts: %u bytes in all (cache budget %u)\n", total, kCacheBudget);
  if (total > kCacheBudget) fail("the padded fonts do not fit the cache budget together");
  out << "\n}  // namespace\n\nconst StoredFont* const initialFontTable[NUM_FONTS] = {\n";
  for (const std::string& n : names) out << "    &" << n << ",\n";
  out << "};\n";

  writeOut(argv[3], out.str());
  return 0;
}
