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
                'afun r fc_a std_int32 k suffix=@W_o_fp_execRet_0 suffix=2\n'
                'suffix s 0 0 -127\nsuffix s2 -128 -128 -128\nunit u menu=m s s2\n'
                'menu w 1\n  key 1 | term 0 s\n'
                'menu x 1\n  key 1 | entrykey 0x41 2\n'
                'menu y 2\n  key 1 if W_x_fp_execRet_0 {elabel a 1 0 1 1} {label k 0 1 9} |'
                ' if W_x_fp_execRet_0 {setenum a 0; back} {back}\n'
                '  key 2 elabel a 0 0 1 @W_L_fp_execRet_0 | if W_y_fp_execRet_0 {goto m}\n'
                'afun name fc_a plendar_stringRecall k\nafun text fc_a std_string k\n'
                'afun g fc_a std_int32 k units=u suffix=1 entry=W_c_fp_execute_0 '
                'exit=W_d_fp_execute_0 suffix=2\n'
                'menu sh 1\n  key 1 name=shared label k 0 0 1 | back\n'
                'menu z 2\n  key 1 use=shared\n'
                '  key 2 if W_s_fp_execRet_0 {label k 0 0 1} {label k 0 0 9} |'
                ' if W_r_fp_execRet_0 {goto m; exec W_T_fp_execute_0}\n'
                'menu y2 1\n  key 1 | if W_d_fp_execRet_1 {} {if W_c_fp_execRet_1 {setenum a 1} {setenum a 0}}\n')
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
    'suffix format of no message': START + 'suffix s 0 0 0 text=nothing digits=4\n',
    'suffix digits without text': START + 'suffix s 0 0 0 places=2\n',
    'suffix digits and places': START + 'suffix s 0 0 0 text=k digits=4 places=2\n',
    'suffix of no significant digit': START + 'suffix s 0 0 0 text=k digits=0\n',
    'suffix places beyond a number': START + 'suffix s 0 0 0 text=k places=17\n',
    'entry key code beyond a byte': START + 'menu m 1\n  key 1 | entrykey 256 0\n',
    'entry key without its mode': START + 'menu m 1\n  key 1 | entrykey 65\n',
    'units of no unit row': START + 'afun a fc_a std_float64 k units=nothing\n',
    'units on an enumeration': START + ('suffix s 0 0 0\nunit u s\n'
                                        'afun a fc_a std_boolean k units=u enum off=0 on=1\n'),
    'second entry list': START + ('afun a fc_a std_float64 k entry=W_c_fp_execute_0 '
                                  'entry=W_d_fp_execute_0\n'),
    'value routine as exit list': START + 'afun a fc_a std_float64 k exit=W_a_fp_execRet_0\n',
    'group without units': START + 'suffix s 0 0 0\ngroups s\nafun a fc_a std_float64 k group=0\n',
    'group beyond the groups row': START + ('suffix s 0 0 0\nunit u s\ngroups s\n'
                                            'afun a fc_a std_float64 k units=u group=1\n'),
    'groups of no suffix row': START + 'groups nothing\n',
    # The engine's default "%f" would show a float number as a raw double.
    'float number without units': START + 'afun a fc_a std_float64 k\n',
    'float number in a suffix that shows nothing': START + ('suffix s -128 -128 -128 text=k places=2\n'
                                                           'suffix s2 -128 -128 -128\nunit u s s2\n'
                                                           'afun a fc_a std_float64 k units=u\n'),
    'if naming an action routine': START + 'menu m 1\n  key 1 | if W_a_fp_execute_0 {back}\n',
    'if not ending its list': START + 'menu m 1\n  key 1 | if W_a_fp_execRet_0 {back}; back\n',
    'if without a list': START + 'menu m 1\n  key 1 | if W_a_fp_execRet_0\n',
    'unbalanced braces': START + 'menu m 1\n  key 1 | if W_a_fp_execRet_0 {back\n',
    'bad op inside an if': START + 'menu m 1\n  key 1 | if W_a_fp_execRet_0 {jump m}\n',
    'enumeration label of an unlisted value': START + ('afun a fc_a std_boolean k enum off=0 on=1\n'
                                                       'menu m 1\n  key 1 elabel a 2 0 1 1 |\n'),
    'enumeration label of no afun': START + 'menu m 1\n  key 1 elabel nothing 0 0 1 1 |\n',
    'use of a key no row names': START + 'menu m 1\n  key 1 use=nothing\n',
    'if with three lists': START + 'menu m 1\n  key 1 | if W_d_fp_execRet_1 {back} {back} {back}\n',
    'bad op inside a nested if': START + ('menu m 1\n  key 1 | if W_d_fp_execRet_1 {} '
                                         '{if W_c_fp_execRet_1 {step nothing}}\n'),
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


