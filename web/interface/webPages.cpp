// The generated pages of the web interface. Each page is written afresh per request; every value
// from a setting, the network or the request goes through webEscape and is written as text.
#include "web/interface/webPages.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "board/nvData.h"
#include "framework/logging.h"
#include "web/http.h"
#include "web/interface/webRemote.h"
#include "web/interface/webSession.h"
#include "web/interface/webSettings.h"

namespace {
// Writes the HTML pages of the web interface, piece by piece, through the Page writer. A handler
// first acts on its form fields, read with field and has, and then builds the page from the
// settings layer, so the answer shows the new values. Protected changes follow one path:
// password_html opens a session, its script leaves the token in the frameset window, and later
// forms send it back in a hidden field for webRequestVerified to judge. The links are shared
// between requests and guarded by linksLock.
std::mutex linksLock;
WebLinks links;

// Returns a copy, so the lock is not held while a page is written and one page uses one consistent
// set of links.
WebLinks currentLinks() {
  std::lock_guard<std::mutex> guard(linksLock);
  return links;
}

// The page being written: raw markup of the page itself, or escaped values.
struct Page {
  _HttpRequestInfo* r;
  // Creating a Page sends the response header at once, with length -1 as the size is not yet
  // known. Handlers therefore act on the request and choose between alternative pages before they
  // create one.
  explicit Page(_HttpRequestInfo* request) : r(request) { genHttpHeader(r, HTTP_OK, HTTP_HTML, -1); }
  // The argument's type decides about escaping: a const char* is written as it stands, a
  // std::string is escaped. Calling c_str() on a value would skip the escaping, and wrapping
  // markup in a std::string would show its tags as text.
  Page& operator<<(const char* markup) {
    httpWrite(r, markup, int(std::strlen(markup)));
    return *this;
  }
  // A value: escaped.
  Page& operator<<(const std::string& value) {
    // Escaping also replaces the less-than sign, so a value cannot open a tag in the SSI scanner
    // behind httpWrite.
    const std::string e = webEscape(value);
    httpWrite(r, e.data(), int(e.size()));
    return *this;
  }
  // A fixed fall-back text that carries markup, written unchanged.
  Page& markup(const std::string& text) {
    httpWrite(r, text.data(), int(text.size()));
    return *this;
  }
};

// The fall-back texts of the settings layer are markup; every other value is escaped.
void valueOrFallback(Page& p, const std::string& v) {
  // Compares the whole text, so a value that merely contains one of these strings is still
  // escaped. Both must equal what the settings layer returns, character for character, or the tags
  // would appear on the page.
  if (v == "&nbsp;&nbsp;<em>Not Known</em>" || v == "<em> </em>")
    p.markup(v);
  else
    p << v;
}

const char* kDoctype =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
    "\"http://www.w3.org/TR/html4/loose.dtd\">\n";
// Sends the browser to the frameset when a page was opened by itself; index.html defines the
// isIndex function that is looked for in the parent window.
const char* kCheckFrames =
    "function CheckFrames() { if (!parent.isIndex) { top.location.href = \"index.html\"; } }\n";

// Document head up to the body tag's attributes: title (escaped), tab name, CheckFrames.
void head(Page& p, const std::string& title, const char* tab, bool checkFrames = true) {
  // Leaves the head element open so that the caller can add scripts and styles before closing it.
  // tab goes unescaped into a script string, so it has to be fixed text.
  p << kDoctype << "<html><head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n"
    << "<title>" << title << "</title>\n<script type=\"text/javascript\">\nvar tabName = \"" << tab << "\";\n";
  if (checkFrames) p << kCheckFrames;
  // webToken reads the token kept in the frameset window. The password window calls passWordOKed
  // in its opener, which stores the token there and then passes the result to the page's own
  // pwDone, if it has one. The try blocks cover a parent window that may not be accessed.
  p << "function webToken() { try { return parent.webToken || \"\"; } catch (e) { return \"\"; } }\n"
    << "function passWordOKed(state, token) {\n"
    << "  if (state == \"pwok\" && token) { try { parent.webToken = token; } catch (e) {} }\n"
    << "  if (typeof pwDone == \"function\") pwDone(state);\n}\n"
    << "</script>\n";
}

// n only selects the stripe: even rows are white, odd rows grey.
void row(Page& p, const char* label, const std::string& value, int n) {
  p << "<tr><td class=\"property\">" << label << "</td><td class=\"" << (n % 2 ? "data1" : "data0") << "\">";
  valueOrFallback(p, value);
  p << "</td></tr>\n";
}

const char* kStyle =
    "<style type=\"text/css\">\n"
    ".property { color: #ffffff; font-weight: bold; background-color: #336699; }\n"
    ".data0 { background-color: #ffffff; }\n.data1 { background-color: #cccccc; }\n"
    "body { font-family: Arial, sans-serif; font-size: 12px; }\n</style>\n";

// Reads a form field of at most room characters; the buffer has one more for the terminating zero
// and is then cut back to the text's length. An empty result alone does not show whether the field
// was sent, so callers who care pass present.
std::string field(_HttpRequestInfo* r, const char* name, int room, bool* present = nullptr) {
  std::string buffer(size_t(room) + 1, '\0');
  const bool found = extractValue(r->args, name, buffer.data(), room + 1) == 0;
  if (present) *present = found;
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}
// Asks whether the field was sent, whatever its content; used for buttons, whose names carry the
// meaning.
bool has(_HttpRequestInfo* r, const char* name) {
  bool present = false;
  field(r, name, 63, &present);
  return present;
}

// The token as a hidden field when the request carries a live one; the script fills it otherwise.
void tokenField(Page& p, _HttpRequestInfo* r, bool verified) {
  p << "<input type=\"hidden\" name=\"token\" value=\"";
  // Session tokens have 32 characters, so 39 is ample. An unverified token is not echoed back: the
  // field stays empty and the script function go fills it in before submitting.
  if (verified) p << field(r, "token", 39);
  p << "\">\n";
}
}  // namespace

// Replaces characters in a single pass, so the ampersands it inserts are not escaped again. Other
// bytes pass unchanged, including the 0xA0 blanks that view_config_html puts between the DNS
// servers.
std::string webEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  return out;
}

// Replaces the whole set at once; a page already being written keeps the copy it took.
void webLinksSet(const WebLinks& l) {
  std::lock_guard<std::mutex> guard(linksLock);
  links = l;
}

// ---- frameset, banner, navigation ----

