#!/usr/bin/python3
"""Runs every benchmark of bench/ (bench_*.py) in turn and prints one table of their ratios.

usage: bench/run_all.py [--build DIR] [--long] [--timeout SECONDS] [--targets]

Each script measures against a reference in its own run and ends with one line per comparison,
`RATIO NAME VALUE OP TARGET MEASURED vs REFERENCE` (benchexe.ratio). This runner starts each
script with the build directory (default build/bench) or the tessaline executable in it, shows the
script's own output as it comes, and prints a row per RATIO line: what was measured, its
reference, the value, pass or fail against the script's target, "-" where none is set. A script
that exits non-zero, times out, prints a malformed RATIO line (one without " vs " and a reference
among them) or none at all, or is missing from SCRIPTS below, shows as an error row. The exit status is 1 when
any benchmark gave an error, 0 otherwise (a ratio that misses its target is reported, not an
error). --long gives each benchmark a longer run; --targets prints the build targets the
benchmarks need and exits.
"""
import argparse
import glob
import math
import os
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HERE = os.path.join(ROOT, 'bench')

# The programs the scripts run, besides the tessaline executable.
TARGETS = ('tessaline', 'dap_echo_bench', 'bench_lcd_flush', 'dsp_model_bench', 'fast_speed_bench',
           'ccdf_bench', 'bench_line_server', 'bench_http_server', 'bench_vxi11_server')

# Script -> (what its first argument is: the build directory or the executable,
#            further arguments of the default run, of the --long run).
SCRIPTS = {
    'bench_idn.py': ('exe', ['10000'], ['50000']),
    'bench_vxi11.py': ('exe', ['10000'], ['50000']),
    'bench_http.py': ('exe', ['4000'], ['20000']),
    'bench_fetch.py': ('exe', ['5'], ['60']),
    'bench_speed.py': ('exe', ['5'], ['60']),
    'bench_fast_speed.py': ('build', ['5'], ['60']),
    'bench_trace_data.py': ('exe', ['5'], ['60']),
    'bench_lcd_flush.py': ('build', ['50'], ['1000']),
    'bench_dap_echo.py': ('build', ['2000'], ['50000']),
    'bench_dsp_model.py': ('build', ['200'], ['2000']),
    'bench_ccdf.py': ('build', ['50'], ['500']),
    'bench_memory.py': ('exe', ['10'], ['60']),
    'bench_first_reading.py': ('exe', ['3'], ['5']),
    'bench_idle.py': ('exe', ['20'], ['60']),
}


class Row:
    def __init__(self, bench, name, compared, value=None, op=None, target=None, status='error'):
        self.bench, self.name, self.compared = bench, name, compared
        self.value, self.op, self.target, self.status = value, op, target, status

    def sides(self):
        """(what was measured, its reference): COMPARED split at its last ' vs '; an error row's
        reason and '-'."""
        if self.status == 'error':
            return self.compared, '-'
        measured, _, reference = self.compared.rpartition(' vs ')
        return measured, reference


def verdict(value, op, target):
    """'pass' or 'fail' of VALUE against OP TARGET, '-' where no target is set."""
    if op is None:
        return '-'
    if math.isnan(value):
        return 'fail'
    return 'pass' if (value >= target if op == '>=' else value <= target) else 'fail'


def parse(bench, output):
    """The rows of the RATIO lines in OUTPUT; a malformed one is an error row, never dropped."""
    rows = []
    for line in output.splitlines():
        if not line.startswith('RATIO '):
            continue
        parts = line.split(None, 5)
        if len(parts) < 6:
            rows.append(Row(bench, '?', 'malformed: ' + line))
            continue
        _, name, value, op, target, compared = parts
        measured, vs, reference = compared.rpartition(' vs ')
        if not (vs and measured.strip() and reference.strip()):
            rows.append(Row(bench, name, 'malformed (no reference): ' + line))
            continue
        try:
            value = float(value)
            if op == '-' and target == '-':
                op = target = None
            elif op in ('>=', '<=') and not math.isnan(float(target)):
                target = float(target)
            else:
                raise ValueError(op)
        except ValueError:
            rows.append(Row(bench, name, 'malformed: ' + line))
            continue
        rows.append(Row(bench, name, compared, value, op, target, verdict(value, op, target)))
    return rows


