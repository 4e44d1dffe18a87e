#!/usr/bin/env python3
"""Generate the two SCPI command trees from commands.tbl.

usage: gen_commands.py commands.tbl fcodes.tbl out.h out.cpp include-name-of-out.h
       gen_commands.py --check commands.tbl fcodes.tbl

Builds the instrument tree (inst_scpi_root, 21 root keywords, 716 paths) and the common-command
tree (inst_ieee_common_root, 16 entries) in the parser's record format: one node per level, its
entries {element, keyword} sorted by long form, every element pointing at its FCOD_ record.
Refuses (exit 1, message on stderr) a malformed line, wrong counts, an unknown function code,
an element given two different forms or function codes, a node with two default entries, a
node in which some spelling of a keyword would not be found by the parser's keyword search, or a
response kind written in a row that reads another member of the value record than the query's
wrapper fills (an enumeration answer over a boolean result, say).

Descriptors derived from the parameter table (../params/params.tbl, through the function-code
records of fcodes.tbl): a node command of one position on a bool, integer, float or string
parameter takes one parameter of that parameter's kind (numbers also MIN and MAX when the
parameter has _min/_max companions, DEF always, UP and DOWN where the record has a step); its
generic query answers one response of the parameter's type (NR1 for integers, NR3 for floats, 0/1
for booleans, a quoted string), and a query position accepts MIN and MAX. No unit suffixes are
derived.

Descriptors derived from the wrapper tables (every table of ../wrappers): a
wrapper-form command or query whose bound wrapper takes parsed parameter N as a typed value
(pN:<tag>) has a mandatory position N of that kind (integers, floats, booleans, text); a
wrapper-form query whose bound wrapper fills result records (out(N):<tag>, blk(N)) answers one
response per record in order: integers NR1, floats NR3, booleans 0/1, text quoted, blocks as
arbitrary ASCII.

Descriptors written in a row (a fourth column, notation below at parse_desc) take the place of
the derived ones for the forms they describe: positions with their kinds, character words,
enumeration mnemonics in value order, unit tables and block builders, and the response elements
with their kinds or formatters (those of other libraries are declared by name; "<n>" is the
path's window suffix).

Pattern rows count as the rows they stand for. Provisional, until the handlers' parameters and
results are written into the wrapper tables or the rows:
every other parameter position (unbound wrappers, positions a wrapper takes as records or kinds,
enumerations, whose mnemonics the parameter table does not hold) accepts every kind of program
data and may be left out, and queries without bound result records have no response descriptors
(the evaluator refuses them rather than run without result slots).
"""
import os
import re
import sys

_here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(_here, '..', 'fcodes'))
sys.path.insert(0, os.path.join(_here, '..', 'params'))
sys.path.insert(0, os.path.join(_here, '..', 'wrappers'))
import gen_fcodes  # noqa: E402  (the function-code table's own parser)
import gen_params  # noqa: E402
import gen_wrappers  # noqa: E402  (pattern rows expand as the wrapper generator expands them)

EXPECTED_PATHS = 716
EXPECTED_ROOTS = 21
EXPECTED_COMMON = 16


class TableError(Exception):
    pass


# ---- the table ----------------------------------------------------------------------------

FORMS_RE = re.compile(r'^(cmd (\d+))?(, )?(qry (\d+))?$')
ALT_RE = re.compile(r'^([A-Za-z][A-Za-z0-9_]*?)(\[(\d)\])?(\{([0-9]+(?:,[0-9]+)*|any)\}(!)?)?$')


def parse_forms(text, where):
    m = FORMS_RE.match(text)
    if not m or not (m[1] or m[4]) or (m[1] and m[4] and not m[3]) or (m[3] and not (m[1] and m[4])):
        raise TableError(f'{where}: bad forms "{text}" (cmd k, qry k or both)')
    return (int(m[2]) if m[1] else None, int(m[5]) if m[4] else None)


class Alt:
    """One keyword of a header part: its name, a bracketed digit, its suffix values."""

    def __init__(self, text, where):
        # BOARd(2): the keyword BOARd2 whose name digit is also its element's header suffix;
        # MEDium<2>: the keyword MEDium, whose element passes the header suffix 2
        d = re.fullmatch(r'([A-Za-z][A-Za-z0-9_]*[A-Za-z_])\((\d)\)', text)
        f = re.fullmatch(r'([A-Za-z][A-Za-z0-9_]*[A-Za-z_])<(\d)>', text)
        self.digit_suffix = int(d[2]) if d else int(f[2]) if f else None
        if d:
            text = d[1] + d[2]
        elif f:
            text = f[1]
        m = ALT_RE.match(text)
        if not m:
            raise TableError(f'{where}: bad keyword "{text}"')
        self.name = m[1]                    # as written, mixed case (UPD2ate, AVERage2)
        self.optional_digit = m[3]          # LOSS[1]: the digit may be left out
        self.any = m[5] == 'any'
        self.values = None                  # None: no suffix; else the list of values
        if m[5] and not self.any:
            vals = [int(v) for v in m[5].split(',')]
            if vals != sorted(set(vals)) or min(vals) < 0 or max(vals) > 65535:
                raise TableError(f'{where}: bad suffix list in "{text}"')
            self.values = vals
        self.must_write = bool(m[6])
        if self.must_write and not self.values:
            raise TableError(f'{where}: "!" needs a suffix list in "{text}"')
        up = self.name.upper()
        short = re.match(r'[A-Z0-9_]*', self.name)[0]
        if not short or not up.startswith(short):
            raise TableError(f'{where}: "{text}" has no short form')
        digit = re.search(r'[0-9]+$', up)
        if digit and short != up:
            short += digit[0]          # AVERage2: AVER2 and AVERAGE2
        self.short, self.long = short, up
        self.name_digit = digit[0] if digit else self.optional_digit
        # letters of the name without a trailing digit: the name family in its node
        self.stem_short = short.rstrip('0123456789') if digit else short
        self.stem_long = up.rstrip('0123456789') if digit else up