void index_html(_HttpRequestInfo* r) {
  Page p(r);
  // CheckURL has two jobs. A browser that came by host name is moved to the current IP address,
  // with its query kept. Otherwise the query names the page for the content frame: it is reduced
  // to letters, digits, hyphen, underscore and dot, and gets .html when it has no dot, so ?status
  // opens status.html. With slashes and colons removed, the name stays a relative one. A query
  // with an ampersand or semicolon is left alone.
  p << "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" \"http://www.w3.org/TR/html4/frameset.dtd\">\n"
    << "<html><head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">\n<title>"
    << std::string("LXI - Quantrel Technologies - ") + getWebNvFriendlyName() + "- " + getInstDescription()
    << "</title>\n<script type=\"text/javascript\">\nvar webToken = \"\";\n"
    << "function isIndex() { return true; }\n"
    << "function CheckURL() {\n  var ip = \"" << getWebCurIPAddress() << "\";\n  var host = \""
    << getInstHostname() << "\";\n"
    << "  var h = location.hostname, path = location.pathname;\n"
    << "  if ((h == host && (path == \"\" || path == \"/\" || path == \"/index.html\")) ||\n"
    << "      (h == ip && path == \"/\" && ip != \"0.0.0.0\" && location.port == \"\")) {\n"
    << "    if (h != ip) { location.href = \"http://\" + ip + \"/index.html\" + location.search; return; }\n  }\n"
    << "  var q = location.search.substring(1);\n"
    << "  if (q.length > 0 && q.indexOf(\"&\") < 0 && q.indexOf(\";\") < 0) {\n"
    << "    q = q.replace(/[^-_0-9A-Za-z.]/g, \"\");\n"
    << "    if (q.indexOf(\".\") < 0) q += \".html\";\n"
    << "    if (q.length > 0) frames[\"content\"].location.href = q;\n  }\n}\n"
    << "</script>\n</head>\n"
    << "<frameset rows=\"82,*\" frameborder=\"0\" border=\"0\" framespacing=\"0\" onLoad=\"CheckURL()\">\n"
    << "<frame name=\"top\" src=\"top.html\" scrolling=\"no\" noresize marginwidth=\"0\" marginheight=\"0\" frameborder=\"0\">\n"
    << "<frameset cols=\"128,*\" frameborder=\"0\" border=\"0\" framespacing=\"0\">\n"
    << "<frame name=\"navigation\" src=\"navigation.html\" scrolling=\"no\" marginwidth=\"0\" marginheight=\"0\" frameborder=\"0\">\n"
    << "<frame name=\"content\" src=\"home.html\" scrolling=\"auto\" marginwidth=\"0\" marginheight=\"0\" frameborder=\"0\">\n"
    << "</frameset>\n</frameset>\n</html>\n";
}

void top_html(_HttpRequestInfo* r) {
  const WebLinks l = currentLinks();
  Page p(r);
  head(p, "Banner", "welcome", false);
  // The friendly name and the title are joined without a blank, because the title text begins with
  // one.
  p << "<script type=\"text/javascript\">\nfunction openLink(u) { window.open(u, \"link\", \"width=640,height=400\"); }\n</script>\n"
    << kStyle << "</head>\n<body style=\"margin:0\">\n"
    << "<table width=\"100%\" height=\"82\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\">\n"
    << "<tr bgcolor=\"#cccccc\"><td><noscript>JavaScript Required!</noscript></td><td align=\"right\">"
    << "<a href=\"javascript:openLink('" << l.email << "')\">Email Support</a> | "
    << "<a href=\"javascript:openLink('" << l.support << "')\">Quantrel Support</a> | "
    << "<a href=\"javascript:openLink('" << l.products << "')\">Products</a> | "
    << "<a href=\"javascript:openLink('" << l.home << "')\">Quantrel</a></td></tr>\n"
    << "<tr bgcolor=\"#336699\"><td colspan=\"2\"><img src=\"image/morvane.gif\" width=\"230\" height=\"60\" alt=\"Quantrel\">"
    << "<span style=\"font-size:28px;color:#ffffff\">" << getWebNvFriendlyName() + getInstDescriptionTitle()
    << "</span><img src=\"image/web-enable.gif\" width=\"234\" height=\"60\" alt=\"Another Web-Enabled Instrument\"></td></tr>\n"
    << "<tr><td colspan=\"2\" bgcolor=\"#336699\"><img src=\"image/filltrans.gif\" width=\"1\" height=\"2\" alt=\"\"></td></tr>\n"
    << "</table>\n</body></html>\n";
}

