#!/usr/bin/env bash
# Every C++ file as .clang-format lays it out; names the files that differ (exit 1 if any).
#   tests/house/check-format.sh [source-root]
set -uo pipefail
root=${1:-$(dirname "$0")/../..}
cd "$root" || exit 2
command -v clang-format >/dev/null || { echo "clang-format is missing (scripts/debian-packages)"; exit 2; }
# One clang-format for many files: it names each file that differs in its warnings.
differ=$(find src tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
    xargs -0 clang-format --dry-run 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [[ -n $differ ]]; then
    echo "$differ" | sed 's/^/not formatted: /'
    echo "these files differ from .clang-format: run clang-format -i on them"
    exit 1
fi
echo "every file follows .clang-format"
