// Small in-place routines on NUL-terminated ASCII texts: case changes, space removal and padding,
// and the check of user-given register and table names. Nothing is allocated.
#pragma once
#include <cstddef>

// The first n characters to lower or upper case (C locale); a text shorter than n is an
// assertion and changes nothing.
void downCase(char* text, size_t n);
void upCase(char* text, size_t n);
// Removes every space (0x20); tabs stay.
void removeSpaces(char* text);
// One space in front and one behind unless already there; the text must have room for two more.
void addLeadingAndTrailingSpaces(char* text);
// At most 12 characters of A-Z, a-z, 0-9 and '_' (the empty name is valid).
bool validName(const char* text);
// Stored text that goes into a response: each byte outside printable 7-bit ASCII, and each byte
// of `also` (separators that would split the answer), becomes '_'. Returns whether any did.
bool replaceUnanswerable(char* text, const char* also = "");
