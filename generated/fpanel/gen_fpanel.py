#!/usr/bin/env python3
"""Turns fpanel.tbl into the front-panel description: inst_fpanel, inst_menu, init_active and
the MENU_, KEY_ and AFUN_ records, with the declarations of the routines the records name.

usage: gen_fpanel.py fpanel.tbl messages.tbl fcodes.tbl out-dir include-dir

Writes fpanel.h (the records and the routines' declarations) and fpanel.cpp. Exits with status 1
and a message naming the line for any malformed table: a routine name outside the naming rule,
a name defined twice, a key beyond its menu's positions, a label over 80 characters, a record no
row defines.
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'catalogues'))
import gen_mcat  # noqa: E402

LABEL_MAX = 80
POSITIONS_MAX = 29
NAME = re.compile(r'[A-Za-z_][A-Za-z0-9_]*$')
ACTION = re.compile(r'W_[a-zA-Z]_fp_execute_[0-7]$')
VALUE = re.compile(r'W_[a-zA-Z]_fp_execRet_[01]$')
ROUTINE = re.compile(r'W_.*')
DISCIPLINES = {'std_float64', 'std_int32', 'std_int32Decimal', 'std_int16Decimal',
               'uint8Decimal_feedGate', 'std_enum', 'std_boolean', 'std_string',
               'plendar_stringRecall'}
TEXT_DISCIPLINES = {'std_string', 'plendar_stringRecall'}
NAME_KNOB_NEVER = -987654320


class TableError(Exception):
    pass


def number(text, where):
    try:
        return int(text, 0)
    except ValueError:
        raise TableError(f'{where}: bad number {text!r}') from None


class Table:
    def __init__(self):
        self.menus = []       # dicts: name, positions, title, entry, exit, keys {pos: key}
        self.afuns = []
        self.units = []       # dicts: name, menu, suffixes, where
        self.suffixes = []    # dicts: name, low, high, initial, where
        self.bindings = []    # (code, ops, where)
        self.pending = {'menu': set(), 'afun': set(), 'routine': set(), 'suffix': set()}
        self.groups = []      # the initial suffix of each default-suffix group, group 0 first
        self.names = {}       # record name -> where it was defined

    def define(self, name, where):
        if name in self.names:
            raise TableError(f'{where}: {name} defined twice (first at {self.names[name]})')
        self.names[name] = where


def split_top(text, where):
    """Splits a list at the semicolons outside braces."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        if ch == '{':
            depth += 1
        elif ch == '}':
            depth -= 1
            if depth < 0:
                raise TableError(f'{where}: unbalanced braces')
        elif ch == ';' and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    if depth != 0:
        raise TableError(f'{where}: unbalanced braces')
    parts.append(text[start:])
    return parts


def parse_branch(part, where):
    """if <value routine> {<ops>} [{<ops>}]: the lists run when it returns non-zero / zero; a
    list may hold an if of its own."""
    m = re.match(r'\s*if\s+(\S+)\s*(.*)$', part, re.S)
    if m is None or not m.group(2).startswith('{'):
        raise TableError(f'{where}: expected "if <value routine> {{<ops>}} [{{<ops>}}]"')
    if not VALUE.match(m.group(1)):
        raise TableError(f'{where}: {m.group(1)!r} is not a value routine')
    rest, lists = m.group(2).strip(), []
    while rest:
        if rest[0] != '{' or len(lists) == 2:
            raise TableError(f'{where}: expected "if <value routine> {{<ops>}} [{{<ops>}}]"')
        depth = 0
        for i, ch in enumerate(rest):
            depth += ch == '{'
            depth -= ch == '}'
            if depth == 0:
                break
        if depth != 0:
            raise TableError(f'{where}: unbalanced braces')
        lists.append(parse_ops(rest[1:i], where))
        rest = rest[i + 1:].strip()
    if len(lists) < 2:
        lists.append([])
    return ('if', [m.group(1)] + lists, where)


