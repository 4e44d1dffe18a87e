#!/usr/bin/env python3
"""Generate the state vector's descriptor records from params.tbl.

usage: gen_params.py params.tbl out.h out.cpp include-name-of-out.h

Writes the IST_ parameter descriptors, GROUP_ block descriptors with their defaults images,
REG_ regions and the inst_istate information table. Refuses (exit 1, message on stderr) a table
whose placement does not give the block sizes and parameter counts it declares.
"""
import ast
import re
import struct
import sys

# type -> (Nox_ValueType code, element size, accessor pair suffix, struct format)
TYPES = {
    'i8': (0, 1, 'Int8', 'b'),
    'i16': (1, 2, 'Int16', 'h'),
    'i32': (2, 4, 'Int32', 'i'),
    'i64': (3, 8, 'Memcpy', None),
    'u8': (4, 1, 'Int8', 'B'),
    'u16': (5, 2, 'Int16', 'H'),
    'u32': (6, 4, 'Int32', 'I'),
    'f32': (9, 4, 'Float32', 'f'),
    'f64': (10, 8, 'Float64', 'd'),
    'bool': (13, 1, 'Boolean', 'B'),
    'enum': (14, 4, 'GEnum', 'i'),
    'str': (15, None, 'Strncpy', None),
}
KIND_ACCESSOR = 4


class TableError(Exception):
    pass


def parse(path):
    info = None
    groups = {}
    blocks = []
    regions = []
    names = set()
    block = None
    with open(path, encoding='ascii') as f:
        lines = f.readlines()
    for lineno, raw in enumerate(lines, 1):
        line = raw.split('#', 1)[0].strip() if not raw.lstrip().startswith('IST_') else raw.strip()
        if not line:
            continue
        where = f'{path}:{lineno}'
        words = line.split()
        try:
            if words[0] == 'info':
                m = re.fullmatch(r'info version (\d+) second (\d+)', line)
                if not m:
                    raise TableError('bad info line')
                info = (int(m[1]), int(m[2]))
            elif words[0] == 'group':
                m = re.fullmatch(r'group (\d+) (\w+)', line)
                if not m or int(m[1]) in groups:
                    raise TableError('bad or repeated group')
                groups[int(m[1])] = m[2]
            elif words[0] == 'block':
                m = re.fullmatch(r'block (\d+) (GROUP_\w+) group (\d+) size (\d+) count (\d+) '
                                 r'signal (\w+)', line)
                if not m:
                    raise TableError('bad block line')
                if int(m[1]) != len(blocks):
                    raise TableError('blocks must be numbered 0, 1, ... in order')
                if m[2] in names:
                    raise TableError(f'{m[2]} defined twice')
                names.add(m[2])
                block = dict(number=int(m[1]), name=m[2], group=int(m[3]), size=int(m[4]),
                             count=int(m[5]), signal=None if m[6] == 'none' else m[6],
                             parms=[], where=where)
                blocks.append(block)
            elif words[0] == 'region':
                m = re.fullmatch(r'region (REG_\w+) = ((?:GROUP_\w+ ?)+)', line)
                if not m:
                    raise TableError('bad region line')
                if m[1] in names:
                    raise TableError(f'{m[1]} defined twice')
                names.add(m[1])
                regions.append((m[1], m[2].split(), where))
            elif words[0].startswith('IST_'):
                if block is None:
                    raise TableError('parameter outside a block')
                block['parms'].append(parse_parm(line, names))
            else:
                raise TableError(f'unknown line: {line}')
        except (TableError, ValueError, SyntaxError, struct.error) as e:
            raise TableError(f'{where}: {e}') from None
    if info is None:
        raise TableError(f'{path}: no info line')
    if sorted(groups) != list(range(len(groups))):
        raise TableError(f'{path}: groups must be numbered 0, 1, ...')
    return info, groups, blocks, regions


def parse_parm(line, names):
    m = re.fullmatch(r'(IST_\w+)\s+(\w+)(?:\((\d+)\))?((?:\[\d+\])*)\s*=\s*(.+)', line)
    if not m:
        raise TableError(f'bad parameter line: {line}')
    name, tname = m[1], m[2]
    if name in names:
        raise TableError(f'{name} defined twice')
    names.add(name)
    if tname not in TYPES:
        raise TableError(f'unknown type {tname}')
    code, size, pair, fmt = TYPES[tname]
    if tname == 'str':
        if not m[3]:
            raise TableError('a string needs its size: str(n)')
        size = int(m[3])
        if size < 2:
            raise TableError('a string field needs room for a character and its NUL')
    elif m[3]:
        raise TableError(f'{tname} takes no size')
    shape = [int(x) for x in re.findall(r'\[(\d+)\]', m[4])]
    if any(x < 1 for x in shape):
        raise TableError('array extents must be at least 1')
    count = 1
    for x in shape:
        count *= x
    value = ast.literal_eval(m[5].strip())
    values = list(value) if isinstance(value, tuple) else [value] * count
    if len(values) != count:
        raise TableError(f'{name}: {len(values)} defaults for {count} elements')
    return dict(name=name, tname=tname, code=code, size=size, pair=pair, fmt=fmt, shape=shape,
                count=count, values=values)


