#!/usr/bin/python3
"""The shared pieces of the end-to-end scripts (meter.py) against a stand-in executable: the ready
line's services, a start that never gets ready, a stop that SIGTERM does not end, a log larger
than the pipe, no process left when a script fails or is killed, a telnet option cut between two
reads, a binary block holding a newline, an error queue that never empties, and a late answer
after a client time-out.

usage: test_meter.py PATH_TO_TESSALINE (not started: the stand-in plays the meter)
"""
import glob
import os
import signal
import socket
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest

import meter
from meter import Meter, Session, TelnetPeer, errors_of, main, until

HERE = os.path.dirname(os.path.abspath(__file__))

# Takes the meter's options, writes its pid to $STUB_PID, prints a ready line for its ports (port
# 0: one of its own), then as $STUB_MODE says: waits for SIGTERM, ignores it, never gets ready,
# or writes 1 MiB of log before it touches $STUB_DONE.
STUB = textwrap.dedent('''\
    #!/usr/bin/python3
    import os, signal, sys, time
    opts = dict(zip(sys.argv[1::2], sys.argv[2::2]))
    mode = os.environ.get('STUB_MODE', '')
    with open(os.environ['STUB_PID'], 'w') as f:
        f.write(str(os.getpid()))
    if mode == 'silent':
        time.sleep(600)
    if mode == 'stubborn':
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    http = int(opts['--http-port']) or 8123
    print('Tessaline: ready: SCPI raw socket on 127.0.0.1:%s, telnet on 127.0.0.1:%s, VXI-11 '
          '"inst0" and "qxib7,13" through the port mapper on 127.0.0.1:111, GPIB at address 10, '
          'web server on 127.0.0.1:%d, log sink on 127.0.0.1:4999, LCD and front panel on the bench'
          % (opts['--socket-port'], opts['--telnet-port'], http), flush=True)
    if mode == 'chatty':
        for i in range(16384):
            print('x' * 63, flush=False)
        sys.stdout.flush()
        open(os.environ['STUB_DONE'], 'w').close()
    while True:
        time.sleep(1)
''')


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    with open(f'/proc/{pid}/stat') as f:
        return f.read().split(') ', 1)[1][0] != 'Z'


