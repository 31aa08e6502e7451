/*
 * Turns the recording choices into transcoder input and output option strings, and starts the
 * recording with them. BuildRecordingCommand picks the camera or screen input, then adds codecs,
 * bit rates and an optional watermark filter. A watermark that cannot be used yields an empty
 * option, so recording goes on without it. StartRecording clears the encoder, adds the input,
 * finds a free file name and starts; each failing step reports the encoder's message and returns
 * false.
 */
#include "recording/command_builder.h"

#include "recording/choices.h"
#include "recording/recording_control.h"

#include "platform/utf8_path.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace quorvane::recording {

namespace {

// How many numbered names a recording tries when its own is taken.
constexpr int kMaxFileNumber = 1000;

bool FileExists(const std::string& path) {
  // The error code overload keeps an unreadable path from throwing; it simply counts as no file.
  // Directories are refused as well.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(platform::Utf8Path(path), ec);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Puts a backslash before every character of `specials` and every blank.
std::string BackslashEscape(std::string_view text, std::string_view specials) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (specials.find(c) != std::string_view::npos || IsBlank(c)) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// Decodes the first picture of `path` as a PNG; false when that fails in any way.
bool LoadPngSize(const std::string& path, int& width, int& height) {
  AVFormatContext* fmt = nullptr;
  // On failure avformat_open_input leaves no context behind, so returning at once leaks nothing.
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = false;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (pkt && frame && fmt->nb_streams >= 1 && fmt->streams[0]->codecpar->codec_id == AV_CODEC_ID_PNG) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (dec && avcodec_parameters_to_context(dec, fmt->streams[0]->codecpar) >= 0 &&
        avcodec_open2(dec, codec, nullptr) >= 0 && av_read_frame(fmt, pkt) >= 0 &&
        avcodec_send_packet(dec, pkt) >= 0) {
      // A null packet starts draining, so a decoder that holds its picture back for more input
      // still delivers it.
      avcodec_send_packet(dec, nullptr);
      if (avcodec_receive_frame(dec, frame) >= 0 && frame->width > 0 && frame->height > 0) {
        width = frame->width;
        height = frame->height;
        ok = true;
      }
    }
  }
  // Every path after opening ends here; these calls accept null pointers, so partly finished
  // set-ups need no separate handling.
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  return ok;
}

}  // namespace

std::string AacEncoderName() {
  for (const char* name : {"libfdk_aac", "libaacplus", "libfaac", "libvo_aacenc"}) {
    if (avcodec_find_encoder_by_name(name)) return name;
  }
  // The name carries an extra option because callers paste it into the option string right after
  // -c:a.
  return "aac -strict experimental";
}

std::string AudioCodecName(const std::string& outputExt) {
  // Anything else records as the first container.
  const ContainerChoice* c = FindContainer(outputExt);
  if (c == nullptr) c = &kContainers[0];
  return c->audioCodec.empty() ? AacEncoderName() : std::string(c->audioCodec);
}

std::string VideoCodecName(const std::string& outputExt) {
  const ContainerChoice* c = FindContainer(outputExt);
  // The same fallback as in AudioCodecName, so an unknown extension gets both codecs from one
  // container.
  if (c == nullptr) c = &kContainers[0];
  return std::string(c->videoCodec);
}

std::string EscapeFilterGraphValue(const std::string& path) {
  // First as the value of the movie filter's option (where ':' separates
  // options and '=' a name from its value), then as text of the graph
  // (where brackets name pads, ',' and ';' separate filters).
  std::string optionValue = BackslashEscape(path, "\\':=");
  // The second pass also escapes the backslashes of the first. "C:/a" becomes "C\:/a" and then
  // "C\\:/a"; a blank ends up behind three backslashes.
  return BackslashEscape(optionValue, "\\'[],;");
}

// Wraps the text in double quotes so that it is read back as one argument. Backslashes are doubled
// only in front of a quote: a\b stays as it is, while a\"b becomes a\\\"b inside the quotes.
std::string QuoteArgument(const std::string& text) {
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++slashes;
      out.push_back(c);
      continue;
    }
    if (c == '"') {
      out.append(slashes + 1, '\\');  // double the run, then escape the quote
    }
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes, '\\');  // a run before the closing quote is doubled too
  out.push_back('"');
  return out;
}

std::string WatermarkFilterOption(const std::string& pngPath, int32_t captureWidth, int32_t captureHeight,
                                  int32_t captureMode) {
  if (!FileExists(pngPath)) return {};
  int w = 0;
  int h = 0;
  if (!LoadPngSize(pngPath, w, h)) return {};
  if (captureMode == kCaptureFullScreen || captureMode == kCaptureRegion) {
    // Screen captures take a watermark only if it fits in a quarter of the picture with 8 pixels
    // to spare each way: at 640 x 480 the largest is 311 x 231. The 64-bit sums cannot overflow on
    // a huge picture.
    if (!(int64_t{w} + 8 < captureWidth / 2 && int64_t{h} + 8 < captureHeight / 2)) return {};
  }
  // The overlay sits 10 pixels from the right edge and 10 from the top. The finished option begins
  // with a blank because it is appended to others.
  std::string graph = "movie=" + EscapeFilterGraphValue(pngPath) + " [watermark]" + "; [in] " +
                      "[watermark] overlay=main_w-overlay_w-10:10" + " [out]";
  return " -vf " + QuoteArgument(graph);
}

// The extension plays no part in the check: WatermarkFilterOption opens the file and uses it only
// if its first stream decodes as PNG.
std::string DefaultWatermarkFile(const std::string& appDir) { return appDir + "/Libs/SoundTrack.dll"; }

