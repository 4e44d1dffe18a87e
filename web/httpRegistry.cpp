// The URL and SSI registry, running an entry, embedded file sets, the SSI scanner and its
// built-in functions, includes and the library's debug page.
#include "web/http.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "web/DmcHttp.h"
#include "platform/fioLib.h"

// Holds the lists of URL handlers, SSI functions and embedded file sets, and turns a request's url
// into a call on one of them. Dispatch tries a small cache of earlier matches, then walks the list
// under registryLock and lets go of it before the handler runs. Output comes back through
// httpWrite, which gathers a possible tag in the request's tagBuf and hands a complete one to
// httpParseSsi. That runs the named function with its own ssiName and ssiArgs and restores the old
// ones. Its output passes the same scanner, so depth and run counts live in the request.
_HttpHookItem httpPlainFileRecord{nullptr, HTTP_M_GET, nullptr, nullptr, 0, nullptr, nullptr, 0, 0};
// httpSendEmbeddedFile points hookItem at one of these two records, so the security check finds an
// entry there although a file has no handler. They differ in the last two values.
_HttpHookItem httpShtmlFileRecord{nullptr, HTTP_M_GET, nullptr, nullptr, 0, nullptr, nullptr, 1, 1};

// The records array is borrowed, not copied, so it must outlive the registration. It must end with
// a record whose name is null, because findWebFile stops there.
struct HttpFileSet {
  HttpFileSet* next;
  const HttpFileRecord* records;
};

namespace {

constexpr int kCacheSlots = 8;
// A function may start while ssiDepth is below this. Counting from 0, starts happen at depths 0 to
// 10, so eleven levels can be open and a twelfth is dropped without output.
constexpr int kMaxSsiDepth = 11;
// Tags found in the output of running SSI functions and includes, per request: a function whose
// output holds several tags that run it again would otherwise run exponentially often.
constexpr int kMaxNestedSsiRuns = 4096;

// The lists; the lock guards their links (never held while an entry runs).
std::mutex registryLock;
_HttpHookItem* functionList = nullptr;
_HttpHookItem* globalSsiList = nullptr;
HttpFileSet* fileSets = nullptr;

std::atomic<_HttpHookItem*> functionCache[kCacheSlots];
// Counts matches that had to be found in the list, not hits in the cache. Modulo kCacheSlots it
// gives the slot to overwrite, so the ninth such match (old value 8) replaces the first.
std::atomic<unsigned> functionHits{0};
std::atomic<const HttpFileRecord*> fileCache[kCacheSlots];
std::atomic<unsigned> fileHits{0};

std::once_flag builtinsOnce;

char* copyText(const char* text) {
  size_t n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy) std::memcpy(copy, text, n + 1);
  return copy;
}

// Builds an unlinked entry. The name is copied, but parm is kept as the bare pointer and stays the
// caller's. Returns null for a null name or when memory runs out, freeing a half-built entry
// first.
_HttpHookItem* makeEntry(const char* name, uint32_t methods, void* parm, HttpObjectHandler object,
                         HttpFunctionHandler function, int passwordMode, uint32_t permissions) {
  if (!name) return nullptr;
  auto* e = static_cast<_HttpHookItem*>(std::calloc(1, sizeof(_HttpHookItem)));
  if (!e) return nullptr;
  e->name = copyText(name);
  if (!e->name) {
    std::free(e);
    return nullptr;
  }
  e->methods = methods;
  e->parm = parm;
  e->wildcard = std::strchr(name, '*') ? 1 : 0;
  e->objectHandler = object;
  e->functionHandler = function;
  e->passwordMode = passwordMode;
  e->permissions = permissions;
  return e;
}

// Follows the links to the null one at the tail, so an empty list needs no special case. Relies on
// e->next being null, as calloc in makeEntry leaves it.
void append(_HttpHookItem** list, _HttpHookItem* e) {
  while (*list) list = &(*list)->next;
  *list = e;
}

