/*
 * Turns already split arguments into the fields of an input or output spec. ForEachPair walks the
 * names and values and hands each pair to a lambda that stores it; the first refusal ends the
 * walk, and its reason goes back to the caller. Pairs before the refused one have been stored by
 * then, so a spec is complete only when the reason is empty.
 */
#include "transcoder/option_spec.h"

#include <charconv>
#include <map>

namespace quorvane::transcoder {

namespace {

// Reads "-name value" pairs; calls `take` for each. Stops at the first
// failure, whose reason it returns.
template <typename Take>
std::string ForEachPair(const std::vector<std::string>& args, Take take) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // A lone "-" is refused too, as it names nothing.
    if (name.size() < 2 || name[0] != '-') {
      return "unexpected argument \"" + name + "\" (an option name was expected)";
    }
    if (i + 1 >= args.size()) {
      return "missing value for option \"" + name + "\"";
    }
    // The value is taken as it stands, even with a leading dash: "-g -1" passes "g" and "-1". The
    // step below then skips it.
    std::string reason = take(name.substr(1), args[i + 1]);
    if (!reason.empty()) return reason;
    ++i;
  }
  return {};
}

// The whole text must be a number: "48000" passes, while "48k", "+2", "0", an empty text and a
// number too large for an int fail. `out` changes only on success.
bool ParsePositiveInt(const std::string& text, int& out) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return false;
  out = value;
  return true;
}

}  // namespace

std::string ParseInputArgs(const std::vector<std::string>& args, InputSpec& spec) {
  static const std::map<std::string, std::string> kMapped = {{"r", "framerate"},
                                                             {"s", "video_size"},
                                                             {"ar", "sample_rate"},
                                                             {"ac", "channels"},
                                                             {"sample_fmt", "sample_fmt"}};
  return ForEachPair(args, [&](const std::string& name, const std::string& value) -> std::string {
    if (name == "f") {
      spec.format = value;
    } else if (name == "probesize" || name == "fpsprobesize" || name == "rtbufsize") {
      spec.contextOptions.emplace_back(name, value);
    } else if (auto it = kMapped.find(name); it != kMapped.end()) {
      // Stored under the format's name for it: "-r 30" becomes framerate=30.
      spec.formatOptions.push_back({it->second, value, true});
    } else {
      // Checked against the input format's own options once it is known.
      spec.formatOptions.push_back({name, value, false});
    }
    return {};
  });
}

std::string ParseOutputArgs(const std::vector<std::string>& args, OutputSpec& spec) {
  return ForEachPair(args, [&](const std::string& name, const std::string& value) -> std::string {
    if (name == "c:v" || name == "vcodec" || name == "codec:v") {
      // A repeated option overwrites the earlier value, so the last one counts.
      spec.videoCodec = value;
    } else if (name == "c:a" || name == "acodec" || name == "codec:a") {
      spec.audioCodec = value;
    } else if (name == "b:v") {
      spec.videoBitrate = value;
    } else if (name == "b:a") {
      spec.audioBitrate = value;
    } else if (name == "pix_fmt") {
      spec.pixelFormat = value;
    } else if (name == "g") {
      spec.gop = value;
    } else if (name == "preset") {
      spec.preset = value;
    } else if (name == "strict") {
      spec.strict = value;
    } else if (name == "vf" || name == "filter:v") {
      spec.filter = value;
    } else if (name == "ar") {
      if (!ParsePositiveInt(value, spec.sampleRate)) return "invalid sample rate \"" + value + "\"";
    } else if (name == "ac") {
      if (!ParsePositiveInt(value, spec.channels)) return "invalid channel count \"" + value + "\"";
    } else {
      return "unrecognized output option \"-" + name + "\"";
    }
    return {};
  });
}

}  // namespace quorvane::transcoder