class Part:
    """One ':'-separated part of a path: [default] and one or more "or" keywords."""

    def __init__(self, text, where):
        self.default = text.startswith('[') and text.endswith(']') and not re.fullmatch(
            r'[^\[]*\[\d\]', text)
        inner = text[1:-1] if self.default else text
        self.alts = [Alt(a, where) for a in inner.split(' or ')]
        self.key = ' or '.join(a.name + (f'[{a.optional_digit}]' if a.optional_digit else '')
                               for a in self.alts)
        digits = [a.digit_suffix for a in self.alts if a.digit_suffix is not None]
        self.digit_suffix = digits[0] if digits else None
        if digits and len(self.alts) > 1:
            raise TableError(f'{where}: a name-digit suffix on an "or" keyword')
        vals = [a.values for a in self.alts if a.values is not None]
        self.values = vals[0] if vals else None
        self.any = any(a.any for a in self.alts)
        self.must_write = any(a.must_write for a in self.alts)
        if len(self.alts) > 1 and (self.values or self.any):
            raise TableError(f'{where}: suffixes on an "or" keyword')


def parse_table(path):
    rows, common = [], []
    with open(path, encoding='ascii') as f:
        for lineno, raw in enumerate(f, 1):
            line = raw.split('#', 1)[0].rstrip()
            if not line.strip():
                continue
            where = f'{path}:{lineno}'
            cells = [c.strip() for c in line.split('|')]
            if len(cells) not in (3, 4) or not all(cells):
                raise TableError(f'{where}: a line is "path | forms | function code '
                                 f'[| descriptors]"')
            head, forms, fcode = cells[:3]
            desc = parse_desc(cells[3], where) if len(cells) == 4 else None
            if not re.fullmatch(r'FCOD_\w+', fcode):
                raise TableError(f'{where}: bad function code "{fcode}"')
            cmd, qry = parse_forms(forms, where)
            if head.startswith('common '):
                name = head[len('common '):].strip()
                if not re.fullmatch(r'_?[A-Z]+', name):
                    raise TableError(f'{where}: bad common command "{name}"')
                if desc is not None:
                    raise TableError(f'{where}: common commands take no descriptors')
                common.append(dict(name=name, cmd=cmd, qry=qry, fcode=fcode, where=where))
                continue
            parts = [Part(p, where) for p in head.split(':')]
            if desc is not None:
                check_desc(desc, cmd, qry, where)
            rows.append(dict(text=head, parts=parts, cmd=cmd, qry=qry, fcode=fcode, where=where,
                             desc=desc))
    return rows, common


# ---- descriptors written in a row ----------------------------------------------------------
#
# A fourth column holds what a path's own row says of its positions and responses, items
# separated by ";":
#     cmd <position>, ...     the command form's positions
#     qry <position>, ...     the query form's positions
#     resp <element>, ...     the query's response elements
# Entries are separated by a comma and a blank. A position is [?]<kind>[/<WORD>,...][@<unit table>]: "?" lets it be left out; the kinds are the
# number types (f64, i32, u16, ...), bool, str, word (a mnemonic taken as text, written bare
# or quoted), chanlist (a channel list, built as expression
# text by scpi_buildPlendChannelListEntry), block(<builder>) (a definite-length block read by
# that builder), enum(<Mnemonic>, ...), whose mnemonics stand in
# value order from 0, and onoff(OFF,ON,...), an enumeration that also takes a number as a boolean
# does (0 is OFF, any other ON) (<Mnemonic>=<a>..<b> stands for the values a to b; the upper-case letters of
# a mnemonic are its short form); the words are MIN, MAX, DEF, UP and DOWN. A response element
# is <formatter>[@<unit table>], a kind (a number type: NR1 or NR3; bool: 0/1; str: quoted;
# block: arbitrary ASCII), or enum: the short form of the row's enumeration. "<n>" in a
# unit table or a formatter's name is the path's first numeric suffix.

POS_RE = re.compile(r'^(\?)?(\w+)(?:\(([^()]*)\))?(?:/([A-Z,]+))?(?:@(\w*<n>\w*|\w+))?$')
RESP_RE = re.compile(r'^(\w*<n>\w*|\w+)(?:@(\w*<n>\w*|\w+))?$')
MNEM_RE = re.compile(r'^([A-Za-z][A-Za-z0-9_]*)(?:=(\d+)\.\.(\d+))?$')


def parse_mnemonic(text, where):
    m = MNEM_RE.match(text)
    if not m:
        raise TableError(f'{where}: bad mnemonic "{text}"')
    name = m[1]
    short = re.match(r'[A-Z0-9_]*', name)[0]
    if not short:
        raise TableError(f'{where}: mnemonic "{name}" has no short form')
    lo = int(m[2]) if m[2] else None
    hi = int(m[3]) if m[3] else None
    if lo is not None and hi < lo:
        raise TableError(f'{where}: empty value range in "{text}"')
    return dict(short=short, rest=name.upper()[len(short):], lo=lo, hi=hi)


def parse_position(text, where):
    m = POS_RE.match(text)
    if not m:
        raise TableError(f'{where}: bad position "{text}"')
    kind = m[2]
    pos = dict(opt=bool(m[1]), kind=kind, words=m[4].split(',') if m[4] else [], units=m[5],
               enum=None)
    if kind in ('enum', 'onoff'):
        if not m[3]:
            raise TableError(f'{where}: {kind} needs its mnemonics')
        mnems, value = [], 0
        for t in (x.strip() for x in m[3].split(',')):
            mn = parse_mnemonic(t, where)
            if mn['lo'] is None:
                mn['lo'] = mn['hi'] = value
            elif mn['lo'] != value:
                raise TableError(f'{where}: "{t}" does not follow the value order')
            value = mn['hi'] + 1
            mnems.append(mn)
        pos['enum'] = mnems
        if kind == 'onoff' and [mn['short'] + mn['rest'] for mn in mnems[:2]] != ['OFF', 'ON']:
            raise TableError(f'{where}: onoff begins with OFF and ON')
    elif kind == 'block':
        if not m[3] or not re.fullmatch(r'[A-Za-z_]\w*', m[3]):
            raise TableError(f'{where}: block needs its builder')
        pos['builder'] = m[3]
    elif m[3] is not None:
        raise TableError(f'{where}: only enum, onoff and block take a list')
    elif kind not in NUMBER_KINDS and kind not in ('bool', 'str', 'word', 'chanlist'):
        raise TableError(f'{where}: unknown kind "{kind}"')
    for w in pos['words']:
        if w not in CHAR_WORDS or kind not in NUMBER_KINDS:
            raise TableError(f'{where}: word {w} on a {kind} position')
    if pos['units'] and kind not in NUMBER_KINDS:
        raise TableError(f'{where}: a unit table on a {kind} position')
    return pos