RecordingCommand BuildRecordingCommand(const SharedState& state, const PauseFlag* pauseFlag, int32_t left,
                                       int32_t top, int32_t width, int32_t height) {
  RecordingCommand cmd;
  cmd.Input.Reset();
  cmd.Output.Reset();
  const bool camera = state.CaptureMode == kCaptureCamera;
  // Index 0 or below means no sound device. The screen input counts from 0, so index 1 becomes
  // audio=0 there, while the camera branch looks the name up in AudioDevices with the index
  // unchanged.
  const bool device = state.AudioDeviceIndex > 0;
  // The camera input records one sound source only.
  const bool system = state.SystemSound && !camera;
  const bool sound = device || system;
  auto audioEntry = [&]() -> std::string {
    if (state.AudioDeviceIndex >= 0 &&
        static_cast<size_t>(state.AudioDeviceIndex) < state.AudioDevices.size()) {
      return state.AudioDevices[state.AudioDeviceIndex];
    }
    return {};
  };
  if (camera) {
    cmd.Input.Options = "-f dshow -fpsprobesize 0 -probesize 32";
    if (state.VideoDeviceIndex >= 0 &&
        static_cast<size_t>(state.VideoDeviceIndex) < state.VideoDevices.size()) {
      cmd.InputName = state.VideoDevices[state.VideoDeviceIndex];
    }
    if (device) cmd.InputName += ":" + audioEntry();
  } else {
    // Rounded down to even numbers, since yuv420p halves the colour planes both ways: 1367 x 769
    // records as 1366 x 768.
    const std::string size = std::to_string(width / 2 * 2) + "x" + std::to_string(height / 2 * 2);
    const std::string offset = std::to_string(left) + "," + std::to_string(top);
    // The flag's address travels as a decimal number in the options, so the flag must stay at that
    // address for as long as the input may read it.
    cmd.Input.Options = "-f gdicapture -pause_pointer " +
                        std::to_string(reinterpret_cast<uintptr_t>(pauseFlag)) + " -capture_offset " + offset;
    cmd.Input.Options += state.ShowCursor ? " -capture_flags +showframe+client+cursor"
                                          : " -capture_flags +showframe+client-cursor";
    cmd.Input.Options += " -s " + size + " -r " + state.FrameRate;
    if (sound) cmd.Input.Options += std::string(" -ar ") + "44100" + " -ac " + "2" + " -sample_fmt s16";
    if (system) cmd.Input.Options += " -system_sound 1";
    cmd.InputName = device ? "video=0:audio=" + std::to_string(state.AudioDeviceIndex - 1) : "video=0";
  }

  std::string& out = cmd.Output.Options;
  // Audio options are left out altogether for a silent recording, which keeps them in step with
  // the input's own sound settings.
  if (sound) out += "-c:a " + AudioCodecName(state.OutputExt) + " -b:a 128k -ar 44100";
  out += " -c:v " + VideoCodecName(state.OutputExt);
  // A key-frame interval equal to the frame rate puts key frames no more than about a second apart
  // when the input runs at that rate.
  out += " -pix_fmt yuv420p -g " + state.FrameRate + " -preset ultrafast";
  out += " -b:v " + state.VideoBitrate;
  if (state.WatermarkMode == kWatermarkDefault) {
    out += WatermarkFilterOption(DefaultWatermarkFile(state.AppDir), width, height, state.CaptureMode);
  } else if (state.WatermarkMode == kWatermarkCustom && FileExists(state.WatermarkFile)) {
    out += WatermarkFilterOption(state.WatermarkFile, width, height, state.CaptureMode);
  }
  return cmd;
}

bool StartRecording(transcoder::TFFEncoder& encoder, const SharedState& state, const std::string& fileName,
                    int32_t left, int32_t top, int32_t width, int32_t height, const PauseFlag& pauseFlag,
                    const std::function<void(const std::string&)>& showMessage, std::string* writtenFile) {
  // Earlier work is stopped and its tasks dropped first, so the encoder holds just the task added
  // below.
  encoder.Stop(true);
  encoder.ClearTasks();
  RecordingCommand cmd = BuildRecordingCommand(state, &pauseFlag, left, top, width, height);
  const int task = encoder.AddTask(cmd.InputName, cmd.Input);
  if (task < 0) {
    showMessage(encoder.LastErrMsg());
    return false;
  }
  // The transcoder creates the file only where none exists, so two
  // recordings started in the same second (two instances, the command line
  // beside the window) each get a file of their own, whoever comes first.
  std::string name = fileName;
  int result = encoder.SetOutput(task, name, cmd.Output);
  // Only a name already taken moves on to the next number; any other error ends the loop and is
  // reported. Numbers run from 2 to 1000 and are always applied to the original name, so suffixes
  // do not pile up.
  for (int number = 2; result == AVERROR(EEXIST) && number <= kMaxFileNumber; ++number) {
    name = NumberedFilePath(fileName, number);
    result = encoder.SetOutput(task, name, cmd.Output);
  }
  if (result < 0) {
    showMessage(encoder.LastErrMsg());
    encoder.RemoveTask(task);
    return false;
  }
  // Stored before the start, so the caller learns the chosen name even when Start fails.
  if (writtenFile != nullptr) *writtenFile = name;
  encoder.SetPreviewBitmap(true);
  if (!encoder.Start(1)) {
    showMessage(encoder.LastErrMsg());
    encoder.ClearTasks();
    return false;
  }
  return true;
}

}  // namespace quorvane::recording
