#!/usr/bin/env python3
"""Generate function-code wrappers and their handlers' declarations from wrapper tables.

usage: gen_wrappers.py PARAMS_TBL OUT_DIR BASE INCLUDE_DIR TABLE...

Writes OUT_DIR/BASE.h (wrapper and instance-table callback declarations), BASE_handlers.h
(handler declarations), BASE.cpp (the wrappers) and BASE.lst (one line per wrapper: its name and
the function-code records that name it). INCLUDE_DIR is how sources include OUT_DIR
("generated/wrappers"). Refuses (exit 1, message on stderr) a table it cannot read exactly.

A table has one row per wrapper, in the columns of the wrapper tables:

    W_<handler> | <handler>(<argument>, ...)[ -> bool][; answers hap_OK] | <FCOD_ record>, ... | none
    W_<name> | step operation: <function>(<argument>, ...) | <FCOD_ record>, ...

An argument is one of
    sfx  is  hr  scpi  latch  hw  lan  fop         suffixes, handle-group entries, the request
    pN:<tag>   &pN:<tag>   &pN:block               value (address) of parsed parameter N
    recN   kN                                      parameter N's record; its kind (9 if not given)
    stored:<tag>                                   the value this node evaluation stored (its
                                                   first parameter), for shared scratch parameters
    out[N]:<tag>   out(N):<tag>   blk[N]   blk(N)  member (block) of result record N (1 if omitted)
    IST_x[sfx]   IST_x                             state value at the suffixes' element / element 0
    <number>[:<tag>]                               a constant (i32, or f64 with a point)
with <tag> one of the value tags below. "; answers hap_OK" marks a handler that returns nothing (or, after
"-> bool", a truth the wrapper drops).

A step operation is the step and knob action of a parameter node: it takes the evaluator's set
request (Se_SetPdb*) alone, reads its state values through the request's state handle (the
element from the request's suffixes) and returns its function's code. Its arguments are
    request   the set request
    is        the state handle of the request's evaluation
    IST_x[sfx]   IST_x   <number>[:<tag>]    as above

A family of like rows is one pattern row with a fourth column naming its members; every
combination of the variables' values is one row:

    W_stat_<r>_even_q | stat_<r>_even_q(hr, out:u16) | FCOD_stat_<r>_even | r = oper, ques

Other lines:
    instance <table> [<table>...] <version>        version/default callbacks of instance tables
Text after '#' is a comment; backticks are ignored, so rows can be pasted and then typed.
"""
import itertools
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'params'))
import gen_params  # noqa: E402

# value tag -> C type of the value (the member's own type)
TAGS = {
    'bool': 'uint8_t', 'enum': 'int32_t', 'step': 'int16_t',
    'i8': 'int8_t', 'u8': 'uint8_t', 'i16': 'int16_t', 'u16': 'uint16_t',
    'i32': 'int32_t', 'u32': 'uint32_t', 'f32': 'float',
    'i64': 'int64_t', 'u64': 'uint64_t', 'f64': 'double',
    'text': 'const char*',
}
# state types a wrapper reads -> (C type of the local, type code)
STATE_TYPES = {
    'i8': ('int8_t', 0), 'i16': ('int16_t', 1), 'i32': ('int32_t', 2),
    'u8': ('uint8_t', 4), 'u16': ('uint16_t', 5), 'u32': ('uint32_t', 6),
    'f32': ('float', 9), 'f64': ('double', 10), 'bool': ('uint8_t', 13), 'enum': ('int32_t', 14),
}
# fixed tokens -> (C type, expression)
FIXED = {
    'sfx': ('const Nox_IntAlignStruct*', 'wrap_sfx(fop)'),
    'is': ('Is_Handle*', 'is'),
    'hr': ('HrScpiHandle*', 'wrap_group<HrScpiHandle>(group, WRAP_GROUP_HR)'),
    'scpi': ('Scpi_Handle*', 'wrap_group<Scpi_Handle>(group, WRAP_GROUP_SCPI)'),
    'latch': ('LatchManager*', 'wrap_group<LatchManager>(group, WRAP_GROUP_LATCH)'),
    'hw': ('HardwareManager*', 'wrap_group<HardwareManager>(group, WRAP_GROUP_HW)'),
    'lan': ('LanManager*', 'wrap_group<LanManager>(group, WRAP_GROUP_LAN)'),
    'fop': ('const Se_Fop*', 'fop'),
}
INT_RANGES = {
    'bool': (0, 1), 'enum': (-2**31, 2**31 - 1), 'step': (-2**15, 2**15 - 1),
    'i8': (-2**7, 2**7 - 1), 'u8': (0, 2**8 - 1), 'i16': (-2**15, 2**15 - 1),
    'u16': (0, 2**16 - 1), 'i32': (-2**31, 2**31 - 1), 'u32': (0, 2**32 - 1),
    'i64': (-2**63, 2**63 - 1), 'u64': (0, 2**64 - 1),
}
MAX_PARM = 32
IDENT = r'[A-Za-z_]\w*'


