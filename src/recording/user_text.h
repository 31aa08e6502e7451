#pragma once
// Texts this layer gives the windows to show. They are written in the
// windows' Chinese and marked with QUORVANE_TRANSLATE_NOOP, which leaves them
// as they are: the layer stays free of Qt, `make translations` collects the
// marked texts, and the windows translate them where they show them, in the
// context "Recording". The command line prints them as they are.

#include <string>

#define QUORVANE_TRANSLATE_NOOP(context, text) text

namespace quorvane::recording {

// A marked text with one detail the system supplied (an error's own words):
// "%1" in `text` stands for `detail`, so a translation may put it elsewhere.
struct UserText {
  const char* text = "";
  std::string detail;
};

// `text` with its first "%1" replaced by `detail`.
std::string Spelled(const UserText& userText);

}  // namespace quorvane::recording
