#include "platform/profile_file.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/profile_file_io.h"

namespace quorvane::platform {
namespace {

using profile_io::ReadStatus;
using profile_io::ReadWholeFile;
using profile_io::ReplaceFile;
using profile_io::ResolveTarget;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Section and key names match without regard to ASCII case, as profile files
// always have; values are returned exactly as stored.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

struct Line {
  std::string text;  // without its line break
  std::string eol;   // "\n", "\r\n" or "" (last line without a break)
};

enum class LineKind { kOther, kSection, kKey };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name
  std::string_view value;  // for keys
};

ParsedLine Parse(std::string_view text, bool first_line) {
  if (first_line && text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  const std::string_view trimmed = TrimBlanks(text);
  ParsedLine parsed;
  if (trimmed.empty() || trimmed.front() == ';') return parsed;
  if (trimmed.front() == '[') {
    std::string_view inner = trimmed.substr(1);
    const auto close = inner.find(']');
    if (close != std::string_view::npos) inner = inner.substr(0, close);
    parsed.kind = LineKind::kSection;
    parsed.name = TrimBlanks(inner);
    return parsed;
  }
  const auto equals = trimmed.find('=');
  if (equals == std::string_view::npos) return parsed;
  parsed.name = TrimBlanks(trimmed.substr(0, equals));
  if (parsed.name.empty()) return parsed;
  parsed.kind = LineKind::kKey;
  parsed.value = TrimBlanks(trimmed.substr(equals + 1));
  return parsed;
}

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  size_t start = 0;
  while (start < content.size()) {
    const auto newline = content.find('\n', start);
    if (newline == std::string::npos) {
      lines.push_back(Line{content.substr(start), ""});
      break;
    }
    size_t end = newline;
    std::string eol = "\n";
    if (end > start && content[end - 1] == '\r') {
      --end;
      eol = "\r\n";
    }
    lines.push_back(Line{content.substr(start, end - start), eol});
    start = newline + 1;
  }
  return lines;
}

// Where a section's lines are: [header, end) with end the next header or the
// end of the file. Only the first section of that name counts.
struct SectionSpan {
  size_t header = 0;
  size_t end = 0;
};

std::optional<SectionSpan> FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine p = Parse(lines[i].text, i == 0);
    if (p.kind != LineKind::kSection || !SameName(p.name, section)) continue;
    size_t end = i + 1;
    while (end < lines.size() && Parse(lines[end].text, false).kind != LineKind::kSection) ++end;
    return SectionSpan{i, end};
  }
  return std::nullopt;
}

// The first line of the section that sets `key` (a later duplicate is
// ignored, as profile readers do).
std::optional<size_t> FindKey(const std::vector<Line>& lines, const SectionSpan& span, std::string_view key) {
  for (size_t i = span.header + 1; i < span.end; ++i) {
    const ParsedLine p = Parse(lines[i].text, false);
    if (p.kind == LineKind::kKey && SameName(p.name, key)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> LookUp(const std::string& path, const std::string& section,
                                  const std::string& key) {
  std::string content;
  if (ReadWholeFile(path, content) != ReadStatus::kOk) return std::nullopt;
  const std::vector<Line> lines = SplitLines(content);
  const auto span = FindSection(lines, section);
  if (!span) return std::nullopt;
  const auto index = FindKey(lines, *span, key);
  if (!index) return std::nullopt;
  return std::string(Parse(lines[*index].text, *index == 0).value);
}

// Decimal, or hexadecimal after "0x", "0X" or "$", with an optional sign.
// Hexadecimal covers the whole 32-bit pattern (0xFFFFFFFF is -1).
std::optional<int32_t> ParseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X") {
    base = 16;
    text.remove_prefix(2);
  } else if (text.substr(0, 1) == "$") {
    base = 16;
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t magnitude = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (magnitude > limit) return std::nullopt;
  }
  auto bits = static_cast<uint32_t>(magnitude);
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

// A line break inside a value would end the line early and turn the rest
// into lines of their own (other keys, even sections); only the part before
// the first break is stored.
std::string SingleLine(const std::string& value) {
  const auto cut = value.find_first_of("\r\n");
  return cut == std::string::npos ? value : value.substr(0, cut);
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

std::string ProfileFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& def) const {
  auto value = LookUp(path_, section, key);
  return value ? *value : def;
}

int32_t ProfileFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
  const auto value = LookUp(path_, section, key);
  if (!value) return def;
  return ParseInteger(*value).value_or(def);
}

bool ProfileFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void ProfileFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void ProfileFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void ProfileFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  const ProfileWriteError failure("Unable to write to " + path_);
  const std::string target = ResolveTarget(path_);

  std::string content;
  // A file we cannot read is not rewritten: that would lose what it holds.
  if (ReadWholeFile(target, content) == ReadStatus::kUnreadable) throw failure;

  std::vector<Line> lines = SplitLines(content);
  std::string eol = "\n";
  for (const auto& line : lines) {
    if (!line.eol.empty()) {
      eol = line.eol;
      break;
    }
  }
  const std::string entry = key + "=" + SingleLine(value);

  auto insert_at = [&](size_t position, std::vector<Line> added) {
    // The line before the insertion point needs a break of its own.
    if (position > 0 && lines[position - 1].eol.empty()) lines[position - 1].eol = eol;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
  };

  if (const auto span = FindSection(lines, section)) {
    if (const auto index = FindKey(lines, *span, key)) {
      lines[*index].text = entry;
    } else {
      // After the section's last non-blank line, so blank separators stay last.
      size_t position = span->end;
      while (position > span->header + 1 && TrimBlanks(lines[position - 1].text).empty()) {
        --position;
      }
      insert_at(position, {Line{entry, eol}});
    }
  } else {
    insert_at(lines.size(), {Line{"[" + section + "]", eol}, Line{entry, eol}});
  }

  std::string updated;
  updated.reserve(content.size() + entry.size() + section.size() + 8);
  for (const auto& line : lines) updated += line.text + line.eol;
  if (!ReplaceFile(target, updated)) throw failure;
}

}  // namespace quorvane::platform
