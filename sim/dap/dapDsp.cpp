/*
 * Models the DSP behind the board's registers: reset and image loading, messages in both
 * directions, diagnostic, CCDF and triggered acquisitions, and injected faults. Host writes arrive
 * through the board as calls such as bar0Written() and fifoWritten(); a complete message goes to
 * handle(), which changes state, asks the engine or queues an answer. queue() posts an answer at
 * once when the host is ready, otherwise the thread in run() posts it later. That thread also
 * carries out timed work and acquisitions. The state is guarded by the board's mutex, and code
 * that makes work for the thread must notify wake_.
 */
#include "sim/dap/dapDsp.h"

#include "sim/dap/dapBoard.h"
#include "sim/dap/dapFlashImages.h"
#include "sim/world/world.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace sim {

namespace {
constexpr UINT32 kVirpt = 0x004, kSystat = 0x00C, kMsgr0 = 0x020, kMsgr1 = 0x024, kMsgr2 = 0x028,
                 kMsgr3 = 0x02C, kMsgr4 = 0x030, kDmastat = 0x0DC, kDiv2 = 0x754, kDiv3 = 0x7D4,
                 kSoftReset = 0x000;
constexpr UINT32 kVirptPending = 1u << 13;
constexpr UINT32 kDmaReady = 0x10, kDmaBusy = 0x400;
constexpr UINT32 kCtrlIntEnable = 1u << 16, kCtrlRxByteSwap = 1u << 15, kCtrlFifoDirection = 1u << 8, kCtrlFifoEnable = 1u << 7;
constexpr UINT32 kAcqRun = 1u << 0, kAcqTestData = 1u << 6;
constexpr UINT32 kStatusIntBit = 1u << 16, kStatusFifoEmpty = 1u << 4, kStatusCaptured = 1u << 8;
constexpr UINT32 kDualPortWords = 512;
constexpr UINT32 kTraceChunkReply = 0x200E;   // the reply to a trace-chunk request
constexpr UINT32 kMinMax = 0x054, kCcdfLength = 0x0A4, kCcdfStatus = 0x0AC, kCcdfCounted = 0x0B0,
                 kPulseWidth = 0x0B4, kCcdfWindow = 0x4000;
constexpr UINT32 kCcdfEnable = 1u << 0, kCcdfSingle = 1u << 1, kCcdfComplete = 0x01, kCcdfOverflow = 0x20;
constexpr UINT32 kGainThresholds = 0x040;
constexpr UINT32 kPellinThresholds = 0x04C;   // switch up in bits 13..0, down in 29..16
constexpr UINT32 kDecimation = 0x088;
constexpr UINT32 kAcquisitionRegister = 0x020;
constexpr UINT32 kTriggerRegister = 0x024, kTrigPulse = 1u << 1, kTrigDspGo = 1u << 3;
constexpr UINT32 kAcqRunTrigger = 1u << 1, kTriggerMode = 0x084, kFpgaExternalTrigger = 2;
constexpr auto kBootStart = std::chrono::milliseconds(20);
constexpr auto kLoadTime = std::chrono::milliseconds(30);
constexpr auto kCaptureTime = std::chrono::milliseconds(5);
// How long the DSP waits for the host to take an interrupt or a message before it drops it.
constexpr auto kHostPatience = std::chrono::seconds(10);
// How often an armed acquisition without a trigger looks at its signal again.
constexpr auto kTriggerPoll = std::chrono::milliseconds(5);
// A fast-buffer transfer announced and not fetched this long, with a further one waiting, is
// announced again (the host may have dropped the completion with its settings change).
constexpr auto kFastReannounce = std::chrono::milliseconds(20);
constexpr size_t kHistory = 64;
}  // namespace

// Started in the constructor body, once the members are initialised, because run() begins using
// them straight away.
DapDsp::DapDsp(DapBoard& board) : board_(board) { thread_ = std::thread([this] { run(); }); }