void navigation_html(_HttpRequestInfo* r) {
  const std::string name = getInstName();
  const WebLinks l = currentLinks();
  Page p(r);
  head(p, "Navigation", "welcome", false);
  // tabstrip.html is loaded first, as the script below creates a TabStrip from it. highlight reads
  // tabName, which head writes into each page, and falls back to welcome when the content frame
  // cannot be read. getHelp prefers a function of that name in the content page, as the
  // configuration form has, and opens the general help page otherwise.
  p << "<link rel=\"stylesheet\" href=\"style.css\" type=\"text/css\">\n"
    << "<script type=\"text/javascript\" src=\"tabstrip.html\"></script>\n"
    << "<script type=\"text/javascript\">\n"
    << "var tabs = new TabStrip();\n"
    << "tabs.add(\"welcome\", \"navbar/welcome\", true);\ntabs.add(\"getconnected\", \"navbar/connected\", false);\n"
    << "tabs.add(\"remote\", \"navbar/remote\", true);\ntabs.add(\"config\", \"navbar/config\", true);\n"
    << "tabs.add(\"getimage\", \"navbar/image\", true);\ntabs.add(\"getdata\", \"navbar/data\", true);\n"
    << "tabs.add(\"status\", \"navbar/status\", true);\ntabs.add(\"help\", \"navbar/help\", false);\n"
    << "function content() { return parent.frames[\"content\"]; }\n"
    << "function load(u) { content().location.href = u; }\n"
    << "function getHelp() { var c = content(); if (c && typeof c.getHelp == \"function\") c.getHelp();"
       " else window.open(\"help/help.html\", \"help\"); }\n"
    << "function getConnected() { window.open(\"help/connect/start.html\", \"connect\"); }\n"
    << "function getInformation() { load(\"info.html\"); }\n"
    << "function printContent() { var c = content(); if (c && typeof c.printContent == \"function\") c.printContent();"
       " else alert(\"You must first click on the Web Control button\"); }\n"
    << "function getSync() { load(\"sync.html\"); }\n"
    << "function highlight() { var n = \"welcome\"; try { if (content().tabName) n = content().tabName; } catch (e) {}"
       " tabs.select(n); }\n"
    << "</script>\n</head>\n<body onLoad=\"highlight()\" style=\"margin:0\">\n<table width=\"120\" cellspacing=\"0\" cellpadding=\"0\" border=\"0\">\n";
  // One menu entry. tab ties the link to the strip set up in the script, stem names the image, and
  // action is script code written unescaped. alt is a std::string because it may hold the
  // instrument's name, so it is escaped on output.
  struct Tab {
    const char* tab;
    const char* stem;
    const char* action;
    std::string alt;
  };
  const Tab tabList[] = {
      {"welcome", "welcome", "load('home.html')", "Welcome to the Web Interface for your " + name},
      {"remote", "remote", "load('main.html')", "Access your Instrument"},
      {"config", "config", "load('view_config.html')", "View and Modify the Configuration of your " + name},
      {"getimage", "image", "load('display.bmp')", "Capture the Current " + name + " Display"},
      {"getdata", "data", "load('get_data.html')", "Capture and Display the Current Data in a Table"},
      {"status", "status", "load('status.html')", "Display the Status of the Current Session"},
      {"help", "help", "getHelp()", "Help with this Web Interface"},
  };
  for (const Tab& t : tabList) {
    p << "<tr><td><a href=\"javascript:tabs.click('" << t.tab << "');" << t.action << "\" onMouseOver=\"tabs.over('"
      << t.tab << "')\" onMouseOut=\"tabs.out('" << t.tab << "')\"><img name=\"" << t.tab << "\" id=\"tab_" << t.tab
      << "\" src=\"navbar/" << t.stem << ".gif\" width=\"120\" height=\"24\" border=\"0\" alt=\"" << t.alt
      << "\"></a></td></tr>\n<tr><td><img src=\"navbar/bluebar.gif\" width=\"120\" height=\"2\" alt=\"\"></td></tr>\n";
  }
  p << "<tr><td align=\"center\"><a href=\"" << l.lxi << "\" target=\"_top\"><img src=\"image/lxi.jpg\" width=\"100\" height=\"70\""
    << " border=\"0\" alt=\"LXI Compliant\"></a></td></tr>\n</table>\n</body></html>\n";
}

// ---- welcome, status, configuration view, help ----

void home_html(_HttpRequestInfo* r) {
  // The identify fields act before the state is read, so the page already shows the result of the
  // button just pressed.
  if (has(r, "IdentifyOn")) InstSetIdent(true);
  if (has(r, "IdentifyOff")) InstSetIdent(false);
  const bool ident = InstGetIdent();
  const std::string name = getInstName();
  Page p(r);
  head(p, "Web-Enabled " + name, "welcome");
  p << kStyle << "</head>\n<body onLoad=\"CheckFrames()\">\n<form method=\"post\" action=\"home.html\">\n<h2>Web-Enabled "
    << name << "</h2>\n<p>Your Current Settings are:</p>\n<table><tr><td>\n<table cellspacing=\"1\" cellpadding=\"3\">\n";
  // Read once, so the address row and the connect string show the same address even if it changes
  // meanwhile.
  const std::string ip = getWebCurIPAddress();
  const std::pair<const char*, std::string> rows[] = {
      {"Instrument:", name},
      {"Manufacturer:", getManufacturerString()},
      {"Serial Number:", getWebNvProductSerialNumber()},
      {"Description:", getWebNv_FriendlyName()},
      {"LXI Class:", "C"},
      {"LXI Version:", "1.1"},
      {"Hostname:", getWebCurHostname()},
      {"Ethernet (MAC) Address:", getInstMacAdd()},
      {"TCP/IP Address:", ip},
      {"VISA TCPIP Connect String:", "TCPIP0::" + ip + "::INSTR"},
      {"Firmware Revision:", getInstFirmwareRevision()},
      {"Firmware Date:", getInstDateTime()},
      {"GPIB Address:", getWebNvGPIBAddress()},
  };
  int n = 0;
  for (const auto& [label, value] : rows) row(p, label, value, n++);
  // The submit button is named after the opposite of the current state: while ident is on it sends
  // IdentifyOff, so each press toggles.
  p << "</table>\n</td><td valign=\"top\"><img src=\"image/instrumentImage.gif\" width=\"240\" alt=\"" << name
    << "\"><br>Instrument ID is <b>" << (ident ? " ON" : " OFF") << "</b><br>\n<input type=\"submit\" name=\""
    << (ident ? "IdentifyOff" : "IdentifyOn") << "\" value=\"Toggle ID\">\n</td></tr></table>\n</form>\n"
    << "<p class=\"gray\">&copy; Quantrel Technologies. All rights reserved.</p>\n</body></html>\n";
}

namespace {
// The page shown once a reboot or a LAN renewal has been started. homeText is written as it
// stands; title, heading and what are escaped.
void rebootingPage(_HttpRequestInfo* r, const char* homeText, bool ipNote, int seconds, const std::string& title,
                   const std::string& heading, const std::string& what) {
  const std::string name = getInstName();
  Page p(r);
  head(p, title, "status", false);
  // The timer reloads the whole window, not just this frame. seconds is used twice: 35 becomes
  // 35000 milliseconds in the timer and plain 35 in the text. The c_str() calls pick the unescaped
  // overload, which is fine for digits.
  p << "</head>\n<body onLoad=\"setTimeout(function () { top.location.href = 'index.html'; }, "
    << std::to_string(seconds * 1000).c_str() << ")\">\n<h2>" << heading << "</h2>\n<p>The " << name << " " << what
    << " If this page does not refresh after " << std::to_string(seconds).c_str() << " seconds, click \"" << name
    << " " << homeText << "\".</p>\n";
  // Set by the configuration form, where the address may have been edited; status_html leaves it
  // out.
  if (ipNote)
    p << "<p><em>If the IP address was changed, enter the new address in the browser once the instrument is back.</em></p>\n";
  p << "<form><input type=\"button\" value=\"" << name << " " << homeText
    << "\" onClick=\"top.location.href = 'index.html'\"></form>\n</body></html>\n";
}

// Reboot only on POST with a live token; true when the reboot was started.
bool status_args(_HttpRequestInfo* r) {
  // The field is tested first, so merely viewing the page does not reach the token check. A reboot
  // request without a live token falls through to the ordinary status page.
  if (!has(r, "Reboot") || !webRequestVerified(r)) return false;
  corvid1_printf(1, "Reboot : \n");
  startRebootTask();
  return true;
}
}  // namespace

