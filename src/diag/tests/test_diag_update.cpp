#include "src/diag/diag_update.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/happenings.h"
#include "generated/wrappers/wrappers_handlers.h"
#include "sim/dap/dapBench.h"
#include "src/drivers/keyboard.h"
#include "src/meas/tests/display_double.h"
#include "src/hardware/HardwareManager.h"
#include "src/hardware/UpdateManager.h"
#include "src/hardware/dapAssembly/DAPAssembly.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"

namespace {

// The remote stream: hands out `available` bytes of `bytes` in order, then explains the rest
// with `token`.
struct Stream {
  Drvr_Handle head{};
  std::vector<uint8_t> bytes;
  size_t at = 0;
  size_t available = 0;
  int16_t token = LEX_END;
  std::vector<int32_t> controls;

  static Stream* of(Drvr_Handle* h) { return reinterpret_cast<Stream*>(h); }
  static int16_t getChar(Drvr_Handle* h) { return of(h)->token; }
  static int32_t getBlock(Drvr_Handle* h, uint8_t* buffer, int32_t max) {
    Stream* s = of(h);
    const size_t n = std::min({size_t(max), s->available - s->at});
    std::memcpy(buffer, s->bytes.data() + s->at, n);
    s->at += n;
    return int32_t(n);
  }
  static int32_t control(Drvr_Handle* h, const Drvr_CtrlBlock* b) {
    of(h)->controls.push_back(b->code);
    return 0;
  }
  explicit Stream(std::vector<uint8_t> data) : bytes(std::move(data)), available(bytes.size()) {
    static const Drvr_Vectors v = [] {
      Drvr_Vectors x{};
      x.getChar = getChar;
      x.getBlock = getBlock;
      x.control = control;
      return x;
    }();
    head.getChar = getChar;
    head.vectors = &v;
  }
  bool drained() const { return at == bytes.size(); }
};

// A writer that, like the acquisition boards', takes a whole image in one block and checks it
// (it must begin with "GOOD") before it programs anything.
class Writer : public Hardware, public UpdateManager {
 public:
  Writer() : UpdateManager(nullptr, 0, false) {}
  bool ReadInfo() override { return true; }
  HapCode UpdateInit(DiagUpdateImage image, long block, long size) override {
    if (blockBuffer != nullptr) {
      UpdateDone(false);
      return HAP_settingsConflict;
    }
    inits.push_back({int(image), block, size});
    if (refuseInit != hap_OK) return refuseInit;
    if (block < size) return hap_fail;
    storage.assign(size_t(block), 0);
    blockBuffer = storage.data();
    blockBufferSize = storage.size();
    imageSize = size;
    return hap_OK;
  }
  HapCode UpdateBlock(long* percent) override {
    ++blocks;
    if (deviceClearFlag || blockBuffer == nullptr || receivedCount != imageSize ||
        std::memcmp(blockBuffer, "GOOD", 4) != 0) {
      UpdateDone(false);
      return hap_fail;
    }
    programmed.assign(blockBuffer, blockBuffer + receivedCount);
    *percent = 100;
    return hap_OK;
  }
  bool UpdateDone(bool ok) override {
    dones.push_back(ok);
    blockBuffer = nullptr;
    blockBufferSize = 0;
    return ok;
  }
  long GetSectorSize() override { return 4096; }

  struct Init {
    int image;
    long block, size;
  };
  std::vector<Init> inits;
  std::vector<bool> dones;
  std::vector<uint8_t> programmed;
  std::vector<uint8_t> storage;
  long imageSize = 0;
  int blocks = 0;
  HapCode refuseInit = hap_OK;
};

std::vector<uint8_t> image(size_t size, const char* head = "GOOD") {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = uint8_t(i * 7 + 1);
  std::memcpy(v.data(), head, 4);
  return v;
}

// The acquisition board A position holds the fake writer (no revision gate: it is no board).
class DiagUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    diagUpdateReset();
    writer = std::make_unique<Writer>();
    hw.AddHardware({HardwareManager::DAP_A, writer.get()});
  }
  void TearDown() override { diagUpdateReset(); }

  // One BLOCk? query: the block read, then (when it succeeded) the handler.
  HapCode block(Stream& s, uint32_t length, int32_t* reply) {
    Scpi_Token token{};
    token.block.count = length;
    Scpi_ParmValue value{};
    const HapCode read = UpdateImageReadBlock(&token, nullptr, &value, 0, &s.head, nullptr, 0);
    if (read != hap_OK) return read;
    return DiagUpdateBlock2(&hw, reply);
  }
  HapCode sendWhole(const std::vector<uint8_t>& data, int32_t* reply) {
    Stream s(data);
    return block(s, uint32_t(data.size()), reply);
  }

  std::unique_ptr<Writer> writer;  // the manager does not own what it is given
  HardwareManager hw{HardwareManager::NoBoards{}};
};

