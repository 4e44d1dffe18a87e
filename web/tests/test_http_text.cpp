// Form values, Base64, patterns, the type table, the header generator, the SSI scanner and the
// request object, each on a request whose output goes to a socket pair.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fioLib.h"
#include "platform/vxtypes.h"
#include "web/DmcHttp.h"
#include "web/http.h"
#include "web/tests/httpTestUtil.h"

using httptest::PairedRequest;

// The text helpers are checked by tables of cases called directly, while the other tests write
// through a PairedRequest and compare what its output() returns. Tests that build the request with
// false see the response header first; the others compare the body alone. Some state belongs to
// the process and outlasts a test: the built-in SSI functions, the HTTP directory, the error log
// function, a registered file set and a URL callback. Whatever such a registration points to is
// therefore static, and a changed directory is set back.
extern const HttpFileRecord webInfoFiles[];

namespace {

// The built-in SSI functions, as the daemon registers them.
class Builtins : public ::testing::Environment {
 public:
  // Runs once before the first test. The scanner tests use httpVersion, echo and include without
  // registering them, so they depend on this.
  void SetUp() override { httpRegisterBuiltins(); }
};
// The variable exists for its initialiser, which adds the environment before main runs, as
// GoogleTest needs it before RUN_ALL_TESTS. GoogleTest takes ownership of the object, so nothing
// here deletes it.
const auto* const builtins = ::testing::AddGlobalTestEnvironment(new Builtins);

TEST(HttpForms, ExtractValueTable) {
  struct Case {
    const char* args;
    const char* name;
    // Room passed to extractValue, terminator included. It must not exceed the 64 bytes of the
    // buffer below.
    int size;
    int result;
    // Compared only when result is 0; rows with result 1 leave it empty.
    const char* value;
  };
  // Result 0 means found, 1 not found. In "hello+world%21" the plus becomes a blank and %21
  // becomes the character 0x21, "!". In "x&a=1" the first key read is "x&a", which is not "a", so
  // the value is not found.
  const Case cases[] = {
      {"a=1&b=2", "b", 32, 0, "2"},
      {"a=1&b=2", "a", 32, 0, "1"},
      {"a=1&b=2", "c", 32, 1, ""},
      {"", "a", 32, 1, ""},
      {"ab=1", "a", 32, 1, ""},                  // keys compare exactly
      {"x&a=1", "a", 32, 1, ""},                 // the key runs to "=" across "&"
      {"a=hello+world%21", "a", 32, 0, "hello world!"},
      {"a=%zzq", "a", 32, 0, "%zzq"},            // not an escape: kept as the three characters
      {"a=ab%4", "a", 32, 0, "ab"},              // "%" and one character end the text
      {"a=ab%", "a", 32, 0, "ab"},
      {"a=\"quoted\"", "a", 32, 0, "quoted"},
      {"a=\"", "a", 32, 0, "\""},                // one character: no quotes removed
      {"a=abcdefgh", "a", 4, 0, "abc"},          // size - 1 characters kept
      {"a=1&debug=0x10", "debug", 12, 0, "0x10"},
  };
  for (const Case& c : cases) {
    // Filled afresh for each row, so a call that returned 0 without writing would show up as
    // "unchanged" and not pass on text left by the row before.
    char buffer[64] = "unchanged";
    EXPECT_EQ(c.result, extractValue(c.args, c.name, buffer, c.size)) << c.args << " " << c.name;
    if (c.result == 0) {
      EXPECT_STREQ(c.value, buffer) << c.args;
    }
  }
  char buffer[8];
  // A null argument string or a null buffer gives the same result as a missing key.
  EXPECT_EQ(1, extractValue(nullptr, "a", buffer, 8));
  EXPECT_EQ(1, extractValue("a=1", "a", nullptr, 8));
}

TEST(HttpBase64, DecodeTable) {
  struct Case {
    const char* in;
    unsigned outSize;
    // Bytes counted by the decoder, which can exceed the length of the text: "=" digits decode to
    // zero bytes that are counted too.
    int bytes;
    const char* text;
  };
  const Case cases[] = {
      {"YWJjZGVmZ2hp", 79, 9, "abcdefghi"},  // nine characters decode to nine bytes
      {"dXNlcjpwYXNz", 79, 9, "user:pass"},
      {"Pz8/Pz4+", 79, 6, "\?\?\?\?>>"},         // "+" and "/" are digits
      {"YW Jj\nZA==", 79, 6, "abcd"},        // other characters skipped, "=" counts as 0
      {"YWJjZA", 79, 3, "abc"},              // an incomplete last group is dropped
      {"YWJjZGVm", 5, 3, "abc"},             // a group that does not fit is dropped
  };
  for (const Case& c : cases) {
    // Zeroed, and one byte longer than the largest outSize, so the string comparison finds a
    // terminator whatever the decoder writes.
    char out[80] = {};
    EXPECT_EQ(c.bytes, decodeBase64(out, c.in, static_cast<unsigned>(std::strlen(c.in)), c.outSize))
        << c.in;
    EXPECT_STREQ(c.text, out) << c.in;
  }
}

TEST(HttpBase64, EncodeRoundTripsAndPads) {
  char out[64];
  // The count includes the terminator: 9 bytes make 3 groups of 4 digits, 12 characters plus 1.
  EXPECT_EQ(13, encodeBase64(out, "abcdefghi", 9, sizeof out));
  EXPECT_STREQ("YWJjZGVmZ2hp", out);
  EXPECT_EQ(9, encodeBase64(out, "abcd", 4, sizeof out));
  EXPECT_STREQ("YWJjZA==", out);
  EXPECT_EQ(9, encodeBase64(out, "abcde", 5, sizeof out));
  EXPECT_STREQ("YWJjZGU=", out);
  // Fewer than five bytes of room stop the encoding.
  EXPECT_EQ(5, encodeBase64(out, "abcdefghi", 9, 8));
  // After the first group 4 of the 8 bytes are left, too few for four more digits and a
  // terminator, so the result is 4 characters plus 1.
  EXPECT_STREQ("YWJj", out);
}

TEST(HttpPatterns, MatchTable) {
  struct Case {
    const char* text;
    // One or more patterns separated by blanks or tabs; a match with one of them is enough.
    const char* patterns;
    int match;
  };
  // A pattern must cover the whole text. For "/a.html.html" the star takes "/a", ".html" matches
  // its first occurrence, and the second ".html" is left over, so the match fails. "/cgi" fails
  // because the slash before the star must be present.
  const Case cases[] = {
      {"/a.html", "*.html", 1},
      {"/a.htm", "*.html *.htm", 1},
      {"/a.html.bak", "*.html", 0},
      {"/a.html.html", "*.html", 0},  // no backtracking: the first ".html" is taken
      {"/cgi/x/run", "/cgi/*", 1},
      {"/cgi", "/cgi/*", 0},
      {"/w/a.cgi", "/w/*.cgi\t/v/*", 1},
      {"/v/q", "/w/*.cgi\t/v/*", 1},
      {"/exact", "/exact", 1},
      {"/exactly", "/exact", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.match, httpPatternMatch(c.text, c.patterns)) << c.text << " ~ " << c.patterns;
}

TEST(HttpTypes, TypeTableAndBinaryTypes) {
  struct Case {
    const char* url;
    HttpDataType type;
    const char* contentType;
    // Separate from the content type: "/A.class" is sent as text/plain and still counts as binary.
    bool binary;
  };
  // The extension picks the type. An extension without a type of its own, such as .css or .jar,
  // falls to octet-stream, while a name with no extension at all is taken as HTML.
  const Case cases[] = {
      {"/index.html", HTTP_HTML, "text/html", false},
      {"/x.shtml", HTTP_HTML, "text/html", false},
      {"/a.txt", HTTP_TEXT, "text/plain", false},
      {"/image/a.gif", HTTP_GIF, "image/gif", true},
      {"/image/lxi.jpg", HTTP_JPEG, "image/jpeg", true},
      {"/a.gz", HTTP_GZIP, "application/x-gzip", true},
      {"/A.class", HTTP_CLASS, "text/plain", true},
      {"/d.xml", HTTP_XML, "text/xml", false},
      {"/style.css", HTTP_OCTET, "application/octet-stream", true},
      {"/VirtualFrontPanel.jar", HTTP_OCTET, "application/octet-stream", true},
      {"/noextension", HTTP_HTML, "text/html", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.type, httpDataTypeOf(c.url)) << c.url;
    EXPECT_STREQ(c.contentType, httpContentType(c.type)) << c.url;
    EXPECT_EQ(c.binary, httpBinaryFile(c.type)) << c.url;
  }
  // A number outside the table gives an empty string, not a null pointer.
  EXPECT_STREQ("", httpContentType(77));
}

TEST(HttpText, StrnstrAndStrnchrStayWithinN) {
  EXPECT_STREQ("world", strnstr("hello world", "wor", 11) ? "world" : nullptr);
  // "wor" starts at offset 6, beyond the five characters that may be searched.
  EXPECT_EQ(nullptr, strnstr("hello world", "wor", 5));
  EXPECT_NE(nullptr, strnchr("abc", 'c', 3));
  // "c" is at index 2, so a limit of 2 stops just before it.
  EXPECT_EQ(nullptr, strnchr("abc", 'c', 2));
}

TEST(HttpConfig, DirectoryAndDefaultPageAreBounded) {
  const std::string forty(40, 'd');
  // 39 characters, the longest directory accepted here; one more is refused.
  const std::string thirtyNine = "/" + std::string(38, 'd');
  EXPECT_EQ(1, setHttpDirectory(forty.c_str()));
  EXPECT_EQ(1, setHttpDirectory(nullptr));
  // Both refused calls left the earlier value in place.
  EXPECT_STREQ("/www", getHttpDirectory());
  EXPECT_EQ(0, setHttpDirectory(thirtyNine.c_str()));
  EXPECT_EQ(thirtyNine, getHttpDirectory());
  // The directory is shared by the whole process, so the value found at the start is put back for
  // later tests.
  EXPECT_EQ(0, setHttpDirectory("/www"));
  EXPECT_EQ(1, setHttpDefaultPage(forty.c_str()));
  EXPECT_STREQ("index.html", getHttpDefaultPage());
}

// ---- response header ----

TEST(HttpHeader, StatusLinesAndErrorPages) {
  struct Case {
    HttpResponseNum status;
    int major;
    // -1 means the length is not known, and the Content-length line is then left out.
    int32_t length;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Every row passes HTTP_GIF, yet the 404 row expects text/html because the generated error page
  // replaces the caller's body. 304 and 299 get no page. 299 has no reason text, but the blank
  // after the number stays.
  const Case cases[] = {
      {HTTP_OK, 1, 123, {"HTTP/1.0 200 OK\r\n", "Content-length: 123\r\n", "Date: ",
                         "Content-type: image/gif\r\n\r\n"}, {"<HEAD>"}},
      {HTTP_NOT_FOUND, 1, -1, {"HTTP/1.0 404 Not Found\r\n", "Content-type: text/html\r\n\r\n",
                               "<HEAD><TITLE>404 Not Found</TITLE></HEAD>\n<BODY><H1>404 Not "
                               "Found</H1>\nThe requested URL was not found on this server.\n"
                               "</BODY>\n"}, {"Content-length"}},
      {HTTP_FORBIDDEN, 1, -1, {"<H1>403 Forbidden</H1>\n\n</BODY>"}, {}},
      {HTTP_NOT_MODIFIED, 1, -1, {"HTTP/1.0 304 Not Modified\r\n"}, {"<HEAD>"}},
      {static_cast<HttpResponseNum>(299), 1, -1, {"HTTP/1.0 299 \r\n"}, {"<HEAD>"}},
      // HTTP/0.9: no header lines at all, the error page alone.
      {HTTP_BAD_REQUEST, 0, -1, {"<HEAD><TITLE>400 Bad Request"}, {"HTTP/1.0", "Date:"}},
  };
  for (const Case& c : cases) {
    // A new request for each row, since a request sends its header once.
    PairedRequest p(false);
    p.request.majorVersion = c.major;
    genHttpHeader(&p.request, c.status, HTTP_GIF, c.length);
    genHttpHeader(&p.request, HTTP_SERVER_ERROR, HTTP_GIF, 5);  // later calls do nothing
    const std::string out = p.output();
    for (const auto& s : c.present) EXPECT_NE(std::string::npos, out.find(s)) << s << "\n" << out;
    for (const auto& s : c.absent) EXPECT_EQ(std::string::npos, out.find(s)) << s << "\n" << out;
    if (c.major == 0) {
      EXPECT_EQ(0u, out.find("<HEAD>"));
    }
  }
}

TEST(HttpHeader, LocationEndsInCrLfAndRealmIsNamed) {
  PairedRequest p(false);
  // The Location line must stand between the status line and Date, with its own line end.
  p.request.location = "/help/";
  genHttpHeader(&p.request, HTTP_MOVED_TEMPORARILY, HTTP_HTML, -1);
  EXPECT_NE(std::string::npos, p.output().find("302 Moved Temporarily\r\nLocation: /help/\r\nDate: "));
  PairedRequest q(false);
  q.request.realm = "meter";
  genHttpHeader(&q.request, HTTP_UNAUTHORIZED, HTTP_HTML, -1);
  EXPECT_NE(std::string::npos, q.output().find("WWW-Authenticate: Basic realm=\"meter\"\r\n"));
}

TEST(HttpHeader, HeadSuppressesTheBody) {
  PairedRequest p(false);
  // The method is a set of bits, so HEAD can be set together with GET; the HEAD bit is what holds
  // back the body.
  p.request.method = HTTP_M_HEAD | HTTP_M_GET;
  // No header has been generated yet, so this first write brings out a default 200 header, and its
  // text is dropped.
  httpPrintf(&p.request, "body text");
  // Reports success although nothing is sent, so a page function need not treat HEAD specially.
  EXPECT_EQ(0, httpRawWrite(&p.request, "raw", 3));
  const std::string out = p.output();
  EXPECT_EQ(0u, out.find("HTTP/1.0 200 OK\r\n"));
  // The blank line that ends the header must be the last four characters, which proves that no
  // body follows.
  EXPECT_EQ(out.size(), out.find("\r\n\r\n") + 4);
}

TEST(HttpOutput, PrintfCutsAt1024AndWarns) {
  // Static because a lambda without captures can still reach it, and because the log function
  // stays registered after this test returns.
  static std::string logged;
  registerErrorLog([](int, const char* text, _HttpRequestInfo*) { logged += text; });
  PairedRequest p;
  const std::string big(2000, 'x');
  // The result is the length after the cut, not the 2000 characters asked for.
  EXPECT_EQ(1024, httpPrintf(&p.request, "%s", big.c_str()));
  EXPECT_EQ(std::string(1024, 'x'), p.output());
  EXPECT_NE(std::string::npos, logged.find("Warning:  Variable overwrite in httpPrintf\n"));
}

// A page of many small pieces leaves in full segments: each send is one message on a
// sequenced-packet pair.
TEST(HttpOutput, SmallPiecesLeaveInFullSegments) {
  // A stream socket could join several sends into one read; SOCK_SEQPACKET keeps their boundaries,
  // so each recv below returns one send.
  PairedRequest p(true, SOCK_SEQPACKET);
  std::string expected;
  // Each piece is 12 characters, 6000 in all, which makes four segments of 1460 and a last one of
  // 160.
  for (int i = 0; i < 500; ++i) {
    httpPrintf(&p.request, "<td>%03d</td>", i);
    char piece[16];
    std::snprintf(piece, sizeof piece, "<td>%03d</td>", i);
    expected += piece;
  }
  // Sends the last, partly filled segment, which would otherwise stay in the request's buffer.
  httpFlush(&p.request);
  std::vector<size_t> sizes;
  std::string got;
  char buf[4096];
  for (;;) {
    // A zero timeout ends the loop once the queue is empty, where recv alone could block. The 4096
    // byte buffer is larger than a segment, so no message is cut short.
    pollfd fd{p.peer, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) break;
    ssize_t n = ::recv(p.peer, buf, sizeof buf, 0);
    if (n <= 0) break;
    sizes.push_back(static_cast<size_t>(n));
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(expected, got);
  // Rounds up: (6000 + 1459) / 1460 is 5.
  ASSERT_EQ((expected.size() + 1459) / 1460, sizes.size());
  // The last segment may be short and is left out. Writing i + 1 < size avoids the unsigned wrap
  // that size - 1 would give on an empty list.
  for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(1460u, sizes[i]) << i;
}

// ---- SSI scanner ----

void echoArgs(const char*, _HttpRequestInfo* r, void*) {
  // Shows what the scanner leaves in the request for a function: the tag's name, and the rest of
  // the tag without its leading blank but with the one before "-->".
  httpPrintf(r, "[%s|%s]", r->ssiName, r->ssiArgs);
}

TEST(HttpSsi, ScannerFixtures) {
  const std::string longTag = "<!--#" + std::string(195, 'a');  // 200 characters, no "-->"
  struct Case {
    // Passed one by one to httpWrite, so the scanner has to keep a half-read tag in the request
    // between calls.
    std::vector<std::string> writes;
    std::string expected;
  };
  // An unknown function yields nothing, while text that turns out not to be a tag is released
  // unchanged, as "a<!x" is. In the split row "1", "2.03" and "2" join to "12.032". A tag that
  // reaches 200 characters unclosed goes out as text, and a "-->" after it is plain text too. In
  // the last row the tag is still open at the end, so neither it nor the "x" comes out.
  const Case cases[] = {
      {{"a<<!--#httpVersion-->b"}, "a<2.03b"},
      {{"x<!--#nosuch-->y"}, "xy"},
      {{"<!-- comment -->"}, "<!-- comment -->"},
      {{"<!--# httpVersion-->"}, "2.03"},  // blanks after "#" skipped
      {{"<p>text</p>"}, "<p>text</p>"},
      {{"a<!x", "y"}, "a<!xy"},
      {{"1<!-", "-#httpVer", "sion--", ">2"}, "12.03" "2"},  // a tag split across writes
      {{"<!--#args one two -->"}, "[args|one two ]"},
      {{longTag}, longTag},
      {{longTag + "-->"}, longTag + "-->"},
      {{"<!--#a-b--->x"}, ""},  // "--->" does not close (the dash restarts the run)
  };
  for (const Case& c : cases) {
    PairedRequest p;
    // Must come before the writes, because a tag runs as soon as its end is read.
    registerSSIFunction(&p.request, "args", echoArgs, nullptr);
    for (const auto& w : c.writes) httpWrite(&p.request, w.data(), static_cast<int>(w.size()));
    EXPECT_EQ(c.expected, p.output()) << c.writes[0];
  }
}

TEST(HttpSsi, NestedIncludesStopAtDepth11) {
  PairedRequest p;
  registerSSIFunction(&p.request, "recurse", [](const char*, _HttpRequestInfo* r, void*) {
    // Each level is one echo of the next: echo raises the depth.
    httpWrite(r, "+", 1);
    // An array and not a pointer, so that sizeof gives the text's length; the 1 taken off is the
    // terminator.
    const char tag[] = "<!--#echo var=recurse-->";
    httpWrite(r, tag, sizeof tag - 1);
  }, nullptr);
  const char page[] = "<!--#echo var=recurse-->";
  httpWrite(&p.request, page, sizeof page - 1);
  // Each run writes one plus before its nested tag. The tag written by the eleventh run is not run
  // and leaves no text behind.
  EXPECT_EQ(std::string(11, '+'), p.output());
  // Each level takes back its own step when it returns, even where the limit was met, so later
  // tags start from 0.
  EXPECT_EQ(0, p.request.ssiDepth);
}

TEST(HttpSsi, AFunctionWritingItsOwnTagStopsAtDepth11) {
  PairedRequest p;
  registerSSIFunction(&p.request, "self", [](const char*, _HttpRequestInfo* r, void*) {
    // Its output holds its own tag, as a function printing a request's URL may.
    httpWrite(r, "+", 1);
    const char tag[] = "<!--#self-->";
    httpWrite(r, tag, sizeof tag - 1);
  }, nullptr);
  const char page[] = "<!--#self--><!--#self-->";
  httpWrite(&p.request, page, sizeof page - 1);
  // Two tags on the page give 11 runs each. The second would give fewer if the first left the
  // depth raised.
  EXPECT_EQ(std::string(22, '+'), p.output());
  EXPECT_EQ(0, p.request.ssiDepth);
}

TEST(HttpSsi, TagsRunFromFunctionOutputStopAfter4096) {
  PairedRequest p;
  registerSSIFunction(&p.request, "fan", [](const char*, _HttpRequestInfo* r, void*) {
    // Four of its own tags a run: 4^10 runs at depth 11 without a limit on the nested ones.
    httpWrite(r, "+", 1);
    const char tags[] = "<!--#fan--><!--#fan--><!--#fan--><!--#fan-->";
    httpWrite(r, tags, sizeof tags - 1);
  }, nullptr);
  const char page[] = "<!--#fan-->";
  httpWrite(&p.request, page, sizeof page - 1);
  // The page's own tag is not counted against the 4096. The depth limit alone would allow 1 + 4 +
  // ... + 4^10 = 1398101 runs.
  EXPECT_EQ(std::string(1 + 4096, '+'), p.output());
  EXPECT_EQ(0, p.request.ssiDepth);
}

TEST(HttpSsi, EchoWritesTheUrlEscaped) {
  PairedRequest p;
  // Holds the four characters that need escaping in HTML: "<", ">", "&" and the double quote.
  std::snprintf(p.request.receivedUrl, sizeof p.request.receivedUrl, "/dir/a<b>&\"c\".html");
  // The quotes around a var value are optional. DOCUMENT_DIR gives the URL up to its last slash,
  // without the slash, and an echo with no var writes nothing.
  const char page[] = "<!--#echo var=\"DOCUMENT_URI\"-->|<!--#echo var=DOCUMENT_DIR -->|"
                      "<!--#echo -->";
  httpWrite(&p.request, page, sizeof page - 1);
  EXPECT_EQ("/dir/a&lt;b&gt;&amp;&quot;c&quot;.html|/dir|", p.output());
}

TEST(HttpSsi, IncludeRefusesDotDotAndFileSystemNames) {
  static const uint32_t len = 8;
  // The null name ends the set. Set and length are static because the registration stays in force
  // after the test.
  static const HttpFileRecord set[] = {{"/part.html", reinterpret_cast<const unsigned char*>("<b>x</b>"), &len, 0},
                                       {nullptr, nullptr, nullptr, 0}};
  // A static initialiser runs once, so repeating the test in the same process does not register
  // the set again.
  static HttpFileSet* registered = registerHttpFileset(set);
  ASSERT_NE(nullptr, registered);
  PairedRequest p;
  EXPECT_EQ(1, httpInclude(&p.request, "/../part.html", 3));
  // Names a file that normally exists on the host, to show that an include does not fall through
  // to the file system.
  EXPECT_EQ(1, httpInclude(&p.request, "/etc/passwd", 3));
  EXPECT_EQ(0, httpInclude(&p.request, "/part.html", 3));
  // Compares addresses, not text: url must point at the request's own buffer again after the
  // include.
  EXPECT_EQ(p.request.urlBuffer, p.request.url);  // restored
  const char page[] = "[<!--#include file=/part.html-->][<!--#include virtual=\"/part.html\"-->]";
  httpWrite(&p.request, page, sizeof page - 1);
  // The first copy comes from the direct httpInclude call above, the two in brackets from the
  // tags.
  EXPECT_EQ("<b>x</b>[<b>x</b>][<b>x</b>]", p.output());
}

// The instrument's own pages and files carry no tag (only the debug page does), so the scanner
// leaves every one of them as stored.
TEST(HttpSsi, TheSystemsFilesHoldNoTag) {
  int files = 0;
  for (const HttpFileRecord* f = webInfoFiles; f->name; ++f, ++files) {
    // Built from the stored length, because file data may hold zero bytes and need not end in one.
    const std::string content(reinterpret_cast<const char*>(f->data), *f->length);
    EXPECT_EQ(std::string::npos, content.find("<!--#")) << f->name;
  }
  // Keeps the loop from passing on an empty or nearly empty table, where it would check next to
  // nothing.
  EXPECT_GT(files, 40);
  for (const char* name : {"/tabstrip.html", "/get_data.html", "/main.html", "/info.html"}) {
    const HttpFileRecord* f = findWebFile(name);
    ASSERT_NE(nullptr, f) << name;
    PairedRequest p;
    // Goes through the scanner, so this also shows that held-back characters such as "<" come out
    // again in place.
    httpWrite(&p.request, f->data, static_cast<int>(*f->length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->data), *f->length), p.output()) << name;
  }
}

// ---- DmcHttp ----

TEST(DmcHttp, ExpireTimeSetsTheExpiresHeader) {
  PairedRequest p(false);
  DmcHttp o(&p.request);
  o.setExpireTime(60);
  // The all-ones length stands for unknown, like -1 in genHttpHeader, hence no Content-length
  // below.
  o.genHttpHeader(HTTP_OK, HTTP_HTML, 0xFFFFFFFFu);
  const std::string out = p.output();
  // An HTTP date such as "Sun, 06 Nov 1994 08:49:37 GMT" has 29 characters. A missing field gives
  // an empty string, which strptime rejects, so the ASSERT reports it.
  auto field = [&](const char* name) {
    size_t at = out.find(name);
    return at == std::string::npos ? std::string() : out.substr(at + std::strlen(name), 29);
  };
  struct tm date {}, expires {};
  ASSERT_NE(nullptr, strptime(field("Date: ").c_str(), "%a, %d %b %Y %H:%M:%S GMT", &date));
  ASSERT_NE(nullptr, strptime(field("Expires: ").c_str(), "%a, %d %b %Y %H:%M:%S GMT", &expires));
  // timegm reads the fields as UTC, so the machine's time zone has no effect.
  EXPECT_EQ(60, timegm(&expires) - timegm(&date));
  EXPECT_EQ(std::string::npos, out.find("Content-length"));

  PairedRequest q(false);
  DmcHttp now(&q.request);
  // Zero still writes an Expires line, with the same time as Date; it does not switch the header
  // off.
  now.setExpireTime(0);
  now.genHttpHeader(HTTP_OK, HTTP_HTML, 0xFFFFFFFFu);
  const std::string out2 = q.output();
  size_t d = out2.find("Date: "), e = out2.find("Expires: ");
  ASSERT_NE(std::string::npos, e);
  EXPECT_EQ(out2.substr(d + 6, 29), out2.substr(e + 9, 29));
}

TEST(DmcHttp, BoundDoubleShowsItsValueWhenTheTagIsMet) {
  PairedRequest p;
  DmcHttp o(&p.request);
  double reading = 1.5;
  // Binds the variable's address. The value is read when the tag is met, so the two prints show
  // 1.5 and then -0.00025, and the variable must live as long as tags may use it.
  o.ssiBind("reading", &reading, false);
  o.printf("a=<!--#reading-->;");
  reading = -0.25e-3;
  o.printf("b=<!--#reading-->");
  int count = 42;
  o.ssiBind("count", &count, false);
  const char* text = "txt";
  // For text the address of the pointer is bound, not the characters.
  o.ssiBind("text", &text, false);
  unsigned char byte = 200;
  // An unsigned char is shown as a number, 200, not as a character.
  o.ssiBind("byte", &byte, false);
  o.printf(";<!--#count-->;<!--#text-->;<!--#byte-->");
  EXPECT_EQ("a=1.5;b=-0.00025;42;txt;200", p.output());
}

TEST(DmcHttp, ExtractValueReportsMissingValues) {
  PairedRequest p;
  DmcHttp o(&p.request);
  char buffer[16];
  // The member form searches the request's own args, which are not set yet; the static form is
  // given the string.
  EXPECT_EQ(DMC_ERR_VALUE, o.extractValue("a", buffer, sizeof buffer));
  EXPECT_EQ(DMC_ERR_VALUE, DmcHttp::extractValue(nullptr, "a", buffer, sizeof buffer));
  EXPECT_EQ(DMC_ERR_VALUE, DmcHttp::extractValue("a=1", "a", nullptr, 4));
  char args[] = "a=1&b=two";
  p.request.args = args;
  EXPECT_EQ(DMC_OK, o.extractValue("b", buffer, sizeof buffer));
  EXPECT_STREQ("two", buffer);
}

TEST(DmcHttp, DumpMemoryPadsTheLastLine) {
  PairedRequest p;
  DmcHttp o(&p.request);
  unsigned char bytes[20];
  // The first 16 bytes are the letters A to P. The last four are 0x10 to 0x13, which are not
  // printable and appear as dots in the text column.
  for (int i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>(i < 16 ? 'A' + i : i);
  o.dumpMemory(bytes, 20, 1);
  const std::string out = p.output();
  char address[16];
  // The dump shows the low 32 bits of the address as eight digits, so a 64-bit pointer is masked
  // to match.
  std::snprintf(address, sizeof address, "%08lx",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bytes)) & 0xFFFFFFFFul);
  const std::string first = std::string(address) +
                            "  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50   *ABCDEFGHIJKLMNOP*\n";
  ASSERT_EQ(0u, out.find(first)) << out;
  const std::string second = out.substr(first.size());
  // Skips the second line's address, eight digits and two blanks. The 12 missing bytes take three
  // blanks each, and the text column is filled to 16, so the closing star stays aligned.
  EXPECT_EQ("10 11 12 13 " + std::string(12 * 3, ' ') + "  *....            *\n",
            second.substr(10));
  // Width 4: a blank after each group of four bytes.
  PairedRequest q;
  DmcHttp w(&q.request);
  // The count is in units of the width, so 1 dumps four bytes. The 12 missing bytes take two
  // blanks each, plus one for each of their three groups: 27.
  w.dumpMemory(bytes, 1, 4);
  EXPECT_NE(std::string::npos, q.output().find("  41424344 " + std::string(12 * 2 + 3, ' ') + "  *ABCD"));
}

TEST(DmcHttp, CaptureWithoutAStreamReportsTheError) {
  PairedRequest p;
  DmcHttp o(&p.request);
  o.printf("before");
  // Cleared first, so that EBADF can only come from the capture.
  errnoSet(0);
  EXPECT_EQ(0, o.captureStdio(3));
  EXPECT_EQ(EBADF, errnoGet());
  EXPECT_EQ("before", p.output());  // the capture flushed the response first
  EXPECT_EQ(0, o.uncaptureStdio(3));
  // -1 means the task has no redirection of its own.
  EXPECT_EQ(-1, ioTaskStdGet(0, 1));
}

// With a stream on the connection the task's prints go there until the outer uncapture.
TEST(DmcHttp, CaptureSendsTheTasksPrintsToTheRequestStream) {
  PairedRequest p;
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  FILE* stream = ::fdopen(fds[1], "w");
  ASSERT_NE(nullptr, stream);
  // Has to be set before the capture, which redirects the task's output to this stream.
  p.request.stream = stream;
  DmcHttp o(&p.request);
  EXPECT_EQ(0, o.captureStdio(3));
  EXPECT_EQ(0, o.captureStdio(3));  // nested
  taskPrintf("out ");
  // Ends the inner capture only; the error text printed next must still reach the pipe.
  EXPECT_EQ(0, o.uncaptureStdio(3));
  printErr("err");
  EXPECT_EQ(fds[1], ioTaskStdGet(0, 2));
  EXPECT_EQ(0, o.uncaptureStdio(3));
  EXPECT_EQ(-1, ioTaskStdGet(0, 1));
  EXPECT_EQ(-1, ioTaskStdGet(0, 2));
  // Closes the write end, which the stream owns, so everything is in the pipe before the read. The
  // single read then returns all 7 bytes, "out " and "err".
  std::fclose(stream);
  char got[32] = {};
  EXPECT_EQ(7, ::read(fds[0], got, sizeof got - 1));
  ::close(fds[0]);
  EXPECT_STREQ("out err", got);
}

TEST(DmcHttp, ObjectHandlerSeesItsRequestAndParameter) {
  // Static, as is seen: the callback and its parameter stay registered after the test, and a
  // lambda without captures can use both.
  static int parm = 7;
  static std::string seen;
  // The parameter comes back as an untyped pointer and must be cast to the type registered, here
  // int.
  DmcHttp::registerCallback("/object", [](DmcHttp* o) -> DmcError {
    seen = std::string(o->url()) + "?" + o->urlArgs() + ":" +
           std::to_string(*static_cast<int*>(o->urlParm()));
    o->printf("ok");
    return DMC_OK;
  }, &parm, DMC_PASSWORD_FUNCTION, 1);
  PairedRequest p;
  std::snprintf(p.request.urlBuffer, sizeof p.request.urlBuffer, "/object");
  char args[] = "q=1";
  p.request.args = args;
  // 0 means a registered function took the request.
  EXPECT_EQ(0, httpDispatchFunction(&p.request));
  EXPECT_EQ("/object?q=1:7", seen);
  EXPECT_EQ("ok", p.output());
  p.request.method = HTTP_M_PUT;  // registered for POST, GET and HEAD only
  EXPECT_EQ(1, httpDispatchFunction(&p.request));
}

}  // namespace
