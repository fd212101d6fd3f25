// Region stores: one SQLite file per region. The blocks keep the packed
// layers exactly as the link protocol carries them, so file and wire share
// one format (and one gate: every layer read from a file goes through the
// same unpacker as one from a remote unit).
#include <dirent.h>
#include <errno.h>
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

namespace {

// Opens a store read-only; only a regular file is opened (SQLite would wait
// on a FIFO for ever). A path that cannot be opened at all is left to
// SQLite to report. nullptr with the reason in *error.
sqlite3* open_store(const std::string& path, std::string* error) {
  std::string why;
  bool not_regular = false;
  const int fd = open_regular(path, &why, &not_regular);
  if (fd >= 0) {
    // SQLite takes an empty file for an empty database.
    struct stat st;
    const bool empty = fstat(fd, &st) == 0 && st.st_size == 0;
    close(fd);
    if (empty) {
      set_error(error, "an empty file");
      return nullptr;
    }
  } else if (not_regular) {
    set_error(error, why);
    return nullptr;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    set_error(error, db_error(db));
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// Runs a query and hands every row to fn. False when the query could not
// be prepared or stopped before its end for any reason (a damaged page,
// a read error): a store is never taken in part. The reason, naming the
// table read, in *error.
template <typename Fn>
bool each_row(sqlite3* db, const char* table, const char* sql, std::string* error, Fn fn) {
  Stmt st(db, sql);
  int rc = st.ok() ? sqlite3_step(st.s) : SQLITE_ERROR;
  while (rc == SQLITE_ROW) {
    fn(st.s);
    rc = sqlite3_step(st.s);
  }
  if (rc == SQLITE_DONE) return true;
  set_error(error, std::string("reading ") + table + ": " + db_error(db));
  return false;
}

// SQLite's quick_check on an open store: 0 sound; 1 damaged, with its
// findings (at most max) in *damage; -1 when the check could not run
// (not a database at all), why in *error.
int quick_check(sqlite3* db, int max, std::vector<std::string>* damage, std::string* error) {
  // quick_check walks every page of every table and index (all but the
  // match of index to table rows).
  std::vector<std::string> found;
  std::string stopped;
  const std::string sql = "PRAGMA quick_check(" + std::to_string(max) + ")";
  const bool ran = each_row(db, "the whole store", sql.c_str(), &stopped, [&](sqlite3_stmt* s) {
    // A finding may span lines, headed by the database's name.
    const unsigned char* t = sqlite3_column_text(s, 0);
    const std::string text = t ? (const char*)t : "";
    for (size_t at = 0; at <= text.size();) {
      size_t eol = text.find('\n', at);
      if (eol == std::string::npos) eol = text.size();
      const std::string line = text.substr(at, eol - at);
      if (!line.empty() && line.compare(0, 3, "***") != 0) found.push_back(line);
      at = eol + 1;
    }
  });
  if (!ran) {
    if (sqlite3_errcode(db) == SQLITE_NOTADB) {
      set_error(error, db_error(db));
      return -1;
    }
    // A store so damaged that the check itself stops is damaged.
    *damage = {stopped};
    return 1;
  }
  if (found.size() == 1 && found[0] == "ok") return 0;
  *damage = found;
  return 1;
}

}  // namespace

int load_region(const std::string& path, RegionData* r, std::string* error) {
  set_error(error, "");
  sqlite3* db = open_store(path, error);
  if (!db) return -1;
  // A damaged page is found here even where the reads below would not
  // notice it (an index they do not use, the bytes of a value).
  std::vector<std::string> damage;
  const int checked = quick_check(db, 1, &damage, error);
  if (checked != 0) {
    if (checked > 0)
      set_error(error, "damaged (SQLite's quick_check: " + (damage.empty() ? std::string() : damage[0]) + ")");
    sqlite3_close(db);
    return -1;
  }
  RegionData out;
  bool have_format = false;
  bool ok = each_row(db, "meta", "SELECT key, value FROM meta", error, [&](sqlite3_stmt* s) {
    const unsigned char* kt = sqlite3_column_text(s, 0);
    const std::string k = kt ? (const char*)kt : "";
    const std::string v = col_blob(s, 1);
    if (k == "format") have_format = v.size() == 4 && memcmp(v.data(), &kFormat, 4) == 0;
    if (k == "name") out.name = v;
    if (k == "range" && v.size() == sizeof out.range) memcpy(&out.range, v.data(), sizeof out.range);
  });
  if (ok && !have_format) {
    set_error(error, "not a region store of this format");
    ok = false;
  }
  ok = ok && each_row(db, "blocks", "SELECT mesh, blk, layer, data FROM blocks ORDER BY mesh, blk, layer", error,
                      [&](sqlite3_stmt* s) {
                        const uint64_t key = ((uint64_t)(uint32_t)sqlite3_column_int64(s, 0) << 16) |
                                             (uint16_t)sqlite3_column_int(s, 1);
                        const int layer = sqlite3_column_int(s, 2);
                        if (layer < 0 || layer > 2) return;
                        auto& v = out.blocks[key];
                        if (v.size() < 3) v.resize(3);
                        v[(size_t)layer] = col_blob(s, 3);
                      });
  ok = ok && each_row(db, "poi_meshes", "SELECT key, data FROM poi_meshes", error, [&](sqlite3_stmt* s) {
    out.poi_meshes[(uint64_t)sqlite3_column_int64(s, 0)] = col_blob(s, 1);
  });
  ok = ok && each_row(db, "piles", "SELECT id, kind, lon, lat, name, fast, slow FROM piles ORDER BY id", error,
                      [&](sqlite3_stmt* s) {
                        Pile pl;
                        pl.id = (uint32_t)sqlite3_column_int64(s, 0);
                        pl.kind = (uint32_t)sqlite3_column_int64(s, 1);
                        pl.pos.lon = sqlite3_column_int(s, 2);
                        pl.pos.lat = sqlite3_column_int(s, 3);
                        const unsigned char* n = sqlite3_column_text(s, 4);
                        pl.name = n ? (const char*)n : "";
                        pl.fast = (uint16_t)sqlite3_column_int(s, 5);
                        pl.slow = (uint16_t)sqlite3_column_int(s, 6);
                        out.piles.push_back(pl);
                      });
  ok = ok && each_row(db, "resources", "SELECT id, data FROM resources", error, [&](sqlite3_stmt* s) {
    out.resources[(uint32_t)sqlite3_column_int64(s, 0)] = col_blob(s, 1);
  });
  ok = ok && each_row(db, "tmc", "SELECT key, state FROM tmc", error, [&](sqlite3_stmt* s) {
    out.tmc[(uint32_t)sqlite3_column_int64(s, 0)] = (uint16_t)sqlite3_column_int(s, 1);
  });
  sqlite3_close(db);
  if (!ok) return -1;
  *r = std::move(out);
  return 0;
}

int check_store(const std::string& path, std::vector<std::string>* damage, std::string* error) {
  set_error(error, "");
  damage->clear();
  sqlite3* db = open_store(path, error);
  if (!db) return -1;
  const int rc = quick_check(db, 20, damage, error);
  sqlite3_close(db);
  return rc;
}

std::vector<std::string> region_candidates(const std::string& dir, const char* want) {
  std::vector<std::string> out;
  if (want && *want) {
    std::string p = dir + "/" + want;
    if (p.size() < 6 || p.compare(p.size() - 6, 6, ".mapdb") != 0) p += ".mapdb";
    out.push_back(p);
    return out;
  }
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 6 && n.compare(n.size() - 6, 6, ".mapdb") == 0) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) out.push_back(dir + "/" + n);
  return out;
}

std::string read_first_region(const std::vector<std::string>& stores, RegionData* r,
                              const std::function<void(const std::string&, const std::string&)>& skipped) {
  for (const std::string& path : stores) {
    RegionData got;
    std::string why;
    if (load_region(path, &got, &why) == 0) {
      *r = std::move(got);
      return path;
    }
    if (skipped) skipped(path, why);
  }
  return std::string();
}

}  // namespace sdb