// Takes over the entry. Accepts null and answers 1, so the result of makeEntry can be passed
// straight in.
int addGlobal(_HttpHookItem* e) {
  if (!e) return 1;
  std::lock_guard<std::mutex> guard(registryLock);
  // Only a mask equal to HTTP_M_SSI selects the SSI list; one that combines it with another method
  // lands among the URL handlers.
  append(e->methods == HTTP_M_SSI ? &globalSsiList : &functionList, e);
  return 0;
}

// methods is a bit mask, so one entry can serve both GET and POST. The pattern comparison is
// skipped for names without a star.
bool matches(const _HttpHookItem* e, const _HttpRequestInfo* r) {
  if (!(e->methods & r->method)) return false;
  if (std::strcmp(e->name, r->url) == 0) return true;
  return e->wildcard && httpPatternMatch(r->url, e->name);
}

// The request's own list comes first and needs no lock, so a function registered for this request
// hides a global one of the same name.
_HttpHookItem* findSsi(_HttpRequestInfo* r, const char* name) {
  for (_HttpHookItem* e = r->ssiList; e; e = e->next)
    if (std::strcmp(e->name, name) == 0) return e;
  std::lock_guard<std::mutex> guard(registryLock);
  for (_HttpHookItem* e = globalSsiList; e; e = e->next)
    if (std::strcmp(e->name, name) == 0) return e;
  return nullptr;
}

// Goes through httpWrite and therefore through the SSI scanner; replacing the less-than sign keeps
// text taken from a URL from starting a tag.
void writeEscaped(_HttpRequestInfo* r, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    switch (text[i]) {
      case '&': httpWrite(r, "&amp;", 5); break;
      case '<': httpWrite(r, "&lt;", 4); break;
      case '>': httpWrite(r, "&gt;", 4); break;
      case '"': httpWrite(r, "&quot;", 6); break;
      default: httpWrite(r, text + i, 1);
    }
  }
}

