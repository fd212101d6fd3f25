// Calls whose data is not served yet: they answer "not found".
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_internal.h"


extern "C" {
// Fixed answers with no state behind them: fetches, sdb_cus_set_course and the iterator's steps
// return -1, while the release and clear calls return 0. No argument is read or written, so output
// records keep what the caller put there.
int sdb_pdata_get_font(const uint32_t*, void**, int32_t*) { return -1; }
int sdb_pdata_release_font(void**) { return 0; }
int sdb_pdata_get_fontset(uint8_t, void*) { return -1; }
int sdb_pdata_match_fontset(uint8_t, uint8_t, const char*) { return 0; }
int sdb_cus_set_course(uint32_t, const GeoLocation_t*, int32_t) { return -1; }
int sdb_cus_clear_course(uint32_t) { return 0; }
int SDB_CUS_GetCursor(const uint32_t*, SdbCusCursor_t*) { return -1; }
int SDB_CUS_GetAttr(const uint32_t*, SdbCusAttr_t*) { return -1; }
int SDB_CUS_GetSectPartPnt(const uint32_t*, uint8_t, uint16_t, SdbCusSectPnt_t*) { return -1; }
int sdb_cus_disp_refer(const uint32_t*, uint8_t, const GeoRect_t*, uint8_t, SdbCusDispIter_t*) { return -1; }
int sdb_cus_disp_release(SdbCusDispIter_t*) { return 0; }
// Returns 0 without moving anything; the sdb_cus_disp_first or sdb_cus_disp_next that follows
// still returns -1.
int sdb_cus_disp_set_cursor(SdbCusDispIter_t*, const SdbCusCursor_t*) { return 0; }
int sdb_cus_disp_first(SdbCusDispIter_t*, SdbCusDispPiece_t*) { return -1; }
// Fails on every call, so a loop that runs while this returns 0 ends at once.
int sdb_cus_disp_next(SdbCusDispIter_t*, SdbCusDispPiece_t*) { return -1; }
}  // extern "C"