# The instrument's unit records: descriptor (or none), suffixes with the base first (None: a
# suffix without a name of its own), termination menu.
UNITS = {
    'unitlessInt': (None, [None], None),
    'sensorVolts': (None, [None], None),
    'unitLess': (None, [None, 'unitLess'], None),
    'unitLess_filt': (None, [None, 'unitLess_filt'], None),
    'unitLess_videoAvg': (None, [None, 'unitLess_videoAvg'], None),
    'power': ('sud_sud_watt', ['dbm', 'watt', 'db', 'percent'], None),
    'power_dBm_W': ('sud_sud_watt', ['dbm', 'watt'], None),
    'powerLinOnly': (None, ['watt', 'percent'], None),
    'powerWOnly': ('sud_plend_wattsF64_wattsF64', ['WOnly'], None),
    'powerScaleDivWOnly': (None, ['WScaleDivOnly'], None),
    'powerDbmOnly': ('sud_sud_watt', [None], None),
    'powerScaleDivdBOnly': ('sud_sud_watt', [None], None),
    'dBm_1dp': ('sud_sud_watt', [None], None),
    'dBm_1dp_level': ('sud_plend_wattsF64_wattsF64', ['dBm1dpLevel'], None),
    # Held as a ratio, shown and typed in dB; a level held in dB as it is.
    'dB_2dp': ('sud_plend_unitlessF64_unitlessF64', [None], None),
    'dB': ('sud_plend_unitlessF64_unitlessF64', ['dBRatio'], None),
    'dBValue': (None, ['db'], None),
    'percent_1dp': (None, ['pct_1dp'], None),
    'percent_3dp': (None, ['pct_3dp'], None),
    'percent_5dp': ('sud_plend_unitlessF64_unitlessF64', ['pct_5dp'], None),
    'ratio': ('sud_plend_unitlessF64_unitlessF64', ['dBRatio', 'pct_5dp'], None),
    'frequency': ('sud_freq64', ['hz'], None),
    'myTimeUnits': (None, ['myMilliSeconds'], 'myTimeTerminationMenu'),
    'myfrequency': ('sud_freq64', ['myhz'], None),
    'sampleCounts': (None, ['unitLessCounts'], None),
    'markerRef_AutoGate': (None, ['refPercentage'], None),
    'time': (None, ['sec'], None),
    'notNormalisedTime': (None, ['notNormalisedSec'], None),
    'expandedTime': (None, ['expandedSec'], None),
    'tamselEnum': (None, [None], None),
}
# Digit rows other than "no cursor", and the suffixes that name a termination menu.
DIGITS = {'myhz': (-3, 2, 0), 'myMilliSeconds': (0, 0, -127)}
SUFFIX_MENUS = {'WScaleDivOnly': 'wattsTempTerminationMenu', 'expandedSec': 'secTempTerminationMenu',
                'dBScaleDivOnly': 'dBTempTerminationMenu'}
# Descriptors of the decibel suffixes: the dB of a ratio converts, the dB of a window's line (in
# the line's own units) does not.
SUFFIX_SUDS = {'dBRatio': 'sud_plend_dbF64_unitlessF64', 'dB2dp': 'sud_plend_dbF64_unitlessF64',
               'db': None}
