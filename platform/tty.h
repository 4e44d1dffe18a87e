// Serial line devices ("/tyCo/n"): a terminal line over one channel of a serial driver.
// The channel side is three calls: transmit one byte (polled; may block until the transmitter
// takes it), set the baud rate, and tyRxChar from the channel's receive interrupt.
// Options: OPT_LINE delivers whole lines (a read returns one line up to and including its line
// feed, cut to the caller's size; the rest of a cut line is kept for the next read); without it a
// read returns what has arrived. OPT_TANDEM is XON/XOFF flow control both ways: a received XOFF
// holds transmission until XON (neither is stored), and the line sends XOFF when the receive
// buffer is three-quarters full and XON once it has drained below a quarter. Echo and CR/LF
// mapping are not supported and are ignored. A full receive buffer drops further bytes.
// FIOCANCEL ends a pending read with ERROR; the next read blocks again.
#pragma once
#include "platform/vxtypes.h"

constexpr int FIOFLUSH = 2;       // discards buffered input and output
constexpr int FIOSETOPTIONS = 3;  // argument: option word
constexpr int FIOGETOPTIONS = 19;
constexpr int FIOBAUDRATE = 4;    // argument: bits per second
constexpr int FIOCANCEL = 32;     // ends a pending read
constexpr int FIONREAD = 1;       // argument: int* bytes buffered for reading

constexpr int OPT_ECHO = 0x01;
constexpr int OPT_CRMOD = 0x02;
constexpr int OPT_TANDEM = 0x04;
constexpr int OPT_7_BIT = 0x08;
constexpr int OPT_MON_TRAP = 0x10;
constexpr int OPT_ABORT = 0x20;
constexpr int OPT_LINE = 0x40;
constexpr int OPT_RAW = 0;
constexpr int OPT_TERMINAL = OPT_ECHO | OPT_CRMOD | OPT_TANDEM | OPT_MON_TRAP | OPT_7_BIT |
                             OPT_ABORT | OPT_LINE;

struct TtyChannel {
  void* arg;
  void (*txByte)(void* arg, char c);
  STATUS (*setBaud)(void* arg, int baud);
};

struct TtyDev;

// Creates the device under `name` over `channel` (copied) with a receive buffer of `rxSize`
// bytes, options OPT_TERMINAL. Creating an existing name again rebinds it to the new channel
// and clears its buffers (the simulated bench rebuilds boards under a running process).
TtyDev* ttyDevCreate(const char* name, const TtyChannel& channel, int rxSize = 512);
// The channel's receive interrupt hands each byte here.
void tyRxChar(TtyDev* dev, char c);
