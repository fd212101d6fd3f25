// The user-data store: small values by (area, key), kept in one file of the
// data directory, which several processes may share (a terminal and a
// service unit on one machine).
//
// Every write replaces the file atomically: under an advisory lock on
// "userdata.lock" the writer reads the file as it is now, changes its value,
// writes the whole store to a temporary file of its own, flushes it and
// renames it over the old one. So no writer loses another's value, and a
// crash at any point leaves either the old or the new settings. Readers
// take no lock: a rename is atomic, and every read looks at the file as it
// is then. A file that fails its checks reads as empty, with one message.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sdb/sdb.h"
#include "platform/sdb/sdb_internal.h"
#include "platform/sdb/sdb_test_control.h"

namespace {

const char kMagic[4] = {'W', 'M', 'U', 'D'};
const uint32_t kVersion = 1;
const size_t kMaxFile = 16u << 20;
const int32_t kMaxValue = 1 << 20;

using Values = std::map<std::pair<int32_t, std::string>, std::string>;

struct Store {
  // Serialises this process's callers; other processes are kept out of a
  // write by the lock file.
  std::mutex mtx;
  // Guarded by mtx.
  std::string path;      // of the file the values below came from
  bool have_bytes = false;
  std::string bytes;     // the file's bytes as last read or written
  Values values;
  std::string unreadable;  // why the file could not be read last time, said once
  uint32_t next_tmp = 0;
  int fail_before_rename = 0;
};

Store& store() {
  static Store* s = new Store;
  return *s;
}

uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void put_u32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back((char)((v >> (8 * i)) & 0xFF));
}

bool get_u32(const std::string& s, size_t* off, uint32_t* v) {
  if (s.size() < 4 || *off > s.size() - 4) return false;
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) r |= (uint32_t)(uint8_t)s[*off + (size_t)i] << (8 * i);
  *off += 4;
  *v = r;
  return true;
}

bool parse(const std::string& data, Values* out) {
  if (data.size() < 16 || memcmp(data.data(), kMagic, 4) != 0) return false;
  uint32_t stored_crc = 0;
  size_t crc_off = data.size() - 4;
  if (!get_u32(data, &crc_off, &stored_crc)) return false;
  if (crc32((const uint8_t*)data.data(), data.size() - 4) != stored_crc) return false;
  size_t off = 4;
  uint32_t version = 0, count = 0;
  if (!get_u32(data, &off, &version) || version != kVersion) return false;
  if (!get_u32(data, &off, &count)) return false;
  size_t end = data.size() - 4;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t area = 0, klen = 0, vlen = 0;
    if (!get_u32(data, &off, &area) || !get_u32(data, &off, &klen)) return false;
    if (klen > end - off) return false;
    std::string key = data.substr(off, klen);
    off += klen;
    if (!get_u32(data, &off, &vlen) || vlen > end - off) return false;
    (*out)[{(int32_t)area, key}] = data.substr(off, vlen);
    off += vlen;
  }
  return off == end;
}

std::string serialise(const Values& values) {
  std::string s(kMagic, 4);
  put_u32(s, kVersion);
  put_u32(s, (uint32_t)values.size());
  for (const auto& kv : values) {
    put_u32(s, (uint32_t)kv.first.first);
    put_u32(s, (uint32_t)kv.first.second.size());
    s += kv.first.second;
    put_u32(s, (uint32_t)kv.second.size());
    s += kv.second;
  }
  put_u32(s, crc32((const uint8_t*)s.data(), s.size()));
  return s;
}

bool write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += (size_t)n;
  }
  return true;
}

// Reads the whole file into *data: 1 read, 0 absent, -1 failed (the reason
// in *why). Only a regular file is read: a FIFO there would hold every
// reader and writer, a directory is no store.
int read_file(const std::string& path, std::string* data, std::string* why) {
  int fd = sdb::open_regular(path, why);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      *why = strerror(e);
      return -1;
    }
    if (n == 0) break;
    data->append(buf, (size_t)n);
    if (data->size() > kMaxFile) break;  // too large to be ours: corrupt
  }
  close(fd);
  return 1;
}

// Brings the values up to the file as it is now. The file is parsed again
// only when its bytes changed, so a corrupt file is reported once.
// REQUIRES: st.mtx held.
void refresh_locked(Store& st) {
  const std::string path = sdb::data_dir() + "/userdata.bin";
  if (path != st.path) {
    st.path = path;
    st.have_bytes = false;
    st.values.clear();
    st.unreadable.clear();
  }
  std::string data, why;
  int rc = read_file(path, &data, &why);
  if (rc < 0) {
    // Said once until the file reads again (or fails for another reason).
    if (why != st.unreadable) fprintf(stderr, "sdb: cannot read user data file %s: %s\n", path.c_str(), why.c_str());
    st.unreadable = why;
    return;  // keep what was read before
  }
  st.unreadable.clear();
  if (rc == 0) {  // no settings (yet)
    st.have_bytes = false;
    st.values.clear();
    return;
  }
  if (st.have_bytes && data == st.bytes) return;
  st.have_bytes = true;
  st.bytes = data;
  st.values.clear();
  Values values;
  if (data.size() > kMaxFile || !parse(data, &values)) {
    fprintf(stderr, "sdb: user data file %s is corrupt; settings start empty\n", path.c_str());
    return;
  }
  st.values.swap(values);
}