void trimTrailingBlanks(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

void ssiHttpVersion(const char*, _HttpRequestInfo* r, void*) {
  httpWrite(r, HTTP_LIBRARY_VERSION, static_cast<int>(std::strlen(HTTP_LIBRARY_VERSION)));
}

// The var argument is one of two built-in names or the name of an SSI function, which then runs in
// place. An unknown name writes nothing.
void ssiEcho(const char*, _HttpRequestInfo* r, void*) {
  if (r->ssiDepth >= kMaxSsiDepth) return;
  ++r->ssiDepth;
  char var[HTTP_TAG_BUF_SIZE];
  if (extractValue(r->ssiArgs, "var", var, sizeof var) == 0) {
    // Blanks are cut first so that a closing quote becomes the last character and can be dropped;
    // the opening quote is then skipped. The n > 0 test keeps an empty value from being read
    // before its start.
    trimTrailingBlanks(var);
    size_t n = std::strlen(var);
    if (n > 0 && var[n - 1] == '"') var[--n] = 0;
    const char* name = var[0] == '"' ? var + 1 : var;
    if (std::strcmp(name, "DOCUMENT_URI") == 0) {
      writeEscaped(r, r->receivedUrl, std::strlen(r->receivedUrl));
    } else if (std::strcmp(name, "DOCUMENT_DIR") == 0) {
      // Keeps what precedes the last slash: /a/b.html gives /a, while /b.html gives an empty text
      // because the slash is at offset 0.
      const char* slash = std::strrchr(r->receivedUrl, '/');
      writeEscaped(r, r->receivedUrl, slash ? static_cast<size_t>(slash - r->receivedUrl) : 0);
    } else if (_HttpHookItem* e = findSsi(r, name)) {
      // The called function sees its own name in ssiName, while ssiArgs still holds the arguments
      // of the echo tag.
      const char* savedName = r->ssiName;
      r->ssiName = e->name;
      executeHookItem(r, e);
      r->ssiName = savedName;
    }
  }
  --r->ssiDepth;
}

void ssiInclude(const char*, _HttpRequestInfo* r, void*) {
  if (r->ssiDepth >= kMaxSsiDepth) return;
  ++r->ssiDepth;
  char file[HTTP_TAG_BUF_SIZE];
  // file is tried before virtual, so it wins when a tag carries both.
  if (extractValue(r->ssiArgs, "file", file, sizeof file) == 0 ||
      extractValue(r->ssiArgs, "virtual", file, sizeof file) == 0) {
    trimTrailingBlanks(file);
    httpInclude(r, file, 3);
  }
  --r->ssiDepth;
}

// The rows of the debug page: one per URL, however many methods registered it.
struct CatalogRows {
  _HttpRequestInfo* request;
  std::vector<std::string> listed;
};

void catalogRow(const _HttpHookItem* e, int, void* arg) {
  auto* rows = static_cast<CatalogRows*>(arg);
  // The number in the last column is the count of distinct names so far, not the index handed in,
  // so a URL registered twice uses up one number.
  if (std::find(rows->listed.begin(), rows->listed.end(), e->name) != rows->listed.end()) return;
  rows->listed.emplace_back(e->name);
  _HttpRequestInfo* r = rows->request;
  httpWrite(r, "<tr><td><a href=\"", 17);
  writeEscaped(r, e->name, std::strlen(e->name));
  httpWrite(r, "\">", 2);
  writeEscaped(r, e->name, std::strlen(e->name));
  httpPrintf(r, "</a></td><td>%s</td><td>%d</td></tr>\n", e->functionHandler ? "C" : "C++",
             static_cast<int>(rows->listed.size()));
}

// The debug page: the registered URL handlers in order, with their kind. The debug level
// changes only on a POST that passes the session check.
void httpCatalogPage(const char*, _HttpRequestInfo* r, void*) {
  char level[12];
  HttpSecurityFunction session = httpSessionFunction();
  // Without a session function the level cannot be changed here, since the null test is part of
  // the condition.
  if ((r->method & HTTP_M_POST) && session && session(r) == 0 &&
      extractValue(r->args, "debug", level, sizeof level) == 0) {
    // Base 0 also takes hexadecimal with 0x and octal with a leading 0; text that is not a number
    // gives 0.
    debugHttp.store(static_cast<int>(std::strtol(level, nullptr, 0)));
  }
  genHttpHeader(r, HTTP_OK, HTTP_HTML, -1);
  httpPrintf(r, "<html>\n<head><link rel=\"stylesheet\" href=\"/general.css\" type=\"text/css\">"
                "</head>\n<body bgcolor=\"#FFFFFF\">\n");
  httpPrintf(r, "<h2>DmcHttp version: <!--#httpVersion--></h2>\n");
  httpPrintf(r, "<table border=\"1\">\n<tr><th>url</th><th>Source</th><th>order</th></tr>\n");
  CatalogRows rows{r, {}};
  httpForEachFunction(catalogRow, &rows);
  httpPrintf(r, "</table></body></html>");
}

}  // namespace

// Both global register functions call this first, so the built-ins stand ahead of the entries
// those add. call_once makes the repeated calls harmless.
void httpRegisterBuiltins() {
  std::call_once(builtinsOnce, [] {
    addGlobal(makeEntry("httpVersion", HTTP_M_SSI, nullptr, nullptr, ssiHttpVersion, 2, 0));
    addGlobal(makeEntry("echo", HTTP_M_SSI, nullptr, nullptr, ssiEcho, 2, 0));
    addGlobal(makeEntry("include", HTTP_M_SSI, nullptr, nullptr, ssiInclude, 2, 0));
    addGlobal(makeEntry("/daemonDebug", HTTP_M_GET | HTTP_M_POST, nullptr, nullptr,
                        httpCatalogPage, 1, 0));
    addGlobal(makeEntry("/catalog", HTTP_M_GET | HTTP_M_POST, nullptr, nullptr, httpCatalogPage,
                        1, 0));
  });
}

// Returns 0 when linked and 1 for a null name or no memory. Duplicates are accepted and queue
// behind the earlier entry.
int registerHttpFunction(const char* name, HttpFunctionHandler fn, uint32_t methods, void* parm) {
  httpRegisterBuiltins();
  return addGlobal(makeEntry(name, methods, parm, nullptr, fn, methods == HTTP_M_SSI ? 2 : 1, 0));
}

