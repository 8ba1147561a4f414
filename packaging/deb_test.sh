#!/usr/bin/env bash
# Makes the Debian package from a build tree and checks it as a host would
# get it: the file name, the control fields, the files (the agent, zotactl,
# libzota with its SONAME link, the header, pkg-config and CMake files, the
# unit, the drop-in, the conffiles, the MIBs and their notes, the completion,
# the manual pages), no RPATH, and no lintian error.
#   deb_test.sh BUILD_DIR VERSION
set -u
build=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || {
    echo "FAIL: cpack: $(tail -20 "$work/cpack.log")"
    exit 1
}
arch=$(dpkg --print-architecture)
deb=$work/ravade_${version}_${arch}.deb
[ -f "$deb" ] || { echo "FAIL: no $deb: $(ls "$work")"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ravade ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
for lib in libsnmp libc6 libstdc++6 libsystemd0; do
    field Depends | grep -q "$lib" || fail "Depends lacks $lib: $(field Depends)"
done
field Recommends | grep -q snmpd || fail "Recommends lacks snmpd"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')
soname=$(objdump -p "$build"/zota/lib/libzota.so | awk '/SONAME/ {print $2}')
grep -qE "^/usr/lib/([a-z0-9_-]+/)?$soname\$" <<<"$contents" || fail "$soname not in the package"
for f in /usr/bin/ravade /usr/bin/zotactl /usr/include/zota.h /usr/lib/systemd/system/ravade.service \
         /etc/default/ravade /etc/snmp/RAVADE.conf /etc/snmp/snmpd.conf.d/ravade.conf \
         /usr/share/ravade/mibs/ISCSI-MIB.txt /usr/share/ravade/mibs/IPS-AUTH-MIB.txt \
         /usr/share/ravade/mibs/README.md \
         /usr/share/bash-completion/completions/zotactl \
         /usr/share/man/man8/ravade.8.gz /usr/share/man/man8/zotactl.8.gz \
         /usr/share/man/man3/zota.3.gz /usr/share/doc/ravade/copyright \
         /usr/share/doc/ravade/changelog.gz; do
    grep -qxF -- "$f" <<<"$contents" || fail "$f not in the package"
done
grep -qE '/pkgconfig/zota.pc$' <<<"$contents" || fail "zota.pc not in the package"
grep -qE '/cmake/zota/zotaConfig.cmake$' <<<"$contents" || fail "CMake package not in the package"
grep -qE '^/usr/local|^/tmp|_CPack' <<<"$contents" && fail "files outside /usr and /etc"

control=$work/control
dpkg-deb -e "$deb" "$control"
[ "$(sort "$control/conffiles")" = "$(printf '%s\n' /etc/default/ravade /etc/snmp/RAVADE.conf /etc/snmp/snmpd.conf.d/ravade.conf)" ] ||
    fail "conffiles: $(cat "$control/conffiles")"
grep -q "^libzota 4 " "$control/shlibs" 2>/dev/null || fail "no shlibs entry for libzota"

tree=$work/tree
dpkg-deb -x "$deb" "$tree"
for program in "$tree/usr/bin/ravade" "$tree/usr/bin/zotactl"; do
    objdump -p "$program" | grep -qE 'RPATH|RUNPATH' && fail "$program carries an RPATH"
done
grep -qx "ExecStart=/usr/bin/ravade" "$tree/usr/lib/systemd/system/ravade.service" ||
    fail "the unit does not run /usr/bin/ravade"

if command -v lintian >/dev/null; then
    lintian --fail-on error --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 ||
        fail "lintian: $(grep -E '^E:' "$work/lintian.log" | head -20)"
    grep -E '^[EW]:' "$work/lintian.log"
else
    fail "lintian is not installed (scripts/bootstrap)"
fi

[ "$failures" = 0 ] && echo "package $(basename "$deb") checked"
exit $((failures != 0))
