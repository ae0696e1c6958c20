#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a fixed time from the seeds the
# build wrote plus the inputs that once crashed a target (fuzz/regressions/<target>/).
#   fuzz/run-fuzzers.sh [build-dir] [seconds-per-target] [parallel-runs]
# Exit status 1 when a target crashed, leaked or timed out; the input that did it is kept under
# <build-dir>/fuzz/artifacts/<target>/ and its log under <build-dir>/fuzz/logs/. A target with a
# fuzz/<target>.dict gets it as its dictionary.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-45}
parallel=${3:-2}

if [[ ! -f $build/build.ninja ]]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTSLN_FUZZ=ON -DTSLN_TESTS=OFF -DTSLN_GUI=OFF || exit 1
fi
cmake --build "$build" --target fuzz -j "$parallel" || exit 1

fuzzdir=$build/fuzz
mapfile -t targets < <(find "$fuzzdir" -maxdepth 1 -type f -name 'fuzz_*' -executable \
    ! -name fuzz_seeds -printf '%f\n' | sort)
if [[ ${#targets[@]} -eq 0 ]]; then
    echo "no fuzz targets were built" >&2
    exit 1
fi
mkdir -p "$fuzzdir/logs"

run_one() {
    local name=$1 seconds=$2 fuzzdir=$3
    local work=$fuzzdir/work/$name artifacts=$fuzzdir/artifacts/$name
    local log=$fuzzdir/logs/$name.log
    mkdir -p "$work" "$artifacts"
    # A settings file is a few hundred bytes to a kilobyte or two, and every read of it parses it
    # whole; language files, the large inputs of the same reader, have a target of their own.
    local maxlen=16384 asan=detect_leaks=1
    [[ $name == fuzz_inifile ]] && maxlen=2048
    # Its reads and writes free a few kilobytes many times an input: behind the default quarantine
    # of 256 MB, memory is never reused while hot, so the target grows to about 450 MB and spends
    # up to a quarter more CPU time on its larger inputs. 16 MB still holds the frees of a hundred
    # inputs and more, so a use after free within one input is still caught.
    [[ $name == fuzz_inifile ]] && asan+=:quarantine_size_mb=16
    local dirs=("$work")
    [[ -d $fuzzdir/corpus/$name ]] && dirs+=("$fuzzdir/corpus/$name")
    [[ -d fuzz/regressions/$name ]] && dirs+=("fuzz/regressions/$name")
    local dict=()
    [[ -f fuzz/$name.dict ]] && dict=(-dict="fuzz/$name.dict")
    # A small max_len keeps the encoder target at a few frames per input; -timeout turns a hang
    # into a failure.
    # The same list of system libraries' own leaks as the test suite's sanitizer run.
    ASAN_OPTIONS=$asan UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp \
        "$fuzzdir/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$maxlen" -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" "${dirs[@]}" \
        >"$log" 2>&1
    local status=$?
    local runs secs
    runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -1)
    secs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\2/p' "$log" | tail -1)
    if [[ $status -eq 0 ]]; then
        printf '%-22s %10s runs %5s s  ok\n' "$name" "${runs:-?}" "${secs:-?}"
    else
        printf '%-22s %10s runs %5s s  FAILED (exit %d), see %s\n' "$name" "${runs:-?}" \
            "${secs:-?}" "$status" "$log"
        grep -m1 -E '^==[0-9]+==ERROR|runtime error|deadly signal|ALARM|out-of-memory' "$log" |
            sed 's/^/    /'
        ls "$artifacts" | sed "s|^|    input: $artifacts/|"
    fi
    return $status
}
export -f run_one

echo "fuzzing ${#targets[@]} targets for ${seconds} s each, $parallel at a time"
printf '%s\n' "${targets[@]}" |
    xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$fuzzdir"
