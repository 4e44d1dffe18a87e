#!/usr/bin/python3
"""run_all.py turns each benchmark's RATIO lines into table rows, and a benchmark that did not
end well into an error row, never into a missing or passing one."""
import io
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import run_all  # noqa: E402


class Parse(unittest.TestCase):
    def test_lines(self):
        cases = [
            # line, (name, value, op, target, status, compared)
            ('RATIO idn.raw 0.95 >= 0.9 raw *IDN? vs echo server',
             ('idn.raw', 0.95, '>=', 0.9, 'pass', 'raw *IDN? vs echo server')),
            ('RATIO idn.raw 0.9 >= 0.9 at the bound vs C',
             ('idn.raw', 0.9, '>=', 0.9, 'pass', 'at the bound vs C')),
            ('RATIO idn.raw 0.85 >= 0.9 below vs C', ('idn.raw', 0.85, '>=', 0.9, 'fail', 'below vs C')),
            ('RATIO idn.pair 2.5 <= 2 above vs lone', ('idn.pair', 2.5, '<=', 2.0, 'fail', 'above vs lone')),
            ('RATIO ccdf 0.0003091 <= 0.05 small vs period',
             ('ccdf', 0.0003091, '<=', 0.05, 'pass', 'small vs period')),
            ('RATIO x nan >= 0.9 no figure vs y', ('x', None, '>=', 0.9, 'fail', 'no figure vs y')),
            ('RATIO http.page 4.95 - - no target vs C',
             ('http.page', 4.95, None, None, '-', 'no target vs C')),
        ]
        for line, (name, value, op, target, status, compared) in cases:
            with self.subTest(line=line):
                [row] = run_all.parse('b.py', 'human text\n' + line + '\nmore text\n')
                self.assertEqual(
                    (row.bench, row.name, row.op, row.target, row.status, row.compared),
                    ('b.py', name, op, target, status, compared))
                if value is not None:
                    self.assertAlmostEqual(row.value, value)

    def test_malformed_lines_are_error_rows(self):
        for line in ('RATIO idn.raw fast >= 0.9 what vs C', 'RATIO idn.raw 0.9 > 0.9 what vs C',
                     'RATIO idn.raw 0.9 >= - what vs C', 'RATIO idn.raw 0.9 >= 0.9',
                     'RATIO idn.raw 0.9 - 0.9 what vs C',
                     # no reference named
                     'RATIO idn.raw 0.9 >= 0.8 raw *IDN? round trips',
                     'RATIO idn.raw 0.9 >= 0.8 raw *IDN? vs ', 'RATIO idn.raw 0.9 >= 0.8 vs C'):
            with self.subTest(line=line):
                [row] = run_all.parse('b.py', line)
                self.assertEqual(row.status, 'error')
                self.assertEqual(row.sides()[1], '-')

    def test_sides_split_at_the_last_vs(self):
        [row] = run_all.parse('b.py', 'RATIO m 1 >= 0.5 bytes/s vs time vs C block server')
        self.assertEqual(row.sides(), ('bytes/s vs time', 'C block server'))

    def test_other_lines_are_not_rows(self):
        self.assertEqual(run_all.parse('b.py', 'ratio 0.5 (target 0.9)\n RATIO x 1 >= 1 y vs z\n'), [])


