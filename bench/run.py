#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Benchmarks kvstow and keyprint against bare library programs and the
tools a user would use instead, and prints a table of medians and ratios.

    bench/run.py [--build DIR] [--runs N] [LINES ...]
                                          (default 100000 1000000; 5000000 when asked)

Wall and CPU time and peak memory come from GNU time; keyprint is
measured in instructions with callgrind, which is repeatable on a noisy
machine. Commands of one measurement run alternately, N times each.
"""

import argparse
import os
import random
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PYTHON_LOAD = """
import dbm.gnu, sys
db = dbm.gnu.open(sys.argv[1], 'nf')
for line in sys.stdin.buffer:
    key, sep, value = line.rstrip(b'\\n').partition(b':')
    if sep and key and value and key not in db:
        db[key] = value
db.close()
"""

PYTHON_DUMP = """
import dbm.gnu, sys
db = dbm.gnu.open(sys.argv[1], 'r')
out = sys.stdout.buffer
key = db.firstkey()
while key is not None:
    out.write(key + b':' + db[key] + b'\\n')
    key = db.nextkey(key)
"""


def run_once(command, stdin_path=None, stdout_path=os.devnull):
    """Wall seconds, CPU seconds and peak memory in MB of one run. GNU time
    starts the command: a child forked from this Python process would count
    the interpreter's memory as its own peak."""
    with tempfile.NamedTemporaryFile("r") as report, \
            open(stdin_path or os.devnull, "rb") as stdin, open(stdout_path, "wb") as stdout:
        start = time.monotonic()
        status = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report.name]
                                + command, stdin=stdin, stdout=stdout,
                                stderr=subprocess.DEVNULL).returncode
        wall = time.monotonic() - start
        user, system, peak_kb = report.read().split()[-3:]
    if status != 0:
        sys.exit(f"failed: {' '.join(command)}")
    return wall, float(user) + float(system), int(peak_kb) / 1024


def measure(commands, runs):
    """Runs each (name, command, stdin, stdout, before) in turn, `runs` times;
    returns name -> (median wall, median cpu, max peak)."""
    samples = {name: [] for name, *_ in commands}
    for _ in range(runs):
        for name, command, stdin, stdout, before in commands:
            if before:
                before()
            samples[name].append(run_once(command, stdin, stdout))
    return {name: (statistics.median(s[0] for s in runs_),
                   statistics.median(s[1] for s in runs_),
                   max(s[2] for s in runs_))
            for name, runs_ in samples.items()}


def instructions(command):
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
                            + command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, check=False)
    match = re.search(r"Collected : (\d+)", result.stderr)
    return int(match.group(1)) if match else None


def make_lines(path, count, seed=1):
    rng = random.Random(seed)
    with open(path, "w") as out:
        for _ in range(count):
            out.write(f"{rng.getrandbits(64):016x}:{rng.getrandbits(128):032x}\n")


def print_table(title, results, reference, time_target=None):
    print(f"\n{title}")
    print(f"  {'command':<34} {'wall s':>8} {'cpu s':>8} {'peak MB':>8} {'wall ratio':>10}")
    base = results[reference][0]
    for name, (wall, cpu, peak) in results.items():
        ratio = wall / base if base > 0 else float("nan")
        print(f"  {name:<34} {wall:8.3f} {cpu:8.3f} {peak:8.1f} {ratio:10.2f}")
    if time_target:
        print(f"  target: {time_target}")


# kvstow's wall time as a share of the line-by-line store loop's.
LOAD_TARGETS = {100000: 0.35, 1000000: 0.30, 5000000: 0.40}


