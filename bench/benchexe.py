"""Shared by the bench/ scripts: finding a benchmark program in a build directory, and the
machine-readable ratio line each script prints for bench/run_all.py."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def find(name, build=None):
    """The path of bench/NAME in BUILD, else in build/release or build/test; exits when none has it."""
    candidates = [build] if build else [os.path.join(ROOT, 'build/release'), os.path.join(ROOT, 'build/test')]
    for b in candidates:
        exe = os.path.abspath(os.path.join(b, 'bench', name))
        if os.path.exists(exe):
            return exe
    sys.exit('%s not built (cmake --build <dir> --target %s)' % (name, name))


def ratio(name, value, op, target, compared):
    """Prints the line bench/run_all.py collects into its table, after the script's own output:
    `RATIO NAME VALUE OP TARGET COMPARED...`. OP is '>=' or '<=' with TARGET the bound the ratio
    should meet, or both are '-' where no target was set; COMPARED says what was measured against
    what."""
    bound = '- -' if op is None else '%s %g' % (op, target)
    print('RATIO %s %.6g %s %s' % (name, value, bound, compared), flush=True)
