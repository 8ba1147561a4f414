#!/usr/bin/env python3
"""The agent started the ordinary way forks into the background; the caller
that reads its output (v=$(ravade)) must see the end of it at once, so the
daemon may keep none of the caller's descriptors. The daemon runs in a
process group of the test's own and is stopped through it.

    daemon_detach_test.py RAVADE
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

ravade = sys.argv[1]
# The daemon may still be writing its logs as it shuts down.
with tempfile.TemporaryDirectory(prefix="ravade-detach-", ignore_cleanup_errors=True) as root:
    for d in ("tmp", "etc/snmp", "var/net-snmp"):
        os.makedirs(os.path.join(root, d))
    # No master agent: the daemon keeps trying to reach a socket nobody serves.
    with open(os.path.join(root, "etc/snmp/RAVADE.conf"), "w") as conf:
        conf.write(f"agentXSocket {root}/nobody.sock\n")
    env = {k: v for k, v in os.environ.items() if k != "ZOTA_FOREGROUND"}
    env.update(ZOTA_HOST_ROOT=root, SNMPCONFPATH=f"{root}/etc/snmp",
               SNMP_PERSISTENT_DIR=f"{root}/var/net-snmp", ZOTA_DRIVER="emulator",
               ZOTA_EMULATOR_SOCKET=f"{root}/kxemu.sock")
    agent = subprocess.Popen([ravade], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env, start_new_session=True)
    group = agent.pid  # the session leader's id is the group's
    try:
        out, err = agent.communicate(timeout=20)
        detached = True
    except subprocess.TimeoutExpired:
        detached = False
    agent.wait()
    time.sleep(0.5)
    try:
        os.killpg(group, 0)  # the daemon is still there to be stopped
        running = True
    except ProcessLookupError:
        running = False
    if running:
        os.killpg(group, signal.SIGTERM)
        for _ in range(100):  # until it has gone
            try:
                os.killpg(group, 0)
            except ProcessLookupError:
                break
            time.sleep(0.05)
    if not running:
        sys.exit("FAIL: no daemon was left running")
    if not detached:
        sys.exit("FAIL: the daemon kept its caller's standard output open")
    if agent.returncode != 0:
        sys.exit(f"FAIL: the starting process exited {agent.returncode}: {err!r}")
    print("the daemon left its caller's descriptors")