int registerCppHttpFunction(const char* name, HttpObjectHandler fn, void* parm, uint32_t methods,
                            int passwordMode, uint32_t permissions) {
  httpRegisterBuiltins();
  // Permission bits cascade: 1 brings 2 and 4, and 2 brings 4. So 1 is stored as 7 and 2 as 6,
  // while 4 stays 4.
  if (permissions & 1) permissions |= 2 | 4;
  if (permissions & 2) permissions |= 4;
  return addGlobal(makeEntry(name, methods, parm, fn, nullptr, passwordMode, permissions));
}

// The entry goes on the request's own list and stays there until httpFreeSsiList releases it.
int registerSSIFunction(_HttpRequestInfo* request, const char* name, HttpFunctionHandler fn,
                        void* parm) {
  _HttpHookItem* e = makeEntry(name, HTTP_M_SSI, parm, nullptr, fn, 2, 0);
  // The entry is built before request is tested, so both failures share this cleanup. free accepts
  // null, but reading e->name does not.
  if (!e || !request) {
    if (e) std::free(e->name);
    std::free(e);
    return 1;
  }
  append(&request->ssiList, e);
  return 0;
}

int registerCppSSIFunction(_HttpRequestInfo* request, const char* name, HttpObjectHandler fn,
                           void* parm) {
  _HttpHookItem* e = makeEntry(name, HTTP_M_SSI, parm, fn, nullptr, 2, 0);
  if (!e || !request) {
    if (e) std::free(e->name);
    std::free(e);
    return 1;
  }
  append(&request->ssiList, e);
  return 0;
}

// Removes the first entry whose name, handler, methods and parm are all equal to those given; 0
// means removed, 1 not found. Global SSI functions are on the other list and are not searched.
int unregisterHttpFunction(const char* name, HttpFunctionHandler fn, uint32_t methods, void* parm) {
  std::lock_guard<std::mutex> guard(registryLock);
  int result = 1;
  for (_HttpHookItem** link = &functionList; *link; link = &(*link)->next) {
    _HttpHookItem* e = *link;
    if (name && std::strcmp(e->name, name) == 0 && e->functionHandler == fn && e->parm == parm &&
        e->methods == methods) {
      *link = e->next;
      std::free(e->name);
      std::free(e);
      result = 0;
      break;
    }
  }
  for (auto& slot : functionCache) slot.store(nullptr);
  return result;
}

void httpFreeSsiList(_HttpRequestInfo* request) {
  _HttpHookItem* e = request->ssiList;
  while (e) {
    _HttpHookItem* next = e->next;
    std::free(e->name);
    std::free(e);
    e = next;
  }
  request->ssiList = nullptr;
}

void httpForEachFunction(void (*fn)(const _HttpHookItem*, int, void*), void* arg) {
  // A snapshot of the list, so the callback may write to the connection without the lock.
  const _HttpHookItem* entries[256];
  int n = 0;
  {
    std::lock_guard<std::mutex> guard(registryLock);
    // Stops at the array's 256 entries; later ones are not reported.
    for (_HttpHookItem* e = functionList; e && n < 256; e = e->next) entries[n++] = e;
  }
  for (int i = 0; i < n; ++i) fn(entries[i], i + 1, arg);
}

void executeHookItem(_HttpRequestInfo* request, _HttpHookItem* entry) {
  // Set before the check, which receives just the request and can find the entry to judge there.
  request->hookItem = entry;
  HttpSecurityFunction check = httpSecurityFunction();
  // A refusal ends the call silently, so httpDispatchFunction still answers 0, meaning that an
  // entry matched.
  if (check && !request->securityBypass && check(request) != 0) return;
  if (entry->functionHandler) {
    entry->functionHandler(entry->name, request, entry->parm);
  } else if (entry->objectHandler) {
    DmcHttp object(request);
    entry->objectHandler(&object);
  }
}

int httpDispatchFunction(_HttpRequestInfo* request) {
  for (auto& slot : functionCache) {
    _HttpHookItem* e = slot.load();
    if (e && matches(e, request)) {
      executeHookItem(request, e);
      return 0;
    }
  }
  // Carries the match out of the locked scope. The handler must run unlocked: a tag in its output
  // leads to findSsi, which takes the same non-recursive mutex.
  _HttpHookItem* found = nullptr;
  {
    std::lock_guard<std::mutex> guard(registryLock);
    for (_HttpHookItem* e = functionList; e; e = e->next)
      if (matches(e, request)) {
        found = e;
        break;
      }
  }
  if (!found) return 1;
  functionCache[functionHits.fetch_add(1) % kCacheSlots].store(found);
  executeHookItem(request, found);
  return 0;
}

