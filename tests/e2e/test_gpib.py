#!/usr/bin/python3
"""The GPIB remote interface in the running meter: started at the stored bus address, holding the
service-request enable that every interface reads, and stopping cleanly with its task blocked.

usage: test_gpib.py PATH_TO_TESSALINE
"""
import re
import unittest

from meter import Meter, Session, main


class Gpib(unittest.TestCase):
    def setUp(self):
        self.meter = Meter()

    def tearDown(self):
        # The GPIB connection task waits for input on the bus the whole time.
        self.assertEqual(0, self.meter.stop())

    def test_started_at_the_factory_address_before_ready(self):
        log = self.meter.log.decode(errors='replace')
        match = re.search(r'GPIB remote interface at address (\d+)', log)
        self.assertIsNotNone(match, log)
        self.assertEqual('10', match.group(1))
        self.assertLess(match.start(), log.index('ready:'))

    def test_service_request_enable_is_kept_for_the_raw_socket(self):
        session = Session(self.meter.raw)
        try:
            self.assertEqual('+48', session.q('*SRE 48;*SRE?'))
            self.assertEqual('+0', session.q('*SRE 0;*SRE?'))
            self.assertEqual('+0,"No error"', session.q('SYST:ERR?'))
        finally:
            session.close()


if __name__ == '__main__':
    main()
