// BMP pictures shown on and screen dumps read from the simulated LCD controller.
#include <cstring>
#include <string>
#include <vector>

#include "gui/graphics/bmp.h"
#include "gui/graphics/tests/lcd_fixture.h"
#include "platform/semaphores.h"
#include "src/display/sarvek/display.h"
#include "src/hardware/tests/log_capture.h"

namespace {

using Bytes = std::vector<UINT8>;

// Reads a little-endian field from its highest byte down: 36 04 00 00 gives 0x436, which is 1078.
UINT32 le(const Bytes& b, size_t at, int width) {
  UINT32 v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
  return v;
}
// The counterpart of le. Bits above the given width are dropped, and a negative number cast to
// UINT32 is stored in two's complement.
void put(Bytes& b, size_t at, int width, UINT32 v) {
  for (int i = 0; i < width; ++i) b[at + static_cast<size_t>(i)] = static_cast<UINT8>(v >> (8 * i));
}

// An 8-bit image of w x h whose pixel (x, y) is (x * 7 + y * 3) % 256, palette entry i
// (blue i, green 255 - i, red i / 2), with `colours` palette entries (0 meaning 256).
Bytes makeImage(int w, int h, int colours = 256) {
  const int count = colours == 0 ? 256 : colours;
  // BMP rows are padded to a multiple of 4 bytes, so a width of 5 takes 8.
  const int stride = 4 * ((w + 3) / 4);
  // The 54 bytes are the 14-byte file header and the 40-byte info header. Fields not set below
  // stay zero, among them the file size and the pixel offset, so the tests that show such an image
  // also prove that Show does not depend on them.
  Bytes b(static_cast<size_t>(54 + 4 * count + stride * h), 0);
  put(b, 0, 2, 0x4D42);
  put(b, 14, 4, 40);
  put(b, 18, 4, static_cast<UINT32>(w));
  put(b, 22, 4, static_cast<UINT32>(h));
  put(b, 26, 2, 1);
  put(b, 28, 2, 8);
  // The count is stored as passed, so 0 reaches the file as 0 although 256 entries follow.
  put(b, 46, 4, static_cast<UINT32>(colours));
  for (int i = 0; i < count; ++i) {
    b[static_cast<size_t>(54 + 4 * i)] = static_cast<UINT8>(i);
    b[static_cast<size_t>(54 + 4 * i + 1)] = static_cast<UINT8>(255 - i);
    b[static_cast<size_t>(54 + 4 * i + 2)] = static_cast<UINT8>(i / 2);
  }
  // Rows are stored bottom first: with h = 3, stored row 0 holds picture row 2, hence h - 1 - r in
  // the pixel value.
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x)
      b[static_cast<size_t>(54 + 4 * count + r * stride + x)] =
          static_cast<UINT8>((x * 7 + (h - 1 - r) * 3) % 256);
  return b;
}

// The message was logged as one line (the log ends its lines with CR LF).
bool logged(LogCapture& log, std::string message) {
  // The trailing newline comes off so that CR LF can take its place; the message must therefore
  // not be empty.
  message.pop_back();
  return log.text().find(message + "\r\n") != std::string::npos;
}

class Bmp : public LcdFixture {
 protected:
  void SetUp() override {
    LcdFixture::SetUp();
    // The semaphore is a global that outlives the fixture, so only the first test creates it.
    if (display_dl_sem == nullptr) display_dl_sem = semMCreate(SEM_Q_FIFO);
    openAndReset();
    // A pattern in the drawing frame, then shown: every pixel its own colour law.
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) drawDot(static_cast<INT16>(x), static_cast<INT16>(y),
                                            static_cast<UINT8>((x + 2 * y) % 26));
    // The swap puts the pattern on the screen in frame B, and this copy is what dumps and refused
    // calls are compared with. Its colours stay below 26, within the entries the driver loads.
    before = swapAndShow();
  }
  // A snapshot of the whole look-up table as red, green, blue. Comparing two of them shows whether
  // a call changed the palette.
  std::vector<std::array<UINT8, 3>> lut() const {
    std::vector<std::array<UINT8, 3>> t;
    for (int i = 0; i < 256; ++i) t.push_back(lcd_->lut(i));
    return t;
  }
  Bytes before;
};