def parse_desc(text, where):
    desc = dict(cmd=None, qry=None, resp=None, raw=text)
    for item in filter(None, (i.strip() for i in text.split(';'))):
        head, _, rest = item.partition(' ')
        if head not in desc or head == 'raw' or desc[head] is not None:
            raise TableError(f'{where}: bad or repeated descriptor "{item}"')
        # positions are separated by a comma and a blank; words and mnemonics by a comma only
        entries = [e.strip() for e in re.split(r',\s+', rest.strip())] if rest.strip() else []
        # an enumeration's own commas belong to it
        joined, depth = [], 0
        for e in entries:
            if depth:
                joined[-1] += ',' + e
            else:
                joined.append(e)
            depth += e.count('(') - e.count(')')
        if head == 'resp':
            elems = []
            for e in joined:
                m = RESP_RE.match(e)
                if not m:
                    raise TableError(f'{where}: bad response element "{e}"')
                elems.append(dict(fmt=m[1], units=m[2]))
            desc['resp'] = elems
        else:
            desc[head] = [parse_position(e, where) for e in joined]
    return desc


def desc_enum(desc):
    for form in ('cmd', 'qry'):
        for p in desc[form] or []:
            if p['enum']:
                return p['enum']
    return None


def check_desc(desc, cmd, qry, where):
    if desc['cmd'] is not None and (cmd is None or len(desc['cmd']) != cmd):
        raise TableError(f'{where}: {len(desc["cmd"])} command positions for "cmd {cmd}"')
    if desc['qry'] is not None and (qry is None or len(desc['qry']) != qry):
        raise TableError(f'{where}: {len(desc["qry"])} query positions for "qry {qry}"')
    if desc['resp'] is not None and qry is None:
        raise TableError(f'{where}: responses without a query form')
    if any(e['fmt'] == 'enum' for e in desc['resp'] or []) and desc_enum(desc) is None:
        raise TableError(f'{where}: an enum response needs an enumeration position')


def read_fcodes(path):
    names = set()
    with open(path, encoding='ascii') as f:
        for raw in f:
            w = raw.split('#', 1)[0].split()
            if len(w) >= 2 and w[0].isdigit():
                names.add('FCOD_' + w[1])
    return names


# ---- descriptors derived from the parameter table -----------------------------------------

# type -> (decimal builder, character builder, non-decimal builder, response formatter)
NUMBER_KINDS = {
    'i8': ('scpi_buildNoxInt8', 'scpi_buildNoxIntEnum', 'scpi_buildNoxNonD2Int8', 'scpi_formNoxInt8NR1'),
    'i16': ('scpi_buildNoxInt16', 'scpi_buildNoxIntEnum', 'scpi_buildNoxNonD2Int16',
            'scpi_formNoxInt16NR1'),
    'i32': ('scpi_buildNoxInt32', 'scpi_buildNoxIntEnum', 'scpi_buildNoxNonD2Int32',
            'scpi_formNoxInt32NR1'),
    'u8': ('scpi_buildNoxUInt8', 'scpi_buildNoxIntEnum', 'scpi_buildNoxNonD2UInt8',
           'scpi_formNoxUInt8NR1'),
    'u16': ('scpi_buildNoxUInt16', 'scpi_buildNoxIntEnum', 'scpi_buildNoxNonD2UInt16',
            'scpi_formNoxUInt16NR1'),
    'u32': ('scpi_buildNoxUInt32', 'scpi_buildNoxIntEnum', 'scpi_buildNoxNonD2UInt32',
            'scpi_formNoxUInt32NR1'),
    'f32': ('scpi_buildNoxFloat32', 'scpi_buildNoxFloat32Enum', 'scpi_buildNoxNonD2Float32',
            'scpi_formNoxFloat32NR3'),
    'f64': ('scpi_buildNoxFloat64', 'scpi_buildNoxFloat64Enum', 'scpi_buildNoxNonD2Float64',
            'scpi_formNoxFloat64NR3'),
}
CHAR_WORDS = {'MIN': ('MIN', 'IMUM', 'scpi_ceMin'), 'MAX': ('MAX', 'IMUM', 'scpi_ceMax'),
              'DEF': ('DEF', 'AULT', 'scpi_ceDef'), 'UP': ('UP', '', 'scpi_ceUp'),
              'DOWN': ('DOWN', '', 'scpi_ceDown')}


def read_nodes(fcodes_path, params_path):
    """FCOD_ name -> (kind, character words of the command, of the query) for every node
    command whose parameter has a derivable kind; kind is the parameter type."""
    codes, _, _ = gen_fcodes.parse(fcodes_path)
    _, _, blocks, _ = gen_params.parse(params_path)
    gen_params.place(blocks)
    parms = {p['name']: p for b in blocks for p in b['parms']}
    out = {}
    for x in codes:
        if x['cmd'] != 'node':
            continue
        p = parms.get(x['parm'])
        if p is None:
            continue
        t = p['tname']
        comp = gen_fcodes.companions(parms, p, x['limits'])
        limits = bool(comp['min'] and comp['max'])
        if t in NUMBER_KINDS:
            stepped = limits and gen_fcodes.ACTIONS[t][3] is not None
            cmd_words = (['MIN', 'MAX'] if limits else []) + ['DEF'] + (['UP', 'DOWN'] if stepped else [])
            qry_words = ['MIN', 'MAX'] if limits else []
        elif t in ('bool', 'str'):
            cmd_words, qry_words = [], []
        else:
            continue  # enumerations: their mnemonics are not in the parameter table
        out['FCOD_' + x['name']] = dict(kind=t, cmd=cmd_words, qry=qry_words,
                                        generic=x['qry'] == 'generic')
    return out


WRAP_ARG_RE = re.compile(r'^(?:&?p(\d+):(\w+)|(out|blk)(?:(\d+)|\((\d+)\))?(?::(\w+))?)$')
PARM_KINDS = set(NUMBER_KINDS) | {'bool', 'text'}
RESP_KINDS = set(NUMBER_KINDS) | {'bool', 'text', 'block'}
# The wrapper tables, in ../wrappers: the engine's own and the diagnostic library's, then every
# other table of that directory in name order.
WRAPPER_TABLES = ('wrappers.tbl', 'diag.tbl')


def wrapper_tables(directory):
    others = sorted(n for n in os.listdir(directory) if n.endswith('.tbl') and n not in WRAPPER_TABLES)
    return [os.path.join(directory, n) for n in (*WRAPPER_TABLES, *others)]


