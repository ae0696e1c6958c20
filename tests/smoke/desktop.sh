#!/usr/bin/env bash
# What the desktop and the system's tools read about the programs, checked with their own tools:
# the desktop entry (desktop-file-validate, no warnings), the software-centre metainfo
# (appstreamcli validate --no-net), both manual pages (man renders them, without warnings) and
# the bash completion of tessaline-cli (offers the commands, options and choices the program has).
set -euo pipefail
build=${TSLN_BUILD_DIR:?TSLN_BUILD_DIR names the build folder}
src=${TSLN_SOURCE_DIR:?TSLN_SOURCE_DIR names the source folder}
cli=${TSLN_CLI:?TSLN_CLI names tessaline-cli}
fail() { echo "FAIL: $*" >&2; exit 1; }
id=io.github.tessaline.Tessaline

# --- desktop entry -----------------------------------------------------------------------------
desktop="$src/data/$id.desktop"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop entry is not valid: $out"
[ -z "$out" ] || fail "desktop-file-validate warns: $out"
grep -qx 'Exec=tessaline %F' "$desktop" || fail "the desktop entry does not pass the files"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry's icon is not $id"
mime=";$(sed -n 's/^MimeType=//p' "$desktop")"
for type in audio/x-wav audio/wav audio/flac audio/x-aiff audio/ogg audio/x-vorbis+ogg \
            audio/x-opus+ogg audio/mpeg; do
  [[ $mime == *";$type;"* ]] || fail "the desktop entry does not open $type"
done
grep -qx 'Exec=tessaline --convert %F' "$desktop" || fail "no \"Convert to MP3\" action"

# --- software centres --------------------------------------------------------------------------
metainfo="$build/share/metainfo/$id.metainfo.xml"
[ -s "$metainfo" ] || fail "$metainfo was not made"
out=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1) || fail "metainfo is not valid: $out"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metainfo launches something else"
for binary in tessaline tessaline-cli; do
  grep -q "<binary>$binary</binary>" "$metainfo" || fail "the metainfo does not provide $binary"
done
# Every screenshot it names is one of the pictures in docs/.
grep -oE '<image>[^<]*</image>' "$metainfo" | sed -E 's|.*/([^/<]*)</image>|\1|' | while read -r png; do
  [ -s "$src/docs/$png" ] || fail "the metainfo shows docs/$png, which does not exist"
done

# --- manual pages ------------------------------------------------------------------------------
for program in tessaline tessaline-cli; do
  page="$build/share/man/man1/$program.1.gz"
  [ -s "$page" ] || fail "$page was not made"
  text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>"$build/man-$program.err") ||
    fail "man cannot render $page"
  [ ! -s "$build/man-$program.err" ] || fail "man warns about $page: $(cat "$build/man-$program.err")"
  for heading in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    grep -q "^$heading" <<<"$text" || fail "$program(1) has no $heading"
  done
done
grep -q -- '--new-window' <<<"$(MANWIDTH=80 man -l "$build/share/man/man1/tessaline.1.gz" 2>/dev/null)" ||
  fail "tessaline(1) does not tell --new-window"

# --- bash completion ---------------------------------------------------------------------------
# Asks the completion what it offers for the words given (the last one is being typed).
complete_words() {
  bash --norc --noprofile -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _tessaline_cli
    printf "%s\n" "${COMPREPLY[@]}"' _ "$src/data/completion/tessaline-cli.bash" "$@"
}
[ "$(complete_words "$cli" co)" = convert ] || fail "no completion of \"convert\""
[ "$(complete_words "$cli" convert --mo)" = --mode ] || fail "no completion of --mode"
[ "$(complete_words "$cli" convert --mode "" | sort | tr '\n' ' ')" = "dual joint mono stereo " ] ||
  fail "the choices of --mode are not offered: $(complete_words "$cli" convert --mode "")"
[ "$(complete_words "$cli" convert --existing u)" = update ] || fail "no choices for --existing"
options=$(complete_words "$cli" convert -)
for option in --out-dir --bitrate --vbr --jobs --recursive --files-from --help; do
  grep -qx -- "$option" <<<"$options" || fail "convert's $option is not offered"
done
grep -qx -- --json <<<"$(complete_words "$cli" identify --)" || fail "identify's --json is not offered"
zsh_file="$src/data/completion/_tessaline-cli"
head -1 "$zsh_file" | grep -qx '#compdef tessaline-cli' || fail "the zsh completion is not marked for tessaline-cli"
echo "desktop test passed"
