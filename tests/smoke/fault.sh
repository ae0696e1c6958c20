#!/usr/bin/env bash
# tessaline-cli convert when the machine works against it: a full disk (a small tmpfs in a private
# mount namespace), an output folder the user may not write to (as an unprivileged user), and an
# interrupt in the middle of a file. Each gives its message, leaves no temporary file and keeps an
# MP3 that was already there.
set -u

cli=${TSLN_CLI:?TSLN_CLI must name tessaline-cli}
source "$(dirname "$0")/wavfiles.bash"
work=$(mktemp -d)
clipid=
trap '[[ -n $clipid ]] && kill -KILL "$clipid" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
failed=0

fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# What a case leaves in its output folder: the names, then the old MP3's content.
leftovers() { (cd "$1" && ls -A | tr '\n' ' ' && cat long.mp3 2>/dev/null); }

printf '[Option]\n' >"$work/settings.ini"
make_wav "$work/long.wav" $((176400 * 20)) # 20 s: more than the small disk holds as MP3
chmod 644 "$work/long.wav" "$work/settings.ini"
convert=("$cli" convert --settings "$work/settings.ini" --jobs 1)

# --- full disk ---------------------------------------------------------------------------------
mkdir "$work/disk"
if unshare --mount true 2>/dev/null; then
    unshare --mount bash -c '
        mount --make-rprivate / && mount -t tmpfs -o size=64k tsln-small-disk "$1" || exit 3
        printf previous >"$1/long.mp3"
        shift
        "$@" --out-dir "$0/disk" "$0/long.wav" >"$0/disk.out" 2>&1
        echo $? >"$0/disk.status"
        (cd "$0/disk" && ls -A | tr "\n" " " && cat long.mp3) >"$0/disk.left"
    ' "$work" "$work/disk" "${convert[@]}"
    if [[ $? -eq 3 ]]; then
        echo "SKIP full disk: no tmpfs can be mounted here"
    else
        line=$(cat "$work/disk.out")
        cause="$work/disk/long.mp3: No space left on device"
        [[ $line == "Error	$work/long.wav	Write Error: $cause" || $line == "Error	$work/long.wav	Write error: $cause" ]] ||
            fail "full disk: '$line'"
        [[ $(cat "$work/disk.status") == 1 ]] || fail "full disk: exit status $(cat "$work/disk.status")"
        [[ $(cat "$work/disk.left") == "long.mp3 previous" ]] ||
            fail "full disk left: '$(cat "$work/disk.left")'"
    fi
else
    echo "SKIP full disk: no private mount namespace (needs root or user namespaces)"
fi

# --- read-only output folder, as a user who may not write there --------------------------------
mkdir "$work/ro"
printf previous >"$work/ro/long.mp3"
chmod 555 "$work/ro"
unprivileged=()
if [[ $(id -u) -eq 0 ]]; then
    unprivileged=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
out=$("${unprivileged[@]}" "${convert[@]}" --out-dir "$work/ro" "$work/long.wav" 2>&1)
status=$?
[[ $out == "Error	$work/long.wav	Cannot create file $work/ro/long.mp3: Permission denied" ]] ||
    fail "read-only folder: '$out'"
[[ $status -eq 1 ]] || fail "read-only folder: exit status $status"
[[ $(leftovers "$work/ro") == "long.mp3 previous" ]] ||
    fail "read-only folder left: '$(leftovers "$work/ro")'"

# --- interrupt mid-file ------------------------------------------------------------------------
mkdir "$work/int"
printf previous >"$work/int/long.mp3"
# The file waits half-way (a test hook of the program) until it is interrupted, however fast the
# machine encodes; the hook says so by creating "held".
TSLN_TEST_HOLD="50:$work/held" "${convert[@]}" --out-dir "$work/int" "$work/long.wav" \
    >"$work/int.out" 2>&1 &
clipid=$!
for _ in $(seq 1 6000); do
    [[ -e $work/held ]] && break
    kill -0 "$clipid" 2>/dev/null || break
    sleep 0.01
done
[[ -e $work/held ]] || fail "interrupt: no conversion under way to interrupt"
kill -INT "$clipid"
wait "$clipid"
status=$?
clipid=
[[ $(cat "$work/int.out") == "Error	$work/long.wav	Cancelled" ]] ||
    fail "interrupt: '$(cat "$work/int.out")'"
[[ $status -eq 1 ]] || fail "interrupt: exit status $status"
[[ $(leftovers "$work/int") == "long.mp3 previous" ]] ||
    fail "interrupt left: '$(leftovers "$work/int")'"

[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
