#!/usr/bin/env bash
# Every command-line program of the project answers --help with its usage on
# stdout (exit 0) and refuses an unknown option or argument with its usage on
# stderr (exit 2), without needing a running emulator for either. kxemu-ctl
# also turns the emulator's own usage refusals into exit 2.
#   usage_test.sh KXEMU KXEMU_CTL SCHEMA_DUMP FIXTURES [ZOTACTL]
set -u
kxemu=$1 ctl=$2 dump=$3 fixtures=$4 zotactl=${5:-}
failures=0

# expect STATUS STREAM NEEDLE COMMAND...: STREAM is out or err.
expect() {
    local want=$1 stream=$2 needle=$3
    shift 3
    local out err got
    out=$("$@" 2>/tmp/usage_test.$$ </dev/null)
    got=$?
    err=$(cat /tmp/usage_test.$$)
    rm -f /tmp/usage_test.$$
    local text=$out
    [ "$stream" = err ] && text=$err
    if [ "$got" != "$want" ] || ! grep -qF -- "$needle" <<<"$text"; then
        echo "FAIL: $* -> exit $got (want $want with \"$needle\" on std$stream)"
        echo "  stdout: ${out:0:300}"
        echo "  stderr: ${err:0:300}"
        failures=$((failures + 1))
    fi
}

programs=("$kxemu" "$ctl" "$dump")
[ -n "$zotactl" ] && programs+=("$zotactl")
for p in "${programs[@]}"; do
    expect 0 out "usage:" "$p" --help
    expect 2 err "usage:" "$p" --bogus
done
for p in "$kxemu" "$ctl" ${zotactl:+"$zotactl"}; do
    expect 0 out " ${RAVADE_VERSION:?}" "$p" --version
done
expect 2 err "usage:" "$dump" extra
expect 2 err "usage:" "$ctl"
expect 2 err "usage:" "$ctl" --socket
expect 2 err "usage:" "$kxemu"
if [ -n "$zotactl" ]; then
    expect 2 err "usage:" "$zotactl"
    expect 2 err "usage:" "$zotactl" frobnicate
    expect 2 err "usage:" "$zotactl" get
    expect 2 err "usage:" "$zotactl" set ROOT/ZOTADebugLevel
    expect 2 err "usage:" "$zotactl" refresh ROOT extra
    expect 2 err "usage:" "$zotactl" tree --depth
    expect 2 err "usage:" "$zotactl" get ROOT/ZOTADebugLevel --values
fi

# What only the emulator can judge: a command it does not know, wrong
# arguments, and a scheduled command that does not exist.
root=$(mktemp -d)
sock=$root/kxemu.sock
"$kxemu" --fixture "$fixtures/two_adapters.json" --host-root "$root" --socket "$sock" >/dev/null &
emu=$!
for _ in $(seq 100); do [ -S "$sock" ] && break; sleep 0.05; done
expect 2 err "unknown command" "$ctl" --socket "$sock" frobnicate
expect 2 err "usage: force" "$ctl" --socket "$sock" force 1 44
expect 2 err "usage: after" "$ctl" --socket "$sock" after 2 frobnicate
expect 0 out "ok" "$ctl" --socket "$sock" after 2 stats
expect 0 out "ok commands" "$ctl" --socket "$sock" stats
kill "$emu"
wait "$emu" 2>/dev/null
rm -rf "$root"

[ "$failures" = 0 ] && echo "all usage checks passed"
exit $((failures != 0))
