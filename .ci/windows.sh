#!/usr/bin/env bash
# The Windows build: cross-compiles with mingw-w64, checks that the executables need no DLL beyond the
# system's, and runs the unit tests, the console tests and the command-level tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64-posix)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)

# One wine prefix for the whole run, made once; wine's own messages are silenced.
wine_home=$(mktemp -d)
export WINEPREFIX="$wine_home/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  rm -rf "$wine_home"
}
trap cleanup EXIT

echo "== Windows cross build (mingw-w64)"
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release -DVORREL_WERROR=ON \
  -DVORREL_GTEST_SOURCE_DIR=/usr/src/googletest
cmake --build build-windows -j"$jobs"

echo "== Windows executables need only system DLLs"
tools/windows-imports.sh build-windows/*.exe build-windows/tests/*.exe
echo "ok: $(ls build-windows/*.exe build-windows/tests/*.exe | wc -l) executables"

echo "== Windows tests under wine"
# Wine's server and service processes, when a test starts them, hold that test's output open until
# the last wine process has ended: make the prefix, then start them here for the whole run.
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
/usr/lib/wine/wineserver64 -w
/usr/lib/wine/wineserver64 -p </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1
ctest --test-dir build-windows --output-on-failure -j"$jobs"
