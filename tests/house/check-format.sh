#!/usr/bin/env bash
# Every C++ file as .clang-format lays it out; prints the files that differ (exit 1 if any).
#   tests/house/check-format.sh [source-root]
set -uo pipefail
root=${1:-$(dirname "$0")/../..}
cd "$root" || exit 2
command -v clang-format >/dev/null || { echo "clang-format is missing (scripts/debian-packages)"; exit 2; }
differ=0
while IFS= read -r file; do
    if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
        echo "not formatted: $file"
        differ=$((differ + 1))
    fi
done < <(find src tests fuzz bench -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [[ $differ -gt 0 ]]; then
    echo "$differ file(s) differ from .clang-format: run clang-format -i on them"
    exit 1
fi
echo "every file follows .clang-format"
