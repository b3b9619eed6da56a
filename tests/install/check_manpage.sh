#!/usr/bin/env bash
# Holds the manual page of tarvelo-cli to the program's own help, so that
# neither can change without the other: every command of --help has a
# subsection under COMMANDS whose first line names the command, its
# arguments and every one of its options (and no option it does not have),
# and each option has a tagged paragraph in that subsection. The options of the
# program itself are under OPTIONS. groff must read the page without a
# warning.
#   check_manpage.sh TARVELO_CLI PAGE
set -euo pipefail
cli=$1
page=$2

failed=0
problem() {
  echo "manual page: $*" >&2
  failed=1
}

warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
# One line per paragraph (a very long line length), no hyphenation, no
# bold or underline; the minus and hyphen glyphs read back as "-".
text=$(groff -man -Tutf8 -ww -rLL=1000n -rHY=0 -P-cbou "$page" 2>"$warnings" |
  sed 's/\xe2\x88\x92/-/g; s/\xe2\x80\x90/-/g')
if [ -s "$warnings" ]; then
  problem "groff warns:"
  cat "$warnings" >&2
fi

# Lines of one section of a CLI11 help text ("Options:", "Positionals:",
# "Subcommands:"), first word only; an option's names come one a line.
help_section() {
  awk -v want="$1" '
    /^[A-Za-z][A-Za-z ]*:$/ { in_section = ($0 == want); next }
    /^[^ ]/ { in_section = 0 }
    in_section && /^  [^ ]/ { print $1 }'
}
option_names() { help_section "Options:" | tr ',' '\n'; }

# The rendered lines of a section (SH) or of a subsection (SS) under COMMANDS.
section() {
  awk -v want="$1" '
    /^[^ ]/ { in_section = ($0 == want); next }
    in_section' <<<"$text"
}
subsection() {
  section COMMANDS | awk -v want="   $1" '
    /^   [^ ]/ { in_section = ($0 == want); next }
    in_section'
}

# True when word stands alone in the text: not part of a longer name.
has_word() {
  [[ $2 =~ (^|[^A-Za-z0-9_-])"$1"([^A-Za-z0-9_-]|$) ]]
}

main_help=$("$cli" --help)
commands=$(help_section "Subcommands:" <<<"$main_help")
[ -n "$commands" ] || problem "no commands found in tarvelo-cli --help"

for name in $(option_names <<<"$main_help"); do
  has_word "$name" "$(section OPTIONS)" || problem "OPTIONS does not describe $name"
done

for cmd in $commands; do
  block=$(subsection "$cmd")
  if [ -z "$block" ]; then
    problem "no subsection for the command $cmd"
    continue
  fi
  synopsis=$(grep -m1 -v '^ *$' <<<"$block" | sed 's/^ *//')
  case "$synopsis" in
    "tarvelo-cli $cmd"*) ;;
    *) problem "$cmd: the subsection does not start with 'tarvelo-cli $cmd': $synopsis" ;;
  esac
  # The tags of the subsection's tagged paragraphs: "-C, --directory DIR".
  tags=$(sed -nE 's/^       (-[-A-Za-z]+( [A-Z]+)?(, -[-A-Za-z]+( [A-Z]+)?)*).*/\1/p' <<<"$block")
  help=$("$cli" "$cmd" --help)

  for positional in $(help_section "Positionals:" <<<"$help"); do
    has_word "$positional" "$synopsis" || problem "$cmd: the synopsis lacks $positional"
  done

  known=()
  while IFS= read -r option; do
    names=${option//,/ }
    known+=($names)
    [ "$names" = "-h --help" ] && continue
    listed=0
    for n in $names; do
      has_word "$n" "$synopsis" && listed=1
      has_word "$n" "$tags" || problem "$cmd: $n is not described"
    done
    [ "$listed" = 1 ] || problem "$cmd: the synopsis lacks $names"
  done < <(help_section "Options:" <<<"$help")

  for shown in $(grep -Eo -- '(^|[ [(|])--?[A-Za-z][A-Za-z-]*' <<<"$synopsis" | tr -d ' [(|'); do
    printf '%s\n' "${known[@]}" | grep -qxF -- "$shown" || problem "$cmd: the synopsis shows $shown, which tarvelo-cli $cmd does not have"
  done
done

# No subsection for a command the program does not have.
for shown in $(section COMMANDS | sed -n 's/^   \([^ ]\+\)$/\1/p'); do
  grep -qxF -- "$shown" <<<"$commands" || problem "a subsection for $shown, which is not a command"
done

version=$("$cli" --version)
has_word "Tarvelo ${version##* }" "$text" || problem "the page does not name version ${version##* }"

exit "$failed"
