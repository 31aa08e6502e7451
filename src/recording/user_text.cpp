/*
 * Joins a message and its detail in one pass: a "%1" inside the detail stays as it is.
 */
#include "recording/user_text.h"

namespace quorvane::recording {

std::string Spelled(const UserText& userText) {
  std::string text = userText.text;
  const auto at = text.find("%1");
  if (at != std::string::npos) text.replace(at, 2, userText.detail);
  return text;
}

}  // namespace quorvane::recording
