#pragma once
// Helpers for tests that look at recorded files with ffprobe and ffmpeg.

#include <dirent.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace quorvane::testing {

inline std::string RunCapture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// key=value lines of ffprobe about the first stream of `selector` ("v:0",
// "a:0") and the container.
inline std::map<std::string, std::string> Probe(const std::string& file,
                                                const std::string& selector = "v:0") {
  std::string out =
      RunCapture("ffprobe -v error -select_streams " + selector +
                 " -count_frames -show_entries stream=codec_name,nb_read_frames,width,height,"
                 "sample_rate,channels -show_entries format=duration,format_name -of default=nw=1 " +
                 Quote(file) + " 2>/dev/null");
  std::map<std::string, std::string> values;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(pos, end - pos);
    size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    pos = end + 1;
  }
  return values;
}

// The errors ffmpeg reports while decoding the whole file; empty when clean.
inline std::string DecodeErrors(const std::string& file) {
  return RunCapture("ffmpeg -nostdin -v error -i " + Quote(file) + " -f null - 2>&1");
}

inline int ThreadCount() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

// A fresh folder under /tmp, removed with its files when the object dies.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/quorvane-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
  }
  ~TempDir() { std::system(("rm -rf " + Quote(path_)).c_str()); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace quorvane::testing
