#pragma once
// The error messages an input logs on its own format context while it opens,
// so that a failed open can say why in the transcoder's reason: the input's
// code alone says little ("Input/output error" for a camera that offers no
// format the program reads). FFmpeg has one log callback per process; the
// first OpenLog installs one that hands every message on to FFmpeg's default
// callback, which prints it as before. The program installs no callback of
// its own; one installed before the first open would be replaced, and one
// installed afterwards leaves the opens with their codes only.

#include <string>

namespace quorvane::transcoder {

class OpenLog {
 public:
  // Collects the messages logged on `context` (an AVFormatContext) from now
  // until the object goes.
  explicit OpenLog(const void* context);
  ~OpenLog();
  OpenLog(const OpenLog&) = delete;
  OpenLog& operator=(const OpenLog&) = delete;

  // The messages at error level or worse, in order, each without its final
  // newline, joined by "; "; empty when there were none.
  std::string Errors() const;

 private:
  friend struct OpenLogAccess;
  const void* context_;
  std::string errors_;  // under the registry's lock
};

}  // namespace quorvane::transcoder
