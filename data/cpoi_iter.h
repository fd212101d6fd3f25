// The iterator of one POI mesh: the map database's POI mesh record, zero
// until sdb_poimsh_get_data fills it (the caller then calls updateIter()).
#pragma once

#include "data/cdb_iter.h"
#include "platform/sdb/sdb.h"

class CPoiIter : public CDBIter {
 public:
  CPoiIter(DBIterType_en type, const DBIterID_un& id);
  // Releases the record through the map database when it has data.
  ~CPoiIter() override;

  SdbPoiMeshIter_t* get_db_iter() { return &db_iter_; }
  const SdbPoiMeshIter_t* get_db_iter() const { return &db_iter_; }

 private:
  SdbPoiMeshIter_t db_iter_;
};
