// The option table of the "gdicapture" input, and the parsing of its input
// name and of its video and audio options.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "capture/capture_steps.h"
#include "capture/gdi_capture_context.h"
#include "capture/gdicapture.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
}

namespace quorvane::capture {

namespace {

// Marks an option as one for reading (demuxing), as FFmpeg sorts its options by direction.
constexpr int kDec = AV_OPT_FLAG_DECODING_PARAM;
// AVOption keeps a field's place as an int byte offset into the private data, so each entry's
// option type has to match the width of the field it points at: AV_OPT_TYPE_INT64 writes eight
// bytes, AV_OPT_TYPE_INT four.
#define OFFSET(field) static_cast<int>(offsetof(Tgdi_capture, field))

// The AV_OPT_TYPE_CONST entries are no options of their own: they share the unit "capture_flags"
// with the flags option, so their names can be used in its value, and "showframe+cursor" gives 1 +
// 4 = 5. The default of 7 is 1 + 2 + 4, which leaves checkbound (8) off. The entry with a null
// name ends the table; libavutil walks on until it meets it.
const AVOption kOptions[] = {
    {"video_size",
     "A string describing frame size, such as 640x480 or hd720.",
     OFFSET(video_size),
     AV_OPT_TYPE_STRING,
     {.str = nullptr},
     0,
     0,
     kDec,
     nullptr},
    {"framerate", "", OFFSET(framerate_str), AV_OPT_TYPE_STRING, {.str = "ntsc"}, 0, 0, kDec, nullptr},
    {"capture_offset",
     "%d,%d: offset on x and y against the final source window",
     OFFSET(capture_offset),
     AV_OPT_TYPE_STRING,
     {.str = nullptr},
     0,
     0,
     kDec,
     nullptr},
    {"capture_flags",
     "",
     OFFSET(capture_flags),
     AV_OPT_TYPE_FLAGS,
     {.i64 = 7},
     INT_MIN,
     INT_MAX,
     kDec,
     "capture_flags"},
    {"showframe", "show frame", 0, AV_OPT_TYPE_CONST, {.i64 = 1}, INT_MIN, INT_MAX, kDec, "capture_flags"},
    {"client",
     "capture client dc instead of window dc",
     0,
     AV_OPT_TYPE_CONST,
     {.i64 = 2},
     INT_MIN,
     INT_MAX,
     kDec,
     "capture_flags"},
    {"cursor", "capture cursor", 0, AV_OPT_TYPE_CONST, {.i64 = 4}, INT_MIN, INT_MAX, kDec, "capture_flags"},
    {"checkbound",
     "check intput bound",
     0,
     AV_OPT_TYPE_CONST,
     {.i64 = 8},
     INT_MIN,
     INT_MAX,
     kDec,
     "capture_flags"},
    {"sample_rate",
     "set audio sampling rate (in Hz)",
     OFFSET(sample_rate),
     AV_OPT_TYPE_INT,
     {.i64 = 44100},
     0,
     INT_MAX,
     kDec,
     nullptr},
    {"channels",
     "set number of audio channels",
     OFFSET(channels),
     AV_OPT_TYPE_INT,
     {.i64 = 2},
     0,
     INT_MAX,
     kDec,
     nullptr},
    {"sample_fmt",
     "set sample format",
     OFFSET(sample_fmt_str),
     AV_OPT_TYPE_STRING,
     {.str = "s16"},
     0,
     0,
     kDec,
     nullptr},
    {"wavebufsize",
     "waveIn buffer size",
     OFFSET(wave_bufsize),
     AV_OPT_TYPE_INT,
     {.i64 = 65536},
     0,
     INT_MAX,
     kDec,
     nullptr},
    // An address: as wide as a pointer can be, so a 64-bit build can pass one.
    {"pause_pointer",
     "integer value of pause flag pointer",
     OFFSET(Paused),
     AV_OPT_TYPE_INT64,
     {.i64 = 0},
     static_cast<double>(INT64_MIN),
     static_cast<double>(INT64_MAX),
     kDec,
     nullptr},
    // A second sound stream: what the computer plays (the monitor of the
    // default output), recorded beside the device named by the input name.
    {"system_sound",
     "record what the computer plays as a second sound stream",
     OFFSET(system_sound),
     AV_OPT_TYPE_BOOL,
     {.i64 = 0},
     0,
     1,
     kDec,
     nullptr},
    // For a reader that repeats its last picture on an empty video packet.
    {"repeat_unchanged",
     "send a frame showing nothing new as an empty packet",
     OFFSET(repeat_unchanged),
     AV_OPT_TYPE_BOOL,
     {.i64 = 0},
     0,
     1,
     kDec,
     nullptr},
    {nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr},
};

#undef OFFSET

// Every other member stays zero.
const AVClass kClass = [] {
  AVClass c{};
  c.class_name = "ScreenCaptureFormat";
  c.item_name = av_default_item_name;
  c.option = kOptions;
  // Tells libavutil which version's structure layouts this table was built against.
  c.version = LIBAVUTIL_VERSION_INT;
  return c;
}();

// Valid once the private data has been allocated; it belongs to the format context, so callers
// just borrow the pointer.
Tgdi_capture* context_of(AVFormatContext* s) { return static_cast<Tgdi_capture*>(s->priv_data); }

// A whole 32-bit signed decimal number, optionally signed. On failure `why`
// gets the reason in the words of a string-to-integer conversion.
bool ParseInt32(const std::string& text, int32_t* value, std::string* why) {
  // strtoll parses through a wider type than the result, so a value such as 4294967295 is read
  // whole and then refused by the range test instead of wrapping to -1.
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an older ERANGE would
  // otherwise be taken for this number's.
  errno = 0;
  const long long v = std::strtoll(begin, &end, 10);
  // strtoll skips leading blanks by itself; this test refuses them, so " 5" fails while "5", "-5"
  // and "+5" pass. A lone sign or an empty text fails here too.
  const bool digits_first = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) ||
                                              ((text[0] == '-' || text[0] == '+') && text.size() > 1 &&
                                               std::isdigit(static_cast<unsigned char>(text[1]))));
  // The test of *end refuses trailing text such as "12ab". `value` is written only after every
  // test has passed, so a failure leaves the caller's number alone.
  if (!digits_first || end == begin || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
    *why = "'" + text + "' is not a valid integer value";
    return false;
  }
  *value = static_cast<int32_t>(v);
  return true;
}

