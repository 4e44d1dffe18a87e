#!/usr/bin/env python3
"""Generate the function-code records from fcodes.tbl and the parameter table.

usage: gen_fcodes.py fcodes.tbl params.tbl out.h out.cpp include-name-of-out.h
       gen_fcodes.py --list-unbound fcodes.tbl [commands.tbl [fpanel.tbl]]

Writes one FCOD_ record per function code (command, query, node, binding and operation record),
the function-code table, the evaluator's information table inst_semeval and the resource-lock
table inst_rl. The operation records are derived from the parameter table (types, _min/_max/_def
companions, defaults); a node's step= operation (a step wrapper of the wrapper tables, called with
the evaluator's set request) becomes its step and knob action. Refuses (exit 1, message on
stderr) a table with gaps in its numbering, unknown parameters or locks, a node on a parameter
type that has no typed action, or a step operation or limits= on a command that is not a node.

--list-unbound prints the records left unbound (a command without its wrapper, a wrapper query
without its query wrapper), one a line: the number and name, what is missing, the SCPI headers
of the command tree that evaluate the record (with their forms) and the front-panel active
functions that edit it; the command tree and front-panel description default to the ones beside
this directory. Nothing is written.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'params'))
import gen_params  # noqa: E402  (the parameter table's own parser)

# parameter type -> (set action, query action, C type, step table) ; None: no typed action
ACTIONS = {
    'i8': ('se_anySetI8', 'se_queryI8', 'int8_t', 'one_i8'),
    'i16': ('se_anySetI16', 'se_queryI16', 'int16_t', 'one_i16'),
    'i32': ('se_anySetI32', 'se_queryI32', 'int32_t', 'one_i32'),
    'u8': ('se_anySetU8', 'se_queryU8', 'uint8_t', 'one_u8'),
    'u16': ('se_anySetU16', 'se_queryU16', 'uint16_t', 'one_u16'),
    'u32': ('se_anySetU32', 'se_queryU32', 'uint32_t', 'one_u32'),
    'f32': ('se_anySetF32', 'se_queryF32', 'float', None),
    'f64': ('se_anySetF64', 'se_queryF64', 'double', None),
    'enum': ('se_anySetEnum', 'se_queryEnum', 'int32_t', 'one_i32'),
    'bool': ('se_anySetBool', 'se_queryBool', 'uint8_t', 'one_u8'),
    'str': ('se_actSetStringPtr', 'se_queryStringPtr', None, None),
}
GROUP_NAMES = ['', 'istate', 'rlock', 'memmgr', 'hapreporter', 'scpiDebug', 'scpiHr', 'scpi',
               'mcat', 'se', 'fp2Handle', 'latchManager', 'resultsCoord', 'hwManager',
               'lanManager', 'istate', 'rlock']


class TableError(Exception):
    pass


def parse(path):
    codes, locks, eom = [], {}, None
    with open(path, encoding='ascii') as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            where = f'{path}:{lineno}'
            w = line.split()
            if w[0] == 'lock':
                m = re.fullmatch(r'lock (LOCK_\w+) order (\d+)', line)
                if not m or m[1] in locks:
                    raise TableError(f'{where}: bad or repeated lock line')
                locks[m[1]] = (int(m[2]), len(locks))
            elif w[0] == 'eom':
                if len(w) != 2:
                    raise TableError(f'{where}: bad eom line')
                eom = None if w[1] == '-' else w[1]
            elif w[0].isdigit():
                if len(w) < 5:
                    raise TableError(f'{where}: a code line has number, name, command, query, '
                                     f'parameter')
                num, name, cmd, qry, parm = int(w[0]), w[1], w[2], w[3], w[4]
                if num != len(codes):
                    raise TableError(f'{where}: codes must be numbered 0, 1, ... in order')
                if cmd not in ('node', 'wrapper', '-') or qry not in ('generic', 'wrapper', '-'):
                    raise TableError(f'{where}: bad form')
                if (cmd == 'node') != (parm != '-'):
                    raise TableError(f'{where}: a node command, and only that, names a parameter')
                if qry == 'generic' and cmd != 'node':
                    raise TableError(f'{where}: a generic query needs a node command')
                opts = {}
                for o in w[5:]:
                    k, _, v = o.partition('=')
                    if k not in ('lock', 'wrapper', 'qwrapper', 'step', 'limits', 'max', 'min', 'step_end') or not v:
                        raise TableError(f'{where}: unknown option {o}')
                    opts[k] = v
                if 'step' in opts and cmd != 'node':
                    raise TableError(f'{where}: a step operation belongs to a node command')
                if 'limits' in opts and cmd != 'node':
                    raise TableError(f'{where}: limits belong to a node command')
                if ('max' in opts or 'min' in opts) and (cmd != 'node' or
                                                         ('max' in opts) != ('min' in opts)):
                    raise TableError(f'{where}: a node command names both limits or neither')
                if 'limits' in opts and ('max' in opts or 'min' in opts):
                    raise TableError(f'{where}: shared limits or own limits, not both')
                if 'step_end' in opts and (opts['step_end'] != 'wrap' or 'max' not in opts or 'step' in opts):
                    raise TableError(f'{where}: step_end=wrap belongs to a node with its own limits')
                codes.append(dict(num=num, name=name, cmd=cmd, qry=qry, parm=parm, where=where,
                                  lock=opts.get('lock'), wrapper=opts.get('wrapper'),
                                  qwrapper=opts.get('qwrapper'), step=opts.get('step'),
                                  limits=opts.get('limits'), max=opts.get('max'),
                                  min=opts.get('min'), step_end=opts.get('step_end')))
            else:
                raise TableError(f'{where}: unknown line: {line}')
    names = [c['name'] for c in codes]
    if len(set(names)) != len(names):
        raise TableError(f'{path}: a function-code name is used twice')
    for c in codes:
        if c['lock'] and c['lock'] not in locks:
            raise TableError(f"{c['where']}: unknown lock {c['lock']}")
    return codes, locks, eom


def companions(parms, p, base=None):
    """The _min, _max and _def companions of parameter p (same type), or None each; base names
    companions p shares with others (a node's limits=)."""
    base = base or p['name']
    out = {}
    for key, sufs in (('min', ('_min', 'Min')), ('max', ('_max', 'Max')), ('def', ('_def', 'Def'))):
        out[key] = None
        for s in sufs:
            c = parms.get(base + s)
            if c is not None and c['tname'] == p['tname']:
                out[key] = c
                break
    return out


def c_value(p, v):
    t = p['tname']
    if t == 'str':
        return '"' + v.replace('\\', '\\\\').replace('"', '\\"') + '"'
    if t == 'f64':
        return repr(float(v))
    if t == 'f32':
        return repr(float(v)) + 'f'
    if t == 'u32':
        return f'{int(v)}u'
    if t == 'i32' or t == 'enum':
        return f'INT32_C({int(v)})'
    return str(int(v))


def is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def const_name(key):
    return re.sub('([A-Z])', r'_\1', key).upper()


def generate(codes, locks, eom, parms, header_name):
    h, c = [], []
    summary = dict(count=len(codes), commands=0, nodes=0, wrappers=0, queries=0, generic=0,
                   wrapperQueries=0, locked=0, unbound=0)
    c.append(f'// Generated by generated/fcodes/gen_fcodes.py from fcodes.tbl. Do not edit.')
    c.append(f'#include "{header_name}"\n')
    c.append('#include "framework/semeval/actions.h"')
    c.append('#include "generated/params/istate_params.h"\n')
    wrappers = sorted({x[k] for x in codes for k in ('wrapper', 'qwrapper') if x[k]}
                      | ({eom} if eom else set()))
    for w in wrappers:
        c.append(f'HapCode {w}(Is_Handle*, void**, const Se_Fop*, Scpi_ParmValue**);')
    for w in sorted({x['step'] for x in codes if x['step']}):
        c.append(f'HapCode {w}(Se_SetPdb*);')
    for w in sorted({x[k] for x in codes for k in ('max', 'min') if x.get(k) and not is_number(x[k])}):
        c.append(f'HapCode {w}(void*, void*, Is_Handle*, int16_t);')
    c.append('')
    for name, (order, index) in locks.items():
        c.append(f'static const Rlock_Resource res_{name} = {{{order}, {index}}};')
        c.append(f'const Rlock_Resource* const {name} = &res_{name};')
    c.append('namespace {')
    for name in locks:
        c.append(f'const Rlock_Resource* const* const entries_{name}[] = {{&{name}}};')
        c.append(f'const Rlock_ResourceList list_{name} = {{1, entries_{name}}};')
    c.append('const Rlock_Resource* const lockTable[] = {'
             + ', '.join(f'&res_{n}' for n in locks) + '};')
    c.append('const uint8_t flagsNone = 0x00, flagsReport = 0x40, flagsClipReport = 0xC0, '
             'flagsWrap = 0x20;')
    c.append('const int8_t one_i8[] = {1};\nconst int16_t one_i16[] = {1};\n'
             'const int32_t one_i32[] = {1};\nconst uint8_t one_u8[] = {1};\n'
             'const uint16_t one_u16[] = {1};\nconst uint32_t one_u32[] = {1};')
    c.append('const Se_SdVal step_i8 = {se_sdConst, {.table = one_i8}};')
    for t in ('i16', 'i32', 'u8', 'u16', 'u32'):
        c.append(f'const Se_SdVal step_{t} = {{se_sdConst, {{.table = one_{t}}}}};')
    c.append('')
    for x in codes:
        i = x['num']
        lock = f"&list_{x['lock']}" if x['lock'] else 'nullptr'
        wrapper = x['wrapper'] or 'nullptr'
        if x['cmd'] != '-':
            summary['commands'] += 1
            if x['lock']:
                summary['locked'] += 1
            if not x['wrapper']:
                summary['unbound'] += 1
        if x['qry'] == 'wrapper' and not x['qwrapper']:
            summary['unbound'] += 1
        if x['cmd'] == 'node':
            summary['nodes'] += 1
            p = parms.get(x['parm'])
            if p is None:
                raise TableError(f"{x['where']}: unknown parameter {x['parm']}")
            act = ACTIONS.get(p['tname'])
            if act is None:
                raise TableError(f"{x['where']}: no typed action for {p['tname']} parameters")
            setfn, queryfn, ctype, stepsz = act
            comp = companions(parms, p, x['limits'])
            if x['limits'] and not (comp['min'] and comp['max']):
                raise TableError(f"{x['where']}: no {x['limits']}_min and _max of {p['tname']}")
            fields = dict(res='nullptr', limit='nullptr', min='nullptr', max='nullptr',
                          defa='nullptr', step='nullptr', knob='nullptr')
            if x.get('max'):
                # Limits of its own: a routine (a value function) or a constant, maximum first.
                pe_lim = 1 if p['count'] > 1 else 0
                for key, var in (('max', 'up'), ('min', 'lo')):
                    src = x[key]
                    if is_number(src):
                        vals = ', '.join([c_value(p, src)] * (p['count'] if pe_lim else 1))
                        c.append(f"const {ctype} {var}c_{i}[] = {{{vals}}};")
                        c.append(f"const Se_SdVal {var}_{i} = {{se_sdConst, {{.table = {var}c_{i}}}}};")
                    else:
                        c.append(f"const Se_SdVal {var}_{i} = {{se_sdValueFn, {{.valueFn = {src}}}}};")
                c.append(f'const Se_LimitRec lim_{i} = {{se_doLimit, &up_{i}, &lo_{i}, {pe_lim}}};')
                c.append(f"const Se_ValueAction min_{i} = {{{setfn}, &lo_{i}, {pe_lim}}};")
                c.append(f"const Se_ValueAction max_{i} = {{{setfn}, &up_{i}, {pe_lim}}};")
                fields.update(limit=f'&lim_{i}', min=f'&min_{i}', max=f'&max_{i}')
                flags = 'flagsClipReport'
                if stepsz and not x['step']:
                    # step_end=wrap: a step past one limit goes on from the other, unreported.
                    end = 'flagsWrap' if x.get('step_end') == 'wrap' else 'flagsClipReport'
                    c.append(f'const Se_StepAction step_{i} = {{{setfn}, &step_{stepsz[4:]}, '
                             f'&{end}, 0}};')
                    fields.update(step=f'&step_{i}', knob=f'&step_{i}')
            elif comp['min'] and comp['max']:
                pe_lim = 1 if comp['max']['count'] > 1 or comp['min']['count'] > 1 else 0
                c.append(f"const Se_SdVal up_{i} = {{se_sdState, {{.parm = {comp['max']['name']}}}}};")
                c.append(f"const Se_SdVal lo_{i} = {{se_sdState, {{.parm = {comp['min']['name']}}}}};")
                c.append(f'const Se_LimitRec lim_{i} = {{se_doLimit, &up_{i}, &lo_{i}, {pe_lim}}};')
                c.append(f"const Se_ValueAction min_{i} = {{{setfn}, &lo_{i}, {pe_lim}}};")
                c.append(f"const Se_ValueAction max_{i} = {{{setfn}, &up_{i}, {pe_lim}}};")
                fields.update(limit=f'&lim_{i}', min=f'&min_{i}', max=f'&max_{i}')
                flags = 'flagsClipReport'
                if stepsz and not x['step']:
                    t = stepsz[4:]
                    c.append(f'const Se_StepAction step_{i} = {{{setfn}, &step_{t}, '
                             f'&flagsClipReport, 0}};')
                    fields.update(step=f'&step_{i}', knob=f'&step_{i}')
            elif p['tname'] == 'bool':
                flags = 'flagsNone'
                if not x['step']:
                    c.append(f'const Se_StepAction step_{i} = {{{setfn}, &step_u8, &flagsWrap, 0}};')
                    fields.update(step=f'&step_{i}', knob=f'&step_{i}')
            elif p['tname'] == 'enum':
                flags = 'flagsReport'
                c.append(f'const Se_LimitRec lim_{i} = {{se_limActionNothing, nullptr, nullptr, 0}};')
                fields.update(limit=f'&lim_{i}')
            else:
                flags = 'flagsReport'
            if x['step']:
                # A step operation of its own: the list it steps through gives the limits, and
                # its end clips with a report as a limited step does.
                c.append(f"const Se_StepAction step_{i} = {{{x['step']}, nullptr, "
                         f'&flagsClipReport, 0}};')
                fields.update(step=f'&step_{i}', knob=f'&step_{i}')
            if comp['def']:
                pe = 1 if comp['def']['count'] > 1 else 0
                c.append(f"const Se_SdVal df_{i} = {{se_sdState, {{.parm = {comp['def']['name']}}}}};")
            else:
                pe = 1 if p['count'] > 1 else 0
                vals = p['values'] if pe else p['values'][:1]
                tabtype = 'const char* const' if p['tname'] == 'str' else f'const {ctype}'
                c.append(f"{tabtype} dft_{i}[] = {{{', '.join(c_value(p, v) for v in vals)}}};")
                c.append(f'const Se_SdVal df_{i} = {{se_sdConst, {{.table = dft_{i}}}}};')
            deffn = 'se_actDefStringPtr' if p['tname'] == 'str' else setfn
            c.append(f'const Se_ValueAction def_{i} = {{{deffn}, &df_{i}, {pe}}};')
            fields['defa'] = f'&def_{i}'
            c.append(f'const Se_SetAction set_{i} = {{{setfn}, &{flags}}};')
            c.append(f"const Se_ParmOps ops_{i} = {{{fields['res']}, {fields['limit']}, &set_{i}, "
                     f"{queryfn}, {fields['min']}, {fields['max']}, {fields['defa']}, "
                     f"{fields['step']}, {fields['knob']}, nullptr}};")
            c.append(f"const Se_Parm parm_{i} = {{{x['parm']}, &ops_{i}}};")
            c.append(f'const Se_Parm* const bind_{i}[] = {{&parm_{i}}};')
            c.append(f'const Se_Node node_{i} = {{nullptr, {wrapper}, 1, 0, bind_{i}}};')
            c.append(f'const Se_Command cmd_{i} = {{se_formNode, {{.node = &node_{i}}}, {lock}}};')
        elif x['cmd'] == 'wrapper':
            summary['wrappers'] += 1
            c.append(f'const Se_Command cmd_{i} = {{se_formWrapper, {{.wrapper = {wrapper}}}, '
                     f'{lock}}};')
        if x['qry'] != '-':
            summary['queries'] += 1
        if x['qry'] == 'generic':
            summary['generic'] += 1
            c.append(f'const Se_Query qry_{i} = {{se_formGeneric, {{.node = nullptr}}, {lock}}};')
        elif x['qry'] == 'wrapper':
            summary['wrapperQueries'] += 1
            qw = x['qwrapper'] or 'nullptr'
            c.append(f'const Se_Query qry_{i} = {{se_formWrapper, {{.wrapper = {qw}}}, {lock}}};')
        cmd = f'&cmd_{i}' if x['cmd'] != '-' else 'nullptr'
        qry = f'&qry_{i}' if x['qry'] != '-' else 'nullptr'
        c.append(f"const Se_FcodeBodyS body_{i} = {{{cmd}, {qry}, {i}}};  // {x['name']}")
    c.append('')
    c.append('const Se_FcodeBodyS* const records[] = {')
    for x in codes:
        c.append(f"    &body_{x['num']},")
    c.append('};')
    c.append('const char* const groupNames[] = {'
             + ', '.join(f'"{g}"' for g in GROUP_NAMES) + ', nullptr};')
    c.append('int semevalTableVersion(const void*) { return 320; }')
    c.append('int rlockTableVersion(const void*) { return 310; }')
    c.append('}  // namespace\n')
    for x in codes:
        c.append(f"const Se_FcodeBodyS* const FCOD_{x['name']} = &body_{x['num']};")
    c.append(f'const Se_FcodeTable inst_fcodeTable = {{0, {len(codes)}, nullptr, records, nullptr}};')
    c.append('const Se_Info inst_semeval = {{semevalTableVersion, nox_infoFail}, '
             '{nullptr, nullptr, nullptr, nullptr}, nullptr, &inst_fcodeTable, 0, 1, 2, 3, 4, 5, '
             f'{eom or "nullptr"}, groupNames, {len(GROUP_NAMES)}, 320, 404}};')
    c.append('const Rlock_InfoData inst_rl = {{rlockTableVersion, nox_infoFail}, '
             '{nullptr, nullptr, nullptr, nullptr}, nullptr, '
             f'{len(locks)}, lockTable}};')

    h.append('// Generated by generated/fcodes/gen_fcodes.py from fcodes.tbl. Do not edit.')
    h.append('#pragma once')
    h.append('#include "framework/rlock.h"')
    h.append('#include "framework/semeval/semeval.h"\n')
    for k, v in summary.items():
        h.append(f'constexpr uint32_t SE_FCODES_{const_name(k)} = {v};')
    h.append('\n// The instrument\'s function-code table (one segment, no names), the evaluator\'s')
    h.append('// information table and the resource-lock table.')
    h.append('extern const Se_FcodeTable inst_fcodeTable;')
    h.append('extern const Se_Info inst_semeval;')
    h.append('extern const Rlock_InfoData inst_rl;')
    for name in locks:
        h.append(f'extern const Rlock_Resource* const {name};')
    h.append('')
    for x in codes:
        h.append(f"extern const Se_FcodeBodyS* const FCOD_{x['name']};")
    return '\n'.join(h) + '\n', '\n'.join(c) + '\n'


def unbound_records(codes):
    """(code, what is missing) for every record the evaluator reports unbound when evaluated."""
    out = []
    for x in codes:
        missing = []
        if x['cmd'] != '-' and not x['wrapper']:
            missing.append('command wrapper' if x['cmd'] == 'wrapper' else 'node wrapper')
        if x['qry'] == 'wrapper' and not x['qwrapper']:
            missing.append('query wrapper')
        if missing:
            out.append((x, missing))
    return out


def table_lines(path):
    """The lines of an optional table source without their comments (none when it is absent)."""
    if path is None or not os.path.exists(path):
        return
    with open(path, encoding='ascii') as f:
        for raw in f:
            yield raw.split('#', 1)[0]


def command_paths(path):
    """FCOD_ name -> ['<header> (<forms>)', ...] from the command tree's source."""
    paths = {}
    for line in table_lines(path):
        cols = [c.strip() for c in line.strip().split('|')]
        if len(cols) < 3 or not cols[2].startswith('FCOD_'):
            continue
        header = cols[0]
        if header.startswith('common '):
            header = '*' + header.split()[1]
        paths.setdefault(cols[2][5:], []).append(f'{header} ({cols[1]})')
    return paths


def panel_functions(path):
    """Function-code name -> active-function names of the front-panel description."""
    funcs = {}
    for line in table_lines(path):
        w = line.split()
        if len(w) >= 3 and w[0] == 'afun':
            funcs.setdefault(w[2], []).append(w[1])
    return funcs


def list_unbound(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    tbl = argv[0]
    commands = argv[1] if len(argv) > 1 else os.path.join(here, '..', 'commands', 'commands.tbl')
    fpanel = argv[2] if len(argv) > 2 else os.path.join(here, '..', 'fpanel', 'fpanel.tbl')
    codes, _, _ = parse(tbl)
    paths, funcs = command_paths(commands), panel_functions(fpanel)
    rows = unbound_records(codes)
    for x, missing in rows:
        scpi = '; '.join(paths.get(x['name'], [])) or '-'
        panel = ', '.join(funcs.get(x['name'], [])) or '-'
        print(f"{x['num']:<4} {x['name']:<44} missing: {' and '.join(missing)}; "
              f"scpi: {scpi}; front panel: {panel}")
    print(f'{len(rows)} unbound records of {len(codes)}')
    return 0


def main(argv):
    if len(argv) >= 2 and argv[1] == '--list-unbound':
        if len(argv) not in (3, 4, 5):
            print(__doc__, file=sys.stderr)
            return 2
        try:
            return list_unbound(argv[2:])
        except TableError as e:
            print(f'gen_fcodes: {e}', file=sys.stderr)
            return 1
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        codes, locks, eom = parse(argv[1])
        _, _, blocks, _ = gen_params.parse(argv[2])
        gen_params.place(blocks)
        parms = {p['name']: p for b in blocks for p in b['parms']}
        header, source = generate(codes, locks, eom, parms, argv[5])
    except (TableError, gen_params.TableError) as e:
        print(f'gen_fcodes: {e}', file=sys.stderr)
        return 1
    for path, text in ((argv[3], header), (argv[4], source)):
        with open(path, 'w', encoding='ascii') as f:
            f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
