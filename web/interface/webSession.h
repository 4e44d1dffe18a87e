// Web sessions after a passed password check: random 128-bit tokens, shown as 32 hex digits,
// handed to the page's script and carried back as the form field "token" in POST bodies. A token
// lives while it is used within the idle limit; when the table is full the least recently used
// token makes room. Tokens are compared in constant time.
#pragma once
#include <string>

struct _HttpRequestInfo;

// Settings: how many tokens live at once (default 8) and the idle limit (default 600 s).
void webSessionLimitsSet(int maxTokens, int idleSeconds);
// A new token, or "" when no random bytes could be had.
std::string webSessionIssue();
// True (and the token's idle time restarts) when the token is live.
bool webSessionValid(const std::string& token);
// Forgets every token.
void webSessionClear();
int webSessionCount();

// True for a POST whose body carries a live "token".
bool webRequestVerified(_HttpRequestInfo* request);