// rfind with position 0 can match at the very start only, so it does not search the rest of the
// text.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

const AVClass* gdicapture_class() { return &kClass; }

// Works in two steps: the name is split into texts, with empty ones replaced by their defaults,
// then the texts present are converted and the matching `screen` or `wave` flag is set. For
// "video=0:audio=-1" the rest is "0:audio=-1", the separator is found at 1, and the texts are "0"
// and "-1". A failure in the audio part comes after the video fields were stored, so the context
// counts only when 0 is returned.
int parse_input_name(AVFormatContext* s) {
  Tgdi_capture* ctx = context_of(s);
  std::string name = s->url ? s->url : "";
  if (name.size() > 1023) name.resize(1023);

  bool has_video = false;
  bool has_audio = false;
  std::string video;
  std::string audio;
  int ret = 0;
  if (starts_with(name, "video=")) {
    has_video = true;
    const std::string rest = name.substr(6);
    const size_t at = rest.find(":audio=");
    if (at != std::string::npos) {
      video = rest.substr(0, at);
      // Skips the seven characters of ":audio=". Whatever follows belongs to the device number, so
      // a second ":video=" there makes the conversion fail.
      audio = rest.substr(at + 7);
      has_audio = true;
      if (audio.empty()) audio = "-1";
    } else {
      video = rest;
    }
    if (video.empty()) video = "0";
  } else if (starts_with(name, "audio=")) {
    has_audio = true;
    const std::string rest = name.substr(6);
    const size_t at = rest.find(":video=");
    if (at != std::string::npos) {
      audio = rest.substr(0, at);
      video = rest.substr(at + 7);
      has_video = true;
      if (video.empty()) video = "0";
    } else {
      audio = rest;
    }
    if (audio.empty()) audio = "-1";
  } else {
    ret = AVERROR(EINVAL);
  }

  std::string why;
  if (ret == 0 && has_video) {
    int32_t handle = 0;
    if (ParseInt32(video, &handle, &why)) {
      // The signed number is stored as its 32-bit pattern; for the device below, "-1" becomes
      // 4294967295.
      ctx->window_handle = static_cast<uint32_t>(handle);
      ctx->screen = 1;
    } else {
      av_log(s, AV_LOG_ERROR, "Failed to parse \"%s\": %s\n", name.c_str(), why.c_str());
      ret = AVERROR(EINVAL);
    }
  }
  if (ret == 0 && has_audio) {
    int32_t device = 0;
    if (ParseInt32(audio, &device, &why)) {
      ctx->device = static_cast<uint32_t>(device);
      ctx->wave = 1;
    } else {
      av_log(s, AV_LOG_ERROR, "Failed to parse \"%s\": %s\n", name.c_str(), why.c_str());
      ret = AVERROR(EINVAL);
    }
  }
  // Follows the more exact message of a failed number, and is the only message when the name
  // starts with neither prefix.
  if (ret < 0) av_log(s, AV_LOG_ERROR, "Invalid parameters, it should be \"video=hwnd:audio=device_id\"\n");
  return ret;
}

