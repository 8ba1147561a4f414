#!/usr/bin/env python3
"""Whole walks of both MIB subtrees through a real snmpd, per varbind.

For hosts of 1, 8 and 64 sessions per iSCSI instance (two instances, from
kxemu-fixture-gen) it runs GETBULK and GETNEXT walks of 1.3.6.1.2.1.141 and
.142 against the agent on the emulator, then the same walks against a minimal
static AgentX sub-agent serving exactly the varbinds the agent answered (the
baseline: same master, same AgentX path, no library). Every host process is
pinned to one CPU; the emulator, which stands for the adapters' firmware (it
runs on the adapter, not on the host's processors), gets another CPU of its
own when the machine has one, so that its work does not count as the agent's. Printed per case, medians over the runs: wall microseconds per
varbind, the agent's own CPU microseconds per varbind, and driver commands
per varbind (the emulator's count of served commands).

With --large it walks the generator's default host instead (16 adapters of
4 iSCSI ports, 64 sessions a port: 4,096 sessions, 8,192 targets), once by
GETBULK: the time from the agent's start to its registration and to its first
full answer, whether the walk completes, how long it takes, how many varbinds
it serves, and the agent's resident memory.

With --huge it starts the agent on a host of 65,536 sessions (16 adapters of
4 ports, 128 targets and 1,024 sessions a port) and prints the same start-up
figures with the snapshot's size (served cells, bytes a cell), without a walk.

With --hang it measures GET latency of a served cell on a small host while the
emulator delays every adapter answer by 8 s.

    walk_bench.py BUILD_DIR [--runs N] [--sessions 1,8,64] [--cpu C] [--large] [--huge] [--hang]
"""
import argparse
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

SUBTREES = [".1.3.6.1.2.1.141", ".1.3.6.1.2.1.142"]


def free_udp_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def cpu_seconds(pid):
    """User + system CPU time of a process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_cpu_seconds(pid, tid):
    """User + system CPU time of one thread of a process so far."""
    with open(f"/proc/{pid}/task/{tid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def emulator_cpu(cpu):
    """The CPU the emulator runs on: another than the host's when there is one."""
    n = os.cpu_count() or 1
    return cpu if n == 1 else (cpu + 1) % n