# How each suffix shows a value: (readout, external) number formats as {message, significant
# digits, highest power, lowest power, exponent mode}, fill ' ' and trailing '0' throughout; None:
# the engine's defaults. The hertz pair is the one the hertz suffix is documented with; a suffix
# with a digit cursor reads out its digit field.
HZ = ('fmt_Hz', 5, -127, -127, -127)
FORMATS = {
    'hz': (HZ, HZ), 'myhz': (('fmt_number', 127, 2, -3, 0), HZ),
    'sec': (('fmt_s', 4, -127, -127, -127),) * 2,
    'myMilliSeconds': (('fmt_number', 127, 0, -6, 0), ('fmt_s', 127, -127, -6, 0)),
    'dbm': (('fmt_dBm', 127, -127, -2, 0),) * 2,
    'dBm1dp': (('fmt_dBm', 127, -127, -1, 0),) * 2,
    'dBm1dpLevel': (('fmt_dBm', 127, -127, -1, 0),) * 2,
    'dB2dp': (('fmt_dB', 127, -127, -2, 0),) * 2,
    'db': (('fmt_dB', 127, -127, -3, 0),) * 2,
    'watt': (('fmt_W', 4, -127, -127, -127),) * 2,
    'pct_1dp': (('fmt_pct', 127, -127, -1, 0),) * 2,
    'pct_3dp': (('fmt_number', 127, -127, -3, 0),) * 2,
    'pct_5dp': (('fmt_pct', 127, -127, -5, 0),) * 2,
    'dBRatio': (('fmt_dB', 127, -127, -3, 0),) * 2,
    'unitLessCounts': (('fmt_count', 127, -127, -127, 0),) * 2,
    'plainNumber': (None, None),
}
# Active functions and their units.
AFUN_UNITS = {
    'freqChA': 'frequency', 'freqChB': 'frequency', 'freqChA_CED': 'frequency',
    'freqChB_CED': 'frequency', 'editTableFreq': 'frequency', 'setFilter': 'unitLess_filt',
    'videoAvgCount': 'unitLess_videoAvg', 'trigLevel': 'dBm_1dp',
    'trigDelay': 'time', 'trigHoldoff': 'time', 'trigHysteresis': 'dB_2dp',
    'refCalFacChA': 'percent_1dp', 'calFacChB': 'percent_1dp', 'editTableCf': 'percent_1dp',
    'editTableOffset': 'percent_1dp', 'dutyCycle': 'percent_3dp', 'Offset': 'dB',
    'afun_linear_editing': 'powerLinOnly', 'CCDFtraceCtrl_ScaleDiv': 'percent_3dp',
    'sampleCounts': 'sampleCounts', 'marker2RefAutoGate4Setting': 'markerRef_AutoGate',
    'trigAutoLevel': 'dBm_1dp_level', 'displayOffset': 'dB', 'relLevelMagDbmW': 'power_dBm_W',
    'relLevelMagPower': 'ratio', 'afun_meascfg_instref1': 'percent_3dp',
    'afun_meascfg_instref2': 'percent_3dp', 'afun_meascfg_durref': 'percent_3dp',
    'mime_SystemHardkey_comms_spectrum_yScalePerDiv': 'dBValue',
    'mime_SystemHardkey_comms_spectrum_yRef': 'dBValue',
}


def instrument_units(c):
    """The failures of the generated unit, suffix and active-function records against the
    tables above."""
    failures = []
    suffixes = {m.group(1): m.groups()[1:] for m in re.finditer(
        r'const Fp2_SuffixData suff_(\w+) = \{(\S+), (\S+), (\S+), (\S+), (-?\d+), (-?\d+), '
        r'(-?\d+), (\d+), nullptr\};', c)}
    records = {m.group(1): (m.group(2),) + tuple(int(x) for x in m.groups()[2:]) for m in re.finditer(
        r"const Fp2_NumberFormat (\w+) = \{&MESS_(\w+), (-?\d+), (-?\d+), (-?\d+), (-?\d+), ' ', "
        r"'0'\};", c)}
    for name, want in FORMATS.items():
        if name not in suffixes:
            failures.append(f'SUFF_{name}: no record')
            continue
        got = tuple(None if p == 'nullptr' else records.get(p.lstrip('&'), 'missing')
                    for p in suffixes[name][2:4])
        if got != want:
            failures.append(f'SUFF_{name}: formats {got}, not {want}')
    for name, (sud, menu, readout, external, low, high, initial, radix) in suffixes.items():
        if (int(low), int(high), int(initial)) != DIGITS.get(name, (-128, -128, -128)):
            failures.append(f'SUFF_{name}: digits {low} {high} {initial}')
        if radix != '10':
            failures.append(f'SUFF_{name}: radix {radix}')
        want = f'&MENU_{SUFFIX_MENUS[name]}' if name in SUFFIX_MENUS else 'nullptr'
        if menu != want:
            failures.append(f'SUFF_{name}: menu {menu}, not {want}')
        want = f'&{SUFFIX_SUDS[name]}' if SUFFIX_SUDS.get(name) else 'nullptr'
        if name in SUFFIX_SUDS and sud != want:
            failures.append(f'SUFF_{name}: descriptor {sud}')
    for name, (sud, names, menu) in UNITS.items():
        m = re.search(r'unit_' + name + r'_suffixes\[\] = \{([^}]*)\};\nconst Fp2_UnitData UNIT_'
                      + name + r' = \{(\S+), unit_\w+_suffixes, (\d+), nullptr, 0, (\S+)\};', c)
        if m is None:
            failures.append(f'UNIT_{name}: no record')
            continue
        listed = [x.strip()[len('&SUFF_'):] for x in m.group(1).split(',')]
        if len(listed) != len(names) or int(m.group(3)) != len(names) or any(
                want is not None and got != want for got, want in zip(listed, names)):
            failures.append(f'UNIT_{name}: suffixes {listed}, not {names}')
        if any(x not in suffixes for x in listed):
            failures.append(f'UNIT_{name}: a suffix without a record')
        if m.group(2) != (f'&{sud}' if sud else 'nullptr'):
            failures.append(f'UNIT_{name}: descriptor {m.group(2)}')
        if m.group(4) != (f'&MENU_{menu}' if menu else 'nullptr'):
            failures.append(f'UNIT_{name}: menu {m.group(4)}')
    for name, unit in AFUN_UNITS.items():
        if f'af_{name}_units = {{&UNIT_{unit}, nullptr, nullptr}};' not in c:
            failures.append(f'AFUN_{name}: not in UNIT_{unit}')
    return failures


