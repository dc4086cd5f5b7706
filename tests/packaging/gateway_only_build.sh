#!/usr/bin/env bash
# A maker who builds only the gateway needs none of the client's packages: the build configured with
# TAOKE_CLIENT=OFF and every client-only package disabled configures, builds, and holds the gateway's tests.
# usage: gateway_only_build.sh SOURCE_DIR BUILD_DIR (kept between runs, so that a rerun builds only what changed)
set -euo pipefail
src=$(cd "$1" && pwd)
build=$2
tmp=$(mktemp -d -t taoke-gateway-only.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
disabled=()
for name in Qt6Gui Qt6Widgets Qt6Test Qt6WebEngineWidgets Qt6Keychain OpenSSL CURL DUKTAPE XLSXWRITER PNG; do
  disabled+=("-DCMAKE_DISABLE_FIND_PACKAGE_$name=ON")
done
# The disables bite: the client's build refuses to configure without them.
if cmake -S "$src" -B "$tmp/client" -G Ninja -DTAOKE_CLIENT=ON "${disabled[@]}" >"$tmp/client.log" 2>&1; then
  fail "the client's build configured without its packages: the disables do not reach them"
fi
rm -rf "$tmp/client"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAOKE_CLIENT=OFF "${disabled[@]}" \
  >"$tmp/configure.log" 2>&1 || { cat "$tmp/configure.log"; fail "the gateway-only configure"; }
cmake --build "$build" >"$tmp/build.log" 2>&1 || { tail -50 "$tmp/build.log"; fail "the gateway-only build"; }
[ -x "$build/taoke-gateway" ] || fail "no taoke-gateway"
for made in taoke taoke-cli sample-search; do
  [ ! -e "$build/$made" ] || fail "a gateway-only build made $made"
done
# Its tests are there and were built.
listed=$(cd "$build" && ctest -N | sed -n 's/^Total Tests: //p')
[ "${listed:-0}" -gt 100 ] || fail "the gateway-only build lists ${listed:-no} tests"
echo "ok: $listed tests"