TEST_F(DiagUpdateTest, OneBlockImageIsCheckedInPlaceAndProgrammed) {
  ASSERT_EQ(hap_OK, DiagUpdateStart2(&hw, nullptr));
  int32_t reply = -5;
  ASSERT_EQ(hap_OK, DiagUpdateInit2(&hw, 3, 100, 100, &reply));
  EXPECT_EQ(0, reply);
  ASSERT_EQ(1u, writer->inits.size());
  EXPECT_EQ(100, writer->inits[0].block);
  const auto data = image(100);
  reply = -5;
  EXPECT_EQ(hap_OK, sendWhole(data, &reply));
  EXPECT_EQ(0, reply);
  EXPECT_EQ(data, writer->programmed);
  EXPECT_EQ(hap_OK, DiagUpdateDone2(&hw));
  EXPECT_EQ(std::vector<bool>{true}, writer->dones);
  EXPECT_EQ(hap_OK, DiagUpdateEnd2(&hw));
  EXPECT_STREQ("Update complete.", diagUpdateMessage());
}

TEST_F(DiagUpdateTest, FailedCheckProgramsNothingAndFailsTheRun) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    uint32_t declared;
  };
  const Case cases[] = {
      {"bad header", image(100, "EVIL"), 100},
      {"one byte short of the image", image(99), 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    diagUpdateReset();
    writer->programmed.clear();
    writer->dones.clear();
    ASSERT_EQ(hap_OK, DiagUpdateStart2(&hw, nullptr));
    ASSERT_EQ(hap_OK, DiagUpdateInit2(&hw, 3, 100, 100, nullptr));
    Stream s(c.data);
    int32_t reply = 7;
    EXPECT_EQ(hap_fail, block(s, c.declared, &reply));
    EXPECT_EQ(-1, reply);  // no reply is sent; the code is queued
    EXPECT_TRUE(writer->programmed.empty());
    EXPECT_EQ(hap_systemError, DiagUpdateDone2(&hw));
    EXPECT_EQ(hap_OK, DiagUpdateEnd2(&hw));
    EXPECT_STREQ("Update failed!\nPlease re-run the\nupdate application.", diagUpdateMessage());
  }
}

TEST_F(DiagUpdateTest, MultiBlockImageIsStagedAndHandedOverWholeAfterItsLastBlock) {
  const auto data = image(100);
  ASSERT_EQ(hap_OK, DiagUpdateInit2(&hw, 3, 40, 100, nullptr));
  ASSERT_EQ(1u, writer->inits.size());
  EXPECT_EQ(100, writer->inits[0].block);  // the writer is opened for the whole image
  for (size_t start : {0u, 40u}) {
    std::vector<uint8_t> piece(data.begin() + long(start), data.begin() + long(start) + 40);
    int32_t reply = -5;
    EXPECT_EQ(hap_OK, sendWhole(piece, &reply));
    EXPECT_EQ(0, reply);
    EXPECT_EQ(0, writer->blocks);
    EXPECT_TRUE(writer->programmed.empty());
  }
  int32_t reply = -5;
  EXPECT_EQ(hap_OK, sendWhole({data.begin() + 80, data.end()}, &reply));
  EXPECT_EQ(0, reply);
  EXPECT_EQ(1, writer->blocks);
  EXPECT_EQ(data, writer->programmed);
  EXPECT_EQ(hap_OK, DiagUpdateDone2(&hw));
}

