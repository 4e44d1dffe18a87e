#!/usr/bin/python3
"""The C reference servers of the benchmarks answer what the scripts compare the meter with:
the reply sizes asked for, whole definite-length blocks, a file's exact bytes over HTTP, and the
VXI-11 calls of a real client (lxi) through the port mapper on 127.0.0.1 (a namespace's own
under tools/own_portmapper.sh, as CTest runs it).

usage: test_references.py DIR_OF_THE_SERVERS
"""
import os
import socket
import subprocess
import sys
import tempfile
import unittest

DIR = None


class Server:
    def __init__(self, name, *args):
        self.proc = subprocess.Popen([os.path.join(DIR, name), *map(str, args)],
                                     stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline().split()[-1])

    def close(self):
        self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


def exchange(port, data, size):
    """Sends DATA, reads SIZE bytes and then whatever else arrives within a short while."""
    with socket.create_connection(('127.0.0.1', port), timeout=10) as s:
        s.sendall(data)
        got = b''
        while len(got) < size:
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
        s.settimeout(0.2)
        try:
            got += s.recv(65536)
        except socket.timeout:
            pass
        return got


def http(port, request):
    with socket.create_connection(('127.0.0.1', port), timeout=10) as s:
        s.sendall(request)
        got = b''
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return got
            got += chunk


class LineServer(unittest.TestCase):
    def serve(self, *args):
        server = Server('bench_line_server', *args)
        self.addCleanup(server.close)
        return server.port

    def test_each_line_gets_one_reply_of_the_size_asked(self):
        port = self.serve(49)
        got = exchange(port, b'*IDN?\n*IDN?\n', 98)
        self.assertEqual(got, (b'x' * 48 + b'\n') * 2)
        self.assertEqual(exchange(port, b'no line end yet', 0), b'')

    def test_blocks_are_definite_length_with_a_line_end(self):
        for size, head in ((8000, b'#48000'), (9, b'#19'), (123456, b'#6123456')):
            with self.subTest(size=size):
                port = self.serve('--block', size)
                block = head + bytes(size) + b'\n'
                self.assertEqual(exchange(port, b'DATA?\nDATA?\n', 2 * len(block)), block * 2)

    def test_a_bad_size_is_refused(self):
        for args in ([], ['0'], ['--block'], ['--blocks', '8']):
            with self.subTest(args=args):
                out = subprocess.run([os.path.join(DIR, 'bench_line_server'), *args],
                                     capture_output=True, timeout=10)
                self.assertEqual(out.returncode, 2)


class HttpServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        os.mkdir(os.path.join(cls.dir.name, 'image'))
        cls.picture = bytes(range(256)) * 304 + b'\x01' * 54   # 77,878 bytes
        with open(os.path.join(cls.dir.name, 'image', 'display.bmp'), 'wb') as f:
            f.write(cls.picture)
        with open(os.path.join(os.path.dirname(cls.dir.name), 'outside'), 'wb') as f:
            cls.outside = f.name
        cls.server = Server('bench_http_server', cls.dir.name)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        os.unlink(cls.outside)
        cls.dir.cleanup()

    def test_a_file_whole_with_its_length(self):
        got = http(self.server.port, b'GET /image/display.bmp HTTP/1.0\r\n\r\n')
        head, _, body = got.partition(b'\r\n\r\n')
        self.assertTrue(head.startswith(b'HTTP/1.0 200 OK\r\n'), head)
        self.assertIn(b'\r\nContent-Length: 77878', head)
        self.assertEqual(body, self.picture)

    def test_what_it_does_not_serve(self):
        name = os.path.basename(self.outside)
        for request in (b'GET /missing HTTP/1.0\r\n\r\n', b'GET /image HTTP/1.0\r\n\r\n',
                        b'GET /../%s HTTP/1.0\r\n\r\n' % name.encode(),
                        b'POST /image/display.bmp HTTP/1.0\r\n\r\n'):
            with self.subTest(request=request):
                got = http(self.server.port, request)
                self.assertTrue(got.startswith(b'HTTP/1.0 404 '), got[:40])


class Vxi11Server(unittest.TestCase):
    def test_a_real_client_queries_it_through_the_port_mapper(self):
        # Link, write, read, unlink; on SIGTERM it takes its registration back.
        server = Server('bench_vxi11_server', 49)
        self.addCleanup(server.close)
        self.assertIn(' 395183 ', registered())
        out = subprocess.run(['lxi', 'scpi', '-a', '127.0.0.1', '*IDN?'], capture_output=True,
                             text=True, timeout=30)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertEqual(out.stdout.strip(), 'x' * 48)
        server.proc.terminate()
        self.assertEqual(server.proc.wait(timeout=10), 0)
        self.assertNotIn(' 395183 ', registered())


def registered():
    """The port mapper's registrations (rpcinfo -p)."""
    return subprocess.run(['rpcinfo', '-p', '127.0.0.1'], capture_output=True, text=True,
                          timeout=10, check=True).stdout


if __name__ == '__main__':
    DIR = sys.argv.pop(1)
    unittest.main()