def parse_ops(text, where):
    ops = []
    parts = split_top(text, where)
    for index, part in enumerate(parts):
        words = part.split()
        if not words:
            continue
        if words[0] == 'if':
            if any(p.strip() for p in parts[index + 1:]):
                raise TableError(f'{where}: an if ends its list')
            ops.append(parse_branch(part, where))
            continue
        op, args = words[0], words[1:]
        want = {'title': 1, 'label': 4, 'onoff': 5, 'vlabel': 5, 'exec': 1, 'goto': 1, 'step': 1,
                'back': 0, 'toggle': 1, 'setenum': 2, 'elabel': 5,
                'open': 1, 'term': 2, 'press': 1, 'altpress': 1, 'entrykey': 2}
        if op not in want:
            raise TableError(f'{where}: unknown op {op!r}')
        if len(args) != want[op]:
            raise TableError(f'{where}: {op} takes {want[op]} operands')
        if op in ('label', 'onoff', 'vlabel', 'elabel'):
            for a in (args[2:5] if op == 'elabel' else args[1:4]):
                if a.startswith('@'):
                    if not VALUE.match(a[1:]):
                        raise TableError(f'{where}: {a[1:]!r} is not a value routine')
                else:
                    number(a, where)
        if op in ('setenum', 'elabel'):
            number(args[1], where)
        if op == 'entrykey' and not (0 <= number(args[0], where) <= 255 and number(args[1], where) >= 0):
            raise TableError(f'{where}: entrykey <code 0-255> <mode>')
        if op == 'term' and not -128 <= number(args[0], where) <= 127:
            raise TableError(f'{where}: exponent out of range')
        if op in ('press', 'altpress') and not 0 <= number(args[0], where) < POSITIONS_MAX:
            raise TableError(f'{where}: press position out of range')
        if op == 'exec' and not ROUTINE.match(args[0]):
            raise TableError(f'{where}: exec names no routine: {args[0]!r}')
        ops.append((op, args, where))
    return ops


def options(words, keys, where):
    """The leading key=value words of `words` among `keys` (each at most once, a name each) and
    the words after them."""
    opts = dict.fromkeys(keys)
    while words and words[0].split('=', 1)[0] in keys and '=' in words[0]:
        key, _, value = words[0].partition('=')
        if opts[key] is not None or not NAME.match(value):
            raise TableError(f'{where}: bad or second {key}=')
        if key == 'sud' and not value.startswith('sud_'):
            raise TableError(f'{where}: {value!r} is not a unit descriptor (sud_...)')
        opts[key] = value
        words = words[1:]
    return opts, words


