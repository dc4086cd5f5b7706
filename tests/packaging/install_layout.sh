#!/usr/bin/env bash
# cmake --install into a temporary prefix: exactly the files a user gets (nothing writable beside the programs,
# no test or stand-in programs), each where a desktop, man and systemd look for it, and documented.
# usage: install_layout.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
tmp=$(mktemp -d -t taoke-install.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }

expected=(
  bin/taoke bin/taoke-cli bin/taoke-gateway
  etc/default/taoke-gateway
  lib/systemd/system/taoke-gateway.service
  share/applications/taoke.desktop
  share/doc/taoke-gateway/changelog.gz share/doc/taoke-gateway/copyright
  share/doc/taoke/changelog.gz share/doc/taoke/copyright
  share/man/man1/taoke-cli.1.gz share/man/man1/taoke-gateway.1.gz share/man/man1/taoke.1.gz
  share/metainfo/taoke.metainfo.xml
)
for size in 16 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/taoke.png"); done
diff -u <(printf '%s\n' "${expected[@]}" | sort) <(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort) ||
  fail "the installed files are not the expected layout"

for program in taoke taoke-cli taoke-gateway; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
done
# Nothing installed may be writable by others than its owner: user data lives in the user's folders.
writable=$(find "$prefix" ! -type l -perm /022)
[ -z "$writable" ] || fail "group- or world-writable: $writable"

# Desktop entry
desktop=$prefix/share/applications/taoke.desktop
for line in '[Desktop Entry]' 'Type=Application' 'Name=青禾淘客' 'Exec=taoke' 'Icon=taoke' 'Categories=Network;Office;'; do
  grep -qxF "$line" "$desktop" || fail "taoke.desktop lacks the line $line"
done

# Icons: a PNG of its own size in each folder.
for size in 16 32 48 64 128 256; do
  kind=$(file -b "$prefix/share/icons/hicolor/${size}x${size}/apps/taoke.png")
  [[ $kind == "PNG image data, $size x $size,"* ]] ||
    fail "the ${size}x${size} icon is not a $size-pixel PNG"
done

# AppStream: names the desktop entry and the release being installed.
metainfo=$prefix/share/metainfo/taoke.metainfo.xml
grep -qF '<launchable type="desktop-id">taoke.desktop</launchable>' "$metainfo" || fail "metainfo names no launchable"
grep -qF "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
grep -qF '<project_license>MIT</project_license>' "$metainfo" || fail "metainfo names no licence"

# Changelog and man pages: compressed and readable; the changelog's newest entry is this version.
for gz in "$prefix"/share/doc/*/changelog.gz "$prefix"/share/man/man1/*.gz; do gzip -t "$gz" || fail "$gz"; done
head -1 <(zcat "$prefix/share/doc/taoke/changelog.gz") | grep -q "^taoke ($version) " ||
  fail "the changelog's newest entry is not $version"
if command -v man >/dev/null; then
  for page in "$prefix"/share/man/man1/*.gz; do
    warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
  done
fi

# Every flag a program's own usage shows is in its man page, and the page has examples.
manText() { zcat "$prefix/share/man/man1/$1.1.gz" | sed 's/\\-/-/g'; }
documented() { # PAGE: flags on stdin
  local page=$1 text flag
  text=$(manText "$page")
  grep -q '^\.SH EXAMPLES' <<<"$text" || fail "$page(1) has no examples"
  while read -r flag; do
    grep -qF -- "$flag" <<<"$text" || fail "$page(1) does not document $flag"
  done
}
"$prefix/bin/taoke-gateway" --help >"$tmp/gateway.help" || fail "taoke-gateway --help"
grep -q 'backup --db FILE --to FILE' "$tmp/gateway.help" || fail "taoke-gateway --help does not show backup"
grep -oE -- '--[a-z][a-z-]*' "$tmp/gateway.help" | sort -u | documented taoke-gateway
# and every command ("users freeze|unfreeze" is two)
gatewayPage=$(manText taoke-gateway)
grep -oE '^  taoke-gateway [a-z]+( [a-z|]+)?' "$tmp/gateway.help" | while read -r _ command subs; do
  for sub in ${subs//|/ }; do
    grep -qF "$command${sub:+ $sub}" <<<"$gatewayPage" || fail "taoke-gateway(1) does not document $command $sub"
  done
done
"$prefix/bin/taoke-cli" --help >/dev/null || fail "taoke-cli --help"
for sub in gateway account collect; do
  "$prefix/bin/taoke-cli" "$sub" 2>&1 >/dev/null || true
done | grep -oE -- '--[a-z][a-z-]*' | sort -u | documented taoke-cli

# The gateway's unit: this prefix's program and settings file, and an empty TRUSTED_PROXY passes no flag.
unit=$prefix/lib/systemd/system/taoke-gateway.service
grep -qxF "EnvironmentFile=-$prefix/etc/default/taoke-gateway" "$unit" || fail "the unit reads no settings file"
for line in NoNewPrivileges=yes ProtectSystem=strict StateDirectory=taoke-gateway User=taoke-gateway \
  StandardOutput=journal StandardError=journal; do
  grep -qxF "$line" "$unit" || fail "the unit lacks $line"
done
settings=$prefix/etc/default/taoke-gateway
for key in LISTEN DB TRUSTED_PROXY; do grep -q "^$key=" "$settings" || fail "/etc/default file lacks $key"; done
# The shell line of ExecStart as systemd hands it over ($$ is a $), with the program replaced by one that
# prints its arguments.
script=$(sed -n "s/^ExecStart=\/bin\/sh -c '\(.*\)'$/\1/p" "$unit" | sed 's/\$\$/$/g')
[ -n "$script" ] || fail "ExecStart is not the expected shell line"
printf '#!/bin/sh\nprintf "%%s\\n" "$@"\n' >"$tmp/args" && chmod +x "$tmp/args"
script=${script//"$prefix/bin/taoke-gateway"/$tmp/args}
startArgs() { (set -a && . "$settings" && TRUSTED_PROXY=$1 && sh -c "$script" | paste -sd' '); }
[ "$(startArgs '')" = "serve --listen 127.0.0.1:8080 --db /var/lib/taoke-gateway/taoke.db" ] ||
  fail "with no trusted proxy the service starts as: $(startArgs '')"
[ "$(startArgs '127.0.0.1 10.0.0.2')" = \
  "serve --listen 127.0.0.1:8080 --db /var/lib/taoke-gateway/taoke.db --trusted-proxy 127.0.0.1 --trusted-proxy 10.0.0.2" ] ||
  fail "with two trusted proxies the service starts as: $(startArgs '127.0.0.1 10.0.0.2')"
echo "install layout ok"