// Turns the option strings into the numeric fields of the context. An absent or empty size or
// offset leaves its fields as they were, while a missing frame rate is an error, since an empty
// text does not parse.
int parse_video_options(AVFormatContext* s) {
  Tgdi_capture* ctx = context_of(s);
  const char* rate = ctx->framerate_str ? ctx->framerate_str : "";
  if (av_parse_video_rate(&ctx->requested_framerate, rate) < 0) {
    av_log(s, AV_LOG_ERROR, "Could not parse framerate \"%s\".\n", rate);
    return AVERROR(EINVAL);
  }
  // The screen thread divides by both parts: den / num gives the frame's duration, num / den
  // scales the clock into time_frame.
  if (ctx->requested_framerate.num == 0 || ctx->requested_framerate.den == 0) {
    av_log(s, AV_LOG_ERROR, "Invalid frame rate \"%s\".\n", rate);
    return AVERROR(EINVAL);
  }

  if (ctx->video_size && *ctx->video_size) {
    int w = 0;
    int h = 0;
    if (av_parse_video_size(&w, &h, ctx->video_size) < 0) {
      av_log(s, AV_LOG_ERROR, "Could not parse video size \"%s\".\n", ctx->video_size);
      return AVERROR(EINVAL);
    }
    if (w <= 0 || h <= 0) {
      av_log(s, AV_LOG_ERROR, "Invalid frame size \"%s\".\n", ctx->video_size);
      return AVERROR(EINVAL);
    }
    ctx->requested_width = w;
    ctx->requested_height = h;
  }

  if (ctx->capture_offset && *ctx->capture_offset) {
    const char* p = ctx->capture_offset;
    char* end = nullptr;
    errno = 0;
    // For "10,-20" the first strtol yields 10 and stops at the comma; the second starts one
    // character later, yields -20 and must stop at the end of the text. Negative offsets are
    // accepted.
    const long x = std::strtol(p, &end, 10);
    bool ok = end != p && *end == ',' && errno == 0 && x >= INT32_MIN && x <= INT32_MAX;
    long y = 0;
    if (ok) {
      const char* q = end + 1;
      y = std::strtol(q, &end, 10);
      // errno was cleared once, before x; since y is parsed only when x left it at 0, the value
      // seen here is from y.
      ok = end != q && *end == '\0' && errno == 0 && y >= INT32_MIN && y <= INT32_MAX;
    }
    if (!ok) {
      av_log(s, AV_LOG_ERROR, "Could not parse capture-offset \"%s\".\n", ctx->capture_offset);
      return AVERROR(EINVAL);
    }
    // Both offsets are stored together after both have passed, so a bad y never leaves a new x
    // behind.
    ctx->x_off = static_cast<int32_t>(x);
    ctx->y_off = static_cast<int32_t>(y);
  }

  // Splits the flag word by the bit values of the option table: the default 7 sets the first three
  // fields and clears check_bound.
  ctx->show_frame = (ctx->capture_flags & 1) ? 1 : 0;
  ctx->client = (ctx->capture_flags & 2) ? 1 : 0;
  ctx->cursor = (ctx->capture_flags & 4) ? 1 : 0;
  ctx->check_bound = (ctx->capture_flags & 8) ? 1 : 0;
  return 0;
}

// Sets the sample format in three forms that must agree: FFmpeg's enum, the bits per sample and
// the PCM codec id.
int parse_audio_options(AVFormatContext* s) {
  Tgdi_capture* ctx = context_of(s);
  ctx->sample_fmt = AV_SAMPLE_FMT_S16;
  ctx->sample_format = 16;
  ctx->wave_codec_id = AV_CODEC_ID_PCM_S16LE;
  if (ctx->sample_fmt_str && *ctx->sample_fmt_str) {
    const AVSampleFormat fmt = av_get_sample_fmt(ctx->sample_fmt_str);
    if (fmt == AV_SAMPLE_FMT_U8) {
      ctx->sample_fmt = AV_SAMPLE_FMT_U8;
      ctx->sample_format = 8;
      ctx->wave_codec_id = AV_CODEC_ID_PCM_U8;
    } else if (fmt != AV_SAMPLE_FMT_S16) {
      av_log(s, AV_LOG_ERROR, "Invalid sample format: \"%s\", it should be u8 or s16\n", ctx->sample_fmt_str);
      return AVERROR(EINVAL);
    }
  }
  // The option table lets 0 through; it means the default size here, whereas a rate or channel
  // count of 0 is an error.
  if (ctx->wave_bufsize < 1) ctx->wave_bufsize = 65536;
  if (ctx->sample_rate <= 0) {
    av_log(s, AV_LOG_ERROR, "Invalid sample rate %d\n", ctx->sample_rate);
    return AVERROR(EINVAL);
  }
  if (ctx->channels <= 0) {
    av_log(s, AV_LOG_ERROR, "Invalid channels %d\n", ctx->channels);
    return AVERROR(EINVAL);
  }
  return 0;
}

}  // namespace quorvane::capture
