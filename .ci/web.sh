#!/usr/bin/env bash
# The web page: builds build-wasm/web/vorrel.html with Debian's Emscripten, runs the module's node tests,
# then the browser tests in Debian's headless Chromium through puppeteer-core (never a downloaded browser).
# Usage: .ci/web.sh [native build dir, default build]: the browser tests make files with its vorrel-encrypt.
# The screenshot and the large file's figures are left in build-wasm/web/artefacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build}

need=()
command -v emcc >/dev/null 2>&1 || need+=(emscripten)
[ -x /usr/bin/chromium ] || need+=(chromium)
command -v node >/dev/null 2>&1 || need+=(nodejs)
command -v npm >/dev/null 2>&1 || need+=(npm)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi

# VORREL_JOBS caps the build jobs on a machine that others share.
jobs=${VORREL_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ ! -x "$native/vorrel-encrypt" ] || [ ! -x "$native/vorrel-identify" ]; then
  cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$native" -j"$jobs" --target vorrel-encrypt vorrel-identify
fi

cmake --preset wasm
cmake --build --preset wasm -j"$jobs"

(cd web/tests && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund)

root=$(pwd)
export VORREL_WEB_MODULE="$root/build-wasm/web/vorrel-module.js"
export VORREL_WEB_PAGE="$root/build-wasm/web/vorrel.html"
export VORREL_SAMPLES="$root/tests/data/samples"
export VORREL_NATIVE_BIN="$root/$native"
export VORREL_WEB_ARTEFACTS="$root/build-wasm/web/artefacts"
case "$native" in /*) VORREL_NATIVE_BIN="$native" ;; esac

echo "-- node tests of the WebAssembly module"
node --test web/tests/module.test.mjs
echo "-- browser tests in $(/usr/bin/chromium --version 2>/dev/null || echo chromium)"
node --test --test-concurrency=1 web/tests/browser.test.mjs
echo "screenshot: $VORREL_WEB_ARTEFACTS/vorrel-page.png"