def run(bench, command, timeout, echo=sys.stdout):
    """Runs one script in a process group of its own, so that a time-out ends the meters it
    started too; its rows, or one error row when it did not end well."""
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, cwd=ROOT,
                            text=True, errors='replace', start_new_session=True,
                            env=dict(os.environ, PYTHONUNBUFFERED='1'))
    lines = []

    def read():
        for line in proc.stdout:
            lines.append(line)
            if echo and not line.startswith('RATIO '):
                echo.write('  ' + line)
                echo.flush()

    def kill_group():
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    timed_out = False
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
    finally:
        kill_group()   # on a time-out the script, else whatever it left running
        proc.wait()
        reader.join(10)
        proc.stdout.close()
    if timed_out:
        return [Row(bench, '-', 'timed out after %g s' % timeout)]
    if proc.returncode != 0:
        last = [line.strip() for line in lines if line.strip() and not line.startswith('RATIO ')]
        return [Row(bench, '-', 'exit status %d: %s'
                    % (proc.returncode, last[-1][:100] if last else 'no output'))]
    rows = parse(bench, ''.join(lines))
    return rows or [Row(bench, '-', 'printed no RATIO line')]


def plan(bench_dir, scripts, build, exe, long_run):
    """(script, command or None) for every bench_*.py of BENCH_DIR, in name order; None for a
    script SCRIPTS does not know."""
    out = []
    for path in sorted(glob.glob(os.path.join(bench_dir, 'bench_*.py'))):
        name = os.path.basename(path)
        if name not in scripts:
            out.append((name, None))
            continue
        first, short, longer = scripts[name]
        out.append((name, [sys.executable, path, exe if first == 'exe' else build]
                    + (longer if long_run else short)))
    return out


def table(rows):
    head = ('benchmark', 'ratio', 'measured', 'reference', 'value', 'target', 'result')
    body = []
    for r in rows:
        value = '-' if r.value is None else '%.4g' % r.value
        target = '-' if r.op is None else '%s %g' % (r.op, r.target)
        body.append((r.bench, r.name, *r.sides(), value, target, r.status))
    widths = [max(len(x[i]) for x in [head] + body) for i in range(len(head))]
    line = lambda cells: '  '.join(c.ljust(w) for c, w in zip(cells, widths)).rstrip()
    out = [line(head), line(['-' * w for w in widths])] + [line(b) for b in body]
    count = {s: sum(1 for r in rows if r.status == s) for s in ('pass', 'fail', '-', 'error')}
    out.append('%d pass, %d fail, %d without target, %d error'
               % (count['pass'], count['fail'], count['-'], count['error']))
    return '\n'.join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--build', default=os.path.join(ROOT, 'build/bench'))
    ap.add_argument('--long', action='store_true', help='longer runs of each benchmark')
    ap.add_argument('--timeout', type=float, default=None, help='seconds per script')
    ap.add_argument('--targets', action='store_true', help='print the build targets and exit')
    args = ap.parse_args()
    if args.targets:
        print(' '.join(TARGETS))
        return 0
    build = os.path.abspath(args.build)
    exe = os.path.join(build, 'src/main/tessaline')
    timeout = args.timeout or (1800 if args.long else 600)
    rows = []
    for name, command in plan(HERE, SCRIPTS, build, exe, args.long):
        print('== %s' % name, flush=True)
        if command is None:
            rows.append(Row(name, '-', 'not in run_all.py SCRIPTS: not run'))
            continue
        begin = time.monotonic()
        rows += run(name, command, timeout)
        print('   (%.0f s)' % (time.monotonic() - begin), flush=True)
    print()
    print(table(rows))
    return 1 if any(r.status == 'error' for r in rows) else 0


if __name__ == '__main__':
    sys.exit(main())
