// Shared helpers of the map database tests.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/sdb/sdb.h"
#include "tests/support/map_data_dir.h"

// A fresh data directory for one test; the database is opened on it.
class SdbTempDir : public test_support::MapDataDir {
 public:
  SdbTempDir() : MapDataDir("sdb_test") {}
};
