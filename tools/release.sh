#!/usr/bin/env bash
# Builds every release artefact from the checkout this script stands in: the Debian package, the Windows
# zip and the Windows installer, and SHA256SUMS beside them, into OUTDIR.
#   tools/release.sh OUTDIR [--msi-version X.Y.Z]
# Two runs on the same commit give the same bytes wherever they run: the time is the commit's
# (SOURCE_DATE_EPOCH), the build paths are mapped away, archive members are sorted with fixed times, and the
# installer's codes are derived from the version and the commit. --msi-version builds the installer under
# another version (for testing upgrades); the other artefacts keep the project's.
# Needs: cmake, g++, dpkg-dev, file, gzip, emscripten, python3, g++-mingw-w64-x86-64-posix, wixl, msitools,
# faketime, zip, groff-base (tools/make-msi.sh builds the installer).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: tools/release.sh OUTDIR [--msi-version X.Y.Z]}
shift
msi_version=
while [ $# -gt 0 ]; do
  case $1 in
    --msi-version) msi_version=$2; shift 2 ;;
    *) echo "release.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
jobs=${VORREL_JOBS:-$(nproc 2>/dev/null || echo 2)}

version=$(sed -n 's/^project(vorrel VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || { echo "release.sh: no version in CMakeLists.txt" >&2; exit 1; }
msi_version=${msi_version:-$version}
commit=$(git -C "$src" rev-parse HEAD 2>/dev/null || echo unknown)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 0)}
export TZ=UTC LC_ALL=C.UTF-8
umask 022

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Build folders under a fixed name inside the temporary one, and both the source and the build folder
# mapped to fixed names in everything the compilers write.
map_flags="-ffile-prefix-map=$src=/usr/src/vorrel -ffile-prefix-map=$work=/build"
stamp() { find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }

echo "== release $version ($commit) at $(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T') UTC"

echo "== the web page (WebAssembly)"
# Emscripten's own libraries are built once into a cache kept between runs (they do not depend on this tree).
export EM_CACHE=${VORREL_EM_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vorrel-emscripten} NODE_PATH=/usr/share/nodejs
cmake -S "$src" -B "$work/wasm" -DCMAKE_TOOLCHAIN_FILE="$src/web/Toolchain.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DVORREL_TESTS=OFF -DVORREL_WERROR=OFF -DCMAKE_CXX_FLAGS="$map_flags" >/dev/null
cmake --build "$work/wasm" -j"$jobs" >/dev/null
page="$work/wasm/web/vorrel.html"
[ -s "$page" ] || { echo "release.sh: the page was not built" >&2; exit 1; }

echo "== the Debian package"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) $map_flags" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S "$src" -B "$work/linux" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DVORREL_TESTS=OFF \
  -DVORREL_WEB_PAGE="$page" >/dev/null
cmake --build "$work/linux" -j"$jobs" >/dev/null
(cd "$work/linux" && cpack -G DEB >/dev/null)
deb=$(find "$work/linux" -maxdepth 1 -name 'vorrel_*.deb')
[ -n "$deb" ] || { echo "release.sh: cpack made no .deb" >&2; exit 1; }
cp "$deb" "$out/"

echo "== the Windows executables (mingw-w64, static)"
cmake -S "$src" -B "$work/windows" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DVORREL_TESTS=OFF -DVORREL_INSTALL=OFF -DCMAKE_CXX_FLAGS="$map_flags" >/dev/null
cmake --build "$work/windows" -j"$jobs" >/dev/null
"$src/tools/windows-imports.sh" "$work/windows"/vorrel{,-encrypt,-identify,-recover,-selftest}.exe

echo "== the Windows zip"
name="vorrel-$version-windows-x64"
stage="$work/zip/$name"
mkdir -p "$stage/man"
for tool in vorrel vorrel-encrypt vorrel-identify vorrel-recover vorrel-selftest; do
  cp "$work/windows/$tool.exe" "$stage/"
  # The man pages as plain text with Windows line ends, from the pages the Linux build configured.
  groff -man -Tutf8 -P-cbou "$work/linux/man/$tool.1" 2>/dev/null | sed 's/$/\r/' >"$stage/man/$tool.txt"
done
cp "$page" "$stage/vorrel.html"
sed 's/$/\r/' "$src/packaging/windows/README.txt" >"$stage/README.txt"
sed 's/$/\r/' "$src/LICENSE" >"$stage/LICENSE.txt"
stamp "$work/zip"
(cd "$work/zip" && find "$name" -type f | sort | zip -q -X -D "$out/$name.zip" -@)

echo "== the Windows installer (wixl)"
msi_stage="$work/msi"
mkdir -p "$msi_stage"
cp "$stage"/*.exe "$stage/vorrel.html" "$stage/README.txt" "$stage/LICENSE.txt" "$msi_stage/"
"$src/tools/make-msi.sh" "$msi_stage" "$out/vorrel-$msi_version-windows-x64.msi" "$msi_version" "$commit"

echo "== SHA256SUMS"
(cd "$out" && sha256sum -- *.deb *.zip *.msi >SHA256SUMS && cat SHA256SUMS)