def parse(lines):
    t = Table()
    menu = None
    for number_, raw in enumerate(lines, 1):
        where = f'line {number_}'
        line = raw.split('#', 1)[0].rstrip()
        if not line.strip():
            continue
        indented = line[0] in ' \t'
        words = line.split()
        word = words[0]
        if indented:
            if menu is None:
                raise TableError(f'{where}: indented row outside a menu')
            rest = line.strip()[len(word):].strip()
            if word == 'title':
                if len(words) != 2 or menu['title'] is not None:
                    raise TableError(f'{where}: one title <message> per menu')
                menu['title'] = (words[1], where)
            elif word in ('entry', 'exit'):
                if menu[word]:
                    raise TableError(f'{where}: second {word} list')
                menu[word] = parse_ops(rest, where)
            elif word == 'key':
                if len(words) < 3:
                    raise TableError(f'{where}: key <position> ...')
                pos = number(words[1], where)
                if pos < 1 or pos > menu['positions']:
                    raise TableError(f'{where}: key {pos} beyond the {menu["positions"]} '
                                     f'positions of {menu["name"]}')
                if pos in menu['keys']:
                    raise TableError(f'{where}: key {pos} of {menu["name"]} defined twice')
                body = rest[len(words[1]):].strip()
                key = {'name': None, 'blank': False, 'label': [], 'press': [], 'where': where}
                if body.startswith('use='):
                    # A named key of another menu, shared.
                    kname = body[len('use='):].strip()
                    if not NAME.match(kname):
                        raise TableError(f'{where}: bad key name {kname!r}')
                    key['use'] = kname
                    menu['keys'][pos] = key
                    continue
                if body.startswith('name='):
                    kname, _, body = body.partition(' ')
                    kname = kname[len('name='):]
                    if not NAME.match(kname):
                        raise TableError(f'{where}: bad key name {kname!r}')
                    t.define('KEY_' + kname, where)
                    key['name'] = kname
                    body = body.strip()
                if body == 'blank':
                    key['blank'] = True
                else:
                    if '|' not in body:
                        raise TableError(f'{where}: a key needs "<label ops> | <press ops>"')
                    label, _, press = body.partition('|')
                    key['label'] = parse_ops(label, where)
                    key['press'] = parse_ops(press, where)
                menu['keys'][pos] = key
            else:
                raise TableError(f'{where}: unknown word {word!r} in a menu')
            continue
        menu = None
        if word == 'menu':
            if len(words) != 3 or not NAME.match(words[1]):
                raise TableError(f'{where}: expected "menu <name> <positions>"')
            positions = number(words[2], where)
            if not 0 <= positions <= POSITIONS_MAX:
                raise TableError(f'{where}: {positions} positions (at most {POSITIONS_MAX})')
            t.define('MENU_' + words[1], where)
            menu = {'name': words[1], 'positions': positions, 'title': None, 'entry': [],
                    'exit': [], 'keys': {}, 'where': where}
            t.menus.append(menu)
        elif word == 'afun':
            if len(words) < 5 or not NAME.match(words[1]):
                raise TableError(f'{where}: expected "afun <name> <fcode> <discipline> <label>"')
            t.define('AFUN_' + words[1], where)
            entries, suffixes = [], []
            extra = {'units': None, 'entry': None, 'exit': None, 'group': None}
            while len(words) > 5 and words[5].split('=', 1)[0] in ('suffix', *extra):
                key, _, text = words[5].partition('=')
                if key == 'group':
                    if extra['group'] is not None:
                        raise TableError(f'{where}: second group=')
                    extra['group'] = number(text, where)
                    words = words[:5] + words[6:]
                    continue
                if key != 'suffix':
                    if extra[key] is not None or not NAME.match(text):
                        raise TableError(f'{where}: bad or second {key}=')
                    if key != 'units' and not ACTION.match(text):
                        raise TableError(f'{where}: {text!r} is not an action routine')
                    extra[key] = text
                    words = words[:5] + words[6:]
                    continue
                if text.startswith('@'):
                    if not VALUE.match(text[1:]):
                        raise TableError(f'{where}: {text[1:]!r} is not a value routine')
                    suffixes.append(text[1:])
                else:
                    value = number(text, where)
                    if not 1 <= value <= 0x7FFF:
                        raise TableError(f'{where}: header suffix out of range')
                    suffixes.append(value)
                words = words[:5] + words[6:]
            if len(words) > 5:
                if words[5] != 'enum' or len(words) == 6:
                    raise TableError(f'{where}: expected "enum <message>=<value> ..."')
                for e in words[6:]:
                    m, eq, v = e.partition('=')
                    if not eq:
                        raise TableError(f'{where}: bad enumeration entry {e!r}')
                    entries.append((m, number(v, where)))
            t.afuns.append({'name': words[1], 'fcode': words[2], 'disc': words[3],
                            'label': words[4], 'enum': entries, 'suffixes': suffixes,
                            'where': where, **extra})
        elif word == 'unit':
            if len(words) < 3 or not NAME.match(words[1]):
                raise TableError(f'{where}: expected "unit <name> [menu=<menu>] [sud=<descriptor>] '
                                 '<suffix> ..."')
            t.define('UNIT_' + words[1], where)
            opts, rest = options(words[2:], ('menu', 'sud'), where)
            if not rest:
                raise TableError(f'{where}: a unit needs at least one suffix')
            t.units.append({'name': words[1], 'menu': opts['menu'], 'sud': opts['sud'],
                            'suffixes': rest, 'where': where})
        elif word == 'suffix':
            if len(words) < 5 or not NAME.match(words[1]):
                raise TableError(f'{where}: expected "suffix <name> <low> <high> <initial> '
                                 '[sud=<descriptor>] [menu=<menu>]"')
            t.define('SUFF_' + words[1], where)
            low, high, initial = (number(w, where) for w in words[2:5])
            if not all(-128 <= v <= 127 for v in (low, high, initial)):
                raise TableError(f'{where}: digit out of range')
            opts, rest = options(words[5:], ('sud', 'menu', 'text'), where)
            shown = {}
            for w in rest:
                key, eq, value = w.partition('=')
                if key not in ('digits', 'places') or not eq or key in shown:
                    raise TableError(f'{where}: unknown word {w!r} in a suffix')
                shown[key] = number(value, where)
            if len(shown) > 1:
                raise TableError(f'{where}: digits= and places= both given')
            if shown and opts['text'] is None:
                raise TableError(f'{where}: digits= or places= without text=')
            if not all(0 <= v <= 16 for v in shown.values()) or shown.get('digits') == 0:
                raise TableError(f'{where}: digits 1 to 16, places 0 to 16')
            t.suffixes.append({'name': words[1], 'low': low, 'high': high, 'initial': initial,
                               'sud': opts['sud'], 'menu': opts['menu'], 'text': opts['text'],
                               'digits': shown.get('digits'), 'places': shown.get('places'),
                               'where': where})
        elif word == 'groups':
            if t.groups or len(words) < 2:
                raise TableError(f'{where}: expected one "groups <suffix> ..."')
            t.groups = words[1:]
            t.groupsWhere = where
        elif word == 'bind':
            if len(words) < 3:
                raise TableError(f'{where}: expected "bind <code> <ops>"')
            code = number(words[1], where)
            if not 0 <= code <= 0x7FFF:
                raise TableError(f'{where}: key code out of range')
            if any(b[0] == code for b in t.bindings):
                raise TableError(f'{where}: key code {code} bound twice')
            if t.bindings and t.bindings[-1][0] > code:
                raise TableError(f'{where}: key codes must ascend')
            main, _, alt = line.split(None, 2)[2].partition('||')
            t.bindings.append((code, parse_ops(main, where), where, parse_ops(alt, where)))
        elif word == 'pending':
            if len(words) != 3 or words[1] not in t.pending:
                raise TableError(f'{where}: expected "pending menu|afun|routine|suffix <name>"')
            kind, name = words[1], words[2]
            full = name if kind == 'routine' else f'{kind.upper()}_{name}'
            if kind == 'routine':
                check_routine(name, where)
            t.define(full, where)
            t.pending[kind].add(name)
        else:
            raise TableError(f'{where}: unknown word {word!r}')
    if not t.menus:
        raise TableError('the table holds no menu')
    return t