TEST_F(DiagUpdateTest, StagedImageWithABadBlockIsNeverHandedOver) {
  ASSERT_EQ(hap_OK, DiagUpdateInit2(&hw, 3, 40, 100, nullptr));
  EXPECT_EQ(hap_OK, sendWhole(image(40), nullptr));
  EXPECT_EQ(hap_badBlock, sendWhole(image(80), nullptr));  // more than the image has left
  int32_t reply = 0;
  EXPECT_EQ(hap_fail, sendWhole(image(60), &reply));
  EXPECT_EQ(-1, reply);
  EXPECT_EQ(0, writer->blocks);
  EXPECT_EQ(hap_systemError, DiagUpdateDone2(&hw));
}

// How a block that arrives short is explained, both in place and staged.
TEST_F(DiagUpdateTest, ShortBlockOutcomes) {
  struct Case {
    int16_t token;
    HapCode read, query;
    bool released;
  };
  const Case cases[] = {
      {LEX_END, hap_badBlock, hap_badBlock, false},
      {LEX_NL_END, hap_badBlock, hap_badBlock, false},
      {LEX_DCAS, hap_OK, hap_fail, true},  // the block read succeeds; the query fails the image
      {LEX_UNTERM, hap_unterminated, hap_unterminated, true},
      {LEX_INTERRUPT, hap_interrupted, hap_interrupted, true},
      {LEX_EOF, hap_fail, hap_fail, false},
      {'x', hap_badBlock, hap_badBlock, false},  // an ordinary character: refused, never programmed
  };
  for (long blockSize : {100L, 50L}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "block " << blockSize << " token " << c.token);
      diagUpdateReset();
      writer->programmed.clear();
      ASSERT_EQ(hap_OK, DiagUpdateInit2(&hw, 3, blockSize, 100, nullptr));
      Stream s(image(100));
      s.available = 30;
      s.token = c.token;
      Scpi_Token token{};
      token.block.count = uint32_t(blockSize);
      Scpi_ParmValue value{};
      EXPECT_EQ(c.read, UpdateImageReadBlock(&token, nullptr, &value, 0, &s.head, nullptr, 0));
      EXPECT_EQ(c.released, !s.controls.empty());
      if (c.read == hap_OK) {
        EXPECT_EQ(c.query, DiagUpdateBlock2(&hw, nullptr));
      }
      EXPECT_TRUE(writer->programmed.empty());
      EXPECT_EQ(hap_systemError, DiagUpdateDone2(&hw));
    }
  }
}

TEST_F(DiagUpdateTest, WithoutAnOpenImageTheBlockIsDroppedAndRefused) {
  Stream s(image(64));
  Scpi_Token token{};
  token.block.count = 64;
  Scpi_ParmValue value{};
  EXPECT_EQ(hap_systemError, UpdateImageReadBlock(&token, nullptr, &value, 0, &s.head, nullptr, 0));
  EXPECT_TRUE(s.drained());  // never parsed as program text
  int32_t reply = 0;
  EXPECT_EQ(hap_systemError, DiagUpdateBlock2(&hw, &reply));
  EXPECT_EQ(-1, reply);
  EXPECT_EQ(hap_systemError, DiagUpdateDone2(&hw));
  token.block.indefinite = 1;
  EXPECT_EQ(hap_badBlock, UpdateImageReadBlock(&token, nullptr, &value, 0, &s.head, nullptr, 0));
}

TEST_F(DiagUpdateTest, InitRefusalsLeaveTheImageToBeFinishedAsFailed) {
  int32_t reply = 0;
  EXPECT_EQ(hap_illegalParmValue, DiagUpdateInit2(&hw, 19, 10, 10, &reply));  // no such image
  EXPECT_EQ(-1, reply);
  EXPECT_EQ(hap_illegalParmValue, DiagUpdateInit2(&hw, 0, 10, 10, &reply));  // no host assembly
  EXPECT_EQ(hap_systemError, DiagUpdateDone2(&hw));
  writer->refuseInit = hap_outOfMemory;
  EXPECT_EQ(hap_outOfMemory, DiagUpdateInit2(&hw, 3, 10, 10, &reply));
  EXPECT_EQ(-1, reply);
  EXPECT_EQ(hap_systemError, DiagUpdateDone2(&hw));  // the writer finishes it as failed
  EXPECT_EQ(std::vector<bool>{false}, writer->dones);
  int32_t size = 0;
  EXPECT_EQ(hap_OK, DiagUpdateSectorSize2(&hw, 3, &size));
  EXPECT_EQ(4096, size);
  EXPECT_EQ(hap_illegalParmValue, DiagUpdateSectorSize2(&hw, 17, &size));
}