class TableError(Exception):
    pass


def split_args(text):
    """Split on commas outside parentheses and brackets."""
    args, depth, cur = [], 0, ''
    for ch in text:
        if ch in '([':
            depth += 1
        elif ch in ')]':
            depth -= 1
            if depth < 0:
                raise TableError('unbalanced brackets in the handler call')
        if ch == ',' and depth == 0:
            args.append(cur.strip())
            cur = ''
        else:
            cur += ch
    if depth:
        raise TableError('unbalanced brackets in the handler call')
    if cur.strip():
        args.append(cur.strip())
    elif args:
        raise TableError('empty argument')
    return args


def parm_number(text):
    n = int(text)
    if not 1 <= n <= MAX_PARM:
        raise TableError(f'parameter or result number {n} outside 1..{MAX_PARM}')
    return n


def parse_arg(text, params):
    """One argument token -> dict(kind, ctype, ...)."""
    tag = None
    m = re.fullmatch(r'(.+?):(\w+)', text)
    if m:
        text, tag = m[1].strip(), m[2]
    if text in FIXED:
        if tag:
            raise TableError(f'{text} takes no type')
        return dict(kind='fixed', ctype=FIXED[text][0], expr=FIXED[text][1])
    if text == 'stored':
        if tag is None or tag not in TAGS or tag == 'text':
            raise TableError('stored needs a value type (stored:enum, ...)')
        return dict(kind='fixed', ctype=TAGS[tag],
                    expr=f'*static_cast<const {TAGS[tag]}*>(se_storedValue())')
    m = re.fullmatch(r'(&?)p(\d+)', text)
    if m:
        n = parm_number(m[2])
        if m[1] and tag == 'block':
            return dict(kind='parmblock', n=n, ctype='Nox_Block*')
        if tag is None:
            raise TableError(f'{text} needs a value type ({text}:f64, ...)')
        if tag not in TAGS:
            raise TableError(f'unknown value type {tag}')
        if m[1]:
            return dict(kind='fixed', ctype=TAGS[tag] + '*',
                        expr=f'wrap_{tag}Ptr(wrap_parm(fop, {n}))')
        return dict(kind='fixed', ctype=TAGS[tag], expr=f'wrap_{tag}(wrap_parm(fop, {n}))')
    m = re.fullmatch(r'(rec|k)(\d+)', text)
    if m:
        if tag:
            raise TableError(f'{text} takes no type')
        n = parm_number(m[2])
        if m[1] == 'rec':
            return dict(kind='fixed', ctype='Scpi_ParmValue*', expr=f'wrap_parm(fop, {n})')
        return dict(kind='fixed', ctype='Se_DataType', expr=f'wrap_kind(fop, {n})')
    m = re.fullmatch(r'(out|blk)(?:(\d+)|\((\d+)\))?', text)
    if m:
        n = parm_number(m[2] or m[3] or '1')
        if m[1] == 'blk':
            if tag:
                raise TableError(f'{text} takes no type')
            return dict(kind='resultblock', n=n, ctype='Nox_Block*')
        if tag is None:
            raise TableError(f'{text} needs a value type ({text}:f64, ...)')
        if tag not in TAGS:
            raise TableError(f'unknown value type {tag}')
        return dict(kind='fixed', ctype=TAGS[tag] + '*',
                    expr=f'wrap_{tag}Ptr(wrap_result(results, {n}))')
    m = re.fullmatch(r'(IST_\w+)(\[sfx\])?', text)
    if m:
        if tag:
            raise TableError(f'{text}: the type of a state value is the parameter\'s own')
        p = params.get(m[1])
        if p is None:
            raise TableError(f'{m[1]} is not in the parameter table')
        if p['tname'] not in STATE_TYPES:
            raise TableError(f'{m[1]} is of type {p["tname"]}, which a wrapper does not read')
        ctype, code = STATE_TYPES[p['tname']]
        return dict(kind='state', ctype=ctype, code=code, parm=m[1], indexed=bool(m[2]))
    m = re.fullmatch(r'-?(?:0x[0-9A-Fa-f]+|\d+)(\.\d*(?:[eE][-+]?\d+)?)?', text)
    if m:
        if tag is None:
            tag = 'f64' if m[1] else 'i32'
        if tag not in TAGS or tag == 'text':
            raise TableError(f'a constant cannot be of type {tag}')
        if m[1] and tag not in ('f32', 'f64'):
            raise TableError(f'{text} is not an integer constant')
        if tag in INT_RANGES and not m[1]:
            lo, hi = INT_RANGES[tag]
            if not lo <= int(text, 0) <= hi:
                raise TableError(f'{text} does not fit {tag}')
        return dict(kind='fixed', ctype=TAGS[tag], expr=f'{TAGS[tag]}({text})')
    raise TableError(f'unknown argument {text!r}')


