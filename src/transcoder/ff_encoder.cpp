#include "transcoder/ff_encoder.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/time.h>
}

#include "transcoder/audio_path.h"
#include "transcoder/av_error.h"
#include "transcoder/library_check.h"
#include "transcoder/media_input.h"
#include "transcoder/media_output.h"
#include "transcoder/ms_args.h"
#include "transcoder/option_spec.h"
#include "transcoder/video_path.h"

namespace quorvane::transcoder {

namespace {

// The output half of a task: the file and the two encoding paths.
struct OutputSession {
  MediaOutput output;
  std::unique_ptr<VideoPath> video;
  std::unique_ptr<AudioPath> audio;
  int videoIndex = -1;  // input stream feeding `video`
  // Input streams feeding `audio`, by lane: one, or each sound stream of
  // one of our capture inputs (a device and what the computer plays), mixed.
  std::vector<int> audioIndexes;
};

struct Task {
  int index = 0;
  MediaInput input;
  std::unique_ptr<OutputSession> out;
  std::thread worker;
  bool started = false;
  std::atomic<bool> ended{false};
};

std::vector<std::string> SplitBoth(const std::string& options, const std::string& presets) {
  auto args = SplitCommandLine(options);
  auto more = SplitCommandLine(presets);
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

struct TFFEncoder::Impl {
  explicit Impl(TFFEncoder* o, MainThreadDispatcher* d)
      : owner(o), dispatcher(d), mainThread(std::this_thread::get_id()) {}

  TFFEncoder* owner;
  MainThreadDispatcher* dispatcher;
  std::thread::id mainThread;

  std::vector<std::unique_ptr<Task>> tasks;  // null where a task was removed
  std::string lastErr;
  bool working = false;
  std::atomic<bool> preview{false};
  int progressMs = 500;
  int previewMs = 100;
  std::atomic<int64_t> endAfterUs{0};  // SetEndAfter; read by the workers

  // Run control shared with the workers.
  std::mutex runLock;
  std::condition_variable runCv;
  bool paused = false;
  bool stopRequested = false;
  int64_t stopRequestedAt = 0;  // av_gettime_relative() of the stop request
  int runningWorkers = 0;

  // Calls waiting for the main thread.
  struct Pending {
    std::function<void()> call;
    bool done = false;
  };
  std::mutex eventLock;
  std::condition_variable eventCv;  // a call queued, a call done, or a worker ended
  std::deque<std::shared_ptr<Pending>> queue;
  int eventDepth = 0;  // > 0 while a queued call runs on the main thread

  bool OnMainThread() const { return std::this_thread::get_id() == mainThread; }

  // Runs `call` on the main thread and returns once it has run there.
  void RaiseSync(std::function<void()> call) {
    if (!dispatcher || OnMainThread()) {
      call();
      return;
    }
    auto pending = std::make_shared<Pending>();
    pending->call = std::move(call);
    {
      std::lock_guard guard(eventLock);
      queue.push_back(pending);
    }
    eventCv.notify_all();
    dispatcher->Wake();
    std::unique_lock guard(eventLock);
    eventCv.wait(guard, [&] { return pending->done; });
  }

  void ProcessPending() {
    while (true) {
      std::shared_ptr<Pending> next;
      {
        std::lock_guard guard(eventLock);
        if (queue.empty()) return;
        next = queue.front();
        queue.pop_front();
      }
      ++eventDepth;
      next->call();
      --eventDepth;
      {
        std::lock_guard guard(eventLock);
        next->done = true;
      }
      eventCv.notify_all();
    }
  }

  bool AllStartedEnded() const {
    for (const auto& t : tasks) {
      if (t && t->started && !t->ended.load()) return false;
    }
    return true;
  }

  bool AnyRunning() const {
    for (const auto& t : tasks) {
      if (t && t->started && !t->ended.load()) return true;
    }
    return false;
  }

  Task* TaskAt(int index) {
    if (index < 0 || index >= static_cast<int>(tasks.size())) return nullptr;
    return tasks[index].get();
  }

  void RequestStop() {
    {
      std::lock_guard guard(runLock);
      if (!stopRequested) stopRequestedAt = av_gettime_relative();
      stopRequested = true;
    }
    runCv.notify_all();
  }

  void WaitForWorkers() {
    if (OnMainThread()) {
      while (!AllStartedEnded()) {
        ProcessPending();
        std::unique_lock guard(eventLock);
        eventCv.wait_for(guard, std::chrono::milliseconds(20),
                         [&] { return !queue.empty() || AllStartedEnded(); });
      }
    } else {
      std::unique_lock guard(eventLock);
      eventCv.wait(guard, [&] { return AllStartedEnded(); });
    }
    for (auto& t : tasks) {
      if (t && t->worker.joinable()) t->worker.join();
    }
    if (OnMainThread()) ProcessPending();
  }

  void RaiseProgress(Task& t) {
    TProgressInfo info;
    info.TaskIndex = t.index;
    const auto& s = *t.out;
    int64_t v = s.video ? s.video->DurationUs() : 0;
    int64_t a = s.audio ? s.audio->DurationUs() : 0;
    info.CurrentDuration = v > a ? v : a;
    info.CurrentSize = s.output.BytesWritten();
    info.Frames = s.video ? s.video->FramesEncoded() : 0;
    info.DroppedFrames = s.video ? s.video->FramesDropped() : 0;
    info.Notice = t.input.Notice();
    info.SoundSilent = t.input.SoundSilent();
    RaiseSync([this, info] {
      if (owner->OnProgress) owner->OnProgress(info);
    });
  }

  // How the packet loop of a task ended.
  struct PumpResult {
    std::string error;      // empty unless something failed
    bool finished = false;  // stopped on request or at the input's end
    int readError = 0;      // the input's AVERROR when reading it failed
  };

  // Waits while paused; true when a stop was asked for (and when, in *stopAt).
  bool WaitWhilePaused(int64_t* stopAt) {
    std::unique_lock guard(runLock);
    runCv.wait(guard, [&] { return !paused || stopRequested; });
    *stopAt = stopRequestedAt;
    return stopRequested;
  }

  // Whether the task's video holds all SetEndAfter asks for. A new limit is
  // handed to the video path first (`applied` is the one it has), which then
  // takes no frame past it.
  bool ReachedEnd(OutputSession& s, int64_t& applied) const {
    if (!s.video) return false;
    const int64_t limit = endAfterUs.load(std::memory_order_relaxed);
    if (limit != applied) {
      s.video->EndAfter(limit);
      applied = limit;
    }
    return limit > 0 && s.video->DurationUs() >= limit;
  }

  // Reads the input and feeds its packets to the two paths until a stop, the
  // end SetEndAfter sets, the input's end or an error, raising progress on
  // the way.
  PumpResult PumpPackets(Task& t) {
    OutputSession& s = *t.out;
    PumpResult result;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt) {
      result.error = "out of memory";
      return result;
    }
    const int64_t origin = t.input.StartTimeUs();
    const bool registered = t.input.IsRegistered();
    int64_t nextProgress = av_gettime_relative() + int64_t{progressMs} * 1000;
    // After a stop, inputs that can hand on what they hold for the time
    // before it (the sound still under way) are read until they have none.
    bool draining = false;
    int64_t endApplied = 0;  // the limit the video path has (0: none)
    for (;;) {
      if (!draining) {
        int64_t stopAt = 0;
        bool end = WaitWhilePaused(&stopAt);
        if (!end && ReachedEnd(s, endApplied)) {
          // Right after the frame that completed it: what the input holds
          // from now on lies past the end.
          end = true;
          stopAt = av_gettime_relative();
        }
        if (end) {
          draining = t.input.RequestEnd(stopAt);
          if (!draining) {
            result.finished = true;
            break;
          }
        }
      }
      int r = t.input.ReadPacket(pkt);
      if (r == AVERROR(EAGAIN) && draining) {
        result.finished = true;
        break;
      }
      if (r == AVERROR(EAGAIN)) {
        // Our own formats wait inside read_packet; FFmpeg's may return at once.
        if (!registered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (r == AVERROR_EOF) {
        result.finished = true;
        break;
      }
      if (r < 0) {
        result.error = "cannot read the input: " + AvErrorText(r);
        result.readError = r;
        break;
      }
      if (pkt->stream_index == s.videoIndex) {
        if (s.video->Feed(pkt, origin) < 0) result.error = s.video->LastError();
      } else if (s.audio) {
        for (size_t lane = 0; lane < s.audioIndexes.size(); ++lane) {
          if (pkt->stream_index != s.audioIndexes[lane]) continue;
          if (s.audio->Feed(lane, pkt, origin) < 0) result.error = s.audio->LastError();
          break;
        }
      }
      av_packet_unref(pkt);
      if (!result.error.empty()) break;
      const int64_t now = av_gettime_relative();
      if (now >= nextProgress) {
        RaiseProgress(t);
        nextProgress = now + int64_t{progressMs} * 1000;
      }
    }
    av_packet_free(&pkt);
    return result;
  }

  // Drains the encoders, then finishes the file whatever happened before, so
  // that what was recorded stays playable; closes the input. Returns the
  // first error: `error`, else the draining's, else the closing's.
  std::string FinishTask(Task& t, std::string error) {
    OutputSession& s = *t.out;
    if (s.output.WriteError() == 0) {
      if (s.video && s.video->Flush() < 0 && error.empty()) error = s.video->LastError();
      if (s.audio && s.audio->Flush(s.video ? s.video->DurationUs() : 0) < 0 && error.empty())
        error = s.audio->LastError();
    }
    std::string closeError = s.output.Finish();
    if (error.empty()) error = closeError;
    t.input.Close();
    if (error.empty()) RaiseProgress(t);
    return error;
  }

  // The task's termination event, then the one for all tasks when this was
  // the last worker; marks the task ended.
  void ReportEnd(Task& t, const std::string& error, const PumpResult& result) {
    TTerminateInfo info;
    info.TaskIndex = t.index;
    info.Finished = error.empty() && result.finished;
    info.Exception = !error.empty();
    info.ExceptionMsg = error;
    if (t.out) info.WriteError = t.out->output.WriteError();
    info.ReadError = result.readError;
    RaiseSync([this, info] {
      if (owner->OnTerminate) owner->OnTerminate(info);
    });
    bool last = false;
    {
      std::lock_guard guard(runLock);
      last = --runningWorkers == 0;
    }
    if (last) {
      TTerminateInfo all;
      all.TaskIndex = -1;
      all.Finished = true;
      RaiseSync([this, all] {
        if (owner->OnTerminate) owner->OnTerminate(all);
      });
    }
    {
      std::lock_guard guard(eventLock);
      t.ended = true;
    }
    eventCv.notify_all();
  }

  void RunTask(Task* t) {
    PumpResult result = PumpPackets(*t);
    const std::string error = FinishTask(*t, std::move(result.error));
    ReportEnd(*t, error, result);
  }

  void DiscardTask(Task& t) {
    if (t.out) t.out->output.Discard();
    t.out.reset();
    t.input.Close();
  }
};

TFFEncoder::TFFEncoder(MainThreadDispatcher* dispatcher) : impl_(std::make_unique<Impl>(this, dispatcher)) {}

TFFEncoder::~TFFEncoder() { ClearTasks(); }

bool TFFEncoder::LoadAVLib(const std::string& folder) {
  (void)folder;  // the libraries are linked in
  std::string missing = MissingLibraryPieces();
  if (missing.empty()) return true;
  impl_->lastErr = "the FFmpeg libraries lack: " + missing;
  return false;
}

int TFFEncoder::AddTask(const std::string& fileName, const TInputOptions& options) {
  if (impl_->AnyRunning()) {
    impl_->lastErr = "cannot add a task while the encoder is running";
    return -1;
  }
  InputSpec spec;
  std::string reason = ParseInputArgs(SplitBoth(options.Options, options.Presets), spec);
  if (!reason.empty()) {
    impl_->lastErr = "input options: " + reason;
    return -1;
  }
  auto task = std::make_unique<Task>();
  const std::string& name = options.FileName.empty() ? fileName : options.FileName;
  reason = task->input.Open(name, spec);
  if (!reason.empty()) {
    impl_->lastErr = reason;
    return -1;
  }
  task->index = static_cast<int>(impl_->tasks.size());
  impl_->tasks.push_back(std::move(task));
  return impl_->tasks.back()->index;
}

int TFFEncoder::SetOutput(int taskIndex, const std::string& fileName, const TOutputOptions& options) {
  Task* task = impl_->TaskAt(taskIndex);
  if (!task || task->started) {
    impl_->lastErr = "no task " + std::to_string(taskIndex) + " to set the output of";
    return -1;
  }
  OutputSpec spec;
  std::string reason = ParseOutputArgs(SplitBoth(options.Options, options.Presets), spec);
  if (!reason.empty()) {
    impl_->lastErr = "output options: " + reason;
    return -1;
  }
  const std::string& name = fileName.empty() ? options.FileName : fileName;
  auto session = std::make_unique<OutputSession>();
  reason = session->output.Create(name);
  AVFormatContext* in = task->input.Context();
  if (reason.empty()) {
    int v = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int a = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (v < 0 && a < 0) reason = "the input has neither video nor sound";
    if (reason.empty() && v >= 0) {
      session->video = std::make_unique<VideoPath>();
      session->videoIndex = v;
      reason = session->video->Open(in->streams[v], spec, session->output);
    }
    if (reason.empty() && a >= 0) {
      session->audio = std::make_unique<AudioPath>();
      std::vector<const AVStream*> inputs;
      // Our capture inputs declare exactly the sound sources to record: all
      // of them go into the one track. Of other inputs (files, devices of
      // FFmpeg's own) the best sound stream is taken.
      for (unsigned i = 0; i < in->nb_streams; ++i) {
        const bool take = task->input.IsRegistered()
                              ? in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO
                              : static_cast<int>(i) == a;
        if (!take) continue;
        session->audioIndexes.push_back(static_cast<int>(i));
        inputs.push_back(in->streams[i]);
      }
      reason = session->audio->Open(inputs, spec, session->output);
    }
  }
  if (reason.empty()) reason = session->output.OpenFile(spec.strict);
  if (!reason.empty()) {
    impl_->lastErr = reason;
    const bool taken = session->output.NameTaken();
    session->output.Discard();
    return taken ? AVERROR(EEXIST) : -1;
  }
  if (task->out) task->out->output.Discard();
  task->out = std::move(session);
  return taskIndex;
}

void TFFEncoder::RemoveTask(int taskIndex) {
  Task* task = impl_->TaskAt(taskIndex);
  if (!task || task->started) return;
  impl_->DiscardTask(*task);
  impl_->tasks[taskIndex].reset();
}

void TFFEncoder::ClearTasks() {
  Stop(true);
  if (impl_->AnyRunning()) return;  // called inside an event: cannot wait here
  for (auto& t : impl_->tasks) {
    if (t && !t->started) impl_->DiscardTask(*t);
  }
  impl_->tasks.clear();
  impl_->lastErr.clear();
  impl_->working = false;
  std::lock_guard guard(impl_->runLock);
  impl_->paused = false;
  impl_->stopRequested = false;
}

void TFFEncoder::SetPreviewBitmap(bool on) { impl_->preview = on; }
bool TFFEncoder::PreviewBitmap() const { return impl_->preview; }
void TFFEncoder::SetProgressInterval(int milliseconds) {
  impl_->progressMs = milliseconds > 0 ? milliseconds : 500;
}
void TFFEncoder::SetPreviewInterval(int milliseconds) {
  impl_->previewMs = milliseconds >= 0 ? milliseconds : 100;
}
void TFFEncoder::SetEndAfter(int64_t durationUs) {
  impl_->endAfterUs.store(durationUs > 0 ? durationUs : 0, std::memory_order_relaxed);
}

bool TFFEncoder::Start(int threadCount) {
  (void)threadCount;  // one worker per task
  std::vector<Task*> ready;
  for (auto& t : impl_->tasks) {
    if (t && t->out && !t->started) ready.push_back(t.get());
  }
  if (ready.empty()) {
    impl_->lastErr = "there is no task with an output to start";
    return false;
  }
  {
    std::lock_guard guard(impl_->runLock);
    impl_->stopRequested = false;
    impl_->paused = false;
  }
  impl_->working = true;
  for (Task* t : ready) {
    // Preview pictures cost a conversion each: made only for a listener.
    if (t->out->video && OnPreviewBitmap) {
      Impl* impl = impl_.get();
      const int index = t->index;
      t->out->video->SetPreview(
          [impl, index](const TPreviewBitmap& bitmap, int64_t frame, int64_t pts) {
            impl->RaiseSync([impl, index, &bitmap, frame, pts] {
              if (!impl->owner->OnPreviewBitmap) return;
              TPreviewInfo info;
              info.TaskIndex = index;
              info.Bitmap = &bitmap;
              info.FrameNumber = frame;
              info.PTS = pts;
              impl->owner->OnPreviewBitmap(info);
            });
          },
          impl_->previewMs, &impl_->preview);
    }
    if (OnStart) OnStart(t->index);
    t->started = true;
    {
      std::lock_guard guard(impl_->runLock);
      ++impl_->runningWorkers;
    }
    try {
      t->worker = std::thread([impl = impl_.get(), t] { impl->RunTask(t); });
    } catch (const std::system_error& e) {
      {
        std::lock_guard guard(impl_->runLock);
        --impl_->runningWorkers;
      }
      t->started = false;
      impl_->lastErr = std::string("cannot start a worker thread: ") + e.what();
      return false;
    }
  }
  return true;
}

void TFFEncoder::Pause() {
  std::lock_guard guard(impl_->runLock);
  if (impl_->working) impl_->paused = true;
}

void TFFEncoder::Resume() {
  {
    std::lock_guard guard(impl_->runLock);
    impl_->paused = false;
  }
  impl_->runCv.notify_all();
}

void TFFEncoder::Stop(bool waitForStop) {
  impl_->RequestStop();
  if (!waitForStop) return;
  // Inside an event the worker waits for this very call to return.
  if (impl_->eventDepth > 0) return;
  impl_->WaitForWorkers();
}

bool TFFEncoder::Working() const { return impl_->working; }

bool TFFEncoder::Paused() const {
  std::lock_guard guard(impl_->runLock);
  return impl_->paused;
}

std::string TFFEncoder::LastErrMsg() const { return impl_->lastErr; }

void TFFEncoder::ProcessPendingEvents() { impl_->ProcessPending(); }

}  // namespace quorvane::transcoder
