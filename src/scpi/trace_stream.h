// The TRACe:DATA? block: the header and `points` trace words of the board, streamed in chunks of
// at most 256 through the two halves of the response buffer, each chunk's unbuffered write
// overlapping the next fetch; words go out big-endian. A transfer ends short when the board
// interface's abort flag is set or a fetch brings no points.
#pragma once
#include "framework/happenings.h"

struct Drvr_Handle;
class dspInterface;

HapCode trac_streamTrace(Drvr_Handle* out, dspInterface* dsp, unsigned long points);
