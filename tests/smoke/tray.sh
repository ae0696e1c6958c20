#!/usr/bin/env bash
# The tray icon's hide and show under a real window manager (openbox) and a tray host (trayer):
# window activation there arrives through the X server, late and in its own order, which no
# offscreen test sees. Hides the window from the tray menu, brings it back from the menu and by a
# click on the icon (which also hides a shown one), restores a minimised window from the menu, and
# ends the program from the tray menu while the window is hidden.
set -u

gui=${TSLN_GUI_BIN:?TSLN_GUI_BIN must name the tessaline binary}
for tool in xvfb-run openbox trayer xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done

if [[ ${1:-} != --inside ]]; then
    # Everything below runs on one private X server. xvfb-run -a alone starts its search for a
    # free display at :99, so smoke tests started together could share one; a random start keeps
    # them apart.
    exec timeout -k 5 200 xvfb-run -a -n $((100 + RANDOM % 4000)) -s "-screen 0 1024x768x24" bash "$0" --inside
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [[ -f $work/out.log ]] && { echo "--- program output:" >&2; cat "$work/out.log" >&2; }
    exit 1
}

# Waits up to 30 s for a command to succeed: long enough for a loaded machine, short enough that
# a fault fails the test well before its timeout.
wait_for() {
    for _ in $(seq 1 300); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Waits up to 3 s for a command to succeed.
wait_briefly() {
    for _ in $(seq 1 30); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# The main window's title carries the version; the tray icon's own window is named "Tessaline".
window_shown() { xdotool search --onlyvisible --name '^Tessaline [0-9]' >/dev/null 2>&1; }
window_hidden() { ! window_shown; }
main_window() { xdotool search --onlyvisible --name '^Tessaline [0-9]' 2>/dev/null | head -1; }
window_active() {
    local w
    w=$(main_window)
    [[ -n $w && $(xdotool getactivewindow 2>/dev/null) == "$w" ]]
}
window_not_active() { ! window_active; }
# The program's visible windows: the main window, the icon, and the menu while it is open.
windows_shown() { xdotool search --onlyvisible --class tessaline 2>/dev/null | sort; }
# The window shown now that was not in the list $1.
new_window() { comm -13 <(echo "$1") <(windows_shown) | grep .; }
shown() { windows_shown | grep -qx "$1"; }

cp "$gui" "$work/tessaline"
mkdir -p "$work/home"
printf '[Window]\nstartup=0\n' >"$work/tsln.ini"

openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for xdotool search --class openbox || true
trayer --edge top --align right --widthtype pixel --width 64 --heighttype pixel --height 32 \
    --SetDockType true --transparent false >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for xdotool search --onlyvisible --class trayer ||
    fail "the tray host did not start: $(cat "$work/trayer.log")"

HOME=$work/home XDG_CONFIG_HOME=$work/home/.config QT_QPA_PLATFORM=xcb \
    "$work/tessaline" >"$work/out.log" 2>&1 &
app=$!
pids+=("$app")
wait_for window_shown || fail "the main window did not appear"

# The icon is the program's small window that the tray host has embedded.
icon_window() {
    local w
    for w in $(xdotool search --onlyvisible --class tessaline 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$w")"
        ((WIDTH < 64 && HEIGHT < 64)) && { echo "$w"; return 0; }
    done
    return 1
}
wait_for icon_window || fail "no tray icon was embedded"
eval "$(xdotool getwindowgeometry --shell "$(icon_window)")"
icon_x=$((X + WIDTH / 2))
icon_y=$((Y + HEIGHT / 2))
wait_for window_active || fail "the main window was never activated"

# Right button on the icon, then a menu item chosen by keyboard: Down goes to the first item that
# is shown, Up to the last ("Exit").
tray_menu() {
    local before menu
    before=$(windows_shown)
    # The icon takes clicks only once the program has seen its first activation, which a slow
    # build may handle after the window manager reports it: a click not answered is repeated.
    for _ in $(seq 1 10); do
        xdotool mousemove "$icon_x" "$icon_y" click 3
        wait_briefly new_window "$before" && break
    done
    new_window "$before" >/dev/null || fail "the tray menu did not open"
    menu=$(new_window "$before" | head -1)
    xdotool key "$1" key Return
    wait_for eval '! shown "$menu"' || fail "the tray menu did not close"
}

tray_menu Down # the first item while shown: "Hide Window"
wait_for window_hidden || fail "Hide Window did not hide the window"
wait_for window_not_active || fail "the hidden window stayed active"

tray_menu Down # the first item while hidden must be "Show Window"
wait_for window_shown || fail "the tray menu did not offer Show Window after Hide Window"

tray_menu Down
wait_for window_hidden || fail "Hide Window did not hide the window the second time"
wait_for window_not_active || fail "the hidden window stayed active"
xdotool mousemove "$icon_x" "$icon_y" click 1
wait_for window_shown || fail "a click on the tray icon did not show the hidden window"

# A click while the window is on screen hides it; the next brings it back.
xdotool mousemove "$icon_x" "$icon_y" click 1
wait_for window_hidden || fail "a click on the tray icon did not hide the shown window"
xdotool mousemove "$icon_x" "$icon_y" click 1
wait_for window_shown || fail "a second click on the tray icon did not show the window again"

# A minimised window is out of sight too: the menu's first item is then "Show Window", and it
# restores the window and brings it to the front.
xdotool windowminimize "$(main_window)"
wait_for window_hidden || fail "the window did not minimise"
tray_menu Down
wait_for window_shown || fail "Show Window did not restore the minimised window"
wait_for window_active || fail "the restored window was not brought to the front"

tray_menu Down
wait_for window_hidden || fail "Hide Window did not hide the window the third time"
tray_menu Up # "Exit"
for _ in $(seq 1 100); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app" 2>/dev/null && fail "Exit in the tray menu did not end the hidden program"
wait "$app"
status=$?
[[ $status -eq 0 ]] || fail "exit status $status"
grep -qi '^width=' "$work/tsln.ini" || fail "closing from the tray did not save the placement"
echo "PASS"
