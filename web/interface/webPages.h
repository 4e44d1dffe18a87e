// The instrument's web interface: the generated pages, the configuration and password pages, the
// remote front panel's key press, the screen picture and the readings.
#pragma once
#include <string>

struct _HttpRequestInfo;

// Entry of "tWebStart": registers the embedded file set and every page handler (once), then
// serves the web server port until the daemon ends: the daemon's result.
int WebStart();
// Setting: the port WebStart serves; 80 unless set, 0 takes any free port.
void webServerPortSet(int port);
// Registers the embedded files and the handlers without serving (once).
void webRegisterPages();

// Text with "&", "<", ">" and the double quote as character references.
std::string webEscape(const std::string& text);

// Settings: the targets of the banner's links and of the LXI logo.
struct WebLinks {
  std::string email = "mailto:support@quantrel.example";
  std::string support = "https://quantrel.example/support";
  std::string products = "https://quantrel.example/products";
  std::string home = "https://quantrel.example/";
  std::string lxi = "https://www.lxistandard.org/";
};
void webLinksSet(const WebLinks& links);

// The page handlers, for tests.
void home_html(_HttpRequestInfo* request);
void index_html(_HttpRequestInfo* request);
void modify_config_html(_HttpRequestInfo* request);
void navigation_html(_HttpRequestInfo* request);
void password_html(_HttpRequestInfo* request);
void status_html(_HttpRequestInfo* request);
void top_html(_HttpRequestInfo* request);
void view_config_html(_HttpRequestInfo* request);
void help_help_html(_HttpRequestInfo* request);
