#!/usr/bin/python3
"""The front panel as `make run` shows it: the start menu's blank column beside the measurement
windows, the System pages from the bench's key presses, and key 1 back to the start menu. The
LCD is read through the bench's `lcd` command.

usage: test_front_panel_menus.py PATH_TO_TESSALINE
"""
import collections
import os
import struct
import time

from meter import BenchMeter, Session, bench, main

COLUMN = (240, 30, 320, 220)   # the soft-key column below its title


def pixels(path):
    """The BMP's rows, top first, as lists of (r, g, b)."""
    with open(path, 'rb') as f:
        d = f.read()
    off = struct.unpack_from('<I', d, 10)[0]
    w, h = struct.unpack_from('<ii', d, 18)
    bpp = struct.unpack_from('<H', d, 28)[0]
    rows = []
    if bpp == 8:
        count = struct.unpack_from('<I', d, 46)[0] or 256
        palette = [tuple(d[54 + 4 * i:54 + 4 * i + 3][::-1]) for i in range(count)]
        stride = (w + 3) & ~3
        for y in range(abs(h)):
            rows.append([palette[c] for c in d[off + y * stride:off + y * stride + w]])
    else:
        step = bpp // 8
        stride = (w * step + 3) & ~3
        for y in range(abs(h)):
            r = d[off + y * stride:off + y * stride + w * step]
            rows.append([tuple(r[i * step:i * step + 3][::-1]) for i in range(w)])
    return rows[::-1] if h > 0 else rows


def differing(a, b):
    """The share of the pixels that differ between two looks at the same area."""
    return sum(1 for x, y in zip(a, b) if x != y) / max(len(a), 1)


class FrontPanelMenus(BenchMeter):
    def setUp(self):
        self.bench = bench.Bench(self.port)
        self.addCleanup(self.bench.close)
        self.shots = 0

    def shot(self):
        """The soft-key column's pixels and its commonest colour, as the LCD holds them now."""
        self.shots += 1
        name = f'shot{self.shots}.bmp'
        self.bench.command(f'lcd {name}')
        rows = pixels(os.path.join(self.meter.data, name))
        x0, y0, x1, y1 = COLUMN
        area = [p for row in rows[y0:y1] for p in row[x0:x1]]
        return area, collections.Counter(area).most_common(1)[0][0]

    def press_until(self, key, drawn, what, wait=2):
        """Presses the key until the column shows it acted: the front panel ignores menu keys
        while a message (a start-up busy notice) is on the screen. A key that toggles waits long
        enough for a slow draw before it is pressed again."""
        deadline = time.time() + 45
        while True:
            self.bench.command(f'key {key}')
            retry = time.time() + wait
            while time.time() < retry:
                area, colour = self.shot()
                if drawn(area, colour):
                    return area, colour
                time.sleep(0.25)
            if time.time() > deadline:
                self.fail(what)

    def settled(self):
        """The column once two looks half a second apart agree (labels follow their frames)."""
        last = self.shot()
        deadline = time.time() + 30
        while time.time() < deadline:
            time.sleep(0.5)
            now = self.shot()
            if now == last:
                return now
            last = now
        self.fail('the column keeps changing')

    def test_system_key_and_soft_keys_walk_the_system_pages(self):
        start, blank = self.settled()
        page1, frames = self.press_until('system', lambda a, c: c != blank,
                                         'the key frames replace the blank column')
        page1, frames = self.settled()
        # A key's label may turn grey or black between the looks (a sensor detected late on a
        # loaded machine): pages are told apart by how many of the column's pixels differ, the
        # labels of a whole page against one label's.
        page2, colour = self.press_until('soft6',
                                         lambda a, c: differing(a, page1) > 0.04 and c == frames,
                                         'the second page has its own labels', wait=6)
        page2, colour = self.settled()
        self.assertGreater(differing(page2, page1), 0.04)
        self.assertEqual(colour, frames)
        self.press_until('soft6', lambda a, c: differing(a, page1) < 0.025,
                         'the first page comes back', wait=6)
        # Pressed again until it acts: a key that comes while the panel is busy can be lost.
        self.press_until('soft1', lambda a, c: c == blank, 'key 1 returns to the start menu',
                         wait=10)
        self.assertNotIn('Assertion failed', self.meter.output())


    def keys_until(self, inst):
        """until(keys, query, answer, what): presses Local and the keys until the LAN client's
        query gives the answer (its queries make the meter remote, which locks the keys)."""
        def until(keys, query, answer, what):
            deadline = time.time() + 120
            wait = 2
            while inst.query(query) != answer:
                if time.time() > deadline:
                    self.fail(what)
                self.bench.key('local')
                time.sleep(1)
                for k in keys:
                    self.bench.key(k)
                    time.sleep(0.3)
                time.sleep(wait)
                wait = min(wait * 2, 8)
        return until

    def test_trigger_keys_set_what_a_lan_client_reads(self):
        """A Pellin sensor on channel A: Trigger, Acqn A, Sing Trig makes channel A single
        triggered; Trigger, Settings, Source, Ext makes its source the external input. The
        pyvisa client's queries make the meter remote, which locks the keys: each round starts
        with Local and presses the keys again until the answer changes."""
        self.bench.plug('A', 'pellin')
        session = Session(self.meter.raw, timeout=20000)
        self.addCleanup(session.close)
        inst = session.inst

        # The sensor detected and switched to its peak path; its channel runs free.
        deadline = time.time() + 120
        while inst.query('SENS1:DET:FUNC?') != 'NORM' or inst.query('INIT1:CONT?') != '1':
            if time.time() > deadline:
                self.fail('the Pellin sensor runs in peak mode')
            inst.write('SENS1:DET:FUNC NORM')
            inst.query('SYST:ERR?')
            time.sleep(1)
        until = self.keys_until(inst)
        until(('trigger', 'soft3', 'soft2'), 'INIT1:CONT?', '0', 'Sing Trig stops continuous triggering')
        inst.write('TRIG:SEQ1:SOUR INT1')
        self.assertEqual('+0,"No error"', inst.query('SYST:ERR?'))
        until(('trigger', 'soft2', 'soft2', 'soft2'), 'TRIG:SEQ1:SOUR?', 'EXT', 'Ext sets the source')
        self.assertEqual('+0,"No error"', inst.query('SYST:ERR?'))
        self.assertNotIn('Assertion failed', self.meter.output())

    def test_the_remote_interfaces_form_sets_the_gpib_address(self):
        """System, Remote Interfaces opens the form on its GPIB address field; Select opens the
        address editor, 7 and Enter store the address, which the bus answers at once."""
        session = Session(self.meter.raw, timeout=20000)
        self.addCleanup(session.close)
        inst = session.inst
        self.assertEqual('+10', inst.query('SYST:COMM:GPIB:ADDR?'))
        self.keys_until(inst)(('system', 'soft2', 'select', '7', 'soft2'), 'SYST:COMM:GPIB:ADDR?', '+7',
                              'the form stores the typed GPIB address')
        self.assertEqual('+0,"No error"', inst.query('SYST:ERR?'))
        self.bench.command('gpib device 7')
        self.bench.command('gpib write *IDN?')
        self.assertIn('Q7732A', self.bench.command('gpib read'))
        self.bench.command('gpib device 10')
        inst.write('SYST:COMM:GPIB:ADDR 10')
        self.assertEqual('+10', inst.query('SYST:COMM:GPIB:ADDR?'))
        self.assertNotIn('Assertion failed', self.meter.output())


if __name__ == '__main__':
    main()
