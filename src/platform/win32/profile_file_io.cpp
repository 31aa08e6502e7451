// The settings file's reading and atomic replacing on Windows: wide paths,
// a new file beside the old one, flushed, then moved over it.
#include "platform/profile_file_io.h"

#include <windows.h>
// windows.h names its own ReplaceFileW so; ours is the one of profile_file_io.h.
#undef ReplaceFile

#include <atomic>

#include "platform/win32/utf16.h"

namespace quorvane::platform::profile_io {

namespace {

// A settings file is a few hundred bytes; anything larger than this is not
// one of ours and is treated as unreadable rather than loaded into memory.
constexpr LONGLONG kMaxFileSize = 64 * 1024 * 1024;

class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    const bool ok = !valid() || CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

}  // namespace

ReadStatus ReadWholeFile(const std::string& path, std::string& content) {
  content.clear();
  FileHandle file(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::kMissing
                                                                          : ReadStatus::kUnreadable;
  }
  LARGE_INTEGER size{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size) ||
      size.QuadPart > kMaxFileSize) {
    return ReadStatus::kUnreadable;
  }
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
      content.clear();
      return ReadStatus::kUnreadable;
    }
    if (n == 0) break;
    content.append(buffer, n);
    if (content.size() > static_cast<size_t>(kMaxFileSize)) {
      content.clear();
      return ReadStatus::kUnreadable;
    }
  }
  return ReadStatus::kOk;
}

bool ReplaceFile(const std::string& target, const std::string& content) {
  const std::wstring wide_target = Utf8ToWide(target);
  const DWORD attributes = GetFileAttributesW(wide_target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;

  static std::atomic<unsigned> counter{0};
  std::wstring temp;
  HANDLE raw = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && raw == INVALID_HANDLE_VALUE; ++attempt) {
    temp = wide_target + L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter.fetch_add(1));
    raw = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (raw == INVALID_HANDLE_VALUE) return false;
  FileHandle file(raw);

  bool ok = true;
  size_t done = 0;
  while (ok && done < content.size()) {
    DWORD put = 0;
    ok = WriteFile(file.get(), content.data() + done, static_cast<DWORD>(content.size() - done), &put,
                   nullptr) &&
         put > 0;
    done += put;
  }
  // Flushed before the move, so that after a crash the name holds either the
  // old content or the whole new content.
  ok = ok && FlushFileBuffers(file.get());
  ok = file.Close() && ok;
  ok = ok &&
       MoveFileExW(temp.c_str(), wide_target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

std::string ResolveTarget(const std::string& path) { return path; }

}  // namespace quorvane::platform::profile_io