void status_html(_HttpRequestInfo* r) {
  // The reboot is started before its page is written, so the answer depends on startRebootTask
  // returning without waiting for the restart.
  if (status_args(r)) {
    const std::string name = getInstName();
    rebootingPage(r, "Home Page", false, 35, "Rebooting the " + name, "Rebooting your " + name, "is rebooting.");
    return;
  }
  const std::string name = getInstName();
  Page p(r);
  head(p, "Status of " + name, "status");
  // The Reboot button does not submit anything itself. It opens the password window, whose success
  // arrives in pwDone; that copies the token into the hidden form rebootForm and submits it. A
  // cancelled entry arrives as pwcancel and does nothing.
  p << "<script type=\"text/javascript\">\n"
    << "function openPassword() { window.open(\"password.html\", \"password\", \"width=300,height=200\"); }\n"
    << "function pwDone(state) { if (state == \"pwok\") { var f = document.forms[\"rebootForm\"];"
       " f.token.value = webToken(); f.submit(); } }\n</script>\n"
    << kStyle << "</head>\n<body onLoad=\"CheckFrames()\">\n<h2>Your Session status:</h2>\n<table cellspacing=\"1\" cellpadding=\"3\">\n";
  row(p, "Instrument:", name, 0);
  row(p, "Serial Number:", getWebNvProductSerialNumber(), 1);
  row(p, "Status:", getInstLxiStatus(), 2);
  p << "</table>\n<form method=\"post\" action=\"status.html\"><input type=\"submit\" name=\"Refresh\" value=\"Refresh\">\n"
    << "<input type=\"button\" name=\"RebootButton\" value=\"Reboot\" onClick=\"openPassword()\"></form>\n"
    << "<form name=\"rebootForm\" method=\"post\" action=\"status.html\"><input type=\"hidden\" name=\"Reboot\" value=\"Reboot\">"
    << "<input type=\"hidden\" name=\"token\" value=\"\"></form>\n</body></html>\n";
}

void view_config_html(_HttpRequestInfo* r) {
  const std::string name = getInstName();
  Page p(r);
  head(p, "Configuration of " + name, "config");
  // Uses the same password window as the status page, but success loads modify_config.html. No
  // token is passed along: passWordOKed has already stored it in the frameset window, where that
  // page's script finds it.
  p << "<script type=\"text/javascript\">\n"
    << "var pwWindow = null;\n"
    << "function modify() { pwWindow = window.open(\"password.html\", \"password\", \"width=300,height=230\"); }\n"
    << "function pwDone(state) { if (pwWindow) pwWindow.close(); if (state == \"pwok\") location.href = \"modify_config.html\"; }\n"
    << "</script>\n" << kStyle << "</head>\n<body onLoad=\"CheckFrames()\">\n<h2>Current Configuration of " << name
    << "</h2>\n<form><input type=\"button\" name=\"Conf\" value=\"Modify Configuration\" onClick=\"modify()\"></form>\n"
    << "<table cellspacing=\"1\" cellpadding=\"3\"><tr><th class=\"property\">Parameter</th><th class=\"property\">Currently in use</th></tr>\n";
  // 0xA0 is the non-breaking space of iso-8859-1, the character set named in the page head. One
  // follows each server, so an unset server leaves just its blank.
  const std::string dns = getWebCurDNSServer() + "\xA0" + getWebCurDNSServer2() + "\xA0" + getWebCurDNSServer3() + "\xA0";
  int n = 0;
  row(p, "IP Address:", getWebCurIPAddress(), n++);
  row(p, "Subnet Mask:", getWebCurSubnetMask(), n++);
  row(p, "Default Gateway:", getWebCurDefaultGateway(), n++);
  row(p, "DNS Server(s):", dns, n++);
  row(p, "Hostname:", getWebCurHostname(), n++);
  row(p, "NetBIOS:", getWebCurNetBIOSState(), n++);
  row(p, "Ethernet Connection Monitoring:", getWebCurMediaSenseState(), n++);
  row(p, "Description:", getWebNv_FriendlyName(), n++);
  row(p, "TCP Keep Alive:", getWebNvKeepAliveState(), n++);
  // Shown only while keep-alive is on. As the last row it can be left out without disturbing the
  // stripes.
  if (getWebNvKeepAliveStateInt()) row(p, "TCP Keep Alive Time:", getWebNvKeepAliveValue(), n++);
  p << "</table>\n<form><input type=\"button\" name=\"Conf2\" value=\"Modify Configuration\" onClick=\"modify()\"></form>\n"
    << "</body></html>\n";
}

void help_help_html(_HttpRequestInfo* r) {
  const std::string name = getInstName();
  Page p(r);
  // Opened in a window of its own, outside the frameset, so the CheckFrames redirect is left out.
  head(p, "Web-Enabled " + name + " Help", "help", false);
  // The images are one level up because the navigation page opens this page as help/help.html.
  p << "</head>\n<body>\n<table width=\"100%\" bgcolor=\"#336699\"><tr><td><img src=\"../image/morvane.gif\" alt=\"Morvane\"></td>"
    << "<td style=\"color:#ffffff;font-size:20px\">" << name << "</td><td><img src=\"../image/web-enable.gif\" alt=\"\"></td></tr></table>\n"
    << "<p>Help specific to the requested web page is not currently available.</p>\n<p>The " << name << " "
    << getWebNv_FriendlyName() << " User's Guide is not available through this interface.</p>\n"
    << "<p>Please refer to the Quantrel Technologies website for the latest documentation.</p>\n</body></html>\n";
}

// ---- password window ----

namespace {
// Tells password_html which of three scripts to write: nothing entered, wrong or right.
// passwordCorrect implies that token is not empty.
struct PasswordCheck {
  bool passwordGiven = false;
  bool passwordCorrect = false;
  std::string token;  // the session a correct entry opened
};

// The entry counts only from a POST body.
PasswordCheck verify_password(_HttpRequestInfo* r) {
  PasswordCheck c;
  if (r->method != HTTP_M_POST) return c;
  const std::string entry = field(r, "EnterPass", 10, &c.passwordGiven);
  // The presence test comes first, so an entry that was not sent never reaches webPasswordAttempt.
  if (c.passwordGiven && webPasswordAttempt(entry)) {
    c.token = webSessionIssue();
    // A right password still counts as failed when no session could be opened, because there would
    // be no token to hand to the opener.
    c.passwordCorrect = !c.token.empty();
  }
  return c;
}
}  // namespace