def check_routine(name, where):
    if not (ACTION.match(name) or VALUE.match(name)):
        raise TableError(f'{where}: routine name {name!r} outside W_<a-zA-Z>_fp_execute_<0-7> '
                         'and W_<a-zA-Z>_fp_execRet_<0-1>')


def check(t, messages, fcodes):
    texts = {m['name']: m['texts'] for m in messages}
    menus = {m['name'] for m in t.menus} | t.pending['menu']
    afuns = {a['name'] for a in t.afuns} | t.pending['afun']
    suffixes = {x['name'] for x in t.suffixes} | t.pending['suffix']
    routines = set()

    def message(name, where, label):
        if name not in texts:
            raise TableError(f'{where}: MESS_{name}: no row of the message catalogue defines it')
        if label:
            for text in texts[name].values():
                if len(text) > LABEL_MAX:
                    raise TableError(f'{where}: label MESS_{name} over {LABEL_MAX} characters')

    def ops(lst):
        for op, args, where in lst:
            if op == 'if':
                routines.add(args[0])
                ops(args[1])
                ops(args[2])
                continue
            if op == 'elabel':
                routines.update(a[1:] for a in args[2:5] if a.startswith('@'))
            if op in ('title', 'label', 'onoff', 'vlabel'):
                message(args[0], where, True)
            if op in ('label', 'onoff', 'vlabel'):
                routines.update(a[1:] for a in args[1:4] if a.startswith('@'))
            if op in ('onoff', 'vlabel') and args[4] not in afuns:
                raise TableError(f'{where}: AFUN_{args[4]}: no row defines it')
            if op in ('setenum', 'elabel'):
                a = next((a for a in t.afuns if a['name'] == args[0]), None)
                if a is None:
                    raise TableError(f'{where}: AFUN_{args[0]}: no row defines it')
                if number(args[1], where) not in [v for _, v in a['enum']]:
                    raise TableError(f'{where}: AFUN_{args[0]} has no value {args[1]}')
            if op in ('step', 'open', 'toggle') and args[0] not in afuns:
                raise TableError(f'{where}: AFUN_{args[0]}: no row defines it')
            if op == 'goto' and args[0] not in menus:
                raise TableError(f'{where}: MENU_{args[0]}: no row defines it')
            if op == 'exec':
                check_routine(args[0], where)
                if not ACTION.match(args[0]):
                    raise TableError(f'{where}: {args[0]} is not an action routine')
                routines.add(args[0])
            if op == 'term' and args[1] != '-' and args[1] not in suffixes:
                raise TableError(f'{where}: SUFF_{args[1]}: no row defines it')

    named = {k['name'] for m in t.menus for k in m['keys'].values() if k['name']}
    for m in t.menus:
        for k in m['keys'].values():
            if k.get('use') and k['use'] not in named:
                raise TableError(f'{k["where"]}: KEY_{k["use"]}: no row names it')
    for m in t.menus:
        if m['title']:
            message(m['title'][0], m['title'][1], True)
        ops(m['entry'])
        ops(m['exit'])
        for k in m['keys'].values():
            ops(k['label'])
            ops(k['press'])
    for _, lst, _, alt in t.bindings:
        ops(lst)
        ops(alt)
    for a in t.afuns:
        if a['fcode'] not in fcodes:
            raise TableError(f'{a["where"]}: FCOD_{a["fcode"]}: no function code defines it')
        if a['disc'] not in DISCIPLINES:
            raise TableError(f'{a["where"]}: DISC_{a["disc"]}: no discipline of that name')
        message(a['label'], a['where'], False)
        routines.update(s for s in a['suffixes'] if isinstance(s, str))
        routines.update(a[k] for k in ('entry', 'exit') if a[k] is not None)
        if a['units'] is not None:
            if a['units'] not in {u['name'] for u in t.units}:
                raise TableError(f'{a["where"]}: UNIT_{a["units"]}: no row defines it')
            if a['enum'] or a['disc'] in TEXT_DISCIPLINES:
                raise TableError(f'{a["where"]}: units= on a record that is not a number')
        if a['disc'] == 'std_float64' and a['units'] is None:
            # Without a unit the engine's default "%f" would show the raw double.
            raise TableError(f'{a["where"]}: a float number needs units=')
        if a['group'] is not None and (a['units'] is None or not 0 <= a['group'] < len(t.groups)):
            raise TableError(f'{a["where"]}: group= needs units= and a group the groups row makes')
        for e, _ in a['enum']:
            message(e, a['where'], True)
    known = {x['name'] for x in t.suffixes} | t.pending['suffix']
    for g in t.groups:
        if g not in known:
            raise TableError(f'{t.groupsWhere}: SUFF_{g}: no row defines it')
    for x in t.suffixes:
        if x['menu'] is not None and x['menu'] not in menus:
            raise TableError(f'{x["where"]}: MENU_{x["menu"]}: no row defines it')
        if x['text'] is not None:
            message(x['text'], x['where'], False)
            if x['initial'] != -128:
                message(FIELD_TEXT, x['where'], False)
    for u in t.units:
        if u['menu'] is not None and u['menu'] not in menus:
            raise TableError(f'{u["where"]}: MENU_{u["menu"]}: no row defines it')
        for x in u['suffixes']:
            if x not in suffixes:
                raise TableError(f'{u["where"]}: SUFF_{x}: no row defines it')
    shown = {x['name']: x['text'] for x in t.suffixes}
    units = {u['name']: u['suffixes'] for u in t.units}
    for a in t.afuns:
        if a['disc'] == 'std_float64':
            for x in units[a['units']]:
                if x in shown and shown[x] is None:
                    raise TableError(f'{a["where"]}: SUFF_{x} of UNIT_{a["units"]} shows a float '
                                     'number without text=')
    if 'initial_menu' not in {m['name'] for m in t.menus}:
        raise TableError('the start menu initial_menu is not defined')
    return sorted(routines)


