/*
 * Turns errno values into short texts, with closely related errors sharing one. An IoError gets
 * its text through class_text, which takes out the 0 of a write that accepted nothing before the
 * errno table is consulted.
 */
#include "platform/core/fs_error.h"

#include <cerrno>

namespace zonte {

bool IoError::not_found() const { return code == ENOENT; }

std::string IoError::class_text() const {
  // Checked here because 0 is no errno; the table would call it uncategorized.
  if (code == 0) return "write zero";
  return errno_class_text(code);
}

std::string errno_class_text(int code) {
  switch (code) {
    case ENOENT: return "entity not found";
    case EACCES:
    case EPERM: return "permission denied";
    case EEXIST: return "entity already exists";
    case ENOSPC: return "no storage space";
    case EROFS: return "read-only filesystem or storage medium";
    case ENAMETOOLONG:
    case EILSEQ: return "invalid filename";
    case EFBIG: return "file too large";
    case EDQUOT: return "quota exceeded";
    case EBUSY:
    case ETXTBSY: return "resource busy";
    case EINTR: return "operation interrupted";
    case ENOTDIR: return "not a directory";
    case EISDIR: return "is a directory";
    case ENOTEMPTY: return "directory not empty";
    case ELOOP: return "filesystem loop or indirection limit";
    case EXDEV: return "cross-device link or rename";
    case EINVAL: return "invalid input parameter";
    // Has a text of its own, so an I/O error differs from a code the table does not know.
    case EIO: return "other error";
    case ENOMEM: return "out of memory";
    case EAGAIN: return "operation would block";
    case ETIMEDOUT: return "timed out";
    case EMLINK: return "too many links";
    case ENOSYS:
    case EOPNOTSUPP: return "unsupported";
    case ESTALE: return "stale network file handle";
    default: return "uncategorized error";
  }
}

}  // namespace zonte
