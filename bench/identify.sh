#!/usr/bin/env bash
# Identification speed: tessaline-cli identify against ffprobe, and small files against large.
#
#   bench/identify.sh [BUILD_DIR]      (default: build; needs tessaline-cli built there)
#
# Makes 10,000 small files (half WAV, half MP3, a few KB each) and 20 sparse 200 MB files under
# $TMPDIR, identifies all of them with tessaline-cli and a sample with ffprobe (one process per
# file, as ffprobe takes one input; 200 small and 4 large files), and prints the time per file of each. The readers read a
# bounded number of bytes, so a 200 MB file should cost what a 4 KB file costs. The files are in
# the page cache after they were written: this measures the work per file, not the disk.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
cli=${TSLN_CLI:-$build/bin/tessaline-cli}
[[ -x $cli ]] || { echo "no tessaline-cli at $cli (build it first)" >&2; exit 1; }
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null ||
    { echo "ffmpeg/ffprobe missing: scripts/install-deps bench" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tsln-bench-identify.XXXXXX")
trap 'rm -rf "$work"' EXIT
small=$work/small large=$work/large
mkdir -p "$small" "$large"

now() { date +%s.%N; }
per() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.1f", (b - a) * 1e6 / n }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }

# --- files -------------------------------------------------------------------------------------
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=0.03" -ac 2 -fflags +bitexact \
    -flags:a +bitexact "$work/src.wav"
ffmpeg -v error -f lavfi -i "sine=frequency=440:duration=0.3" -ac 2 -c:a libmp3lame -b:a 128k \
    "$work/src.mp3"
# One tee per half writes 5,000 copies without a process per file.
seq -f "$small/w%05g.wav" 1 5000 >"$work/wav.list"
seq -f "$small/m%05g.mp3" 1 5000 >"$work/mp3.list"
xargs -a "$work/wav.list" sh -c 'tee "$@" <"$0" >/dev/null' "$work/src.wav"
xargs -a "$work/mp3.list" sh -c 'tee "$@" <"$0" >/dev/null' "$work/src.mp3"
for i in $(seq -w 1 10); do
    cp "$work/src.wav" "$large/w$i.wav" && truncate -s 200M "$large/w$i.wav"
    cp "$work/src.mp3" "$large/m$i.mp3" && truncate -s 200M "$large/m$i.mp3"
done
cat "$work/wav.list" "$work/mp3.list" >"$work/small.list"
ls "$large"/* >"$work/large.list"
echo "small files: 10000 of $(stat -c %s "$work/src.wav") (WAV) and $(stat -c %s "$work/src.mp3") (MP3) bytes"
echo "large files: 20 of $(stat -c %s "$large/w01.wav") bytes (sparse)"

# --- tessaline-cli, batches of files per process -----------------------------------------------
"$cli" identify "$small/w00001.wav" >/dev/null # warm the program itself
t0=$(now)
xargs -a "$work/small.list" -n 2500 "$cli" identify >"$work/small.out" || true
t1=$(now)
supported=$(grep -c -E '^(WAV|MP3)	' "$work/small.out" || true)
[[ $supported == 10000 ]] || { echo "only $supported of 10000 small files identified" >&2; exit 1; }
cli_small=$(per "$t0" "$t1" 10000)

# The 20 large files 50 times over in one process: 1,000 identifications.
for _ in $(seq 50); do cat "$work/large.list"; done >"$work/large50.list"
t0=$(now)
xargs -a "$work/large50.list" -n 1000 "$cli" identify >"$work/large.out" || true
t1=$(now)
supported=$(grep -c -E '^(WAV|MP3)	' "$work/large.out" || true)
[[ $supported == 1000 ]] || { echo "only $supported of 1000 large identifications" >&2; exit 1; }
cli_large=$(per "$t0" "$t1" 1000)

# --- one process per file, tessaline-cli and ffprobe on the same sample ------------------------
sample=$work/sample.list
{ head -n 100 "$work/wav.list"; head -n 100 "$work/mp3.list"; } >"$sample"
probe() { ffprobe -v error -show_entries format=format_name -of csv=p=0 "$1" >/dev/null; }

t0=$(now); while read -r f; do "$cli" identify "$f" >/dev/null; done <"$sample"; t1=$(now)
cli_proc_small=$(per "$t0" "$t1" 200)
t0=$(now); while read -r f; do probe "$f"; done <"$sample"; t1=$(now)
ffprobe_small=$(per "$t0" "$t1" 200)
# ffprobe reads a whole large MP3 without a VBR header to estimate its length (seconds per file),
# so the large sample is two WAV and two MP3 files.
printf '%s\n' "$large/w01.wav" "$large/w02.wav" "$large/m01.mp3" "$large/m02.mp3" >"$work/lsample.list"
t0=$(now); while read -r f; do "$cli" identify "$f" >/dev/null; done <"$work/lsample.list"; t1=$(now)
cli_proc_large=$(per "$t0" "$t1" 4)
t0=$(now); while read -r f; do probe "$f"; done <"$work/lsample.list"; t1=$(now)
ffprobe_large=$(per "$t0" "$t1" 4)

cat <<REPORT

time per file (microseconds)                        small     large   large/small
tessaline-cli identify, many files per process  $(printf '%9s %9s %9s' "$cli_small" "$cli_large" "$(ratio "$cli_large" "$cli_small")")
tessaline-cli identify, one process per file    $(printf '%9s %9s %9s' "$cli_proc_small" "$cli_proc_large" "$(ratio "$cli_proc_large" "$cli_proc_small")")
ffprobe, one process per file                   $(printf '%9s %9s %9s' "$ffprobe_small" "$ffprobe_large" "$(ratio "$ffprobe_large" "$ffprobe_small")")

ffprobe / tessaline-cli, one process per file:  small $(ratio "$ffprobe_small" "$cli_proc_small")x, large $(ratio "$ffprobe_large" "$cli_proc_large")x
ffprobe per process / tessaline-cli per file in batches: small $(ratio "$ffprobe_small" "$cli_small")x
REPORT