def read_fcodes(lines):
    names = set()
    for line in lines:
        words = line.split('#', 1)[0].split()
        if len(words) >= 2 and words[0].isdigit():
            names.add(words[1])
    return names


class Emitter:
    def __init__(self):
        self.lines = []
        self.count = 0

    def op_list(self, ops, system):
        """Emits the nodes of a list, last first; returns the first node's expression."""
        first = 'nullptr'
        for op, args, _ in reversed(ops):
            if op == 'if':
                # Each branch runs to its own end: an if closes its list.
                a = self.op_list(args[1], system)
                b = self.op_list(args[2], system)
                text = f'fp2_opBranch, {{.branch = {{{args[0]}, {a}, {b}}}}}'
            else:
                text = node(op, args, system)
            name = f'op{self.count}'
            self.count += 1
            self.lines.append(f'const Fp2_OpNode {name} = {{{first}, {text}}};')
            first = '&' + name
        return first


def attrs(args):
    """The attribute words and the mode byte: @<value routine> sets the word's bit (1, 2, 4)."""
    words, mode = [], 0
    for i, a in enumerate(args):
        if a.startswith('@'):
            words.append(f'{{.routine = {a[1:]}}}')
            mode |= 1 << i
        else:
            words.append(f'{{{int(a, 0)}u}}')
    return mode, '{' + ', '.join(words) + '}'


def node(op, args, system):
    if op == 'title':
        return f'fp2_opTitle, {{.message = {{&MESS_{args[0]}}}}}'
    if op == 'label':
        mode, words = attrs(args[1:4])
        return f'fp2_opLabel, {{.label = {{&MESS_{args[0]}, {mode}, {words}}}}}'
    if op == 'onoff':
        mode, words = attrs(args[1:4])
        return (f'fp2_opEnumListLabel, {{.enumList = {{&MESS_{args[0]}, {mode}, {words}, '
                f'&AFUN_{args[4]}, " "}}}}')
    if op == 'vlabel':
        mode, words = attrs(args[1:4] + [args[3]])
        return (f'fp2_opValueLabel, {{.valueLabel = {{&MESS_{args[0]}, {mode}, {words}, '
                f'&AFUN_{args[4]}}}}}')
    if op == 'setenum':
        a = next(a for a in tables.afuns if a['name'] == args[0])
        i = [v for _, v in a['enum']].index(int(args[1], 0))
        return f'fp2_opSetEnum, {{.setEnum = {{&AFUN_{args[0]}, &af_{args[0]}_e{i}}}}}'
    if op == 'elabel':
        # The entry's own text; the colour is that of the entry shown and of any other.
        a = next(a for a in tables.afuns if a['name'] == args[0])
        i = [v for _, v in a['enum']].index(int(args[1], 0))
        mode, words = attrs(args[2:5] + [args[4]])
        mode = (mode & 3) | (12 if mode & 4 else 0)
        return (f'fp2_opEnumLabel, {{.enumLabel = {{nullptr, {mode}, {words}, &AFUN_{args[0]}, '
                f'&af_{args[0]}_e{i}}}}}')
    if op == 'exec':
        return f'fp2_opExecute, {{.action = {{{args[0]}}}}}'
    if op == 'goto':
        return f'fp2_opOpenMenu, {{.openMenu = {{&MENU_{args[0]}, {system}}}}}'
    if op == 'step':
        return f'fp2_opStepUp, {{.af = {{&AFUN_{args[0]}}}}}'
    if op == 'toggle':
        return f'fp2_opToggle, {{.af = {{&AFUN_{args[0]}}}}}'
    if op == 'open':
        return f'fp2_opSelect, {{.af = {{&AFUN_{args[0]}}}}}'
    if op == 'back':
        return f'fp2_opPreviousMenu, {{.system = {{{system}}}}}'
    if op == 'term':
        suffix = 'nullptr' if args[1] == '-' else f'&SUFF_{args[1]}'
        return f'fp2_opTermKey, {{.term = {{{int(args[0], 0)}, {suffix}}}}}'
    if op == 'press':
        return f'fp2_opPressKey, {{.press = {{{int(args[0], 0)}, 0}}}}'
    if op == 'entrykey':
        return f'fp2_opKey, {{.key = {{{int(args[1], 0)}u, {int(args[0], 0)}}}}}'
    if op == 'altpress':
        return f'fp2_opPressShifted, {{.press = {{{int(args[0], 0)}, 0}}}}'
    raise AssertionError(op)


