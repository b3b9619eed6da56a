#!/usr/bin/env bash
# Installs the built project into a scratch folder, under a prefix of its
# own, and checks it as a desktop would see it: both programs, the link to
# the window program, the desktop entry, the MIME type of SLF archives with
# Tarvelo as the program that opens them, every icon, the manual pages and
# the user's manual beside the program.
# Then makes the Debian package and checks that it holds the same files and
# declares its dependencies.
#   check_install.sh BUILD_DIR SCRATCH_DIR CMAKE CPACK VERSION
set -euo pipefail
build=$1
scratch=$2
cmake=$3
cpack=$4
version=$5

failed=0
problem() {
  echo "install: $*" >&2
  failed=1
}

rm -rf "$scratch"
mkdir -p "$scratch"
prefix=/opt/tarvelo-check
DESTDIR="$scratch/root" "$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log"
p="$scratch/root$prefix"
installed=$(cd "$p" && find . -mindepth 1 ! -type d | sed 's|^\./||' | sort)

sizes=(16 22 24 32 48 64 128 256)
expected=(
  bin/tarvelo
  bin/tarvelo-cli
  lib/tarvelo/tarvelo
  lib/tarvelo/SLFManual.chm
  lib/tarvelo/SLFManual-en.chm
  share/applications/tarvelo.desktop
  share/mime/packages/tarvelo.xml
  share/icons/hicolor/scalable/apps/tarvelo.svg
  share/man/man1/tarvelo.1.gz
  share/man/man1/tarvelo-cli.1.gz
)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/tarvelo.png"); done
for f in "${expected[@]}"; do
  [ -e "$p/$f" ] || [ -L "$p/$f" ] || problem "$f was not installed"
done