void password_html(_HttpRequestInfo* r) {
  const auto [passwordGiven, passwordCorrect, token] = verify_password(r);
  Page p(r);
  head(p, "Enter Password", "config", false);
  // PasswordOK gives the token to the window that opened this one and then closes; the token is
  // empty unless the entry was accepted. Cancel reports pwcancel with an empty token, so the
  // opener can tell the two apart.
  p << "<script type=\"text/javascript\">\n"
    << "function PasswordOK() { if (window.opener) window.opener.passWordOKed(\"pwok\", \"" << token
    << "\"); window.close(); }\n"
    << "function PasswordCancel() { if (window.opener) window.opener.passWordOKed(\"pwcancel\", \"\"); window.close(); }\n"
    << "function loaded() {\n";
  // Writes the body of loaded. On first opening it places the cursor, after a right entry it hands
  // over the token at once, and after a wrong one it shows a message and leaves the form for
  // another try.
  if (!passwordGiven)
    p << "  document.forms[0].EnterPass.focus();\n";
  else if (passwordCorrect)
    p << "  PasswordOK();\n";
  else
    p << "  alert(\"Password not correct. Please re-submit or Cancel\");\n";
  p << "}\n</script>\n</head>\n<body bgcolor=\"#cccccc\" onLoad=\"loaded()\">\n"
    << "<form method=\"post\" action=\"password.html\">\n<h3>Enter Password</h3>\n";
  if (isDefaultPassword()) p << "<p><em>The password is still the factory default.</em></p>\n";
  p << "<table><tr><td>Password</td><td><input type=\"password\" name=\"EnterPass\" size=\"10\" maxlength=\"10\" value=\"\"></td></tr></table>\n"
    << "<input type=\"submit\" name=\"Submit\" value=\"Submit\"> <input type=\"button\" name=\"Cancel\" value=\"Cancel\""
       " onClick=\"PasswordCancel()\">\n</form>\n<img src=\"image/lxi.jpg\" width=\"93\" height=\"63\" alt=\"LXI Compliant\">\n"
    << "</body></html>\n";
}

// ---- configuration form ----