# The message of a digit-editing readout: the number alone.
FIELD_TEXT = 'fmt_number'


def number_formats(x):
    """The (readout, external) number-format records of a suffix with text=, as C initialisers,
    or None. One law makes both from the unit's resolution:
    - digits=N: N significant digits, the engineering prefix chosen per value (a linear unit);
    - places=N: N digits after the point, no prefix (a logarithmic unit or a plain number);
    - neither: the text's own conversion (a C format such as "%.0f").
    The external format shows the value with the text (the number, the prefix, the unit). The
    readout is the same, except for a suffix with a digit cursor: its readout is the digit field
    from the highest digit position down to the lowest (lowered to -places), the number alone,
    so the edited digit keeps its place."""
    if x['text'] is None:
        return None
    if x['digits'] is not None:
        external = (x['digits'], -127, -127, -127)
    elif x['places'] is not None:
        external = (127, -127, -x['places'], 0)
    else:
        external = (127, -127, -127, 0)

    def record(text, digits, high, low, exponent):
        return f"{{&MESS_{text}, {digits}, {high}, {low}, {exponent}, ' ', '0'}}"
    shown = record(x['text'], *external)
    if x['initial'] == -128:
        return shown, shown
    low = min(x['low'], -x['places']) if x['places'] is not None else x['low']
    return record(FIELD_TEXT, 127, x['high'], low, 0), shown


tables = None  # the table being emitted (setenum names its enumeration entries)


