#!/usr/bin/env python3
"""gen_fcodes.py refuses inconsistent function-code tables and derives records that build."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, '..', 'gen_fcodes.py')
PARAMS = os.path.join(HERE, '..', '..', 'params', 'params.tbl')

GOOD = 'lock LOCK_default order 0\neom -\n0 fcod_disp_enab node generic IST_disp_enab\n'
BAD = {
    'gap in numbering': GOOD + '2 x wrapper - -\n',
    'unknown parameter': 'eom -\n0 a node generic IST_no_such\n',
    'node without parameter': 'eom -\n0 a node generic -\n',
    'generic query without node': 'eom -\n0 a wrapper generic -\n',
    'unknown lock': 'eom -\n0 a wrapper - - lock=LOCK_none\n',
    'name used twice': 'eom -\n0 a wrapper - -\n1 a wrapper - -\n',
    'no typed action for i64': 'eom -\n0 a node generic IST_std_freqMult64\n',
    'unknown option': 'eom -\n0 a wrapper - - colour=red\n',
    'step operation on a wrapper command': 'eom -\n0 a wrapper - - step=W_stepA\n',
    'limits on a wrapper command': 'eom -\n0 a wrapper - - limits=IST_sweep_freq\n',
    'limits without companions': 'eom -\n0 a node generic IST_sweep_freq_start limits=IST_no_such\n',
    'wrapping step without own limits': 'eom -\n0 a node generic IST_traceCtrl_gateNoEnum step_end=wrap\n',
    'step end other than wrap': 'eom -\n0 a node generic IST_traceCtrl_gateNoEnum max=3 min=0 step_end=stop\n',
}
# A node whose limit companions are shared: they limit it, give MIN, MAX and DEF.
SHARED = 'eom -\n0 a node generic IST_sweep_freq_start limits=IST_sweep_freq\n'
# A float node with a step operation: the operation is declared, and is its step and knob action
# ending the list by clipping with a report.
# Enumerations with limits of their own: the step clips with a report at an end, or goes round.
CLIPPED = 'eom -\n0 a node generic IST_traceCtrl_gateNoEnum max=3 min=0\n'
WRAPPED = 'eom -\n0 a node generic IST_traceCtrl_gateNoEnum max=3 min=0 step_end=wrap\n'
STEPPED = 'eom -\n0 a node generic IST_CCDFtraceCtrl_scalediv wrapper=W_noAction step=W_stepA\n'


# Unbound records: a node and a wrapper command without their wrappers, a wrapper query without
# its query wrapper; the bound node and the plain query are not listed.
UNBOUND = ('eom -\n'
           '0 a node generic IST_disp_enab wrapper=W_noAction\n'
           '1 b node generic IST_disp_enab\n'
           '2 c wrapper wrapper - qwrapper=W_cq\n'
           '3 d wrapper wrapper - wrapper=W_dc\n'
           '4 e - wrapper - qwrapper=W_eq\n')
UNBOUND_COMMANDS = ('DISPlay:ENABle | cmd 1, qry 0 | FCOD_b\n'
                    'DIAGnostic{any}:B | qry 0 | FCOD_b # a second header of the same record\n'
                    'DIAGnostic:C | cmd 1 | FCOD_c\n')
UNBOUND_PANEL = 'afun afun_d d std_int32 msg_d\n'
UNBOUND_EXPECTED = [
    ('1 ', 'b', 'missing: node wrapper; scpi: DISPlay:ENABle (cmd 1, qry 0); '
     'DIAGnostic{any}:B (qry 0); front panel: -'),
    ('2 ', 'c', 'missing: command wrapper; scpi: DIAGnostic:C (cmd 1); front panel: -'),
    ('3 ', 'd', 'missing: query wrapper; scpi: -; front panel: afun_d'),
]


def list_unbound(d):
    paths = []
    for name, text in (('u.tbl', UNBOUND), ('c.tbl', UNBOUND_COMMANDS), ('p.tbl', UNBOUND_PANEL)):
        paths.append(os.path.join(d, name))
        with open(paths[-1], 'w') as f:
            f.write(text)
    return subprocess.run([sys.executable, GEN, '--list-unbound'] + paths, capture_output=True, text=True)


def run(text, d):
    tbl = os.path.join(d, 't.tbl')
    with open(tbl, 'w') as f:
        f.write(text)
    return subprocess.run([sys.executable, GEN, tbl, PARAMS, os.path.join(d, 'o.h'),
                           os.path.join(d, 'o.cpp'), 'o.h'], capture_output=True, text=True)


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as d:
        r = run(GOOD, d)
        if r.returncode != 0:
            print('good table refused:', r.stderr)
            failures += 1
        else:
            with open(os.path.join(d, 'o.cpp')) as f:
                src = f.read()
            if 'flagsWrap' not in src or 'IST_disp_enab' not in src:
                print('boolean node lacks its toggle step')
                failures += 1
        r = run(STEPPED, d)
        if r.returncode != 0:
            print('stepped node refused:', r.stderr)
            failures += 1
        else:
            with open(os.path.join(d, 'o.cpp')) as f:
                src = f.read()
            for text in ('HapCode W_stepA(Se_SetPdb*);',
                         'const Se_StepAction step_0 = {W_stepA, nullptr, &flagsClipReport, 0};',
                         '&step_0, &step_0, nullptr};'):
                if text not in src:
                    print('stepped node lacks:', text)
                    failures += 1
        for table, end in ((CLIPPED, 'flagsClipReport'), (WRAPPED, 'flagsWrap')):
            r = run(table, d)
            if r.returncode != 0:
                print('enumeration with own limits refused:', r.stderr)
                failures += 1
                continue
            with open(os.path.join(d, 'o.cpp')) as f:
                src = f.read()
            text = f'const Se_StepAction step_0 = {{se_anySetEnum, &step_i32, &{end}, 0}};'
            if text not in src:
                print('enumeration with own limits lacks:', text)
                failures += 1
        r = run(SHARED, d)
        if r.returncode != 0:
            print('node with shared limits refused:', r.stderr)
            failures += 1
        else:
            with open(os.path.join(d, 'o.cpp')) as f:
                src = f.read()
            for text in ('{se_sdState, {.parm = IST_sweep_freq_max}}', '{se_sdState, {.parm = IST_sweep_freq_min}}',
                         '{se_sdState, {.parm = IST_sweep_freq_def}}', 'const Se_LimitRec lim_0 = {se_doLimit,'):
                if text not in src:
                    print('node with shared limits lacks:', text)
                    failures += 1
        r = list_unbound(d)
        lines = r.stdout.splitlines()
        if r.returncode != 0 or len(lines) != len(UNBOUND_EXPECTED) + 1:
            print('unbound list wrong:', r.returncode, r.stdout, r.stderr)
            failures += 1
        else:
            for line, (num, name, rest) in zip(lines, UNBOUND_EXPECTED):
                w = line.split(None, 2)
                if not line.startswith(num) or w[1] != name or w[2] != rest:
                    print('unbound line wrong:', line)
                    failures += 1
            if lines[-1] != '3 unbound records of 5':
                print('unbound count wrong:', lines[-1])
                failures += 1
        for name, text in BAD.items():
            r = run(text, d)
            if r.returncode != 1 or 'gen_fcodes:' not in r.stderr:
                print(f'not refused: {name}: rc={r.returncode} {r.stderr}')
                failures += 1
    print('ok' if failures == 0 else f'{failures} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