def read_wrappers(path):
    """W_ name -> dict(parms={N: tag}, results={N: tag}) from a wrapper table's handler calls."""
    out = {}
    with open(path, encoding='ascii') as f:
        for raw in f:
            line = raw.split('#', 1)[0].replace('`', '').strip()
            if not line or line.startswith('instance'):
                continue
            cells = [c.strip() for c in line.strip('|').split('|')]
            if len(cells) == 4:
                try:
                    rows = gen_wrappers.expand(cells[:3], cells[3], path)
                except gen_wrappers.TableError:
                    continue  # the wrapper generator refuses the row itself
            elif len(cells) == 3:
                rows = [cells]
            else:
                continue
            for cells in rows:
                read_wrapper_row(cells, out)
    return out


def read_wrapper_row(cells, out):
    """One wrapper row's typed parameters and results into out."""
    m = re.fullmatch(r'(W_\w+)', cells[0])
    call = re.fullmatch(r'\w+\s*\((.*)\)\s*(;.*)?', cells[1])
    if not m or not call:
        return
    parms, results = {}, {}
    for arg in filter(None, (a.strip() for a in call[1].split(','))):
        a = WRAP_ARG_RE.match(arg)
        if not a:
            continue
        if a[1]:
            parms[int(a[1])] = a[2] if not arg.startswith('&') else None
        elif a[3] == 'blk':
            results[int(a[4] or a[5] or 1)] = 'block'
        else:
            results[int(a[4] or a[5] or 1)] = a[6]
    out[m[1]] = dict(parms=parms, results=results)


def read_bound(fcodes_path, wrappers_path):
    """FCOD_ name -> (command wrapper's signature or None, query wrapper's or None)."""
    codes, _, _ = gen_fcodes.parse(fcodes_path)
    sigs = {}
    for path in ([wrappers_path] if isinstance(wrappers_path, str) else wrappers_path):
        sigs.update(read_wrappers(path))
    return {'FCOD_' + x['name']: (sigs.get(x['wrapper']), sigs.get(x['qwrapper']))
            for x in codes if x['wrapper'] in sigs or x['qwrapper'] in sigs}


