#!/usr/bin/env python3
"""The cost of one `zotactl metrics` run on a large emulated host.

Generates a host with kxemu-fixture-gen (default: 16 adapters of 4 iSCSI
ports, 128 targets and 64 sessions a port, 4,096 sessions), starts the
emulator, and runs `zotactl metrics --output FILE` several times, each
process pinned to one CPU. Next to it, `zotactl get ZOTAServiceVersion`
opens the library on the same host and reads nothing else: the difference is
what exporting the metrics costs beyond opening the library. Printed per
command, medians over the runs: wall seconds, CPU seconds of zotactl, driver
commands (the emulator's count of served commands), and for metrics the
size of the file and its number of samples.

    metrics_bench.py BUILD_DIR [--runs N] [--cpu C] [--host ADAPTERS,PORTS,TARGETS,SESSIONS]
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def wait_for(pred, timeout=30.0, step=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(step)
    return False


class Emulator:
    """kxemu on a temp host root, pinned to one CPU."""

    def __init__(self, build, fixture, cpu):
        self.build = build
        self.cpu = str(cpu)
        self.root = tempfile.mkdtemp(prefix="zota-metricsbench-")
        for d in ("tmp", "var/run", "scratch"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        self.sock = os.path.join(self.root, "var/run/kxemu.sock")
        self.proc = subprocess.Popen(
            ["taskset", "-c", self.cpu, os.path.join(build, "emulator/kxemu"), "--fixture",
             fixture, "--host-root", self.root],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists(self.sock), 120):
            self.close()
            raise RuntimeError("kxemu did not come up in " + self.root)

    def commands(self):
        out = subprocess.run([os.path.join(self.build, "emulator/kxemu-ctl"), "--socket",
                              self.sock, "stats"], capture_output=True, text=True,
                             check=True).stdout
        return int(out.split()[2])

    def zotactl(self, args):
        """Runs zotactl once; wall seconds, CPU seconds, driver commands."""
        env = dict(os.environ, ZOTA_HOST_ROOT=self.root, ZOTA_DRIVER="emulator",
                   ZOTA_EMULATOR_SOCKET=self.sock)
        c0 = self.commands()
        r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
        w0 = time.perf_counter()
        subprocess.run(["taskset", "-c", self.cpu, os.path.join(self.build, "tools/zotactl")] +
                       args, env=env, stdout=subprocess.DEVNULL, check=True)
        wall = time.perf_counter() - w0
        r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (r1.ru_utime - r0.ru_utime) + (r1.ru_stime - r0.ru_stime)
        return wall, cpu, self.commands() - c0

    def close(self):
        self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    ap.add_argument("--host", default="16,4,128,64",
                    help="adapters, ports, targets and sessions a port (kxemu-fixture-gen)")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    shape = args.host.split(",")
    if len(shape) != 4 or not all(s.isdigit() for s in shape):
        ap.error("--host takes four numbers: ADAPTERS,PORTS,TARGETS,SESSIONS")

    fixture = tempfile.mktemp(prefix="metricsbench-", suffix=".json")
    subprocess.run([os.path.join(build, "emulator/kxemu-fixture-gen"), fixture] + shape,
                   check=True)
    emu = Emulator(build, fixture, args.cpu)
    try:
        out = os.path.join(emu.root, "zota.prom")
        rows = {}
        for name, argv in (("open only", ["get", "ZOTAServiceVersion"]),
                           ("metrics", ["metrics", "--output", out])):
            runs = [emu.zotactl(argv) for _ in range(args.runs)]
            rows[name] = [statistics.median(r[i] for r in runs) for i in range(3)]
        with open(out) as f:
            text = f.read()
        samples = sum(1 for line in text.splitlines() if line and not line.startswith("#"))
    finally:
        emu.close()
        os.unlink(fixture)

    sessions = int(shape[0]) * int(shape[1]) * int(shape[3])
    print(f"zotactl on {shape[0]} adapters x {shape[1]} ports, {shape[3]} sessions a port "
          f"({sessions} sessions), CPU {args.cpu}, medians of {args.runs} runs")
    print(f"{'command':>10} {'wall s':>8} {'cpu s':>8} {'commands':>9}")
    for name, (wall, cpu, cmds) in rows.items():
        print(f"{name:>10} {wall:>8.2f} {cpu:>8.2f} {cmds:>9.0f}")
    # Wall time on a shared machine is too noisy for a difference of medians.
    _, cpu, cmds = (m - o for m, o in zip(rows["metrics"], rows["open only"]))
    print(f"{'export':>10} {'':>8} {cpu:>8.2f} {cmds:>9.0f}   (metrics - open only)")
    print(f"metrics file: {len(text)} bytes, {samples} samples; "
          f"{cmds / max(sessions, 1):.2f} commands a session for the export")


if __name__ == "__main__":
    sys.exit(main())
