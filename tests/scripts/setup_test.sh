#!/usr/bin/env bash
# scripts/setup names only packages Debian has under that name (a virtual
# package never counts as installed, so naming one made every run call
# apt-get), and on a machine where everything is installed it runs no apt.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
fail=0

# Every package of the three lists is a real package.
mapfile -t names < <(sed -n '/^\(RUN\|BUILD\|TEST\)=(/,/^)/p' "$top/scripts/setup" |
  grep -v '^[A-Z]*=(\|^)\|^ *#' | tr ' ' '\n' | grep -v '^$')
[ ${#names[@]} -gt 20 ] || { echo "could not read the package lists"; exit 1; }
# One query for all: a virtual or unknown name has no "Package:" record.
shown=$(apt-cache show --no-all-versions "${names[@]}" 2>/dev/null | grep '^Package: ' || true)
for p in "${names[@]}"; do
  if ! grep -qx "Package: $p" <<<"$shown"; then
    echo "not a real package: $p"
    fail=1
  fi
done

# With everything installed, no apt-get and no sudo are run.
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/calls"\n' "$tool" "$fake" > "$fake/$tool"
  chmod +x "$fake/$tool"
done
if PATH="$fake:$PATH" "$top/scripts/setup" >/dev/null && [ ! -e "$fake/calls" ]; then
  :
else
  echo "scripts/setup ran apt on a complete machine: $(cat "$fake/calls" 2>/dev/null)"
  fail=1
fi
# A missing package is installed through apt-get.
sed 's/^TEST=(/TEST=(\n  tavro-no-such-package-for-the-test/' "$top/scripts/setup" > "$fake/setup"
if PATH="$fake:$PATH" bash "$fake/setup" --test >/dev/null 2>&1; grep -q "tavro-no-such-package" "$fake/calls"; then
  :
else
  echo "a missing package was not handed to apt-get"
  fail=1
fi
exit $fail