// The size is 54 + 4 * 256 = 1078 bytes plus the padded rows. Two rows of 3 pixels take 4 bytes
// each and one row of 5 takes 8, so both come to 1086. A rectangle that is empty or passes an
// edge, such as 318 + 3 = 321 columns, gives -1.
TEST_F(Bmp, FileSizeOfARectangle) {
  struct Case {
    UINT16 x, y, w, h;
    int size;
  } cases[] = {{0, 0, 320, 240, 77878}, {0, 0, 3, 2, 1086}, {317, 238, 3, 2, 1086},
               {0, 0, 5, 1, 1086},      {0, 0, 0, 5, -1},   {0, 0, 5, 0, -1},
               {318, 0, 3, 1, -1},      {0, 239, 1, 2, -1}, {321, 0, 0, 0, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(BMP::GetFileSize(c.x, c.y, c.w, c.h), c.size) << c.x << "," << c.y << " " << c.w
                                                            << "x" << c.h;
}

TEST_F(Bmp, WholeScreenDumpIsTheShownFrameAndTable) {
  // The filler makes bytes that Get leaves unwritten show up as wrong values in the checks below.
  Bytes file(77878, 0xAB);
  ASSERT_EQ(BMP::Get(reinterpret_cast<WINBITMAP*>(file.data()), 0, 0, 320, 240), 1);
  struct Field {
    size_t at;
    int width;
    UINT32 value;
  } fields[] = {{0, 2, 0x4D42}, {2, 4, 77878}, {6, 2, 0},  {8, 2, 0},     {10, 4, 1078},
                {14, 4, 40},    {18, 4, 320},  {22, 4, 240}, {26, 2, 1},   {28, 2, 8},
                {30, 4, 0},     {34, 4, 0},    {38, 4, 2882}, {42, 4, 2882}, {46, 4, 256},
                {50, 4, 256}};
  for (const Field& f : fields) EXPECT_EQ(le(file, f.at, f.width), f.value) << "byte " << f.at;
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  const auto table = lut();
  for (int i = 0; i < 256; ++i) {
    const size_t p = 54 + 4 * static_cast<size_t>(i);
    // The file holds blue, green, red and a zero byte, while the controller's table starts with
    // red, so the indices run backwards.
    EXPECT_EQ((Bytes{file[p], file[p + 1], file[p + 2], file[p + 3]}),
              (Bytes{table[i][2], table[i][1], table[i][0], 0}))
        << "palette " << i;
  }
  Bytes rows(file.begin() + 1078, file.end());
  Bytes expected;
  // A BMP starts with the bottom row, so the expected bytes are collected from row 239 upwards.
  for (int y = 239; y >= 0; --y)
    expected.insert(expected.end(), before.begin() + y * 320, before.begin() + (y + 1) * 320);
  EXPECT_EQ(rows, expected);
}

TEST_F(Bmp, SmallDumpRowsArePaddedWithFFBottomRowFirst) {
  // The 4 extra bytes keep their filler unless the dump writes past its end.
  Bytes file(1086 + 4, 0xAB);
  ASSERT_EQ(BMP::Get(reinterpret_cast<WINBITMAP*>(file.data()), 5, 7, 3, 2), 1);
  EXPECT_EQ(le(file, 2, 4), 1086u);
  const Bytes rows(file.begin() + 1078, file.begin() + 1086);
  EXPECT_EQ(rows, (Bytes{at(before, 5, 8), at(before, 6, 8), at(before, 7, 8), 0xFF,
                         at(before, 5, 7), at(before, 6, 7), at(before, 7, 7), 0xFF}));
  EXPECT_EQ(file[1086], 0xAB) << "nothing written past the file";
}

// Rectangles starting and ending at every byte of a word, on both frames: the dump holds
// exactly their pixels, bottom row first, each row padded with 0xFF.
TEST_F(Bmp, DumpOfAnyRectangleIsItsPixels) {
  struct Case {
    UINT16 x, y, w, h;
  } cases[] = {{1, 0, 1, 1},   {2, 3, 2, 1},     {3, 5, 5, 3},     {0, 0, 7, 2},
               {1, 1, 318, 238}, {313, 236, 7, 4}, {319, 239, 1, 1}, {0, 239, 320, 1}};
  // The first round reads frame B as SetUp left it. The second draws a different pattern and
  // swaps, so a dump that read a fixed frame would fail in one of the rounds.
  for (int frame = 0; frame < 2; ++frame) {
    if (frame == 1) {  // frame A shown, with another pattern
      for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
          drawDot(static_cast<INT16>(x), static_cast<INT16>(y), static_cast<UINT8>((3 * x + y) % 251));
      before = swapAndShow();
    }
    for (const Case& c : cases) {
      const size_t size = static_cast<size_t>(BMP::GetFileSize(c.x, c.y, c.w, c.h));
      Bytes file(size + 4, 0xAB);
      ASSERT_EQ(BMP::Get(reinterpret_cast<WINBITMAP*>(file.data()), c.x, c.y, c.w, c.h), 1);
      Bytes expected;
      // Padding by the total size works for each row, because every earlier row already ended on a
      // multiple of 4.
      for (int y = c.y + c.h - 1; y >= c.y; --y) {
        for (int x = c.x; x < c.x + c.w; ++x) expected.push_back(at(before, x, y));
        while (expected.size() % 4 != 0) expected.push_back(0xFF);
      }
      expected.insert(expected.end(), 4, 0xAB);
      EXPECT_EQ(Bytes(file.begin() + 1078, file.end()), expected)
          << "frame " << frame << ": " << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
  }
}

// In each case one condition fails: a zero width or height, a rectangle one column or one row too
// large, or a controller set to 16 bits. The file buffer, the screen and the palette must all stay
// as they were.
TEST_F(Bmp, RefusedDumpChangesNothing) {
  struct Case {
    UINT16 x, y, w, h;
    int depth;
    const char* message;
  } cases[] = {
      {0, 0, 0, 240, 8, "ERROR: Invalid height or width h=240, w=0\n"},
      {0, 0, 10, 0, 8, "ERROR: Invalid height or width h=0, w=10\n"},
      {318, 0, 3, 1, 8, "ERROR: BMP outside display.\n"},
      {0, 100, 320, 141, 8, "ERROR: BMP outside display.\n"},
      {0, 0, 320, 240, 16, "ERROR: Only 8 bits per pixel BMPs are supported.\n"},
  };
  const auto table = lut();
  for (const Case& c : cases) {
    lcd_->setDepth(c.depth);
    LogCapture log;
    Bytes file(77878 + 8, 0xAB);
    EXPECT_EQ(BMP::Get(reinterpret_cast<WINBITMAP*>(file.data()), c.x, c.y, c.w, c.h), 0);
    EXPECT_EQ(BMP::GetFileSize(c.x, c.y, c.w, c.h), -1);
    EXPECT_EQ(file, Bytes(77878 + 8, 0xAB)) << c.message;
    EXPECT_TRUE(logged(log, c.message)) << c.message;
    // Back to 8 bits before the frame is read and before the next case begins.
    lcd_->setDepth(8);
    EXPECT_EQ(shown(), before) << c.message;
    EXPECT_EQ(lut(), table) << c.message;
  }
}

TEST_F(Bmp, ShowDrawsTheRowsTopDownAndLoadsThePalette) {
  Bytes image = makeImage(5, 3);
  // makeImage would give this entry red 127, green 0 and blue 255, so finding white in the table
  // proves that it came from the file.
  for (int k = 0; k < 3; ++k) image[54 + 4 * 255 + k] = 0xFF;  // entry 255 white
  ASSERT_EQ(BMP::Show(image.data(), 10, 20), 1);
  EXPECT_EQ(lcd_->lut(255), (std::array<UINT8, 3>{255, 255, 255}));
  const auto f = shown();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(at(f, 10 + x, 20 + y), (x * 7 + y * 3) % 256) << x << "," << y;
  // These neighbours lie just outside the 5 x 3 picture at (10, 20). Each stored row has 3 padding
  // bytes, and drawing them would overwrite columns 15 to 17.
  EXPECT_EQ(at(f, 9, 20), at(before, 9, 20));
  EXPECT_EQ(at(f, 15, 20), at(before, 15, 20));
  EXPECT_EQ(at(f, 10, 23), at(before, 10, 23));
  for (int i : {0, 26, 254})
    EXPECT_EQ(lcd_->lut(i), (std::array<UINT8, 3>{UINT8(i / 2), UINT8(255 - i), UINT8(i)})) << i;
}

// Show has to work out the start of the rows from the palette count, since makeImage leaves the
// pixel offset at zero.
TEST_F(Bmp, PaletteCountDecidesWhereRowsStartAndHowManyEntriesLoad) {
  // Colours used 0: 256 entries, rows at 1078.
  Bytes all = makeImage(4, 2, 0);
  ASSERT_EQ(BMP::Show(all.data(), 0, 0), 1);
  auto f = shown();
  EXPECT_EQ(at(f, 1, 0), 7);
  EXPECT_EQ(lcd_->lut(200), (std::array<UINT8, 3>{100, 55, 200}));
  // Two entries: rows right after them; entries from 2 on keep their colours.
  const auto table = lut();
  // With two entries the rows begin at 54 + 8 = 62 and the image is only 70 bytes long, so rows
  // taken from 1078 would lie beyond it.
  Bytes two = makeImage(4, 2, 2);
  ASSERT_EQ(BMP::Show(two.data(), 100, 100), 1);
  f = shown();
  EXPECT_EQ(at(f, 101, 100), 7);
  EXPECT_EQ(at(f, 103, 101), (3 * 7 + 1 * 3) % 256);
  EXPECT_EQ(lcd_->lut(1), (std::array<UINT8, 3>{0, 254, 1}));
  for (int i = 2; i < 256; ++i) EXPECT_EQ(lcd_->lut(i), table[i]) << i;
}

TEST_F(Bmp, QrCodeKeepsTheTable) {
  const auto table = lut();
  const Bytes image = makeImage(8, 8);
  // The pixel values are drawn as they are, so the picture appears in the colours already loaded;
  // pixel (1, 0) has the value 7.
  ASSERT_EQ(BMP::ShowQRCode(image.data(), 300, 200), 1);
  EXPECT_EQ(at(shown(), 301, 200), 7);
  EXPECT_EQ(lut(), table);
}

// Each case spoils one property of an otherwise good full-screen image. Moving it by one pixel
// makes it 321 columns or 241 rows, and the height of -240 is how a BMP marks rows stored from the
// top.
TEST_F(Bmp, RefusedImageChangesNothing) {
  struct Case {
    const char* name;
    void (*alter)(Bytes&);
    UINT16 x, y;
    const char* message;
  } cases[] = {
      {"type", [](Bytes& b) { put(b, 0, 2, 0x4D43); }, 0, 0,
       "ERROR: Not a valid bitmap file (bfType=0x4D43).\n"},
      {"24 bits", [](Bytes& b) { put(b, 28, 2, 24); }, 0, 0,
       "ERROR: Only 8 bits per pixel BMPs are supported.\n"},
      {"compressed", [](Bytes& b) { put(b, 30, 4, 1); }, 0, 0,
       "ERROR: Compressed BMPs are not supported.\n"},
      {"at (1, 0)", [](Bytes&) {}, 1, 0, "ERROR: BMP does not fit into display.\n"},
      {"at (0, 1)", [](Bytes&) {}, 0, 1, "ERROR: BMP does not fit into display.\n"},
      {"top row first", [](Bytes& b) { put(b, 22, 4, static_cast<UINT32>(-240)); }, 0, 0,
       "ERROR: BMP does not fit into display.\n"},
  };
  for (const Case& c : cases) {
    Bytes image = makeImage(320, 240);
    c.alter(image);
    const auto table = lut();
    // Counting the writes also catches a palette rewritten with the same values, which comparing
    // the tables would miss.
    const int writes = lcd_->lutWrites();
    LogCapture log;
    EXPECT_EQ(BMP::Show(image.data(), c.x, c.y), 0) << c.name;
    EXPECT_EQ(BMP::ShowQRCode(image.data(), c.x, c.y), 0) << c.name;
    EXPECT_EQ(shown(), before) << c.name;
    EXPECT_EQ(lut(), table) << c.name;
    EXPECT_EQ(lcd_->lutWrites(), writes) << c.name;
    EXPECT_TRUE(logged(log, c.message)) << c.name;
  }
}

TEST_F(Bmp, ShownImageDumpsBackUnchanged) {
  Bytes image = makeImage(320, 240);
  // Show works without these fields, but Get writes them and the files are compared byte for byte,
  // so they need the values that Get produces. Rows of 320 pixels have no padding, so the 0xFF
  // filler plays no part.
  put(image, 2, 4, 77878);
  put(image, 10, 4, 1078);
  put(image, 38, 4, 2882);
  put(image, 42, 4, 2882);
  put(image, 50, 4, 256);
  ASSERT_EQ(BMP::Show(image.data(), 0, 0), 1);
  Bytes file(77878, 0);
  ASSERT_EQ(BMP::Get(reinterpret_cast<WINBITMAP*>(file.data()), 0, 0, 320, 240), 1);
  EXPECT_EQ(file, image);
}

}  // namespace
