// Test knobs of the map database library.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// With on != 0 a user-data write stops after the temporary file is written
// and flushed, before the rename, as a crash there would.
void sdb_test_ud_fail_before_rename(int on);
// Empties the glyph cache (the next look-ups render again).
void sdb_test_glyph_cache_clear(void);

#ifdef __cplusplus
}
#endif
