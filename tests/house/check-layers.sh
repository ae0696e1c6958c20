#!/usr/bin/env bash
# The house's one-way rules, read from the includes: the core includes no Qt and nothing of the
# front ends; a folder includes only folders below it (the stages of a conversion, lowest first);
# no two files include each other through a circle. Prints every broken rule; exit 1 if any.
#   tests/house/check-layers.sh [source-root]
set -uo pipefail
root=${1:-$(dirname "$0")/../..}
cd "$root/src" || exit 2

# Lowest first: a folder may include its own files and those of folders before it.
core_order=(io lang settings identify decode loudness tags encode batch)
gui_order=(common dialogs mainwindow app)

rank() { # rank of a folder in an order; 0 for a file directly in the top folder
    local folder=$1; shift
    local i=1
    for f in "$@"; do
        [[ $f == "$folder" ]] && { echo $i; return; }
        i=$((i + 1))
    done
    echo -1
}

faults=0
fault() { echo "$1"; faults=$((faults + 1)); }

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

while IFS= read -r file; do
    top=${file%%/*}
    rest=${file#*/}
    [[ $rest == */* ]] && folder=${rest%%/*} || folder=""
    unit=${file%.*}
    while IFS= read -r line; do
        inc=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' <<<"$line")
        if [[ $top == core && ( $inc == Q* || $inc == Qt* || $inc == q*.h ) && $inc != *.h* || $top == core && $inc == Q*.h ]]; then
            fault "$file: the core includes Qt ($inc)"
            continue
        fi
        case $inc in
            core/*|gui/*|cli/*) ;;
            *) continue ;;
        esac
        itop=${inc%%/*}
        irest=${inc#*/}
        [[ $irest == */* ]] && ifolder=${irest%%/*} || ifolder=""
        echo "$unit ${inc%.*}" >>"$edges"
        if [[ $top == core && $itop != core ]]; then
            fault "$file: the core includes the front end $inc"
        elif [[ $top == cli && $itop == gui ]] || [[ $top == gui && $itop == cli ]]; then
            fault "$file: one front end includes the other ($inc)"
        elif [[ $top == "$itop" && $folder != "$ifolder" ]]; then
            if [[ $top == core ]]; then order=("${core_order[@]}"); else order=("${gui_order[@]}"); fi
            r=0; ir=0
            [[ -n $folder ]] && r=$(rank "$folder" "${order[@]}")
            [[ -n $ifolder ]] && ir=$(rank "$ifolder" "${order[@]}")
            if [[ $r -lt 0 ]]; then
                fault "$file: folder $top/$folder has no place in the order of folders"
            elif [[ $ir -lt 0 ]]; then
                fault "$file: includes $inc, whose folder has no place in the order of folders"
            elif [[ $ir -gt $r ]]; then
                fault "$file: $top/$folder includes $inc, a folder above it"
            fi
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find core gui cli -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | sort)

# A header and its source are one unit; a unit that includes itself is no circle.
if ! loops=$(awk '$1 != $2' "$edges" | sort -u | tsort 2>&1 >/dev/null); then :; fi
if [[ -n $loops ]]; then
    fault "a circle of includes: $(grep -v '^tsort: input contains a loop' <<<"$loops" | sed -e "s/^tsort: //" -e "s/^-: //" | tr '\n' ' ')"
fi

if [[ $faults -gt 0 ]]; then
    echo "$faults broken rule(s) of the house"
    exit 1
fi
echo "the house's rules hold"