def expand(cells, subst, where):
    """The rows of a pattern row (itself when it has no variables)."""
    names = set(re.findall(r'<(\w+)>', ' '.join(cells)))
    values = {}
    for part in filter(None, (s.strip() for s in subst.split(';'))):
        m = re.fullmatch(r'(\w+)\s*=\s*(.+)', part)
        if not m:
            raise TableError(f'{where}: bad member list {part!r}')
        members = [v.strip() for v in m[2].split(',')]
        if not all(re.fullmatch(r'\w+', v) for v in members) or len(set(members)) != len(members):
            raise TableError(f'{where}: bad or repeated members of <{m[1]}>')
        if m[1] in values:
            raise TableError(f'{where}: <{m[1]}> given twice')
        values[m[1]] = members
    if names != set(values):
        raise TableError(f'{where}: pattern variables {sorted(names)} but members for '
                         f'{sorted(values)}')
    order = sorted(values)
    rows = []
    for combo in itertools.product(*(values[k] for k in order)):
        row = list(cells)
        for k, v in zip(order, combo):
            row = [c.replace(f'<{k}>', v) for c in row]
        rows.append(row)
    return rows


def parse_row(cells, params):
    wrapper, call, fcodes = cells
    if not re.fullmatch(r'W_\w+', wrapper):
        raise TableError(f'bad wrapper name {wrapper!r}')
    step = re.fullmatch(r'step operation:\s*(.*)', call)
    if step:
        return parse_step_row(wrapper, step[1], fcodes, params)
    if call.startswith('step operation'):
        raise TableError('a step operation is written "step operation: <function>(...)"')
    m = re.fullmatch(rf'({IDENT})\s*\((.*)\)\s*(->\s*bool\s*)?(;\s*answers\s+hap_OK)?',
                     call)
    if not m:
        raise TableError(f'bad handler call {call!r}')
    handler, args, returns_bool, void = m[1], m[2], bool(m[3]), bool(m[4])
    if returns_bool and not void:
        raise TableError('a handler returning bool is called by a wrapper that answers hap_OK')
    if wrapper != 'W_' + handler:
        raise TableError(f'{wrapper} must be named W_{handler}')
    parsed = [parse_arg(a, params) for a in split_args(args)]
    records = [] if fcodes == 'none' else parse_records(fcodes)
    return dict(wrapper=wrapper, handler=handler, args=parsed, void=void, records=records,
                step=False, ret='bool' if returns_bool else None)


CONST_RE = r'-?(?:0x[0-9A-Fa-f]+|\d+)(?:\.\d*(?:[eE][-+]?\d+)?)?(?::\w+)?'
STEP_FIXED = {
    'request': ('Se_SetPdb*', 'request'),
    'is': ('Is_Handle*', 'wrap_contextState(request)'),
}


def parse_records(fcodes):
    records = []
    for entry in (e.strip() for e in fcodes.split(',')):
        mm = re.fullmatch(r'((?:FCOD|AFUN)_\w+)(?:\s*\([^()]*\))?', entry)
        if not mm:
            raise TableError(f'bad function-code record {entry!r}')
        records.append(mm[1])
    return records


