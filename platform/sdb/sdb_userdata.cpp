// The user-data store: small values by (area, key), kept in one file of the
// data directory. Every write replaces the file atomically: the new
// contents go to a temporary file, which is flushed to disk and renamed over
// the old one, so a crash at any point leaves either the old or the new
// settings. A file that fails its checks reads as empty, with one message.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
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

struct Store {
  std::mutex mtx;
  bool loaded = false;
  std::string path;
  std::map<std::pair<int32_t, std::string>, std::string> values;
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

bool parse(const std::string& data, std::map<std::pair<int32_t, std::string>, std::string>* out) {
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

std::string serialise(const std::map<std::pair<int32_t, std::string>, std::string>& values) {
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

void load_locked(Store& st) {
  if (st.loaded) return;
  st.loaded = true;
  st.values.clear();
  st.path = std::string(sdb_data_dir()) + "/userdata.bin";
  FILE* f = fopen(st.path.c_str(), "rb");
  if (!f) return;  // no settings yet
  std::string data;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && data.size() <= kMaxFile) data.append(buf, n);
  fclose(f);
  std::map<std::pair<int32_t, std::string>, std::string> values;
  if (data.size() > kMaxFile || !parse(data, &values)) {
    fprintf(stderr, "sdb: user data file %s is corrupt; settings start empty\n", st.path.c_str());
    return;
  }
  st.values.swap(values);
}

// Writes the whole store: temporary file, flush, rename, flush the directory.
int save_locked(Store& st, bool flush) {
  std::string dir = sdb_data_dir();
  for (size_t i = 1; i <= dir.size(); ++i)  // mkdir -p
    if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0755);
  std::string tmp = st.path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  bool ok = write_all(fd, serialise(st.values));
  if (ok && flush) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(tmp.c_str());
    return -1;
  }
  if (st.fail_before_rename) return 0;  // test: the process "dies" here
  if (rename(tmp.c_str(), st.path.c_str()) != 0) {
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
  return 0;
}

}  // namespace

namespace sdb {
// Forgets the loaded settings; the next call reads the file again.
void userdata_reset() {
  Store& st = store();
  std::lock_guard<std::mutex> g(st.mtx);
  st.loaded = false;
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
  load_locked(st);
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
  load_locked(st);
  std::string v((const char*)buffer, (size_t)size);
  auto k = std::make_pair(area, std::string(key));
  auto it = st.values.find(k);
  if (it != st.values.end() && it->second == v) return 0;
  st.values[k] = v;
  return save_locked(st, flush != 0);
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
