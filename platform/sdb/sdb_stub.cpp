// Calls whose data is not served yet: they answer "not found".
#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_internal.h"

namespace sdb {
void region_range(GeoRect_t* rect) { *rect = GeoRect_t{0, 0, 0, 0}; }
}  // namespace sdb

extern "C" {
int sdb_open(const char*) { return 0; }
void sdb_close(void) {}
const char* sdb_data_dir(void) { return ""; }
int sdb_get_mesh_blkid_list(const SdbMeshId_t*, SdbList_t*) { return 0; }
int sdb_map_refer(const SdbMeshBlkId_t*, int32_t, SdbMapIter_t*) { return -1; }
int sdb_map_release(SdbMapIter_t*) { return 0; }
int sdb_map_snapshot_idx(SdbMapIter_t*) { return 0; }
int sdb_map_text_first(SdbMapIter_t*, SdbMapText_t*, int16_t, int16_t) { return -1; }
int sdb_map_text_next(SdbMapIter_t*, SdbMapText_t*) { return -1; }
int sdb_map_text_set_flag1(SdbMapIter_t*, int32_t) { return -1; }
int sdb_map_road_get_name_ptr(SdbMapIter_t*, uint16_t, SdbRoadNameHead_t*, SdbRoadNamePos_t**) { return -1; }
int sdb_map_road_get_lamp(SdbMapIter_t*, uint16_t, const uint8_t**, int32_t*) { return -1; }
int sdb_map_road_get_tmc_inid(SdbMapIter_t*, uint16_t, SdbTmcInid_t*, int32_t*) { return -1; }
int sdb_tmc_road_get_by_inid(const uint32_t*, uint16_t*) { return -1; }
int sdb_tmc_set_state(uint32_t, uint16_t) { return -1; }
int LnkSvcSdb_PackMapData(const SdbMeshBlkId_t*, SdbBufPtr_t*, int32_t* n, uint32_t* f) {
  if (n) *n = 0;
  if (f) *f = 0;
  return -1;
}
int LnkTermSdb_UnPackMapData(const SdbBufPtr_t*, int32_t* st, int32_t, const void*, SdbMapIter_t*) {
  if (st) *st = -1;
  return -1;
}
int sdb_poimsh_get_idlist(const GeoRect_t*, SdbList_t*) { return -1; }
int sdb_poimsh_get_data(const SdbPoiMeshId_t*, SdbPoiMeshIter_t*) { return -1; }
int sdb_poimsh_release_data(SdbPoiMeshIter_t*) { return 0; }
int sdb_poimsh_travel(const SdbPoiMeshIter_t*, const GeoRect_t*, SdbPoiTravelCb_t, void*) { return -1; }
int sdb_pdata_get_res(const BdbResId_t*, void**, int32_t*) { return -1; }
int sdb_pdata_release_res(void**) { return 0; }
int sdb_pdata_get_font(const uint32_t*, void**, int32_t*) { return -1; }
int sdb_pdata_release_font(void**) { return 0; }
int sdb_pdata_get_fontset(uint8_t, void*) { return -1; }
int sdb_pdata_match_fontset(uint8_t, uint8_t, const char*) { return 0; }
int sdb_ud_single_get(int32_t, const char*, void*, int32_t) { return -1; }
int sdb_ud_single_put(int32_t, const char*, const void*, int32_t, int32_t) { return 0; }
int sdb_ud_has_disp_poi(void) { return 1; }
int sdb_ud_set_disp_poi(int32_t) { return 0; }
int SDB_GetShapeNodeList(const LinkId_t*, SdbList_t*) { return -1; }
int SDB_GetLink(const LinkId_t*, SdbLink_t*) { return -1; }
uint32_t SDB_Link_GetLength(const SdbLink_t* r) { return r ? r->length : 0; }
int sdb_get_charging_pile_list_by_mesh(const SdbMeshId_t*, int32_t, SdbList_t*) { return -1; }
int sdb_get_charging_pile_detail(uint32_t, SdbChargingPileDetail_t*) { return -1; }
int sdb_cus_set_course(uint32_t, const GeoLocation_t*, int32_t) { return -1; }
int sdb_cus_clear_course(uint32_t) { return 0; }
int SDB_CUS_GetCursor(const uint32_t*, SdbCusCursor_t*) { return -1; }
int SDB_CUS_GetAttr(const uint32_t*, SdbCusAttr_t*) { return -1; }
int SDB_CUS_GetSectPartPnt(const uint32_t*, uint8_t, uint16_t, SdbCusSectPnt_t*) { return -1; }
int sdb_cus_disp_refer(const uint32_t*, uint8_t, const GeoRect_t*, uint8_t, SdbCusDispIter_t*) { return -1; }
int sdb_cus_disp_release(SdbCusDispIter_t*) { return 0; }
int sdb_cus_disp_set_cursor(SdbCusDispIter_t*, const SdbCusCursor_t*) { return 0; }
int sdb_cus_disp_first(SdbCusDispIter_t*, SdbCusDispPiece_t*) { return -1; }
int sdb_cus_disp_next(SdbCusDispIter_t*, SdbCusDispPiece_t*) { return -1; }
}  // extern "C"
