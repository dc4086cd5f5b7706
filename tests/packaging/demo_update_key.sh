#!/usr/bin/env bash
# A release package never carries the demo update key by accident: configuring the package preset's build with
# it fails and says what to do; TAOKE_ALLOW_DEMO_UPDATE_KEY lets it through.
# usage: demo_update_key.sh SOURCE_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
tmp=$(mktemp -d -t taoke-demo-key.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
if cmake -S "$src" -B "$tmp/refused" -G Ninja -DTAOKE_RELEASE_PACKAGE=ON >"$tmp/refused.log" 2>&1; then
  fail "a release build with the demo update key was configured"
fi
grep -q "must not carry the demo update key" "$tmp/refused.log" || { cat "$tmp/refused.log"; fail "no reason given"; }
# Allowed explicitly, or with a key of the maker's own, the check lets the configure go on (it stops at the
# next problem: an unreadable key is refused before anything else is looked for).
for flags in "-DTAOKE_ALLOW_DEMO_UPDATE_KEY=ON" "-DTAOKE_UPDATE_PUBLIC_KEY=xIYqIsFwOIA/4EX1Pyy6TJONIOjQnwGPmKo8TZ361tg="; do
  cmake -S "$src" -B "$tmp/allowed" -G Ninja -DTAOKE_RELEASE_PACKAGE=ON $flags -DTAOKE_GATEWAY_CA=/nonexistent \
    >"$tmp/allowed.log" 2>&1 && fail "$flags: the missing CA file went unnoticed"
  grep -q "demo update key" "$tmp/allowed.log" && { cat "$tmp/allowed.log"; fail "$flags: still refused"; }
  rm -rf "$tmp/allowed"
done
echo "ok"