def wait_for(pred, timeout=30.0, step=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(step)
    return False


class Host:
    """A temp host root with snmpd, kxemu and one sub-agent, all pinned."""

    def __init__(self, build, fixture, cpu):
        self.build = build
        self.cpu = str(cpu)
        self.emulator_cpu = str(emulator_cpu(cpu))
        self.root = tempfile.mkdtemp(prefix="ravade-walkbench-")
        for d in ("tmp", "etc/snmp", "var/run", "var/net-snmp", "master"):
            os.makedirs(os.path.join(self.root, d), exist_ok=True)
        self.port = free_udp_port()
        self.sock = os.path.join(self.root, "master/agentx.sock")
        self.emu_sock = os.path.join(self.root, "var/run/kxemu.sock")
        with open(os.path.join(self.root, "master/snmpd.conf"), "w") as f:
            f.write(f"agentAddress udp:127.0.0.1:{self.port}\nmaster agentx\n"
                    f"agentXSocket {self.sock}\nrocommunity public 127.0.0.1\n")
        with open(os.path.join(self.root, "etc/snmp/RAVADE.conf"), "w") as f:
            f.write(f"agentXSocket {self.sock}\n")
        with open(os.path.join(self.root, "etc/snmp/snmp.conf"), "w") as f:
            f.write("mibs :\n")
        self.procs = []
        self.subagent = None
        self._spawn(["snmpd", "-f", "-C", "-c", os.path.join(self.root, "master/snmpd.conf"),
                     "-Lf", os.path.join(self.root, "master/snmpd.log")],
                    {"SNMP_PERSISTENT_DIR": os.path.join(self.root, "master/persist"),
                     "MIBS": ""})
        self._spawn([os.path.join(build, "emulator/kxemu"), "--fixture", fixture,
                     "--host-root", self.root], {}, cpu=self.emulator_cpu)
        # A large fixture takes the emulator a while to read.
        if not wait_for(lambda: os.path.exists(self.sock) and os.path.exists(self.emu_sock),
                        300):
            raise RuntimeError("snmpd or kxemu did not come up in " + self.root)

    def _spawn(self, argv, env, quiet=True, cpu=None):
        full = dict(os.environ, **env)
        p = subprocess.Popen(["taskset", "-c", cpu or self.cpu] + argv, env=full,
                             stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL if quiet else None)
        self.procs.append(p)
        return p

    def tool(self, name, args):
        argv = ["taskset", "-c", self.cpu, name, "-v2c", "-c", "public", "-On", "-Ox", "-Ot",
                "-t", "10", "-r", "0", f"127.0.0.1:{self.port}"] + args
        env = dict(os.environ, SNMPCONFPATH=os.path.join(self.root, "etc/snmp"),
                   SNMP_PERSISTENT_DIR=os.path.join(self.root, "var/net-snmp"))
        return subprocess.run(argv, env=env, capture_output=True, text=True, check=True).stdout

    def commands(self):
        out = subprocess.run([os.path.join(self.build, "emulator/kxemu-ctl"), "--socket",
                              self.emu_sock, "stats"], capture_output=True, text=True).stdout
        return int(out.split()[2])

    def registered(self):
        out = self.tool("snmpbulkwalk", [".1.3.6.1.4.1.8072.1.2.1.1.4"])
        return all(f".0.7{t}." in out for t in SUBTREES)

    def start_agent(self, timeout=60):
        env = {"ZOTA_HOST_ROOT": self.root, "ZOTA_FOREGROUND": "1",
               "SNMPCONFPATH": os.path.join(self.root, "etc/snmp"),
               "SNMP_PERSISTENT_DIR": os.path.join(self.root, "var/net-snmp"),
               "ZOTA_DRIVER": "emulator", "ZOTA_EMULATOR_SOCKET": self.emu_sock}
        # The agent's operator lines (what it serves, the snapshot's size) go
        # to a file it takes for its journal stream.
        self.operator_log = os.path.join(self.root, "agent-operator.log")
        err = open(self.operator_log, "w")
        st = os.fstat(err.fileno())
        env["JOURNAL_STREAM"] = f"{st.st_dev}:{st.st_ino}"
        self.subagent = subprocess.Popen(
            ["taskset", "-c", self.cpu, os.path.join(self.build, "agent/ravade")],
            env=dict(os.environ, **env), stdout=subprocess.DEVNULL, stderr=err)
        err.close()
        self.procs.append(self.subagent)
        self._wait_registered(timeout)

    def snapshot_size(self):
        """(cells, bytes) of the agent's snapshot as it last said, or None."""
        found = None
        with open(self.operator_log) as f:
            for line in f:
                m = re.search(r"\((\d+) cells in (\d+) KiB\)", line)
                if m:
                    found = (int(m.group(1)), int(m.group(2)) * 1024)
        return found

    def start_static(self, varbinds):
        self.subagent = self._spawn(
            [os.path.join(self.build, "bench/agent/bench-static-subagent"), self.sock, varbinds],
            {}, quiet=False)  # it names a varbind it cannot serve
        self._wait_registered()

    def _wait_registered(self, timeout=60):
        if not wait_for(self.registered, timeout, 0.25):
            raise RuntimeError("the sub-agent did not register")

    def stop_subagent(self):
        p = self.subagent
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
        self.procs.remove(p)
        # The master must forget the registrations before the next sub-agent.
        wait_for(lambda: not any(f".0.7{t}." in self.tool(
            "snmpbulkwalk", [".1.3.6.1.4.1.8072.1.2.1.1.4"]) for t in SUBTREES), 20, 0.25)

    def walk(self, tool):
        out = "".join(self.tool(tool, [t]) for t in SUBTREES)
        return out, sum(1 for line in out.splitlines() if line.startswith("."))

    def close(self):
        for p in reversed(self.procs):
            p.kill()
            p.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def measure(host, tool, runs, agent_pid, counting):
    wall, cpu, cmds, n = [], [], [], 0
    for _ in range(runs):
        c0 = host.commands() if counting else 0
        t0 = cpu_seconds(agent_pid)
        w0 = time.perf_counter()
        _, n = host.walk(tool)
        wall.append((time.perf_counter() - w0) / n * 1e6)
        cpu.append((cpu_seconds(agent_pid) - t0) / n * 1e6)
        if counting:
            cmds.append((host.commands() - c0) / n)
    med = statistics.median
    return n, med(wall), med(cpu), (med(cmds) if counting else 0.0)


def warm_up(host, timeout):
    """Waits until the agent answers a cell: its first request opens the
    library, which on a large host takes a while."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            out = host.tool("snmpget", [".1.3.6.1.2.1.142.1.1.1.1.2.1"])
            if "No Such" not in out:
                return time.monotonic() - (end - timeout)
        except subprocess.CalledProcessError:
            pass
        time.sleep(1)
    raise RuntimeError("the agent did not answer within %d s" % timeout)


def large(build, cpu, shape=None, walk=True):
    """The start on a large host, and one GETBULK walk of it against the
    static baseline. shape: the generator's ADAPTERS PORTS TARGETS SESSIONS
    (its default host when None)."""
    fixture = tempfile.mktemp(prefix="walkbench-large-", suffix=".json")
    subprocess.run([os.path.join(build, "emulator/kxemu-fixture-gen"), fixture] +
                   [str(n) for n in shape or []], check=True)
    sessions = shape[0] * shape[1] * shape[3] if shape else 4096
    host = Host(build, fixture, cpu)
    try:
        # The agent registers once its first snapshot of the whole host is
        # built (or its wait for it ran out).
        w0 = time.perf_counter()
        host.start_agent(3600)
        registered = time.perf_counter() - w0
        opened = warm_up(host, 3600) + registered
        # The first full answer: a walk that serves every session row.
        while True:
            out = host.tool("snmpbulkwalk", [".1.3.6.1.2.1.142.1.10.1.1.6"])
            if sum(1 for line in out.splitlines() if line.startswith(".")) >= sessions:
                break
            time.sleep(0.5)
        full = time.perf_counter() - w0
        rss = rss_mib(host.subagent.pid)
        size = host.snapshot_size()
        print(f"{sessions:,} sessions, CPU {cpu}: registered {registered:.1f} s after the "
              f"start, first answer at {opened:.1f} s, every session served at {full:.1f} s; "
              f"agent RSS {rss:.0f} MiB")
        if size:
            cells, nbytes = size
            print(f"snapshot: {cells:,} served cells in {nbytes / 2**20:.1f} MiB, "
                  f"{nbytes / cells:.1f} bytes a cell; agent RSS {rss * 2**20 / cells:.0f} "
                  f"bytes a served cell (library included)")
        if not walk:
            return
        c0 = host.commands()
        pid = host.subagent.pid
        t0 = cpu_seconds(pid)
        m0 = thread_cpu_seconds(pid, pid)  # the SNMP thread is the main thread
        w0 = time.perf_counter()
        dump, n = host.walk("snmpbulkwalk")
        wall = time.perf_counter() - w0
        cpu_used = cpu_seconds(pid) - t0
        snmp_thread = thread_cpu_seconds(pid, pid) - m0
        cmds = host.commands() - c0
        varbinds = os.path.join(host.root, "varbinds.txt")
        with open(varbinds, "w") as f:
            f.write(dump)
        host.stop_subagent()
        host.start_static(varbinds)
        host.walk("snmpbulkwalk")
        st0 = cpu_seconds(host.subagent.pid)
        w0 = time.perf_counter()
        _, sn = host.walk("snmpbulkwalk")
        swall = time.perf_counter() - w0
        scpu = cpu_seconds(host.subagent.pid) - st0
    finally:
        host.close()
        os.unlink(fixture)
    print(f"GETBULK walk of .141 and .142: completed, {n} varbinds in {wall:.1f} s, "
          f"{wall / n * 1e6:.1f} us/varbind (agent CPU {cpu_used / n * 1e6:.1f} us/varbind: "
          f"SNMP thread {snmp_thread / n * 1e6:.1f}, snapshot builds "
          f"{(cpu_used - snmp_thread) / n * 1e6:.1f}), {cmds / n:.3f} driver commands/varbind")
    print(f"static sub-agent, same varbinds: {sn} in {swall:.1f} s, "
          f"{swall / sn * 1e6:.1f} us/varbind (CPU {scpu / sn * 1e6:.1f} us/varbind); "
          f"ratio {wall / n / (swall / sn):.2f} (wall), SNMP thread CPU to the sub-agent's "
          f"{snmp_thread / n / (scpu / sn):.2f}")


def hang(build, cpu):
    """GET latency of a served cell while every adapter answer is delayed."""
    fixture = tempfile.mktemp(prefix="walkbench-hang-", suffix=".json")
    subprocess.run([os.path.join(build, "emulator/kxemu-fixture-gen"), fixture, "1", "2", "8",
                    "8"], check=True)
    host = Host(build, fixture, cpu)
    try:
        host.start_agent()
        cell = ".1.3.6.1.2.1.142.1.10.2.1.1.1.1.1"
        host.tool("snmpget", [cell])
        subprocess.run([os.path.join(build, "emulator/kxemu-ctl"), "--socket", host.emu_sock,
                        "delay", "8000"], check=True, capture_output=True)
        times = []
        end = time.monotonic() + 20
        while time.monotonic() < end:
            w0 = time.perf_counter()
            host.tool("snmpget", [cell])
            times.append((time.perf_counter() - w0) * 1e3)
        alive = host.subagent.poll() is None
    finally:
        host.close()
        os.unlink(fixture)
    print(f"GET of a served cell while every adapter answer takes 8 s, {len(times)} GETs "
          f"over 20 s: median {statistics.median(times):.1f} ms, max {max(times):.1f} ms "
          f"(snmpget process included); agent alive after: {alive}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--sessions", default="1,8,64")
    ap.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    ap.add_argument("--large", action="store_true",
                    help="one walk of the generator's default host (4,096 sessions)")
    ap.add_argument("--huge", action="store_true",
                    help="the start, RSS and snapshot size of a 65,536-session host "
                         "(16 adapters of 4 ports, 128 targets and 1,024 sessions a port), "
                         "no walk")
    ap.add_argument("--hang", action="store_true",
                    help="GET latency while the adapters answer 8 s late")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    if args.large:
        large(build, args.cpu)
        return
    if args.huge:
        large(build, args.cpu, [16, 4, 128, 1024], walk=False)
        return
    if args.hang:
        hang(build, args.cpu)
        return
    gen = os.path.join(build, "emulator/kxemu-fixture-gen")

    print(f"walks of .141 and .142 through snmpd, all processes on CPU {args.cpu} "
          f"(the emulator on CPU {emulator_cpu(args.cpu)}), "
          f"medians of {args.runs} runs")
    print(f"{'sessions/inst':>13} {'walk':>8} {'varbinds':>8} {'agent us/vb':>11} "
          f"{'static us/vb':>12} {'ratio':>6} {'agent cpu us/vb':>15} {'static cpu':>10} "
          f"{'cmds/vb':>8}")
    for sessions in [int(s) for s in args.sessions.split(",")]:
        fixture = tempfile.mktemp(prefix="walkbench-", suffix=".json")
        subprocess.run([gen, fixture, "1", "2", str(max(sessions, 1)), str(sessions)], check=True)
        host = Host(build, fixture, args.cpu)
        try:
            host.start_agent()
            dump, _ = host.walk("snmpbulkwalk")  # warm: first request opens the library
            agent = {t: measure(host, t, args.runs, host.subagent.pid, True)
                     for t in ("snmpbulkwalk", "snmpwalk")}
            varbinds = os.path.join(host.root, "varbinds.txt")
            with open(varbinds, "w") as f:
                f.write(dump)
            host.stop_subagent()
            host.start_static(varbinds)
            host.walk("snmpbulkwalk")
            static = {t: measure(host, t, args.runs, host.subagent.pid, False)
                      for t in ("snmpbulkwalk", "snmpwalk")}
        finally:
            host.close()
            os.unlink(fixture)
        for t in ("snmpbulkwalk", "snmpwalk"):
            n, aw, ac, cmds = agent[t]
            sn, sw, sc, _ = static[t]
            if sn != n:
                print(f"warning: the static sub-agent served {sn} varbinds, the agent {n}",
                      file=sys.stderr)
            name = "GETBULK" if t == "snmpbulkwalk" else "GETNEXT"
            print(f"{sessions:>13} {name:>8} {n:>8} {aw:>11.1f} {sw:>12.1f} {aw / sw:>6.2f} "
                  f"{ac:>15.1f} {sc:>10.1f} {cmds:>8.3f}")


if __name__ == "__main__":
    main()
