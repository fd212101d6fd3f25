// Region stores: one SQLite file per region. The blocks keep the packed
// layers exactly as the link protocol carries them, so file and wire share
// one format (and one gate: every layer read from a file goes through the
// same unpacker as one from a remote unit).
#include <errno.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/sdb/sdb_build.h"
#include "platform/sdb/sdb_internal.h"

namespace sdb {
namespace {

const char kSchema[] =
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value BLOB);"
    "CREATE TABLE blocks(mesh INTEGER, blk INTEGER, layer INTEGER, data BLOB, PRIMARY KEY(mesh, blk, layer));"
    "CREATE TABLE poi_meshes(key INTEGER PRIMARY KEY, data BLOB);"
    "CREATE TABLE piles(id INTEGER PRIMARY KEY, kind INTEGER, lon INTEGER, lat INTEGER, name TEXT,"
    " fast INTEGER, slow INTEGER);"
    "CREATE TABLE resources(id INTEGER PRIMARY KEY, data BLOB);"
    "CREATE TABLE tmc(key INTEGER PRIMARY KEY, state INTEGER);";

const int kFormat = 1;

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) s = nullptr;
  }
  ~Stmt() { sqlite3_finalize(s); }
  bool ok() const { return s != nullptr; }
};

bool blob_step(Stmt& st) {
  int rc = sqlite3_step(st.s);
  sqlite3_reset(st.s);
  sqlite3_clear_bindings(st.s);
  return rc == SQLITE_DONE;
}

std::string col_blob(sqlite3_stmt* s, int i) {
  const void* p = sqlite3_column_blob(s, i);
  int n = sqlite3_column_bytes(s, i);
  return p && n > 0 ? std::string((const char*)p, (size_t)n) : std::string();
}

// SQLite's message for the last failure on db, with the system's reason
// when it has one.
std::string db_error(sqlite3* db) {
  std::string m = db ? sqlite3_errmsg(db) : "out of memory";
  int se = db ? sqlite3_system_errno(db) : 0;
  if (se) m += std::string(" (") + strerror(se) + ")";
  return m;
}

void set_error(std::string* error, const std::string& m) {
  if (error) *error = m;
}

}  // namespace

int save_region(const RegionData& r, const std::string& path, std::string* error) {
  std::string tmp = path + ".tmp";
  unlink(tmp.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(tmp.c_str(), &db) != SQLITE_OK) {
    set_error(error, db_error(db));
    sqlite3_close(db);
    return -1;
  }
  bool ok = sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;", nullptr, nullptr, nullptr) ==
                SQLITE_OK &&
            sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
  if (ok) {
    Stmt m(db, "INSERT INTO meta VALUES(?, ?)");
    ok = m.ok();
    auto meta = [&](const char* k, const void* v, int n) {
      sqlite3_bind_text(m.s, 1, k, -1, SQLITE_STATIC);
      sqlite3_bind_blob(m.s, 2, v, n, SQLITE_STATIC);
      ok = ok && blob_step(m);
    };
    if (ok) {
      meta("format", &kFormat, 4);
      meta("name", r.name.data(), (int)r.name.size());
      meta("range", &r.range, (int)sizeof r.range);
    }
  }
  if (ok) {
    Stmt b(db, "INSERT INTO blocks VALUES(?, ?, ?, ?)");
    ok = b.ok();
    for (auto it = r.blocks.begin(); ok && it != r.blocks.end(); ++it)
      for (size_t l = 0; ok && l < it->second.size(); ++l) {
        sqlite3_bind_int64(b.s, 1, (sqlite3_int64)(it->first >> 16));
        sqlite3_bind_int(b.s, 2, (int)(it->first & 0xFFFF));
        sqlite3_bind_int(b.s, 3, (int)l);
        sqlite3_bind_blob(b.s, 4, it->second[l].data(), (int)it->second[l].size(), SQLITE_STATIC);
        ok = blob_step(b);
      }
  }
  if (ok) {
    Stmt p(db, "INSERT INTO poi_meshes VALUES(?, ?)");
    ok = p.ok();
    for (auto it = r.poi_meshes.begin(); ok && it != r.poi_meshes.end(); ++it) {
      sqlite3_bind_int64(p.s, 1, (sqlite3_int64)it->first);
      sqlite3_bind_blob(p.s, 2, it->second.data(), (int)it->second.size(), SQLITE_STATIC);
      ok = blob_step(p);
    }
  }
  if (ok) {
    Stmt p(db, "INSERT INTO piles VALUES(?, ?, ?, ?, ?, ?, ?)");
    ok = p.ok();
    for (auto it = r.piles.begin(); ok && it != r.piles.end(); ++it) {
      sqlite3_bind_int64(p.s, 1, it->id);
      sqlite3_bind_int64(p.s, 2, it->kind);
      sqlite3_bind_int(p.s, 3, it->pos.lon);
      sqlite3_bind_int(p.s, 4, it->pos.lat);
      sqlite3_bind_text(p.s, 5, it->name.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(p.s, 6, it->fast);
      sqlite3_bind_int(p.s, 7, it->slow);
      ok = blob_step(p);
    }
  }
  if (ok) {
    Stmt p(db, "INSERT INTO resources VALUES(?, ?)");
    ok = p.ok();
    for (auto it = r.resources.begin(); ok && it != r.resources.end(); ++it) {
      sqlite3_bind_int64(p.s, 1, it->first);
      sqlite3_bind_blob(p.s, 2, it->second.data(), (int)it->second.size(), SQLITE_STATIC);
      ok = blob_step(p);
    }
  }
  if (ok) {
    Stmt p(db, "INSERT INTO tmc VALUES(?, ?)");
    ok = p.ok();
    for (auto it = r.tmc.begin(); ok && it != r.tmc.end(); ++it) {
      sqlite3_bind_int64(p.s, 1, it->first);
      sqlite3_bind_int(p.s, 2, it->second);
      ok = blob_step(p);
    }
  }
  ok = ok && sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) set_error(error, db_error(db));
  if (sqlite3_close(db) != SQLITE_OK && ok) {
    set_error(error, "cannot close the store");
    ok = false;
  }
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    set_error(error, strerror(errno));
    ok = false;
  }
  if (!ok) {
    unlink(tmp.c_str());
    return -1;
  }
  return 0;
}