def instrument_descriptions(c):
    """The failures of the menu-system and active-function descriptions: 29 keys per page,
    80-character labels, a history 15 deep, the current choice framed by the inverse-video
    escapes (both pairs alike); 3 pools of 1000 bytes, 10 sub-ops per role and level, 4 levels,
    two one-byte cursor groups at digit 0, three default-suffix groups at dBm, dBm and W, no key
    of source 3 reaching the entry, the knob setting left as it is by default."""
    failures = []
    menu = re.search(r'const Fp2_MenuInfo inst_menu = \{\{version320, nox_infoFail\}, nullptr, '
                     r'&MENU_initial_menu,\s+(\d+), (\d+), (\d+), \{([^}]*)\},\s+nullptr\};', c)
    esc_on, esc_off = r'"\x1b&dB"', r'"\x1b&d@"'
    if menu is None:
        failures.append('inst_menu: no record')
    elif (menu.group(1, 2, 3) != ('29', '80', '15') or
          [x.strip() for x in menu.group(4).split(',')] != [esc_on, esc_off, esc_on, esc_off]):
        failures.append(f'inst_menu: {menu.group(0)}')
    active = re.search(r'Fp2_AFInfo init_active = \{\{version320, nox_infoFail\}, nullptr, '
                       r'([^}]*)\};', c)
    fields = [x.strip() for x in active.group(1).split(',')] if active else []
    if fields != ['3', '1000', '10', '4', '2', '1', 'init_cursors', '3', '4', 'init_suffixes', '0',
                  '0', '-987654321', '320']:
        failures.append(f'init_active: {fields}')
    if 'const uint8_t init_cursors[] = {0, 0, 0x82};' not in c:
        failures.append('init_active: the cursor groups do not start at digit 0')
    if 'init_suffixes[] = {&SUFF_dbm, &SUFF_dbm, &SUFF_watt, nullptr};' not in c:
        failures.append('init_active: the default-suffix groups do not start at dBm, dBm, W')
    # The analog meter's limits, the window limits and the recorder scale follow the window's units: in group 0, of
    # the power unit.
    for name in ('anaMax', 'anaMin', 'calcLimMax', 'calcLimMin', 'recorderMax', 'recorderMin'):
        if (f'const int16_t af_{name}_group = 0;' not in c or
                f'af_{name}_units = {{&UNIT_power, nullptr, &af_{name}_group}};' not in c):
            failures.append(f'AFUN_{name}: not in UNIT_power and default-suffix group 0')
    return failures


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
                         # a number's unit and the routines run when it is opened and left;
                         # the options may stand among its suffixes
                         'af_g_entry = {nullptr, fp2_opExecute, {.action = {W_c_fp_execute_0}}}',
                         'af_g_exit = {nullptr, fp2_opExecute, {.action = {W_d_fp_execute_0}}}',
                         'af_g_units = {&UNIT_u, nullptr, nullptr}',
                         '&af_g_s0, 0, 0, 2, 0, 0, fp2_afNumber, &af_g_entry, &af_g_exit, '
                         'nullptr, &af_g_units, nullptr}',
                         # a choice: its routine, then the list for non-zero and for zero (none)
                         'fp2_opBranch, {.branch = {W_x_fp_execRet_0, &op12, &op13}}',
                         'fp2_opBranch, {.branch = {W_y_fp_execRet_0, &op20, nullptr}}',
                         # an entry's own text; a colour routine colours it shown or not
                         '{.enumLabel = {nullptr, 0, {{0u}, {1u}, {1u}, {1u}}, &AFUN_a, &af_a_e1}}',
                         '{.enumLabel = {nullptr, 12, {{0u}, {1u}, {.routine = W_L_fp_execRet_0}, '
                         '{.routine = W_L_fp_execRet_0}}, &AFUN_a, &af_a_e0}}',
                         # writable records: routines keep their user word in them
                         '\nFp2_MenuData menu_v = '):
                if want not in c:
                    failures.append(f'good table: {want!r} missing')
            # A label chosen: colour 1 when the routine gives non-zero, else colour 9.
            m9 = re.search(r'fp2_opBranch, \{\.branch = \{W_s_fp_execRet_0, &(op\d+), &(op\d+)\}\}', c)
            if m9 is None or not all(
                    re.search(r'const Fp2_OpNode ' + n + r' = \{nullptr, fp2_opLabel, \{\.label = '
                              r'\{&MESS_k, 0, \{\{0u\}, \{0u\}, \{' + colour + r'u\}\}\}\}\};', c)
                    for n, colour in zip(m9.groups() if m9 else (), ('1', '9'))):
                failures.append('good table: the chosen label is not colour 1, else colour 9')
            # A shared key is the other menu's record; a choice runs the rest of its list (goto,
            # then the routine) only when its value routine returns non-zero, and nothing else.
            if 'keys_z[] = {&KEY_shared, &KEY_z_2}' not in c:
                failures.append('good table: the shared key is not the named record')
            m = re.search(r'fp2_opBranch, \{\.branch = \{W_r_fp_execRet_0, &(op\d+), nullptr\}\}', c)
            if m is None:
                failures.append('good table: the choice node is missing')
            else:
                goto = re.search(r'const Fp2_OpNode ' + m.group(1) + r' = \{&(op\d+), fp2_opOpenMenu, '
                                 r'\{\.openMenu = \{&MENU_m, -1\}\}\};', c)
                if goto is None or not re.search(r'const Fp2_OpNode ' + goto.group(1) +
                                                 r' = \{nullptr, fp2_opExecute, \{\.action = '
                                                 r'\{W_T_fp_execute_0\}\}\};', c):
                    failures.append('good table: the choice\'s list is not goto then the routine')
            # An if inside an if: the outer one's empty list is none, its other list the inner if.
            m = re.search(r'fp2_opBranch, \{\.branch = \{W_d_fp_execRet_1, nullptr, &(op\d+)\}\}', c)
            if m is None or not re.search(r'const Fp2_OpNode ' + m.group(1) + r' = \{nullptr, fp2_opBranch, '
                                          r'\{\.branch = \{W_c_fp_execRet_1, &op\d+, &op\d+\}\}\};', c):
                failures.append('good table: the nested if is not the outer one\'s second list')
            # Records of other tables are declared as plain references.
            if 'weak' in h:
                failures.append('good table header: a weak declaration')
            for want in ('extern const Fp2_MenuPtr MENU_later;',
                         'void W_x_fp_execute_0(Fp2_Handle* fp, Fp2_AFHandle* af, '
                         'Fp2_MenuHandle* menu, void* slot0, void* slot1, void* slot2);',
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
            with open(os.path.join(d, 'out', 'fpanel.cpp')) as f:
                c = f.read()
            # The hard-key table: 57 keys, written once.
            if 'bindings, 57,' not in c:
                failures.append('the instrument table does not bind 57 keys')
            failures += instrument_units(c)
            failures += instrument_descriptions(c)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
