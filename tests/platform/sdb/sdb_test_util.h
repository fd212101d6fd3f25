// Shared helpers of the map database tests.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/sdb/sdb.h"

// A fresh data directory for one test; the database is opened on it.
class SdbTempDir {
 public:
  SdbTempDir() {
    char tmpl[] = "/tmp/sdb_test_XXXXXX";
    const char* d = mkdtemp(tmpl);
    path_ = d ? d : "/tmp";
    sdb_open(path_.c_str());
  }
  ~SdbTempDir() {
    sdb_close();
    std::string cmd = "rm -rf '" + path_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
