// Marks what libworldmap.so exports: the C functions and the classes a host
// calls. The library builds with hidden visibility, so anything without the
// mark stays inside it.
#pragma once

#define WM_EXPORT __attribute__((visibility("default")))

// Around a block of declarations that are all exported (a C interface
// header's extern "C" block).
#define WM_EXPORT_BEGIN _Pragma("GCC visibility push(default)")
#define WM_EXPORT_END _Pragma("GCC visibility pop")
