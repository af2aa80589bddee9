#!/usr/bin/env bash
# `meson install` into a staging folder: the executables, the desktop entry, the metainfo, the
# canvas document type, the README and every icon land where the desktop and the program's own
# icon lookup look for them.
#   install_test.sh BUILD_DIR PREFIX BINDIR DATADIR MAKE_ICON
set -euo pipefail
build=$1 prefix=$2 bindir=$3 datadir=$4 make_icon=$5
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

meson install -C "$build" --no-rebuild --quiet --destdir "$stage" >"$stage.log" 2>&1 || {
  cat "$stage.log" >&2
  rm -f "$stage.log"
  fail "meson install failed"
}
rm -f "$stage.log"

root=$stage$prefix
[[ $bindir = /* ]] || bindir=$prefix/$bindir
[[ $datadir = /* ]] || datadir=$prefix/$datadir
bin=$stage$bindir
share=$stage$datadir

[[ -x $bin/tessaloom ]] || fail "no executable at $bin/tessaloom"
[[ -x $bin/tessaloom-run ]] || fail "no executable at $bin/tessaloom-run"
# The runner opens its extras module (documents, pictures, identification) from the folder it
# was installed into, which it names.
module=$(find "$stage" -name tessaloom-run-extras.so -path '*/tessaloom/*' | head -n 1)
[[ -n $module ]] || fail "no tessaloom-run-extras.so installed"
grep -qF "$(dirname "${module#"$stage"}")" "$bin/tessaloom-run" ||
  fail "tessaloom-run does not look for its module in $(dirname "${module#"$stage"}")"
desktop=$share/applications/quorvane.desktop
[[ -f $desktop ]] || fail "no desktop entry at $desktop"
[[ -f $share/metainfo/quorvane.metainfo.xml ]] || fail "no metainfo"
[[ -f $share/mime/packages/quorvane.xml ]] || fail "no canvas document type"
[[ -f $share/doc/tessaloom/README.md ]] || fail "no README"

# The entry starts the installed program by name with the chosen file, under its own icon.
grep -qx 'Exec=tessaloom %f' "$desktop" || fail "Exec line: $(grep '^Exec=' "$desktop")"
grep -qx 'Icon=quorvane' "$desktop" || fail "Icon line: $(grep '^Icon=' "$desktop")"
mime_types=(application/x-quorvane-canvas text/x-life-rle text/x-life-cells text/x-life-106)
for type in "${mime_types[@]}"; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "MimeType line lacks $type"
done

# Every hicolor size, each the generator's drawing at that size, and the 256 × 256 one exactly
# where the program looks first among the system data directories.
for size in 16 22 24 32 48 64 128 256 512; do
  [[ -f $share/icons/hicolor/${size}x${size}/apps/quorvane.png ]] || fail "no ${size}x${size} icon"
done
"$make_icon" --check "$share/icons/hicolor" || fail "installed icons differ from the generator"

# The document types map the files the program opens to the entry's MIME types once the
# database is built.
if command -v update-mime-database >/dev/null; then
  mime=$stage/mime-check
  mkdir -p "$mime/packages"
  cp "$share/mime/packages/quorvane.xml" "$mime/packages/"
  update-mime-database "$mime" >/dev/null 2>&1 || fail "update-mime-database refused the type"
  for glob in application/x-quorvane-canvas:*.life.json text/x-life-rle:*.rle \
    text/x-life-cells:*.cells text/x-life-106:*.lif text/x-life-106:*.life; do
    grep -qF ":$glob" "$mime/globs2" || fail "$glob is not mapped: $(cat "$mime/globs2")"
  done
fi
echo "installed under $root"
