#!/usr/bin/env bash
# Encoder benchmark: tessaline-cli against the lame command at the same settings.
#
#   bench/encode.sh [BUILD_DIR [PART...]]   (default: build, all parts; PART: speed memory parallel)
#   needs the bench packages: lame, ffmpeg, time (make bench-deps)
#
# 1. Speed: a 10-minute stereo 44.1 kHz WAV, 128 kbit/s CBR and VBR quality 4, runs alternating
#    between the two programs so that load from elsewhere hits both alike. Prints the ratio of the
#    median CPU times (user + system; wall-clock times swing with whatever else the machine runs)
#    and of the median wall-clock times (goal: at most 1.03 - the layer adds nothing to the
#    engine). lame runs with --noreplaygain: its front end otherwise analyses loudness on top,
#    which the library layer does not do.
# 2. Memory: peak resident size of tessaline-cli for a 1-minute and a 60-minute input (goal: the
#    same for both, under 20 MB - the file is streamed).
# 3. Parallel: 8 one-minute files with -j 2 against the same 8 encoded one after another by lame
#    (goal: at least 1.6 times faster; needs two otherwise idle cores).
#
# Inputs are generated into $BENCH_DIR (default /tmp/tsln-bench), never into the source tree.
# RUNS (default 5) sets the number of alternating runs per setting.
set -euo pipefail
build=${1:-build}
shift || true
parts=${*:-speed memory parallel}
want() { [[ " $parts " == *" $1 "* ]]; }
cli="$(readlink -f "$build/bin/tessaline-cli")"
work=${BENCH_DIR:-/tmp/tsln-bench}
runs=${RUNS:-5}
mkdir -p "$work"
for tool in lame ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run make bench-deps" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "no tessaline-cli in $build/bin: build first" >&2; exit 1; }

# Decorrelated pink noise with a tone on top: something the psychoacoustic model has to work on.
make_wav() { # seconds file
  [ -f "$2" ] && return
  ffmpeg -loglevel error -y \
    -f lavfi -i "anoisesrc=d=$1:c=pink:r=44100:a=0.25:s=1" \
    -f lavfi -i "anoisesrc=d=$1:c=pink:r=44100:a=0.25:s=2" \
    -f lavfi -i "sine=f=330:d=$1:r=44100" \
    -filter_complex "[0][2]amix=inputs=2[l];[1][2]amix=inputs=2[r];[l][r]amerge=inputs=2" \
    -c:a pcm_s16le "$2"
}

# Settings file with nothing in it: the flags below say everything.
printf '[Option]\n' >"$work/empty.ini"
tsln_args() { echo "convert --settings $work/empty.ini --no-crc --mode joint $*"; }

# elapsed seconds, peak KB and CPU seconds of one command
measure() {
  /usr/bin/time -f '%e %M %U %S' -o "$work/time.out" "$@" >/dev/null 2>"$work/err.out" ||
    { cat "$work/err.out" >&2; exit 1; }
  cat "$work/time.out"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

mkdir -p "$work/out"
make_wav 60 "$work/one.wav"

if want speed; then
echo "== speed: 10-minute stereo WAV, $runs alternating runs each"
make_wav 600 "$work/ten.wav"
for setting in "cbr" "vbr"; do
  if [ $setting = cbr ]; then
    targs="--cbr --bitrate 128"; largs="-b 128"
  else
    targs="--vbr 4 --bitrate 128 --max-bitrate 320"; largs="-V 4 -b 128 -B 320"
  fi
  : >"$work/t.tsln"; : >"$work/t.lame"
  for _ in $(seq "$runs"); do
    # shellcheck disable=SC2046
    measure "$cli" $(tsln_args "$targs" --out-dir "$work/out" "$work/ten.wav") >>"$work/t.tsln"
    # shellcheck disable=SC2086
    measure lame --quiet --noreplaygain -m j $largs "$work/ten.wav" "$work/out/ten-lame.mp3" >>"$work/t.lame"
  done
  tc=$(awk '{print $3+$4}' "$work/t.tsln" | median); lc=$(awk '{print $3+$4}' "$work/t.lame" | median)
  tw=$(cut -d' ' -f1 "$work/t.tsln" | median); lw=$(cut -d' ' -f1 "$work/t.lame" | median)
  printf '%s: CPU tessaline-cli %ss, lame %ss, ratio %s; wall %ss / %ss, ratio %s (goal <= 1.03)\n' \
    "$setting" "$tc" "$lc" "$(awk -v a="$tc" -v b="$lc" 'BEGIN{printf "%.3f", a/b}')" \
    "$tw" "$lw" "$(awk -v a="$tw" -v b="$lw" 'BEGIN{printf "%.3f", a/b}')"
done
fi

if want memory; then
echo "== memory: peak resident size, 128 kbit/s CBR"
make_wav 3600 "$work/sixty.wav"
for f in one sixty; do
  # shellcheck disable=SC2046
  kb=$(measure "$cli" $(tsln_args --cbr --out-dir "$work/out" "$work/$f.wav") | cut -d' ' -f2)
  printf '%s-minute input: %s KB (goal < 20480 KB, same for both)\n' \
    "$([ $f = one ] && echo 1 || echo 60)" "$kb"
done
rm -f "$work/sixty.wav" # 600 MB
fi

if want parallel; then
echo "== parallel: 8 one-minute files, tessaline-cli -j 2 against lame one after another"
files=()
for i in $(seq 8); do
  cp -f "$work/one.wav" "$work/p$i.wav"
  files+=("$work/p$i.wav")
done
# shellcheck disable=SC2046
tj=$(measure "$cli" $(tsln_args --cbr --bitrate 128 -j 2 --out-dir "$work/out" "${files[@]}") | cut -d' ' -f1)
start=$(date +%s.%N)
for f in "${files[@]}"; do lame --quiet --noreplaygain -m j -b 128 "$f" "$work/out/$(basename "$f" .wav)-lame.mp3"; done
tl=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN{printf "%.2f", e-s}')
printf 'tessaline-cli -j 2: %ss, lame sequential: %ss, speed-up %s (goal >= 1.6)\n' \
  "$tj" "$tl" "$(awk -v a="$tl" -v b="$tj" 'BEGIN{printf "%.2f", a/b}')"
rm -f "${files[@]}"
fi