DapDsp::~DapDsp() {
  {
    // stop_ is set under the mutex so the thread cannot miss it between testing and sleeping. The
    // block ends before the join, since the thread needs the mutex to leave run().
    std::lock_guard<std::recursive_mutex> g(board_.mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DapDsp::powerOn() {
  appRunning_ = false;
  bootRunning_ = false;
  std::vector<UINT32>& r = board_.bar0_words_;
  r[kDiv3 / 4] = 0;
  r[kVirpt / 4] = 0;
  r[kSystat / 4] &= ~kVirptPending;
  r[kDmastat / 4] = 0;
  r[kMsgr4 / 4] = 0;
  // The boot image is in sector 64 on a generation 1 board and in sector 0 otherwise.
  const UINT32 bootSector = board_.settings_.generation == 1 ? 64 : 0;
  const std::vector<UINT8> head = board_.flash_->contents(bootSector * board_.flash_->chip().sectorSize, 4);
  const bool blank = head[0] == 0xFF && head[1] == 0xFF && head[2] == 0xFF && head[3] == 0xFF;
  const bool header = (head[0] == 'D' && head[1] == 'S' && head[2] == 'P') ||
                      (head[0] == 'F' && head[1] == 'P' && head[2] == 'G' && head[3] == 'A');
  // Erased flash or an image header where boot code belongs means nothing starts: both running
  // flags stay false and DIV3 stays 0.
  if (blank || header) return;
  bootRunning_ = true;
  if (fault_ != DspFault::NoWarmSignature) r[kDiv3 / 4] = kWarm;
}

void DapDsp::bar0Written(UINT32 offset, UINT32 value) {
  std::vector<UINT32>& r = board_.bar0_words_;
  if (offset == kSoftReset && (value & 1)) {
    ++softResets_;
    appRunning_ = false;
    bootRunning_ = false;
    // VIRPT stays non-zero while the reset is pending; finishReset() zeroes it if a boot image
    // runs.
    r[kVirpt / 4] = 0x00040014;
    resetPending_ = true;
    resetDue_ = std::chrono::steady_clock::now() + kBootStart;
    wake_.notify_all();
    return;
  }
  // All ones in DIV3 repeats the power-on at once, without the delay of a soft reset. With a good
  // boot sector DIV3 then reads kWarm again.
  if (offset == kDiv3 && value == 0xFFFFFFFF) {
    powerOn();
    return;
  }
  if (offset != kVirpt || value == 0) return;
  if (fault_ == DspFault::VirptNeverCleared) {
    r[kSystat / 4] |= kVirptPending;
    return;
  }
  // While just the boot image runs, a VIRPT write is a load request if MSGR0 is 0, with the flash
  // sector in MSGR1. Any other MSGR0 value is ignored and VIRPT keeps what was written.
  if (bootRunning_ && !appRunning_) {
    if (r[kMsgr0 / 4] == 0) {
      ++loadRequests_;
      lastLoadSector_ = r[kMsgr1 / 4];
      loadPending_ = true;
      loadDue_ = std::chrono::steady_clock::now() + kLoadTime;
      wake_.notify_all();
    }
    return;
  }
  if (!appRunning_) return;  // nothing serves the interrupt
  serve();
}

// The order matters: a forced busy state hides everything, a stopped application reads 0, and a
// pause hides an armed acquisition.
UINT32 DapDsp::processingState() const {
  if (fault_ == DspFault::StaysBusy) return kBusy;
  if (!appRunning_) return 0;
  if (paused_) return kPaused;
  return acqArmed_ ? kAcquiring : kIdle;
}

// powerOn() zeroes VIRPT, so the non-zero value has to be put back afterwards when no boot image
// runs.
void DapDsp::finishReset() {
  resetPending_ = false;
  powerOn();
  // Only a running boot image clears the vector interrupt.
  if (!bootRunning_ || fault_ == DspFault::VirptNeverCleared) board_.bar0_words_[kVirpt / 4] = 0x00040014;
}

void DapDsp::finishLoad() {
  loadPending_ = false;
  if (fault_ != DspFault::VirptNeverCleared) load();
}

void DapDsp::bar0Read(UINT32 offset) {
  if (offset == kVirpt) {
    // A host polling VIRPT completes due work itself instead of depending on when the thread
    // wakes. Whichever side comes first clears the pending flag, so the work is done once.
    const auto now = std::chrono::steady_clock::now();
    if (resetPending_ && now >= resetDue_) finishReset();
    if (loadPending_ && now >= loadDue_) finishLoad();
  }
  if (offset == kMsgr4) board_.bar0_words_[kMsgr4 / 4] = processingState();
  // Reading the size counts as taking the message and lets the next one be posted, provided the
  // FIFO is empty and the interrupt is cleared.
  if (offset == kMsgr1 && messageUnread_) {
    messageUnread_ = false;
    hostTook();
  }
}

void DapDsp::serve() {
  std::vector<UINT32>& r = board_.bar0_words_;
  const UINT32 type = r[kMsgr0 / 4], size = r[kMsgr1 / 4];
  ++stats_.hostMessages;
  // Up to 512 words arrive in the dual-port memory. Anything longer is announced here and then
  // collected word by word in fifoWritten(), so handle() runs later.
  if (size > kDualPortWords) {
    ++stats_.fifoMessages;
    collecting_ = true;
    collectType_ = type;
    collectSize_ = size;
    collected_.clear();
    collected_.reserve(size);
    if (fault_ != DspFault::NotReadyForFifo) r[kDmastat / 4] |= kDmaReady;
    r[kVirpt / 4] = 0;
    return;
  }
  std::vector<UINT32> data(size);
  // Copied out before handling, because a reply may be posted into the same memory from offset 0
  // while handle() is still running.
  board_.dpram_.peekBlock(0, data.data(), size);
  r[kVirpt / 4] = 0;
  handle(type, data);
}

void DapDsp::fifoWritten(UINT32 value) {
  if (!collecting_) return;
  // The count is tested before the end word, so a data word equal to kEndWord is kept as data. For
  // a size of 600, words 1 to 600 are stored and the message completes at the first kEndWord after
  // them.
  if (collected_.size() < collectSize_) {
    collected_.push_back(value);
    return;
  }
  if (value != kEndWord) return;
  collecting_ = false;
  board_.bar0_words_[kDmastat / 4] &= ~kDmaReady;
  // Emptying collected_ before handling hands the data over and leaves the collector ready for the
  // next message.
  std::vector<UINT32> data;
  data.swap(collected_);
  handle(collectType_, data);
}

UINT32 DapDsp::fifoRead() {
  UINT32 w = 0xFFFFFFFF;
  fifoReadBlock(&w, 1);
  return w;
}

void DapDsp::fifoReadBlock(UINT32* values, size_t count) {
  // A request for more than the FIFO holds is not an error: the words there are come first and the
  // rest is filled below.
  const size_t n = std::min(count, rxFifo_.size() - rxHead_);
  if (n > 0) std::memcpy(values, rxFifo_.data() + rxHead_, n * sizeof(UINT32));
  // The receive byte swap undoes the lane order of a DMA write into big-endian memory.
  if (board_.bar1Written_[0] & kCtrlRxByteSwap)
    for (size_t i = 0; i < n; ++i) values[i] = __builtin_bswap32(values[i]);
  std::fill(values + n, values + count, 0xFFFFFFFFu);  // an empty FIFO reads all ones
  rxTaken(n);
}

// Reading advances an index instead of erasing from the front. When the last word is gone the
// buffer is cleared and the thread is told, as a waiting message needs an empty FIFO. Taking no
// words changes nothing, so polling an empty FIFO does not wake the thread.
void DapDsp::rxTaken(size_t words) {
  if (words == 0) return;
  rxHead_ += words;
  if (!rxEmpty()) return;
  rxFifo_.clear();
  rxHead_ = 0;
  hostTook();
}

// The fault alters just the status bit the host sees; hostReady() asks rxEmpty() directly.
bool DapDsp::fifoEmpty() const {
  if (fault_ == DspFault::FifoNotDrained) return false;
  return rxEmpty();
}

UINT32 DapDsp::statusBits() const {
  return (intStatus_ ? kStatusIntBit : 0) | (fifoEmpty() ? kStatusFifoEmpty : 0) |
         ((diagDone_ || acqCaptured_ || fpgaExternalCaptured()) ? kStatusCaptured : 0);
}

// Worked out afresh for each status read: the FPGA must be running with its trigger on, bits
// 26..24 of the trigger mode must be 2, the DSP go bit must be clear, and the front end must have
// an edge after fpgaArmedAt_.
bool DapDsp::fpgaExternalCaptured() const {
  const UINT32 acq = board_.bar1Written_[kAcquisitionRegister / 4];
  const bool running = (acq & kAcqRun) && (acq & kAcqRunTrigger);
  const bool external = ((board_.bar1Written_[kTriggerMode / 4] >> 24) & 7) == kFpgaExternalTrigger;
  const bool dspGo = (board_.bar1Written_[kTriggerRegister / 4] & kTrigDspGo) != 0;
  std::chrono::steady_clock::time_point edge;
  return running && external && !dspGo && frontEnd_ != nullptr && frontEnd_->triggerEdgeAfter(fpgaArmedAt_, edge);
}

void DapDsp::controlWritten(UINT32 oldWord, UINT32 newWord) {
  // The host acknowledges an interrupt by clearing the enable bit. Until it does, hostReady() is
  // false and the next cause waits.
  if (!(newWord & kCtrlIntEnable) && intStatus_) intStatus_ = false;  // 0 then 1 clears
  // Switching the FIFO off throws away the unread words, which also lets the next message through.
  if ((oldWord & kCtrlFifoEnable) && !(newWord & kCtrlFifoEnable)) rxTaken(rxFifo_.size() - rxHead_);
  driveLine();
  hostTook();
}

void DapDsp::acquisitionWritten(UINT32 oldWord, UINT32 newWord) {
  testSource_ = (newWord & kAcqTestData) != 0;
  // Stopping the run clears the latched capture results, so the captured bit does not carry over
  // into the next run.
  if ((oldWord & kAcqRun) && !(newWord & kAcqRun)) diagDone_ = acqCaptured_ = false;
  // The FPGA's capture started: a running application processes what it captures.
  if (!(oldWord & kAcqRun) && (newWord & kAcqRun)) armFromCapture();
  const UINT32 both = kAcqRun | kAcqRunTrigger;
  // Stamped when the second of the two bits arrives: going from 1 to 3 sets the time, rewriting 3
  // does not. Edges before it do not count as a capture.
  if ((oldWord & both) != both && (newWord & both) == both) fpgaArmedAt_ = std::chrono::steady_clock::now();
}

void DapDsp::armFromCapture() {
  // Does nothing if an acquisition or a diagnostic capture is already armed, so acqArmedAt_ keeps
  // its first value.
  if (!appRunning_ || acqArmed_ || diagArmed_ || fault_ == DspFault::NoRun || !engine_.armable()) return;
  if (!(board_.bar1Written_[kAcquisitionRegister / 4] & kAcqRun)) return;
  acqArmed_ = true;
  acqTriggered_ = false;
  acqArmedAt_ = std::chrono::steady_clock::now();
  wake_.notify_all();
}

void DapDsp::ccdfWritten(UINT32 oldWord, UINT32 newWord) {
  if ((oldWord & kCcdfEnable) && !(newWord & kCcdfEnable)) ccdfRunning_ = false;
  // Only a rising enable bit starts a capture; rewriting the register while enabled leaves range,
  // length and due time alone.
  if ((oldWord & kCcdfEnable) || !(newWord & kCcdfEnable)) return;
  ccdfRunning_ = true;
  ccdfContinuous_ = (newWord & kCcdfSingle) == 0;
  ccdfRange_ = (newWord >> 2) & 7;
  // The length register holds the sample count less one, so 0 means one sample.
  ccdfSamples_ = board_.bar1Written_[kCcdfLength / 4] + 1;
  ccdfPeriod_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(double(ccdfSamples_) / DspEngine::kAdcRate));
  ccdfDue_ = std::chrono::steady_clock::now() + ccdfPeriod_;
  board_.bar1Read_[kCcdfStatus / 4] = 0;
}

// A capture is computed when the host reads the status after the due time, not by the thread.
// Reading the count clears the complete bit, so the status shows incomplete until the next
// capture.
void DapDsp::ccdfRead(UINT32 offset) {
  std::vector<UINT32>& r = board_.bar1Read_;
  if (offset == kCcdfCounted) {
    r[kCcdfStatus / 4] &= ~kCcdfComplete;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (offset != kCcdfStatus || !ccdfRunning_ || now < ccdfDue_ || fault_ == DspFault::CcdfNeverCompletes) return;
  // The threshold as the trigger control wrote it: a 14-bit two's-complement code.
  const UINT32 word = board_.bar1Written_[kGainThresholds / 4] & 0x3FFF;
  // Bit 13 is the sign: 0x3FFF becomes -1 and 0x2000 becomes -8192.
  const int threshold = (word & 0x2000) ? int(word) - 0x4000 : int(word);
  DspEngine::CcdfCapture c = engine_.ccdf(ccdfSamples_, ccdfRange_, signal_, threshold);
  // Range 0's first segment leaves the board with its positive codes first.
  if (ccdfRange_ == 0) std::rotate(c.counts.begin(), c.counts.begin() + 256, c.counts.begin() + 512);
  for (size_t k = 0; k < c.counts.size() && kCcdfWindow + 4 * k < r.size() * 4; ++k) r[kCcdfWindow / 4 + k] = c.counts[k];
  r[kCcdfCounted / 4] = fault_ == DspFault::CcdfWrongCount ? faultArg_ : c.counted;
  const bool overflow = c.overflow || fault_ == DspFault::CcdfOverflow;
  r[kCcdfStatus / 4] = kCcdfComplete | (overflow ? kCcdfOverflow : 0);
  ++ccdfCaptures_;
  // A continuous capture moves the due time on by whole periods until it is in the future. With a
  // period of 10 ms, due at 10 and read at 35, one capture is delivered and the next is due at 40.
  if (!ccdfContinuous_) {
    ccdfRunning_ = false;
    return;
  }
  while (ccdfDue_ <= now) ccdfDue_ += ccdfPeriod_;
}

unsigned long DapDsp::ccdfCaptures() const {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  return ccdfCaptures_;
}

void DapDsp::minMaxResetWritten() { engine_.resetMinMax(); }

void DapDsp::driveLine() {
  // The line needs both the latched status and the enable bit, so an interrupt raised while
  // disabled appears when the host enables it.
  const bool enabled = (board_.bar1Written_[0] & kCtrlIntEnable) != 0;
  board_.pci_.setInterrupt(intStatus_ && enabled);
}

void DapDsp::raise(UINT32 cause) {
  // Or-ed in, so a cause the host has not cleared from MSGR3 is kept.
  board_.bar0_words_[kMsgr3 / 4] |= cause;
  intStatus_ = true;
  driveLine();
}

// Records the message as type, size and data, then acts on its type. Types without a case of their
// own are offered to the engine, first as a setting and then as a request; if it accepts neither,
// the host gets status 1.
void DapDsp::handle(UINT32 type, const std::vector<UINT32>& data) {
  std::vector<UINT32>& r = board_.bar0_words_;
  lastHost_.assign({type, UINT32(data.size())});
  lastHost_.insert(lastHost_.end(), data.begin(), data.end());
  history_.push_back(lastHost_);
  if (history_.size() > kHistory) history_.pop_front();
  switch (type) {
    case 0x1001:
      paused_ = false;
      if (fault_ == DspFault::NoRun) break;
      fastAnnounced_ = false;
      if (!diagArmed_ && engine_.armable()) {
        acqArmed_ = true;
        acqTriggered_ = false;
        acqArmedAt_ = std::chrono::steady_clock::now();
        wake_.notify_all();
      }
      // A diagnostic capture is filled at once, but its completion goes through the thread, which
      // adds the capture time.
      if (diagArmed_ && (board_.bar1Written_[0x20 / 4] & kAcqRun)) {
        diagArmed_ = false;
        const UINT32 samples = fault_ == DspFault::ShortCapture ? std::min(faultArg_, diagSamples_) : diagSamples_;
        diagCapture_.assign(samples, 0);
        UINT32 v = 0;
        for (UINT32 i = 0; i < samples; ++i) {
          // The test data is a ramp that wraps after 0x3FFF. Skipping at sample 3 gives 0, 1, 2,
          // 4, 5, so one value is missing but the length is unchanged.
          if (fault_ == DspFault::SkippedSample && i == faultArg_) ++v;
          diagCapture_[i] = testSource_ ? (v & 0x3FFF) : 0;
          ++v;
        }
        if (fault_ != DspFault::NoMeasComplete) queue(Out{Out::Complete, 0, {}});
      }
      break;
    case 0x1002:
      paused_ = true;
      break;
    case 0x1003:
      paused_ = false;
      wake_.notify_all();
      break;
    case 0x1004:
      acqArmed_ = false;
      fastAnnounced_ = false;
      break;
    case 0x1007:
      collecting_ = false;
      r[kDmastat / 4] &= ~kDmaReady;
      break;
    case 0x4000: echo_ = data.empty() ? 0 : data[0]; break;
    case 0x4001: reply(0x8000, {echo_}); break;
    case 0x4003:
      // A message with fewer than two words leaves the previous block selection in force.
      if (data.size() >= 2) {
        blockAddress_ = data[0];
        blockCount_ = data[1];
      }
      break;
    case 0x4004: {
      // A block the memory does not hold is answered empty.
      std::vector<UINT32> block(holdsBlock() ? blockCount_ : 0);
      for (UINT32 i = 0; i < block.size(); ++i) {
        auto it = memory_.find(blockAddress_ + i);
        // The memory is sparse, so an address not written yet reads 0.
        block[i] = it == memory_.end() ? 0 : it->second;
      }
      reply(0x8002, std::move(block));
      break;
    }
    case 0x4005:
      if (!holdsBlock()) break;
      // Stops at the shorter of the data and the selected block, so surplus words do not spill
      // past it.
      for (UINT32 i = 0; i < data.size() && i < blockCount_; ++i) memory_[blockAddress_ + i] = data[i];
      break;
    case 0x4006:
      diagSamples_ = data.empty() ? 0 : data[0];
      diagArmed_ = true;
      diagCapture_.clear();
      break;
    case 0x4007: reply(0x8003, diagCapture_); break;
    case 0x400A:
    case 0x400B: {
      std::vector<UINT32> s(12, 0);
      s[3] = UINT32(stats_.hostMessages);
      s[5] = UINT32(stats_.fifoMessages);
      s[7] = UINT32(stats_.posted);
      reply(type == 0x400A ? 0x8004 : 0x8005, std::move(s));
      break;
    }
    default: {
      if (engine_.configure(type, data)) {
        // Continuous capture switched on while the FPGA captures: a fresh acquisition.
        if (type == 0x1005) armFromCapture();
        if (type == 0x1026) fastAnnounced_ = false;
        break;
      }
      UINT32 replyType = 0;
      std::vector<UINT32> answer;
      if (engine_.request(type, data, replyType, answer)) {
        // The engine has already processed the request at this point; only its answer is withheld.
        if (fault_ == DspFault::IgnoreInstants && type == 0x1043) break;
        // A scripted answer replaces the engine's data but keeps its reply type. Each is used
        // once, in the order given, and then the engine's own answers return.
        auto it = scripted_.find(replyType);
        if (it != scripted_.end() && !it->second.empty()) {
          answer = std::move(it->second.front());
          it->second.pop_front();
        }
        reply(replyType, std::move(answer));
        if (type == 0x103F) {
          // The announced transfer is taken: the next one is announced once it is whole.
          fastAnnounced_ = false;
          if (engine_.settings().captureContinuous) announceFastTransfer();
        }
        break;
      }
      postStatus(1);
      break;
    }
  }
}

// Advances an armed acquisition by one stage and returns after any wait, so run() can look at
// stop, resets and waiting messages in between. The waits release the board's mutex, which lets
// the host access registers meanwhile.
void DapDsp::acquisitionStep(std::unique_lock<std::recursive_mutex>& lock) {
  using Clock = std::chrono::steady_clock;
  if (!acqTriggered_) {
    // The registers are read again on each poll until a trigger is found; after that these
    // settings stay as they were for the capture.
    engine_.setFpgaDecimation(board_.bar1Written_[kDecimation / 4] & 0x3FF);
    // The Pellin ranging of the acquisition register: bit 9 automatic, bit 11 the forced range.
    const UINT32 acquisition = board_.bar1Written_[kAcquisitionRegister / 4];
    engine_.setSensorRanging((acquisition >> 9) & 1, (acquisition >> 11) & 1);
    // The switch-up threshold, a 14-bit two's-complement code (0 while none was written).
    const UINT32 up = board_.bar1Written_[kPellinThresholds / 4] & 0x3FFF;
    engine_.setSwitchUpThreshold(up != 0, (up & 0x2000) ? int(up) - 0x4000 : int(up));
    engine_.setPulseTrigger((board_.bar1Written_[kTriggerRegister / 4] & kTrigPulse) != 0);
    const double t = world::now();
    const double trigger = engine_.triggerTime(t, signal_, acqArmedAt_);
    if (trigger < 0.0) {
      wake_.wait_for(lock, kTriggerPoll);
      return;
    }
    acqTriggered_ = true;
    acqTrigger_ = trigger;
    // The trigger may lie in the past: found 2 ms late with 5 ms of post-trigger time, it leaves 3
    // ms to wait. The lower bound of 0 covers a window that has already passed.
    const double wait = std::max(0.0, trigger + engine_.postTriggerSeconds() - t);
    acqDue_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait));
  }
  if (Clock::now() < acqDue_) {
    wake_.wait_until(lock, acqDue_);
    return;
  }
  engine_.acquire(acqTrigger_, signal_);
  board_.bar1Read_[kMinMax / 4] = engine_.minMaxWord();
  board_.bar1Read_[kPulseWidth / 4] = engine_.pulseWidthCount();
  // The post-trigger fill of a capture the FPGA ran is done.
  if (board_.bar1Written_[kAcquisitionRegister / 4] & kAcqRun) acqCaptured_ = true;
  acqTriggered_ = false;
  acqArmedAt_ = Clock::now();  // the next acquisition takes only later edges
  if (!engine_.settings().captureContinuous) acqArmed_ = false;
  // The results and the captured bit are in place by now, so this fault suppresses just the
  // announcement.
  if (fault_ == DspFault::NoMeasComplete) return;
  if (engine_.settings().captureContinuous && engine_.settings().fastBufferSize > 0)
    announceFastTransfer();
  else
    queue(Out{Out::Measured, 0, {}});
}

void DapDsp::announceFastTransfer() {
  const auto now = std::chrono::steady_clock::now();
  // One announcement is outstanding at a time. It is repeated only after kFastReannounce and with
  // two transfers queued: for a buffer size of 100, at least 200 values.
  if (!fastAnnounced_) {
    if (!engine_.fastTransferReady()) return;
  } else if (now - fastAnnouncedAt_ < kFastReannounce ||
             engine_.fastQueued() < 2 * size_t(engine_.settings().fastBufferSize)) {
    return;
  }
  fastAnnounced_ = true;
  fastAnnouncedAt_ = now;
  queue(Out{Out::Measured, 0, {}});
}

void DapDsp::reply(UINT32 type, std::vector<UINT32> data) {
  if (fault_ == DspFault::NoReply) return;
  if (fault_ == DspFault::WrongReply) type += 0x100;
  if (type == kTraceChunkReply) {
    // The argument is how many trace replies still go out: with 2, the first two are sent and the
    // third is dropped.
    if (fault_ == DspFault::TraceStopsAnswering && traceChunksAnswered_++ >= faultArg_) return;
    if (fault_ == DspFault::TraceWithoutPoints) data.clear();
  }
  queue(Out{Out::Message, type, std::move(data)});
}

bool DapDsp::hostReady(const Out& o) const {
  // Each kind needs the last interrupt cleared. A message also needs the previous size read and
  // the FIFO empty, because it reuses MSGR0, MSGR1 and the data path.
  return !intStatus_ && (o.kind != Out::Message || (!messageUnread_ && rxEmpty()));
}

void DapDsp::queue(Out out) {
  // With nothing ahead of it and the host ready, it leaves inside the access that caused it.
  if (outbox_.empty() && out.kind != Out::Complete && !resetPending_ && !loadPending_ && hostReady(out)) {
    post(out);
    return;
  }
  outbox_.push_back(std::move(out));
  wake_.notify_all();
}

void DapDsp::post(const Out& o) {
  std::vector<UINT32>& r = board_.bar0_words_;
  switch (o.kind) {
    case Out::Complete:
    case Out::Measured:
      raise(0x1);
      break;
    case Out::Status:
      r[kMsgr2 / 4] = o.type;
      raise(0x4);
      break;
    case Out::Message: {
      const UINT32 size = UINT32(o.data.size());
      r[kMsgr0 / 4] = o.type;
      r[kMsgr1 / 4] = size;
      // Same limit as for host messages: 512 words still fit the dual-port memory. A longer
      // message goes into the FIFO with one extra word in front, so 600 words occupy 601.
      if (size <= kDualPortWords) {
        board_.dpram_.pokeBlock(0, o.data.data(), size);
      } else {
        rxFifo_.push_back(0);  // the leading word
        rxFifo_.insert(rxFifo_.end(), o.data.begin(), o.data.end());
      }
      ++stats_.posted;
      messageUnread_ = true;
      raise(0x2);
      break;
    }
  }
}

void DapDsp::hostTook() {
  // With an empty outbox the thread has no use for the host's readiness, so it is left asleep.
  if (!outbox_.empty()) wake_.notify_all();
}

// Checks the requested sector and leaves the result in DIV2: 0x08 for a sector outside the chip,
// 0x01 for a missing header or the wrong sector, 0x02 for a bad range or checksum. Zeroing VIRPT
// comes last and happens on success and failure alike.
void DapDsp::load() {
  std::vector<UINT32>& r = board_.bar0_words_;
  DapFlash& flash = *board_.flash_;
  const UINT32 sector = lastLoadSector_;
  const UINT32 appSector = board_.settings_.generation == 1 ? 65 : 1;
  UINT32 status = 0;
  const UINT32 sectorSize = flash.chip().sectorSize, chipSize = flash.chip().chipSize;
  if (sector >= chipSize / sectorSize) {
    status = 0x08;
  } else {
    const UINT32 base = sector * sectorSize;
    const std::vector<UINT8> h = flash.contents(base, kDapImageHeaderSize);
    // Header words are little-endian: the bytes 78 56 34 12 give 0x12345678.
    auto le = [&](size_t at) { return UINT32(h[at]) | UINT32(h[at + 1]) << 8 | UINT32(h[at + 2]) << 16 | UINT32(h[at + 3]) << 24; };
    if (!(h[0] == 'D' && h[1] == 'S' && h[2] == 'P') || sector != appSector) {
      status = 0x01;
    } else {
      const UINT32 sum = le(8), first = le(12), last = le(16);
      const UINT32 room = chipSize - base;
      // `last` is inclusive and counted from the sector start, so it must stay below `room`.
      // Testing this first keeps the checksum loop inside the chip.
      if (first > last || last >= room) {
        status = 0x02;
      } else {
        UINT32 total = 0;
        // The checksum is the plain sum of the bytes from first to last, modulo 2^32.
        for (UINT8 b : flash.contents(base + first, last - first + 1)) total += b;
        if (total != sum || fault_ == DspFault::BadImage) status = 0x02;
      }
    }
  }
  if (fault_ == DspFault::SdramFailure) status |= 0x20;
  if (fault_ == DspFault::BootStatus) status |= faultArg_;
  r[kDiv2 / 4] = status;
  // Bits outside 0x5B do not stop the application: 0x20 alone still starts it, while 0x01, 0x02 or
  // 0x08 does not.
  if ((status & 0x5B) == 0) {
    appRunning_ = true;
    r[0x71C / 4] = board_.settings_.dspAppVersion;
  }
  r[kVirpt / 4] = 0;
}

// One pass does one thing, in order of priority: reset, image load, waiting messages, acquisition.
// It then starts again from the top, because the state may have changed whenever the mutex was
// released.
void DapDsp::run() {
  std::unique_lock<std::recursive_mutex> lock(board_.mutex_);
  while (!stop_) {
    if (resetPending_) {
      if (std::chrono::steady_clock::now() < resetDue_)
        wake_.wait_until(lock, resetDue_);
      else
        finishReset();
      continue;
    }
    if (loadPending_) {
      if (std::chrono::steady_clock::now() < loadDue_)
        wake_.wait_until(lock, loadDue_);
      else
        finishLoad();
      continue;
    }
    if (!outbox_.empty()) {
      // One cause at a time: wait until the host has cleared the last interrupt and, for a
      // message, read the last message's size and drained the FIFO.
      const bool ready = wake_.wait_for(lock, kHostPatience, [&] {
        return stop_ || resetPending_ || loadPending_ || hostReady(outbox_.front());
      });
      if (stop_) break;
      // A reset or load interrupts the wait, but the entry stays in the outbox and is tried again
      // afterwards.
      if (resetPending_ || loadPending_) continue;
      Out o = std::move(outbox_.front());
      outbox_.pop_front();
      // The entry has already been removed, so one the host ignores for kHostPatience is lost and
      // does not hold up those behind it.
      if (!ready) continue;  // the host never took it
      if (o.kind == Out::Complete) {
        // The mutex is released during the capture time so that host accesses go on; stop_ has to
        // be tested again after it is retaken.
        lock.unlock();
        std::this_thread::sleep_for(kCaptureTime);
        lock.lock();
        if (stop_) break;
        // Set before posting, so the captured bit is already there when the host handles the
        // interrupt.
        diagDone_ = true;
      }
      post(o);
      continue;
    }
    if (acqArmed_ && !paused_ && appRunning_) {
      acquisitionStep(lock);
      continue;
    }
    // No condition is needed because the loop tests everything again, but work added without a
    // notify would wait here until something else wakes the thread.
    wake_.wait(lock);
  }
}

// Replaces the previous fault, as one is active at a time, and restarts the trace reply count. The
// DMA busy bit follows the fault at once; a DIV3 zeroed by NoWarmSignature stays 0 after the fault
// is lifted until powerOn() or a write sets it.
void DapDsp::setFault(DspFault fault, UINT32 argument) {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  fault_ = fault;
  faultArg_ = argument;
  traceChunksAnswered_ = 0;
  std::vector<UINT32>& r = board_.bar0_words_;
  if (fault == DspFault::TransferBusy) r[kDmastat / 4] |= kDmaBusy;
  else r[kDmastat / 4] &= ~kDmaBusy;
  if (fault == DspFault::NoWarmSignature) r[kDiv3 / 4] = 0;
  wake_.notify_all();
}

void DapDsp::postUnasked(UINT32 type, const std::vector<UINT32>& data) {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  // Goes straight to queue(), so the reply faults applied in reply() do not affect it.
  queue(Out{Out::Message, type, data});
}

void DapDsp::postStatus(UINT32 status) {
  // handle() calls this with the mutex already held, which works because the mutex is recursive.
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  queue(Out{Out::Status, status, {}});
}

void DapDsp::postMeasComplete() {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  // Takes the same route as a diagnostic capture: the thread waits kCaptureTime, sets the captured
  // bit and raises the interrupt.
  queue(Out{Out::Complete, 0, {}});
}

bool DapDsp::applicationRunning() const {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  return appRunning_;
}

unsigned long DapDsp::loadRequests() const {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  return loadRequests_;
}

UINT32 DapDsp::lastLoadSector() const {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  return lastLoadSector_;
}

unsigned long DapDsp::softResets() const {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  return softResets_;
}

std::vector<UINT32> DapDsp::lastHostMessage() const {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  return lastHost_;
}

UINT32 DapDsp::lastHostType() const {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  return lastHost_.empty() ? 0 : lastHost_[0];
}

DspStatistics DapDsp::statistics() const {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  return stats_;
}

void DapDsp::setSignal(const PeakSignal* signal) {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  // Only the pointer is kept, so the signal must outlive its use here or be replaced first.
  signal_ = signal;
}

void DapDsp::setFrontEnd(const PeakFrontEnd* frontEnd) {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  frontEnd_ = frontEnd;
  // The engine and the external-trigger check must use the same front end, so both are set under
  // one lock.
  engine_.setFrontEnd(frontEnd);
}

DspSettings DapDsp::settings() const {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  return engine_.settings();
}

std::vector<std::vector<UINT32>> DapDsp::hostMessages() const {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  return {history_.begin(), history_.end()};
}

void DapDsp::clearHostMessages() {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  // Clears the history alone; lastHostMessage() and lastHostType() still report the latest
  // message.
  history_.clear();
}

DapDsp::EngineFigures DapDsp::engineFigures() const {
  // All figures are read under one lock, so they belong to the same moment.
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  return {engine_.acquisitions(), engine_.computeSeconds(), engine_.simulatedSeconds(), engine_.answerSeconds(),
          engine_.fastLost(), engine_.fastQueued()};
}

void DapDsp::scriptReply(UINT32 replyType, std::vector<UINT32> data) {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  // Queued per reply type, so several answers for one type are used up in turn by later requests.
  scripted_[replyType].push_back(std::move(data));
}

void DapDsp::setSeed(uint64_t seed) {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  engine_.setSeed(seed);
}

size_t DapDsp::fifoDepth() const {
  std::lock_guard<std::recursive_mutex> g(board_.mutex_);
  // Counts the words still unread, including the extra word in front of a long message.
  return rxFifo_.size() - rxHead_;
}

}  // namespace sim
