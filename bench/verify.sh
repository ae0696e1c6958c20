#!/usr/bin/env bash
# The cost of checking each MP3 before it replaces anything: tessaline-cli convert with the default
# check (every frame walked, the information frame's frame count, byte count and music checksum
# held against them) and with --verify full (every frame decoded as well), each against
# --no-verify, the three in turns so that load from elsewhere hits them alike.
#
#   bench/verify.sh [BUILD_DIR]    (default: build; needs /usr/bin/time and bc)
#
# FILES (default 6) music-like stereo 44.1 kHz WAV files of LENGTH seconds (default 40) each (chords that
# change every half second over soft noise), converted in one run per way, one core (--no-split
# -j 1), at CBR 192 and VBR quality 2, with the settings' defaults otherwise. Prints per setting
# the median processor time (user + system) and wall time of each way and each check's share of
# a conversion (with / without - 1), and each check run alone (tessaline-cli verify, with --quick
# for the default check) on the outputs as a share of the conversion without a check. Goal: the
# default check at most 3 % of the processor time.
#
# PARTS="check split" (default: check) adds the split part: one long file (SPLIT_SECONDS, default
# 600) split across the cores with the default check and with --verify full, against one coder
# with the default check (--no-split): the wall-clock speed-up (goal on two idle cores: at least
# 1.85 with the default check).
#
# RUNS (default 5) sets the runs per way; inputs go to $BENCH_DIR (default /tmp/tsln-bench).
set -euo pipefail
build=${1:-build}
cli="$(readlink -f "$build/bin/tessaline-cli")"
work=${BENCH_DIR:-/tmp/tsln-bench}
runs=${RUNS:-5}
files=${FILES:-6}
seconds=${LENGTH:-40}
mkdir -p "$work"
for tool in /usr/bin/time bc python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run make bench-deps" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "no tessaline-cli in $build/bin: build first" >&2; exit 1; }

