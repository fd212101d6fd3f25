// The exported instances of the list adapters.
#include "data/sdb_list_adapters.h"

#include <worldmap/export.h>

// The eight adapters of each element type are exported; the helper that
// builds a list stays inside.
#define WM_SDB_LIST_INSTANCE(T)                                            \
  template WM_EXPORT int32_t vector_get_count<T>(void*);                   \
  template WM_EXPORT int32_t vector_get_item_size<T>(void*);               \
  template WM_EXPORT int32_t vector_get_at<T>(void*, int32_t, void*);      \
  template WM_EXPORT int32_t vector_put_at<T>(void*, int32_t, const void*); \
  template WM_EXPORT int32_t vector_insert_at<T>(void*, int32_t, const void*); \
  template WM_EXPORT int32_t vector_push_back<T>(void*, const void*);      \
  template WM_EXPORT int32_t vector_remove_at<T>(void*, int32_t, void*);   \
  template WM_EXPORT int32_t vector_clear<T>(void*);                       \
  template SdbList_t sdb_list_over<T>(std::vector<T>*);
WM_SDB_LIST_INSTANCE(SdbMeshId_t)
WM_SDB_LIST_INSTANCE(SdbPoiMeshId_t)
WM_SDB_LIST_INSTANCE(SdbMeshBlkId_t)
WM_SDB_LIST_INSTANCE(SdbChangingPileSpl_t)
WM_SDB_LIST_INSTANCE(GeoLocation_t)