def element_bytes(p, v, order):
    """One element's default in the given byte order ('<' or '>')."""
    t = p['tname']
    if t == 'str':
        if not isinstance(v, str):
            raise TableError(f"{p['name']}: a string default must be a text")
        b = v.encode('ascii')
        if len(b) >= p['size']:
            raise TableError(f"{p['name']}: default longer than {p['size'] - 1} characters")
        return b + bytes(p['size'] - len(b))
    if t == 'i64':
        n = int(v)
        if not -2**63 <= n < 2**63:
            raise TableError(f"{p['name']}: {v} out of range")
        u = n & (2**64 - 1)
        # Nox_Int64: high word, then low word, each in the given order.
        return struct.pack(order + 'II', u >> 32, u & 0xFFFFFFFF)
    if t == 'bool' and v not in (0, 1):
        raise TableError(f"{p['name']}: boolean default {v}")
    if t in ('f32', 'f64'):
        return struct.pack(order + p['fmt'], float(v))
    if not isinstance(v, int):
        raise TableError(f"{p['name']}: integer default expected, got {v!r}")
    try:
        return struct.pack(order + p['fmt'], v)
    except struct.error:
        raise TableError(f"{p['name']}: {v} out of range for {t}") from None


def align_of(p):
    return 1 if p['tname'] == 'str' else p['size']


def place(blocks):
    """Offsets at natural alignment; block size rounded to its largest alignment."""
    ident = 0
    for b in blocks:
        off = 0
        largest = 1
        for p in b['parms']:
            a = align_of(p)
            largest = max(largest, a)
            off = (off + a - 1) // a * a
            p['offset'] = off
            p['id'] = ident
            ident += 1
            off += p['size'] * p['count']
        size = (off + largest - 1) // largest * largest
        if size != b['size']:
            raise TableError(f"{b['where']}: {b['name']} places to {size} bytes, "
                             f"declared {b['size']}")
        if len(b['parms']) != b['count']:
            raise TableError(f"{b['where']}: {b['name']} has {len(b['parms'])} parameters, "
                             f"declared {b['count']}")
    return ident


def defaults_image(b, order):
    img = bytearray(b['size'])
    for p in b['parms']:
        for i, v in enumerate(p['values']):
            e = element_bytes(p, v, order)
            at = p['offset'] + i * p['size']
            img[at:at + len(e)] = e
    return bytes(img)


def c_bytes(data, indent='    '):
    lines = []
    for i in range(0, len(data), 16):
        lines.append(indent + ', '.join(f'0x{x:02x}' for x in data[i:i + 16]) + ',')
    return '\n'.join(lines) if lines else indent + '0'


def dims_of(shape):
    dims = []
    for k, extent in enumerate(shape):
        stride = 1
        for later in shape[k + 1:]:
            stride *= later
        dims.append((stride, extent))
    return dims


