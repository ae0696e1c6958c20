#!/usr/bin/env bash
# A sync of a mirrored library in which nothing changed, against rsync -a --dry-run of the same
# tree (what a user would run to see that nothing needs copying): both read the two folder trees
# and open no file's content. The two run in turns; the median processor time (user + system)
# and wall time of each, and their ratio.
#
#   bench/mirror.sh [BUILD_DIR]    (default: build; needs rsync, /usr/bin/time and bc)
#
# FILES (default 10000) sources in folders of 20: tiny WAV files, so that the one-time first
# sync that makes the mirror (and its record) stays short; the no-change sync never opens them.
# RUNS (default 5) runs per side; the tree goes to $BENCH_DIR (default /tmp/tsln-bench). Goal: the
# sync at most 1.5 times rsync's processor time.
set -euo pipefail
build=${1:-build}
cli="$(readlink -f "$build/bin/tessaline-cli")"
work=${BENCH_DIR:-/tmp/tsln-bench}/mirror
runs=${RUNS:-5}
files=${FILES:-10000}
for tool in /usr/bin/time bc python3 rsync; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run make bench-deps" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "no tessaline-cli in $build/bin: build first" >&2; exit 1; }
mkdir -p "$work"
printf '[Option]\nReplayGain=0\nVerify=0\n' > "$work/s.ini"

if [[ ! -f "$work/lib-$files.done" ]]; then
  rm -rf "$work/lib" "$work/dest" "$work/rsync"
  python3 - "$work/lib" "$files" <<'PY'
import os, struct, sys
root, files = sys.argv[1], int(sys.argv[2])
# 0.01 s of silence, 8 kHz mono: a WAV the encoder takes in a moment.
samples = b"\0\0" * 80
header = b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVEfmt " + struct.pack(
    "<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16) + b"data" + struct.pack("<I", len(samples))
for i in range(files):
    folder = os.path.join(root, "Artist %03d" % (i // 200), "Album %03d" % (i // 20))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "%02d Track.wav" % (i % 20)), "wb") as f:
        f.write(header + samples)
PY
  echo "making the mirror once (a first sync of $files files)..." >&2
  "$cli" mirror --settings "$work/s.ini" "$work/lib" "$work/dest" > /dev/null
  rsync -a "$work/lib/" "$work/rsync/"
  touch "$work/lib-$files.done"
fi

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
measure() {
  local name=$1
  shift
  /usr/bin/time -f '%U %S %e' -o "$work/time" "$@" > "$work/$name.out"
  read -r user sys wall < "$work/time"
  echo "$user + $sys" | bc >> "$work/$name.cpu"
  echo "$wall" >> "$work/$name.wall"
}
for side in sync rsync; do : > "$work/$side.cpu"; : > "$work/$side.wall"; done
for ((i = 0; i < runs; i++)); do
  measure sync "$cli" mirror --settings "$work/s.ini" "$work/lib" "$work/dest"
  measure rsync rsync -a --dry-run "$work/lib/" "$work/rsync/"
done
grep -q "^0 converted, 0 copied, 0 moved, 0 removed, $files unchanged" "$work/sync.out" ||
  { echo "the sync did something: $(tail -1 "$work/sync.out")" >&2; exit 1; }
s=$(median < "$work/sync.cpu"); r=$(median < "$work/rsync.cpu")
ws=$(median < "$work/sync.wall"); wr=$(median < "$work/rsync.wall")
printf 'no-change sync of %d files: processor %.3f s, rsync -a --dry-run %.3f s: %.2fx (goal <= 1.5)\n' \
  "$files" "$s" "$r" "$(echo "$s / $r" | bc -l)"
printf '                              wall      %.3f s, rsync -a --dry-run %.3f s: %.2fx\n' \
  "$ws" "$wr" "$(echo "$ws / $wr" | bc -l)"
