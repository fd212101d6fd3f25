// The iterator of one POI mesh.
#include "data/cpoi_iter.h"

#include <string.h>

CPoiIter::CPoiIter(DBIterType_en type, const DBIterID_un& id) : CDBIter(type, id) {
  memset(&db_iter_, 0, sizeof db_iter_);
}

CPoiIter::~CPoiIter() {
  if (hasData()) sdb_poimsh_release_data(&db_iter_);
}
