#pragma once
// The emulated camera's pattern read back from a recorded file, picture by
// picture (with ffmpeg, as a black box): which of the camera's frames the
// file kept, in which order, and from which camera.

#include <cstdint>
#include <set>
#include <string>

#include "camera/camera_pattern.h"
#include "transcoder/probe_util.h"

namespace quorvane::testing {

struct PatternTrack {
  int frames = 0;      // pictures in the file
  int unreadable = 0;  // pictures that do not show the pattern
  int backwards = 0;   // pictures whose sequence number is below the one before
  int repeats = 0;     // pictures that show the frame before them again
  int skipped = 0;     // the camera's frames missing between two pictures
  uint32_t first = 0;  // the first and last sequence numbers
  uint32_t last = 0;
  std::set<uint32_t> cameras;

  // The pictures that are not the next frame of the camera.
  int Irregular() const { return repeats + skipped; }
};

inline PatternTrack ReadPatternTrack(const std::string& file) {
  // Small pictures suffice: the blocks are an eighth of the width each.
  constexpr int kWidth = 160, kHeight = 120;
  const std::string raw =
      RunCapture("ffmpeg -nostdin -v error -i " + Quote(file) + " -an -vf scale=" + std::to_string(kWidth) +
                 ":" + std::to_string(kHeight) + " -f rawvideo -pix_fmt gray -");
  PatternTrack track;
  constexpr size_t kPicture = static_cast<size_t>(kWidth) * kHeight;
  bool any = false;
  for (size_t at = 0; at + kPicture <= raw.size(); at += kPicture) {
    ++track.frames;
    const auto reading =
        camera_pattern::Read(reinterpret_cast<const uint8_t*>(raw.data() + at), kWidth, kHeight, kWidth);
    if (!reading) {
      ++track.unreadable;
      continue;
    }
    track.cameras.insert(reading->camera);
    if (!any) {
      track.first = track.last = reading->sequence;
      any = true;
      continue;
    }
    if (reading->sequence < track.last) {
      ++track.backwards;
    } else if (reading->sequence == track.last) {
      ++track.repeats;
    } else {
      track.skipped += static_cast<int>(reading->sequence - track.last - 1);
    }
    track.last = reading->sequence;
  }
  return track;
}

// ffprobe's frame rate of the first video stream, as "30/1".
inline std::string FrameRateOf(const std::string& file) {
  std::string rate =
      RunCapture("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 " +
                 Quote(file) + " 2>/dev/null");
  while (!rate.empty() && (rate.back() == '\n' || rate.back() == '\r')) rate.pop_back();
  return rate;
}

}  // namespace quorvane::testing
