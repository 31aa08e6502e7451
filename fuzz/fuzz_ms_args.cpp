// The option-string splitter and the meaning of the split arguments, for an
// input and an output, on any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transcoder/ms_args.h"
#include "transcoder/option_spec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto args = quorvane::transcoder::SplitCommandLine(text);
  quorvane::transcoder::InputSpec input;
  quorvane::transcoder::ParseInputArgs(args, input);
  quorvane::transcoder::OutputSpec output;
  quorvane::transcoder::ParseOutputArgs(args, output);
  return 0;
}