class Run(unittest.TestCase):
    """Small scripts in place of benchmarks."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def script(self, name, body):
        path = os.path.join(self.dir.name, name)
        with open(path, 'w') as f:
            f.write('import os, subprocess, sys, time\n' + body)
        return [sys.executable, path]

    def run_script(self, body, timeout=60):
        return run_all.run('bench_x.py', self.script('bench_x.py', body), timeout,
                           echo=io.StringIO())

    def statuses(self, rows):
        return [(r.name, r.status) for r in rows]

    def test_rows_of_a_script_that_ends_well(self):
        rows = self.run_script('print("figures")\nprint("RATIO a 1 >= 0.5 x vs r")\n'
                               'print("RATIO b 3 <= 2 y vs r")\n')
        self.assertEqual(self.statuses(rows), [('a', 'pass'), ('b', 'fail')])

    def test_a_script_that_does_not_end_well_is_one_error_row(self):
        cases = [
            ('non-zero exit after a passing ratio',
             'print("RATIO a 1 >= 0.5 x vs r")\nsys.exit("lost the meter")\n',
             'exit status 1: lost the meter'),
            ('exception', 'raise RuntimeError("no ready line")\n',
             'exit status 1: RuntimeError: no ready line'),
            ('no ratio line', 'print("ratio 0.9 (target 0.9)")\n', 'printed no RATIO line'),
            ('killed', 'print("RATIO a 1 >= 0.5 x vs r", flush=True)\nos.kill(os.getpid(), 9)\n',
             'exit status -9'),
        ]
        for what, body, reason in cases:
            with self.subTest(what):
                [row] = self.run_script(body)
                self.assertEqual(row.status, 'error')
                self.assertIn(reason, row.compared)

    def test_a_time_out_ends_the_script_and_what_it_started(self):
        marker = os.path.join(self.dir.name, 'child')
        body = ('child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(120)"])\n'
                'open(%r, "w").write(str(child.pid))\n'
                'print("RATIO a 1 >= 0.5 x vs r", flush=True)\ntime.sleep(120)\n' % marker)
        begin = time.monotonic()
        [row] = self.run_script(body, timeout=3)
        self.assertLess(time.monotonic() - begin, 60)
        self.assertEqual(row.status, 'error')
        self.assertIn('timed out', row.compared)
        with open(marker) as f:
            child = int(f.read())
        deadline = time.monotonic() + 30
        while alive(child) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertFalse(alive(child), 'the script\'s child still runs')

    def test_a_script_that_leaves_a_child_holding_the_output(self):
        # Ends at once with its rows; the child is ended, not waited for.
        body = ('subprocess.Popen([sys.executable, "-c", "import time; time.sleep(120)"])\n'
                'print("RATIO a 1 >= 0.5 x vs r")\n')
        begin = time.monotonic()
        rows = self.run_script(body, timeout=100)
        self.assertLess(time.monotonic() - begin, 60)
        self.assertEqual(self.statuses(rows), [('a', 'pass')])

    def test_plan_runs_every_script_and_names_the_unknown(self):
        for name in ('bench_a.py', 'bench_b.py', 'bench_new.py', 'benchexe.py', 'run_all.py'):
            self.script(name, '')
        scripts = {'bench_a.py': ('exe', ['5'], ['60']), 'bench_b.py': ('build', [], ['9'])}
        plan = run_all.plan(self.dir.name, scripts, '/b', '/b/tessaline', False)
        self.assertEqual([(n, c[2:] if c else None) for n, c in plan],
                         [('bench_a.py', ['/b/tessaline', '5']), ('bench_b.py', ['/b']),
                          ('bench_new.py', None)])
        plan = run_all.plan(self.dir.name, scripts, '/b', '/b/tessaline', True)
        self.assertEqual([c[2:] for _, c in plan if c], [['/b/tessaline', '60'], ['/b', '9']])


def alive(pid):
    """Whether PID runs (a zombie waiting for its reaper does not)."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            return f.read().rsplit(')', 1)[1].split()[0] != 'Z'
    except FileNotFoundError:
        return False


class Table(unittest.TestCase):
    def test_every_row_and_the_counts(self):
        rows = (run_all.parse('a.py', 'RATIO a 1 >= 0.5 x vs echo\nRATIO b 3 <= 2 y vs lone\n'
                              'RATIO c 4 - - z vs C server\n')
                + [run_all.Row('d.py', '-', 'exit status 1: boom')])
        text = run_all.table(rows)
        lines = text.splitlines()
        self.assertEqual(len(lines), 2 + 4 + 1)
        for line, cells in zip(lines[2:6], [('a.py', 'pass'), ('a.py', 'fail'), ('a.py', '-'),
                                            ('d.py', 'error')]):
            self.assertTrue(line.startswith(cells[0]), line)
            self.assertTrue(line.endswith(cells[1]), line)
        self.assertIn('>= 0.5', lines[2])
        self.assertEqual(lines[0].split()[:4], ['benchmark', 'ratio', 'measured', 'reference'])
        for line, (measured, reference) in zip(lines[2:6], [('x', 'echo'), ('y', 'lone'),
                                                            ('z', 'C server'),
                                                            ('exit status 1: boom', '-')]):
            cells = [c for c in line.split('  ') if c.strip()]
            self.assertEqual([c.strip() for c in cells[2:4]], [measured, reference], line)
        self.assertEqual(lines[-1], '1 pass, 1 fail, 1 without target, 1 error')


if __name__ == '__main__':
    unittest.main()
