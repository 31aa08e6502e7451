/*
 * Sorts a failed write's error code by cause into a fixed message, or one that carries FFmpeg's
 * description.
 */
#include "recording/write_failure.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

namespace quorvane::recording {

UserText WriteFailure(int averror) {
  // The cases name positive errno values, so the negative code is turned back first; FFmpeg's own
  // tag codes match none and reach the default.
  switch (AVUNERROR(averror)) {
    case ENOSPC:
#ifdef EDQUOT  // no disk quotas in Windows' C runtime
    case EDQUOT:
#endif
    // A file at its size limit is also reported as a full disk.
    case EFBIG:
      return {kDiskFullMessage, {}};
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case EIO:
#ifdef ESTALE  // nor network file handles
    case ESTALE:
#endif
      return {kSaveFolderGoneMessage, {}};
    case EROFS:
    case EACCES:
    case EPERM:
      return {kSaveFolderReadOnlyMessage, {}};
    default:
      break;
  }
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, text, sizeof text);
  return {kWriteFailedMessage, text};
}

std::string WriteFailureText(int averror) { return Spelled(WriteFailure(averror)); }

}  // namespace quorvane::recording