def emit(t, routines, include):
    global tables
    tables = t
    h = ['// Generated by gen_fpanel.py from fpanel.tbl: do not edit.', '#pragma once',
         '#include "framework/fpanel/fp2records.h"', '',
         'extern const Fp2_ControlInfo inst_fpanel;', 'extern const Fp2_MenuInfo inst_menu;',
         'extern Fp2_AFInfo init_active;']
    h += [f'extern const Fp2_MenuPtr MENU_{m["name"]};' for m in t.menus]
    h += [f'extern const Fp2_MenuPtr MENU_{n};' for n in sorted(t.pending['menu'])]
    h += [f'extern const Fp2_AFPtr AFUN_{a["name"]};' for a in t.afuns]
    h += [f'extern const Fp2_AFPtr AFUN_{n};' for n in sorted(t.pending['afun'])]
    h += [f'extern const Fp2_SuffPtr SUFF_{n};' for n in sorted(t.pending['suffix'])]
    h += [f'extern const Fp2_SuffPtr SUFF_{x["name"]};' for x in t.suffixes]
    h += [f'extern const Fp2_UnitData UNIT_{u["name"]};' for u in t.units]
    for m in t.menus:
        for k in m['keys'].values():
            if k['name']:
                h.append(f'extern const Fp2_KeyPtr KEY_{k["name"]};')
    h.append('')
    h.append('// The routines the records name (bodies beside the records that use them).')
    for r in routines:
        result = 'uint32_t* result, ' if VALUE.match(r) else ''
        h.append(f'void {r}(Fp2_Handle* fp, Fp2_AFHandle* af, Fp2_MenuHandle* menu, {result}'
                 f'void* slot0, void* slot1, void* slot2);')

    e = Emitter()
    c = ['// Generated by gen_fpanel.py from fpanel.tbl: do not edit.', f'#include "{include}"',
         '', '#include "framework/fpanel/fp2disc.h"', '#include "framework/units/suds.h"',
         '#include "generated/catalogues/mcat.h"',
         '#include "generated/fcodes/fcodes.h"', '', 'namespace {', '',
         'int version320(const void*) { return 320; }',
         'const Fp2_KeyData keyBlank = {1, nullptr, nullptr, nullptr, nullptr};',
         'const Fp2_KeyPtr KEY_blankKey = &keyBlank;', '',
         'void executeHook(Fp2_Handle* fp, Fp2_MenuHandle* menu, Fp2_ActionFn routine) {',
         '  routine(fp, fp->af, menu, fp->slots[0], fp->slots[1], fp->slots[2]);', '}',
         'uint32_t execRetHook(Fp2_Handle* fp, Fp2_MenuHandle* menu, Fp2_ExecRetFn routine) {',
         '  uint32_t result = 0;',
         '  routine(fp, fp->af, menu, &result, fp->slots[0], fp->slots[1], fp->slots[2]);',
         '  return result;', '}', '']
    body = []
    for a in t.afuns:
        n = a['name']
        if a['enum']:
            for i, (m, v) in enumerate(a['enum']):
                body.append(f'const Fp2_EnumEntry af_{n}_e{i} = {{&MESS_{m}, {v}u}};')
            body.append(f'const Fp2_EnumEntry* const af_{n}_entries[] = {{'
                        + ', '.join(f'&af_{n}_e{i}' for i in range(len(a['enum']))) + '};')
            body.append(f'const Fp2_EnumTable af_{n}_enum = {{{len(a["enum"])}, af_{n}_entries}};')
            kind, enum = 'fp2_afEnum', f'&af_{n}_enum'
        elif a['disc'] in TEXT_DISCIPLINES:
            kind, enum = 'fp2_afText', 'nullptr'
        else:
            kind, enum = 'fp2_afNumber', 'nullptr'
        # A name entry never turns the knob into whole-value mode.
        knob = NAME_KNOB_NEVER if a['disc'] == 'plendar_stringRecall' else 0
        subops = 'nullptr'
        for i, value in reversed(list(enumerate(a['suffixes']))):
            if isinstance(value, str):
                body.append(f'const Fp2_SubOpNode af_{n}_s{i} = {{{subops}, fp2_subRoutine, '
                            f'{{.routine = {value}}}}};')
            else:
                body.append(f'const Fp2_SubOpNode af_{n}_s{i} = {{{subops}, fp2_subConst, '
                            f'{{.constant = {value}}}}};')
            subops = f'&af_{n}_s{i}'
        lists = []
        for k in ('entry', 'exit'):
            if a[k] is None:
                lists.append('nullptr')
                continue
            body.append(f'const Fp2_OpNode af_{n}_{k} = {{nullptr, fp2_opExecute, '
                        f'{{.action = {{{a[k]}}}}}}};')
            lists.append(f'&af_{n}_{k}')
        units = 'nullptr'
        if a['units'] is not None:
            group = 'nullptr'
            if a['group'] is not None:
                body.append(f'const int16_t af_{n}_group = {a["group"]};')
                group = f'&af_{n}_group'
            body.append(f'const Fp2_AFUnits af_{n}_units = {{&UNIT_{a["units"]}, nullptr, {group}}};')
            units = f'&af_{n}_units'
        body.append(f'Fp2_AFData af_{n} = {{&FCOD_{a["fcode"]}, &DISC_{a["disc"]}, '
                    f'&MESS_{a["label"]}, {subops}, 0, 0, {len(a["suffixes"])}, {knob}, 0, {kind}, '
                    f'{lists[0]}, {lists[1]}, nullptr, {units}, {enum}}};')
    for m in t.menus:
        n = m['name']
        title = e.op_list([('title', [m['title'][0]], '')], -1) if m['title'] else 'nullptr'
        entry = e.op_list(m['entry'], -1)
        exit_ = e.op_list(m['exit'], -1)
        keys = []
        for pos in range(1, m['positions'] + 1):
            k = m['keys'].get(pos)
            if k is None:
                keys.append('nullptr')
            elif k.get('use'):
                keys.append(f'&KEY_{k["use"]}')
            elif k['blank']:
                keys.append('&KEY_blankKey')
            else:
                label = e.op_list(k['label'], -1)
                press = e.op_list(k['press'], -1)
                kn = k['name'] or f'{n}_{pos}'
                e.lines.append(f'const Fp2_KeyData key_{kn} = {{2, {label}, {press}, nullptr, '
                               'nullptr};')
                if k['name']:
                    keys.append(f'&KEY_{kn}')
                else:
                    e.lines.append(f'const Fp2_KeyPtr KEY_{kn} = &key_{kn};')
                    keys.append(f'&KEY_{kn}')
                    k['anon'] = kn
        if keys:
            e.lines.append(f'const Fp2_KeyPtr* const keys_{n}[] = {{{", ".join(keys)}}};')
        table = f'keys_{n}' if keys else 'nullptr'
        # Writable: routines keep their user word in the record.
        body_menu = (f'Fp2_MenuData menu_{n} = {{{title}, {m["positions"]}, {table}, 0, '
                     f'{entry}, {exit_}, nullptr, 0}};')
        e.lines.append(body_menu)
    binds = []
    for code, lst, _, alt in t.bindings:
        binds.append(f'{{{code}, {e.op_list(alt, 0)}, {e.op_list(lst, 0)}}}')
    c += body + e.lines
    c += [f'const Fp2_KeyBinding bindings[] = {{{", ".join(binds) if binds else "{0, nullptr, nullptr}"}}};',
          'const char* const names[] = {"afhandle", "hapreporter", "mcat", "semeval", "scum",',
          '                             "scpi", "menuHandle", "fp2Handle", "Fp2_Handle"};',
          'const int16_t menuSystems[] = {0};',
          'const Fp2_MenuInfo* const menuInfos[] = {&inst_menu};', '', '}  // namespace', '']
    # Named keys are published outside the namespace.
    for m in t.menus:
        for k in m['keys'].values():
            if k['name']:
                c.append(f'const Fp2_KeyPtr KEY_{k["name"]} = &key_{k["name"]};')
    c += [f'const Fp2_MenuPtr MENU_{m["name"]} = &menu_{m["name"]};' for m in t.menus]
    c += [f'const Fp2_AFPtr AFUN_{a["name"]} = &af_{a["name"]};' for a in t.afuns]
    # Suffixes: their converter descriptor and terminator menu when given, their number formats
    # (number_formats), the digit-cursor range, radix 10.
    for x in t.suffixes:
        n = x['name']
        sud = f'&{x["sud"]}' if x['sud'] else 'nullptr'
        menu = f'&MENU_{x["menu"]}' if x['menu'] else 'nullptr'
        formats = number_formats(x)
        if formats is None:
            readout = external = 'nullptr'
        else:
            c += [f'const Fp2_NumberFormat suff_{n}_external = {formats[1]};',
                  f'const Fp2_NumberFormat suff_{n}_readout = {formats[0]};']
            readout, external = f'&suff_{n}_readout', f'&suff_{n}_external'
        c += [f'const Fp2_SuffixData suff_{n} = {{{sud}, {menu}, {readout}, {external}, {x["low"]}, '
              f'{x["high"]}, {x["initial"]}, 10, nullptr}};',
              f'const Fp2_SuffPtr SUFF_{n} = &suff_{n};']
    for u in t.units:
        n = u['name']
        menu = f'&MENU_{u["menu"]}' if u['menu'] else 'nullptr'
        sud = f'&{u["sud"]}' if u['sud'] else 'nullptr'
        c += [f'const Fp2_SuffPtr* const unit_{n}_suffixes[] = {{'
              + ', '.join(f'&SUFF_{x}' for x in u['suffixes']) + '};',
              f'const Fp2_UnitData UNIT_{n} = {{{sud}, unit_{n}_suffixes, {len(u["suffixes"])}, '
              f'nullptr, 0, {menu}}};']
    c += ['',
          '// One soft-key menu system: 29 key positions (the six soft keys, then the labels that',
          '// full-width windows draw), 80-character labels, a history of 15 menus behind the current',
          '// one; the current value of a choice label is drawn inverted.',
          'const Fp2_MenuInfo inst_menu = {{version320, nox_infoFail}, nullptr, &MENU_initial_menu,',
          '                                29, 80, 15, {"\\x1b&dB", "\\x1b&d@", "\\x1b&dB", "\\x1b&d@"},',
          '                                nullptr};',
          '// The active function: 3 scratch pools of 1000 bytes, 10 sub-ops per role and level, 4',
          '// levels; two cursor groups of one byte (both digit 0); the default-suffix groups with',
          '// their initial suffixes (the groups row); keys the bindings leave to it (source 3) do',
          '// not reach its entry; the knob setting left as it is.',
          'const uint8_t init_cursors[] = {0, 0, 0x82};',
          'const Fp2_SuffPtr* const init_suffixes[] = {'
          + ''.join(f'&SUFF_{g}, ' for g in t.groups) + 'nullptr};',
          'Fp2_AFInfo init_active = {{version320, nox_infoFail}, nullptr, 3, 1000, 10, 4, 2, 1,',
          f'                          init_cursors, {len(t.groups)}, 4, init_suffixes, 0, 0,',
          '                          -987654321, 320};',
          'const Fp2_ControlInfo inst_fpanel = {{version320, nox_infoFail}, names, 9, executeHook,',
          f'                                     execRetHook, bindings, {len(t.bindings) or 0},',
          '                                     menuSystems, 1, &init_active, menuInfos};']
    return '\n'.join(h) + '\n', '\n'.join(c) + '\n'


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    table, messages, fcodes, out, include = argv[1:]
    try:
        with open(table, encoding='utf-8') as f:
            t = parse(f.read().splitlines())
        with open(messages, encoding='utf-8') as f:
            mess = gen_mcat.parse(f.read().splitlines())
        with open(fcodes, encoding='utf-8') as f:
            codes = read_fcodes(f.read().splitlines())
        routines = check(t, mess, codes)
    except (TableError, gen_mcat.TableError) as err:
        print(f'{table}: {err}', file=sys.stderr)
        return 1
    h, c = emit(t, routines, include + '/fpanel.h')
    os.makedirs(out, exist_ok=True)
    for name, text in (('fpanel.h', h), ('fpanel.cpp', c)):
        path = os.path.join(out, name)
        try:
            with open(path, encoding='utf-8') as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