class Derived:
    """The derived descriptor records, emitted once each."""

    def __init__(self):
        self.lines = []
        self.done = set()
        self.externs = []        # builders and formatters of the measurement layer, named here
        self.extern_lines = []

    def once(self, name, lines):
        if name not in self.done:
            self.done.add(name)
            self.lines.extend(lines)
        return name

    def chars(self, words):
        name = 'chars_' + '_'.join(w.lower() for w in words)
        mn = ', '.join(c_str(CHAR_WORDS[w][0]) + ' "\\0" ' + c_str(CHAR_WORDS[w][1]) for w in words)
        vals = ', '.join(CHAR_WORDS[w][2] for w in words)
        return self.once(name, [
            f'const char* const {name}_words[] = {{{mn}, ""}};',
            f'const int16_t {name}_values[] = {{{vals}}};',
            f'const Scpi_CharTable {name} = {{{name}_words, {name}_values}};'])

    def builders(self, kind, query):
        name = f'build_{kind}' + ('_q' if query else '')
        if kind in NUMBER_KINDS:
            dec, ch, nond, _ = NUMBER_KINDS[kind]
            row = ['nullptr', 'nullptr', ch, 'nullptr', 'nullptr', 'nullptr'] if query else \
                  [dec, 'nullptr', ch, 'nullptr', nond, 'nullptr']
        elif kind == 'bool':
            row = ['scpi_buildNoxBoolNrf', 'nullptr', 'scpi_buildNoxBoolChar', 'nullptr',
                   'nullptr', 'nullptr']
        elif kind == 'word':
            row = ['nullptr', 'scpi_buildNoxString', 'scpi_buildNoxChar', 'nullptr', 'nullptr',
                   'nullptr']
        else:
            row = ['nullptr', 'scpi_buildNoxString', 'nullptr', 'nullptr', 'nullptr', 'nullptr']
        return self.once(name, [f'const Scpi_Builders {name} = {{{", ".join(row)}}};'])

    def parms(self, kind, words, query):
        """A one-position list, or None when a query position has nothing to take."""
        if query and not words:
            return None
        b = self.builders(kind, query)
        ch = '&' + self.chars(words) if words else 'nullptr'
        tag = '_'.join([kind] + [w.lower() for w in words]) + ('_q' if query else '')
        opt = 1 if query else 0
        return self.once('parms_' + tag, [
            f'const Scpi_ParmDesc parm_{tag} = {{sizeof(Scpi_ParmValue), {opt}, -1, 0, 0, nullptr, '
            f'{ch}, &{b}, nullptr}};',
            f'const Scpi_ParmDesc* const parms_{tag}[] = {{&parm_{tag}, nullptr}};'])

    def positions(self, kinds):
        """A list of mandatory typed positions; None in kinds is a provisional position."""
        tag = '_'.join(k or 'any' for k in kinds)
        items = []
        for k in kinds:
            if k is None:
                items.append('&anyParm')
                continue
            kind = 'str' if k == 'text' else k
            b = self.builders(kind, False)
            self.once(f'parm_{kind}_w', [
                f'const Scpi_ParmDesc parm_{kind}_w = {{sizeof(Scpi_ParmValue), 0, -1, 0, 0, '
                f'nullptr, nullptr, &{b}, nullptr}};'])
            items.append(f'&parm_{kind}_w')
        return self.once('plist_' + tag, [
            f'const Scpi_ParmDesc* const plist_{tag}[] = {{{", ".join(items)}, nullptr}};'])

    def result_list(self, kinds):
        fmts = {'bool': 'scpi_formNoxBoolean', 'text': 'scpi_formNoxStringQuoted',
                'block': 'scpi_formNoxArbAscii'}
        name = 'rlist_' + '_'.join(kinds)
        rows = [f'{{{NUMBER_KINDS[k][3] if k in NUMBER_KINDS else fmts[k]}, '
                f'sizeof(Scpi_ParmValue), 0, nullptr, nullptr, -1, 0, 0, 0}},' for k in kinds]
        return self.once(name, [f'const Scpi_RespDesc {name}[] = {{'] + ['    ' + r for r in rows]
                         + ['    {nullptr, 0, 0, nullptr, nullptr, -1, 0, 0, 0}};'])

    def responses(self, kind):
        fmt = (NUMBER_KINDS[kind][3] if kind in NUMBER_KINDS else
               'scpi_formNoxBoolean' if kind == 'bool' else 'scpi_formNoxStringQuoted')
        name = f'resp_{kind}'
        return self.once(name, [
            f'const Scpi_RespDesc {name}[] = {{{{{fmt}, sizeof(Scpi_ParmValue), 0, nullptr, '
            f'nullptr, -1, 0, 0, 0}},',
            '                                {nullptr, 0, 0, nullptr, nullptr, -1, 0, 0, 0}};'])


    # -- descriptors written in the rows --

    def enum_table(self, mnems):
        words = [(m['short'], m['rest'], v) for m in mnems for v in range(m['lo'], m['hi'] + 1)]
        name = 'enum_' + '_'.join(m['short'].lower() for m in mnems)
        mn = ', '.join(c_str(sh) + ' "\\0" ' + c_str(r) for sh, r, _ in words)
        vals = ', '.join(str(v) for _, _, v in words)
        return self.once(name, [
            f'const char* const {name}_words[] = {{{mn}, ""}};',
            f'const int16_t {name}_values[] = {{{vals}}};',
            f'const Scpi_CharTable {name} = {{{name}_words, {name}_values}};'])

    def extern(self, kind, name):
        framework = {'scpi_formNoxFloat64NR3', 'scpi_formNoxEnum', 'scpi_formNoxBoolean',
                     'scpi_formNoxStringQuoted', 'scpi_formNoxArbAscii'}
        if name in framework:
            return name
        if kind == 'fmt':
            line = f'SCPI_FORMATTER({name})'
        elif kind == 'block':
            line = (f'HapCode {name}(Scpi_Token*, Scpi_OpInfo*, Scpi_ParmValue*, uint8_t, '
                    f'Drvr_Handle*, Scpi_Arena*, uint32_t)')
        else:
            line = f'HapCode {name}(Scpi_OpInfo*, Scpi_ParmValue*, uint8_t, Drvr_Handle*, Scpi_Arena*)'
        line += ';'
        if name not in self.externs:
            self.externs.append(name)
            self.extern_lines.append(line)
        return name

    def written_position(self, p, n):
        units = p['units'].replace('<n>', str(n)) if p['units'] else None
        kind = p['kind']
        if kind == 'block':
            fn = self.extern('block', p['builder'])
            b = self.once(f'build_blk_{fn}', [f'const Scpi_Builders build_blk_{fn} = {{nullptr, '
                                               f'nullptr, nullptr, {fn}, nullptr, nullptr}};'])
            ch, tag = 'nullptr', f'blk_{fn}'
        elif kind == 'enum':
            b = self.once('build_enum', ['const Scpi_Builders build_enum = {nullptr, nullptr, '
                                         'scpi_buildNoxEnum, nullptr, nullptr, nullptr};'])
            ch = '&' + self.enum_table(p['enum'])
            tag = 'enum_' + '_'.join(m['short'].lower() for m in p['enum'])
        elif kind == 'onoff':
            b = self.once('build_onoff', ['const Scpi_Builders build_onoff = {scpi_buildNoxAutoNrf, '
                                          'nullptr, scpi_buildNoxEnum, nullptr, nullptr, nullptr};'])
            ch = '&' + self.enum_table(p['enum'])
            tag = 'onoff_' + '_'.join(m['short'].lower() for m in p['enum'])
        elif kind == 'chanlist':
            fn = self.extern('build', 'scpi_buildPlendChannelListEntry')
            b = self.once('build_chanlist', [f'const Scpi_Builders build_chanlist = {{nullptr, '
                                             f'nullptr, nullptr, nullptr, nullptr, {fn}}};'])
            ch, tag = 'nullptr', 'chanlist'
        else:
            if kind in NUMBER_KINDS and not p['words'] and not kind.startswith('f'):
                # An integer without words has the derived positions' builders: a mnemonic is an
                # illegal value, not character data it cannot take.
                b = self.builders(kind, False)
            elif kind in NUMBER_KINDS:
                dec, chb, nond, _ = NUMBER_KINDS[kind]
                row = [dec, 'nullptr', chb if p['words'] else 'nullptr', 'nullptr',
                       nond if not kind.startswith('f') else 'nullptr', 'nullptr']
                b = self.once(f'build_w_{kind}' + ('_c' if p['words'] else ''), [
                    f'const Scpi_Builders build_w_{kind}{"_c" if p["words"] else ""} = '
                    f'{{{", ".join(row)}}};'])
            else:
                b = self.builders(kind, False)
            ch = '&' + self.chars(p['words']) if p['words'] else 'nullptr'
            tag = '_'.join([kind] + [w.lower() for w in p['words']])
        if units:
            tag += '_' + units
        tag += '_o' if p['opt'] else ''
        return self.once('wparm_' + tag, [
            f'const Scpi_ParmDesc wparm_{tag} = {{sizeof(Scpi_ParmValue), {1 if p["opt"] else 0}, '
            f'-1, 0, 0, {units or "nullptr"}, {ch}, &{b}, nullptr}};'])

    def written_positions(self, positions, n):
        if not positions:
            return None
        items = [self.written_position(p, n) for p in positions]
        name = 'wplist_' + '_'.join(i[len('wparm_'):] for i in items)
        return self.once(name, [f'const Scpi_ParmDesc* const {name}[] = {{'
                                + ', '.join('&' + i for i in items) + ', nullptr};'])

    def written_responses(self, elems, mnems, n):
        if not elems:
            return None
        kinds = {'bool': 'scpi_formNoxBoolean', 'str': 'scpi_formNoxStringQuoted',
                 'block': 'scpi_formNoxArbAscii'}
        kinds.update((k, v[3]) for k, v in NUMBER_KINDS.items())
        rows, tags = [], []
        for e in elems:
            units = e['units'].replace('<n>', str(n)) if e['units'] else None
            e = dict(e, fmt=e['fmt'].replace('<n>', str(n)))
            if e['fmt'] == 'enum':
                fmt, arg = 'scpi_formNoxEnum', '&' + self.enum_table(mnems)
                tags.append(arg[1 + len('enum_'):])
            elif e['fmt'] in kinds:
                fmt, arg = kinds[e['fmt']], 'nullptr'
                tags.append(e['fmt'])
            else:
                fmt, arg = self.extern('fmt', e['fmt']), 'nullptr'
                tags.append(fmt)
            if units:
                tags[-1] += '_' + units
            rows.append(f'{{{fmt}, sizeof(Scpi_ParmValue), 0, {arg}, {units or "nullptr"}, -1, 0, 0, 0}},')
        name = 'wresp_' + '_'.join(tags)
        return self.once(name, [f'const Scpi_RespDesc {name}[] = {{'] + ['    ' + r for r in rows]
                         + ['    {nullptr, 0, 0, nullptr, nullptr, -1, 0, 0, 0}};'])


