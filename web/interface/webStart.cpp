// The web start: the embedded file set, the page handlers under GET and POST, then the daemon.
#include <atomic>
#include <mutex>

#include "web/http.h"
#include "web/interface/webPages.h"
#include "web/interface/webRemote.h"
#include "web/interface/webSession.h"

namespace {
using Page = void (*)(_HttpRequestInfo*);

template <Page page>
void call(const char*, _HttpRequestInfo* request, void*) {
  page(request);
}

int sessionCheck(_HttpRequestInfo* request) { return webRequestVerified(request) ? 0 : 1; }
}  // namespace

// The "_get" and "_post" forms of each page.
#define WEB_PAGE(page)                                                      \
  void page##_get(const char* n, _HttpRequestInfo* r, void* p) { call<page>(n, r, p); } \
  void page##_post(const char* n, _HttpRequestInfo* r, void* p) { call<page>(n, r, p); }
WEB_PAGE(home_html)
WEB_PAGE(index_html)
WEB_PAGE(modify_config_html)
WEB_PAGE(navigation_html)
WEB_PAGE(password_html)
WEB_PAGE(status_html)
WEB_PAGE(top_html)
WEB_PAGE(view_config_html)
WEB_PAGE(help_help_html)
#undef WEB_PAGE
void display_bitmap_get(const char* n, _HttpRequestInfo* r, void* p) { call<display_bitmap>(n, r, p); }
void display_bitmap_post(const char* n, _HttpRequestInfo* r, void* p) { call<display_bitmap>(n, r, p); }
void web_remote_keypress_get(const char* n, _HttpRequestInfo* r, void* p) { call<web_remote_keypress>(n, r, p); }
void web_remote_keypress_post(const char* n, _HttpRequestInfo* r, void* p) { call<web_remote_keypress>(n, r, p); }
void get_data_get(const char* n, _HttpRequestInfo* r, void* p) { call<get_data>(n, r, p); }
void get_data_post(const char* n, _HttpRequestInfo* r, void* p) { call<get_data>(n, r, p); }

void webRegisterPages() {
  static std::once_flag once;
  std::call_once(once, [] {
    _init_WebInfo();
    struct Entry {
      const char* url;
      HttpFunctionHandler get, post;
    };
    const Entry entries[] = {
        {"/home.html", home_html_get, home_html_post},
        {"/index.html", index_html_get, index_html_post},
        {"/modify_config.html", modify_config_html_get, modify_config_html_post},
        {"/navigation.html", navigation_html_get, navigation_html_post},
        {"/password.html", password_html_get, password_html_post},
        {"/status.html", status_html_get, status_html_post},
        {"/top.html", top_html_get, top_html_post},
        {"/view_config.html", view_config_html_get, view_config_html_post},
        {"/help/help.html", help_help_html_get, help_help_html_post},
        {"/virtual_front_panel", web_remote_keypress_get, web_remote_keypress_post},
        {"/display.bmp", display_bitmap_get, display_bitmap_post},
        {"/get_data", get_data_get, get_data_post},
    };
    for (const Entry& e : entries) {
      registerHttpFunction(e.url, e.get, HTTP_M_GET, nullptr);
      registerHttpFunction(e.url, e.post, HTTP_M_POST, nullptr);
    }
    // The debug page's level change needs the same live token.
    registerSessionCheck(sessionCheck);
  });
}

namespace {
std::atomic<int> serverPort{80};
}

void webServerPortSet(int port) { serverPort.store(port); }

int WebStart() {
  webRegisterPages();
  const int port = serverPort.load();
  return port == 0 ? httpDaemonOnAnyPort() : httpDaemon(port);
}
