// A driver stream for parser tests: reads a scripted sequence of getChar values (data bytes and
// pseudo-characters) with one value of look-ahead, and records everything written to it and
// every control code it is sent. End of the script reads as LEX_EOF.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "src/noxdrvr/drvrcore/src/drvr.h"

struct FakeDrvr {
  Drvr_Handle head;  // head.layerContext points back here
  std::vector<int16_t> input;
  size_t pos = 0;
  int ungets = 0;
  bool badUnget = false;     // an unget without a preceding read
  bool lastWasUnget = false;
  std::string out;           // bytes written; the end-of-response value is written as '$'
  std::vector<int32_t> controls;
  int validQueries = 0;
  int eomParsed = 0;
  int releaseErrors = 0;
  int32_t eomResult = 0;     // what ioc_eom_parsed answers

  static FakeDrvr* of(Drvr_Handle* h) { return static_cast<FakeDrvr*>(h->layerContext); }
  static int16_t getChar(Drvr_Handle* h) {
    FakeDrvr* d = of(h);
    d->lastWasUnget = false;
    if (d->pos >= d->input.size()) {
      ++d->pos;
      return LEX_EOF;
    }
    return d->input[d->pos++];
  }
  static void ungetChar(Drvr_Handle* h) {
    FakeDrvr* d = of(h);
    if (d->pos == 0 || d->lastWasUnget) d->badUnget = true;
    else --d->pos;
    d->lastWasUnget = true;
    ++d->ungets;
  }
  static int32_t getBlock(Drvr_Handle* h, uint8_t* buf, int32_t max) {
    FakeDrvr* d = of(h);
    d->lastWasUnget = false;
    int32_t n = 0;
    while (n < max && d->pos < d->input.size() && d->input[d->pos] <= 255)
      buf[n++] = static_cast<uint8_t>(d->input[d->pos++]);
    return n;
  }
  static void putChar(Drvr_Handle* h, int16_t c) {
    of(h)->out += c > 255 ? '$' : static_cast<char>(c);
  }
  static void putBlock(Drvr_Handle* h, const uint8_t* data, int32_t n) {
    of(h)->out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  }
  // Writes complete at once: there is never one to wait for.
  static void putWait(Drvr_Handle*) {}
  static int32_t control(Drvr_Handle* h, const Drvr_CtrlBlock* b) {
    FakeDrvr* d = of(h);
    d->controls.push_back(b->code);
    if (b->code == ioc_valid_query) ++d->validQueries;
    if (b->code == ioc_release_error) ++d->releaseErrors;
    if (b->code == ioc_eom_parsed) {
      ++d->eomParsed;
      return d->eomResult;
    }
    return 0;
  }
  static const Drvr_Vectors* vectors() {
    static const Drvr_Vectors v = {nullptr, nullptr, getChar, ungetChar, getBlock, putChar,
                                   putBlock, putBlock, nullptr, putWait, control, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr};
    return &v;
  }
  FakeDrvr() : head{getChar, vectors(), this, nullptr, nullptr, nullptr, nullptr} {}
  explicit FakeDrvr(const std::string& text) : FakeDrvr() { feed(text); }
  FakeDrvr(const FakeDrvr&) = delete;

  // Appends data bytes.
  void feed(const std::string& text) {
    for (unsigned char c : text) input.push_back(c);
  }
  void feedPseudo(int16_t c) { input.push_back(c); }
  // Bytes of `text` where '^' stands for NL with END (LEX_NL_END) and '!' for GET.
  void feedScript(const std::string& text) {
    for (unsigned char c : text) {
      if (c == '^') input.push_back(LEX_NL_END);
      else if (c == '!') input.push_back(LEX_GET);
      else input.push_back(c);
    }
  }
  Drvr_Handle* handle() { return &head; }
  // The values not read yet.
  size_t remaining() const { return pos >= input.size() ? 0 : input.size() - pos; }
};
