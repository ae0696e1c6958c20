#!/usr/bin/env bash
# Nothing leaks over a run of many files: tessaline-cli identifies and converts a batch (good
# files and bad ones), and the real program starts, writes its settings and closes. Binaries built
# with AddressSanitizer are checked by its LeakSanitizer; others run under valgrind.
set -u

cli=${TSLN_CLI:?TSLN_CLI must name tessaline-cli}
gui=${TSLN_GUI_BIN:-}
source_dir=${TSLN_SOURCE_DIR:?TSLN_SOURCE_DIR must name the source folder}
source "$(dirname "$0")/wavfiles.bash"
work=$(mktemp -d)
apppid=
trap '[[ -n $apppid ]] && kill -KILL "$apppid" 2>/dev/null; rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

uses_asan() { ldd "$1" 2>/dev/null | grep -q 'libasan'; }

# The leak checker that fits a program, as a command prefix: its own LeakSanitizer when it was
# built with AddressSanitizer, else valgrind. A leak or a memory error ends it with status 99.
checker() {
    local program=$1 log=$2
    if uses_asan "$program"; then
        CHECK=(env ASAN_OPTIONS=detect_leaks=1:exitcode=99:log_path="$log"
               LSAN_OPTIONS=suppressions=$source_dir/tests/support/lsan.supp:print_suppressions=0)
    else
        command -v valgrind >/dev/null || { echo "SKIP: no valgrind"; exit 0; }
        CHECK=(valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite
               --show-leak-kinds=definite --error-exitcode=99 --log-file="$log"
               --suppressions="$source_dir/tests/support/valgrind.supp")
    fi
}

show_logs() { cat "$@" >&2 2>/dev/null; }

mkdir -p "$work/in" "$work/out"
files=()
for i in $(seq 1 40); do
    make_wav "$work/in/tone$i.wav" 17640
    files+=("$work/in/tone$i.wav")
done
# Failures have their own paths through the code: refused formats, unreadable and missing files.
printf 'RIFF\x04\x00\x00\x00WAVE' >"$work/in/short.wav"
printf 'not audio at all' >"$work/in/text.wav"
printf 'ID3' >"$work/in/tag.mp3"
files+=("$work/in/short.wav" "$work/in/text.wav" "$work/in/tag.mp3" "$work/in/missing.wav")
printf '[Option]\n' >"$work/settings.ini"

checker "$cli" "$work/identify.log"
"${CHECK[@]}" "$cli" identify "${files[@]}" >/dev/null
status=$?
[[ $status -eq 99 ]] && { show_logs "$work"/identify.log*; fail "tessaline-cli identify leaks"; }
[[ $status -eq 1 ]] || fail "identify exit status $status, expected 1 for the bad files"

checker "$cli" "$work/convert.log"
"${CHECK[@]}" "$cli" convert --settings "$work/settings.ini" --out-dir "$work/out" --jobs 2 \
    "${files[@]}" >"$work/convert.out"
status=$?
[[ $status -eq 99 ]] && { show_logs "$work"/convert.log*; fail "tessaline-cli convert leaks"; }
[[ $status -eq 1 ]] || fail "convert exit status $status, expected 1 for the bad files"
converted=$(grep -c '^Success.*/tone[0-9]*\.wav' "$work/convert.out")
[[ $converted -eq 40 ]] || fail "$converted of 40 files converted"
echo "cli: 40 files converted and the bad ones answered, no leak"

if [[ -z $gui ]]; then
    echo "PASS (no GUI in this build)"
    exit 0
fi

# The real program from a folder of its own, on the offscreen platform: up, settings written, closed.
mkdir -p "$work/app" "$work/home" "$work/run"
chmod 700 "$work/run"
cp "$gui" "$work/app/tessaline"
checker "$gui" "$work/gui.log"
# A runtime folder of its own: a tessaline on the offscreen platform of another test running at the
# same time would otherwise take this one's start as a second start and end it.
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen \
    "${CHECK[@]}" "$work/app/tessaline" >"$work/gui.out" 2>&1 &
apppid=$!
for _ in $(seq 1 1200); do
    grep -qi '^flat=' "$work/app/tsln.ini" 2>/dev/null && break
    kill -0 "$apppid" 2>/dev/null || break
    sleep 0.1
done
grep -qi '^flat=' "$work/app/tsln.ini" 2>/dev/null ||
    { show_logs "$work"/gui.out "$work"/gui.log*; fail "the program did not come up"; }
kill -TERM "$apppid"
wait "$apppid"
status=$?
apppid=
if [[ $status -ne 0 ]]; then
    show_logs "$work"/gui.out "$work"/gui.log*
    fail "the program's exit status $status (99: a leak)"
fi
echo "gui: started and closed, no leak"
echo "PASS"
