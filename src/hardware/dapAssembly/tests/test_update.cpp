/*
 * Checks the flash update of a DAPAssembly on a simulated board of the old or the new generation.
 * A test fits a board, lets receive() run UpdateInit and the block read from an ImageStream, then
 * calls UpdateBlock and UpdateDone. Results are judged by return code, log text, flash contents
 * and the chip's program and erase counters. The order matters: a buffer left by one update makes
 * the next UpdateInit fail until UpdateDone has released it.
 */
#include "framework/happenings.h"
#include "sim/dap/dapFlashImages.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/hardware/dapAssembly/tests/dap_fixture.h"
#include "src/hardware/tests/log_capture.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// kDiv3 is the bar 0 word in which a reboot request shows, kWarm the value expected there.
constexpr UINT32 kDiv3 = 0x7D4, kWarm = 0x5741524D;

// The remote stream as the block read sees it: delivers up to `available` bytes of `bytes`, then
// explains a short block with `token`.
struct ImageStream {
  // Has to stay the first member: of() turns the handle pointer back into the stream by a plain
  // cast, which works only at offset zero.
  Drvr_Handle head{};
  std::vector<UINT8> bytes;
  size_t available = 0;
  int16_t token = LEX_END;

  static ImageStream* of(Drvr_Handle* h) { return reinterpret_cast<ImageStream*>(h); }
  static int16_t getChar(Drvr_Handle* h) { return of(h)->token; }
  // Copies from the front of `bytes` at each call and keeps no position, so a stream serves one
  // block read. With 5000 bytes held, 1200 available and 5000 asked for, it hands out 1200.
  static int32_t getBlock(Drvr_Handle* h, uint8_t* buffer, int32_t max) {
    ImageStream* s = of(h);
    const size_t n = std::min({size_t(max), s->available, s->bytes.size()});
    std::memcpy(buffer, s->bytes.data(), n);
    return int32_t(n);
  }
  static int32_t control(Drvr_Handle*, const Drvr_CtrlBlock*) { return 0; }
  static const Drvr_Vectors* vectors() {
    // One table shared by all streams, filled on first use.
    static Drvr_Vectors v = [] {
      Drvr_Vectors x{};
      x.getChar = getChar;
      x.getBlock = getBlock;
      x.control = control;
      return x;
    }();
    return &v;
  }
  // `bytes` is declared before `available`, so it already holds the moved-in image when its size
  // is taken.
  explicit ImageStream(std::vector<UINT8> image) : bytes(std::move(image)), available(bytes.size()) {
    head.getChar = getChar;
    head.vectors = vectors();
  }
};

// The assembly with its abort flag in view.
class Board : public DAPAssembly {
 public:
  using DAPAssembly::DAPAssembly;
  bool AbortFlag() const { return deviceClearFlag; }
  bool HasBlock() const { return blockBuffer != nullptr; }
};

// Everything behind the header gets a pattern of step 13, so neighbouring bytes differ and
// misplaced data shows: with seed 3 the byte at 1000 is 13003 mod 256 = 203. Sealing comes last
// because it has to see the final size and contents.
std::vector<UINT8> sealed(sim::DapImage kind, size_t size, UINT8 seed = 3) {
  std::vector<UINT8> image = sim::dapImage(kind, 1);
  image.resize(size);
  for (size_t i = sim::kDapImageHeaderSize; i < size; ++i) image[i] = UINT8(seed + i * 13);
  sim::dapSealImage(image);
  return image;
}

// Board A of the given generation (0 old, 1 new) and its flash.
class UpdateTest : public ::testing::Test {
 protected:
  void fit(int generation) {
    sim::DapBenchSettings s = dapTestSettings();
    s.boards[0].generation = generation;
    s.boards[1].present = false;
    // The previous assembly goes first, before the bench it was attached to and before its latch
    // manager is replaced below.
    board.reset();
    bench.reset();
    bench = sim::dapAttach(s);
    ASSERT_NE(nullptr, bench);
    latches = std::make_unique<LatchManager>();
    board = std::make_unique<Board>(latches.get(), 0);
    ASSERT_EQ(3u, board->GetHardwareStatus());
    chip = &bench->board(0)->flash();
  }
  // UpdateInit with the image's own size as block size, then the block read.
  HapCode receive(int image, ImageStream& stream, long imageSize) {
    // When UpdateInit refuses, its code is returned and the stream stays unread.
    const HapCode init = board->UpdateInit(DiagUpdateImage(image), imageSize, imageSize);
    if (init != hap_OK) return init;
    Scpi_BlockInput block{imageSize};
    return board->BuildDefBlockImage(&block, &stream.head);
  }

