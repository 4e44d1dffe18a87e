// The fuzz entries' input stream: a driver handle whose getChar hands out the input bytes, a
// byte of 0xF8 and above standing for one of the driver's pseudo-characters (END, NL_END, GET,
// DCAS, UNTERM, INTERRUPT, EOF); LEX_EOF once the input is used up.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/scpi/lexer.h"

namespace {
struct FuzzStream {
  Drvr_Handle head;
  std::vector<int16_t> in;
  size_t pos = 0;
  static FuzzStream* of(Drvr_Handle* h) { return static_cast<FuzzStream*>(h->layerContext); }
  static int16_t getChar(Drvr_Handle* h) {
    FuzzStream* s = of(h);
    return s->pos < s->in.size() ? s->in[s->pos++] : (++s->pos, LEX_EOF);
  }
  static void ungetChar(Drvr_Handle* h) {
    FuzzStream* s = of(h);
    if (s->pos == 0) std::abort();  // an unget before any read is a lexer fault
    --s->pos;
  }
  static int32_t getBlock(Drvr_Handle* h, uint8_t* buf, int32_t max) {
    FuzzStream* s = of(h);
    int32_t n = 0;
    while (n < max && s->pos < s->in.size() && s->in[s->pos] <= 255)
      buf[n++] = static_cast<uint8_t>(s->in[s->pos++]);
    return n;
  }
  static const Drvr_Vectors* vectors() {
    static const Drvr_Vectors v = {nullptr, nullptr, getChar, ungetChar, getBlock, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr};
    return &v;
  }
  FuzzStream(const uint8_t* data, size_t size)
      : head{getChar, vectors(), this, nullptr, nullptr, nullptr, nullptr} {
    for (size_t i = 0; i < size; ++i)
      in.push_back(data[i] >= 0xF8 ? static_cast<int16_t>(LEX_END + (data[i] - 0xF8) % 7)
                                   : static_cast<int16_t>(data[i]));
  }
};
}  // namespace
