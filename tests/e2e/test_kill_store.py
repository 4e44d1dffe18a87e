#!/usr/bin/python3
"""SIGKILL of the running meter while it stores a saved state (*SAV) or a cal-factor table
(MEMory:TABLe:FREQuency), then a start on the same data directory: the register or table holds
one whole stored content, or is refused whole with an SCPI error and changes nothing.

usage: test_kill_store.py PATH_TO_TESSALINE [KillDuringStore.test_NAME ...]

A client stores a new content every round and confirms each one with *OPC?; the kill comes after
a random short delay, so it falls before, inside or after a write. Files cut short at chosen
lengths (what a kill between two writes of one store leaves) are refused the same way.
TESS_KILL_ROUNDS sets the kills of each kind (default 5); TESS_KILL_REPORT=1 prints what each
kill left.
"""
import os
import random
import shutil
import signal
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from meter import Meter, errors_of, main  # noqa: E402
from test_lan_longrun import connect_raw  # noqa: E402

ROUNDS = int(os.environ.get('TESS_KILL_ROUNDS', '5'))
REGISTER = 4
STATE_FILE = os.path.join('tffs', 'save', 'state', '%02d' % REGISTER)
TABLE = 3
TABLE_FILE = os.path.join('tffs', 'save', 'cfTables', '%02d' % TABLE)
# The state stored in round k: an averaging count and a frequency that both name k.
SENTINEL = 0


def state_of(k):
    """(averaging count, frequency in Hz) of round k; round 0 is the sentinel no round stores."""
    if k == SENTINEL:
        return 1024, 5.0e9
    return k % 1000 + 1, 1.0e6 * (k % 1000 + 1) + 1.0e9


def table_of(k):
    """The frequency list of round k, in Hz: 2 to 8 points, ascending."""
    return [1.0e6 * (k * 10 + i) for i in range(k % 7 + 2)]


def report(text):
    if os.environ.get('TESS_KILL_REPORT'):
        print(text, file=sys.stderr)


