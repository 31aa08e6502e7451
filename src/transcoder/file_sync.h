#pragma once
// Keeps a growing output file safe on its storage. A thread of its own pushes
// the file's written data to the disk when asked (once per recorded second),
// so a power cut loses at most the last second, and checks each time that the
// file is still where it was created, so that a removed folder or an
// unplugged drive ends the recording instead of writing into nothing. The
// writing thread never waits for the disk.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace quorvane::transcoder {

class FileSync {
 public:
  FileSync() = default;
  ~FileSync();
  FileSync(const FileSync&) = delete;
  FileSync& operator=(const FileSync&) = delete;

  // Starts watching `path`, which must exist. Returns 0 or an AVERROR code.
  int Open(const std::string& path);
  // Asks for a flush and a check; returns at once.
  void Request();
  // 0, or the AVERROR code of the first failed flush or check (sticky).
  int Error() const { return error_.load(); }
  // Flushes once more and stops the thread; returns Error().
  int Close();

 private:
  void Loop();
  void SyncOnce();
  // Per system (linux/, win32/): opens path_ into fd_ (and what the check
  // compares against), or returns an AVERROR code with fd_ left at -1.
  int OpenFile();
  void CloseFile();
  // Pushes the written data to the disk and checks that path_ still names
  // the open file; 0 or an AVERROR code.
  int FlushAndCheck();

  std::string path_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::atomic<int> error_{0};
  bool folderSynced_ = false;  // touched by one thread at a time
  std::mutex lock_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace quorvane::transcoder