TEST_F(DiagUpdateTest, OpeningAnotherWritersImageFinishesTheOpenOneAsFailed) {
  Writer other;
  hw.AddHardware({HardwareManager::DAP_B, &other});
  ASSERT_EQ(hap_OK, DiagUpdateStart2(&hw, nullptr));
  ASSERT_EQ(hap_OK, DiagUpdateInit2(&hw, 3, 100, 100, nullptr));
  ASSERT_EQ(hap_OK, DiagUpdateInit2(&hw, 10, 100, 100, nullptr));
  EXPECT_EQ(std::vector<bool>{false}, writer->dones);
  const auto data = image(100);
  EXPECT_EQ(hap_OK, sendWhole(data, nullptr));
  EXPECT_EQ(data, other.programmed);
  EXPECT_EQ(hap_OK, DiagUpdateDone2(&hw));
  EXPECT_EQ(hap_OK, DiagUpdateEnd2(&hw));
  EXPECT_STREQ("Update failed!\nPlease re-run the\nupdate application.", diagUpdateMessage());
  diagUpdateReset();
}

TEST_F(DiagUpdateTest, AnotherConnectionCannotUseTheOpenImage) {
  ASSERT_EQ(hap_OK, DiagUpdateInit2(&hw, 3, 100, 100, nullptr));
  std::vector<HapCode> codes;
  bool drained = false;
  std::thread other([&] {
    Stream s(image(100));
    Scpi_Token token{};
    token.block.count = 100;
    Scpi_ParmValue value{};
    codes.push_back(UpdateImageReadBlock(&token, nullptr, &value, 0, &s.head, nullptr, 0));
    drained = s.drained();
    codes.push_back(DiagUpdateBlock2(&hw, nullptr));
    codes.push_back(DiagUpdateDone2(&hw));
    codes.push_back(DiagUpdateInit2(&hw, 3, 100, 100, nullptr));
    codes.push_back(DiagUpdateStart2(&hw, nullptr));
    diagUpdateConnectionClosed();  // not its image: nothing happens
  });
  other.join();
  EXPECT_EQ(std::vector<HapCode>(5, HAP_SETTINGS_CONFLICT), codes);
  EXPECT_TRUE(drained);
  EXPECT_TRUE(writer->dones.empty());
  const auto data = image(100);
  EXPECT_EQ(hap_OK, sendWhole(data, nullptr));
  EXPECT_EQ(data, writer->programmed);
  EXPECT_EQ(hap_OK, DiagUpdateDone2(&hw));
}

TEST_F(DiagUpdateTest, AConnectionThatLeavesFinishesItsImageAsFailed) {
  std::thread owner([&] {
    ASSERT_EQ(hap_OK, DiagUpdateStart2(&hw, nullptr));
    ASSERT_EQ(hap_OK, DiagUpdateInit2(&hw, 3, 100, 100, nullptr));
    diagUpdateConnectionClosed();
  });
  owner.join();
  EXPECT_EQ(std::vector<bool>{false}, writer->dones);
  EXPECT_EQ(hap_systemError, DiagUpdateDone2(&hw));  // closed: nothing open any more
  EXPECT_EQ(hap_OK, DiagUpdateEnd2(&hw));
  EXPECT_STREQ("Update failed!\nPlease re-run the\nupdate application.", diagUpdateMessage());
}

std::vector<std::string> callNames(const std::vector<DisplayCall>& calls) {
  std::vector<std::string> names;
  for (const auto& c : calls) names.push_back(c.name);
  return names;
}

