# Small helpers shared by the side-by-side benchmark scripts (sourced).
calc() { awk "BEGIN { printf \"%.6f\", $* }"; }
duration() { ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"; }
frames() { ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of default=nw=1:nk=1 "$1"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) printf "%.6f\n", v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The share (per cent) of a file's frames that repeat the picture before
# them: the mean difference of their grey values from the previous frame's
# is under one level. On a picture that moves in every frame these are the
# frames a recorder filled with a copy for a picture it did not get in time,
# measured the same way for any recorder.
repeated_pct() {
  ffmpeg -nostdin -v error -i "$1" -an \
    -vf "tblend=all_mode=difference,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-" -f null - |
    awk -F= '/YAVG/ { n++; if ($2 < 1) r++ } END { printf "%.6f\n", n ? 100 * r / n : 0 }'
}

# What one of our recordings gave, from its logs (PREFIX.out ends with the
# file's path, PREFIX.err with "... N lost"): prints "file seconds frames lost_pct".
ours_figures() {
  local file dur n lost
  file=$(tail -1 "$1.out")
  dur=$(duration "$file")
  n=$(frames "$file")
  lost=$(sed -n 's/.* \([0-9]*\) lost$/\1/p' "$1.err")
  echo "$file $dur $n $(calc "100 * ${lost:-0} / $n")"
}
