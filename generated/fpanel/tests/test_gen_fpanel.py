#!/usr/bin/env python3
"""gen_fpanel.py refuses malformed front-panel tables and accepts the instrument's own."""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, '..', 'gen_fpanel.py')
ROOT = os.path.join(HERE, '..', '..')

MESSAGES = ('message t\n  english "Title"\nmessage k\n  english "Key"\n'
            'message long\n  english "' + 'x' * 81 + '"\nmessage edge\n  english "'
            + 'x' * 80 + '"\nmessage off\n  english "Off"\nmessage on\n  english "On"\n')
FCODES = '0   fc_a   node   generic   IST_a\n'
START = 'menu initial_menu 0\n  entry exec W_h_fp_execute_0\n'
GOOD = START + ('menu m 2\n  title t\n  key 1 | goto initial_menu\n'
                '  key 2 label edge 0 0 1 | exec W_Z_fp_execute_7\n'
                'afun a fc_a std_boolean k enum off=0 on=1\nbind 0x49 press 0 || altpress 0\n'
                'pending routine W_x_fp_execute_0\npending menu later\n'
                'menu n 1\n  exit exec W_x_fp_execute_0\n  key 1 | goto later\n'
                'menu v 2\n  key 1 label k 0 1 @W_S_fp_execRet_1 | setenum a 1\n'
                '  key 2 vlabel k 0 2 @W_T_fp_execRet_1 a |\n'
                'afun r fc_a std_float64 k suffix=@W_o_fp_execRet_0 suffix=2\n'
                'suffix s 0 0 -127\nsuffix s2 -128 -128 -128\nunit u menu=m s s2\n'
                'menu w 1\n  key 1 | term 0 s\n'
                'menu x 1\n  key 1 | entrykey 0x41 2\n'
                'afun name fc_a plendar_stringRecall k\nafun text fc_a std_string k\n'
                'menu y 1\n  key 1 | choice @W_d_fp_execRet_1 { } { choice @W_c_fp_execRet_1 '
                '{ setenum a 1 } { setenum a 0 } }; back\n')
BAD = {
    'action bank 8': START + 'menu m 1\n  key 1 | exec W_a_fp_execute_8\n',
    'digit letter': START + 'menu m 1\n  key 1 | exec W_1_fp_execute_0\n',
    'two letters': START + 'menu m 1\n  key 1 | exec W_ab_fp_execute_0\n',
    'value bank 2 pending': START + 'pending routine W_a_fp_execRet_2\n',
    'value routine as action': START + 'menu m 1\n  key 1 | exec W_a_fp_execRet_0\n',
    'menu defined twice': START + 'menu m 1\nmenu m 1\n',
    'pending and defined': START + 'pending menu m\nmenu m 1\n',
    'key name twice': START + 'menu m 2\n  key 1 name=x | back\n  key 2 name=x | back\n',
    'position used twice': START + 'menu m 2\n  key 1 | back\n  key 1 | back\n',
    'key beyond positions': START + 'menu m 2\n  key 3 | back\n',
    'over 29 positions': START + 'menu m 30\n',
    'label over 80': START + 'menu m 1\n  key 1 label long 0 0 1 |\n',
    'title over 80': START + 'menu m 1\n  title long\n',
    'undefined message': START + 'menu m 1\n  title nothing\n',
    'undefined menu': START + 'menu m 1\n  key 1 | goto elsewhere\n',
    'undefined afun': START + 'menu m 1\n  key 1 | step nothing\n',
    'undefined suffix': START + 'menu m 1\n  key 1 | term 0 nothing\n',
    'undefined fcode': START + 'afun a fc_none std_boolean k\n',
    'unknown discipline': START + 'afun a fc_a std_nothing k\n',
    'no start menu': 'menu m 1\n',
    'unknown op': START + 'menu m 1\n  key 1 | jump m\n',
    'key without bar': START + 'menu m 1\n  key 1 label t 0 0 1\n',
    'codes descending': START + 'bind 0x4a press 1\nbind 0x49 press 0\n',
    'alternate press beyond positions': START + 'bind 0x49 press 0 || altpress 29\n',
    'unknown op in alternate list': START + 'bind 0x49 press 0 || shift 0\n',
    'action routine as attribute': START + 'menu m 1\n  key 1 label t 0 1 @W_a_fp_execute_0 |\n',
    'value label of no afun': START + 'menu m 1\n  key 1 vlabel t 0 1 1 nothing |\n',
    'action routine as instance': START + 'afun a fc_a std_float64 k suffix=@W_a_fp_execute_0\n',
    'unit of no suffix': START + 'unit u\n',
    'unit of an undefined suffix': START + 'unit u nothing\n',
    'unit of an undefined menu': START + 'suffix s 0 0 0\nunit u menu=nothing s\n',
    'suffix digit out of range': START + 'suffix s 0 128 0\n',
    'suffix defined twice': START + 'suffix s 0 0 0\nsuffix s 0 0 0\n',
    'entry key code beyond a byte': START + 'menu m 1\n  key 1 | entrykey 256 0\n',
    'entry key without its mode': START + 'menu m 1\n  key 1 | entrykey 65\n',
    'choice without a list': START + 'menu m 1\n  key 1 | choice @W_d_fp_execRet_1\n',
    'choice of an action routine': START + 'menu m 1\n  key 1 | choice @W_d_fp_execute_1 { back }\n',
    'choice with three lists': START + 'menu m 1\n  key 1 | choice @W_d_fp_execRet_1 { back } { back } { back }\n',
    'choice with an open brace': START + 'menu m 1\n  key 1 | choice @W_d_fp_execRet_1 { back\n',
    'choice naming no afun': START + 'menu m 1\n  key 1 | choice @W_d_fp_execRet_1 { step nothing }\n',
    'enumeration value not listed': START + ('afun a fc_a std_boolean k enum off=0 on=1\n'
                                             'menu m 1\n  key 1 | setenum a 2\n'),
}


