#!/usr/bin/python3
"""Runs one GoogleTest executable (all its cases in one process) for CTest.

    gtest_run.py [--case-timeout S] [--shard I/N] [--per-suite] [--sources A,B...] -- COMMAND [ARG...]
    gtest_run.py --check-groups FILE -- COMMAND [ARG...]

COMMAND is the executable, or a launcher followed by it. Every case prints one line, "[ OK ]",
"[ SKIPPED ]" or "[ FAILED ]" with its name; a failing case's own output is printed in full under
its line. A case that gives no result within S seconds (default 120) is killed and fails; so does
one that ends the process (a sanitizer report, a crash). After such an end the cases that had not
run yet run on in a new process, so one fault hides no other result. The output before the first
case and after the last is printed when the run fails (a leak report at exit lands there).
GTEST_FILTER in the environment narrows the cases as it does for the executable itself. With
--per-suite every test suite runs in a process of its own (for suites that each set up a whole
program in SetUpTestSuite). With --shard I/N the run takes every N-th of the cases the filter
selects, from the I-th on (as GoogleTest's own sharding deals them); the runner names those cases
itself, so a new process after a crash runs on with the same shard's cases.

An executable may hold the cases of several tests. --sources names one test's source files
(relative to the source or build tree, comma-separated): only the cases GoogleTest's listing
places in one of them run (the rest belong to the executable's other tests). --check-groups FILE
checks such an executable instead of running it: FILE has a line "TEST=A,B..." per test, and the
check fails when a case of the executable is in none of the tests' sources or in those of two
tests (a case defined in a shared header would otherwise be lost), or when a test has no case.
"""

import argparse
import json
import os
import re
import resource
import selectors
import signal
import subprocess
import sys
import tempfile
import time

RUN = re.compile(r"^\[ RUN      \] (\S+)")
END = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (\S+?)(,| \(\d+ ms\)$)")
# GoogleTest's own frame around the cases (its summary repeats what the lines per case say).
FRAME = re.compile(r"^(\[[ =A-Z-]{10}\]|Running main\(\) from |Note: Google Test |"
                   r"\s*\d+ FAILED TESTS?$|\s*YOU HAVE \d+ DISABLED|\s*$)")

child = None


def kill_group(proc):
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def on_signal(signum, _frame):
    if child is not None and child.poll() is None:
        kill_group(child)
    sys.exit(128 + signum)


def out(text):
    sys.stdout.write(text)
    sys.stdout.flush()


class Run:
    """One process of the executable: the cases it reported and how it ended."""

    def __init__(self):
        self.results = {}      # case -> "OK" | "FAILED" | "SKIPPED" | "TIMEOUT" | "CRASHED"
        self.current = None    # the case running, with its output so far
        self.lines = []
        self.outside = []      # output outside any case
        self.status = None
        self.broken = None     # the case that ended the process or was killed


def run_once(command, env, case_timeout):
    global child
    run = Run()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, env=env, start_new_session=True)
    sel = selectors.DefaultSelector()
    sel.register(child.stdout, selectors.EVENT_READ)
    pending = b""
    last_event = time.monotonic()
    timed_out = False

    def line(text):
        nonlocal last_event
        m = RUN.match(text)
        if m:
            run.current, run.lines = m.group(1), []
            last_event = time.monotonic()
            return
        m = END.match(text)
        if m and run.current is not None and m.group(2) == run.current:
            verdict = m.group(1)
            run.results[run.current] = verdict
            out(f"[ {verdict} ] {text[text.index(']') + 2:].rstrip()}\n")
            if verdict == "FAILED":
                out("".join(run.lines))
            run.current = None
            last_event = time.monotonic()
            return
        if run.current is not None:
            run.lines.append(text)
        elif not FRAME.match(text):
            run.outside.append(text)

    while True:
        remaining = case_timeout - (time.monotonic() - last_event)
        if remaining <= 0:
            timed_out = True
            kill_group(child)
            break
        events = sel.select(timeout=min(remaining, 1.0))
        if not events:
            continue
        chunk = os.read(child.stdout.fileno(), 65536)
        if not chunk:
            break
        pending += chunk
        *complete, pending = pending.split(b"\n")
        for raw in complete:
            line(raw.decode("utf-8", "replace") + "\n")
    if pending:
        line(pending.decode("utf-8", "replace") + "\n")
    sel.close()
    child.stdout.close()
    run.status = child.wait()
    child = None
    if run.current is not None:
        what = (f"gave no result within {case_timeout:g} s and was killed" if timed_out
                else f"ended the process ({describe(run.status)})")
        run.results[run.current] = "TIMEOUT" if timed_out else "CRASHED"
        run.broken = run.current
        out(f"[ FAILED ] {run.current}: {what}\n")
        out("".join(run.lines))
    elif timed_out:
        run.outside.append(f"gtest_run: no output for {case_timeout:g} s outside any case; killed\n")
        run.status = -signal.SIGKILL
    return run


