// GBK strings of the map database: character codes for the glyph atlases,
// and conversion to and from UTF-8 through iconv.
#pragma once

#include <worldmap/export.h>
#include <stdint.h>

// Splits a zero-terminated GBK string into character codes (a byte with
// bit 7 set leads a two-byte code: lead | trail << 8); a lead byte right
// before the terminator is a one-byte code. The second form writes at most
// capacity codes. Both return the number of codes written.
int get_gbk_string_code(char* str, uint32_t* codes);
int get_gbk_string_code(const char* str, uint32_t* codes, uint32_t capacity);
// iconv conversion; the output is zeroed first and always ends with a zero
// byte. 0, or -1 when the conversion cannot be opened, fails or does not
// fit with its terminator.
int _code_convert(char* from, char* to, char* in, uint32_t in_len, char* out, uint32_t out_size);
WM_EXPORT int _g2u(char* in, uint32_t in_len, char* out, uint32_t out_size);
WM_EXPORT int _u2g(char* in, int in_len, char* out, int out_size);
