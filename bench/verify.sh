#!/usr/bin/env bash
# The cost of checking each MP3 (decoding it before it replaces anything): tessaline-cli convert
# with --verify against --no-verify, the two in turns so that load from elsewhere hits both alike.
#
#   bench/verify.sh [BUILD_DIR]    (default: build; needs /usr/bin/time from the bench packages)
#
# A 3-minute stereo 44.1 kHz WAV of tones and noise, CBR 128 and VBR quality 4, one core (--no-split
# -j 1). Prints the median processor time (user + system) and wall time of each, side by side, and
# the check's share of an encode (goal: under 8 % in processor time).
# RUNS (default 5) sets the runs per setting; inputs go to $BENCH_DIR (default /tmp/tsln-bench).
set -euo pipefail
build=${1:-build}
cli="$(readlink -f "$build/bin/tessaline-cli")"
work=${BENCH_DIR:-/tmp/tsln-bench}
runs=${RUNS:-5}
mkdir -p "$work"
command -v /usr/bin/time >/dev/null || { echo "missing /usr/bin/time: run make bench-deps" >&2; exit 1; }
wav="$work/verify-3min.wav"
[[ -f $wav ]] || python3 - "$wav" <<'PY'
import math, random, struct, sys, wave
rate, seconds = 44100, 180
random.seed(1)
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    chunk = []
    for i in range(rate * seconds):
        t = i / rate
        l = 6000 * math.sin(2 * math.pi * 220 * t) + 3000 * math.sin(2 * math.pi * 1375 * t) + random.uniform(-1500, 1500)
        r = 6000 * math.sin(2 * math.pi * 330 * t) + 2500 * math.sin(2 * math.pi * 2750 * t) + random.uniform(-1500, 1500)
        chunk.append(struct.pack("<hh", int(l), int(r)))
        if len(chunk) == 65536:
            w.writeframes(b"".join(chunk)); chunk = []
    w.writeframes(b"".join(chunk))
PY
printf '[Option]\n' > "$work/verify.ini"
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
for setting in "--cbr --bitrate 128" "--vbr 4"; do
  : > "$work/verify-on.cpu"; : > "$work/verify-off.cpu"; : > "$work/verify-on.wall"; : > "$work/verify-off.wall"
  for ((i = 0; i < runs; i++)); do
    for mode in off on; do
      flag=--no-verify; [[ $mode == on ]] && flag=--verify
      # shellcheck disable=SC2086
      /usr/bin/time -f '%U %S %e' -o "$work/verify.time" "$cli" convert --settings "$work/verify.ini" \
        $setting --no-split -j 1 "$flag" --out-dir "$work/verify-out" "$wav" >/dev/null
      read -r user sys wall < "$work/verify.time"
      echo "$user + $sys" | bc >> "$work/verify-$mode.cpu"
      echo "$wall" >> "$work/verify-$mode.wall"
    done
  done
  on=$(median < "$work/verify-on.cpu"); off=$(median < "$work/verify-off.cpu")
  won=$(median < "$work/verify-on.wall"); woff=$(median < "$work/verify-off.wall")
  printf '%-20s processor %6.2f s with the check, %6.2f s without: +%.1f %%   wall %6.2f s against %6.2f s: +%.1f %%\n' \
    "$setting" "$on" "$off" "$(echo "($on / $off - 1) * 100" | bc -l)" "$won" "$woff" "$(echo "($won / $woff - 1) * 100" | bc -l)"
done
