#!/usr/bin/env bash
# tessaline-cli convert killed outright (SIGKILL, no chance to clean up) at a random point of its
# work: 30 runs, ten each of one file on one core, one long file split across cores, and a batch.
# Each run waits at a random percentage (a test hook of the program, so the point does not depend
# on the machine's speed; 100 is after the last chunk, before the file takes its place) and is
# killed there. No run may leave a temporary file, and every MP3 is either the one that was there
# or, after a run that is left to finish, exactly the file an undisturbed run writes.
set -u

cli=${TSLN_CLI:?TSLN_CLI must name tessaline-cli}
source "$(dirname "$0")/wavfiles.bash"
work=$(mktemp -d)
clipid=
trap '[[ -n $clipid ]] && kill -KILL "$clipid" 2>/dev/null; rm -rf "$work"' EXIT
failed=0

fail() {
    echo "FAIL: $*" >&2
    failed=1
}

printf '[Option]\n' >"$work/settings.ini"
make_wav "$work/short.wav" $((176400 * 2))
make_wav "$work/long.wav" $((176400 * 21)) # long enough to be split
for i in 1 2 3 4 5; do make_wav "$work/batch$i.wav" $((176400 + i * 4410)); done
convert=("$cli" convert --settings "$work/settings.ini")

# name, options, inputs
modes=(
    "plain|--no-split -j 1|short.wav"
    "split|--split -j 1|long.wav"
    "batch|--no-split -j 2|batch1.wav batch2.wav batch3.wav batch4.wav batch5.wav"
)

for mode in "${modes[@]}"; do
    IFS='|' read -r name options inputs <<<"$mode"
    read -ra opts <<<"$options"
    read -ra files <<<"$inputs"
    dir=$work/$name
    ref=$work/$name.ref
    mkdir "$dir" "$ref"
    for f in "${files[@]}"; do cp "$work/$f" "$dir/" && cp "$work/$f" "$ref/"; done
    # What an undisturbed run writes.
    (cd "$ref" && "${convert[@]}" "${opts[@]}" "${files[@]}" >/dev/null) || fail "$name: reference run"
    for f in "${files[@]}"; do printf previous >"$dir/${f%.wav}.mp3"; done

    for run in $(seq 1 10); do
        percent=$((RANDOM % 101))
        held=$work/held
        rm -f "$held"
        (cd "$dir" && exec env TSLN_TEST_HOLD="$percent:$held" "${convert[@]}" "${opts[@]}" \
            "${files[@]}" >/dev/null 2>&1) &
        clipid=$!
        for _ in $(seq 1 30000); do
            [[ -s $held ]] && break
            kill -0 "$clipid" 2>/dev/null || break
            sleep 0.01
        done
        [[ -s $held ]] || fail "$name run $run: never reached $percent%"
        kill -KILL "$clipid" 2>/dev/null
        wait "$clipid" 2>/dev/null
        clipid=
        left=$(cd "$dir" && ls -A | grep -v -e '\.wav$' -e '\.mp3$')
        [[ -z $left ]] && left=$(cd "$dir" && ls -A | grep -e '^\.')
        [[ -z $left ]] || fail "$name run $run (killed at $percent%) left: $left"
        for f in "${files[@]}"; do
            mp3=${f%.wav}.mp3
            [[ $(cat "$dir/$mp3") == previous ]] ||
                cmp -s "$dir/$mp3" "$ref/$mp3" || fail "$name run $run (killed at $percent%): $mp3 damaged"
        done
    done

    # A run left to finish writes every file whole, as the undisturbed one did.
    (cd "$dir" && "${convert[@]}" "${opts[@]}" "${files[@]}" >/dev/null) || fail "$name: final run"
    for f in "${files[@]}"; do
        mp3=${f%.wav}.mp3
        cmp -s "$dir/$mp3" "$ref/$mp3" || fail "$name: $mp3 differs from an undisturbed run's"
    done
    [[ -z $(cd "$dir" && ls -A | grep -e '^\.') ]] || fail "$name: temporary files after the final run"
done

[[ $failed -eq 0 ]] && echo "PASS"
exit $failed
