/*
 * Keeps a process-wide list of record addresses under one lock; the records themselves are not
 * copied, so each must outlive its use here and by callers of FindInputFormat.
 */
#include "transcoder/input_format_registry.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace quorvane::transcoder {

namespace {
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}
std::vector<const capture::InputFormat*>& Registry() {
  static std::vector<const capture::InputFormat*> formats;
  return formats;
}
}  // namespace

void RegisterInputFormat(const capture::InputFormat& format) {
  std::lock_guard guard(RegistryLock());
  auto& formats = Registry();
  // Compares addresses, not names: two records sharing a name both stay, and FindInputFormat
  // returns the one registered first.
  for (const auto* known : formats) {
    if (known == &format) return;
  }
  formats.push_back(&format);
}

const capture::InputFormat* FindInputFormat(std::string_view name) {
  std::lock_guard guard(RegistryLock());
  for (const auto* known : Registry()) {
    if (known->name && name == known->name) return known;
  }
  return nullptr;
}

}  // namespace quorvane::transcoder