class StandIn(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='tess-meter-')
        cls.stub = os.path.join(cls.tmp, 'stub')
        with open(cls.stub, 'w') as f:
            f.write(STUB)
        os.chmod(cls.stub, 0o755)
        cls.saved, meter.EXE = meter.EXE, cls.stub

    @classmethod
    def tearDownClass(cls):
        meter.EXE = cls.saved
        subprocess.run(['rm', '-rf', cls.tmp])

    def env(self, mode=''):
        self.pid_file = os.path.join(self.tmp, 'pid-%s' % self.id().rsplit('.', 1)[1])
        return {'STUB_MODE': mode, 'STUB_PID': self.pid_file,
                'STUB_DONE': os.path.join(self.tmp, 'done')}

    def pid(self):
        def written():
            try:
                with open(self.pid_file) as f:
                    text = f.read()
            except FileNotFoundError:
                return None
            return int(text) if text else None
        return until(written, 10, 'the stand-in gives its pid', interval=0.02)

    def test_ready_line_gives_the_services_and_their_ports(self):
        m = Meter(env=self.env())
        try:
            self.assertEqual(m.raw, m.services['SCPI raw socket'])
            self.assertEqual(m.telnet, m.services['telnet'])
            self.assertNotEqual(m.raw, m.telnet)
            self.assertEqual(8123, m.http)   # asked for any port: the one the ready line names
            self.assertEqual(4999, m.services['log sink'])
        finally:
            self.assertEqual(-signal.SIGTERM, m.stop())
        self.assertFalse(os.path.exists(m.dir))
        self.assertEqual(-signal.SIGTERM, m.stop())   # a second stop gives the code again

    def test_no_ready_line_fails_in_bounded_time_and_leaves_no_process(self):
        started = time.time()
        with self.assertRaises(RuntimeError):
            Meter(env=self.env('silent'), ready_timeout=2)
        self.assertLess(time.time() - started, 15)
        self.assertFalse(alive(self.pid()))

    def test_a_start_that_fails_leaves_no_directory(self):
        def before():
            return set(glob.glob(os.path.join(tempfile.gettempdir(), 'tess-e2e-*')))
        made = before()

        def refuse(data):
            raise OSError('the data directory cannot be prepared')
        with self.assertRaises(OSError):
            Meter(env=self.env(), prepare=refuse)
        saved, meter.EXE = meter.EXE, os.path.join(self.tmp, 'missing')
        try:
            with self.assertRaises(OSError):
                Meter(env=self.env())
        finally:
            meter.EXE = saved
        self.assertEqual(set(), before() - made)

    def test_a_meter_that_ignores_sigterm_is_killed(self):
        m = Meter(env=self.env('stubborn'))
        pid = self.pid()
        with self.assertRaises(AssertionError):
            m.stop(timeout=1)
        self.assertFalse(alive(pid))
        self.assertFalse(os.path.exists(m.dir))

    def test_a_log_larger_than_the_pipe_does_not_stall_the_meter(self):
        env = self.env('chatty')
        m = Meter(env=env)
        try:
            until(lambda: os.path.exists(env['STUB_DONE']), 20, 'the stand-in wrote its whole log')
            until(lambda: m.output().count('x' * 63) == 16384, 20, 'the whole log read')
        finally:
            m.stop()

    def run_script(self, body, kill=False):
        """Runs a script that starts a stand-in meter; the stand-in's pid once the script ended."""
        script = os.path.join(self.tmp, 'script.py')
        with open(script, 'w') as f:
            f.write('import sys\nsys.path.insert(0, %r)\nimport meter\nmeter.EXE = %r\n'
                    % (HERE, self.stub) + textwrap.dedent(body))
        env = dict(os.environ, **self.env())
        p = subprocess.Popen([sys.executable, script], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
        pid = self.pid()
        out = b''
        if kill:
            watchdog = threading.Timer(30, p.kill)   # a script that never prints is killed too
            watchdog.start()
            out = p.stdout.readline()   # its meter has started
            watchdog.cancel()
            p.kill()
        out += p.communicate(timeout=60)[0]
        return pid, p.returncode, out

    def test_a_failed_class_set_up_leaves_no_process(self):
        pid, code, out = self.run_script('''\
            import unittest
            class Case(meter.MeterSession):
                session_type = None
                @classmethod
                def setUpClass(cls):
                    super().setUpClass()
                    raise RuntimeError('the set-up fails after the start')
                def test_nothing(self):
                    pass
            unittest.main()
            ''')
        self.assertNotEqual(0, code, out)
        self.assertIn(b'the set-up fails after the start', out)
        until(lambda: not alive(pid), 10, 'the stand-in ended with the script')

    def test_a_script_that_forgets_its_meter_leaves_no_process(self):
        pid, code, out = self.run_script('m = meter.Meter()\nraise SystemExit(3)\n')
        self.assertEqual(3, code, out)
        until(lambda: not alive(pid), 10, 'the stand-in ended with the script')

    def test_a_killed_script_leaves_no_process(self):
        pid, code, out = self.run_script('import time\nm = meter.Meter()\nprint(m.dir, flush=True)\n'
                                         'time.sleep(60)\n', kill=True)
        self.assertEqual(-signal.SIGKILL, code)
        until(lambda: not alive(pid), 10, 'the stand-in ended with the script')
        subprocess.run(['rm', '-rf', out.decode().split()[0]])   # the killed script's own


class Clients(unittest.TestCase):
    def listen(self, talk):
        """A one-connection server on a free port that runs talk(connection); its port."""
        server = socket.socket()
        server.bind(('127.0.0.1', 0))
        server.listen(1)
        self.addCleanup(server.close)

        def run():
            c, _ = server.accept()
            with c:
                talk(c)
        threading.Thread(target=run, daemon=True).start()
        return server.getsockname()[1]

    def serve(self, chunks):
        """A one-connection server that sends `chunks` a moment apart; its port."""
        def talk(c):
            c.settimeout(10)
            for chunk in chunks:
                if chunk is None:
                    c.recv(4096)   # the client's query first
                    continue
                c.sendall(chunk)
                time.sleep(0.2)
            time.sleep(2)
        return self.listen(talk)

    def test_telnet_option_cut_between_two_reads(self):
        for cut in (1, 2):
            with self.subTest(cut=cut):
                data = b'\xff\xfb\x01Welcome\r\nSCPI> '
                port = self.serve([data[:cut], data[cut:]])
                t = TelnetPeer(port)
                try:
                    self.assertEqual(b'Welcome\r\nSCPI> ', t.read_until(b'SCPI> '))
                    self.assertEqual([(251, 1)], t.options)
                finally:
                    t.close()

    def test_block_with_a_newline_in_its_data(self):
        data = b'ab\ncd\x00\xff'
        port = self.serve([None, b'#1%d' % len(data) + data[:3], data[3:] + b'\n'])
        s = Session(port, timeout=5000)
        try:
            self.assertEqual(data, s.block('TRAC?'))
        finally:
            s.close()

    def answering(self, answer):
        """A one-connection server that answers each line in turn as answer(line) says (None: no
        answer; a pair: the answer after that many seconds), as the meter does; its port."""
        def talk(c):
            with c.makefile('rb') as lines:
                for line in lines:
                    reply = answer(line.decode().strip())
                    if isinstance(reply, tuple):
                        time.sleep(reply[0])
                        reply = reply[1]
                    if reply is not None:
                        c.sendall(reply.encode() + b'\n')
        return self.listen(talk)

    def test_a_late_answer_is_never_read_as_another_querys(self):
        # The first fetch answers after the client's time-out; the meter answers in order.
        fetches = []

        def answer(line):
            if line == 'FETC?':
                fetches.append(line)
                return (0.8, '-2.70000000E+002') if len(fetches) == 1 else '-1.00000000E+001'
            return {'*CLS;*ESR?': '+0', '*IDN?': 'Quantrel Technologies,Q7732A,SIM0000001,A2.06.01'}[line]
        s = Session(self.answering(answer), timeout=500)
        try:
            self.assertEqual(-10.0, s.reading('FETC?', 10))
            self.assertEqual('+0', s.q('*CLS;*ESR?'))
        finally:
            s.close()

    def test_a_meter_that_stays_silent_after_a_time_out_fails_the_resync_in_bounded_time(self):
        s = Session(self.answering(lambda line: None), timeout=200)
        try:
            with self.assertRaises(Exception):
                s.q('FETC?')
            started = time.time()
            with self.assertRaises(AssertionError):
                s.resync(timeout=1)
            self.assertLess(time.time() - started, 5)
        finally:
            s.close()

    def test_error_queue_that_never_empties_fails(self):
        with self.assertRaises(AssertionError):
            errors_of(lambda query: '-350,"Queue overflow"')
        answers = iter(['-113,"Undefined header"', '-224,"Illegal parameter value"',
                        '+0,"No error"'])
        self.assertEqual(['-113,"Undefined header"', '-224,"Illegal parameter value"'],
                         errors_of(lambda query: next(answers)))


if __name__ == '__main__':
    main()
