// The DSP of one simulated acquisition board and the FPGA link logic around it: the host
// interface registers (BAR0), the link FIFO, the DSP interrupt (BAR1 control bit 16, status bit
// 16, INTA) and the diagnostic side of the DSP application.
//
// Boot. At power-on and after the reboot request (DIV3 written 0xFFFFFFFF) the boot image runs
// when the boot sector (0, or 64 on a new board) holds one: DIV3 reads "WARM" (0x5741524D) and
// VIRPT 0. A soft reset (Soft Reset Cmd written 1) sets VIRPT and lets the boot image clear it
// after a short start time. A vector interrupt with MSGR0 0 while the boot image runs is the load
// request: the application is read from the flash at the sector in MSGR1, its "DSP" header and
// checksum checked; DIV2 reports the outcome (0x01 no image, 0x02 bad checksum, 0x08 sector out
// of range, 0x20 external memory fault) and VIRPT is cleared when the load is over.
//
// Messages. The application serves each vector interrupt inside the VIRPT write: SYSTAT bit 13 is
// set only for as long as the interrupt is pending, VIRPT reads 0 once it has been served. A
// message of up to 512 words is read from the dual-port memory; a longer one sets DMASTAT bit
// 0x10 and is taken word by word from the link FIFO up to the end word 0xDEADBEEF. Replies and
// unasked messages leave one at a time, inside the access that caused them when the host is
// ready for them, else on the model's own thread once it is: type and size in MSGR0/1,
// data in the dual-port memory (up to 512 words) or in the FIFO behind one leading word, cause
// 0x2 in MSGR3; a measurement completion is cause 0x1, a status word cause 0x4 with the status in
// MSGR2. The DSP raises its interrupt only when the host has cleared the last one (control bit 16
// written 0 then 1), and posts a message only when the host has read the last one's size.
//
// Served types: run 0x1001, pause 0x1002, resume 0x1003, abort 0x1004, abort host transfer 0x1007, echo 0x4000/0x4001 -> 0x8000, block set 0x4003 {address, count},
// block read 0x4004 -> 0x8002, block write 0x4005, diagnostic acquisition 0x4006 {samples} then
// 0x4007 -> 0x8003, DMA statistics 0x400A -> 0x8004 and 0x400B -> 0x8005 (12 words each). Any
// measurement set (configuration, acquisition and fetches) is the board's DspEngine: a run
// (0x1001) with trigger data received arms an acquisition that triggers as the engine says (in
// external mode on an edge of the board's trigger input after the arming, never on the signal),
// completes in real time at the end of its capture, its samples decimated as the FPGA's
// `decimate_value` (BAR1 + 0x88) says (cause 0x1) and, while continuous capture is
// on, arms the next; pause holds it, abort disarms it. Continuous capture into the fast buffer
// (size set with 0x1026) announces whole transfers instead: one completion once `size` readings
// wait, the next only after the host has fetched that one (0x103F), so no reading is dropped
// while the host is busy. Each acquisition also sets the FPGA's
// min/max hold word (BAR1 + 0x54) and pulse-width count (BAR1 + 0xB4); the CCDF capture reads
// the same signal. Any
// other type posts status 1.
// Processing state (MSGR4, as read): 0 before the application runs, 2 idle, 3 paused, 5 while an
// acquisition is armed; the StaysBusy fault reads 6 whatever the host sends. The FPGA's
// `captured` (BAR1 + 0x40 bit 8) reads 1 once an acquisition's capture has ended while the FPGA
// acquisition runs, until it stops; with the pulse trigger on (BAR1 + 0x24 bit 1) a capture
// triggers on the signal's rise. A diagnostic acquisition completes (cause 0x1, FPGA `captured` set)
// once run (0x1001) arrives with the FPGA acquisition running; with the FPGA test source on the
// samples count up in 14 bits, else they read 0.
#pragma once
#include "platform/vxtypes.h"
#include "sim/dap/dspEngine.h"
#include "sim/dap/peakSignal.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>
#include <vector>

