// Fuzzes the OpenStreetMap import with XML files: a file is read into a
// region builder and its blocks are built. Nothing may crash, and every
// block the builder writes must be one the unpacker accepts.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "platform/sdb/sdb_build.h"
#include "tools/mapdb/osm_import.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The blocks are checked without a region store: the built-in region is
  // the one open.
  setenv("WM_MAP_DATA_DIR", "/nonexistent-mapdb-fuzz", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sdb::RegionBuilder b("fuzz");
  b.skip_builtin_resources();
  // A smaller budget than an import's keeps a world-spanning feature fast
  // and reaches the leaving-out path too.
  b.set_max_meshes_per_feature(4096);
  std::string err;
  if (mapdb::import_osm_buffer(reinterpret_cast<const char*>(data), size, "osm", &b, nullptr, &err) != 0) return 0;
  const sdb::RegionData r = b.build();
  const std::vector<sdb::RefusedBlock> refused = sdb::check_blocks(r);
  if (!refused.empty()) {
    fprintf(stderr, "built %s, refused by the unpacker at layer %zu: %s\n", sdb::block_name(refused[0].id).c_str(),
            refused[0].layer, sdb::unpack_reason(refused[0].reason));
    abort();
  }
  return 0;
}