// The front panel gives way to the update: keys locked, screens closed, windows hidden, the
// pop-up that was up cleared before the update's own shows; each image and the end change its
// text, and a panel showing no pop-up gets none redrawn.
TEST_F(DiagUpdateTest, TheFrontPanelShowsTheUpdateFromStartToEnd) {
  for (const bool popUpUp : {true, false}) {
    SCOPED_TRACE(popUpUp ? "a pop-up shown" : "no pop-up");
    diagUpdateReset();
    fp_Keyboard keys{};
    keys.lock = [](fp_Keyboard* k) { k->locked = 1; };
    displayDouble_reset();
    displayDouble.keyboard = &keys;
    displayDouble.popUpShown = popUpUp ? 1 : 0;
    displayDouble.screenOwner = 7;  // a page owns the screen: it stays its owner
    ASSERT_EQ(hap_OK, DiagUpdateStart2(&hw, nullptr));
    EXPECT_EQ(1, keys.locked.load());
    auto calls = displayDouble_takeCalls();
    std::vector<std::string> expected{"removeFullScreens", "initialMenu", "hideMeasurementWindows"};
    if (popUpUp) expected.push_back("restorePopUpArea");
    expected.insert(expected.end(), {"waitPopUpsClear", "requestPopUp"});
    ASSERT_EQ(expected, callNames(calls));
    EXPECT_EQ(7, calls[2].a);
    EXPECT_EQ(6, calls.back().a);
    EXPECT_EQ("Please wait.\nFirmware update\nin progress.", calls.back().text);

    ASSERT_EQ(hap_OK, DiagUpdateInit2(&hw, 3, 100, 100, nullptr));
    ASSERT_EQ(hap_OK, sendWhole(image(100), nullptr));
    ASSERT_EQ(hap_OK, DiagUpdateDone2(&hw));
    ASSERT_EQ(hap_OK, DiagUpdateEnd2(&hw));
    calls = displayDouble_takeCalls();
    if (!popUpUp) {
      EXPECT_TRUE(calls.empty()) << calls.front().name;
      continue;
    }
    ASSERT_EQ((std::vector<std::string>{"redrawTopPopUp", "redrawTopPopUp"}), callNames(calls));
    EXPECT_EQ("Please wait.\nUpdating image id 3...", calls[0].text);
    EXPECT_EQ("Update complete.", calls[1].text);
  }
  displayDouble_reset();
}

// The revision gate with real acquisition boards: UPD for revision 0 boards, UPD2 for revision 1,
// an absent board taking no part.
TEST(DiagUpdateGate, FamilyFollowsTheBoardRevisions) {
  struct Case {
    int a, b;  // generation of board A and B, -1 absent
    bool updOpen, upd2Open;
  };
  const Case cases[] = {
      {0, 0, true, false}, {1, 1, false, true}, {0, 1, false, false}, {1, 0, false, false},
      {1, -1, false, true}, {0, -1, true, false}, {-1, -1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "boards " << c.a << "," << c.b);
    sim::DapBenchSettings s;
    s.vendorId = DAPAssembly::pciVendorId;
    s.boards[0].generation = c.a < 0 ? 1 : c.a;
    s.boards[0].present = c.a >= 0;
    s.boards[1].generation = c.b < 0 ? 1 : c.b;
    s.boards[1].present = c.b >= 0;
    auto bench = sim::dapAttach(s);
    ASSERT_NE(nullptr, bench);
    std::unique_ptr<DAPAssembly> boardA, boardB;
    HardwareManager hw{HardwareManager::NoBoards{}};
    if (c.a >= 0) hw.AddHardware({HardwareManager::DAP_A, (boardA = std::make_unique<DAPAssembly>(nullptr, 0)).get()});
    if (c.b >= 0) hw.AddHardware({HardwareManager::DAP_B, (boardB = std::make_unique<DAPAssembly>(nullptr, 1)).get()});
    int32_t size = 0;
    // Accepted, the query reaches the writer choice (no host here: hap_illegalParmValue).
    EXPECT_EQ(c.updOpen ? hap_illegalParmValue : hap_headerNotFound, DiagUpdateSectorSize(&hw, 0, &size));
    EXPECT_EQ(c.upd2Open ? hap_illegalParmValue : hap_headerNotFound, DiagUpdateSectorSize2(&hw, 0, &size));
    EXPECT_EQ(c.updOpen ? hap_OK : hap_headerNotFound, DiagUpdateEnd(&hw));
    EXPECT_EQ(c.upd2Open ? hap_OK : hap_headerNotFound, DiagUpdateEnd2(&hw));
    int32_t reply = 5;
    if (!c.updOpen) {
      EXPECT_EQ(hap_headerNotFound, DiagUpdateInit(&hw, 0, 10, 10, &reply));
      EXPECT_EQ(-1, reply);
    }
  }
}

}  // namespace
