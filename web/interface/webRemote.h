// The remote front panel's key press, the screen picture and the readings.
#pragma once

struct _HttpRequestInfo;

constexpr int kScreenPictureBytes = 77878;  // 320 x 240 at 8 bits with headers and palette

void display_bitmap(_HttpRequestInfo* request);
void web_remote_keypress(_HttpRequestInfo* request);
void get_data(_HttpRequestInfo* request);
// Sends one picture, as the first of a stream or alone: what httpRawWrite returns.
int sendDisplayBitmap(_HttpRequestInfo* request, bool stream);
// Setting: how long a stream waits for a client that stops reading (ms, default 10000).
void webStreamStallSet(int ms);
