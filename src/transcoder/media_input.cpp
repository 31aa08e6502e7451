/*
 * Opens an input and reads packets from it by one of two routes. Open tries the registry first and
 * falls back to FFmpeg, and registered_ records the choice: when set, ReadPacket and Close go
 * through the record's callbacks, when null, through libavformat. ctx_ is set only once opening
 * has fully succeeded, so a null ctx_ means closed, and the failure paths release their local
 * context themselves. A registered record must stay alive until Close.
 */
#include "transcoder/media_input.h"

extern "C" {
#include <libavutil/opt.h>
}

#include "transcoder/av_error.h"
#include "transcoder/input_format_registry.h"
#include "transcoder/open_log.h"

namespace quorvane::transcoder {

namespace {

// AV_OPT_SEARCH_FAKE_OBJ lets av_opt_find work from a pointer to the class pointer alone, so an
// option can be checked before any private data exists.
bool HasOption(const AVClass* cls, const std::string& name) {
  if (!cls) return false;
  const AVClass* c = cls;
  return av_opt_find(&c, name.c_str(), nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

std::string OptionFailure(const std::string& name, const std::string& value, int err) {
  return "invalid value \"" + value + "\" for input option \"-" + name + "\": " + AvErrorText(err);
}

}  // namespace

MediaInput::~MediaInput() { Close(); }

std::string MediaInput::Open(const std::string& name, const InputSpec& spec) {
  Close();
  if (!spec.format.empty()) {
    if (const auto* fmt = FindInputFormat(spec.format)) return OpenRegistered(fmt, name, spec);
  }
  return OpenFFmpeg(name, spec);
}

std::string MediaInput::OpenRegistered(const capture::InputFormat* fmt, const std::string& name,
                                       const InputSpec& spec) {
  AVFormatContext* s = avformat_alloc_context();
  if (!s) return "out of memory";
  auto fail = [&](std::string reason) {
    if (s->priv_data) {
      if (fmt->priv_class) av_opt_free(s->priv_data);
      av_freep(&s->priv_data);
    }
    avformat_free_context(s);
    return reason;
  };
  if (fmt->priv_data_size > 0) {
    s->priv_data = av_mallocz(fmt->priv_data_size);
    if (!s->priv_data) return fail("out of memory");
    // The option functions find the class through the object's first field, so it must be stored
    // before the defaults are set. The options in spec are applied later and can override these
    // values.
    if (fmt->priv_class) {
      *static_cast<const AVClass**>(s->priv_data) = fmt->priv_class;
      av_opt_set_defaults(s->priv_data);
      // The video path repeats its last picture on an empty packet, so an
      // input that can say "nothing new" that way is asked to.
      if (HasOption(fmt->priv_class, "repeat_unchanged"))
        av_opt_set_int(s->priv_data, "repeat_unchanged", 1, 0);
    }
  }
  s->url = av_strdup(name.c_str());
  if (!s->url) return fail("out of memory");
  for (const auto& [optName, value] : spec.contextOptions) {
    int err = av_opt_set(s, optName.c_str(), value.c_str(), 0);
    if (err < 0) return fail(OptionFailure(optName, value, err));
  }
  for (const auto& opt : spec.formatOptions) {
    // A mapped option that the format does not know is skipped; any other one refuses the input
    // instead of being dropped unnoticed.
    if (!HasOption(fmt->priv_class, opt.name) || !s->priv_data) {
      if (opt.mapped) continue;
      return fail("input format \"" + spec.format + "\" has no option \"-" + opt.name + "\"");
    }
    int err = av_opt_set(s->priv_data, opt.name.c_str(), opt.value.c_str(), AV_OPT_SEARCH_CHILDREN);
    if (err < 0) return fail(OptionFailure(opt.name, opt.value, err));
  }
  OpenLog log(s);
  int err = fmt->read_header(s);
  if (err < 0) {
    // A failed read_header has already released what it created; what it
    // logged says why better than its code.
    const std::string why = log.Errors();
    return fail("cannot open input \"" + name + "\" (" + spec.format +
                "): " + (why.empty() ? AvErrorText(err) : why));
  }
  // Here read_header has succeeded, so read_close has to run before the context is freed, unlike
  // in the branch above.
  if (s->nb_streams == 0) {
    if (fmt->read_close) fmt->read_close(s);
    return fail("input \"" + name + "\" has no streams");
  }
  ctx_ = s;
  registered_ = fmt;
  startUs_ = 0;
  return {};
}

std::string MediaInput::OpenFFmpeg(const std::string& name, const InputSpec& spec) {
  const AVInputFormat* iformat = nullptr;
  if (!spec.format.empty()) {
    iformat = av_find_input_format(spec.format.c_str());
    if (!iformat) return "unknown input format \"" + spec.format + "\"";
  }
  AVDictionary* opts = nullptr;
  for (const auto& [optName, value] : spec.contextOptions)
    av_dict_set(&opts, optName.c_str(), value.c_str(), 0);
  for (const auto& opt : spec.formatOptions) {
    // With no format named, iformat is null and no option counts as known: mapped ones are skipped
    // and the first other one ends the opening.
    bool known = iformat && HasOption(iformat->priv_class, opt.name);
    if (!known) {
      if (opt.mapped) continue;
      av_dict_free(&opts);
      return "input format \"" + spec.format + "\" has no option \"-" + opt.name + "\"";
    }
    av_dict_set(&opts, opt.name.c_str(), opt.value.c_str(), 0);
  }
  // Allocated here, so that what the input logs on it while it opens is known.
  AVFormatContext* s = avformat_alloc_context();
  if (!s) {
    av_dict_free(&opts);
    return "out of memory";
  }
  std::string why;
  int err = 0;
  {
    OpenLog log(s);
    err = avformat_open_input(&s, name.c_str(), iformat, &opts);  // frees s on failure
    why = log.Errors();
  }
  // avformat_open_input leaves in opts the entries that nothing took, so the dictionary is freed
  // after success and failure alike.
  av_dict_free(&opts);
  if (err < 0) return "cannot open input \"" + name + "\": " + (why.empty() ? AvErrorText(err) : why);
  err = avformat_find_stream_info(s, nullptr);
  if (err < 0) {
    avformat_close_input(&s);
    return "cannot read the streams of input \"" + name + "\": " + AvErrorText(err);
  }
  ctx_ = s;
  registered_ = nullptr;
  // start_time is in microseconds, so 1400000 means the input begins at 1.4 s; an unknown start
  // counts as 0.
  startUs_ = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
  return {};
}

int MediaInput::ReadPacket(AVPacket* pkt) {
  if (!ctx_) return AVERROR_EOF;
  if (registered_) {
    int r = registered_->read_packet(ctx_, pkt);
    // A callback may answer with a positive value; the caller sees 0 for every success.
    if (r >= 0) return 0;
    return r;
  }
  return av_read_frame(ctx_, pkt);
}

// Inputs opened through FFmpeg and records without request_end answer false, as does a callback
// that returns a negative code.
bool MediaInput::RequestEnd(int64_t stopUs) {
  if (!ctx_ || !registered_ || !registered_->request_end) return false;
  return registered_->request_end(ctx_, stopUs) >= 0;
}

std::string MediaInput::Notice() const {
  if (!ctx_ || !registered_ || !registered_->notice) return {};
  const char* text = registered_->notice(ctx_);
  return text != nullptr ? text : "";
}

bool MediaInput::SoundSilent() const {
  if (!ctx_ || !registered_ || !registered_->silent_sound) return false;
  return registered_->silent_sound(ctx_) != 0;
}

void MediaInput::Close() {
  if (!ctx_) return;
  // A registered context was put together by hand in OpenRegistered, so its private data is
  // released by hand too. read_close comes first, while that data is still there for it to use.
  if (registered_) {
    if (registered_->read_close) registered_->read_close(ctx_);
    if (ctx_->priv_data) {
      if (registered_->priv_class) av_opt_free(ctx_->priv_data);
      av_freep(&ctx_->priv_data);
    }
    avformat_free_context(ctx_);
  } else {
    avformat_close_input(&ctx_);
  }
  ctx_ = nullptr;
  registered_ = nullptr;
}

}  // namespace quorvane::transcoder