# bin/tarvelo: a relative link, so that it holds wherever the tree is put.
link=$(readlink "$p/bin/tarvelo" || true)
case "$link" in
  /*) problem "bin/tarvelo links to an absolute path: $link" ;;
  "") problem "bin/tarvelo is not a link" ;;
esac
[ "$(readlink -f "$p/bin/tarvelo")" = "$p/lib/tarvelo/tarvelo" ] ||
  problem "bin/tarvelo does not lead to lib/tarvelo/tarvelo"
[ -f "$p/lib/tarvelo/tarvelo" ] && [ -x "$p/lib/tarvelo/tarvelo" ] || problem "lib/tarvelo/tarvelo is not a program"

answer=$("$p/bin/tarvelo-cli" --version 2>&1) || true
[ "$answer" = "tarvelo-cli $version" ] || problem "installed tarvelo-cli --version answers: $answer"

# Each PNG is a PNG of the size its folder names (width and height are the
# big-endian words at bytes 16 and 20).
for s in "${sizes[@]}"; do
  f="$p/share/icons/hicolor/${s}x${s}/apps/tarvelo.png"
  [ -f "$f" ] || continue
  b=($(od -An -tu1 -N24 "$f"))
  w=$(((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19]))
  h=$(((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23]))
  [ "${b[1]}${b[2]}${b[3]}" = "807871" ] && [ "$w" = "$s" ] && [ "$h" = "$s" ] ||
    problem "${s}x${s}/apps/tarvelo.png is not a ${s}x${s} PNG (${w}x${h})"
done

# The window program starts through the link, and the running process is
# the program in its own folder, which is where it looks for what lies
# beside it.
export QT_QPA_PLATFORM=offscreen
HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" "$p/bin/tarvelo" >"$scratch/tarvelo.log" 2>&1 &
pid=$!
exe=""
for _ in $(seq 50); do
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
  [ "$exe" = "$p/lib/tarvelo/tarvelo" ] && break
  sleep 0.1
done
sleep 1
if [ "$exe" != "$p/lib/tarvelo/tarvelo" ]; then
  problem "the process started through bin/tarvelo runs '$exe'"
elif ! kill -0 "$pid" 2>/dev/null; then
  problem "the installed tarvelo did not keep running:"
  cat "$scratch/tarvelo.log" >&2
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true

desktop="$p/share/applications/tarvelo.desktop"
if ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then
  problem "desktop-file-validate: $out"
fi
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Exec)" = "tarvelo %f" ] || problem "the desktop entry does not start tarvelo with one file: $(key Exec)"
[ -e "$p/share/icons/hicolor/scalable/apps/$(key Icon).svg" ] || problem "no icon named $(key Icon)"
for k in Name GenericName Comment; do
  [ -n "$(key "$k")" ] && [ -n "$(key "$k\[ru\]")" ] || problem "the desktop entry lacks $k or $k[ru]"
done

mime_xml="$p/share/mime/packages/tarvelo.xml"
xmllint --noout "$mime_xml" || problem "the MIME package is not well-formed XML"

# The desktop's own databases, built over the installed tree alone, and the
# lookups a file manager makes through them.
export XDG_DATA_HOME="$scratch/home/.local/share"
export XDG_DATA_DIRS="$p/share:/usr/share"
export XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_CONFIG_DIRS="$scratch/home/.config"
update-mime-database "$p/share/mime" || problem "update-mime-database refused the MIME package"
update-desktop-database "$p/share/applications" || problem "update-desktop-database failed"
mkdir -p "$scratch/files"
"$p/bin/tarvelo-cli" new "$scratch/files/maps.slf"
cp "$scratch/files/maps.slf" "$scratch/files/MAPS.SLF"
cp "$scratch/files/maps.slf" "$scratch/files/maps.slf.bak"
type_of() { gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
for f in maps.slf MAPS.SLF; do
  t=$(type_of "$scratch/files/$f")
  [ "$t" = application/x-ja2-slf ] || problem "$f is taken for $t"
done
t=$(type_of "$scratch/files/maps.slf.bak")
[ "$t" != application/x-ja2-slf ] || problem "maps.slf.bak is taken for an SLF archive"
handler=$(PATH="$p/bin:$PATH" gio mime application/x-ja2-slf | sed -n 1p)
case "$handler" in
  *": tarvelo.desktop") ;;
  *) problem "SLF archives do not open in Tarvelo: $handler" ;;
esac

# The Debian package holds exactly what the install put down (listed before
# the databases above were built in the tree).
arch=$(dpkg --print-architecture)
deb="$scratch/package/tarvelo_${version}_${arch}.deb"
if ! "$cpack" -G DEB -B "$scratch/package" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log" >&2
  problem "cpack failed"
elif [ ! -f "$deb" ]; then
  problem "cpack did not make $(basename "$deb")"
else
  contents=$(dpkg-deb -c "$deb")
  packaged=$(awk '$1 !~ /^d/ { print $6 }' <<<"$contents" | sed 's|^\./usr/||' | sort)
  if [ "$installed" != "$packaged" ]; then
    problem "the package does not hold what the install puts down:"
    diff <(echo "$installed") <(echo "$packaged") >&2 || true
  fi
  grep -q ' \./usr/bin/tarvelo -> \.\./lib/tarvelo/tarvelo$' <<<"$contents" ||
    problem "the package's usr/bin/tarvelo is not the relative link"
  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = tarvelo ] || problem "Package: $(field Package)"
  [ "$(field Version)" = "$version" ] || problem "Version: $(field Version)"
  [ "$(field Architecture)" = "$arch" ] || problem "Architecture: $(field Architecture)"
  [ "$(field Maintainer)" = "Команда Tarvelo <tarvelo@example.org>" ] || problem "Maintainer: $(field Maintainer)"
  depends=$(field Depends)
  for d in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 fonts-liberation qt6-translations-l10n; do
    tr ',' '\n' <<<"$depends" | awk '{ print $1 }' | grep -qxF "$d" || problem "Depends lacks $d: $depends"
  done
fi

[ "$failed" = 0 ] && rm -rf "$scratch"
exit "$failed"
