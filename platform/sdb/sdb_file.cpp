// Opening the files of a data directory that outside hands may have put
// there: only regular files are read. A FIFO would hold the opener until a
// writer came (and with it the database's lock); a directory or a device
// is no store either.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/sdb/sdb_internal.h"

namespace sdb {

const char* file_kind(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a directory";
    case S_IFIFO: return "a FIFO";
    case S_IFSOCK: return "a socket";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFLNK: return "a symbolic link";
    default: return "of an unknown kind";
  }
}

int open_regular(const std::string& path, std::string* why, bool* not_regular) {
  if (not_regular) *not_regular = false;
  // Non-blocking, so that opening a FIFO returns at once; no controlling
  // terminal from a device.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (why) *why = strerror(e);
    errno = e;
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    if (why) *why = strerror(e);
    errno = e;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    if (why) *why = std::string("not a regular file (") + file_kind(st.st_mode) + ")";
    if (not_regular) *not_regular = true;
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace sdb
