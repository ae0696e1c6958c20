#!/usr/bin/env bash
# Installs into a temporary prefix and uses the installed copy as a user would: the files land in
# bin/ and share/, the CLI converts a WAV, and the window program, started from a read-only
# install folder, keeps its settings in $XDG_CONFIG_HOME/tessaline/tsln.ini.
set -euo pipefail
build=${TSLN_BUILD_DIR:?TSLN_BUILD_DIR names the build folder}
src=${TSLN_SOURCE_DIR:?TSLN_SOURCE_DIR names the source folder}

work=$(mktemp -d "${TMPDIR:-/tmp}/tsln-install-XXXXXX")
cleanup() {
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

# --- the files ---------------------------------------------------------------------------------
for f in bin/tessaline bin/tessaline-cli; do
  [ -x "$prefix/$f" ] || fail "$f is not installed as a program"
done
id=io.github.tessaline.Tessaline
for f in share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg \
         share/man/man1/tessaline.1.gz share/man/man1/tessaline-cli.1.gz \
         share/bash-completion/completions/tessaline-cli share/zsh/vendor-completions/_tessaline-cli \
         share/tessaline/english.tip share/tessaline/help/index.html; do
  [ -s "$prefix/$f" ] || fail "$f is missing"
done
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  file "$png" | grep -q "PNG image data, $size x $size" || fail "icon $png is not a ${size}px PNG"
done
# Every data file the build tree has beside the programs is installed under share/tessaline.
(cd "$src/data" && find . \( -path './language/*' -o -path './help/*' -o -name '*.tip' \) -type f) | while read -r rel; do
  cmp -s "$src/data/$rel" "$prefix/share/tessaline/$rel" || fail "share/tessaline/$rel differs or is missing"
done
ls "$prefix"/share/tessaline/language/*.ini >/dev/null 2>&1 || fail "no language file installed"
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry is not valid"
grep -qx "Exec=tessaline %F" "$prefix/share/applications/$id.desktop" || fail "desktop entry starts something else"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null || fail "installed metainfo is not valid"

# --- running from a read-only install folder ---------------------------------------------------
# Root writes through permission bits, so as root the prefix is mounted read-only in a private
# mount namespace; anyone else gets its write bits taken away.
ro="$work/readonly-run"
cat >"$ro" <<EOS
#!/usr/bin/env bash
[ "\$(id -u)" -ne 0 ] && exec "\$@"
exec unshare -m -- bash -c 'mount --bind "\$0" "\$0" && mount -o remount,bind,ro "\$0" && exec "\$@"' "$prefix" "\$@"
EOS
chmod +x "$ro"
if [ "$(id -u)" -eq 0 ]; then
  unshare -m -- true 2>/dev/null || { echo "SKIP: no mount namespace for a read-only prefix"; exit 0; }
else
  chmod -R a-w "$prefix"
fi
"$ro" touch "$prefix/bin/probe" 2>/dev/null && fail "the install folder is still writable"

export XDG_CONFIG_HOME="$work/config"
export HOME="$work/home"
mkdir -p "$HOME"
settings="$XDG_CONFIG_HOME/tessaline/tsln.ini"

"$ro" "$prefix/bin/tessaline-cli" --version | grep -q "tessaline-cli" || fail "installed CLI --version"
"$ro" "$prefix/bin/tessaline-cli" --help >"$work/help.txt" 2>&1 || fail "installed CLI --help"
grep -qF "$settings" "$work/help.txt" || { cat "$work/help.txt"; fail "--help does not name $settings"; }

# A one-second WAV (44.1 kHz, 16-bit stereo, noise) converted by the installed CLI.
mkdir -p "$work/music"
wav="$work/music/take one.wav"
{
  printf 'RIFF\x34\xb1\x02\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00'
  printf 'data\x10\xb1\x02\x00'
  head -c 176400 /dev/urandom
} >"$wav"
"$ro" "$prefix/bin/tessaline-cli" convert "$wav" >"$work/convert.txt" 2>&1 ||
  { cat "$work/convert.txt"; fail "installed CLI could not convert"; }
mp3="$work/music/take one.mp3"
[ -s "$mp3" ] || { cat "$work/convert.txt"; ls -la "$work/music"; fail "no MP3 beside the WAV"; }
file "$mp3" | grep -Eq "MPEG ADTS, layer III|Audio file with ID3" || fail "output is not an MP3: $(file "$mp3")"

# The window program under Xvfb. Every start writes the "flat" key; it must land in the per-user
# file, since the install folder cannot hold it. Polled for at most 30 s, then the program is ended.
cat >"$work/gui-check" <<'EOS'
#!/usr/bin/env bash
settings=$1
shift
"$@" &
pid=$!
for _ in $(seq 1 300); do
  grep -qi '^flat=' "$settings" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { echo "tessaline ended early" >&2; exit 1; }
  sleep 0.1
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null || true
grep -qi '^flat=' "$settings"
EOS
chmod +x "$work/gui-check"
QT_QPA_PLATFORM=xcb xvfb-run -a -n $((100 + RANDOM % 4000)) -s "-screen 0 1024x768x24" \
  "$work/gui-check" "$settings" "$ro" "$prefix/bin/tessaline" >"$work/gui.log" 2>&1 ||
  { cat "$work/gui.log"; fail "tessaline wrote no \"flat\" into $settings"; }
[ ! -e "$prefix/bin/tsln.ini" ] || fail "tsln.ini was written into the install folder"
# --- the Debian package ------------------------------------------------------------------------
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not build the package"; }
deb=$(ls "$work"/pkg/tessaline_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins libmp3lame0 libc6 libstdc++6; do
  [[ ", $depends" == *", $dep"[\ ,]* || ", $depends" == *", $dep" ]] || fail "package does not depend on $dep: $depends"
done
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/tessaline ./usr/bin/tessaline-cli ./usr/share/tessaline/help/index.html \
         ./usr/share/applications/$id.desktop ./usr/share/metainfo/$id.metainfo.xml \
         ./usr/share/man/man1/tessaline.1.gz ./usr/share/man/man1/tessaline-cli.1.gz \
         ./usr/share/bash-completion/completions/tessaline-cli; do
  grep -q " $f\$" <<<"$contents" || fail "package lacks $f"
done

echo "install test passed: $(find "$prefix" -type f | wc -l) files installed, settings in $settings"