HttpFileSet* registerHttpFileset(const HttpFileRecord* records) {
  auto* set = new (std::nothrow) HttpFileSet{nullptr, records};
  if (!set) return nullptr;
  std::lock_guard<std::mutex> guard(registryLock);
  HttpFileSet** link = &fileSets;
  while (*link) link = &(*link)->next;
  *link = set;
  return set;
}

// Sets are searched in order of registration, so an earlier set hides a later file with the same
// URL.
const HttpFileRecord* findWebFile(const char* url) {
  if (!url) return nullptr;
  std::lock_guard<std::mutex> guard(registryLock);
  for (HttpFileSet* set = fileSets; set; set = set->next)
    for (const HttpFileRecord* f = set->records; f->name; ++f)
      if (std::strcmp(f->name, url) == 0) return f;
  return nullptr;
}

// Returns 1 both when no file has this URL and when the security check refuses it.
int httpSendEmbeddedFile(_HttpRequestInfo* request) {
  const HttpFileRecord* file = nullptr;
  for (auto& slot : fileCache) {
    const HttpFileRecord* f = slot.load();
    if (f && std::strcmp(f->name, request->url) == 0) {
      file = f;
      break;
    }
  }
  if (!file) {
    file = findWebFile(request->url);
    if (!file) return 1;
    fileCache[fileHits.fetch_add(1) % kCacheSlots].store(file);
  }
  request->hookItem =
      std::strstr(request->url, ".shtml") ? &httpShtmlFileRecord : &httpPlainFileRecord;
  HttpSecurityFunction check = httpSecurityFunction();
  if (check && !request->securityBypass && check(request) != 0) return 1;
  const HttpDataType type = httpDataTypeOf(file->name);
  const int length = static_cast<int>(*file->length);
  // Binary data is sent with its length. Text is announced with -1, because tags that httpWrite
  // runs can change its size.
  if (httpBinaryFile(type)) {
    genHttpHeader(request, HTTP_OK, type, length);
    httpRawWrite(request, file->data, length);
  } else {
    genHttpHeader(request, HTTP_OK, type, -1);
    httpWrite(request, file->data, length);
  }
  return 0;
}

// Runs another URL inside the current response by swapping request->url for a local copy, which is
// gone after the return. Flag bit 2 tries handlers and bit 1 embedded files, in that order; 3
// allows both.
int httpInclude(_HttpRequestInfo* request, const char* name, int flags) {
  if (!request || !name || std::strstr(name, "..")) return 1;
  char* savedUrl = request->url;
  char nameCopy[HTTP_TAG_BUF_SIZE];
  std::snprintf(nameCopy, sizeof nameCopy, "%s", name);
  request->url = nameCopy;
  int result = 1;
  // Files of the file system are never included: only handlers and embedded files.
  if ((flags & 2) && httpDispatchFunction(request) == 0) result = 0;
  if (result && (flags & 1) && httpSendEmbeddedFile(request) == 0) result = 0;
  request->url = savedUrl;
  if (result && debugHttp.load()) printErr("http.cpp: Unable to include file %s\n", name);
  return result;
}

