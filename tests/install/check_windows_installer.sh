#!/usr/bin/env bash
# The Windows installer under Wine, as a person uses it: installs silently
# into a fresh Wine prefix, checks the files, the Start menu entry, the .slf
# association and the uninstaller's entry, makes an archive with the
# installed tarvelo-cli.exe and opens it through the association (the
# window's title must name it, on a virtual display), then uninstalls
# silently and finds nothing left behind.
#   check_windows_installer.sh SETUP_EXE SCRATCH_DIR
set -euo pipefail
# Wine takes only an absolute prefix.
setup=$(realpath "$1")
scratch=$(realpath -m "$2")

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
failed=0
problem() {
  echo "installer: $*" >&2
  failed=1
}

rm -rf "$scratch"
mkdir -p "$scratch"
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
# A display of its own: the window is shown for real, by Qt's Windows
# platform inside Wine.
display=":$((200 + RANDOM % 500))"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$display

"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w

drive_c="$WINEPREFIX/drive_c"
dir="$drive_c/Program Files/Tarvelo"
link="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarvelo.lnk"
# Where an installer puts files, to find them as they were afterwards.
installed_places() {
  (cd "$drive_c" && find "Program Files" "ProgramData/Microsoft/Windows/Start Menu" users/*/AppData 2>/dev/null |
    grep -v '/Temp' | sort)
}
before=$(installed_places)

"$wine" "$setup" /S
"$wineserver" -w

for f in tarvelo.exe tarvelo-cli.exe SLFManual.chm SLFManual-en.chm uninstall.exe; do
  [ -f "$dir/$f" ] || problem "not installed: Program Files/Tarvelo/$f"
done
[ -f "$link" ] || problem "no Start menu entry"

# reg query prints the value's line; a missing key fails.
value() { "$wine" reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p'; }
named() { "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_[A-Z_]*[[:space:]]*//p'; }
classes='HKLM\Software\Classes'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvelo'
[ "$(value "$classes\\.slf")" = "Tarvelo.SLFArchive" ] || problem ".slf is not associated with Tarvelo"
command=$(value "$classes\\Tarvelo.SLFArchive\\shell\\open\\command")
[ "$command" = '"C:\Program Files\Tarvelo\tarvelo.exe" "%1"' ] || problem "the open command is: $command"
[ "$(value "$classes\\Tarvelo.SLFArchive\\DefaultIcon")" = 'C:\Program Files\Tarvelo\tarvelo.exe,0' ] ||
  problem "no icon for .slf files"
[ "$(named "$uninstall" DisplayName)" = "Tarvelo" ] || problem "not listed among the programs"
[ "$(named "$uninstall" QuietUninstallString)" = '"C:\Program Files\Tarvelo\uninstall.exe" /S' ] ||
  problem "no silent uninstall command"

# An archive made by the installed tarvelo-cli.exe, in a folder whose name
# is outside every ANSI code page, opened the way Explorer opens it.
mkdir -p "$drive_c/Архивы ☃"
printf 'data' >"$drive_c/note.txt"
archive='C:\Архивы ☃\maps.slf'
"$wine" "$dir/tarvelo-cli.exe" new "$archive" >/dev/null
"$wine" "$dir/tarvelo-cli.exe" add "$archive" 'C:\note.txt' >/dev/null
"$wine" start /unix "$drive_c/Архивы ☃/maps.slf" &
title=""
for _ in $(seq 1 120); do
  title=$(xwininfo -root -tree 2>/dev/null | grep -o '"Tarvelo - [^"]*"' | head -n1 || true)
  [ -n "$title" ] && break
  sleep 0.5
done
[ "$title" = "\"Tarvelo - $archive\"" ] || problem "opening the archive showed the window: ${title:-none}"
"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w
rm -rf "$drive_c/Архивы ☃" "$drive_c/note.txt"

"$wine" "$dir/uninstall.exe" /S
"$wineserver" -w
# The uninstaller runs a copy of itself from the temporary folder; give it
# the time to finish and remove itself.
for _ in $(seq 1 60); do
  [ -d "$dir" ] || break
  sleep 0.5
done
[ -d "$dir" ] && problem "left behind: $(cd "$dir" && ls)"
[ -f "$link" ] && problem "the Start menu entry is left"
"$wine" reg query "$classes\\.slf" >/dev/null 2>&1 && problem "the .slf association is left"
"$wine" reg query "$classes\\Tarvelo.SLFArchive" >/dev/null 2>&1 && problem "the file type is left"
"$wine" reg query "$uninstall" >/dev/null 2>&1 && problem "the uninstaller's entry is left"
left=$(comm -13 <(echo "$before") <(installed_places) || true)
[ -z "$left" ] || problem "files left on drive C: $left"

exit $failed
