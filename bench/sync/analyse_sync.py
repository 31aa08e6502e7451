#!/usr/bin/env python3
"""Offsets between white frames and clicks in a recording of sync_flasher.

usage: analyse_sync.py RECORDING EVENTS
Prints one line per event, then the median, the spread and the trend of the
offset as a viewer sees it (sound minus picture). When every flash and click
was found, each event is also split into the picture's and the sound's own
error against the helper's clock: the picture's is frame sampling (a flash
shows on the next frame grabbed, 0 to one frame period later), the sound's
("sync") is the offset with frame sampling and the helper's own delays taken
out, which is what the recorder's time stamps are answerable for.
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


def spread_line(name, values, xs):
    """Median, extremes and trend (per minute, least squares over xs in s)."""
    line = (f"{name}: median {statistics.median(values):+.1f} ms, min {min(values):+.1f} ms, "
            f"max {max(values):+.1f} ms")
    if len(values) >= 2:
        mx, my = statistics.mean(xs), statistics.mean(values)
        sxx = sum((x - mx) ** 2 for x in xs)
        if sxx > 0:
            slope = sum((x - mx) * (y - my) for x, y in zip(xs, values)) / sxx
            line += f", trend {slope * 60:+.2f} ms per minute"
    return line


def picture_origin(flashes, moments, period):
    """The real (helper's monotonic) time of the picture's zero, from the
    white frames. A flash at real time m first shows on the first frame
    grabbed after it; with frames grabbed on the file's grid, the frame at
    file time w was grabbed at origin + w, so origin + w - period < m <=
    origin + w. Every flash narrows the origin; as the flashes fall at every
    phase of the grid, a few dozen pin it to a few milliseconds. Returns the
    origin and how many flashes it leaves unexplained (frames grabbed off
    the grid: late under load)."""
    bounds = [m - w for w, m in zip(flashes, moments)]
    lo, hi = max(bounds), min(bounds) + period
    if lo < hi:
        return (lo + hi) / 2, 0
    # Not all consistent: the origin that explains the most flashes.
    best, best_count = None, -1
    for b in bounds:
        for cand in (b + 1e-6, b + period - 1e-6):
            count = sum(1 for x in bounds if x < cand <= x + period)
            if count > best_count:
                best, best_count = cand, count
    return best, len(bounds) - best_count


def match_events(pairs, moments):
    """Which helper event each paired white frame shows: (file time, event
    index) for those found. The file's time line is the helper's moved by a
    constant; a white frame or click lost under load leaves its event out."""
    if not pairs or not moments:
        return []
    times = [t for t, _, _ in pairs]
    shifts = [times[0] - m for m in moments[:3]] + [t - moments[0] for t in times[:3]]
    best = []
    for d in shifts:
        found = []
        for t in times:
            k = min(range(len(moments)), key=lambda k: abs(t - d - moments[k]))
            if abs(t - d - moments[k]) < 0.2:
                found.append((t, k))
        if len(found) > len(best):
            best = found
    return best


def main():
    path, events = sys.argv[1], sys.argv[2]
    helper, moments, asked_late = [], [], []
    with open(events) as f:
        for line in f:
            fields = line.split()
            flash, click = int(fields[2]), int(fields[3])
            helper.append((click - flash) / 1000.0)
            moments.append(flash / 1e6)
            # How long the server took to paint the window white (older
            # helpers print no request time).
            asked_late.append((flash - int(fields[4])) / 1000.0 if len(fields) > 4 else 0.0)
    flashes, clicks = white_onsets(path), click_onsets(path)
    pairs = []  # (event, flash time in the file, offset in ms)
    for t in flashes:
        near = [c for c in clicks if abs(c - t) < 0.5]
        if near:
            c = min(near, key=lambda c: abs(c - t))
            pairs.append((t, (c - t) * 1000.0, c))
    print(f"recording: {path}")
    print(f"white frames: {len(flashes)}, clicks: {len(clicks)}, paired: {len(pairs)}")
    if not pairs and flashes and clicks:
        print(f"first white frame at {flashes[0]:.3f} s, first click at {clicks[0]:.3f} s")
    if helper:
        print(f"helper's own click-minus-flash: median {statistics.median(helper):.2f} ms, "
              f"min {min(helper):+.2f} ms, max {max(helper):+.2f} ms; painting took up to "
              f"{max(asked_late):.1f} ms")
    period = frame_period(path)
    # Event by event, for every white frame with its click: the offset as a
    # viewer sees it, less what the helper itself put between click and
    # flash, and each stream against the helper's clock. The picture's error
    # is mostly frame sampling (0 to one period: a flash shows on the next
    # frame grabbed); the sound's is where its stamps put the click.
    events = match_events(pairs, moments)
    if len(events) >= 2 and period:
        origin, off_grid = picture_origin([t for t, _ in events],
                                          [moments[k] for _, k in events], period)
        print(f"picture origin from the white frames: {off_grid} of {len(events)} flashes "
              f"off the frame grid")
        print("     at    viewer  helper  sync    picture  sound   (ms; + late)")
        rows = []
        for t, k in events:
            _, ms, c = next(p for p in pairs if p[0] == t)
            h, m = helper[k], moments[k]
            picture = (t - (m - origin)) * 1000.0
            sound = (c - (m + h / 1000.0 - origin)) * 1000.0
            rows.append((t, ms, ms - h, picture, sound))
            print(f"  {t:7.3f} {ms:+7.1f} {h:+7.1f} {ms - h:+7.1f} {picture:+7.1f} {sound:+7.1f}")
        xs = [r[0] for r in rows]
        print(spread_line("sound against the flash's moment (sync)", [r[4] for r in rows], xs))
        print(spread_line("picture against the flash's moment (frame sampling)",
                          [r[3] for r in rows], xs))
        print(spread_line("viewer's offset less the helper's own", [r[2] for r in rows], xs))
    else:
        for t, ms, _ in pairs:
            print(f"  at {t:7.3f} s  sound - picture = {ms:+7.1f} ms")
    if len(pairs) >= 2:
        values = [ms for _, ms, _ in pairs]
        print(spread_line("viewer's offset (sound - picture)", values, [t for t, _, _ in pairs]))
        # A flash shows on the first frame grabbed after it, on average half
        # a frame period late even with perfect time stamps.
        if period:
            print(f"half a frame period ({-period * 500:+.1f} ms) is what frame sampling "
                  f"alone gives; beyond it: {statistics.median(values) + period * 500:+.1f} ms")


if __name__ == "__main__":
    main()