// Splits the tag in place, so it needs a writable buffer. With echo var=x the name is echo and the
// arguments are var=x; both point into tag and die with it.
void httpParseSsi(_HttpRequestInfo* request, char* tag) {
  char* start = std::strstr(tag, "<!--#");
  if (!start) return;
  char* end = std::strstr(start + 5, "-->");
  if (!end) return;
  *end = 0;
  char* name = start + 5;
  while (*name == ' ' || *name == '\t') ++name;
  char* args = name;
  while (*args && *args != ' ') ++args;
  if (*args) *args++ = 0;
  while (*args == ' ' || *args == '\t') ++args;
  _HttpHookItem* e = findSsi(request, name);
  if (!e) {
    if (debugHttp.load() >= 2) {
      taskPrintf("ParseSSI: name='%s'\n", name);
      taskPrintf("ParseSSI: No match found'\n");
    }
    return;
  }
  // A function's output passes through the scanner again, so a tag it writes (its own, or one
  // taken from the request) runs nested: other functions nest at most kMaxSsiDepth deep, as the
  // built-in echo and include (which count their own levels) do.
  const bool counted = e->functionHandler != ssiEcho && e->functionHandler != ssiInclude;
  if (counted && request->ssiDepth >= kMaxSsiDepth) return;
  // Counts only runs started while another function is active; tags of the page itself, at depth
  // 0, are free.
  if (request->ssiDepth > 0 && request->ssiNestedRuns++ >= kMaxNestedSsiRuns) return;
  if (counted) ++request->ssiDepth;
  const char* savedName = request->ssiName;
  const char* savedArgs = request->ssiArgs;
  _HttpHookItem* savedItem = request->hookItem;
  request->ssiName = name;
  request->ssiArgs = args;
  executeHookItem(request, e);
  // The page's own handler sees its entry again.
  request->hookItem = savedItem;
  request->ssiName = savedName;
  request->ssiArgs = savedArgs;
  if (counted) --request->ssiDepth;
}

// The SSI scanner: text passes to the buffered writer, tags are gathered in tagBuf and run.
int httpWrite(_HttpRequestInfo* request, const void* data, int count) {
  _HttpRequestInfo& r = *request;
  if (!r.headerSent) genHttpHeader(&r, HTTP_OK, r.dataType, -1);
  const char* p = static_cast<const char*>(data);
  const char* end = p + (count > 0 ? count : 0);
  if (!r.ssiEnabled) return httpBufferedWrite(&r, p, static_cast<int>(end - p)) < 0 ? -1 : count;
  constexpr int kTagMax = HTTP_TAG_BUF_SIZE - 1;
  while (p < end) {
    if (r.ssiState == 0) {
      const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
      const char* stop = lt ? lt : end;
      if (stop > p && httpBufferedWrite(&r, p, static_cast<int>(stop - p)) < 0) return -1;
      if (!lt) break;
      r.tagBuf[0] = '<';
      r.tagPtr = r.tagBuf + 1;
      r.ssiState = 1;
      p = lt + 1;
      continue;
    }
    const char c = *p;
    const int held = static_cast<int>(r.tagPtr - r.tagBuf);
    int next;
    // States 1 to 4 expect the four characters that follow the less-than sign, 5 is the tag's
    // body, 6 and 7 have seen one and two hyphens, and 8 marks a mismatch.
    switch (r.ssiState) {
      case 1: next = c == '!' ? 2 : 8; break;
      case 2: next = c == '-' ? 3 : 8; break;
      case 3: next = c == '-' ? 4 : 8; break;
      case 4: next = c == '#' ? 5 : 8; break;
      case 5: next = c == '-' ? 6 : 5; break;
      case 6: next = c == '-' ? 7 : 5; break;
      default: next = c == '>' ? 0 : 5; break;
    }
    // Giving up at kTagMax held characters leaves one byte for the terminating zero added to the
    // copy below.
    if (next == 8 || held >= kTagMax) {
      // Not a tag (or too long for one): what was held passes unchanged and the character is
      // examined again from the text state.
      r.ssiState = 0;
      r.tagPtr = r.tagBuf;
      if (httpBufferedWrite(&r, r.tagBuf, held) < 0) return -1;
      continue;
    }
    *r.tagPtr++ = c;
    ++p;
    if (r.ssiState == 7 && c == '>') {
      // The tag is copied and the state reset before the function runs, because its output
      // re-enters httpWrite and uses the same tagBuf.
      char tag[HTTP_TAG_BUF_SIZE];
      std::memcpy(tag, r.tagBuf, static_cast<size_t>(r.tagPtr - r.tagBuf));
      tag[r.tagPtr - r.tagBuf] = 0;
      r.ssiState = 0;
      r.tagPtr = r.tagBuf;
      httpParseSsi(&r, tag);
      if (r.outputFailed) return -1;
      continue;
    }
    r.ssiState = next;
  }
  return count;
}
