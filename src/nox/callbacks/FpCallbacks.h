// The front-panel engine's drawing callbacks: the active-function readout, soft-key labels, the
// menu title, the end of a menu redraw, and the out-of-range happening pop-up. They draw through
// the drawing interface into the tags of the static screen and the pop-up windows; nothing here
// takes a lock of its own.
#pragma once
#include <cstdint>

#include "framework/fpanel/fp2.h"

struct Hihr_Handle;
struct Hihr_QueueDesc;

// Readout buffers: 47 characters and the terminator. A longer readout (a long text entry, or a
// value with the 8 highlight bytes) is cut to the buffer, the highlight escapes kept whole.
constexpr int FPCB_READOUT_SIZE = 48;

// "AFDisplay": the entry role's parameter name in a pop-up and its value or edit line, the
// cursor character highlighted.
void AFDisplayCallback(Fp2_AFHandle* af, void* argument);
// The readout in font 1 (Brenlow12Bold).
void reDrawAfReadout(int16_t tag, const char* text);
// "KeyDisplay": one soft-key label (positions 0 title, 1-4 keys, 5 key label, 6 and more the
// value fields of the set-up windows of the current menu).
void keyDisplayCallback(int16_t position, uint32_t state, uint32_t attr2, uint32_t attr4,
                        uint32_t attr1, const char* text, void* argument, void* entry);
// "MenuTitle": redraws the title when it changed.
void menuTitleCallback(const char* text, uint8_t changed, void* argument);
// "MenuDone": nothing to do.
void menuDoneCallback(void* argument);
// "update" of the front-panel happening instance: an argument-out-of-range happening that is the
// newest of the error or advisory queue is shown for 3.75 s (blocking the reporting task).
HapCode displayHIHRUpdate(Hihr_Handle* handle, const Hihr_QueueDesc* queue, void* argument);

// The displayed readout of a value text with the cursor at c (-128 none): the character at c
// framed by the highlight escapes, cut to FPCB_READOUT_SIZE - 1 characters.
void fpcb_highlight(const char* value, int8_t c, char* out);

// The value fields of the set-up windows, by window (input settings, gate, presets, trace set-up,
// gate/trace cursor): the tag of field i, or -1 while the window does not exist.
enum : int { FPCB_INPUT_SETTINGS = 0, FPCB_GATE = 1, FPCB_PRESET = 2, FPCB_TRACE_SETUP = 3,
             FPCB_GTCS = 4 };
int16_t fpcb_valueField(int window, int index);
