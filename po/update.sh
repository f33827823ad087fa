#!/usr/bin/env bash
# The catalogue of the command line's texts: po/ravelo.pot is extracted from
# tools/*.cc (Tr, Say, Both and show take an English text, N_ marks one that
# is translated where it is shown) and merged into po/ja.po.
#   po/update.sh           updates ravelo.pot and ja.po (then translate the
#                          entries msgmerge marks fuzzy or leaves empty)
#   po/update.sh --check   changes nothing; fails when a text of the source
#                          has no Japanese in ja.po, or ja.po has a fuzzy one
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
xgettext --from-code=UTF-8 --language=C++ --keyword --keyword=Tr --keyword=Say:1 \
  --keyword=N_ --keyword=Both --keyword=show --sort-output --no-location \
  --package-name=ravelo --msgid-bugs-address="The Ravelo developers" --output="$tmp/ravelo.pot" tools/*.cc
if [ "${1:-}" = --check ]; then
  msgmerge --quiet --no-fuzzy-matching --output-file="$tmp/ja.po" po/ja.po "$tmp/ravelo.pot"
  missing=$(msgattrib --untranslated --no-obsolete "$tmp/ja.po" | grep -c '^msgid "' || true)
  fuzzy=$(msgattrib --only-fuzzy --no-obsolete "$tmp/ja.po" | grep -c '^msgid "' || true)
  # Each count includes the header entry where there is any other.
  if [ "$missing" -gt 0 ] || [ "$fuzzy" -gt 0 ]; then
    echo "po/ja.po lacks Japanese for texts of tools/ (run po/update.sh and translate):" >&2
    msgattrib --untranslated --no-obsolete "$tmp/ja.po" | sed -n 's/^msgid "\(..*\)"$/  \1/p' >&2
    msgattrib --only-fuzzy --no-obsolete "$tmp/ja.po" | sed -n 's/^msgid "\(..*\)"$/  fuzzy: \1/p' >&2
    exit 1
  fi
  echo "po/ja.po: every text of tools/ has its Japanese"
  exit 0
fi
cp "$tmp/ravelo.pot" po/ravelo.pot
msgmerge --quiet --update --backup=none po/ja.po po/ravelo.pot
