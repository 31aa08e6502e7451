#pragma once
// TFFEncoder: the transcoding component. It takes FFmpeg command-line style
// option strings, one for the input and one for the output, opens them, and
// runs each task on a worker thread of its own. Events reach the owner of the
// main thread through a dispatcher that the owner provides.
//
// Threading contract:
//  - Every method is called on the main thread (the thread that owns the
//    encoder), except ProcessPendingEvents' wake-up which may come from any.
//  - OnStart runs on the calling thread inside Start.
//  - OnProgress, OnPreviewBitmap and OnTerminate are raised on other threads
//    and handed to the main thread synchronously: the raising thread queues
//    the call, asks the dispatcher to wake the main thread, and waits until
//    the main thread has run it through ProcessPendingEvents.
//  - Stop(true) on the main thread waits for the workers, checking every
//    20 ms, and runs the queued events meanwhile, so it cannot deadlock
//    against a worker that waits for an event to be run.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quorvane::transcoder {

struct TInputOptions {
  std::string FileName;  // empty: the input name given to AddTask is used
  std::string Options;   // e.g. "-f gdicapture -r 30 ..."
  std::string Presets;
  int32_t Tag = 0;
  void* Data = nullptr;
  void Reset() { *this = TInputOptions{}; }
};

struct TOutputOptions {
  std::string FileName;  // empty: the file given to SetOutput is used
  std::string Options;   // e.g. " -c:v libx264 -pix_fmt yuv420p -b:v 1000k"
  std::string Presets;
  bool AudioInputHook = false;
  bool AudioOutputHook = false;
  bool VideoInputHook = false;
  bool VideoOutputHook = false;
  int32_t VideoHookBitsPixel = 32;
  bool FrameInputHook = false;
  bool FrameOutputHook = false;
  int32_t Tag = 0;
  void* Data = nullptr;
  void Reset() { *this = TOutputOptions{}; }
};

struct TProgressInfo {
  int TaskIndex = 0;
  int64_t CurrentDuration = 0;  // recorded time in microseconds, pauses excluded
  int64_t CurrentSize = 0;      // bytes written so far
  int64_t Frames = 0;           // video frames encoded so far
  int64_t DroppedFrames = 0;
  // What the user should be told about the recording, which goes on (the
  // sound source went away); empty: nothing. Once set it stays for the task.
  std::string Notice;
  // The chosen sound source stayed silent for the first seconds of the
  // recording (muted, or the wrong device). Once set it stays for the task.
  bool SoundSilent = false;
};

// An RGB picture of the frame that goes to the video encoder, after the
// output filters. Owned by the encoder and valid only during the event.
struct TPreviewBitmap {
  int Width = 0;
  int Height = 0;
  int Stride = 0;                // bytes per row
  const uint8_t* Rgb = nullptr;  // packed R, G, B bytes
};

struct TPreviewInfo {
  int TaskIndex = 0;
  const TPreviewBitmap* Bitmap = nullptr;
  int64_t FrameNumber = 0;
  int64_t PTS = 0;  // microseconds
};

struct TTerminateInfo {
  int TaskIndex = -1;        // -1: all tasks are done
  bool Finished = false;     // the task ran to its end (stop or end of input)
  bool Exception = false;    // the task ended with an error
  std::string ExceptionMsg;  // readable reason when Exception is set
  int WriteError = 0;        // AVERROR of a failed write to the file (full disk...), else 0
  int ReadError = 0;         // AVERROR with which the input failed (its source went away...), else 0
};

// Provided by the owner of the main thread. Wake() may be called from any
// thread; it must make the main thread call TFFEncoder::ProcessPendingEvents
// soon (a queued call in a GUI event loop, a condition variable elsewhere).
class MainThreadDispatcher {
 public:
  virtual ~MainThreadDispatcher() = default;
  virtual void Wake() = 0;
};

class TFFEncoder {
 public:
  // `dispatcher` may be null: events then run on the thread that raises them.
  explicit TFFEncoder(MainThreadDispatcher* dispatcher = nullptr);
  ~TFFEncoder();  // stops and joins everything, closing open files properly
  TFFEncoder(const TFFEncoder&) = delete;
  TFFEncoder& operator=(const TFFEncoder&) = delete;

  std::function<void(int taskIndex)> OnStart;
  std::function<void(const TProgressInfo&)> OnProgress;
  std::function<void(const TPreviewInfo&)> OnPreviewBitmap;
  std::function<void(const TTerminateInfo&)> OnTerminate;

  // Checks that the FFmpeg libraries in use hold what recordings need; false
  // with the missing pieces named in LastErrMsg. `folder` is where a Windows
  // build would load them from; here the libraries are linked in.
  bool LoadAVLib(const std::string& folder);

  // Opens the input at once. Returns the task index (>= 0) or a negative
  // number with the reason in LastErrMsg; nothing is left behind on failure.
  int AddTask(const std::string& fileName, const TInputOptions& options);
  // Creates the output file and opens its encoders for the task. >= 0, or
  // negative: AVERROR(EEXIST) when a file of that name exists already (it is
  // left as it is; no file is ever written over), -1 for any other failure.
  int SetOutput(int taskIndex, const std::string& fileName, const TOutputOptions& options);
  // Discards a task that has not been started, closing its input and output.
  void RemoveTask(int taskIndex);
  // Ends every task, clears the list and LastErrMsg; Working() is false after.
  void ClearTasks();

  void SetPreviewBitmap(bool on);
  bool PreviewBitmap() const;
  void SetProgressInterval(int milliseconds);  // default 500
  void SetPreviewInterval(int milliseconds);   // default 100
  // Ends each task by itself once its video holds `durationUs` (pauses
  // excluded): on the frame that completes that time, as the FFmpeg tool's
  // output option -t does, with the sound ending where the picture does.
  // 0, the default, sets no end. Kept until changed, like the intervals; it
  // may be lowered while the tasks run, and a task already past it ends at
  // its next frame. Tasks without video end only by Stop or their input.
  void SetEndAfter(int64_t durationUs);

  // Starts the tasks, each on its own worker thread; raises OnStart for each
  // task on the calling thread before its worker begins. False with
  // LastErrMsg when there is nothing to start.
  bool Start(int threadCount);
  void Pause();
  void Resume();
  // Asks the workers to end: they flush the encoders, write the trailer and
  // close the files. With `waitForStop`, returns once they have ended.
  void Stop(bool waitForStop);

  bool Working() const;  // true from Start until ClearTasks
  bool Paused() const;
  std::string LastErrMsg() const;

  // Runs the events queued for the main thread. Main thread only.
  void ProcessPendingEvents();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::transcoder
