#!/usr/bin/env python3
"""Offsets between white frames and clicks in a recording of sync_flasher.

usage: analyse_sync.py RECORDING EVENTS
Prints one line per event, then the median, the spread and the trend.
"""
import array
import statistics
import subprocess
import sys


def run(args):
    return subprocess.run(args, check=True, capture_output=True).stdout


def white_onsets(path):
    # ffprobe gives each decoded frame's time; ffmpeg must pass the same
    # frames through unchanged to pair with them (by default it repeats or
    # drops frames to fill gaps in the time stamps, e.g. a stream that starts
    # after zero, which would shift every pairing by a frame).
    times = [float(t.strip(",")) for t in run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "frame=pts_time", "-of", "csv=p=0", path]).decode().split()
        if t.strip(",") not in ("", "N/A")]
    raw = run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
               "-vf", "scale=16:9,format=gray", "-f", "rawvideo", "-"])
    size = 16 * 9
    means = [sum(raw[i:i + size]) / size for i in range(0, len(raw) - size + 1, size)]
    if len(means) != len(times):
        print(f"warning: {len(means)} decoded frames against {len(times)} time stamps",
              file=sys.stderr)
    onsets = []
    for i in range(1, min(len(means), len(times))):
        if means[i] > 128 >= means[i - 1]:
            onsets.append(times[i])
    return onsets


def click_onsets(path, rate=44100):
    # The sound as a player places it: every decoded piece at its own time
    # stamp from zero on, the file's times kept. (Taking the first packet's
    # time and counting samples from there goes wrong for decoders that give
    # nothing for their first packets, as the WMA decoder does.)
    samples = array.array("h")
    samples.frombytes(run(["ffmpeg", "-v", "error", "-copyts", "-i", path, "-map", "0:a:0",
                           "-af", "aresample=async=1:first_pts=0", "-ac", "1", "-ar", str(rate),
                           "-f", "s16le", "-"]))
    onsets, quiet_since = [], 0
    for i, v in enumerate(samples):
        if abs(v) > 6000:
            if i - quiet_since > rate // 2:
                onsets.append(i / rate)
            quiet_since = i
    return onsets


def frame_period(path):
    rate = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                "stream=r_frame_rate", "-of", "csv=p=0", path]).decode().strip().split("/")
    try:
        return float(rate[1]) / float(rate[0]) if len(rate) == 2 else 1.0 / float(rate[0])
    except (ValueError, ZeroDivisionError):
        return 0.0


def main():
    path, events = sys.argv[1], sys.argv[2]
    helper, moments = [], []
    with open(events) as f:
        for line in f:
            _, _, flash, click = line.split()
            helper.append((int(click) - int(flash)) / 1000.0)
            moments.append(int(flash) / 1e6)
    flashes, clicks = white_onsets(path), click_onsets(path)
    offsets = []
    for t in flashes:
        near = [c for c in clicks if abs(c - t) < 0.5]
        if near:
            c = min(near, key=lambda c: abs(c - t))
            offsets.append((t, (c - t) * 1000.0))
    print(f"recording: {path}")
    print(f"white frames: {len(flashes)}, clicks: {len(clicks)}, paired: {len(offsets)}")
    if not offsets and flashes and clicks:
        print(f"first white frame at {flashes[0]:.3f} s, first click at {clicks[0]:.3f} s")
    if helper:
        print(f"helper's own click-minus-flash: median {statistics.median(helper):.2f} ms")
    for t, ms in offsets:
        print(f"  at {t:7.3f} s  sound - picture = {ms:+7.1f} ms")
    if len(offsets) >= 2:
        values = [ms for _, ms in offsets]
        xs = [t for t, _ in offsets]
        mx, my = statistics.mean(xs), statistics.mean(values)
        slope = sum((x - mx) * (y - my) for x, y in zip(xs, values)) / \
            sum((x - mx) ** 2 for x in xs)
        print(f"median {statistics.median(values):+.1f} ms, min {min(values):+.1f} ms, "
              f"max {max(values):+.1f} ms, trend {slope * 60:+.2f} ms per minute")
        # A flash shows on the first frame grabbed after it, on average half
        # a frame period late even with perfect time stamps.
        period = frame_period(path)
        if period:
            print(f"half a frame period ({-period * 500:+.1f} ms) is what frame sampling "
                  f"alone gives; beyond it: {statistics.median(values) + period * 500:+.1f} ms")
    # Each time line against the helper's clock, from the first event on: how
    # far the picture and the sound each run ahead of (+) or behind real time.
    if len(flashes) == len(moments) and len(clicks) == len(moments) and len(moments) >= 2:
        for name, seen in (("picture", flashes), ("sound", clicks)):
            drift = [((s - seen[0]) - (m - moments[0])) * 1000.0
                     for s, m in zip(seen, moments)]
            print(f"{name} against real time: first {drift[0]:+.1f} ms, "
                  f"last {drift[-1]:+.1f} ms")


if __name__ == "__main__":
    main()
