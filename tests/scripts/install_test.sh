#!/usr/bin/env bash
# cmake --install into a temporary prefix puts everything in its standard
# place, and the installed programs run with the source and build trees out
# of their reach: a private mount namespace lays empty folders over both.
# qvfax converts and exports a PDF there, and quovaline --view shows a fax
# file under Xvfb (a screenshot finds the page).  Needs root for the mount
# namespace; skipped (77) without.
set -euo pipefail
src=$1
build=$2
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for a mount namespace"; exit 77; }
tmp=$(mktemp -d /tmp/qv_install.XXXXXX)
chmod 755 "$tmp"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

p=$tmp/prefix
cmake --install "$build" --prefix "$p" >"$tmp/install.log" || fail "cmake --install: $(cat "$tmp/install.log")"
for f in bin/quovaline bin/qvfax bin/qvmodem lib/cups/backend/quovaline share/quovaline/install-printer \
         share/applications/quovaline.desktop share/applications/quovaline-viewer.desktop \
         share/icons/hicolor/scalable/apps/quovaline.svg share/mime/packages/quovaline.xml \
         share/doc/quovaline/help.html share/quovaline/fonts/wingding.ttf; do
  [ -e "$p/$f" ] || fail "$f is not installed"
done
# CUPS runs the backend as root only when no one else may read it.
[ "$(stat -c %a "$p/lib/cups/backend/quovaline")" = 700 ] || fail "the backend is not mode 0700"
desktop-file-validate "$p"/share/applications/*.desktop || fail "desktop entries"
xmllint --noout "$p/share/icons/hicolor/scalable/apps/quovaline.svg" || fail "the icon"
grep -q '^MimeType=image/x-quovaline-apf;$' "$p/share/applications/quovaline-viewer.desktop" || fail "viewer MIME type"
grep -q '^Exec=quovaline --view %f$' "$p/share/applications/quovaline-viewer.desktop" || fail "viewer command"
# The MIME database made from the package file knows APF files by name and content.
cp -r "$p/share/mime" "$tmp/mime"
update-mime-database "$tmp/mime" || fail "update-mime-database"
grep -q 'image/x-quovaline-apf:\*\.apf' "$tmp/mime/globs2" || fail "no glob for *.apf"
grep -aq 'image/x-quovaline-apf' "$tmp/mime/magic" || fail "no magic for APF files"
for prog in quovaline qvfax; do
  if readelf -d "$p/bin/$prog" | grep -E 'RPATH|RUNPATH' | grep -q "$build"; then fail "$prog looks into the build tree"; fi
done

# What the installed programs work on, made before the trees are hidden.
printf '%%!PS\n<< /PageSize [595 842] >> setpagedevice\n100 300 400 400 rectfill\n/Helvetica findfont 40 scalefont setfont 100 750 moveto (Installed) show showpage\n' >"$tmp/doc.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$tmp/doc.pdf" "$tmp/doc.ps"
cp "$build/bin/qvscreengrab" "$tmp/qvscreengrab"
cat >"$tmp/inside.sh" <<INSIDE
set -eu
mount -t tmpfs none "$src"
case "$build" in "$src"/*) ;; *) mount -t tmpfs none "$build" ;; esac
[ -z "\$(ls -A "$src")" ] || { echo "the source tree is still visible"; exit 1; }
cd "$tmp"
unset QV_SOURCE_DIR QV_BIN_DIR
mkdir -m 700 run
export ASAN_OPTIONS=detect_leaks=0 HOME="$tmp" XDG_RUNTIME_DIR="$tmp/run"
"$p/bin/qvfax" version
"$p/bin/qvfax" convert doc.pdf doc.apf --fine
"$p/bin/qvfax" export doc.apf --pdf again.pdf
"$p/bin/qvfax" info doc.apf
xvfb-run -a -s "-screen 0 800x600x24" sh -c '"$p/bin/quovaline" --home "$tmp/home" --view doc.apf & viewer=\$!; ./qvscreengrab shot.png 4000; kill \$viewer; wait \$viewer || true'
INSIDE
unshare --mount --propagation private bash "$tmp/inside.sh" >"$tmp/inside.log" 2>&1 || fail "inside: $(cat "$tmp/inside.log")"
grep -q '^qvfax ' "$tmp/inside.log" || fail "qvfax version: $(cat "$tmp/inside.log")"
grep -q '^Pages: 1$' "$tmp/inside.log" || fail "qvfax convert: $(cat "$tmp/inside.log")"
grep -q '^Page 1: fine, 1728 pixels' "$tmp/inside.log" || fail "qvfax info: $(cat "$tmp/inside.log")"
pdfinfo "$tmp/again.pdf" | grep -q '^Pages: *1$' || fail "qvfax export --pdf"
# The viewer shows the page: white paper with the black box on it fills a
# good part of the screen.
[ -s "$tmp/shot.png" ] || fail "no screenshot: $(cat "$tmp/inside.log")"
white=$(pngtopnm "$tmp/shot.png" | ppmtopgm | pgmtopbm -threshold -value 0.9 | pbmtoascii -1x2 | tr -cd ' ' | wc -c)
[ "$white" -gt 60000 ] || fail "the viewer shows no page ($white white pixels)"
echo PASS