  std::unique_ptr<sim::DapBench> bench;
  std::unique_ptr<LatchManager> latches;
  std::unique_ptr<Board> board;
  sim::DapFlash* chip = nullptr;
};

TEST_F(UpdateTest, InitChecksImageNumberGenerationAndSectorRange) {
  struct Case {
    int generation, image;
    long size;
    HapCode result;
    const char* message;  // null: no UpdateInit message at all
    bool bufferKept;      // a failure that leaves the update to be ended by UpdateDone
  };
  // 82 old sectors are 5373952 bytes, 18 new ones 2359296. The table tries a limit itself and one
  // byte more, which would need another sector.
  const long old82 = 82 * 65536L, new18 = 18 * 131072L;
  const Case cases[] = {
      {0, 3, old82, hap_OK, nullptr, true},
      {0, 3, old82 + 1, hap_fail, "not enough flash, images would overlap.", true},
      {1, 3, new18, hap_OK, nullptr, true},
      {1, 10, new18 + 1, hap_fail, "not enough flash, images would overlap.", true},
      {0, 4, 65536, hap_OK, nullptr, true},
      {0, 4, 65537, hap_fail, "not enough flash, images would overlap.", true},
      {0, 5, 1000, hap_fail, "New image cannot be flashed into old hw.", false},
      {0, 12, 1000, hap_fail, "New image cannot be flashed into old hw.", false},
      {1, 4, 1000, hap_fail, nullptr, false},
      {0, 7, 1000, hap_fail, nullptr, false},
      {1, 8, 1000, hap_fail, nullptr, false},
      {1, 16, 22 * 131072L, hap_OK, nullptr, true},
      {1, 17, 1000, hap_fail, "unknown DAP image (17).", true},
      {0, 2, 1000, hap_fail, "unknown DAP image (2).", true},
  };
  for (int generation : {0, 1}) {
    fit(generation);
    EXPECT_EQ(generation == 1 ? 131072 : 65536, board->GetSectorSize());
    for (const Case& c : cases) {
      if (c.generation != generation) continue;
      SCOPED_TRACE(testing::Message() << "generation " << generation << " image " << c.image << " size " << c.size);
      LogCapture log;
      EXPECT_EQ(c.result, board->UpdateInit(DiagUpdateImage(c.image), c.size, c.size));
      const std::string text = log.text();
      if (c.message != nullptr) {
        EXPECT_NE(std::string::npos, text.find(std::string("DAPAssembly::UpdateInit - ") + c.message)) << text;
      } else {
        EXPECT_EQ(std::string::npos, text.find("DAPAssembly::UpdateInit")) << text;
      }
      EXPECT_EQ(c.bufferKept, board->HasBlock());
      // Runs after each case, since a buffer that was kept would make the next UpdateInit fail
      // with a settings conflict.
      board->UpdateDone(false);
    }
    board.reset();
    bench.reset();
  }
}

TEST_F(UpdateTest, InitDuringAnUpdateEndsItAndFails) {
  fit(0);
  ASSERT_EQ(hap_fail, board->UpdateInit(DiagUpdateImage(17), 100, 100));  // leaves its buffer
  LogCapture log;
  // The refused call also frees the old buffer, which is why the same request succeeds when it is
  // repeated below.
  EXPECT_EQ(HAP_settingsConflict, board->UpdateInit(DiagUpdateImage(3), 100, 100));
  EXPECT_NE(std::string::npos, log.text().find("DAPAssembly::UpdateInit - blockData is non-zero."));
  EXPECT_FALSE(board->HasBlock());
  EXPECT_EQ(hap_OK, board->UpdateInit(DiagUpdateImage(3), 100, 100));
}