def sorted_dump(build, table):
    dump = subprocess.run([f"{build}/bench/dump_walk", table], stdout=subprocess.PIPE,
                          check=True).stdout
    return sorted(dump.split(b"\n"))


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def bench_tables(build, work, count, runs):
    lines = os.path.join(work, f"lines-{count}.txt")
    make_lines(lines, count)
    tables = {name: os.path.join(work, f"{name}-{count}.db")
              for name in ("kvstow", "reference", "python", "gdbm_load")}
    reference = "reference store loop"
    load = [
        ("kvstow (replace and fsync)", [f"{build}/bin/kvstow", tables["kvstow"]], lines,
         os.devnull, lambda: remove(tables["kvstow"])),
        (reference, [f"{build}/bench/load_reference", tables["reference"]], lines, os.devnull,
         lambda: remove(tables["reference"])),
    ]
    if subprocess.run([sys.executable, "-c", "import dbm.gnu"],
                      stderr=subprocess.DEVNULL).returncode == 0:
        load.append(("python dbm.gnu loop", [sys.executable, "-c", PYTHON_LOAD, tables["python"]],
                     lines, os.devnull, lambda: remove(tables["python"])))
    dump_file = os.path.join(work, f"dump-{count}.txt")
    if shutil.which("gdbm_load") and shutil.which("gdbm_dump"):
        run_once([f"{build}/bench/load_reference", tables["reference"]], lines)
        subprocess.run(["gdbm_dump", tables["reference"], dump_file], check=True)
        load.append(("gdbm_load (its own dump format)",
                     ["gdbm_load", "-r", dump_file, tables["gdbm_load"]], None, os.devnull,
                     lambda: remove(tables["gdbm_load"])))
    results = measure(load, runs)
    target = LOAD_TARGETS.get(count)
    print_table(f"Loading {count:,} random-order lines", results, reference,
                f"kvstow at most {target:.2f} of the reference store loop" if target else None)
    same = sorted_dump(build, tables["kvstow"]) == sorted_dump(build, tables["reference"])
    print(f"  kvstow's table holds the reference loop's entries: {'yes' if same else 'NO'}")

    dump = [
        ("kvstow --undo", [f"{build}/bin/kvstow", "--undo", tables["kvstow"]], None,
         os.devnull, None),
        ("bare walk loop (reference)", [f"{build}/bench/dump_walk", tables["kvstow"]], None,
         os.devnull, None),
    ]
    if shutil.which("gdbm_dump"):
        dump.append(("gdbm_dump", ["gdbm_dump", tables["kvstow"], "-"], None, os.devnull, None))
    if len(load) > 2 and load[2][0].startswith("python"):
        dump.append(("python dbm.gnu walk", [sys.executable, "-c", PYTHON_DUMP,
                                             tables["kvstow"]], None, os.devnull, None))
    results = measure(dump, runs)
    print_table(f"Dumping {count:,} entries", results, "bare walk loop (reference)",
                "kvstow at most 1.10 of the reference, and faster than gdbm_dump")
    for path in list(tables.values()) + [lines, dump_file]:
        remove(path)


def bench_keyprint(build, golden, runs):
    cases = [
        ("certificate", ["-c", f"{golden}/cert.pem"], ["cert", f"{golden}/cert.pem"],
         ["openssl", "x509", "-noout", "-modulus", "-in", f"{golden}/cert.pem"]),
        ("RSA key", ["-k", "--type=rsa", f"{golden}/key.pem"], ["key", f"{golden}/key.pem"],
         ["openssl", "rsa", "-noout", "-modulus", "-in", f"{golden}/key.pem"]),
        ("bundle", ["-c", "-k", "--type=pkcs12", f"{golden}/bundle.p12"],
         ["pkcs12", f"{golden}/bundle.p12"],
         ["openssl", "pkcs12", "-noenc", "-passin", "pass:", "-in", f"{golden}/bundle.p12"]),
    ]
    print("\nkeyprint on 2048-bit files, callgrind instructions (and median wall time)")
    print(f"  {'input':<12} {'keyprint':>12} {'bare libcrypto':>15} {'ratio':>6} "
          f"{'openssl command':>16} {'ratio':>6} {'keyprint ms':>12}")
    for name, args, bare, peer in cases:
        mine = instructions([f"{build}/bin/keyprint"] + args)
        reference = instructions([f"{build}/bench/crypto_reader"] + bare)
        other = instructions(peer) if shutil.which("openssl") else None
        wall = measure([("keyprint", [f"{build}/bin/keyprint"] + args, None, os.devnull, None)],
                       max(runs, 5))["keyprint"][0]
        other_text = f"{other:16,d} {mine / other:6.3f}" if other else f"{'-':>16} {'-':>6}"
        print(f"  {name:<12} {mine:12,d} {reference:15,d} {mine / reference:6.3f} "
              f"{other_text} {wall * 1000:12.1f}")
    print("  target: at most 1.15 of the bare program; under 0.1 of the openssl command "
          "for a certificate")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("lines", nargs="*", type=int, default=[100000, 1000000])
    options = parser.parse_args()
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(options.build)
    print(f"machine: {os.cpu_count()} cores; {options.runs} runs each, medians")
    with tempfile.TemporaryDirectory(dir=os.environ.get("BENCH_DIR")) as work:
        for count in options.lines:
            bench_tables(build, work, count, options.runs)
    bench_keyprint(build, os.path.join(source, "keyprint/tests/golden"), options.runs)


if __name__ == "__main__":
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    main()