def generate(info, groups, blocks, regions, header_name):
    total = place(blocks)
    if total > 0xFFFF:
        raise TableError('more parameters than 16-bit identifiers')
    block_by_name = {b['name']: b for b in blocks}
    for rname, members, where in regions:
        for m in members:
            if m not in block_by_name:
                raise TableError(f'{where}: {rname} names unknown block {m}')
    for b in blocks:
        if b['group'] not in groups:
            raise TableError(f"{b['where']}: {b['name']} in unknown group {b['group']}")
    signals = sorted({b['signal'] for b in blocks if b['signal']})
    version, second = info

    h = ['// Generated by generated/params/gen_params.py from params.tbl. Do not edit.',
         '#pragma once',
         '#include "framework/istate/descriptors.h"',
         '',
         f'constexpr uint16_t IS_PARAMETER_COUNT = {total};',
         f'constexpr uint16_t IS_GROUP_COUNT = {len(groups)};',
         f'constexpr uint16_t IS_BLOCK_COUNT = {len(blocks)};',
         f'constexpr uint32_t IS_TABLE_VERSION = {version};',
         '',
         '// The instrument\'s information table.',
         'extern const Is_Info inst_istate;',
         '',
         '// The blocks\' change signals, defined by the front-panel process.']
    for s in signals:
        h.append(f'void {s}(Is_Handle* h, const Is_IdStruct* d);')
    h.append('')
    for b in blocks:
        h.append(f"extern const Is_GroupStruct* const {b['name']};")
    h.append('')
    for rname, _, _ in regions:
        h.append(f'extern const Is_RegionStruct* const {rname};')
    h.append('')
    for b in blocks:
        for p in b['parms']:
            h.append(f"extern const Is_IdStruct* const {p['name']};")
    h.append('')

    c = ['// Generated by generated/params/gen_params.py from params.tbl. Do not edit.',
         f'#include "{header_name}"',
         '#include <bit>',
         '',
         'static_assert(std::endian::native == std::endian::little ||',
         '              std::endian::native == std::endian::big, "mixed-endian host");',
         '']
    c.append('namespace {')
    c.append('')
    for b in blocks:
        le = defaults_image(b, '<')
        be = defaults_image(b, '>')
        n = b['number']
        c.append(f"// {b['name']}: {b['size']} bytes")
        c.append(f"alignas(8) const unsigned char defaults{n}[{max(b['size'], 1)}] = {{")
        if le == be:
            c.append(c_bytes(le))
        else:
            c.append('#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__')
            c.append(c_bytes(be))
            c.append('#else')
            c.append(c_bytes(le))
            c.append('#endif')
        c.append('};')
        c.append(f"const Is_GroupStruct group{n} = {{{b['group']}, {n}, {b['size']}, defaults{n}, "
                 f"{b['signal'] or 'nullptr'}}};")
        c.append('')
    shapes = {}
    for b in blocks:
        for p in b['parms']:
            if p['shape']:
                shapes.setdefault(tuple(p['shape']), len(shapes))
    for shape, k in shapes.items():
        dims = ', '.join(f'{{{s}, {e}}}' for s, e in dims_of(shape))
        c.append(f'const Is_Dim dimList{k}[] = {{{dims}}};')
        c.append(f'const Is_DimStruct dims{k} = {{{len(shape)}, dimList{k}}};')
    c.append('')
    for b in blocks:
        for p in b['parms']:
            dims = f"&dims{shapes[tuple(p['shape'])]}" if p['shape'] else 'nullptr'
            c.append(f"const Is_IdStruct parm{p['id']} = {{{KIND_ACCESSOR}, {p['code']}, {p['id']}, "
                     f"{p['offset']}, {p['size']}, &group{b['number']}, {dims}, "
                     f"isv_stdGvalue{p['pair']}, isv_stdSvalue{p['pair']}}};  // {p['name']}")
    c.append('')
    c.append(f'const Is_IdStruct* const parmTable[{total}] = {{')
    for i in range(total):
        c.append(f'    &parm{i},')
    c.append('};')
    c.append(f'const Is_ParmTable parmNode = {{{total}, parmTable, nullptr}};')
    c.append('')
    c.append(f'const Is_GroupStruct* const blockList[{len(blocks) + 1}] = {{')
    for b in blocks:
        c.append(f"    &group{b['number']},")
    c.append('    nullptr,')
    c.append('};')
    c.append('')
    c.append(f'const char* const groupNames[{len(groups)}] = {{')
    for g in range(len(groups)):
        c.append(f'    "{groups[g]}",')
    c.append('};')
    c.append('')
    for rname, members, _ in regions:
        lst = ', '.join(f"&group{block_by_name[m]['number']}" for m in members)
        c.append(f'const Is_GroupStruct* const {rname}_blocks[] = {{{lst}, nullptr}};')
        c.append(f'const Is_RegionStruct {rname}_node = {{{len(members)}, {rname}_blocks, nullptr}};')
    c.append('')
    c.append(f'int infoVersion(const void*) {{ return {version}; }}')
    c.append('')
    c.append('}  // namespace')
    c.append('')
    c.append('const Is_Info inst_istate = {')
    c.append('    {infoVersion, nox_infoFail},')
    c.append('    {nullptr, nullptr, nullptr, nullptr},')
    c.append('    nullptr,')
    c.append('    nullptr,')
    c.append('    &parmNode,')
    c.append(f'    {len(groups)},')
    c.append(f'    {len(blocks)},')
    c.append('    groupNames,')
    c.append(f'    {{{len(blocks)}, blockList, nullptr}},')
    c.append(f'    {version},')
    c.append(f'    {second},')
    c.append('};')
    c.append('')
    for b in blocks:
        c.append(f"const Is_GroupStruct* const {b['name']} = &group{b['number']};")
    c.append('')
    for rname, _, _ in regions:
        c.append(f'const Is_RegionStruct* const {rname} = &{rname}_node;')
    c.append('')
    for b in blocks:
        for p in b['parms']:
            c.append(f"const Is_IdStruct* const {p['name']} = &parm{p['id']};")
    c.append('')
    return '\n'.join(h), '\n'.join(c)


def write(path, text):
    with open(path, 'w', encoding='ascii') as f:
        f.write(text)


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    src, out_h, out_cpp, header_name = argv[1:]
    try:
        header, source = generate(*parse(src), header_name)
    except (TableError, OSError) as e:
        print(f'gen_params: {e}', file=sys.stderr)
        return 1
    write(out_h, header)
    write(out_cpp, source)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
