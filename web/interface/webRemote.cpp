#include "web/interface/webRemote.h"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "framework/logging.h"
#include "gui/graphics/bmp.h"
#include "platform/ticks.h"
#include "src/display/measwnd.h"
#include "src/drivers/keyboard.h"
#include "web/http.h"
#include "web/interface/webPages.h"
#include "web/interface/webSession.h"

namespace {
std::atomic<int> streamStallMs{10000};

std::string field(_HttpRequestInfo* r, const char* name, int room, bool* present) {
  std::string buffer(size_t(room) + 1, '\0');
  *present = extractValue(r->args, name, buffer.data(), room + 1) == 0;
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

void write(_HttpRequestInfo* r, const std::string& s) { httpWrite(r, s.data(), int(s.size())); }
}  // namespace

void webStreamStallSet(int ms) {
  if (ms > 0) streamStallMs.store(ms);
}

int sendDisplayBitmap(_HttpRequestInfo* r, bool stream) {
  // Each request captures into a buffer of its own.
  std::unique_ptr<UINT8[]> picture(new (std::nothrow) UINT8[kScreenPictureBytes]);
  if (!picture || !BMP::Get(reinterpret_cast<WINBITMAP*>(picture.get()), 0, 0, 320, 240)) {
    if (!r->headerSent) genHttpHeader(r, HTTP_SERVER_ERROR, HTTP_HTML, -1);
    return -1;
  }
  if (!r->headerSent) {
    if (stream)
      genHttpHeader(r, HTTP_OK, HTTP_OCTET, -1);
    else
      genHttpHeader(r, HTTP_OK, HTTP_BMP, kScreenPictureBytes);
  }
  return httpRawWrite(r, picture.get(), kScreenPictureBytes);
}

void display_bitmap(_HttpRequestInfo* r) {
  if (r->method == HTTP_M_POST) {
    corvid1_printf(1, "POST /display.bmp\n");
    return;
  }
  bool present = false;
  const std::string persistent = field(r, "persistent", 9, &present);
  if (!present || std::atoi(persistent.c_str()) != 1) {
    sendDisplayBitmap(r, false);
    return;
  }
  if (sendDisplayBitmap(r, true) < 0) return;
  // A send that cannot proceed for the stall limit ends the stream. The send buffer holds about
  // one picture, so a client that stops reading stalls the send within a picture or two rather
  // than after the megabytes an automatically grown buffer would take.
  timeval stall{streamStallMs.load() / 1000, (streamStallMs.load() % 1000) * 1000};
  ::setsockopt(r->socket, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
  const int room = kScreenPictureBytes;
  ::setsockopt(r->socket, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  for (;;) {
    pollfd p{r->socket, POLLIN, 0};
    const int n = ::poll(&p, 1, 1000);
    if (n < 0) {
      corvid1_printf(1, "display_bitmap_get, select error condition ...\n");
      return;
    }
    if (n > 0) break;
    if (sendDisplayBitmap(r, true) < 0) {
      corvid1_printf(1, "display_bitmap_get, error sending bitmap ...\n");
      return;
    }
  }
  char buffer[100];
  const ssize_t got = ::recv(r->socket, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got < 0)
    corvid1_printf(1, "display_bitmap_get, read error\n");
  else if (got == 0)
    corvid1_printf(1, "display_bitmap_get, remote connection has closed ...\n");
  else
    corvid1_printf(1, "display_bitmap_get, %d of bytes has been read ...\n", int(got));
}

void web_remote_keypress(_HttpRequestInfo* r) {
  corvid1_printf(1, r->method == HTTP_M_POST ? "POST /virtual_front_panel\n" : "GET /virtual_front_panel\n");
  bool present = false;
  const std::string key = field(r, "key", 99, &present);
  // A key press needs a POST with a live token.
  bool pressed = false;
  if (present && !key.empty() && webRequestVerified(r)) {
    const uint8_t code = static_cast<uint8_t>(std::atoi(key.c_str()) & 0xFF);
    corvid1_printf(1, "web_remote_keypress: key code %d\n", code);
    RemoteKbdSaveKeycodeNoWait(code);
    pressed = true;
  }
  genHttpHeader(r, HTTP_OK, HTTP_HTML, -1);
  write(r, std::string("<html><head><title>Virtual Front Panel</title>\n<meta http-equiv=\"Pragma\" content=\"no-cache\">\n"
                       "<meta name=\"key-state\" content=\"") +
               (pressed ? "pressed" : (present && !key.empty() ? "refused" : "none")) +
               "\">\n</head>\n<body onLoad=\"if (parent!=self) parent.handleResponse('ReloadBitmap',document);\">\n"
               "</body></html>\n");
}

void get_data(_HttpRequestInfo* r) {
  if (r->method == HTTP_M_POST) {
    corvid1_printf(1, "POST /get_data\n");
    return;
  }
  std::string reply;
  bool present = false;
  const std::string window = field(r, "window", 99, &present);
  if (!present) {
    corvid1_printf(1, "get_data_get: error extract window value\n");
  } else {
    const int position = std::atoi(window.c_str());
    const std::string countText = field(r, "count", 99, &present);
    if (!present) {
      corvid1_printf(1, "get_data_get: error extract count value\n");
    } else if (position >= 0 && position <= 3) {
      int count = std::atoi(countText.c_str());
      if (count > 20) count = 20;
      for (int i = 0; i < count; ++i) {
        char reading[80] = {};
        wnd_getMeasurementReading(position, reading);
        if (reply.size() + std::strlen(reading) + 1 > 1279) break;
        reply += reading;
        reply += "\n";
        taskDelay(sysClkRateGet() / 20);
      }
    }
  }
  const std::string textOnly = field(r, "textOnly", 99, &present);
  if (present && std::atoi(textOnly.c_str()) != 0) {
    genHttpHeader(r, HTTP_OK, HTTP_TEXT, -1);
    write(r, reply);
    return;
  }
  genHttpHeader(r, HTTP_OK, HTTP_HTML, -1);
  write(r, "<html><head><title></title>\n<meta http-equiv=\"Pragma\" content=\"no-cache\">\n"
           "<meta http-equiv=\"Expires\" content=\"-1\">\n</head>\n"
           "<body onLoad=\"if (parent!=self) parent.handleResponse('getData', document);\">\n"
           "<textarea id=\"getData\" rows=\"20\" style=\"width:290px\">");
  write(r, webEscape(reply));
  write(r, "</textarea>\n</body></html>\n");
}