# seconds seed file
make_wav() {
  [[ -f $3 ]] && return
  python3 - "$1" "$2" "$3" <<'PY'
import array, math, random, sys, wave
seconds, seed, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rate = 44100
random.seed(seed)
scale = [220.0 * 2 ** (s / 12) for s in (0, 2, 3, 5, 7, 8, 10, 12, 14, 15)]
step = rate // 2
# One sine period table; each note reads it at its own stride.
table_size = 4096
table = [math.sin(2 * math.pi * i / table_size) for i in range(table_size)]
with wave.open(path, "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    noise_l = noise_r = 0.0
    for start in range(0, rate * seconds, step):
        notes = random.sample(scale, 3)
        strides = [f * table_size / rate for f in notes]
        pan = [random.uniform(0.3, 1.0) for _ in notes]
        out = array.array("h")
        phase = [0.0] * 3
        for i in range(step):
            env = math.exp(-3.0 * i / step)
            l = r = 0.0
            for k in range(3):
                v = table[int(phase[k]) % table_size]
                phase[k] += strides[k]
                l += v * pan[k]
                r += v * (1.3 - pan[k])
            noise_l = 0.97 * noise_l + random.uniform(-1, 1)
            noise_r = 0.97 * noise_r + random.uniform(-1, 1)
            out.append(int(max(-32767, min(32767, 5000 * env * l + 250 * noise_l))))
            out.append(int(max(-32767, min(32767, 5000 * env * r + 250 * noise_r))))
        w.writeframes(out.tobytes())
PY
}

parts=" ${PARTS:-check} "
inputs=()
[[ $parts == *" check "* ]] || files=0
for ((f = 1; f <= files; f++)); do
  wav="$work/verify-$seconds-s-$f.wav"
  make_wav "$seconds" "$f" "$wav"
  inputs+=("$wav")
done
printf '[Option]\n' > "$work/verify.ini"
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

# name, then the command's arguments: appends processor and wall time to $work/verify-<name>.*
measure() {
  local name=$1
  shift
  /usr/bin/time -f '%U %S %e' -o "$work/verify.time" "$cli" "$@" >/dev/null
  read -r user sys wall < "$work/verify.time"
  echo "$user + $sys" | bc >> "$work/verify-$name.cpu"
  echo "$wall" >> "$work/verify-$name.wall"
}

share() { echo "($1 / $2 - 1) * 100" | bc -l; }

ways=(off quick full)
flags_off=--no-verify
flags_quick=
flags_full="--verify full"
settings=("--cbr --bitrate 192" "--vbr 2")
[[ $parts == *" check "* ]] || settings=()
for setting in "${settings[@]}"; do
  for way in "${ways[@]}"; do : > "$work/verify-$way.cpu"; : > "$work/verify-$way.wall"; done
  for ((i = 0; i < runs; i++)); do
    for way in "${ways[@]}"; do
      flags_var="flags_$way"
      # shellcheck disable=SC2086
      measure "$way" convert --settings "$work/verify.ini" $setting --no-split -j 1 \
        ${!flags_var} --out-dir "$work/verify-out" "${inputs[@]}"
    done
  done
  off=$(median < "$work/verify-off.cpu"); woff=$(median < "$work/verify-off.wall")
  quick=$(median < "$work/verify-quick.cpu"); wquick=$(median < "$work/verify-quick.wall")
  full=$(median < "$work/verify-full.cpu"); wfull=$(median < "$work/verify-full.wall")
  printf '%-20s processor: no check %.2f s, default check %.2f s (%+.2f %%), full decode %.2f s (%+.2f %%)\n' \
    "$setting" "$off" "$quick" "$(share "$quick" "$off")" "$full" "$(share "$full" "$off")"
  printf '%-20s wall:      no check %.2f s, default check %.2f s (%+.2f %%), full decode %.2f s (%+.2f %%)\n' \
    "" "$woff" "$wquick" "$(share "$wquick" "$woff")" "$wfull" "$(share "$wfull" "$woff")"  # The checks alone on this setting's outputs (tessaline-cli verify, --quick being the default
  # check), against the conversion without a check: steadier than the difference above, which
  # the machine's load moves by as much as the check itself.
  for way in quick full; do : > "$work/verify-alone-$way.cpu"; : > "$work/verify-alone-$way.wall"; done
  for ((i = 0; i < runs; i++)); do
    measure alone-quick verify --quick "$work"/verify-out/verify-"$seconds"-s-*.mp3
    measure alone-full verify "$work"/verify-out/verify-"$seconds"-s-*.mp3
  done
  aquick=$(median < "$work/verify-alone-quick.cpu"); afull=$(median < "$work/verify-alone-full.cpu")
  printf '%-20s alone:     default check %.3f s (%.2f %% of the conversion), full decode %.3f s (%.2f %%)\n' \
    "" "$aquick" "$(echo "$aquick / $off * 100" | bc -l)" "$afull" "$(echo "$afull / $off * 100" | bc -l)"
done

if [[ $parts == *" split "* ]]; then
  long="$work/verify-long-${SPLIT_SECONDS:-600}.wav"
  make_wav "${SPLIT_SECONDS:-600}" 99 "$long"
  for way in one quick full; do : > "$work/verify-$way.cpu"; : > "$work/verify-$way.wall"; done
  for ((i = 0; i < runs; i++)); do
    measure one convert --settings "$work/verify.ini" --no-split --out-dir "$work/verify-out" "$long"
    measure quick convert --settings "$work/verify.ini" --split --out-dir "$work/verify-out" "$long"
    measure full convert --settings "$work/verify.ini" --split --verify full \
      --out-dir "$work/verify-out" "$long"
  done
  one=$(median < "$work/verify-one.wall")
  quick=$(median < "$work/verify-quick.wall")
  full=$(median < "$work/verify-full.wall")
  printf 'split, %s s file: one coder %.2f s; split with the default check %.2f s (%.2f times), with --verify full %.2f s (%.2f times)\n' \
    "${SPLIT_SECONDS:-600}" "$one" "$quick" "$(echo "$one / $quick" | bc -l)" "$full" \
    "$(echo "$one / $full" | bc -l)"
fi