namespace sim {

class DapBoard;

enum class DspFault {
  None,
  NoWarmSignature,   // DIV3 never reads WARM
  VirptNeverCleared, // vector interrupts stay pending and are never served
  TransferBusy,      // DMASTAT shows a transfer in progress for ever
  NotReadyForFifo,   // a long message never gets DMASTAT 0x10
  FifoNotDrained,    // the link FIFO never reads empty
  NoReply,           // requests are served but never answered
  WrongReply,        // replies carry the request's reply type + 0x100
  SkippedSample,     // the diagnostic capture skips one count (at the argument's index)
  ShortCapture,      // the diagnostic capture holds only the argument's number of samples
  NoMeasComplete,    // a capture never signals its completion
  SdramFailure,      // the boot status shows an external memory fault (0x20)
  BootStatus,        // the boot status carries the argument's bits besides the load's own
  BadImage,          // the load request finds a broken application (status 0x02)
  StaysBusy,         // the processing state reads busy (6) for ever, an abort notwithstanding
  NoRun,             // a run (0x1001) is taken but starts nothing: no acquisition is armed
  CcdfOverflow,      // each CCDF capture reports its overflow bit
  CcdfNeverCompletes,// a CCDF capture never completes
  CcdfWrongCount,    // each CCDF capture reports the argument as its samples counted
  TraceStopsAnswering, // trace-chunk requests (0x103E) get the argument's number of replies, then none
  TraceWithoutPoints,  // trace-chunk replies carry no points
  IgnoreInstants,    // the crossing-instants request (0x1043) is taken and never answered
};

struct DspStatistics {
  unsigned long hostMessages = 0;   // vector interrupts served
  unsigned long fifoMessages = 0;   // of which through the FIFO
  unsigned long posted = 0;         // messages to the host
};

class DapDsp {
 public:
  static constexpr UINT32 kWarm = 0x5741524D;
  static constexpr UINT32 kEndWord = 0xDEADBEEF;
  // Words of DSP memory the block read and write (0x4003 to 0x4005) reach: addresses 0 to
  // kMemoryWords - 1. A block outside them is read as an empty reply and not written.
  static constexpr UINT32 kMemoryWords = 0x100000;

  explicit DapDsp(DapBoard& board);
  ~DapDsp();
  DapDsp(const DapDsp&) = delete;
  DapDsp& operator=(const DapDsp&) = delete;

  // --- hooks of the board's bus face (called with the board's lock held) ---
  void powerOn();
  void bar0Written(UINT32 offset, UINT32 value);
  void bar0Read(UINT32 offset);
  void controlWritten(UINT32 oldWord, UINT32 newWord);
  void fifoWritten(UINT32 value);
  UINT32 fifoRead();
  // `count` reads of the FIFO port in one move (a DMA burst).
  void fifoReadBlock(UINT32* values, size_t count);
  UINT32 statusBits() const;  // the DSP-driven bits of BAR1 + 0x40
  void acquisitionWritten(UINT32 oldWord, UINT32 newWord);  // BAR1 + 0x20
  // Arms an acquisition (the holds go on) when the application runs, the FPGA captures and the engine can acquire.
  void armFromCapture();
  // The CCDF control word (BAR1 + 0xA8): enabling starts a capture of the programmed length
  // (BAR1 + 0xA4, plus 1) at the programmed range, which takes as long as that many samples at
  // the ADC's rate; in continuous mode (bit 1 clear) captures follow one another. Disabling
  // stops it. A capture is published when the status (BAR1 + 0xAC) is read after its end: the
  // histogram window (range 0's first segment with the positive codes first), the samples
  // counted (BAR1 + 0xB0) and the status complete (0x01) and overflow (0x20) bits. Reading the
  // samples counted takes the capture: its complete bit clears.
  void ccdfWritten(UINT32 oldWord, UINT32 newWord);
  void ccdfRead(UINT32 offset);
  // CCDF captures published so far.
  unsigned long ccdfCaptures() const;
  void minMaxResetWritten();  // BAR1 + 0xA0

  // --- backend face ---
  void setFault(DspFault fault, UINT32 argument = 0);
  static constexpr UINT32 kIdle = 2, kPaused = 3, kAcquiring = 5, kBusy = 6;
  // What MSGR4 reads now.
  UINT32 processingState() const;
  // A message the DSP sends on its own.
  void postUnasked(UINT32 type, const std::vector<UINT32>& data);
  void postStatus(UINT32 status);
  void postMeasComplete();
  bool applicationRunning() const;
  unsigned long loadRequests() const;
  UINT32 lastLoadSector() const;
  unsigned long softResets() const;
  std::vector<UINT32> lastHostMessage() const;  // type, size, data of the last served message
  UINT32 lastHostType() const;
  DspStatistics statistics() const;
  size_t fifoDepth() const;  // words waiting for the host
  // The channel's peak signal (not owned; null: no sensor). Set before the board runs or with
  // no acquisition armed.
  void setSignal(const PeakSignal* signal);
  // The channel's analog peak path (not owned; null: none). Set as the signal is.
  void setFrontEnd(const PeakFrontEnd* frontEnd);
  // What the host has configured, as received.
  DspSettings settings() const;
  // The last host messages served (type, size, data each), oldest first; at most 64 kept.
  std::vector<std::vector<UINT32>> hostMessages() const;
  void clearHostMessages();
  // Acquisitions computed, the time spent computing them, the capture time they spanned and the
  // time spent answering requests of the measurement set.
  struct EngineFigures {
    unsigned long acquisitions;
    double computeSeconds, simulatedSeconds, answerSeconds;
    unsigned long fastLost;    // fast-buffer readings the host never took before the queue overflowed
    unsigned long fastQueued;  // fast-buffer readings waiting for the host
  };
  EngineFigures engineFigures() const;
  // The next reply of `replyType` carries `data` instead of what the engine computes (queued;
  // one use each): replies of the wrong length for the host's bounds checks.
  void scriptReply(UINT32 replyType, std::vector<UINT32> data);
  void setSeed(uint64_t seed);

