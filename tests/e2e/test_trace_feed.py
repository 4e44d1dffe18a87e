#!/usr/bin/python3
"""The trace feed of the display windows on the running meter (pyvisa over the raw socket): the
feed command changes which channel's trace a window shows, its query reads the feed back, and
what the window may show follows the new feed.

Channel A carries the default bench's W-series sensor (no trace), channel B its Pellin sensor on
its peak path. Each test starts from *RST.

usage: test_trace_feed.py PATH_TO_TESSALINE
"""

from meter import MeterSession, main


class TraceFeed(MeterSession):
    meter_options = dict(bench=True)
    bench_client = False
    timeout = 20000

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.meter.wait_for('Channel B: sensor mode 1 requested', timeout=180)   # its peak path

    def setUp(self):
        self.inst.write('*RST')
        self.q('*OPC?')
        self.errors()

    def q(self, text):
        return self.inst.query(text).strip()

    def errors(self):
        out = []
        for _ in range(30):
            e = self.q('SYST:ERR?')
            if e.startswith('+0'):
                return out
            out.append(int(e.split(',')[0]))
        return out

    def feeds(self):
        return self.q('DISP:WIND1:TRAC:FEED?'), self.q('DISP:WIND2:TRAC:FEED?')

    def test_reset_puts_the_feeds_back(self):
        self.inst.write('DISP:WIND1:TRAC:FEED "SENS2"')
        self.inst.write('*RST')
        self.q('*OPC?')
        self.assertEqual([], self.errors())
        self.assertEqual(('"SENS1"', '"SENS2"'), self.feeds())
        # The upper window shows channel A, whose sensor has no trace.
        self.inst.write('DISP:WIND1:FORM TRAC')
        self.assertEqual([-241], self.errors())
        self.assertEqual('DIG', self.q('DISP:WIND1:FORM?'))

    def test_feed_moves_the_window_to_the_other_channel(self):
        self.inst.write('DISP:WIND1:TRAC:FEED "SENS2"')
        self.assertEqual([], self.errors())
        self.assertEqual(('"SENS2"', '"SENS2"'), self.feeds())
        # Now the upper window follows channel B, which can show its trace once it triggers.
        for c in ('INIT2:CONT OFF', 'TRIG2:SOUR INT2'):
            self.inst.write(c)
            self.q('*OPC?')
        self.assertEqual([], self.errors())
        self.inst.write('DISP:WIND1:FORM TRAC')
        self.assertEqual([], self.errors())
        self.assertEqual('TRAC', self.q('DISP:WIND1:FORM?'))
        # The same feed again changes nothing.
        self.inst.write('DISP:WIND1:TRAC:FEED "SENS2"')
        self.assertEqual([], self.errors())
        self.assertEqual(('"SENS2"', '"SENS2"'), self.feeds())
        self.assertEqual('TRAC', self.q('DISP:WIND1:FORM?'))

    def test_refused_feeds_change_nothing(self):
        cases = [('"SENS1"', [-241]),    # channel A has no peak sensor
                 ('"SENS3"', [-224]),    # no such channel
                 ('"SENS2"', [-221])]    # channel B measuring on its average path
        for text, error in cases:
            with self.subTest(feed=text):
                if error == [-221]:
                    self.inst.write('SENS2:DET:FUNC AVER')
                    self.q('*OPC?')
                    self.assertEqual([], self.errors())
                self.inst.write('DISP:WIND1:TRAC:FEED %s' % text)
                self.assertEqual(error, self.errors())
                self.assertEqual(('"SENS1"', '"SENS2"'), self.feeds())


if __name__ == '__main__':
    main(verbosity=2)
