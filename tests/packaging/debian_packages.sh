#!/usr/bin/env bash
# CPack's two Debian packages, built from this build tree into a temporary folder and read with dpkg-deb
# (never installed): their control data, maintainer scripts and file lists, and lintian finds no error.
# usage: debian_packages.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
tmp=$(mktemp -d -t taoke-debs.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(cd "$build" && cpack --config CPackConfig.cmake -B "$tmp/out") >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
arch=$(dpkg --print-architecture)
client=$tmp/out/taoke_${version}_$arch.deb
gateway=$tmp/out/taoke-gateway_${version}_$arch.deb
[ -f "$client" ] && [ -f "$gateway" ] || fail "expected taoke and taoke-gateway packages, got: $(ls "$tmp/out")"
[ "$(ls "$tmp/out"/*.deb | wc -l)" -eq 2 ] || fail "more packages than two: $(ls "$tmp/out")"

field() { dpkg-deb -f "$1" "$2"; }
for deb in "$client" "$gateway"; do
  [ "$(field "$deb" Version)" = "$version" ] || fail "$deb: version $(field "$deb" Version)"
  [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$deb: architecture"
  for f in Maintainer Section Priority Description Installed-Size; do
    [ -n "$(field "$deb" $f)" ] || fail "$deb: no $f"
  done
done
[ "$(field "$client" Package)" = taoke ] || fail "client package name"
[ "$(field "$gateway" Package)" = taoke-gateway ] || fail "gateway package name"

# Library dependencies found by dpkg-shlibdeps, with versions; the gateway's user needs adduser.
dependsOn() { # DEB PACKAGE...
  local deb=$1 depends
  depends=$(field "$deb" Depends)
  shift
  for p in "$@"; do
    [[ ",$depends," =~ [,\ ]$p\ \([^\)]*\), ]] || fail "$(basename "$deb") does not depend on a version of $p: $depends"
  done
}
dependsOn "$client" libc6 libqt6widgets6 libqt6core6 libcurl4 libpng16-16
dependsOn "$gateway" libc6 libsqlite3-0 libqt6core6
[[ ", $(field "$gateway" Depends)," == *", adduser,"* ]] || fail "taoke-gateway does not depend on adduser"
[[ "$(field "$gateway" Depends)" != *libqt6widgets6* ]] || fail "taoke-gateway pulls in Qt Widgets"

# File lists: each package's own files, none in both (they could not be installed side by side).
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort; }
files "$client" >"$tmp/client.files"
files "$gateway" >"$tmp/gateway.files"
expectFiles() { # LIST FILE...
  local list=$1
  shift
  for f in "$@"; do grep -qxF "$f" "$list" || fail "$(basename "$list" .files) package lacks $f"; done
}
expectFiles "$tmp/client.files" /usr/bin/taoke /usr/bin/taoke-cli /usr/share/applications/taoke.desktop \
  /usr/share/metainfo/taoke.metainfo.xml /usr/share/man/man1/taoke.1.gz /usr/share/man/man1/taoke-cli.1.gz \
  /usr/share/doc/taoke/copyright /usr/share/doc/taoke/changelog.gz \
  /usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/taoke.png
expectFiles "$tmp/gateway.files" /usr/bin/taoke-gateway /lib/systemd/system/taoke-gateway.service \
  /etc/default/taoke-gateway /usr/share/man/man1/taoke-gateway.1.gz \
  /usr/share/doc/taoke-gateway/copyright /usr/share/doc/taoke-gateway/changelog.gz
[ "$(wc -l <"$tmp/client.files")" -eq 14 ] || fail "taoke holds more than its files: $(cat "$tmp/client.files")"
[ "$(wc -l <"$tmp/gateway.files")" -eq 6 ] || fail "taoke-gateway holds more than its files: $(cat "$tmp/gateway.files")"
shared=$(comm -12 "$tmp/client.files" "$tmp/gateway.files")
[ -z "$shared" ] || fail "in both packages: $shared"
! grep -qE 'sample-search|/test_|bench_|screenshots' "$tmp/client.files" "$tmp/gateway.files" || fail "a test program is packaged"
for deb in "$client" "$gateway"; do
  dpkg-deb -c "$deb" | awk '$2 != "root/root" {print; bad=1} END {exit bad}' || fail "files not owned by root"
done

# The gateway's maintainer scripts and conffiles.
mkdir "$tmp/control"
dpkg-deb -e "$gateway" "$tmp/control"
grep -qxF /etc/default/taoke-gateway "$tmp/control/conffiles" || fail "/etc/default/taoke-gateway is no conffile"
for script in postinst prerm postrm; do
  [ -x "$tmp/control/$script" ] || fail "$script missing or not executable"
  sh -n "$tmp/control/$script" || fail "$script: syntax"
done
grep -q 'adduser --system' "$tmp/control/postinst" || fail "postinst creates no system user"
grep -q "deb-systemd-helper enable 'taoke-gateway.service'" "$tmp/control/postinst" || fail "postinst enables no unit"
# The packaged unit runs the packaged program with the packaged settings file.
unit=$(dpkg-deb --fsys-tarfile "$gateway" | tar -xO ./lib/systemd/system/taoke-gateway.service)
grep -q 'exec /usr/bin/taoke-gateway serve' <<<"$unit" || fail "the unit does not run /usr/bin/taoke-gateway"
grep -qxF 'EnvironmentFile=-/etc/default/taoke-gateway' <<<"$unit" || fail "the unit reads no /etc/default file"

# Programs are stripped, changelogs name this version.
mkdir "$tmp/root"
dpkg-deb -x "$client" "$tmp/root"
dpkg-deb -x "$gateway" "$tmp/root"
for program in taoke taoke-cli taoke-gateway; do
  kind=$(file -b "$tmp/root/usr/bin/$program")
  [[ $kind == *ELF*", stripped"* ]] || fail "$program is not stripped: $kind"
done
for package in taoke taoke-gateway; do
  top=$(zcat "$tmp/root/usr/share/doc/$package/changelog.gz" | head -1)
  [[ $top == "taoke ($version) "* ]] || fail "$package changelog starts with: $top"
done

if command -v lintian >/dev/null; then
  lintian --fail-on error "$client" "$gateway" >"$tmp/lintian.log" 2>&1 || { cat "$tmp/lintian.log"; fail "lintian reports errors"; }
fi
echo "debian packages ok"