 private:
  struct Out {
    enum Kind { Message, Status, Complete, Measured } kind;
    UINT32 type = 0;
    std::vector<UINT32> data;
  };
  void run();
  void boot();
  void serve();
  void handle(UINT32 type, const std::vector<UINT32>& data);
  void reply(UINT32 type, std::vector<UINT32> data);
  // Posts `out` at once when nothing waits ahead of it and the host is ready for it, else
  // leaves it to the model's thread.
  void queue(Out out);
  // Whether the host can take `o`: the last interrupt cleared and, for a message, the last
  // one's size read and the FIFO drained.
  bool hostReady(const Out& o) const;
  // Puts `o` in the registers and raises its cause.
  void post(const Out& o);
  // The host took an interrupt or a message: the thread looks again if something waits.
  void hostTook();
  void load();
  // The end of a pending soft reset (the boot image started) and of a pending load.
  void finishReset();
  void finishLoad();
  void raise(UINT32 cause);
  void driveLine();
  bool fifoEmpty() const;
  // One step of an armed acquisition: trigger, wait for the capture's end, compute. Returns
  // with the lock held.
  void acquisitionStep(std::unique_lock<std::recursive_mutex>& lock);
  // Continuous capture into the fast buffer: one completion for each whole transfer, the next
  // only once the host has fetched the last (or, with another waiting, after kFastReannounce).
  void announceFastTransfer();

  DapBoard& board_;
  std::thread thread_;
  std::condition_variable_any wake_;
  bool stop_ = false;
  DspFault fault_ = DspFault::None;
  UINT32 faultArg_ = 0;
  UINT32 traceChunksAnswered_ = 0;   // since the fault was set

  bool bootRunning_ = false;
  bool appRunning_ = false;
  bool resetPending_ = false;
  bool loadPending_ = false;
  // When a pending soft reset or load is due: the model's thread ends it then, or the host's next
  // read of VIRPT does if the thread has not run yet (a loaded machine may hold it back longer
  // than the host polls).
  std::chrono::steady_clock::time_point resetDue_{}, loadDue_{};
  unsigned long loadRequests_ = 0, softResets_ = 0;
  UINT32 lastLoadSector_ = 0xFFFFFFFF;

  bool intStatus_ = false;
  bool messageUnread_ = false;  // the host has not read MSGR1 of the last message
  std::deque<Out> outbox_;

  // Host to DSP through the FIFO.
  bool collecting_ = false;
  UINT32 collectType_ = 0, collectSize_ = 0;
  std::vector<UINT32> collected_;
  // DSP to host: the words from rxHead_ on wait for the host.
  std::vector<UINT32> rxFifo_;
  size_t rxHead_ = 0;
  bool rxEmpty() const { return rxHead_ == rxFifo_.size(); }
  void rxTaken(size_t words);

  std::vector<UINT32> lastHost_;
  std::deque<std::vector<UINT32>> history_;
  std::map<UINT32, std::deque<std::vector<UINT32>>> scripted_;
  DspEngine engine_;
  const PeakSignal* signal_ = nullptr;
  bool acqArmed_ = false, acqTriggered_ = false, paused_ = false;
  double acqTrigger_ = 0.0;
  std::chrono::steady_clock::time_point acqArmedAt_{};  // edges before it do not trigger
  // The FPGA's own capture on an external trigger (trigger mode 2, DSP-go off): armed when the
  // trigger and the acquisition run; `captured` shows once an edge of the front end's trigger
  // input came after that.
  std::chrono::steady_clock::time_point fpgaArmedAt_{};
  const PeakFrontEnd* frontEnd_ = nullptr;
  bool fpgaExternalCaptured() const;
  bool fastAnnounced_ = false;
  std::chrono::steady_clock::time_point fastAnnouncedAt_{};
  std::chrono::steady_clock::time_point acqDue_{};
  UINT32 echo_ = 0;
  UINT32 blockAddress_ = 0, blockCount_ = 0;
  // The block set lies inside the DSP's memory (a count of 0 holds nothing).
  bool holdsBlock() const {
    return blockCount_ != 0 && blockAddress_ < kMemoryWords && blockCount_ <= kMemoryWords - blockAddress_;
  }
  std::map<UINT32, UINT32> memory_;
  UINT32 diagSamples_ = 0;
  bool diagArmed_ = false, diagDone_ = false;
  bool acqCaptured_ = false;  // an acquisition's capture ended since the FPGA's run started
  bool testSource_ = false;
  std::vector<UINT32> diagCapture_;
  DspStatistics stats_;
  bool ccdfRunning_ = false, ccdfContinuous_ = false;
  UINT32 ccdfRange_ = 0, ccdfSamples_ = 0;
  std::chrono::steady_clock::time_point ccdfDue_{};
  std::chrono::steady_clock::duration ccdfPeriod_{};
  unsigned long ccdfCaptures_ = 0;
};

}  // namespace sim
