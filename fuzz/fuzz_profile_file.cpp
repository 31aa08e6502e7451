// The settings-file reader on any file content: the main window's and the
// watermark dialog's settings are loaded from it, and one key is written
// into it and read back (the writer rewrites the lines it finds).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/profile_file.h"
#include "recording/settings.h"

using namespace quorvane;

namespace {

// The content goes to a file in memory for reading, and to a scratch file of
// this process for writing.
int MemoryFile() {
  static const int fd = memfd_create("settings", MFD_CLOEXEC);
  return fd;
}

const std::string& ScratchPath() {
  static const std::string path = "/dev/shm/quorvane-fuzz-settings-" + std::to_string(getpid()) + ".ini";
  return path;
}

bool Put(int fd, const uint8_t* data, size_t size) {
  return ftruncate(fd, 0) == 0 && (size == 0 || pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = MemoryFile();
  if (fd < 0 || !Put(fd, data, size)) return 0;
  const platform::ProfileFile reading("/proc/self/fd/" + std::to_string(fd));
  recording::LoadMainWindowSettings(reading, 2, 3, "/videos");
  recording::LoadWatermarkSettings(reading);
  reading.ReadInteger("cfg", "fps", 0);
  reading.ReadBool("cfg", "showcuor", true);

  // Writing syncs the file to the disk: one input in eight writes.
  if (size > 0 && (data[0] & 7) == 1) {
    FILE* out = std::fopen(ScratchPath().c_str(), "wb");
    if (!out) return 0;
    const bool written = std::fwrite(data, 1, size, out) == size;
    std::fclose(out);
    if (!written) return 0;
    platform::ProfileFile writing(ScratchPath());
    try {
      writing.WriteString("cfg", "savedir", "/tmp/videos");
      writing.WriteInteger("shuiying", "shuiyingChose", 2);
    } catch (const platform::ProfileWriteError&) {
    }
    recording::LoadMainWindowSettings(writing, 2, 3, "/videos");
  }
  return 0;
}
