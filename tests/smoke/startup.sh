#!/usr/bin/env bash
# Starts the real program from a folder of its own (no tsln.ini), waits until it has written its
# settings, asks it to terminate, and checks that closing wrote the window placement.
set -u

gui=${TSLN_GUI_BIN:?TSLN_GUI_BIN must name the tessaline binary}
work=$(mktemp -d)
apppid=
runner=

cleanup() {
    if [[ -n $apppid ]] && kill -0 "$apppid" 2>/dev/null; then kill -KILL "$apppid" 2>/dev/null; fi
    if [[ -n $runner ]] && kill -0 "$runner" 2>/dev/null; then kill -KILL "$runner" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [[ -f $work/tsln.ini ]] && { echo "--- tsln.ini:" >&2; cat "$work/tsln.ini" >&2; }
    [[ -f $work/out.log ]] && { echo "--- program output:" >&2; cat "$work/out.log" >&2; }
    exit 1
}

cp "$gui" "$work/tessaline"
mkdir -p "$work/home"
ini=$work/tsln.ini

# The shell inside xvfb-run reports its own process id and then becomes the program, so the
# termination request goes to the program itself and not to the X server's wrapper.
HOME=$work/home XDG_CONFIG_HOME=$work/home/.config QT_QPA_PLATFORM=xcb \
    timeout -k 5 120 xvfb-run -a -n $((100 + RANDOM % 4000)) bash -c 'echo $$ >"$1/app.pid"; exec "$1/tessaline"' _ "$work" \
    >"$work/out.log" 2>&1 &
runner=$!

# Wait (bounded) until the window exists: creating it writes "flat".
for _ in $(seq 1 200); do
    [[ -z $apppid && -s $work/app.pid ]] && apppid=$(cat "$work/app.pid")
    if [[ -n $apppid ]] && grep -qi '^flat=1' "$ini" 2>/dev/null; then break; fi
    kill -0 "$runner" 2>/dev/null || fail "the program ended before its window was up"
    sleep 0.1
done
[[ -n $apppid ]] || fail "the program did not start"
grep -qi '^flat=1' "$ini" 2>/dev/null || fail "no flat=1 written within 20 s"

kill -TERM "$apppid" 2>/dev/null || fail "the program is gone before it was asked to close"
for _ in $(seq 1 200); do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$runner" 2>/dev/null && fail "the program did not end within 20 s of SIGTERM"
wait "$runner"
status=$?
[[ $status -eq 0 ]] || fail "exit status $status"

grep -qi '^\[window\]' "$ini" || fail "no [WINDOW] section"
for key in max top left width height flat; do
    grep -qiE "^$key=-?[0-9]+\$" "$ini" || fail "key $key not written"
done
grep -qi '^max=0' "$ini" || fail "max should be 0"
grep -qi '^width=638$' "$ini" || fail "width should be the default 638"
grep -qi '^height=468$' "$ini" || fail "height should be the default 468"
echo "PASS"