def describe(status):
    if status < 0:
        try:
            return f"signal {signal.Signals(-status).name}"
        except ValueError:
            return f"signal {-status}"
    return f"exit status {status}"


def list_cases(command, env):
    """The cases the filter selects, in the executable's order."""
    listing = subprocess.run(command + ["--gtest_list_tests"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env,
                             text=True, errors="replace", check=False)
    cases, suite = [], None
    for text in listing.stdout.splitlines():
        words = text.split()
        if not words:
            continue
        if text.startswith("  "):
            if suite:
                cases.append(suite + words[0])
        else:
            suite = words[0] if words[0].endswith(".") else None
    return cases


def list_files(command, env):
    """Every case of the executable, in its order, with the source file that defines it."""
    env = {k: v for k, v in env.items() if k != "GTEST_FILTER"}
    with tempfile.TemporaryDirectory(prefix="gtest_run.") as tmp:
        path = os.path.join(tmp, "list.json")
        listing = subprocess.run(command + ["--gtest_list_tests", f"--gtest_output=json:{path}"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 stdin=subprocess.DEVNULL, env=env, text=True, errors="replace",
                                 check=False)
        try:
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
        except (OSError, ValueError):
            sys.stderr.write(listing.stderr)
            raise SystemExit(f"gtest_run: no case listing from {' '.join(command)} "
                             f"({describe(listing.returncode)})")
    cases = []
    for suite in data.get("testsuites", []):
        for case in suite.get("testsuite", []):
            cases.append((f"{suite['name']}.{case['name']}",
                          os.path.normpath(case.get("file", "")).replace(os.sep, "/")))
    return cases


def defined_in(path, sources):
    """Whether the compiler's name of a file is one of the sources (by path suffix)."""
    return any(path == s or path.endswith("/" + s) for s in sources)


def split_sources(text):
    return [os.path.normpath(s).replace(os.sep, "/") for s in text.split(",") if s]


def check_groups(command, env, groups_file):
    groups = {}
    with open(groups_file, encoding="utf-8") as f:
        for text in f:
            text = text.strip()
            if text:
                name, _, sources = text.partition("=")
                groups[name] = split_sources(sources)
    errors = []
    claimed = {name: 0 for name in groups}
    for case, path in list_files(command, env):
        owners = [name for name, sources in groups.items() if defined_in(path, sources)]
        if not owners:
            errors.append(f"{case} ({path}) is in the sources of none of the tests")
        elif len(owners) > 1:
            errors.append(f"{case} ({path}) is in the sources of {', '.join(owners)}")
        for name in owners:
            claimed[name] += 1
    errors += [f"test {name} has no case" for name, n in claimed.items() if n == 0]
    for e in errors:
        out(f"gtest_run: {command[-1]}: {e}\n")
    return 1 if errors else 0


def filter_of(cases, everything):
    """A GoogleTest filter for the cases: whole suites as Suite.*, the rest by name."""
    by_suite = {}
    for case in everything:
        by_suite.setdefault(case.rsplit(".", 1)[0], []).append(case)
    chosen = set(cases)
    parts, seen = [], set()
    for case in cases:
        suite = case.rsplit(".", 1)[0]
        if all(c in chosen for c in by_suite.get(suite, [])):
            if suite not in seen:
                seen.add(suite)
                parts.append(suite + ".*")
        else:
            parts.append(case)
    return ":".join(parts)


def disabled(case):
    """A case GoogleTest leaves out unless asked: a DISABLED_ suite or case."""
    suite, _, name = case.partition(".")
    return suite.startswith("DISABLED_") or name.startswith("DISABLED_")


def main():
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGHUP, on_signal)
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--case-timeout", type=float, default=120.0)
    parser.add_argument("--shard", default=None, help="I/N: the I-th of N shards (from 0)")
    parser.add_argument("--per-suite", action="store_true",
                        help="every test suite in a process of its own")
    parser.add_argument("--sources", default=None,
                        help="A,B...: only the cases defined in these source files")
    parser.add_argument("--check-groups", default=None, metavar="FILE",
                        help="check that every case is in the sources of exactly one test")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    env = dict(os.environ)
    # GoogleTest's own sharding would deal the cases afresh in a restarted process.
    for name in ("GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS"):
        env.pop(name, None)
    if args.check_groups:
        return check_groups(command, env, args.check_groups)
    own = None
    if args.sources is not None:
        sources = split_sources(args.sources)
        listed = list_files(command, env)
        mine = {c for c, path in listed if defined_in(path, sources)}
        own = [c for c in list_cases(command, env) if c in mine and not disabled(c)]
        if not own:
            out("gtest_run: no case of these sources\n")
            return 0
    shard = None
    if args.shard:
        try:
            index, total = (int(n) for n in args.shard.split("/"))
        except ValueError:
            index, total = -1, 0
        if not 0 <= index < total:
            parser.error(f"--shard {args.shard}: I/N with 0 <= I < N")
        cases = own if own is not None else [c for c in list_cases(command, env) if not disabled(c)]
        shard = cases[index::total]
        if not shard:
            out(f"gtest_run: shard {index}/{total} has no case\n")
            return 0
    results = {}
    outside = []
    failed = [None]   # the status of the last process that did not exit 0
    started = time.monotonic()

    def run_all(env):
        base_filter = env.get("GTEST_FILTER", "*")
        positive, _, negative = base_filter.partition("-")
        excluded = [n for n in negative.split(":") if n]
        done = []
        while True:
            run = run_once(command, env, args.case_timeout)
            results.update(run.results)
            done += run.results
            outside.extend(run.outside)
            if run.status != 0:
                failed[0] = run.status
            if run.broken is None:
                return
            # The process ended inside a case: the rest runs in a new one.
            rest = [c for c in list_cases(command, env) if c not in done]
            if not rest:
                return
            env = dict(env, GTEST_FILTER=(positive or "*") + "-" + ":".join(excluded + done))
            out(f"gtest_run: {len(rest)} case(s) not yet run, in a new process\n")

    if args.per_suite:
        suites = {}
        for case in shard if shard is not None else own if own is not None else list_cases(command, env):
            suites.setdefault(case.rsplit(".", 1)[0], []).append(case)
        for cases in suites.values():
            run_all(dict(env, GTEST_FILTER=":".join(cases)))
    elif shard is not None:
        run_all(dict(env, GTEST_FILTER=":".join(shard)))
    elif own is not None:
        run_all(dict(env, GTEST_FILTER=filter_of(own, [c for c, _ in listed])))
    else:
        run_all(env)

    failures = [c for c, v in results.items() if v not in ("OK", "SKIPPED")]
    if failed[0] is not None or failures:
        if outside:
            out("---- output outside the cases ----\n" + "".join(outside))
    passed = sum(1 for v in results.values() if v == "OK")
    skipped = sum(1 for v in results.values() if v == "SKIPPED")
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    out(f"gtest_run: {passed} passed, {skipped} skipped, {len(failures)} failed of "
        f"{len(results)} in {time.monotonic() - started:.1f} s ({used.ru_utime + used.ru_stime:.1f} s of CPU)\n")
    for c in failures:
        out(f"gtest_run: FAILED {c} ({results[c]})\n")
    if failures:
        return 1
    if failed[0] is not None:
        out(f"gtest_run: the executable {describe(failed[0])} after its cases\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
