// Input names and private options: what each parses into, the error code and
// the exact log lines.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "capture/capture_fixture.h"
#include "capture/capture_steps.h"
#include "capture/gdicapture.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

namespace quorvane::capture::testing {
namespace {

// One row of the table, filled by position. For example {"video=0:audio=2", {}, 0, {}, 1, 0, 1, 2}
// expects success with no error lines, screen 1, window 0, wave 1 and device 2. Rows that expect a
// failure stop after the error lines.
struct ParseCase {
  std::string name;
  std::map<std::string, std::string> options;
  int ret;
  std::vector<std::string> errors;  // error-level lines, in order
  // What the context holds afterwards (checked when ret is 0).
  int screen = 0;
  unsigned long window = 0;
  int wave = 0;
  uint32_t device = 0;
  // The keys are the names Field understands, not option names, and only the fields listed in a
  // row are compared.
  std::map<std::string, int64_t> fields = {};
};

// The last error line for each rejected input name in the table. It follows the line about a bad
// number when there is one, and stands alone for names such as "screen". Rejected options do not
// log it.
constexpr const char* kExpected = "Invalid parameters, it should be \"video=hwnd:audio=device_id\"\n";
// This is -1 as an unsigned 32-bit value, so "audio=" and "audio=-1" expect the same device.
constexpr uint32_t kMapper = 4294967295u;

// read_header's parsing steps alone, in its order, on a context set up the
// way the registry sets it up.
int ParseOnly(AVFormatContext* s) {
  auto* ctx = static_cast<Tgdi_capture*>(s->priv_data);
  ctx->s = s;
  int ret = parse_input_name(s);
  // Options are parsed only for the parts the name asked for, and the first failure ends the
  // parsing: after a bad video option the sound options are not looked at.
  if (ret == 0 && ctx->screen) ret = parse_video_options(s);
  if (ret == 0 && ctx->wave) ret = parse_audio_options(s);
  return ret;
}

// Widens the context's fields to one type so that a row can list them by name. An unknown name
// fails the test as well as returning 0, so a misspelt key cannot pass unnoticed in a row that
// expects 0.
int64_t Field(const Tgdi_capture* c, const std::string& f) {
  if (f == "fps_num") return c->requested_framerate.num;
  if (f == "fps_den") return c->requested_framerate.den;
  if (f == "width") return c->requested_width;
  if (f == "height") return c->requested_height;
  if (f == "x_off") return c->x_off;
  if (f == "y_off") return c->y_off;
  if (f == "show_frame") return c->show_frame;
  if (f == "client") return c->client;
  if (f == "cursor") return c->cursor;
  if (f == "check_bound") return c->check_bound;
  if (f == "capture_flags") return c->capture_flags;
  if (f == "sample_fmt") return c->sample_fmt;
  if (f == "sample_format") return c->sample_format;
  if (f == "codec") return c->wave_codec_id;
  if (f == "wave_bufsize") return c->wave_bufsize;
  if (f == "sample_rate") return c->sample_rate;
  if (f == "channels") return c->channels;
  if (f == "Paused") return c->Paused;
  ADD_FAILURE() << "unknown field " << f;
  return 0;
}

// Each row gets a new context with the class defaults, then its options, then ParseOnly. The
// return code and the error lines are compared for every row, the parsed values only for rows that
// expect success.
TEST(CaptureOptions, InputNamesAndOptionsParseAsDocumented) {
  // Some values are worked out from the defaults. Capture flags start at 7: taking the cursor away
  // (4) leaves 3, adding checkbound (8) gives 15, and a plain "0" replaces them all. A name is
  // split at the first ":audio=", so "video=7:audio=1:audio=2" leaves "1:audio=2" as the device,
  // which is no integer. A wavebufsize of 0 gives the same 65536 as leaving it out. The pause
  // address is 2 to the power 47, too large for a 32-bit option.
  const std::vector<ParseCase> cases = {
      // Input names.
      {"video=0", {}, 0, {}, 1, 0, 0, 0},
      {"video=", {}, 0, {}, 1, 0, 0, 0},
      {"video=0:audio=2", {}, 0, {}, 1, 0, 1, 2},
      {"video=0:audio=", {}, 0, {}, 1, 0, 1, kMapper},
      {"audio=", {}, 0, {}, 0, 0, 1, kMapper},
      {"audio=-1", {}, 0, {}, 0, 0, 1, kMapper},
      {"audio=1:video=5", {}, 0, {}, 1, 5, 1, 1},
      {"audio=:video=5", {}, 0, {}, 1, 5, 1, kMapper},
      {"audio=3:video=", {}, 0, {}, 1, 0, 1, 3},
      {"video=7:audio=1:audio=2",
       {},
       AVERROR(EINVAL),
       {"Failed to parse \"video=7:audio=1:audio=2\": '1:audio=2' is not a valid integer value\n",
        kExpected}},
      {"Video=0", {}, AVERROR(EINVAL), {kExpected}},
      {"screen", {}, AVERROR(EINVAL), {kExpected}},
      {"", {}, AVERROR(EINVAL), {kExpected}},
      {"video=abc",
       {},
       AVERROR(EINVAL),
       {"Failed to parse \"video=abc\": 'abc' is not a valid integer value\n", kExpected}},
      {"video=abc:audio=xyz",
       {},
       AVERROR(EINVAL),
       {"Failed to parse \"video=abc:audio=xyz\": 'abc' is not a valid integer value\n", kExpected}},
      {"video=1:audio=x",
       {},
       AVERROR(EINVAL),
       {"Failed to parse \"video=1:audio=x\": 'x' is not a valid integer value\n", kExpected}},
      {"video=99999999999",
       {},
       AVERROR(EINVAL),
       {"Failed to parse \"video=99999999999\": '99999999999' is not a valid integer value\n", kExpected}},
      // Defaults: ntsc, flags 7 (frame, client, pointer), no bound check.
      {"video=0",
       {},
       0,
       {},
       1,
       0,
       0,
       0,
       {{"fps_num", 30000},
        {"fps_den", 1001},
        {"capture_flags", 7},
        {"show_frame", 1},
        {"client", 1},
        {"cursor", 1},
        {"check_bound", 0},
        {"width", 0},
        {"height", 0},
        {"Paused", 0}}},
      // Capture flags relative to the default, and 0.
      {"video=0",
       {{"capture_flags", "+showframe+client-cursor"}},
       0,
       {},
       1,
       0,
       0,
       0,
       {{"capture_flags", 3}, {"cursor", 0}, {"show_frame", 1}}},
      {"video=0", {{"capture_flags", "+showframe+client+cursor"}}, 0, {}, 1, 0, 0, 0, {{"capture_flags", 7}}},
      {"video=0",
       {{"capture_flags", "+checkbound"}},
       0,
       {},
       1,
       0,
       0,
       0,
       {{"capture_flags", 15}, {"check_bound", 1}}},
      {"video=0",
       {{"capture_flags", "0"}},
       0,
       {},
       1,
       0,
       0,
       0,
       {{"show_frame", 0}, {"client", 0}, {"cursor", 0}, {"check_bound", 0}}},
      // Frame rate and size.
      {"video=0", {{"framerate", "15"}}, 0, {}, 1, 0, 0, 0, {{"fps_num", 15}, {"fps_den", 1}}},
      {"video=0", {{"framerate", "0/1"}}, AVERROR(EINVAL), {"Could not parse framerate \"0/1\".\n"}},
      {"video=0", {{"framerate", "fast"}}, AVERROR(EINVAL), {"Could not parse framerate \"fast\".\n"}},
      {"video=0", {{"video_size", "1366x768"}}, 0, {}, 1, 0, 0, 0, {{"width", 1366}, {"height", 768}}},
      {"video=0", {{"video_size", "hd720"}}, 0, {}, 1, 0, 0, 0, {{"width", 1280}, {"height", 720}}},
      {"video=0", {{"video_size", "big"}}, AVERROR(EINVAL), {"Could not parse video size \"big\".\n"}},
      // Offsets: strtol shapes.
      {"video=0", {{"capture_offset", "100,50"}}, 0, {}, 1, 0, 0, 0, {{"x_off", 100}, {"y_off", 50}}},
      {"video=0", {{"capture_offset", "10, 20"}}, 0, {}, 1, 0, 0, 0, {{"x_off", 10}, {"y_off", 20}}},
      {"video=0", {{"capture_offset", "-5,-7"}}, 0, {}, 1, 0, 0, 0, {{"x_off", -5}, {"y_off", -7}}},
      {"video=0", {{"capture_offset", "10"}}, AVERROR(EINVAL), {"Could not parse capture-offset \"10\".\n"}},
      {"video=0",
       {{"capture_offset", "10,20x"}},
       AVERROR(EINVAL),
       {"Could not parse capture-offset \"10,20x\".\n"}},
      {"video=0", {{"capture_offset", ",5"}}, AVERROR(EINVAL), {"Could not parse capture-offset \",5\".\n"}},
      // Sound options.
      {"audio=0",
       {},
       0,
       {},
       0,
       0,
       1,
       0,
       {{"sample_rate", 44100},
        {"channels", 2},
        {"sample_fmt", AV_SAMPLE_FMT_S16},
        {"sample_format", 16},
        {"codec", AV_CODEC_ID_PCM_S16LE},
        {"wave_bufsize", 65536}}},
      {"audio=0",
       {{"sample_fmt", "u8"}},
       0,
       {},
       0,
       0,
       1,
       0,
       {{"sample_fmt", AV_SAMPLE_FMT_U8}, {"sample_format", 8}, {"codec", AV_CODEC_ID_PCM_U8}}},
      {"audio=0",
       {{"sample_fmt", "flt"}},
       AVERROR(EINVAL),
       {"Invalid sample format: \"flt\", it should be u8 or s16\n"}},
      {"audio=0",
       {{"sample_fmt", "nonsense"}},
       AVERROR(EINVAL),
       {"Invalid sample format: \"nonsense\", it should be u8 or s16\n"}},
      {"audio=0", {{"wavebufsize", "0"}}, 0, {}, 0, 0, 1, 0, {{"wave_bufsize", 65536}}},
      {"audio=0", {{"sample_rate", "0"}}, AVERROR(EINVAL), {"Invalid sample rate 0\n"}},
      {"audio=0", {{"channels", "0"}}, AVERROR(EINVAL), {"Invalid channels 0\n"}},
      // A pointer-wide address.
      {"video=0", {{"pause_pointer", "140737488355328"}}, 0, {}, 1, 0, 0, 0, {{"Paused", 140737488355328LL}}},
  };

  for (const ParseCase& c : cases) {
    // Many rows share the name "video=0", so the trace adds the first option, in key order, to
    // tell them apart.
    SCOPED_TRACE(
        "name \"" + c.name + "\", " + std::to_string(c.options.size()) + " option(s)" +
        (c.options.empty() ? "" : ", first " + c.options.begin()->first + "=" + c.options.begin()->second));
    // A new catcher for each row empties the shared list, so the lines compared below come from
    // this row alone.
    LogCatcher log;
    const InputFormat& format = gdicapture_input_format();
    AVFormatContext* s = avformat_alloc_context();
    s->priv_data = av_mallocz(static_cast<size_t>(format.priv_data_size));
    *static_cast<const AVClass**>(s->priv_data) = format.priv_class;
    av_opt_set_defaults(s->priv_data);
    AVDictionary* dict = nullptr;
    for (const auto& [k, v] : c.options) av_dict_set(&dict, k.c_str(), v.c_str(), 0);
    // Setting must succeed even in rows that expect an error: a framerate of "fast" or a sample
    // rate of 0 is accepted here and refused only when ParseOnly looks at it.
    ASSERT_GE(av_opt_set_dict2(s->priv_data, &dict, AV_OPT_SEARCH_CHILDREN), 0);
    // Options that were recognised are removed from the dictionary, so anything left over is a
    // name the class does not know.
    EXPECT_EQ(av_dict_count(dict), 0) << "an option was not taken";
    av_dict_free(&dict);
    s->url = av_strdup(c.name.c_str());

    // A mismatch here does not end the test, so the error lines are still compared and the context
    // is still freed.
    EXPECT_EQ(ParseOnly(s), c.ret);
    std::vector<std::string> errors;
    for (const LogLine& l : log.Lines()) {
      // Lines at other levels are ignored. The comparison of the two lists then checks the text,
      // the order and the number of error lines.
      if (l.level == AV_LOG_ERROR) errors.push_back(l.text);
    }
    EXPECT_EQ(errors, c.errors);
    const auto* ctx = static_cast<Tgdi_capture*>(s->priv_data);
    // Rows that expect a failure leave the expected values at their initial zeros, which say
    // nothing about the context.
    if (c.ret == 0) {
      EXPECT_EQ(ctx->screen, c.screen);
      EXPECT_EQ(ctx->window_handle, c.window);
      EXPECT_EQ(ctx->wave, c.wave);
      EXPECT_EQ(ctx->device, c.device);
      for (const auto& [field, value] : c.fields) EXPECT_EQ(Field(ctx, field), value) << field;
    }
    // Only the parsing steps ran, not read_header, so there is no read_close to call before the
    // option strings and the block are freed.
    av_opt_free(s->priv_data);
    av_freep(&s->priv_data);
    avformat_free_context(s);
  }
}

// Pins down what callers depend on: the names, the flags, the private size, the option table and
// the registration.
TEST(CaptureOptions, FormatRecordAndOptionClass) {
  const InputFormat& f = gdicapture_input_format();
  EXPECT_STREQ(f.name, "gdicapture");
  EXPECT_STREQ(f.long_name, "GDI(Screen/Wave) capture");
  // This flag tells callers not to open a file for the input, since the name selects a window and
  // a sound device.
  EXPECT_EQ(f.flags, AVFMT_NOFILE);
  // Callers allocate the private data from this size, and the format then uses it as a
  // Tgdi_capture, so a smaller number would let it write past the block.
  EXPECT_EQ(f.priv_data_size, static_cast<int>(sizeof(Tgdi_capture)));
  ASSERT_NE(f.priv_class, nullptr);
  EXPECT_STREQ(f.priv_class->class_name, "ScreenCaptureFormat");
  int count = 0;
  // The option table ends with an entry whose name is null.
  for (const AVOption* o = f.priv_class->option; o->name; ++o) {
    ++count;
    EXPECT_EQ(o->flags, AV_OPT_FLAG_DECODING_PARAM) << o->name;
  }
  // An exact count, so adding or removing an option means changing this number too.
  EXPECT_EQ(count, 15);
  // With a fake object the search needs only the address of a class pointer, so no context has to
  // be allocated.
  const AVOption* system = av_opt_find2(const_cast<AVClass**>(&f.priv_class), "system_sound", nullptr, 0,
                                        AV_OPT_SEARCH_FAKE_OBJ, nullptr);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->type, AV_OPT_TYPE_BOOL);
  const AVOption* pause = av_opt_find2(const_cast<AVClass**>(&f.priv_class), "pause_pointer", nullptr, 0,
                                       AV_OPT_SEARCH_FAKE_OBJ, nullptr);
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->type, AV_OPT_TYPE_INT64) << "an address needs a pointer-wide option";

  std::vector<const InputFormat*> registered;
  // A lambda without captures can use a static but not the local vector. The static is assigned
  // separately below because its initialiser runs only once, while the vector is new each time the
  // test runs.
  static std::vector<const InputFormat*>* sink = nullptr;
  sink = &registered;
  register_gdicapture([](const InputFormat& format) { sink->push_back(&format); });
  ASSERT_EQ(registered.size(), 1u);
  // The addresses are compared, so a registered copy of the record would fail.
  EXPECT_EQ(registered[0], &f);
}

}  // namespace
}  // namespace quorvane::capture::testing