TEST_F(UpdateTest, FpgaImagesRequestTheBoardRebootOthersDoNot) {
  fit(1);
  struct Case {
    int image;
    bool reboot;
  } const cases[] = {{7, true}, {14, true}, {9, true}, {3, false}, {5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    // Cleared for each case; otherwise the request made by the image before would still stand
    // here.
    bench->board(0)->setBar0Word(kDiv3, 0);
    ASSERT_EQ(hap_OK, board->UpdateInit(DiagUpdateImage(c.image), 1000, 1000));
    EXPECT_EQ(c.reboot ? kWarm : 0u, bench->board(0)->bar0Word(kDiv3));
    board->UpdateDone(false);
  }
}

TEST_F(UpdateTest, ImageThatCannotArriveWholeIsRefusedBeforeTheReboot) {
  fit(1);
  // The first pair is an image one byte larger than its block; the other two claim a size that is
  // zero or negative.
  const struct {
    long block, image;
  } cases[] = {{65536, 65537}, {1000, 0}, {1000, -5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    bench->board(0)->setBar0Word(kDiv3, 0);
    LogCapture log;
    EXPECT_EQ(hap_fail, board->UpdateInit(DiagUpdateImage(7), c.block, c.image));
    EXPECT_NE(std::string::npos, log.text().find("does not arrive whole")) << log.text();
    EXPECT_EQ(0u, bench->board(0)->bar0Word(kDiv3));
    EXPECT_FALSE(board->HasBlock());
  }
  // A negative block size is reported as lack of memory, not as an image that does not arrive
  // whole.
  EXPECT_EQ(hap_outOfMemory, board->UpdateInit(DiagUpdateImage(7), -8, 100));
  EXPECT_FALSE(board->HasBlock());
}

TEST_F(UpdateTest, BlockIsProgrammedInSectorChunksFromTheImageSector) {
  struct Case {
    int generation;
    std::vector<const char*> chunks;
  } const cases[] = {
      {0, {"UpdateBlock: 65536 bytes at addr 0x00010000", "UpdateBlock: 34464 bytes at addr 0x00020000"}},
      {1, {"UpdateBlock: 100000 bytes at addr 0x00820000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generation);
    fit(c.generation);
    const std::vector<UINT8> image = sealed(sim::DapImage::DspApp, 100000);
    // Image 3 starts at sector 65 of the new board, 65 * 131072 = 0x00820000, and at sector 1 of
    // the old one, 0x00010000. Its 100000 bytes span two old sectors (65536 + 34464) but fit into
    // one new sector.
    const UINT32 start = c.generation == 1 ? 65 * 131072 : 65536;
    // These 4096 bytes share the image's last sector, so erasing that sector loses them unless
    // they are written back.
    const std::vector<UINT8> after = chip->contents(start + 100000, 4096);
    ImageStream stream(image);
    ASSERT_EQ(hap_OK, receive(3, stream, 100000));
    LogCapture log;
    long percent = -1;
    EXPECT_EQ(hap_OK, board->UpdateBlock(&percent));
    EXPECT_EQ(100, percent);
    const std::string text = log.text();
    size_t at = 0;
    for (const char* chunk : c.chunks) {
      // Searching on from the previous match checks the order of the chunks as well.
      at = text.find(chunk, at);
      EXPECT_NE(std::string::npos, at) << chunk << "\n" << text;
    }
    EXPECT_EQ(std::string::npos, text.find("UpdateBlock: ", at + 1)) << text;  // no further chunk
    EXPECT_EQ(image, chip->contents(start, 100000));
    EXPECT_EQ(after, chip->contents(start + 100000, 4096));  // the rest of the last sector is kept
    EXPECT_TRUE(board->UpdateDone(true));
    board.reset();
    bench.reset();
  }
}

TEST_F(UpdateTest, UpdateBlockWithoutInitIsNotEnabled) {
  fit(0);
  LogCapture log;
  long percent = -1;
  EXPECT_EQ(HAP_settingsConflict, board->UpdateBlock(&percent));
  EXPECT_NE(std::string::npos, log.text().find("DAPAssembly::UpdateBlock - update not enabled."));
  EXPECT_EQ(-1, percent);
}

TEST_F(UpdateTest, AbortFlagEndsTheUpdateBeforeAnyWrite) {
  fit(0);
  ImageStream stream(sealed(sim::DapImage::DspApp, 5000));
  stream.available = 1200;  // a device clear cuts the block short
  stream.token = LEX_DCAS;
  // The interrupted read still returns hap_OK, so the caller learns of the device clear through
  // UpdateBlock, which has to look at the flag.
  ASSERT_EQ(hap_OK, receive(3, stream, 5000));
  ASSERT_TRUE(board->AbortFlag());
  const unsigned long programmed = chip->bytesProgrammed(), erases = chip->sectorErases();
  long percent = -1;
  EXPECT_EQ(hap_fail, board->UpdateBlock(&percent));
  // The flag is cleared along with the buffer, so it does not carry over into the next update.
  EXPECT_FALSE(board->AbortFlag());
  EXPECT_FALSE(board->HasBlock());
  EXPECT_EQ(programmed, chip->bytesProgrammed());
  EXPECT_EQ(erases, chip->sectorErases());
  EXPECT_EQ(-1, percent);
}

TEST_F(UpdateTest, ImageFailingItsCheckProgramsNothing) {
  fit(0);
  std::vector<UINT8> corrupt = sealed(sim::DapImage::DspApp, 3000);
  corrupt[8] ^= 0x01;  // checksum
  std::vector<UINT8> pastEnd = sealed(sim::DapImage::DspApp, 3000);
  // 0x0BB8, stored low byte first, is 3000, while the last index of a 3000 byte image is 2999.
  pastEnd[16] = 0xB8;  // last checked byte 3000: one past the image
  pastEnd[17] = 0x0B;
  struct Case {
    const char* what;
    int image;
    std::vector<UINT8> bytes;
    size_t delivered;
    const char* message;
  };
  const Case cases[] = {
      {"DSP application with a corrupt header", 3, corrupt, 3000, "ValidateImage(): ERROR: Invalid checksum."},
      {"checked range past the image", 10, pastEnd, 3000, "Checked range outside the image."},
      {"FPGA image that is a DSP application", 6, sealed(sim::DapImage::DspApp, 3000), 3000,
       "ValidateImage(): ERROR: Expecting FPGA image."},
      {"DSP application that is an FPGA image", 3, sealed(sim::DapImage::FpgaApp, 3000), 3000,
       "Expecting DSP Application image."},
      {"boot program with a DSP header", 4, sealed(sim::DapImage::DspApp, 3000), 3000, "Expecting DSP BootROM image."},
      {"block shorter than the image", 3, sealed(sim::DapImage::DspApp, 3000), 2999,
       "block of 2999 bytes is not the whole image of 3000 bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageStream stream(c.bytes);
    stream.available = c.delivered;
    const HapCode read = receive(c.image, stream, long(c.bytes.size()));
    // The read itself may already report the short block. The case goes on regardless, because
    // UpdateBlock must refuse the image either way.
    ASSERT_TRUE(read == hap_OK || read == hap_badBlock) << read;
    const std::vector<UINT8> before = chip->contents(0, 0x800000);
    // The counters are compared besides the contents, since rewriting identical bytes would leave
    // the contents equal.
    const unsigned long programmed = chip->bytesProgrammed(), erases = chip->sectorErases();
    LogCapture log;
    long percent = -1;
    EXPECT_EQ(hap_fail, board->UpdateBlock(&percent));
    EXPECT_NE(std::string::npos, log.text().find(c.message)) << log.text();
    // Chunk messages have a colon after the method name, refusals such as "UpdateBlock - " do not,
    // so finding none means that no chunk was begun.
    EXPECT_EQ(std::string::npos, log.text().find("UpdateBlock: ")) << log.text();
    EXPECT_EQ(programmed, chip->bytesProgrammed());
    EXPECT_EQ(erases, chip->sectorErases());
    EXPECT_TRUE(before == chip->contents(0, 0x800000));
    EXPECT_FALSE(board->HasBlock());
    EXPECT_EQ(-1, percent);
  }
}

TEST_F(UpdateTest, ImageIsProgrammedOnlyOnce) {
  fit(0);
  const std::vector<UINT8> image = sealed(sim::DapImage::FpgaApp, 2000);
  ImageStream stream(image);
  ASSERT_EQ(hap_OK, receive(8, stream, 2000));
  long percent = 0;
  ASSERT_EQ(hap_OK, board->UpdateBlock(&percent));
  const unsigned long programmed = chip->bytesProgrammed();
  LogCapture log;
  EXPECT_EQ(hap_fail, board->UpdateBlock(&percent));  // the same block again would run past the image
  EXPECT_NE(std::string::npos, log.text().find("DAPAssembly::UpdateBlock - image already written.")) << log.text();
  EXPECT_EQ(programmed, chip->bytesProgrammed());
  // On the old board image 8 starts at sector 105; the bytes of the first write must still be
  // there.
  EXPECT_EQ(image, chip->contents(105 * 65536, 2000));
}

TEST_F(UpdateTest, ChunkThatFailsFiveTimesFailsTheUpdate) {
  fit(0);
  chip->load(65536, std::vector<UINT8>(65536, 0xFF));  // erased, so each attempt fails fast
  // Sector 1 is where image 3 begins on the old board, so each attempt runs into it.
  chip->setBadSector(1);
  ImageStream stream(sealed(sim::DapImage::DspApp, 1000));
  ASSERT_EQ(hap_OK, receive(3, stream, 1000));
  LogCapture log;
  long percent = -1;
  EXPECT_EQ(hap_fail, board->UpdateBlock(&percent));
  const std::string text = log.text();
  for (int attempt = 1; attempt <= 5; ++attempt) {
    EXPECT_NE(std::string::npos, text.find("UpdateBlock: flashLoad failed (" + std::to_string(attempt) + ")"))
        << text;
  }
  EXPECT_EQ(std::string::npos, text.find("flashLoad failed (6)"));
  EXPECT_NE(std::string::npos, text.find("UpdateBlock: update failed, programming retry count exceded."));
  // Unlike an image that fails its check, a programming failure keeps the buffer.
  EXPECT_TRUE(board->HasBlock());  // ended by UpdateDone
  EXPECT_EQ(-1, percent);
  EXPECT_FALSE(board->UpdateDone(false));
  EXPECT_FALSE(board->HasBlock());
}

}  // namespace
