#!/usr/bin/env bash
# The house's one-way rules, read from the includes: the core includes no Qt and nothing of the
# front ends; a folder includes only folders below it (the stages of a conversion, lowest first);
# no two files include each other through a circle. Prints every broken rule; exit 1 if any.
#   tests/house/check-layers.sh [source-root]
set -uo pipefail
root=${1:-$(dirname "$0")/../..}
cd "$root/src" || exit 2

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

# One pass over every include of every file: the rules, and the edges between units (a header
# and its source are one unit) for the circle check below.
find core gui cli -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | sort |
    xargs awk -v edges="$edges" '
    BEGIN {
        # Lowest first: a folder may include its own files and those of folders before it.
        n = split("io lang settings identify decode loudness tags encode batch mirror", c, " ")
        for (i = 1; i <= n; i++) rank["core/" c[i]] = i
        n = split("common dialogs mainwindow app", g, " ")
        for (i = 1; i <= n; i++) rank["gui/" g[i]] = i
        faults = 0
    }
    function folder(path,   parts, k) {
        k = split(path, parts, "/")
        return k > 2 ? parts[1] "/" parts[2] : parts[1]
    }
    function fault(text) { print text; faults++ }
    /^[ \t]*#[ \t]*include/ {
        line = $0
        if (!match(line, /[<"][^>"]+[>"]/)) next
        inc = substr(line, RSTART + 1, RLENGTH - 2)
        file = FILENAME
        top = substr(file, 1, index(file, "/") - 1)
        if (top == "core" && inc ~ /^Q[A-Za-z]*(\/|$)|^Qt/) { fault(file ": the core includes Qt (" inc ")"); next }
        itop = substr(inc, 1, index(inc, "/") - 1)
        if (itop != "core" && itop != "gui" && itop != "cli") next
        unit = file; sub(/\.[a-z]+$/, "", unit)
        iunit = inc; sub(/\.[a-z]+$/, "", iunit)
        if (unit != iunit) print unit, iunit >> edges
        if (top == "core" && itop != "core") { fault(file ": the core includes the front end " inc); next }
        if ((top == "cli" && itop == "gui") || (top == "gui" && itop == "cli")) {
            fault(file ": one front end includes the other (" inc ")"); next
        }
        if (top != itop) next
        f = folder(file); fi = folder(inc)
        if (f == fi) next
        r = (f == top) ? 0 : ((f in rank) ? rank[f] : -1)
        ri = (fi == itop) ? 0 : ((fi in rank) ? rank[fi] : -1)
        if (r < 0) fault(file ": folder " f " has no place in the order of folders")
        else if (ri < 0) fault(file ": includes " inc ", whose folder has no place in the order of folders")
        else if (ri > r) fault(file ": " f " includes " inc ", a folder above it")
    }
    END { exit faults > 0 }
'
status=$?

loops=$(sort -u "$edges" | tsort 2>&1 >/dev/null | grep -v 'input contains a loop' | sed 's/^tsort: //' | tr '\n' ' ')
if [[ -n $loops ]]; then
    echo "a circle of includes: $loops"
    status=1
fi
if [[ $status -ne 0 ]]; then
    echo "the house's rules are broken"
    exit 1
fi
echo "the house's rules hold"
