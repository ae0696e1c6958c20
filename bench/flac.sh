#!/usr/bin/env bash
# FLAC to MP3: tessaline-cli against `flac -d -c FILE | lame -` at the same settings.
#
#   bench/flac.sh [BUILD_DIR]   (default: build)
#   needs the bench packages: flac, lame, ffmpeg, time (make bench-deps)
#
# A 10-minute stereo 44.1 kHz 16-bit FLAC file (MINUTES sets the length), 128 kbit/s CBR joint
# stereo, no tags on either side, runs alternating between the two so that load from elsewhere hits
# both alike (RUNS, default 5). Prints the median CPU time (user + system, both processes of the
# pipe) and wall-clock time of each and their ratios (goal: at most 1.05 - decoding through
# libsndfile and handing floats to the encoder costs no more than the reference decoder and a
# pipe). The pipe decodes on one core while lame encodes on the other, so on a loaded machine the
# wall-clock figures swing more than the CPU figures.
#
# Inputs are generated into $BENCH_DIR (default /tmp/tsln-bench), never into the source tree.
set -euo pipefail
build=${1:-build}
cli="$(readlink -f "$build/bin/tessaline-cli")"
work=${BENCH_DIR:-/tmp/tsln-bench}
runs=${RUNS:-5}
minutes=${MINUTES:-10}
mkdir -p "$work/out"
for tool in flac lame ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run make bench-deps" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "no tessaline-cli in $build/bin: build first" >&2; exit 1; }

# Decorrelated pink noise with a tone on top, as the encoder benchmark uses.
input="$work/bench-$minutes.flac"
if [ ! -f "$input" ]; then
  seconds=$((minutes * 60))
  ffmpeg -loglevel error -y \
    -f lavfi -i "anoisesrc=d=$seconds:c=pink:r=44100:a=0.25:s=1" \
    -f lavfi -i "anoisesrc=d=$seconds:c=pink:r=44100:a=0.25:s=2" \
    -f lavfi -i "sine=f=330:d=$seconds:r=44100" \
    -filter_complex "[0][2]amix=inputs=2[l];[1][2]amix=inputs=2[r];[l][r]amerge=inputs=2" \
    -c:a flac -sample_fmt s16 "$input"
fi
printf '[Option]\n' >"$work/empty.ini"

# elapsed seconds and CPU seconds (user + system, children included) of one command
measure() {
  /usr/bin/time -f '%e %U %S' -o "$work/time.out" "$@" >/dev/null 2>"$work/err.out" ||
    { cat "$work/err.out" >&2; exit 1; }
  awk '{print $1, $2 + $3}' "$work/time.out"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

echo "== FLAC to MP3: $minutes-minute stereo file, 128 kbit/s CBR, $runs alternating runs each"
: >"$work/f.tsln"; : >"$work/f.pipe"
for _ in $(seq "$runs"); do
  measure "$cli" convert --settings "$work/empty.ini" --no-crc --mode joint --cbr --bitrate 128 \
    --no-tags -j 1 --out-dir "$work/out" "$input" >>"$work/f.tsln"
  measure bash -c 'flac -d -c -s "$1" | lame --quiet --noreplaygain -m j -b 128 - "$2"' _ \
    "$input" "$work/out/bench-pipe.mp3" >>"$work/f.pipe"
done
tw=$(cut -d' ' -f1 "$work/f.tsln" | median); pw=$(cut -d' ' -f1 "$work/f.pipe" | median)
tc=$(cut -d' ' -f2 "$work/f.tsln" | median); pc=$(cut -d' ' -f2 "$work/f.pipe" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.3f", a/b}'; }
printf 'tessaline-cli: wall %ss, CPU %ss\n' "$tw" "$tc"
printf 'flac -d -c | lame: wall %ss, CPU %ss\n' "$pw" "$pc"
printf 'ratio: wall %s, CPU %s (goal <= 1.05)\n' "$(ratio "$tw" "$pw")" "$(ratio "$tc" "$pc")"