class DataDir:
    """A data directory kept across meters: each meter starts on a copy and, killed, leaves its
    files as the kill left them."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix='tess-e2e-kept-')
        self.path = os.path.join(self.root, 'data')

    def start(self):
        if os.path.isdir(self.path):
            meter = Meter(prepare=lambda data: shutil.copytree(self.path, data, dirs_exist_ok=True))
        else:
            meter = Meter()
        return meter

    def kill(self, meter):
        meter.proc.kill()
        meter.proc.wait(timeout=30)
        self._keep(meter)

    def stop(self, meter):
        """A clean stop; its exit status."""
        meter.proc.send_signal(signal.SIGTERM)
        code = meter.proc.wait(timeout=30)
        self._keep(meter)
        return code

    def _keep(self, meter):
        shutil.rmtree(self.path, ignore_errors=True)
        shutil.copytree(meter.data, self.path)
        shutil.rmtree(meter.dir, ignore_errors=True)

    def size(self, name):
        try:
            return os.path.getsize(os.path.join(self.path, name))
        except OSError:
            return -1

    def cut(self, name, length):
        with open(os.path.join(self.path, name), 'r+b') as f:
            f.truncate(length)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Client:
    """A plain socket client of the raw-socket service."""

    def __init__(self, meter):
        self.c = connect_raw(meter.raw, timeout=30)
        # A recall on a meter that has just restarted waits for its channels: under a full test
        # run's load that has taken over a minute.
        self.c.s.settimeout(150)

    def q(self, text):
        return self.c.query(text)

    def errors(self):
        return errors_of(self.q)

    def close(self):
        self.c.close()


class Storing:
    """Runs store(client, k) for k = first, first + 1, ... on its own thread until the meter
    dies; `confirmed` is the last round the meter answered, `sent` the last one begun."""

    def __init__(self, meter, first, store):
        self.client = Client(meter)
        self.confirmed = first - 1
        self.sent = first - 1
        self.error = None
        self.first = threading.Event()
        self.thread = threading.Thread(target=self._run, args=(first, store), daemon=True)
        self.thread.start()

    def _run(self, k, store):
        try:
            while True:
                self.sent = k
                store(self.client, k)
                self.confirmed = k
                self.first.set()
                k += 1
        except (EOFError, ConnectionError, OSError):
            pass   # the kill
        except Exception as e:  # noqa: BLE001  (reported by the test)
            self.error = e
        finally:
            self.first.set()

    def join(self):
        self.thread.join(timeout=30)
        self.client.close()


class KillDuringStore(unittest.TestCase):
    def setUp(self):
        self.dir = DataDir()
        self.addCleanup(self.dir.close)
        self.rng = random.Random(os.environ.get('TESS_KILL_SEED'))

    def kill_while_storing(self, meter, store, first):
        """Stores from round `first` on and kills the meter after a random delay; (confirmed,
        sent)."""
        try:
            storing = Storing(meter, first, store)
            self.assertTrue(storing.first.wait(timeout=60), 'no store was confirmed')
            time.sleep(self.rng.uniform(0.0, 0.6))
        finally:
            self.dir.kill(meter)
        storing.join()
        self.assertIsNone(storing.error)
        self.assertGreaterEqual(storing.confirmed, first, 'no store was confirmed')
        return storing.confirmed, storing.sent

    def check(self, meter, check):
        """check(client) on the meter; what it logged is shown with a failure."""
        client = Client(meter)
        try:
            return check(client)
        except AssertionError as e:
            log = meter.log.decode(errors='replace').splitlines()
            raise AssertionError(f'{e}; the meter logged:\n' + '\n'.join(
                l for l in log if 'Table' in l or 'Recall' in l or 'happening' in l)) from None
        finally:
            client.close()

    def kills(self, meter, store, outcome, name, path):
        """Rounds of: store on the meter until it is killed, start on what the kill left,
        outcome(client, rounds) on the new meter, which is the next round's."""
        try:
            k = 1
            for i in range(ROUNDS):
                confirmed, sent = self.kill_while_storing(meter, store, k)
                left = self.dir.size(path)
                meter = self.dir.start()
                report(f'{name} kill {i}: rounds {confirmed}..{sent} confirmed..sent, file {left} bytes')
                got = self.check(meter, lambda c: outcome(c, range(confirmed, sent + 1)))
                report(f'    holds {got}')
                # A store the meter confirmed is never lost to a later kill: the file holds it
                # or a later one, or is refused as a whole.
                if got is not None:
                    self.assertGreaterEqual(got, confirmed)
                k = sent + 1
        finally:
            if meter.proc.poll() is None:
                self.assertEqual(0, meter.stop())

    def check_after(self, check):
        """A meter on the kept directory: check(client); it is stopped afterwards without
        touching the kept files."""
        meter = self.dir.start()
        try:
            self.check(meter, check)
        finally:
            self.assertEqual(0, meter.stop())

    # ---- *SAV ----

    @staticmethod
    def put_state(client, k):
        count, freq = state_of(k)
        client.c.send(f'SENS1:AVER:COUN {count};:SENS1:FREQ {freq:.0f}\n')

    @staticmethod
    def read_state(client):
        return int(client.q('SENS1:AVER:COUN?')), float(client.q('SENS1:FREQ?'))

    def save(self, client, k):
        self.put_state(client, k)
        if int(client.q(f'*SAV {REGISTER};*OPC?')) != 1:
            raise AssertionError(f'*SAV of round {k} not completed')

    def recall_outcome(self, client, rounds):
        """*RCL over the sentinel state: the round recalled, or None when the recall was refused
        whole (an error, the sentinel kept)."""
        # The register directory is stored beside the register at each *SAV: a kill inside its
        # write leaves it refused whole at the start (-315), every register free.
        started = client.errors()
        self.assertEqual([], [e for e in started if not e.startswith('-315,')], started)
        self.put_state(client, SENTINEL)
        self.assertEqual(state_of(SENTINEL), self.read_state(client))
        self.assertEqual([], client.errors())
        client.c.send(f'*RCL {REGISTER}\n')
        errors = client.errors()
        got = self.read_state(client)
        if errors:
            self.assertEqual(state_of(SENTINEL), got, f'a refused recall ({errors}) changed the state')
            # A file refused as lost or unreadable; a register the refused directory left free.
            refusals = ('-314,', '-320,', '-310,') + (('-221,',) if started else ())
            self.assertTrue(any(e.startswith(refusals) for e in errors), (started, errors))
            return None
        recalled = [k for k in rounds if state_of(k) == got]
        self.assertTrue(recalled, f'the register recalled {got}, which no round of {rounds} stored')
        return recalled[-1]

    def test_sav_killed_recalls_one_whole_state_or_refuses_it(self):
        self.kills(self.dir.start(), self.save, self.recall_outcome, '*SAV', STATE_FILE)

    def cut_short(self, meter, store, k, path, lengths, outcome):
        """Round k stored on the meter, which stops; then a meter on the file cut to each
        length, and one on the whole file."""
        client = Client(meter)
        try:
            store(client, k)
        finally:
            client.close()
            self.assertEqual(0, self.dir.stop(meter))
        whole = self.dir.size(path)
        kept = os.path.join(self.dir.root, 'whole')
        shutil.copytree(self.dir.path, kept)
        for length in lengths(whole) + (whole,):
            with self.subTest(length=length, whole=whole):
                shutil.rmtree(self.dir.path)
                shutil.copytree(kept, self.dir.path)
                self.dir.cut(path, length)
                self.check_after(lambda c: self.assertEqual(
                    k if length == whole else None, outcome(c, [k])))

    def test_state_file_cut_short_is_refused_whole(self):
        self.cut_short(self.dir.start(), self.save, 7, STATE_FILE,
                       lambda whole: (0, 12, whole // 2, whole - 1), self.recall_outcome)

    # ---- the cal-factor table ----

    def table_name(self, client):
        listed = client.q('MEM:CAT:TABL?').split('"')[1::2]
        return listed[TABLE].split(',')[0]

    def store_table(self, client, k):
        if not getattr(client, 'selected', False):
            client.c.send(f'MEM:TABL:SEL "{self.name}"\n')
            client.selected = True
        freqs = ','.join('%.0f' % f for f in table_of(k))
        if int(client.q(f'MEM:TABL:FREQ {freqs};*OPC?')) != 1:
            raise AssertionError(f'the table of round {k} not stored')

    def table_outcome(self, client, rounds):
        """The round whose list the table holds, or None when the file was refused whole at the
        start (-313, the table's built-in content)."""
        errors = client.errors()
        client.c.send(f'MEM:TABL:SEL "{self.name}"\n')
        text = client.q('MEM:TABL:FREQ?')
        got = [float(v) for v in text.split(',')] if text.strip() else []
        self.assertEqual([], client.errors())
        if any(e.startswith('-313,') for e in errors):
            self.assertEqual(self.default, got, 'a refused table is not the built-in one')
            return None
        self.assertEqual([], errors)
        held = [k for k in rounds if table_of(k) == got]
        self.assertTrue(held, f'the table holds {got}, which no round of {rounds} stored')
        return held[-1]

    def learn_table(self):
        """A meter on a fresh directory; the table's name and built-in list are learnt on it."""
        meter = self.dir.start()
        client = Client(meter)
        try:
            self.name = self.table_name(client)
            client.c.send(f'MEM:TABL:SEL "{self.name}"\n')
            text = client.q('MEM:TABL:FREQ?')
            self.default = [float(v) for v in text.split(',')] if text.strip() else []
            self.assertEqual([], client.errors())
        except Exception:
            meter.stop()
            raise
        finally:
            client.close()
        return meter

    def test_table_store_killed_holds_one_whole_list_or_the_built_in_one(self):
        self.kills(self.learn_table(), self.store_table, self.table_outcome, 'table', TABLE_FILE)

    def test_table_file_cut_short_is_refused_whole(self):
        self.cut_short(self.learn_table(), self.store_table, 5, TABLE_FILE,
                       lambda whole: (0, 2, whole // 2, whole - 1), self.table_outcome)


if __name__ == '__main__':
    main()