// Holds the advisory lock of the data directory's user-data store.
class FileLock {
 public:
  explicit FileLock(const std::string& dir) {
    const std::string p = dir + "/userdata.lock";
    fd_ = open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      fprintf(stderr, "sdb: cannot open lock file %s: %s\n", p.c_str(), strerror(errno));
      return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      fprintf(stderr, "sdb: cannot lock %s: %s\n", p.c_str(), strerror(errno));
      close(fd_);
      fd_ = -1;
      return;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Removes the temporary files that writers left when they died before
// their rename. REQUIRES: the lock file held (no live writer has one).
void remove_stale_temporaries(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = readdir(d))
    if (strncmp(e->d_name, "userdata.bin.tmp.", 17) == 0) stale.push_back(dir + "/" + e->d_name);
  closedir(d);
  for (const std::string& p : stale) unlink(p.c_str());
}

// Stores one value: under the lock file, the file as it is now with the
// value changed is written whole to a temporary file of this writer's,
// flushed and renamed over the old one, and the directory flushed.
// REQUIRES: st.mtx held.
int put_locked(Store& st, const std::pair<int32_t, std::string>& key, const std::string& value, bool flush) {
  const std::string dir = sdb::data_dir();
  for (size_t i = 1; i <= dir.size(); ++i)  // mkdir -p
    if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0755);
  FileLock lock(dir);
  if (!lock.held()) return -1;
  refresh_locked(st);
  auto it = st.values.find(key);
  if (it != st.values.end() && it->second == value) return 0;
  Values next = st.values;
  next[key] = value;
  const std::string bytes = serialise(next);
  remove_stale_temporaries(dir);
  const std::string tmp = st.path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(st.next_tmp++);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    fprintf(stderr, "sdb: cannot write user data file %s: %s\n", tmp.c_str(), strerror(errno));
    return -1;
  }
  bool ok = write_all(fd, bytes);
  if (ok && flush) ok = fsync(fd) == 0;
  int e = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    fprintf(stderr, "sdb: cannot write user data file %s: %s\n", tmp.c_str(), strerror(e));
    unlink(tmp.c_str());
    return -1;
  }
  if (st.fail_before_rename) return 0;  // test: the process "dies" here
  if (rename(tmp.c_str(), st.path.c_str()) != 0) {
    fprintf(stderr, "sdb: cannot replace user data file %s: %s\n", st.path.c_str(), strerror(errno));
    unlink(tmp.c_str());
    return -1;
  }
  if (flush) {
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      fsync(dfd);
      close(dfd);
    }
  }
  st.values.swap(next);
  st.bytes = bytes;
  st.have_bytes = true;
  return 0;
}

}  // namespace

namespace sdb {
// Forgets the loaded settings; the next call reads the file again.
void userdata_reset() {
  Store& st = store();
  std::lock_guard<std::mutex> g(st.mtx);
  st.path.clear();
  st.have_bytes = false;
  st.values.clear();
}
}  // namespace sdb

extern "C" {

void sdb_test_ud_fail_before_rename(int on) {
  Store& st = store();
  std::lock_guard<std::mutex> g(st.mtx);
  st.fail_before_rename = on;
}

int sdb_ud_single_get(int32_t area, const char* key, void* buffer, int32_t size) {
  if (!key || !buffer || size < 0) return -1;
  Store& st = store();
  std::lock_guard<std::mutex> g(st.mtx);
  refresh_locked(st);
  auto it = st.values.find({area, std::string(key)});
  if (it == st.values.end()) return -1;
  size_t n = it->second.size() < (size_t)size ? it->second.size() : (size_t)size;
  memcpy(buffer, it->second.data(), n);
  return 0;
}

int sdb_ud_single_put(int32_t area, const char* key, const void* buffer, int32_t size, int32_t flush) {
  if (!key || (!buffer && size > 0) || size < 0 || size > kMaxValue) return -1;
  Store& st = store();
  std::lock_guard<std::mutex> g(st.mtx);
  return put_locked(st, std::make_pair(area, std::string(key)), size ? std::string((const char*)buffer, (size_t)size) : std::string(),
                    flush != 0);
}

int sdb_ud_has_disp_poi(void) {
  int32_t v = 1;
  if (sdb_ud_single_get(2, "sdb_disp_poi", &v, 4) != 0) return 1;
  return v != 0;
}

int sdb_ud_set_disp_poi(int32_t show) {
  int32_t v = show != 0;
  return sdb_ud_single_put(2, "sdb_disp_poi", &v, 4, 1);
}

}  // extern "C"
