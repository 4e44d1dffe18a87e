#!/usr/bin/python3
"""The link checks on small programs: tools/null_refs.py, the build step that runs it after a
link, and the required-symbol link option.

Usage: test_null_refs.py --work DIR [--link-options "OPTIONS"]
Configures tools/tests/null_refs in DIR, builds each fixture program and checks the outcome,
then runs the check directly on the built programs with allow-lists of each kind.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(os.path.dirname(HERE), 'null_refs.py')
FIXTURES = os.path.join(HERE, 'null_refs')

failures = []


def check(name, ok, detail=''):
    print(f'{"PASS" if ok else "FAIL"}: {name}')
    if not ok:
        failures.append(name)
        if detail:
            print('  ' + detail.replace('\n', '\n  '))


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def build(work, target):
    return run(['cmake', '--build', work, '--target', target])


def tool(exe, *args):
    return run(['/usr/bin/python3', TOOL, exe, *args])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--work', required=True)
    ap.add_argument('--link-options', default='')
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    env = dict(os.environ)
    env.pop('CCACHE_BASEDIR', None)
    cfg = run(['cmake', '-S', FIXTURES, '-B', work, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Debug',
               f'-DFIXTURE_LINK_OPTIONS={args.link_options}'], env=env)
    if cfg.returncode != 0:
        print(cfg.stdout + cfg.stderr)
        return 1

    # The build: (target, links, text the failure must show).
    builds = [
        ('resolved', True, None),
        ('missing_hook', False, 'fixture_missingHook()'),
        ('missing_hook_allowed', True, None),
        ('required', True, None),
        ('misspelt_required', False, '_Z15fixture_libHooki'),
    ]
    for target, links, text in builds:
        r = build(work, target)
        out = r.stdout + r.stderr
        if links:
            check(f'build of {target} passes', r.returncode == 0, out)
        else:
            check(f'build of {target} fails naming {text}', r.returncode != 0 and text in out, out)
    # A failed check fails again on the next build: the executable is not taken as up to date.
    r = build(work, 'missing_hook')
    check('the failed check fails the next build too', r.returncode != 0 and 'fixture_missingHook' in r.stdout + r.stderr)
    # The required symbol came from the library although only a weak reference names it.
    nm = run(['nm', os.path.join(work, 'required')]).stdout
    check('the required symbol is linked in', ' T _Z15fixture_libHookv' in nm, nm)

    clean = os.path.join(work, 'resolved')
    missing = os.path.join(work, 'missing_hook')
    with tempfile.TemporaryDirectory() as tmp:
        def allow(name, text):
            p = os.path.join(tmp, name)
            with open(p, 'w', encoding='utf-8') as f:
                f.write(text)
            return p
        stamp = os.path.join(tmp, 'stamp')
        # (case, executable, allow-list text or None, status, text the output must show)
        cases = [
            ('a null is refused', missing, None, 1, '_Z19fixture_missingHookv'),
            ('a listed null passes', missing, '_Z19fixture_missingHookv  known\n', 0, None),
            ('a listed symbol that resolves is stale', clean,
             '# resolved since\n_Z19fixture_presentHookv  was null once\n', 1, 'no longer a null reference'),
            ('a listed symbol that is absent is stale', missing,
             '_Z19fixture_missingHookv  known\nfixture_gone  removed\n', 1, 'fixture_gone'),
            ('an entry without a reason is refused', missing, '_Z19fixture_missingHookv\n', 2, 'has no reason'),
            ('an entry listed twice is refused', missing,
             '_Z19fixture_missingHookv  a\n_Z19fixture_missingHookv  b\n', 2, 'listed twice'),
            ('the compiler and runtime references are not nulls', clean, None, 0, None),
        ]
        for name, exe, text, status, shows in cases:
            extra = ['--allow', allow('list', text)] if text is not None else []
            if os.path.exists(stamp):
                os.remove(stamp)
            r = tool(exe, *extra, '--stamp', stamp)
            out = r.stdout + r.stderr
            ok = r.returncode == status and (shows is None or shows in out)
            ok = ok and os.path.exists(stamp) == (status == 0)
            check(name, ok, f'status {r.returncode}, expected {status}\n{out}')
    print(f'{len(failures)} failed' if failures else 'all passed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
