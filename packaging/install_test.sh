#!/usr/bin/env bash
# Installs the build into a fresh temporary prefix, as a packager would, and
# checks what a host and a client get from it:
#   - the programs, the library, its header and package files, the example
#     configuration, the systemd unit and the completion are where they belong;
#   - libzota exports exactly the functions its header declares;
#   - a client outside the source tree builds with pkg-config, and another
#     with find_package(zota), and both run against the installed library;
#   - the installed zotactl runs from the prefix against the emulator.
#   install_test.sh BUILD_DIR FIXTURES KXEMU
set -euo pipefail
build=$1 fixtures=$2 kxemu=$3
work=$(mktemp -d /tmp/zota-install-XXXXXX)
emu=
cleanup() {
    if [ -n "$emu" ]; then kill "$emu" 2>/dev/null || true; wait "$emu" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"

libdir=$(dirname "$(find "$prefix" -name 'libzota.so' | head -1)")
[ -n "$libdir" ] || fail "no libzota.so installed"
for f in bin/ravade bin/zotactl include/zota.h share/bash-completion/completions/zotactl \
         share/doc/ravade/examples/RAVADE.conf share/doc/ravade/examples/snmpd-ravade.conf \
         lib/systemd/system/ravade.service share/ravade/mibs/ISCSI-MIB.txt \
         share/ravade/mibs/IPS-AUTH-MIB.txt share/ravade/mibs/README.md \
         share/man/man8/ravade.8 share/man/man8/zotactl.8 share/man/man3/zota.3; do
    [ -e "$prefix/$f" ] || fail "$f not installed"
done
[ -e "$libdir/pkgconfig/zota.pc" ] || fail "zota.pc not installed"
[ -e "$libdir/cmake/zota/zotaConfig.cmake" ] || fail "CMake package not installed"

unit=$prefix/lib/systemd/system/ravade.service
grep -qx "ExecStart=$prefix/bin/ravade" "$unit" || fail "unit does not run the installed agent: $(cat "$unit")"
grep -qx "Environment=ZOTA_FOREGROUND=1" "$unit" || fail "unit does not keep the agent in the foreground"
grep -qx "After=snmpd.service" "$unit" || fail "unit does not start after the master agent"
# The unit as systemd reads it: nothing to say against it, and an exposure of
# at most 4.0 (systemd-analyze's threshold is in tenths).
if command -v systemd-analyze >/dev/null; then
    verify=$(MANPATH=$prefix/share/man systemd-analyze verify "$unit" 2>&1) ||
        fail "systemd-analyze verify: $verify"
    [ -z "$verify" ] || fail "systemd-analyze verify: $verify"
    security=$(systemd-analyze security --offline=true --threshold=40 "$unit" 2>&1) ||
        fail "unit exposure above 4.0: $(tail -1 <<<"$security")"
    grep -q "Overall exposure level" <<<"$security" || fail "no exposure read: $security"
fi

# Exactly the header's functions, nothing of the inside.
declared=$(sed -nE 's/^ZOTA_STATUS +(ZOTA_[A-Za-z0-9_]+)\(.*/\1/p' "$prefix/include/zota.h" | sort)
exported=$(nm -D --defined-only "$libdir/libzota.so" | awk '{print $3}' | sort)
[ -n "$declared" ] || fail "no functions found in zota.h"
[ "$declared" = "$exported" ] || fail "libzota exports differ from zota.h:
$(diff <(echo "$declared") <(echo "$exported"))"

# The emulated host every client below talks to.
root=$work/host
mkdir -p "$root/tmp"
export ZOTA_HOST_ROOT=$root ZOTA_DRIVER=emulator ZOTA_EMULATOR_SOCKET=$root/kxemu.sock
"$kxemu" --fixture "$fixtures/two_adapters.json" --socket "$ZOTA_EMULATOR_SOCKET" >/dev/null &
emu=$!
for _ in $(seq 100); do [ -S "$ZOTA_EMULATOR_SOCKET" ] && break; sleep 0.05; done

mkdir -p "$work/client"
cat >"$work/client/client.c" <<'C'
/* A management client: opens the library, finds Korvex0 and reads ROOT's
 * hierarchy version, and closes. Only the public header. */
#include <stdio.h>
#include <zota.h>

int main(void) {
    uint32_t adapter = 0, version = 0;
    char value[ZOTA_VALUE_BYTES];
    if (ZOTA_init() != ZOTA_SUCCESS) return 1;
    int ok = ZOTA_get_node_tag(0, "korvex0", &adapter, ZOTA_KIND_GROUP) == ZOTA_SUCCESS &&
             ZOTA_get_node_tag(0, "ZOTAHierarchyVersion", &version, ZOTA_KIND_PROPERTY) == ZOTA_SUCCESS &&
             ZOTA_get_property_val(0, version, value, sizeof value) == ZOTA_SUCCESS;
    if (ok) printf("Korvex0 tag %u, hierarchy %s\n", adapter, value);
    ZOTA_exit();
    return ok ? 0 : 1;
}
C
export PKG_CONFIG_PATH=$libdir/pkgconfig
cc -o "$work/client/client" "$work/client/client.c" $(pkg-config --cflags --libs zota) \
    -Wl,-rpath,"$(pkg-config --variable=libdir zota)" || fail "pkg-config client does not build"
out=$("$work/client/client") || fail "pkg-config client failed: $out"
grep -qE '^Korvex0 tag [0-9]+, hierarchy 4\.6$' <<<"$out" || fail "pkg-config client said: $out"
[ "$(pkg-config --modversion zota)" = "4.6.198.0" ] || fail "zota.pc version $(pkg-config --modversion zota)"

mkdir -p "$work/cmake-client"
cp "$work/client/client.c" "$work/cmake-client/client.cpp"
cat >"$work/cmake-client/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.20)
project(zota_client CXX)
find_package(zota 4 REQUIRED)
add_executable(client client.cpp)
target_link_libraries(client PRIVATE zota::zota)
CM
cmake -S "$work/cmake-client" -B "$work/cmake-client/build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_RPATH="$libdir" >"$work/cmake.log" 2>&1 || fail "find_package(zota): $(cat "$work/cmake.log")"
cmake --build "$work/cmake-client/build" >>"$work/cmake.log" 2>&1 || fail "CMake client: $(cat "$work/cmake.log")"
out=$("$work/cmake-client/build/client") || fail "CMake client failed: $out"
grep -qE '^Korvex0 tag [0-9]+, hierarchy 4\.6$' <<<"$out" || fail "CMake client said: $out"

# The installed zotactl finds the installed library by itself.
unset LD_LIBRARY_PATH
out=$("$prefix/bin/zotactl" get ZOTAHierarchyVersion) || fail "installed zotactl: $out"
[ "$out" = "4.6" ] || fail "installed zotactl said: $out"
used=$(ldd "$prefix/bin/zotactl" | awk '/libzota/ {print $3}')
[ "$(dirname "$(readlink -f "$used")")" = "$(readlink -f "$libdir")" ] ||
    fail "installed zotactl uses $used, not the installed library"

echo "install into $prefix: ok"
