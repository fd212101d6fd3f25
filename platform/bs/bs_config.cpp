// Integer settings: "KEY=value" lines of the file named by WM_CONFIG, then
// an environment variable of the key's name.
//
// A value is a decimal integer that fits an int (an optional sign, digits,
// blanks around; "010" is ten). Any other value of the key asked for is
// refused with one message on stderr and the next source is tried. The
// settings file is read only when it is a regular file: opened without
// blocking, so a FIFO or a device named by mistake never stalls the caller.
// A file that cannot be used is reported once per process.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/bs/bs.h"

namespace {

enum class Value { kOk, kNotDecimal, kTooLarge };

Value parse_decimal(const std::string& s, int* out) {
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) i = 1;
  if (i == s.size()) return Value::kNotDecimal;
  int64_t v = 0;
  bool too_large = false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return Value::kNotDecimal;
    if (!too_large) {
      v = v * 10 + (s[i] - '0');
      too_large = v > (int64_t)INT32_MAX + 1;
    }
  }
  if (negative) v = -v;
  if (too_large || v < INT32_MIN || v > INT32_MAX) return Value::kTooLarge;
  *out = (int)v;
  return Value::kOk;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// A value as it may be printed: at most 40 bytes, others than printable
// ASCII as \xNN.
std::string printable(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size() && i < 40; ++i) {
    const unsigned char c = (unsigned char)s[i];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back((char)c);
    } else {
      char b[5];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    }
  }
  if (s.size() > 40) out += "...";
  return out;
}

// Parses a value of key found at `where`; false (with the message) when it
// is refused.
bool take(const char* key, const std::string& raw, const std::string& where, int* out) {
  const std::string v = trim(raw);
  switch (parse_decimal(v, out)) {
    case Value::kOk:
      return true;
    case Value::kNotDecimal:
      std::fprintf(stderr, "bs: setting %s=\"%s\" (%s) is not a decimal integer; ignored\n", key,
                   printable(v).c_str(), where.c_str());
      return false;
    case Value::kTooLarge:
      std::fprintf(stderr, "bs: setting %s=%s (%s) does not fit an int; ignored\n", key, printable(v).c_str(),
                   where.c_str());
      return false;
  }
  return false;
}

// Reports a problem with the settings file once per process and path.
void report_file_once(const std::string& path, const std::string& why) {
  static std::mutex m;
  static std::set<std::string>* seen = new std::set<std::string>;
  std::lock_guard<std::mutex> g(m);
  if (!seen->insert(path).second) return;
  std::fprintf(stderr, "bs: settings file WM_CONFIG=%s %s; not read\n", printable(path).c_str(), why.c_str());
}

// The settings file's contents; false when it cannot be used.
bool read_settings_file(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    report_file_once(path, std::string("cannot be opened: ") + std::strerror(errno));
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    report_file_once(path, "is not a regular file");
    return false;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      close(fd);
      report_file_once(path, std::string("cannot be read: ") + std::strerror(e));
      return false;
    }
    if (n == 0) break;
    text->append(buf, (size_t)n);
  }
  close(fd);
  return true;
}

}  // namespace

extern "C" int bs_get_config_int(const char* key, int* value) {
  if (!key || !value) return -1;
  if (const char* path = std::getenv("WM_CONFIG")) {
    std::string text;
    if (*path && read_settings_file(path, &text)) {
      size_t start = 0;
      for (int line_no = 1; start < text.size(); ++line_no) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        const size_t eq = line.find('=');
        if (eq == std::string::npos || trim(line.substr(0, eq)) != key) continue;
        int v;
        if (take(key, line.substr(eq + 1), "WM_CONFIG " + printable(path) + " line " + std::to_string(line_no), &v)) {
          *value = v;
          return 0;
        }
      }
    }
  }
  if (const char* env = std::getenv(key)) {
    int v;
    if (take(key, env, "environment", &v)) {
      *value = v;
      return 0;
    }
  }
  return -1;
}
