// Channel lists and the number formats of measurement answers: the channel-list parser and
// builder, the CONFigure? head and channel-list formatters, the float64 formatter that follows
// FORMat (ASCii NR3, REAL in either byte order, or nothing), the invalid and infinite marks, and
// the typed setters of the measurement layer.
#pragma once
#include <cstdint>
#include <string>

#include "framework/happenings.h"
#include "framework/scpi/format.h"

struct Is_IdStruct;

// The channel of a list "@1" or "@2" (the text between the parentheses). Without a list (kind
// 9) channel 1 on a one-channel meter and 0 (the caller chooses) on a two-channel one. Anything
// else, and "@2" on a one-channel meter: hap_illegalParmValue, *channel unchanged.
HapCode Parse_ChannelList(const char* text, int32_t kind, uint8_t* channel, int channelCount);

// Builds a channel list as expression text (at most 255 characters) in the parser's memory;
// hap_tooMuchData when the memory is short.
HapCode scpi_buildPlendChannelListEntry(Scpi_OpInfo* opInfo, Scpi_ParmValue* out, uint8_t flag,
                                        Drvr_Handle* input, Scpi_Arena* arena);

// The channel list of a window's two lines, by the 8-bit code 0-6 of the value record, followed
// by the quote that closes the CONFigure? answer; other codes write nothing.
SCPI_FORMATTER(scpi_formNoxInt8_ChannelListPair);
// The head of window 1-4's CONFigure? answer with its expected value: "POW:AC, its ratio or
// difference, ":REL " or a blank, then the value as 16-character NR3 in the output unit.
SCPI_FORMATTER(scpi_formNoxFloat64NR3_ConfWin1);
SCPI_FORMATTER(scpi_formNoxFloat64NR3_ConfWin2);
SCPI_FORMATTER(scpi_formNoxFloat64NR3_ConfWin3);
SCPI_FORMATTER(scpi_formNoxFloat64NR3_ConfWin4);
// A measurement value in the current FORMat: NR3, REAL, or nothing; nothing either when the
// connection's response suppression is set (which this clears).
SCPI_FORMATTER(scpi_formNoxFloat64ScpiFormat);
// The value as the 8 bytes of an IEEE 754 double, most significant first unless the byte order
// is SWAPped; the invalid and infinite marks stay text.
SCPI_FORMATTER(scpi_formNoxFloat64Real);

// Writes "9.9E37", "-9.9E37" or "9.91E37" and returns 1 for an infinity or not-a-number; else
// writes nothing and returns 0.
int scpi_formSpecialFloat64(Drvr_Handle* out, double value);
void scpi_reverseBytes(const void* source, void* destination, int8_t count);

// The calling connection's response suppression: set by a query that prepared its own answer
// (a list of readings), which the measurement formatter then writes in place of its value, after
// the separator the engine puts before every answer but the first.
void scpi_setResponseSuppressed(bool on);
bool scpi_responseSuppressed();
std::string& scpi_pendingList();

// Block answers of string queries (the handler's text in scpi_resp_str): in double quotes, or as
// it is (a text that already holds its quotes, such as a catalogue).
SCPI_FORMATTER(scpi_formBlockQuoted);
SCPI_FORMATTER(scpi_formBlockText);

HapCode scpi_setIstateValue(const Is_IdStruct* d, const void* value, int32_t element, uint8_t type);
HapCode scpi_setIstateBool(const Is_IdStruct* d, uint8_t value, int32_t element);
HapCode scpi_setIstateEnum(const Is_IdStruct* d, int32_t value, int32_t element);
HapCode scpi_setIstateUInt16(const Is_IdStruct* d, uint16_t value, int32_t element);
