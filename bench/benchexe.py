"""Finds a benchmark program in a build directory (shared by the bench/ scripts)."""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def find(name, build=None):
    """The path of bench/NAME in BUILD, else in build/release or build/test; exits when none has it."""
    candidates = [build] if build else [os.path.join(ROOT, 'build/release'), os.path.join(ROOT, 'build/test')]
    for b in candidates:
        exe = os.path.join(b, 'bench', name)
        if os.path.exists(exe):
            return exe
    sys.exit('%s not built (cmake --build <dir> --target %s)' % (name, name))
