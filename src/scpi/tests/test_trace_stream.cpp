// The TRACe:DATA? block streamed from the simulated acquisition board into a recording driver
// stream: the header, the chunks the board is asked for, the words in order and big-endian, and
// the short block of an abort or of a board that stops answering.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/logging.h"
#include "sim/dap/peakSignal.h"
#include "sim/world/envelope.h"
#include "src/hardware/dapAssembly/DAPAssemblyCtrl.h"
#include "src/hardware/dapAssembly/dspInterface.h"
#include "src/hardware/dapAssembly/tests/link_fixture.h"
#include "src/noxdrvr/drvrcore/src/drvr.h"
#include "src/scpi/respbuf.h"
#include "src/scpi/trace_stream.h"

namespace {

using Words = std::vector<UINT32>;

// A driver stream that records the writes in order: "b<n>" a buffered block, "u<n>" an
// unbuffered block, "w" a wait for the previous unbuffered write. `onUnbuffered` runs after each
// unbuffered write (a device clear arriving while a chunk goes out).
struct Recorder {
  Drvr_Handle head{};
  Drvr_Vectors vectors{};
  std::vector<std::string> calls;
  std::string bytes;
  int outstanding = 0;   // unbuffered writes not yet waited for
  int maxOutstanding = 0;
  std::function<void()> onUnbuffered;

  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  Recorder() {
    vectors.putBlock = [](Drvr_Handle* h, const uint8_t* d, int32_t n) {
      Recorder* r = of(h);
      r->calls.push_back("b" + std::to_string(n));
      r->bytes.append(reinterpret_cast<const char*>(d), static_cast<size_t>(n));
    };
    vectors.putBlockUnbuff = [](Drvr_Handle* h, const uint8_t* d, int32_t n) {
      Recorder* r = of(h);
      r->calls.push_back("u" + std::to_string(n));
      r->bytes.append(reinterpret_cast<const char*>(d), static_cast<size_t>(n));
      r->maxOutstanding = std::max(r->maxOutstanding, ++r->outstanding);
      if (r->onUnbuffered) r->onUnbuffered();
    };
    vectors.putWait = [](Drvr_Handle* h) {
      Recorder* r = of(h);
      r->calls.push_back("w");
      r->outstanding = 0;
    };
    head.vectors = &vectors;
    head.layerContext = this;
  }
  static Recorder* of(Drvr_Handle* h) { return static_cast<Recorder*>(h->layerContext); }
};

float bf(UINT32 w) {
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

class TraceStream : public LinkFixture {
 protected:
  void SetUp() override {
    fitBoards(dapTestSettings(), 0);
    ctrl = std::make_unique<DAPAssemblyCtrl>(assembly.get());
    ASSERT_TRUE(ctrl->PreInitialise());
    ASSERT_TRUE(assembly->EnableInterrupt());
    ASSERT_TRUE(ctrl->PostInitialise());
    ctrl->link.RegisterMeasCompleteClbk(
        [](void* a) { ++*static_cast<std::atomic<int>*>(a); }, &completions);
    signal.setDetector(detector);
    signal.setEnvelope(sim::world::makeCw(1e-3));
    dsp().setSignal(&signal);
    dsp().setSeed(3);
    iface = std::make_unique<dspInterface>(ctrl.get(), CHANNEL_A);
    // A free-running capture of 4000 samples with its trace set up.
    float table[2][5][65] = {};
    for (int r = 0; r < 2; ++r)
      for (int s = 0; s < 5; ++s)
        for (int k = 0; k < 65; ++k)
          table[r][s][k] = float(detector->fullScale(r) * k * std::ldexp(1.0, 2 * s - 8) / 64.0);
    iface->write_V2P_table(&table);
    iface->write_dspV2PcorrectionOn(1);
    iface->writeTriggerData(0, 4000, 0, 0, 0.0f, 0);
    ctrl->trigger.SetTriggerMaster(true);
    ctrl->trigger.setPellinRanging(0);
    iface->writeTriggerMode(TRIG_MODE_FREE_RUN, TRIG_SRC_IMMEDIATE);
    iface->writeMeasWindowData(0, 0, 3999);
    iface->traceParams = {0, 4000, 0, 0.0f, 0.0f, 100, 200, 0, 0};
    iface->write_trace_params();
    const int before = completions;
    ASSERT_TRUE(ctrl->Run());
    ASSERT_TRUE(eventually([&] { return completions > before; }));
    dsp().clearHostMessages();
  }
  void TearDown() override {
    dsp().setFault(sim::DspFault::None);
    iface.reset();
    ctrl.reset();
    LinkFixture::TearDown();
  }
  // The trace-chunk requests the board received: {first flag, total, count} each.
  std::vector<Words> chunkRequests() {
    std::vector<Words> out;
    for (const Words& m : dsp().hostMessages())
      if (!m.empty() && m[0] == 0x103E && m.size() >= 5) out.push_back({m[2], m[3], m[4]});
    dsp().clearHostMessages();
    return out;
  }

  std::shared_ptr<sim::LinearDetector> detector = std::make_shared<sim::LinearDetector>(0.1 / 32, 0.1);
  sim::SettablePeakSignal signal;
  std::atomic<int> completions{0};
  std::unique_ptr<DAPAssemblyCtrl> ctrl;
  std::unique_ptr<dspInterface> iface;
  Recorder out;
};

TEST_F(TraceStream, AThousandPointsComeInFourChunksBigEndian) {
  ASSERT_EQ(hap_OK, trac_streamTrace(&out.head, iface.get(), 1000));
  const std::vector<Words> expected = {{1, 1000, 256}, {0, 1000, 256}, {0, 1000, 256}, {0, 1000, 232}};
  EXPECT_EQ(expected, chunkRequests());
  const std::vector<std::string> calls = {"b6", "u1024", "w", "u1024", "w", "u1024", "w", "u928", "w"};
  EXPECT_EQ(calls, out.calls);
  EXPECT_EQ(1, out.maxOutstanding);
  ASSERT_EQ(6u + 4000u, out.bytes.size());
  EXPECT_EQ("#44000", out.bytes.substr(0, 6));
  // Every word of the CW trace is 1 mW as a float, most significant byte first.
  for (size_t i = 6; i < out.bytes.size(); i += 4) {
    const auto* b = reinterpret_cast<const uint8_t*>(out.bytes.data() + i);
    const UINT32 w = UINT32(b[0]) << 24 | UINT32(b[1]) << 16 | UINT32(b[2]) << 8 | UINT32(b[3]);
    ASSERT_NEAR(1e-3f, bf(w), 1e-9f) << i;
  }
}

TEST_F(TraceStream, HeaderDigitsFollowTheByteCount) {
  struct Case {
    unsigned long points;
    const char* header;
    size_t chunks;
  };
  for (const Case& c : {Case{320, "#41280", 2}, Case{2, "#18", 1}, Case{5000, "#520000", 20}, Case{0, "#10", 0}}) {
    Recorder r;
    ASSERT_EQ(hap_OK, trac_streamTrace(&r.head, iface.get(), c.points)) << c.points;
    EXPECT_EQ(c.header, r.bytes.substr(0, std::strlen(c.header))) << c.points;
    EXPECT_EQ(std::strlen(c.header) + 4 * c.points, r.bytes.size()) << c.points;
    EXPECT_EQ(c.chunks, chunkRequests().size()) << c.points;
  }
}

TEST_F(TraceStream, AnAbortEndsTheBlockShort) {
  // A device clear while the second chunk goes out: the third is not asked for.
  int written = 0;
  out.onUnbuffered = [&] {
    if (++written == 2) iface->traceTransferCancel = 1;
  };
  ASSERT_EQ(hap_OK, trac_streamTrace(&out.head, iface.get(), 1000));
  EXPECT_EQ(2u, chunkRequests().size());
  EXPECT_EQ(6u + 2 * 1024u, out.bytes.size());
  EXPECT_EQ("w", out.calls.back());   // the last write is out before the response ends
  // The next transfer starts afresh.
  Recorder next;
  ASSERT_EQ(hap_OK, trac_streamTrace(&next.head, iface.get(), 300));
  EXPECT_EQ(6u + 1200u, next.bytes.size());
}

TEST_F(TraceStream, ABoardThatStopsAnsweringOrSendsNoPointsEndsTheBlockShort) {
  struct Case {
    sim::DspFault fault;
    UINT32 argument;
    size_t bytes;
    std::vector<std::string> calls;
  };
  const Case cases[] = {{sim::DspFault::TraceStopsAnswering, 2, 6 + 2 * 1024, {"b6", "u1024", "w", "u1024", "w"}},
                        {sim::DspFault::TraceWithoutPoints, 0, 6, {"b6"}}};
  for (const Case& c : cases) {
    dsp().setFault(c.fault, c.argument);
    Recorder r;
    ASSERT_EQ(hap_OK, trac_streamTrace(&r.head, iface.get(), 1000));
    EXPECT_EQ(c.bytes, r.bytes.size());
    EXPECT_EQ("#44000", r.bytes.substr(0, 6));
    // No stale words of an earlier chunk go out for the missing ones.
    EXPECT_EQ(c.calls, r.calls);
    dsp().setFault(sim::DspFault::None);
  }
}

}  // namespace