# ---- building the trees -------------------------------------------------------------------

class Element:
    def __init__(self, suffix):
        self.suffix = suffix      # default suffix: value, -1 none, -2 '*'
        self.children = None      # Node or None
        self.cmd = self.qry = None
        self.fcode = None
        self.where = None
        self.desc = self.raw = self.n = None

    def set_leaf(self, row, n=None):
        desc = row.get('desc')
        raw = desc['raw'] if desc else None
        if self.fcode is not None:
            if (self.fcode, self.cmd, self.qry, self.raw, self.n if raw else None) != (
                    row['fcode'], row['cmd'], row['qry'], raw, n if raw else None):
                raise TableError(f"{row['where']}: the element of {row['text']} already has "
                                 f"other forms, descriptors or another function code ({self.where})")
            return
        self.fcode, self.cmd, self.qry, self.where = row['fcode'], row['cmd'], row['qry'], row['where']
        self.desc, self.raw, self.n = desc, raw, n


class Node:
    def __init__(self):
        self.groups = {}          # part key -> {value: Element}
        self.parts = {}           # part key -> Part (first seen)
        self.default_key = None
        self.must_write = {}      # part key -> "!" on its suffix lists

    def element(self, part, value, where):
        if part.key in self.parts:
            known = self.parts[part.key]
            if known.default != part.default or known.any != part.any:
                raise TableError(f'{where}: "{part.key}" is written differently elsewhere')
        else:
            self.parts[part.key] = part
        if part.values is not None:
            if self.must_write.setdefault(part.key, part.must_write) != part.must_write:
                raise TableError(f'{where}: "{part.key}" is written with and without "!"')
        if part.default:
            if self.default_key not in (None, part.key):
                raise TableError(f'{where}: two default entries in one node '
                                 f'({self.default_key}, {part.key})')
            self.default_key = part.key
        group = self.groups.setdefault(part.key, {})
        if value not in group:
            suffix = -2 if value == 'any' else (value if isinstance(value, int) else -1)
            if part.digit_suffix is not None:
                suffix = part.digit_suffix
            group[value] = Element(suffix)
        return group[value]


def expand(parts):
    """Every concrete path of a row: one (part, value) per level."""
    combos = [[]]
    for p in parts:
        vals = ['any'] if p.any else (p.values if p.values else [None])
        combos = [c + [(p, v)] for c in combos for v in vals]
    return combos


def build_instrument(rows):
    root = Node()
    for row in rows:
        for combo in expand(row['parts']):
            node = root
            n = next((v for _, v in combo if isinstance(v, int)), 1)
            for i, (part, value) in enumerate(combo):
                el = node.element(part, value, row['where'])
                if i == len(combo) - 1:
                    el.set_leaf(row, n)
                else:
                    if el.children is None:
                        el.children = Node()
                    node = el.children
    return root


def node_entries(node, where='tree'):
    """(keyword bytes, element) for every entry of a node, and the default entry's element."""
    entries = []
    families = {}
    for key, part in node.parts.items():
        for a in part.alts:
            families.setdefault(a.stem_long, set()).add(key)
    for key, part in node.parts.items():
        group = node.groups[key]
        for a in part.alts:
            values = sorted(v for v in group if isinstance(v, int))
            numbered = (values or a.name_digit is not None or
                        any(k != key for k in families.get(a.stem_long, ())))
            if part.any:
                for form in sorted({a.short, a.long}):
                    entries.append((form + '*', '', group['any']))
            elif numbered:
                forms = sorted({a.short, a.long})
                if values:
                    if node.must_write.get(key):
                        plain_target = group.get(None)
                    else:
                        if None in group:
                            raise TableError(f'{where}: {a.name} is written both with and '
                                             f'without a suffix list')
                        plain_target = group.get(1)
                    for form in forms:
                        if plain_target is not None:
                            entries.append((form, '', plain_target))
                        for v in values:
                            entries.append((form + str(v), '', group[v]))
                else:
                    el = group[None]
                    for form in forms:
                        entries.append((form, '', el))
                        if a.optional_digit:
                            entries.append((form + a.optional_digit, '', el))
            else:
                entries.append((a.short, a.long[len(a.short):], group[None]))
    seen = {}
    for s, r, el in entries:
        if (s, r) in seen and seen[(s, r)] is not el:
            raise TableError(f'{where}: keyword {s}{r} names two elements')
        seen[(s, r)] = el
    by_id = {id(el): el for g in node.groups.values() for el in g.values()}
    unique = sorted(set((s, r, id(el)) for s, r, el in entries))
    entries = order_entries(unique, by_id)
    if entries is None:
        # A split keyword whose short form starts another keyword of the node (UPD and UPD2ATE)
        # can hide one of them from the search in every order: such keywords get one
        # full-string entry per spelling instead.
        clash = {(s, r) for s, r, _ in unique if r and any(
            (o + p).startswith(s) and (o, p) != (s, r) for o, p, _ in unique)}
        unique = sorted(set(e for s, r, i in unique for e in (
            [(s, '', i), (s + r, '', i)] if (s, r) in clash else [(s, r, i)])))
        entries = order_entries(unique, by_id)
        if entries is None:
            raise TableError(f'{where}: no order of the keywords lets the search find them all')
    default = None
    if node.default_key is not None:
        group = node.groups[node.default_key]
        default = group.get(None) if None in group else group.get(1)
        if default is None:
            raise TableError(f'{where}: the default entry {node.default_key} has no element '
                             f'for a left-out keyword')
    return entries, default


def order_entries(unique, by_id):
    """The entries in an order in which the search finds every spelling, or None."""
    # Byte order of the keywords (short, NUL, rest) first, then the order of the long forms.
    for order in (lambda e: (e[0] + '\0' + e[1]).encode(), lambda e: (e[0] + e[1], e[0])):
        candidate = [(s, r, by_id[i]) for s, r, i in sorted(unique, key=order)]
        if searchable(candidate):
            return candidate
    return None


def keyword_search(entries, mnemonic):
    """The parser's keyword search over sorted entries: the index found, or None."""
    low, high = 0, len(entries) - 1
    while low <= high:
        mid = (low + high) // 2
        short, rest = entries[mid][0], entries[mid][1]
        kw = short.encode() + b'\0' + rest.encode() + b'\0'
        k, in_rest, result = 0, False, 0
        for ch in mnemonic.encode():
            kc = kw[k]
            if kc < ch:
                if kc != 0 or in_rest:
                    result = 1
                    break
                k += 1
                in_rest = True
                kc = kw[k]
                if kc < ch:
                    result = 1
                    break
            if ch < kc:
                result = -1
                break
            k += 1
        else:
            result = 0 if kw[k] == 0 else -1
        if result == 0:
            return mid
        if result > 0:
            low = mid + 1
        else:
            high = mid - 1
    return None


