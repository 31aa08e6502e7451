#pragma once
// The meaning of the input and output option strings: the arguments that the
// FFmpeg command-line tool takes for one input and one output, reduced to
// what the recorder uses. Anything else is refused with a readable reason.

#include <string>
#include <utility>
#include <vector>

namespace quorvane::transcoder {

struct InputSpec {
  std::string format;  // -f; empty: FFmpeg guesses from the name
  // Options for the input format's private data, in the order given. Names
  // that come from -r/-s/-ar/-ac/-sample_fmt are marked `mapped`: they are
  // used only where the format has such an option, as the tool does.
  struct FormatOption {
    std::string name;
    std::string value;
    bool mapped = false;
  };
  std::vector<FormatOption> formatOptions;
  // Options of the format context itself (probesize, fpsprobesize, rtbufsize).
  std::vector<std::pair<std::string, std::string>> contextOptions;
};

struct OutputSpec {
  std::string videoCodec;    // -c:v
  std::string audioCodec;    // -c:a
  std::string videoBitrate;  // -b:v, e.g. "2000k"
  std::string audioBitrate;  // -b:a
  std::string pixelFormat;   // -pix_fmt
  std::string gop;           // -g
  std::string preset;        // -preset (encoder private option)
  std::string strict;        // -strict
  std::string filter;        // -vf
  int sampleRate = 0;        // -ar; 0: the input's
  int channels = 0;          // -ac; 0: the input's
};

// Both return an empty string on success, else the reason.
std::string ParseInputArgs(const std::vector<std::string>& args, InputSpec& spec);
std::string ParseOutputArgs(const std::vector<std::string>& args, OutputSpec& spec);

}  // namespace quorvane::transcoder
