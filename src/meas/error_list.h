// The front panel's error-list page: the SCPI error queue one entry at a time, the number and
// message on the first line and the explanation after the message's ";" wrapped into the lines
// below.
#pragma once

void initErrorList();
void fetchErrorMessage();
// Empties the error queue and shows its empty entry.
void clearErrorList();
void errorListAllDone();

// Appends to `line` the next stretch of `text` from *pos that fits in `width` characters, broken
// after the nearest space, ";" or ":" within the stretch (a ";" stays on the line, a following
// space is skipped), and moves *pos past it. A stretch without a break is cut at `width`.
// 1 when text follows, 0 for the last line. `line` holds at least width + 1 characters past what
// it holds already.
int getLine(char* text, signed char* pos, char* line, signed char width);
