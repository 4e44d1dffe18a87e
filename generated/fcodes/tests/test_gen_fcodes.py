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
        for name, text in BAD.items():
            r = run(text, d)
            if r.returncode != 1 or 'gen_fcodes:' not in r.stderr:
                print(f'not refused: {name}: rc={r.returncode} {r.stderr}')
                failures += 1
    print('ok' if failures == 0 else f'{failures} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