def searchable(entries):
    for short, rest, el in entries:
        for spelling in {short, short + rest}:
            j = keyword_search(entries, spelling)
            if j is None or entries[j][2] is not el:
                return False
    return True


def check_searchable(entries, where):
    if not searchable(entries):
        raise TableError(f'{where}: some keyword would not be found in its node')


# ---- emitting -----------------------------------------------------------------------------

def c_str(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def member_of(kind):
    """The value record's member that a response or result kind uses; None for a formatter
    named in a row (its member is its own) or no kind."""
    if kind in NUMBER_KINDS:
        return 'number'
    return {'enum': 'enum', 'bool': 'bool', 'str': 'text', 'word': 'text', 'text': 'text',
            'block': 'block'}.get(kind)


class Emitter:
    def __init__(self, nodes=None, bound=None):
        self.derivable = nodes or {}
        self.bound = bound or {}
        self.derived = Derived()
        self.nodes = []          # (name, entries, default index) in post order
        self.node_ids = {}       # structural key -> node name
        self.elements = {}       # structural key -> element name
        self.element_lines = []
        self.infos = {}          # (cmd, qry) -> info name
        self.fcodes = set()
        self.done = {}           # id of a built Element -> (Element, element name)

    def info(self, cmd, qry, fcode=None, desc=None, n=1, where='tree'):
        """The info record's name; its forms are (count, derived list or None) each."""
        if cmd is None and qry is None:
            return None
        if desc is not None:
            return self.info_written(cmd, qry, fcode, desc, n, where)
        d = self.derivable.get(fcode)
        cmd_list = qry_list = resp = None
        if d is not None:
            if cmd == 1:
                cmd_list = self.derived.parms(d['kind'], d['cmd'], False)
            if d['generic'] and qry is not None:
                resp = self.derived.responses(d['kind'])
                if qry == 1:
                    # A position the parameter cannot fill stays provisional; the answer is the
                    # parameter's value all the same.
                    qry_list = self.derived.parms(d['kind'], d['qry'], True)
        b = self.bound.get(fcode)
        # A node command whose query runs a wrapper: the command comes from the parameter, the
        # query from the wrapper's signature.
        if b is not None and (d is None or not d['generic']):
            csig, qsig = b
            if d is None and csig is not None and cmd:
                kinds = [csig['parms'].get(n) for n in range(1, cmd + 1)]
                kinds = [k if k in PARM_KINDS else None for k in kinds]
                if any(kinds):
                    cmd_list = self.derived.positions(kinds)
            if qsig is not None and qry:
                kinds = [qsig['parms'].get(n) for n in range(1, qry + 1)]
                kinds = [k if k in PARM_KINDS else None for k in kinds]
                if any(kinds):
                    qry_list = self.derived.positions(kinds)
            if qsig is not None and qry is not None and qsig['results']:
                n = max(qsig['results'])
                kinds = [qsig['results'].get(i) for i in range(1, n + 1)]
                if all(k in RESP_KINDS for k in kinds):
                    resp = self.derived.result_list(kinds)
        key = (cmd, cmd_list, qry, qry_list, resp)
        if key not in self.infos:
            self.infos[key] = f'info_{len(self.infos)}'
        return self.infos[key]

    def info_written(self, cmd, qry, fcode, desc, n, where):
        """The info of a row with descriptors; a form the row leaves out is derived."""
        if desc['resp'] is not None:
            self.check_response_members(desc['resp'], fcode, where)
        base = self.info(cmd, qry, fcode)
        k = next(k for k, v in self.infos.items() if v == base) if base else None
        bcmd, bqry, bresp = (k[1], k[3], k[4]) if k else (None, None, None)
        cmd_list = self.derived.written_positions(desc['cmd'], n) if desc['cmd'] is not None \
            else bcmd
        qry_list = self.derived.written_positions(desc['qry'], n) if desc['qry'] is not None \
            else bqry
        resp = self.derived.written_responses(desc['resp'], desc_enum(desc), n) \
            if desc['resp'] is not None else bresp
        key = (cmd, cmd_list, qry, qry_list, resp)
        if key not in self.infos:
            self.infos[key] = f'info_{len(self.infos)}'
        return self.infos[key]

    def check_response_members(self, elems, fcode, where):
        """A response kind written in a row reads the value record's member of that kind (an
        enumeration its 32-bit value, a boolean its byte, a number the number slot): the query's
        wrapper must fill that member. An enumeration response over a byte result, say, answers
        a mnemonic where the handler answers a number."""
        b = self.bound.get(fcode)
        results = b[1]['results'] if b and b[1] else {}
        for i, e in enumerate(elems, 1):
            written, filled = member_of(e['fmt']), member_of(results.get(i))
            if written and filled and written != filled:
                raise TableError(f'{where}: response {i} is formatted as {e["fmt"]}, but the '
                                 f'query answers {results[i]}')

    def element(self, el, path):
        if id(el) in self.done:
            return self.done[id(el)][1]
        sub = self.node(el.children, path) if el.children else None
        info = self.info(el.cmd, el.qry, el.fcode, el.desc, el.n, el.where or path)
        if el.fcode:
            self.fcodes.add(el.fcode)
        key = (sub, info, el.suffix, el.fcode)
        if key not in self.elements:
            name = f'el_{len(self.elements)}'
            self.elements[key] = name
            self.element_lines.append(
                f'const Scpi_TreeElement {name} = {{{"&" + sub if sub else "nullptr"}, '
                f'{"&" + info if info else "nullptr"}, {el.suffix}, 0, '
                f'{"&" + el.fcode if el.fcode else "nullptr"}}};')
        self.done[id(el)] = (el, self.elements[key])   # keeps el alive while its id is a key
        return self.elements[key]

    def node(self, node, path):
        entries, default = node_entries(node, path)
        check_searchable(entries, path)
        names = [(s, r, self.element(el, f'{path}:{s}{r}')) for s, r, el in entries]
        dflt = -1
        if default is not None:
            dflt = next(i for i, (_, _, el) in enumerate(entries) if el is default)
        # One node per level of each path (nodes are not shared), numbered children first.
        name = f'node_{len(self.nodes)}'
        self.nodes.append((name, names, dflt))
        return name


def emit(root, common, header_name, nodes=None, bound=None):
    e = Emitter(nodes, bound)
    root_name = e.node(root, 'root')
    # the common tree: one node of full-string keywords
    common_entries = []
    for c in sorted(common, key=lambda c: c['name']):
        el = Element(-1)
        el.set_leaf(dict(fcode=c['fcode'], cmd=c['cmd'], qry=c['qry'], where=c['where'],
                         text=c['name']))
        common_entries.append((c['name'], '', el))
    check_searchable(common_entries, 'common')
    cnames = [(s, r, e.element(el, s)) for s, r, el in common_entries]
    common_name = f'node_{len(e.nodes)}'
    e.nodes.append((common_name, cnames, -1))

    out = ['// Generated by gen_commands.py from commands.tbl; do not edit.',
           f'#include "{header_name}"', '', '#include "framework/scpi/build.h"', '#include "framework/scpi/format.h"',
           '#include "framework/scpi/unittables.h"',
           '#include "generated/fcodes/fcodes.h"', '',
           '// Builders and formatters the rows name (the measurement and diagnostic layers\').']
    out.extend(e.derived.extern_lines)
    out.extend(['', 'namespace {', '',
           '// Provisional descriptors: any kind of program data, each position may be left out.',
           'const Scpi_Builders anyBuilders = {scpi_buildNoxFloat64, scpi_buildNoxString, '
           'scpi_buildNoxChar,',
           '                                   scpi_buildNoxBlock, scpi_buildNoxNonD2Float64, '
           'scpi_buildNoxExpr};',
           'const Scpi_ParmDesc anyParm = {sizeof(Scpi_ParmValue), 1, -1, 0, 0, nullptr, nullptr,',
           '                               &anyBuilders, nullptr};'])
    most = max([k[i] for k in e.infos for i in (0, 2) if k[i] is not None] + [0])
    out.append(f'const Scpi_ParmDesc* const anyParms[{most + 1}] = {{' +
               ', '.join(['&anyParm'] * most + ['nullptr']) + '};')
    out.append('')
    out.append('// Derived from the parameter table: node commands and their generic queries.')
    out.extend(e.derived.lines)
    out.append('')
    for (cmd, cmd_list, qry, qry_list, resp), name in e.infos.items():
        def form(k, derived):
            if k is None:
                return '{0, 0, nullptr}'
            if derived:
                return '{1, 0, ' + derived + '}'
            return '{1, 0, ' + (f'anyParms + {most - k}' if k else 'nullptr') + '}'
        out.append(f'const Scpi_TreeInfo {name} = {{{form(cmd, cmd_list)}, {form(qry, qry_list)}, '
                   f'{resp or "nullptr"}}};')
    out.append('')
    for name, _, _ in e.nodes:
        out.append(f'extern const Scpi_TreeNode {name};')
    out.append('')
    out.extend(e.element_lines)
    out.append('')
    for number, (name, entries, dflt) in enumerate(e.nodes):
        out.append(f'const Scpi_TreeEntry {name}_entries[] = {{')
        for s, r, el in entries:
            out.append(f'    {{&{el}, {c_str(s)} "\\0" {c_str(r)}}},')
        out.append('};')
        out.append(f'const Scpi_TreeNode {name} = {{{number}, {len(entries)}, {dflt}, 0xFFFF, '
                   f'{name}_entries}};')
    out.append('')
    out.append('}  // namespace')
    out.append('')
    out.append(f'const Scpi_TreeNode* const inst_scpi_root = &{root_name};')
    out.append(f'const Scpi_TreeNode* const inst_ieee_common_root = &{common_name};')
    out.append(f'const uint16_t inst_scpi_nodeCount = {len(e.nodes) - 1};')
    out.append('')
    hdr = ['// Generated by gen_commands.py from commands.tbl; do not edit.',
           '// The instrument command tree and the common-command tree.',
           '#pragma once', '#include <cstdint>', '', '#include "framework/scpi/tree.h"', '',
           'extern const Scpi_TreeNode* const inst_scpi_root;',
           'extern const Scpi_TreeNode* const inst_ieee_common_root;',
           '// Nodes of the instrument tree; the common tree\'s node follows them.',
           'extern const uint16_t inst_scpi_nodeCount;', '']
    return '\n'.join(hdr), '\n'.join(out), e


def check(rows, common, fcodes):
    if len(rows) != EXPECTED_PATHS:
        raise TableError(f'{len(rows)} instrument paths, expected {EXPECTED_PATHS}')
    roots = {r['parts'][0].alts[0].stem_long for r in rows}
    if len(roots) != EXPECTED_ROOTS:
        raise TableError(f'{len(roots)} root keywords, expected {EXPECTED_ROOTS}')
    if len(common) != EXPECTED_COMMON or len({c['name'] for c in common}) != len(common):
        raise TableError(f'{len(common)} common entries, expected {EXPECTED_COMMON} distinct')
    if len({r['text'] for r in rows}) != len(rows):
        raise TableError('a path is listed twice')
    if fcodes is not None:
        for x in rows + common:
            if x['fcode'] not in fcodes:
                raise TableError(f"{x['where']}: {x['fcode']} is not a function code")


def main(argv):
    try:
        if len(argv) == 4 and argv[1] == '--check':
            rows, common = parse_table(argv[2])
            check(rows, common, read_fcodes(argv[3]))
            emit(build_instrument(rows), common, 'x.h', bound=read_bound(argv[3], wrapper_tables(
                os.path.join(os.path.dirname(os.path.abspath(argv[3])), '..', 'wrappers'))))
            return 0
        if len(argv) != 6:
            sys.stderr.write(__doc__)
            return 2
        rows, common = parse_table(argv[1])
        check(rows, common, read_fcodes(argv[2]))
        params = os.path.join(os.path.dirname(os.path.abspath(argv[2])), '..', 'params',
                              'params.tbl')
        nodes = read_nodes(argv[2], params)
        wrappers = wrapper_tables(os.path.join(os.path.dirname(os.path.abspath(argv[2])), '..', 'wrappers'))
        bound = read_bound(argv[2], wrappers)
        header, source, _ = emit(build_instrument(rows), common, argv[5], nodes, bound)
    except (TableError, gen_fcodes.TableError, gen_params.TableError) as err:
        sys.stderr.write(f'gen_commands.py: {err}\n')
        return 1
    for path, text in ((argv[3], header), (argv[4], source)):
        with open(path, 'w', encoding='ascii') as f:
            f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
