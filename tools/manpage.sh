#!/usr/bin/env bash
# Makes the man page ravelo(1) and the bash completion of ravelo from the
# program's own help, so that neither can say anything --help does not:
#   manpage.sh RAVELO OUT.1 OUT.bash-completion
# The man page is help2man's page of `ravelo --help` with a section per
# command holding `ravelo COMMAND --help`; the completion offers the commands,
# their options as the help lists them, folders or files after an option
# whose value is one, and logger or CSV files as the arguments the usage line
# names.
set -euo pipefail
ravelo=$1 man=$2 completion=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The commands: the first word of each line of the overview's "Commands:" list.
commands=$("$ravelo" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p')
[ -n "$commands" ] || { echo "manpage.sh: no commands in ravelo --help" >&2; exit 1; }

# roff of a text shown as it stands.
roff() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

{
  for c in $commands; do
    echo "[COMMAND: ravelo $c]"
    echo ".nf"
    "$ravelo" "$c" --help | roff
    echo ".fi"
    echo
  done
  echo "[SEE ALSO]"
  echo "The Ravelo documentation: docs/cli.md, docs/export.md, docs/report.md and"
  echo "docs/formats.md"
  echo "in the source tree."
} >"$work/include"

help2man --no-info --no-discard-stderr --section=1 \
  --name="convert data-logger recordings (.Q38) into CSV files" \
  --include="$work/include" --output="$work/ravelo.1" "$ravelo"
mv "$work/ravelo.1" "$man"

# ---- bash completion ------------------------------------------------------------
# The options of a command: the names in the first column of its option lines,
# each with the name of its value (OPT=VALUE) where it takes one.
options_of() {
  "$ravelo" "$1" --help | sed -n 's/^ \{2,\}\(-[-a-zA-Z0-9]*\(, --[-a-zA-Z0-9]*\)\{0,1\}\( [A-Z][-A-Z.]*\)\{0,1\}\)\(  .*\)\{0,1\}$/\1/p' |
    while read -r names; do
      value=$(sed -n 's/.* \([A-Z][-A-Z.]*\)$/\1/p' <<<"$names")
      for n in $(sed -e 's/ [A-Z][-A-Z.]*$//' -e 's/,//g' <<<"$names"); do echo "$n${value:+=$value}"; done
    done
}

{
  echo "# bash completion for ravelo(1), made from ravelo --help by tools/manpage.sh."
  echo "_ravelo() {"
  echo "  local cur prev words cword"
  echo "  _init_completion -s || return"
  echo "  local commands=\"$(tr '\n' ' ' <<<"$commands" | sed 's/ $//')\""
  echo "  if [[ \$cword -eq 1 ]]; then"
  echo "    COMPREPLY=(\$(compgen -W \"\$commands -h --help -V --version\" -- \"\$cur\"))"
  echo "    return"
  echo "  fi"
  echo "  case \"\${words[1]} \$prev\" in"
  for c in $commands; do
    options_of "$c" | { grep = || true; } | while IFS== read -r name value; do
      case $value in
        DEST|DIR) action="_filedir -d" ;;
        FILE|*.Q38) action="_filedir" ;;
        *) action="" ;;
      esac
      echo "    \"$c $name\") ${action:+$action; }return ;;"
    done
  done
  echo "  esac"
  echo "  local options"
  echo "  case \${words[1]} in"
  for c in $commands; do
    echo "    $c) options=\"$(options_of "$c" | sed 's/=.*//' | tr '\n' ' ' | sed 's/ $//')\" ;;"
  done
  echo "    *) return ;;"
  echo "  esac"
  echo "  if [[ \$cur == -* ]]; then"
  echo "    COMPREPLY=(\$(compgen -W \"\$options\" -- \"\$cur\"))"
  echo "    return"
  echo "  fi"
  echo "  case \${words[1]} in"
  for c in $commands; do
    usage=$("$ravelo" "$c" --help | sed -n '1s/^Usage: //p')
    if [ "$c" = help ]; then action="COMPREPLY=(\$(compgen -W \"\$commands\" -- \"\$cur\"))"
    elif [[ $usage == *FILE.Q38* ]]; then action="_filedir '@(Q38|q38)'"
    elif [[ $usage == *SOURCE* ]]; then action="_filedir '@(CSV|csv)'"
    else action="_filedir"; fi
    echo "    $c) $action ;;"
  done
  echo "  esac"
  echo "} &&"
  echo "  complete -F _ravelo ravelo"
} >"$completion"
bash -n "$completion"