namespace {
// The flags of one configuration request.
struct ConfigRequest {
  // passwordGiven2 is set when any of the three password fields is filled. passwordCorrect2
  // concerns the old password, passwordsMatch needs two equal new ones that are not empty, and
  // passwordNull records an empty new field. The page picks its message from the combination.
  bool passwordGiven2 = false, passwordCorrect2 = false, passwordsMatch = false, passwordNull = false;
  // With any of these four set, save_args returns before it stores a setting.
  bool reboot = false, factory = false, renew = false, dummy = false;
};

// A request with any of these fields counts as a change and needs a live token. A field that
// save_args learns to store must be added here too, or it would be applied without that check.
// Dummy is left out on purpose of its use: it merely opens the form.
const char* const kSettingFields[] = {
    "dhcpSetting", "autoipSetting", "staticSetting", "ipAddress", "subnetMask", "defaultGateway",
    "dynamicDNSSetting", "DNSOverrideSetting", "DNSserver", "DNSserver2", "DNSserver3", "hostName",
    "domainName", "netbiosSetting", "mediasenseSetting", "FriendlyName", "KeepAliveSetting",
    "KeepAliveTime", "passOld", "pass1", "pass2", "Save", "Save2", "Apply", "Apply2", "Reboot",
    "Reboot2", "Factory", "Factory2"};

bool changeRequested(_HttpRequestInfo* r) {
  for (const char* f : kSettingFields)
    if (has(r, f)) return true;
  return false;
}

// Text that does not start with a number gives 0, the same as the OFF button.
int number(const std::string& s) { return std::atoi(s.c_str()); }

// A time in seconds: digits only, within an int; anything else is not stored.
bool keepAliveSeconds(const std::string& s, int& out) {
  // INT_MAX is 2147483647, ten digits long. Up to ten digits always fit a long long, so stoll
  // cannot overflow, and the comparison below then turns away 2147483648 to 9999999999. out keeps
  // its value on failure.
  if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  const long long v = std::stoll(s);
  if (v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

// Looks at the buttons first and the settings second. Renew, reboot, factory defaults and Dummy
// end the call before anything is stored, so edits sent along with them are dropped. Save, or
// fields sent without a button, go on to the setters. A field that was not sent leaves its setting
// alone. The outcome is left in c for modify_config_html to choose the page.
void save_args(_HttpRequestInfo* r, ConfigRequest& c) {
  bool present = false;
  // Each call overwrites the shared present flag, so it speaks for the latest field only. That is
  // why every setting below tests it directly after reading.
  auto value = [&](const char* name, int room = 63) { return field(r, name, room, &present); };
  // The blanks are part of the button labels that configButtons writes, so both places must agree
  // exactly. The names ending in 2 belong to the second row of buttons.
  if (value("Save") == " Save " || value("Save2") == " Save ") {
    corvid1_printf(1, "Saving : \n");
  } else if (value("Apply") == " Renew LAN Settings " || value("Apply2") == " Renew LAN Settings ") {
    corvid1_printf(1, "Renew LAN Settings : \n");
    c.renew = true;
    LanMgrRestartNetwork();
  } else if (has(r, "Reboot") || has(r, "Reboot2")) {
    corvid1_printf(1, "Reboot : \n");
    c.reboot = true;
    startRebootTask();
  } else if (value("Factory") == "Factory Defaults" || value("Factory2") == "Factory Defaults") {
    corvid1_printf(1, "Factory Defaults : \n");
    c.factory = true;
    startSetFactoryDefaultsTask();
  } else if (has(r, "Dummy")) {
    c.dummy = true;
  }
  if (c.reboot || c.factory || c.renew || c.dummy) return;

  using IntSetter = void (*)(int);
  using TextSetter = void (*)(const std::string&);
  // Pairs each field name with its setter; they are applied in the order listed. A browser sends
  // nothing for a radio group without a selection, so such a setting stays as it was.
  const std::pair<const char*, IntSetter> radios1[] = {
      {"dhcpSetting", setWebDHCPState}, {"autoipSetting", setWebAutoIPState}, {"staticSetting", setWebStaticState}};
  for (const auto& [name, set] : radios1)
    if (const std::string v = value(name); present) set(number(v));
  const std::pair<const char*, TextSetter> addresses1[] = {
      {"ipAddress", setWebIPAddress}, {"subnetMask", setWebSubnetMask}, {"defaultGateway", setWebDefaultGateway}};
  for (const auto& [name, set] : addresses1)
    if (const std::string v = value(name); present) set(v);
  if (const std::string v = value("dynamicDNSSetting"); present) setWebDynamicDNSState(number(v));
  if (const std::string v = value("DNSOverrideSetting"); present) setWebDNSOverrideState(number(v));
  const std::pair<const char*, TextSetter> addresses2[] = {
      {"DNSserver", setWebDNSServer}, {"DNSserver2", setWebDNSServer2}, {"DNSserver3", setWebDNSServer3}};
  for (const auto& [name, set] : addresses2)
    if (const std::string v = value(name); present) set(v);
  // An empty host name is stored as a single blank, unlike the domain name, which is passed on as
  // it came.
  if (const std::string v = value("hostName"); present) setWebHostname(v.empty() ? " " : v);
  if (const std::string v = value("domainName"); present) setWebDomainName(v);
  if (const std::string v = value("netbiosSetting"); present) setWebNetBIOSState(number(v));
  if (const std::string v = value("mediasenseSetting"); present) setWebMediaSenseState(number(v));
  if (const std::string v = value("KeepAliveSetting"); present) setWebKeepAliveState(number(v));
  if (const std::string v = value("KeepAliveTime"); present) {
    int seconds = 0;
    // A time that is not a plain number within int range is ignored and the stored one stays.
    if (keepAliveSeconds(v, seconds)) setWebKeepAliveValue(seconds);
  }

  bool oldPresent = false, onePresent = false, twoPresent = false;
  const std::string old = field(r, "passOld", 10, &oldPresent);
  const std::string one = field(r, "pass1", 10, &onePresent);
  const std::string two = field(r, "pass2", 10, &twoPresent);
  // The old password is tried only when something was typed, so an ordinary save with blank
  // password boxes makes no attempt.
  if (oldPresent && !old.empty()) {
    c.passwordGiven2 = true;
    c.passwordCorrect2 = webPasswordAttempt(old);
  }
  // An ordinary save sends both new fields empty. That sets passwordNull but not passwordGiven2,
  // and the page tests passwordGiven2 first, so no message appears.
  for (const auto& [isPresent, entry] : {std::pair{onePresent, one}, std::pair{twoPresent, two}}) {
    if (!isPresent) continue;
    if (entry.empty())
      c.passwordNull = true;
    else
      c.passwordGiven2 = true;
  }
  // passwordsMatch is set even when the old password was wrong; the change itself also needs
  // passwordCorrect2. The page tests the old password before the match, so it does not pass off a
  // refused change as done.
  if (onePresent && twoPresent && !one.empty() && one == two) {
    c.passwordsMatch = true;
    if (c.passwordCorrect2) setWebPassword(one);
  }
  if (const std::string v = value("FriendlyName", 40); present) {
    // Saving an empty description restores a default built from the model and serial number. The
    // serial number is cut to 32 characters and the whole text to the buffer.
    if (v.empty()) {
      corvid1_printf(1, "11a. length 0 %s\n", "FriendlyName");
      char text[80];
      std::snprintf(text, sizeof text, "Quantrel %s (%.32s)", nvModelNumber(), getNvProductSerialNumber());
      setWebNv_FriendlyName(text);
    } else {
      setWebNv_FriendlyName(v);
    }
  }
}

// Writes a button for 0 and one for 1 and checks the one equal to stored; another stored value
// leaves both unchecked. onFirst changes the order on the page, not the values sent, so the DNS
// row can show USE STATIC, value 1, before USE DHCP, value 0.
void radio(Page& p, const char* name, int stored, const char* on = "ON", const char* off = "OFF", bool onFirst = false) {
  auto one = [&](int v, const char* label) {
    p << "<input type=\"radio\" name=\"" << name << "\" value=\"" << (v ? "1" : "0") << "\"" << (stored == v ? " checked" : "")
      << ">" << label << " ";
  };
  if (onFirst) {
    one(1, on);
    one(0, off);
  } else {
    one(0, off);
    one(1, on);
  }
}

// v is a std::string and is escaped, so a double quote in a stored value does not end the
// attribute. The numbers go through c_str() and are written as they are.
void text(Page& p, const char* name, const std::string& v, int size, int max, const char* type = "text") {
  p << "<input type=\"" << type << "\" name=\"" << name << "\" size=\"" << std::to_string(size).c_str() << "\" maxlength=\""
    << std::to_string(max).c_str() << "\" value=\"" << v << "\">";
}

// Called above and below the table, with an empty suffix and with 2, which gives Save and Save2;
// save_args accepts both. Each submit button runs its own script function first, and a false
// result from that stops the submit.
void configButtons(Page& p, const char* suffix, const std::string& name) {
  p << "<p><input type=\"reset\" name=\"cancelchg" << suffix << "\" value=\"Undo Edits\"> "
    << "<input type=\"submit\" name=\"Save" << suffix << "\" value=\" Save \" onClick=\"return doSave()\"> "
    << "<input type=\"submit\" name=\"Apply" << suffix << "\" value=\" Renew LAN Settings \" onClick=\"return doRenew()\"> "
    << "<input type=\"submit\" name=\"Reboot" << suffix << "\" value=\"Reboot " << name << "\" onClick=\"return doReboot()\"> "
    << "<input type=\"submit\" name=\"Factory" << suffix << "\" value=\"Factory Defaults\" onClick=\"return doFactory()\"></p>\n";
  if (isApplyRequired()) p << "<p>Click \"Renew LAN Settings\" to make saved changes effective.</p>\n";
}

// Checks made in the browser before a submit. checkIp writes the numbers back through parseInt, so
// 010 becomes 10; with special set it also refuses the all-zero and all-ones addresses. checkHost
// clears a name that looks like a dotted address, accepts an empty one and limits the first label
// to 15 characters. go records the outcome in ContinueOn and fills in a missing token. As a raw
// string the text needs no doubled backslashes.
const char* kCheckFields = R"JS(
function trim(s) { return s.replace(/^\s+|\s+$/g, ""); }
function fail(f, label, text) { alert(label + text); f.focus(); f.select(); return false; }
function checkIp(f, label, special) {
  var v = trim(f.value); f.value = v;
  var m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(v);
  if (!m) return fail(f, label, v + " is not a valid IP address.");
  for (var i = 1; i <= 4; i++) if (parseInt(m[i], 10) > 255) return fail(f, label, v + " is not a valid IP address.");
  f.value = parseInt(m[1], 10) + "." + parseInt(m[2], 10) + "." + parseInt(m[3], 10) + "." + parseInt(m[4], 10);
  if (special && (f.value == "0.0.0.0" || f.value == "255.255.255.255"))
    return fail(f, label, f.value + " is a special IP address and cannot be used here.");
  return true;
}
function checkHost(f) {
  var v = trim(f.value); f.value = v;
  if (/^\d{1,3}(\.\d{1,3}){3}$/.test(v)) { f.value = ""; return true; }
  if (v == "") return true;
  var labels = v.split(".");
  for (var i = 0; i < labels.length; i++) {
    var l = labels[i];
    if (!/^[A-Za-z][A-Za-z0-9-]*$/.test(l) || l.charAt(l.length - 1) == "-")
      return fail(f, "Hostname: ", v + " is not a valid hostname.");
    if (l.indexOf("--") >= 0) return fail(f, "Hostname: ", v + ": Two adjacent hyphens are not valid.");
  }
  if (labels[0].length > 15)
    return fail(f, "Hostname: ", labels[0] + " (length = " + labels[0].length + ") must be 15 or less characters");
  return true;
}
function keepAliveOn(f) {
  for (var i = 0; i < f.KeepAliveSetting.length; i++)
    if (f.KeepAliveSetting[i].checked) return f.KeepAliveSetting[i].value == "1";
  return false;
}
function CheckFields() {
  var f = document.forms["config"];
  if (!checkIp(f.ipAddress, "IP Address: ", true) || !checkIp(f.subnetMask, "Subnet Mask: ", false) ||
      !checkIp(f.defaultGateway, "Default Gateway: ", false)) return false;
  var dns = [[f.DNSserver, "DNS Server: "], [f.DNSserver2, "DNS Server2: "], [f.DNSserver3, "DNS Server3: "]];
  for (var i = 0; i < 3; i++) {
    dns[i][0].value = trim(dns[i][0].value);
    if (dns[i][0].value != "" && !checkIp(dns[i][0], dns[i][1], false)) return false;
  }
  if (!checkHost(f.hostName)) return false;
  // The time matters only with keep-alive on; while off a time that is not a number is not sent.
  var time = f.KeepAliveTime;
  time.value = trim(time.value);
  if (!/^\d+$/.test(time.value)) {
    if (keepAliveOn(f)) return fail(time, "KeepAliveTime: ", time.value + " is not a valid integer.");
    time.value = time.defaultValue;
  }
  return true;
}
function go(ok) { var f = document.forms["config"]; f.ContinueOn.value = ok ? "True" : "False";
  if (f.token.value == "") f.token.value = webToken(); return ok; }
)JS";
}  // namespace

// Answers with a reboot page, a renewal page, a small page that submits itself, or the form. A
// first visit without arguments gets the small page, whose script posts Dummy with the stored
// token. That post has arguments but no setting field, so it leads to the form. A change without a
// live token stores nothing and gets the small page as well.
void modify_config_html(_HttpRequestInfo* r) {
  ConfigRequest c;
  const bool hasArgs = r->args != nullptr && r->args[0] != '\0';
  // Read before save_args runs, because a password changed there ends the token and a later answer
  // would differ.
  const bool verified = webRequestVerified(r);
  // A change needs a POST with a live token; otherwise the request counts as one without fields.
  const bool asRequested = !changeRequested(r) || verified;
  if (asRequested && hasArgs) save_args(r, c);
  const std::string name = getInstName();
  if (c.reboot || c.factory) {
    rebootingPage(r, "Welcome Page", true, 35, "Rebooting the " + name, "Rebooting your " + name, "is rebooting.");
    return;
  }
  if (c.renew) {
    // Clears the flag behind the reminder that configButtons prints, since the renewal just
    // started makes the saved settings effective.
    setApplyRequired(false);
    rebootingPage(r, "Welcome Page", true, 20, "Applying LAN settings to the " + name,
                  "Applying LAN settings to your " + name, "is renewing LAN settings.");
    return;
  }
  if (!hasArgs || !asRequested) {
    Page p(r);
    head(p, "Configuring The " + name, "config", false);
    // The Dummy field gives the next request arguments, so this page is not served again in a
    // loop. Opened outside the frameset, it goes to index.html instead of submitting.
    p << "<script type=\"text/javascript\">\nfunction loaded() {\n"
      << "  if (!parent.isIndex) { top.location.href = \"index.html\"; return; }\n"
      << "  var f = document.forms[\"dummy\"]; f.token.value = webToken(); f.submit();\n}\n</script>\n"
      << "</head>\n<body onLoad=\"loaded()\">\n<form name=\"dummy\" method=\"post\" action=\"modify_config.html\">"
      << "<input type=\"hidden\" name=\"Dummy\" value=\"1\"><input type=\"hidden\" name=\"token\" value=\"\"></form>\n"
      << "</body></html>\n";
    return;
  }
  Page p(r);
  head(p, "Configuring your " + name, "config");
  // The field checks stand before confirm, so the question is asked only when the entries are
  // acceptable. doReboot and doFactory leave the checks out, because save_args stores no fields
  // for those buttons.
  p << "<script type=\"text/javascript\">\n" << kCheckFields
    << "function doSave() { return go(CheckFields() && confirm(\"Do you wish to save changes made so far? \" +"
       " \" After saving changes, you may also need to click 'Renew LAN Settings' to make changes effective.\")); }\n"
    << "function doRenew() { return go(CheckFields() && confirm(\"Do you wish to renew the LAN settings?  While the settings"
       " are being renewed you will not have access to the " << name << " via the web browser for a few seconds\")); }\n"
    << "function doReboot() { return go(confirm(\"If you haven't already, click 'Save' before rebooting to avoid losing any changes \" +"
       " \"you have made. Click 'OK' if you're ready to reboot the " << name << "\")); }\n"
    << "function doFactory() { return go(confirm(\"Are you sure you want to reset the " << name
    << " to its Factory Defaults and reboot? \" + \"During reboot, you will not have access to the " << name
    << " via the web browser for a few seconds.\")); }\n"
    << "function getHelp() { window.open(\"help/Modify_Current_Configuration.html\", \"help\"); }\n"
    << "function loaded() {\n  document.forms[\"config\"].ContinueOn.value = \"False\";\n";
  // One branch is written, and the order matters. With the old password right, pass1 filled and
  // pass2 blank, both passwordGiven2 and passwordNull are set, so the user is told to enter and
  // confirm; without the passwordNull test first, the same case would be reported as a mismatch.
  if (!c.passwordGiven2)
    p << "  CheckFrames();\n";
  else if (!c.passwordCorrect2)
    p << "  alert(\"The entered Old Password was incorrect. The password has not been changed.\");\n";
  else if (c.passwordNull)
    p << "  alert(\"You must enter and confirm the new password. The password has not been changed.\");\n";
  else if (c.passwordsMatch)
    p << "  CheckFrames();\n";
  else
    p << "  alert(\"The given new passwords do not match. The password has not been changed.\");\n";
  // The form can be sent only while ContinueOn is True. loaded sets it to False, and go sets it to
  // True once the checks and the question have passed.
  p << "}\n</script>\n" << kStyle << "</head>\n<body onLoad=\"loaded()\">\n<h2>Configuring your " << name << "</h2>\n"
    << "<p><em>Click \"Save\" before changes become effective. Parameters marked with an asterisk (*) also need "
       "\"Renew LAN Settings\".</em></p>\n"
    << "<form name=\"config\" method=\"post\" action=\"modify_config.html\" onSubmit=\"return document.forms['config'].ContinueOn.value == 'True'\">\n"
    << "<input type=\"hidden\" name=\"ContinueOn\" value=\"False\">\n";
  // Rechecked: a password changed by this request has ended its token.
  tokenField(p, r, webRequestVerified(r));
  configButtons(p, "", name);
  p << "<table cellspacing=\"1\" cellpadding=\"3\"><tr><th class=\"property\">Parameter</th><th class=\"property\">Configured Value</th>"
       "<th class=\"property\">Edit Configuration</th></tr>\n";
  // Writes the label and the stored value and leaves the third cell open for the edit control.
  // Each call must be followed by the control and then close, or the table row stays unfinished.
  auto open = [&](const char* label, const std::string& stored) {
    p << "<tr><td class=\"property\">" << label << "</td><td class=\"data0\">";
    valueOrFallback(p, stored);
    p << "</td><td class=\"data1\">";
  };
  const char* close = "</td></tr>\n";
  // From here each row shows the stored setting as text on the left, while its radio buttons are
  // set from the matching Int function.
  open("DHCP*:", getWebNvDHCPState()); radio(p, "dhcpSetting", getWebNvDHCPStateInt()); p << close;
  open("Auto IP*:", getWebNvAutoIPState()); radio(p, "autoipSetting", getWebNvAutoIPStateInt()); p << close;
  open("Manual*:", getWebNvStaticState()); radio(p, "staticSetting", getWebNvStaticStateInt()); p << close;
  open("IP Address*:", getWebNvIPAddress()); text(p, "ipAddress", getWebNvIPAddress(), 15, 15); p << close;
  open("Subnet Mask*:", getWebNvSubnetMask()); text(p, "subnetMask", getWebNvSubnetMask(), 15, 15); p << close;
  open("Default Gateway*:", getWebNvDefaultGateway()); text(p, "defaultGateway", getWebNvDefaultGateway(), 15, 15); p << close;
  open("Dynamic DNS*:", getWebNvDynamicDNSState()); radio(p, "dynamicDNSSetting", getWebNvDynamicDNSStateInt()); p << close;
  open("DNS Servers*:", getWebNvDNSOverrideState());
  radio(p, "DNSOverrideSetting", getWebNvDNSOverrideStateInt(), "USE STATIC", "USE DHCP", true);
  p << close << "<tr><td colspan=\"3\">The following DNS Servers will be used if DHCP is OFF or unavailable, or if USE STATIC "
                "is the currently configured DNS Server setting.</td></tr>\n";
  const std::pair<const char*, std::string> dns[] = {
      {"DNSserver", getWebNvDNSServer()}, {"DNSserver2", getWebNvDNSServer2()}, {"DNSserver3", getWebNvDNSServer3()}};
  // fieldName must be one of the names that save_args pairs with a DNS setter, or the edit would
  // be lost.
  for (const auto& [fieldName, v] : dns) {
    open("DNS Server*:", v);
    text(p, fieldName, v, 15, 15);
    p << close;
  }
  // The left cell comes from getWebCurHostname and the edit box from getWebNvHostname, so the two
  // can differ in this row.
  open("Hostname*:", getWebCurHostname()); text(p, "hostName", getWebNvHostname(), 15, 15); p << close;
  p << "<tr><td colspan=\"3\">The following Domain Name will be used if DHCP is OFF or unavailable.</td></tr>\n";
  open("Domain Name*:", getWebNvDomainName()); text(p, "domainName", getWebNvDomainName(), 30, 48); p << close;
  open("NetBIOS:", getWebNvNetBIOSState()); radio(p, "netbiosSetting", getWebNvNetBIOSStateInt()); p << close;
  open("Ethernet Connection Monitoring:", getWebNvMediaSenseState());
  radio(p, "mediasenseSetting", getWebNvMediaSenseStateInt());
  p << close;
  open("Description:", getWebNv_FriendlyName());
  // The box takes 39 characters, within the 40 that save_args reads for this field.
  text(p, "FriendlyName", getWebNv_FriendlyName(), 30, 39);
  p << "<br>(Save blank value before restoring it to default value)" << close;
  open("TCP Keep Alive*:", getWebNvKeepAliveState()); radio(p, "KeepAliveSetting", getWebNvKeepAliveStateInt()); p << close;
  open("TCP Keep Alive Time*:", getWebNvKeepAliveValue()); text(p, "KeepAliveTime", getWebNvKeepAliveValue(), 30, 39); p << close;
  p << "<tr><td class=\"property\">Change Password</td><td class=\"data0\"></td><td class=\"data1\">";
  // The password boxes are written empty, so no stored password reaches the page, and a form sent
  // without touching them is not taken as a password change.
  text(p, "passOld", "", 8, 8, "password");
  p << " (Enter Old)";
  if (isDefaultPassword()) p << "<br><em>The password is still the factory default.</em>";
  p << "<br>";
  text(p, "pass1", "", 8, 8, "password");
  p << " (Enter New)<br>";
  text(p, "pass2", "", 8, 8, "password");
  p << " (Confirm New)" << close << "</table>\n";
  // The suffix keeps the names of the two button rows apart, so the request shows which one was
  // pressed.
  configButtons(p, "2", name);
  p << "</form>\n</body></html>\n";
}
