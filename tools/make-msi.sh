#!/usr/bin/env bash
# The Windows installer from a folder of its files (the tools' .exe, vorrel.html, README.txt, LICENSE.txt):
#   tools/make-msi.sh FILES OUT.msi VERSION COMMIT
# Reproducible: the product code is derived from the version (so a newer version upgrades an older one in
# place), the package code from the version and the commit, and wixl and msibuild, which write the clock
# into the summary information, run at SOURCE_DATE_EPOCH (default: the commit's time, else 0).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
files=$(cd "${1:?usage: make-msi.sh FILES OUT.msi VERSION COMMIT}" && pwd)
msi=${2:?}
version=${3:?}
commit=${4:?}
case $msi in /*) ;; *) msi="$PWD/$msi" ;; esac
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 0)}
export TZ=UTC
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

uuid5() { python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.UUID("6f1d6c2e-5c1a-4c38-9a59-0e7b0b3c9f41"), sys.argv[1])).upper())' "$1"; }
product_code=$(uuid5 "product $version")
package_code=$(uuid5 "package $version $commit")
clock=$(date -u -d "@$epoch" '+%F %T')
find "$files" -exec touch -h -d "@$epoch" {} +
rm -f "$msi"
# wixl takes the sources from the folder it runs in.
(cd "$files" && faketime -f "$clock" wixl -a x64 -D Version="$version" -D ProductCode="$product_code" \
  -o "$msi" "$src/packaging/windows/vorrel.wxs")
# Debian's wixl has no Environment element: the PATH entry is a row of the Environment table (set on
# install, removed on uninstall, the machine's variable, appended) and the two standard actions that write
# and remove it.
cat >"$work/Environment.idt" <<'IDT'
Environment	Name	Value	Component_
s72	l255	L255	s72
Environment	Environment
VorrelPath	=-*PATH	[~];[INSTALLDIR]	Tools
IDT
faketime -f "$clock" msibuild "$msi" -i "$work/Environment.idt" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)" \
  -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -s "vorrel $version" "vorrel developers" "x64;1033" "{$package_code}"
