#pragma once
// The settings of the emulated camera (emulated_camera.cpp), a library that
// tests load with LD_PRELOAD into the recorder's process. It is read from the
// environment each time a camera node is opened or /dev is listed, so a test
// that loads it into its own process can change it between recordings.
//
//   EMUCAM_CAMERAS=N        how many cameras (default 1; 0 for none)
//   EMUCAM_NODE=K           the first one's node number: /dev/videoK (default 40),
//                           the others follow it
//   EMUCAM_NAME=TEXT        the first one's card name (default "Emulated Camera");
//                           camera i (from 1) is called "TEXT i+1"
//   EMUCAM_FORMATS=LIST     the pixel formats offered, in order, from yuyv, mjpeg
//                           and h264 (default "yuyv,mjpeg"); the first is the one
//                           set when a node is opened. H.264 is offered and can be
//                           set, but not streamed (STREAMON fails)
//   EMUCAM_SIZE=WxH         the size set when opened: 640x480 (default) or 1280x720
//   EMUCAM_FPS=F            the rate set when opened: 30 (default) or 15
//   EMUCAM_UNPLUG_AFTER=N   after N frames (or "Ns": N seconds) of streaming the
//                           camera is unplugged: every call on it fails with
//                           ENODEV, poll tells POLLERR|POLLHUP, and the node is
//                           gone from /dev until its last handle is closed
//   EMUCAM_STALL_AFTER=N    after N frames (or "Ns") the camera fills no more
//                           buffers, though it still streams
//   EMUCAM_REFUSE=ERRNO     VIDIOC_S_FMT fails with EBUSY, EINVAL or EIO
//   EMUCAM_LOG=PATH         one line per event appended to PATH: "stream
//                           /dev/video40 YUYV 640x480 30", "unplugged /dev/video40
//                           after 60 frames"
//
// Each frame shows the pattern of camera_pattern.h with the buffer's sequence
// number, so a recording tells which frames it kept.

namespace quorvane::testing {

inline constexpr char kEmulatedCameraMarker[] = "emulated_camera_loaded";

}  // namespace quorvane::testing
