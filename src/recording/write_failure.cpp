#include "recording/write_failure.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

namespace quorvane::recording {

std::string WriteFailureText(int averror) {
  switch (AVUNERROR(averror)) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFullMessage;
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case EIO:
    case ESTALE:
      return kSaveFolderGoneMessage;
    case EROFS:
    case EACCES:
    case EPERM:
      return kSaveFolderReadOnlyMessage;
    default:
      break;
  }
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, text, sizeof text);
  return std::string("无法写入文件（") + text + "）。";
}

}  // namespace quorvane::recording