int load_region(const std::string& path, RegionData* r, std::string* error) {
  set_error(error, "");
  // Only a regular file is opened: SQLite would wait on a FIFO for ever.
  // A path that cannot be opened at all is left to SQLite to report.
  std::string why;
  bool not_regular = false;
  const int fd = open_regular(path, &why, &not_regular);
  if (fd >= 0) {
    close(fd);
  } else if (not_regular) {
    set_error(error, why);
    return -1;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    set_error(error, db_error(db));
    sqlite3_close(db);
    return -1;
  }
  RegionData out;
  bool ok = true, have_format = false;
  {
    Stmt m(db, "SELECT key, value FROM meta");
    ok = m.ok();
    while (ok && sqlite3_step(m.s) == SQLITE_ROW) {
      std::string k = (const char*)sqlite3_column_text(m.s, 0) ? (const char*)sqlite3_column_text(m.s, 0) : "";
      std::string v = col_blob(m.s, 1);
      if (k == "format") have_format = v.size() == 4 && memcmp(v.data(), &kFormat, 4) == 0;
      if (k == "name") out.name = v;
      if (k == "range" && v.size() == sizeof out.range) memcpy(&out.range, v.data(), sizeof out.range);
    }
  }
  if (!ok) set_error(error, db_error(db));
  if (ok && !have_format) set_error(error, "not a region store of this format");
  ok = ok && have_format;
  if (ok) {
    Stmt b(db, "SELECT mesh, blk, layer, data FROM blocks ORDER BY mesh, blk, layer");
    ok = b.ok();
    while (ok && sqlite3_step(b.s) == SQLITE_ROW) {
      uint64_t key = ((uint64_t)(uint32_t)sqlite3_column_int64(b.s, 0) << 16) | (uint16_t)sqlite3_column_int(b.s, 1);
      int layer = sqlite3_column_int(b.s, 2);
      if (layer < 0 || layer > 2) continue;
      auto& v = out.blocks[key];
      if (v.size() < 3) v.resize(3);
      v[(size_t)layer] = col_blob(b.s, 3);
    }
  }
  if (ok) {
    Stmt p(db, "SELECT key, data FROM poi_meshes");
    ok = p.ok();
    while (ok && sqlite3_step(p.s) == SQLITE_ROW)
      out.poi_meshes[(uint64_t)sqlite3_column_int64(p.s, 0)] = col_blob(p.s, 1);
  }
  if (ok) {
    Stmt p(db, "SELECT id, kind, lon, lat, name, fast, slow FROM piles ORDER BY id");
    ok = p.ok();
    while (ok && sqlite3_step(p.s) == SQLITE_ROW) {
      Pile pl;
      pl.id = (uint32_t)sqlite3_column_int64(p.s, 0);
      pl.kind = (uint32_t)sqlite3_column_int64(p.s, 1);
      pl.pos.lon = sqlite3_column_int(p.s, 2);
      pl.pos.lat = sqlite3_column_int(p.s, 3);
      const unsigned char* n = sqlite3_column_text(p.s, 4);
      pl.name = n ? (const char*)n : "";
      pl.fast = (uint16_t)sqlite3_column_int(p.s, 5);
      pl.slow = (uint16_t)sqlite3_column_int(p.s, 6);
      out.piles.push_back(pl);
    }
  }
  if (ok) {
    Stmt p(db, "SELECT id, data FROM resources");
    ok = p.ok();
    while (ok && sqlite3_step(p.s) == SQLITE_ROW)
      out.resources[(uint32_t)sqlite3_column_int64(p.s, 0)] = col_blob(p.s, 1);
  }
  if (ok) {
    Stmt p(db, "SELECT key, state FROM tmc");
    ok = p.ok();
    while (ok && sqlite3_step(p.s) == SQLITE_ROW)
      out.tmc[(uint32_t)sqlite3_column_int64(p.s, 0)] = (uint16_t)sqlite3_column_int(p.s, 1);
  }
  if (!ok && error && error->empty()) *error = db_error(db);
  sqlite3_close(db);
  if (!ok) return -1;
  *r = std::move(out);
  return 0;
}

}  // namespace sdb