def run(text, d, messages=MESSAGES, fcodes=FCODES):
    paths = []
    for name, body in (('t.tbl', text), ('m.tbl', messages), ('f.tbl', fcodes)):
        paths.append(os.path.join(d, name))
        with open(paths[-1], 'w') as f:
            f.write(body)
    return subprocess.run([sys.executable, GEN, *paths, os.path.join(d, 'out'), 'inc'],
                          capture_output=True, text=True)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as d:
        r = run(GOOD, d)
        if r.returncode != 0:
            failures.append(f'good table refused: {r.stderr}')
        else:
            with open(os.path.join(d, 'out', 'fpanel.cpp')) as f:
                c = f.read()
            with open(os.path.join(d, 'out', 'fpanel.h')) as f:
                h = f.read()
            for want in ('const Fp2_MenuPtr MENU_m = &menu_m;', 'W_Z_fp_execute_7',
                         'fp2_opPressKey, {.press = {0, 0}}', 'keys_m[] = {&KEY_m_1, &KEY_m_2}',
                         '{.openMenu = {&MENU_later, -1}}',
                         'fp2_opPressShifted, {.press = {0, 0}}',
                         # value-routine attributes set their mode bit (colour: 4; 4 and 8 on a
                         # value label, whose last word is the inactive colour)
                         '{&MESS_k, 4, {{0u}, {1u}, {.routine = W_S_fp_execRet_1}}}',
                         '{&MESS_k, 12, {{0u}, {2u}, {.routine = W_T_fp_execRet_1}, '
                         '{.routine = W_T_fp_execRet_1}}, &AFUN_a}',
                         '{.setEnum = {&AFUN_a, &af_a_e1}}',
                         # an instance taken from a value routine, then a constant one
                         'af_r_s0 = {&af_r_s1, fp2_subRoutine, {.routine = W_o_fp_execRet_0}}',
                         'af_r_s1 = {nullptr, fp2_subConst, {.constant = 2}}',
                         '&af_r_s0, 0, 0, 2,',
                         # a unit: its suffixes, base first, and its termination menu
                         'suff_s = {nullptr, nullptr, nullptr, nullptr, 0, 0, -127, 10, nullptr}',
                         'unit_u_suffixes[] = {&SUFF_s, &SUFF_s2}',
                         'UNIT_u = {nullptr, unit_u_suffixes, 2, nullptr, 0, &MENU_m}',
                         '{.term = {0, &SUFF_s}}',
                         # an entry key: its code and mode
                         'fp2_opKey, {.key = {2u, 65}}',
                         # text entries are text records; a name entry never turns the knob
                         # into whole-value mode
                         '&MESS_k, nullptr, 0, 0, 0, -987654320, 0, fp2_afText,',
                         '&MESS_k, nullptr, 0, 0, 0, 0, 0, fp2_afText,',
                         # a choice: both lists go on with what follows it (back); an empty
                         # list is that continuation itself
                         'fp2_opBranch, {.branch = {W_c_fp_execRet_1, &op',
                         'fp2_opBranch, {.branch = {W_d_fp_execRet_1, &op',
                         # writable records: routines keep their user word in them
                         '\nFp2_MenuData menu_v = '):
                if want not in c:
                    failures.append(f'good table: {want!r} missing')
            # The empty list of the outer choice is the op after it; the inner choice's lists
            # both go on there too.
            m = re.search(r'\{(&op\d+), fp2_opBranch, \{\.branch = \{W_d_fp_execRet_1, (&op\d+), (&op\d+)\}', c)
            if not m or m.group(1) != m.group(2):
                failures.append('choice: the empty list does not go on after the choice')
            else:
                inner = re.search(r'const Fp2_OpNode ' + m.group(3)[1:] + r' = \{(&op\d+), fp2_opBranch', c)
                if not inner or inner.group(1) != m.group(1):
                    failures.append('choice: the inner choice does not go on after the outer one')
            # Records of later tables stay weak, so a list naming one ends with a report.
            for want in ('extern const Fp2_MenuPtr MENU_later __attribute__((weak));',
                         'void* slot2) __attribute__((weak));',
                         'void W_S_fp_execRet_1(Fp2_Handle* fp, Fp2_AFHandle* af, '
                         'Fp2_MenuHandle* menu, uint32_t* result, void* slot0',
                         'void W_o_fp_execRet_0(Fp2_Handle* fp, Fp2_AFHandle* af, '
                         'Fp2_MenuHandle* menu, uint32_t* result, void* slot0'):
                if want not in h:
                    failures.append(f'good table header: {want!r} missing')
        for name, text in BAD.items():
            r = run(text, d)
            if r.returncode != 1 or 'line' not in r.stderr and 'start menu' not in r.stderr:
                failures.append(f'{name}: status {r.returncode}, {r.stderr.strip()!r}')
        # The instrument's own table with its real catalogue and codes.
        with open(os.path.join(ROOT, 'fpanel', 'fpanel.tbl')) as f:
            inst = f.read()
        with open(os.path.join(ROOT, 'catalogues', 'messages.tbl')) as f:
            mess = f.read()
        with open(os.path.join(ROOT, 'fcodes', 'fcodes.tbl')) as f:
            codes = f.read()
        r = run(inst, d, mess, codes)
        if r.returncode != 0:
            failures.append(f'instrument table refused: {r.stderr}')
        else:
            # The hard-key table: 57 keys, written once.
            with open(os.path.join(d, 'out', 'fpanel.cpp')) as f:
                if 'bindings, 57,' not in f.read():
                    failures.append('the instrument table does not bind 57 keys')
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