def parse_step_row(wrapper, call, fcodes, params):
    m = re.fullmatch(rf'({IDENT})\s*\((.*)\)', call)
    if not m:
        raise TableError(f'bad step operation {call!r}: its function returns a happening code')
    handler = m[1]
    args = []
    for a in split_args(m[2]):
        if a in STEP_FIXED:
            args.append(dict(kind='fixed', ctype=STEP_FIXED[a][0], expr=STEP_FIXED[a][1]))
            continue
        parsed = parse_arg(a, params)
        if parsed['kind'] != 'state' and not re.fullmatch(CONST_RE, a):
            raise TableError(f'a step operation takes request, is, state values and constants, '
                             f'not {a!r}')
        args.append(parsed)
    if fcodes == 'none' or not fcodes:
        raise TableError('a step operation names the records whose step it is')
    return dict(wrapper=wrapper, handler=handler, args=args, void=False,
                records=parse_records(fcodes), step=True)


def parse(path, params):
    rows, instances = [], []
    with open(path, encoding='ascii') as f:
        lines = f.readlines()
    for lineno, raw in enumerate(lines, 1):
        line = raw.split('#', 1)[0].replace('`', '').strip()
        if not line:
            continue
        where = f'{path}:{lineno}'
        try:
            if line.startswith('instance'):
                m = re.fullmatch(r'instance((?:\s+\w+)+)\s+(\d+)', line)
                if not m:
                    raise TableError('bad instance line')
                tables = m[1].split()
                instances.append(dict(tables=tables, version=int(m[2]), where=where))
                continue
            cells = [c.strip() for c in line.strip('|').split('|')]
            if len(cells) not in (3, 4):
                raise TableError(f'{len(cells)} columns, expected 3 (or 4 for a pattern)')
            subst = cells[3] if len(cells) == 4 else ''
            for cells3 in expand(cells[:3], subst, where):
                row = parse_row(cells3, params)
                row['where'] = where
                rows.append(row)
        except (TableError, ValueError) as e:
            raise TableError(f'{where}: {e}') from None
    return rows, instances


def check(rows, instances):
    # A wrapper is named after its handler, so one wrapper per name is one declaration per handler.
    seen = {}
    for r in rows:
        if r['wrapper'] in seen:
            raise TableError(f"{r['where']}: {r['wrapper']} already given at {seen[r['wrapper']]}")
        seen[r['wrapper']] = r['where']
    tables = {}
    for i in instances:
        for t in i['tables']:
            if t in tables:
                raise TableError(f"{i['where']}: {t} already given at {tables[t]}")
            tables[t] = i['where']


SIGNATURE = ('Is_Handle* is, void** group, const Se_Fop* fop, Scpi_ParmValue** results')


def state_reads(r, state, suffixes):
    """The lines that read a row's state values into locals s0, s1, ... through the handle
    expression `state`: one locked read, or every read under one hold of the lock."""
    out = []
    reads = [a for a in r['args'] if a['kind'] == 'state']
    indexed = []
    for i, a in enumerate(reads):
        a['local'] = f's{i}'
        if a['indexed']:
            a['element'] = f'e{i}'
            indexed.append(a)
            out.append(f"  const int32_t e{i} = {state}->indexFromSuffixes({state}, {a['parm']}, "
                       f'{suffixes});')
        else:
            a['element'] = '0'
    if indexed:
        cond = ' || '.join(f"{a['element']} < 0" for a in indexed)
        out.append(f'  if ({cond}) return hap_subopOutOfRange;')
    for a in reads:
        out.append(f"  {a['ctype']} {a['local']}{{}};")
    if len(reads) == 1:
        a = reads[0]
        out.append(f"  {state}->lockedGet({state}, {a['parm']}, &{a['local']}, {a['element']}, "
                   f"{a['code']});")
    elif reads:
        out.append(f'  {state}->lock({state});')
        for a in reads:
            out.append(f"  {state}->get({state}, {a['parm']}, &{a['local']}, {a['element']}, "
                       f"{a['code']});")
        out.append(f'  {state}->unlock({state});')
    return out


def step_body(r):
    out = [f"HapCode {r['wrapper']}(Se_SetPdb* request) {{"]
    if any(a['kind'] == 'state' for a in r['args']):
        out.append('  Is_Handle* const rs = request->is;')
    out.extend(state_reads(r, 'rs', 'wrap_stepSuffixes(request)'))
    exprs = [a['local'] if a['kind'] == 'state' else a['expr'] for a in r['args']]
    out.append(f"  return {r['handler']}({', '.join(exprs)});")
    out.append('}')
    return out


