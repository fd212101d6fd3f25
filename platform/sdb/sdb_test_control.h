// Test knobs of the map database library.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// With on != 0 a user-data write stops after the temporary file is written
// and flushed, before the rename, as a crash there would.
void sdb_test_ud_fail_before_rename(int on);
// Empties the glyph cache (the next look-ups render again).
void sdb_test_glyph_cache_clear(void);
// Fixture glyphs: the record (header and coverage, length bytes) is handed
// out for key instead of a rendered glyph; a null record makes the key a
// missing glyph. sdb_test_glyph_fixtures_clear removes every fixture.
void sdb_test_glyph_put(uint32_t key, const void* record, int length);
void sdb_test_glyph_fixtures_clear(void);
// Glyphs handed out by sdb_pdata_get_font and not yet released.
int sdb_test_glyph_leases(void);

#ifdef __cplusplus
}
#endif
