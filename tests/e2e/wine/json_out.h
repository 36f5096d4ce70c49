/* Writing JSON in UTF-8 to a file handle, for the Wine test helpers. */
#pragma once

#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

/* WriteFile may take fewer bytes than asked, so the loop goes on from where it stopped. An error
   ends it silently, leaving the output cut short. */
static inline void out_bytes(HANDLE h, const char* s, size_t n) {
  DWORD written = 0;
  while (n > 0) {
    if (!WriteFile(h, s, (DWORD)n, &written, NULL) || written == 0)
      return;
    s += written;
    n -= written;
  }
}

static inline void out_raw(HANDLE h, const char* s) {
  out_bytes(h, s, strlen(s));
}

/* A JSON string: quotes, backslashes and control characters escaped; lone surrogates as
   \u escapes so nothing is lost. */
static inline void out_string(HANDLE h, const wchar_t* s, size_t n) {
  out_raw(h, "\"");
  for (size_t i = 0; i < n; ++i) {
    wchar_t c = s[i];
    char buf[16];
    if (c == L'"' || c == L'\\') {
      buf[0] = '\\';
      buf[1] = (char)c;
      out_bytes(h, buf, 2);
    } else if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
      /* The test of i + 1 against n comes before s[i + 1] is read, so a high surrogate at the end
         counts as lone. */
      int surrogatePair =
          c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
      if (surrogatePair) {
        char utf8[8];
        /* Both halves are converted in one call: D83D DE00 becomes the four bytes F0 9F 98 80. The
           extra step of i then skips the low half. */
        int len = WideCharToMultiByte(CP_UTF8, 0, s + i, 2, utf8, sizeof utf8, NULL, NULL);
        out_bytes(h, utf8, (size_t)len);
        ++i;
      } else {
        snprintf(buf, sizeof buf, "\\u%04x", (unsigned)c);
        out_raw(h, buf);
      }
    } else {
      char utf8[8];
      /* The result has no terminating NUL, so len must go along with it. */
      int len = WideCharToMultiByte(CP_UTF8, 0, s + i, 1, utf8, sizeof utf8, NULL, NULL);
      out_bytes(h, utf8, (size_t)len);
    }
  }
  out_raw(h, "\"");
}

/* A null pointer is written as an empty string, not as null. */
static inline void out_wstr(HANDLE h, const wchar_t* s) {
  out_string(h, s, s ? wcslen(s) : 0);
}

static inline void out_int(HANDLE h, long long v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%lld", v);
  out_raw(h, buf);
}