def wrapper_body(r):
    if r['step']:
        return step_body(r)
    out = [f"HapCode {r['wrapper']}([[maybe_unused]] Is_Handle* is, [[maybe_unused]] void** group,",
           '    [[maybe_unused]] const Se_Fop* fop, [[maybe_unused]] Scpi_ParmValue** results) {']
    out.extend(state_reads(r, 'is', 'wrap_suffixes(fop)'))
    exprs, after = [], []
    for i, a in enumerate(r['args']):
        if a['kind'] == 'fixed':
            exprs.append(a['expr'])
        elif a['kind'] == 'state':
            exprs.append(a['local'])
        elif a['kind'] == 'parmblock':
            out.append(f"  Nox_Block b{i} = wrap_block(wrap_parm(fop, {a['n']}));")
            exprs.append(f'&b{i}')
        elif a['kind'] == 'resultblock':
            out.append(f"  Nox_Block b{i} = wrap_block(wrap_result(results, {a['n']}));")
            exprs.append(f'&b{i}')
            after.append(f"  wrap_storeBlock(wrap_result(results, {a['n']}), b{i});")
    call = f"{r['handler']}({', '.join(exprs)})"
    if r['void']:
        out.append(f'  {call};')
        out.extend(after)
        out.append('  return hap_OK;')
    elif after:
        out.append(f'  const HapCode rc = {call};')
        out.extend(after)
        out.append('  return rc;')
    else:
        out.append(f'  return {call};')
    out.append('}')
    return out


def generate(rows, instances, base, include_dir):
    check(rows, instances)
    inc = f'{include_dir}/{base}' if include_dir else base
    h = ['// Generated by gen_wrappers.py from the wrapper tables. Do not edit.',
         '#pragma once',
         '#include "generated/wrappers/wrap_support.h"', '']
    for r in rows:
        h.append(f"HapCode {r['wrapper']}({'Se_SetPdb* request' if r['step'] else SIGNATURE});")
    if instances:
        h.append('')
        h.append('// Instance-table callbacks: the version the table was generated for, and the')
        h.append('// default operation, which answers hap_fail.')
    for i in instances:
        t = i['tables'][0]
        h.append(f'int {t}_version(const void* table);')
        h.append(f'HapCode {t}_default(const void* table);')
    h.append('')

    d = ['// Generated by gen_wrappers.py from the wrapper tables. Do not edit.',
         '// The handlers that the generated wrappers call.',
         '#pragma once',
         '#include "generated/wrappers/wrap_support.h"', '',
         'struct HrScpiHandle;', 'struct Scpi_Handle;', 'class LatchManager;',
         'class HardwareManager;', 'class LanManager;', '']
    for r in rows:
        ret = r.get('ret') or ('void' if r['void'] else 'HapCode')
        d.append(f"{ret} {r['handler']}({', '.join(a['ctype'] for a in r['args'])});")
    d.append('')

    c = ['// Generated by gen_wrappers.py from the wrapper tables. Do not edit.',
         f'#include "{inc}.h"', f'#include "{inc}_handlers.h"']
    params = sorted({a['parm'] for r in rows for a in r['args'] if a['kind'] == 'state'})
    if params:
        c.append('#include "generated/params/istate_params.h"')
    c.append('')
    for r in rows:
        c.extend(wrapper_body(r))
        c.append('')
    for i in instances:
        t = i['tables'][0]
        c.append(f"int {t}_version(const void*) {{ return {i['version']}; }}")
        c.append(f'HapCode {t}_default(const void*) {{ return hap_fail; }}')
    lst = [' '.join([r['wrapper']] + r['records']) for r in rows]
    return '\n'.join(h), '\n'.join(d), '\n'.join(c) + '\n', '\n'.join(lst) + '\n'


def load_params(path):
    _, _, blocks, _ = gen_params.parse(path)
    return {p['name']: p for b in blocks for p in b['parms']}


def write(path, text):
    try:
        with open(path, encoding='ascii') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w', encoding='ascii') as f:
        f.write(text)


def main(argv):
    if len(argv) < 6:
        print(__doc__, file=sys.stderr)
        return 2
    params_path, out_dir, base, include_dir, tables = argv[1], argv[2], argv[3], argv[4], argv[5:]
    try:
        params = load_params(params_path)
        rows, instances = [], []
        for t in tables:
            r, i = parse(t, params)
            rows.extend(r)
            instances.extend(i)
        texts = generate(rows, instances, base, include_dir)
    except (TableError, gen_params.TableError, OSError) as e:
        print(f'gen_wrappers.py: {e}', file=sys.stderr)
        return 1
    os.makedirs(out_dir, exist_ok=True)
    for suffix, text in zip(('.h', '_handlers.h', '.cpp', '.lst'), texts):
        write(os.path.join(out_dir, base + suffix), text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
