#!/usr/bin/python3
"""The meter's web server with real clients.

usage: test_http.py PATH_TO_TESSALINE

The executable runs on free loopback ports with a fresh data directory; curl, Python's
http.client and raw sockets drive its HTTP port. The embedded files are the set under web/files.
"""
import http.client
import os
import socket
import subprocess
import threading
import time
import unittest

import meter
from meter import executable, free_port, main

EXE = None
FILES = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'web', 'files')


def file_bytes(name):
    with open(os.path.join(FILES, name.lstrip('/')), 'rb') as f:
        return f.read()


class Meter(meter.Meter):
    """The executable with the web server on a port of its own (a free one by default)."""

    def __init__(self, http_port=None, user=None):
        super().__init__(http_port=free_port() if http_port is None else http_port, user=user,
                         ready_timeout=30)

    def text(self):
        return self.output()

    def wait_log(self, needle, timeout=10):
        return self.seen(needle, timeout=timeout)


def raw(port, data, timeout=10):
    """Sends bytes, half-closes nothing, reads until the server closes."""
    with socket.create_connection(('127.0.0.1', port), timeout=timeout) as s:
        s.sendall(data)
        out = b''
        while True:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            out += chunk
        return out


def split(response):
    head, _, body = response.partition(b'\r\n\r\n')
    return head + b'\r\n\r\n', body


def curl(*args):
    return subprocess.run(['curl', '-s', '--max-time', '20'] + list(args), capture_output=True,
                          check=True).stdout


class Http(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.meter = Meter()
        cls.port = cls.meter.http

    @classmethod
    def tearDownClass(cls):
        assert cls.meter.stop() == 0

    def serving(self):
        c = http.client.HTTPConnection('127.0.0.1', self.port, timeout=10)
        c.request('GET', '/style.css')
        r = c.getresponse()
        self.assertEqual(200, r.status)
        self.assertEqual(file_bytes('/style.css'), r.read())
        c.close()

    def test_start_line_names_the_port(self):
        self.assertIn(f'web server on 127.0.0.1:{self.port}', self.meter.text())

    def test_request_table(self):
        frameset = b'<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Frameset//EN"'
        cases = [
            # (request, expected start, must contain, must not contain, whole body or None)
            (b'GET /\r\n', frameset, [b'<frame name="content"'], [b'HTTP/'], None),
            (b'GET / HTTP/1.0\r\n\r\n', b'HTTP/1.0 200 OK\r\n',
             [b'\r\nContent-type: text/html\r\n\r\n' + frameset, b'\r\nDate: '], [b'Content-length'],
             None),
            (b'DELETE / HTTP/1.0\r\n\r\n', b'HTTP/1.0 501 Not Implemented\r\n',
             [b'<H1>501 Not Implemented</H1>\nThe requested method is not recognized by this '
              b'server.\n</BODY>\n'], [], None),
            (b'GET\r\n\r\n', b'<HEAD><TITLE>400 Bad Request</TITLE></HEAD>', [], [b'HTTP/'], None),
            # No directory of the system's has a default page: neither form is moved.
            (b'GET /help HTTP/1.0\r\n\r\n', b'HTTP/1.0 404 Not Found\r\n', [], [b'Location:'],
             None),
            (b'GET /help/ HTTP/1.0\r\n\r\n', b'HTTP/1.0 404 Not Found\r\n', [], [], None),
            (b'GET /no/such/page.html HTTP/1.0\r\n\r\n', b'HTTP/1.0 404 Not Found\r\n',
             [b'The requested URL was not found on this server.'], [], None),
            # Content-length without the blank: the body stays unread, the page is served.
            (b'POST /daemonDebug HTTP/1.0\r\nContent-length:5\r\n\r\nhello',
             b'HTTP/1.0 200 OK\r\n', [b'DmcHttp version: 2.03'], [], None),
            (b'GET /style.css HTTP/1.0\r\nAuthorization: Basic YWJjZGVmZ2hp\r\n\r\n',
             b'HTTP/1.0 200 OK\r\n', [], [], file_bytes('/style.css')),
            (b'GET /style.css HTTP/1.0\r\nAuthorization: Negotiate abc\r\nX: y\r\n\r\n',
             b'HTTP/1.0 200 OK\r\n', [], [], file_bytes('/style.css')),
            (b'get /image/filltrans.gif HTTP/1.0\r\n\r\n', b'HTTP/1.0 200 OK\r\n',
             [b'Content-length: %d\r\n' % len(file_bytes('/image/filltrans.gif')),
              b'Content-type: image/gif\r\n'], [], file_bytes('/image/filltrans.gif')),
        ]
        for request, start, present, absent, body in cases:
            with self.subTest(request=request[:40]):
                out = raw(self.port, request)
                self.assertTrue(out.startswith(start), out[:200])
                for p in present:
                    self.assertIn(p, out)
                for a in absent:
                    self.assertNotIn(a, out)
                if body is not None:
                    self.assertEqual(body, out if not out.startswith(b'HTTP/') else split(out)[1])

    def test_request_line_over_1000_characters_is_refused_with_a_status_line(self):
        url = 'http://127.0.0.1:%d/' % self.port
        for path, code in (('a' * 999, b'404'), ('a' * 1000, b'400'), ('echo?' + 'q' * 2000, b'400')):
            with self.subTest(length=len(path) + 1):
                self.assertEqual(code, curl('-o', '/dev/null', '-w', '%{http_code}', url + path))
        self.serving()

    def test_head_sends_the_header_only(self):
        out = raw(self.port, b'HEAD /catalog HTTP/1.0\r\n\r\n')
        self.assertTrue(out.startswith(b'HTTP/1.0 200 OK\r\n'))
        self.assertTrue(out.endswith(b'\r\n\r\n'))
        self.assertEqual(1, out.count(b'\r\n\r\n'))
        headers = curl('-I', f'http://127.0.0.1:{self.port}/image/lxi.jpg').decode()
        self.assertIn('Content-length: %d' % len(file_bytes('/image/lxi.jpg')), headers)

    def test_embedded_files_with_curl(self):
        cases = [
            ('/image/lxi.jpg', 'image/jpeg', True),
            ('/image/filltrans.gif', 'image/gif', True),
            ('/style.css', 'application/octet-stream', True),
            ('/get_data.html', 'text/html', False),   # more than one output segment
        ]
        for name, ctype, has_length in cases:
            with self.subTest(name=name):
                out = curl('-i', f'http://127.0.0.1:{self.port}{name}')
                head, body = split(out)
                self.assertEqual(file_bytes(name), body)
                self.assertIn(f'Content-type: {ctype}\r\n'.encode(), head)
                self.assertEqual(has_length, b'Content-length:' in head)

    def test_html_passes_the_ssi_scanner(self):
        # The debug page is the one page of the system with a tag.
        c = http.client.HTTPConnection('127.0.0.1', self.port, timeout=10)
        c.request('GET', '/catalog')
        r = c.getresponse()
        self.assertEqual(200, r.status)
        self.assertEqual('text/html', r.getheader('Content-type'))
        body = r.read()
        self.assertIn(b'<h2>DmcHttp version: 2.03</h2>\n', body)
        self.assertNotIn(b'<!--#', body)
        c.close()

    def test_debug_page_lists_kinds_not_addresses(self):
        body = curl(f'http://127.0.0.1:{self.port}/daemonDebug').decode()
        self.assertIn('<h2>DmcHttp version: 2.03</h2>', body)
        self.assertRegex(body, r'>/daemonDebug</a></td><td>C</td><td>1</td>')
        self.assertNotRegex(body, r'0x[0-9a-f]+')
        # Without a live session token a POST does not change the debug level (no debug lines
        # follow).
        curl('-d', 'debug=2', f'http://127.0.0.1:{self.port}/daemonDebug')
        self.serving()
        self.assertNotIn('http data:', self.meter.text())

    def test_ninth_client_is_closed(self):
        held = [socket.create_connection(('127.0.0.1', self.port), timeout=10) for _ in range(8)]
        try:
            for s in held:
                s.sendall(b'GET /style.css HT')  # an unfinished head keeps each task waiting
            time.sleep(0.3)
            with socket.create_connection(('127.0.0.1', self.port), timeout=10) as ninth:
                try:
                    ninth.sendall(b'GET /style.css HTTP/1.0\r\n\r\n')
                    self.assertEqual(b'', ninth.recv(100))
                except ConnectionResetError:
                    pass
        finally:
            for s in held:
                s.close()
        time.sleep(0.2)
        self.serving()

    def test_header_flood_is_refused(self):
        flood = b'GET /style.css HTTP/1.0\r\n' + b''.join(
            b'X-Flood-%d: %s\r\n' % (i, b'f' * 100) for i in range(400)) + b'\r\n'
        out = raw(self.port, flood)
        self.assertTrue(out == b'' or out.startswith(b'HTTP/1.0 400 Bad Request\r\n'), out[:100])
        self.serving()

    def test_one_megabyte_post_is_refused(self):
        body = b'x' * (1 << 20)
        status = None
        c = http.client.HTTPConnection('127.0.0.1', self.port, timeout=10)
        try:
            c.request('POST', '/home.html', body=body)
            status = c.getresponse().status
        except (BrokenPipeError, ConnectionResetError):
            pass  # the server answered and closed while the body was still being sent
        finally:
            c.close()
        self.assertIn(status, (None, 400))
        self.assertTrue(self.meter.wait_log('POST arguments too long'))
        self.serving()

    def test_slow_client_does_not_hold_others(self):
        s = socket.create_connection(('127.0.0.1', self.port), timeout=10)
        try:
            for ch in b'GET /st':
                s.sendall(bytes([ch]))
                self.serving()
                time.sleep(1)
        finally:
            s.close()
        self.serving()

    def test_pages_in_parallel(self):
        names = ['/style.css', '/image/filltrans.gif', '/get_data.html', '/image/lxi.jpg']
        errors = []

        def client(k):
            for i in range(20):
                name = names[(k + i) % len(names)]
                try:
                    c = http.client.HTTPConnection('127.0.0.1', self.port, timeout=10)
                    c.request('GET', name)
                    r = c.getresponse()
                    if r.status != 200 or r.read() != file_bytes(name):
                        errors.append(name)
                    c.close()
                except OSError as e:
                    errors.append(f'{name}: {e}')

        threads = [threading.Thread(target=client, args=(k,)) for k in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual([], errors)


class Options(unittest.TestCase):
    def test_help_lists_the_http_port(self):
        out = subprocess.run([executable(), '--help'], capture_output=True, text=True).stdout
        self.assertIn('--http-port N', out)
        bad = subprocess.run([executable(), '--http-port', 'eighty'], capture_output=True, text=True)
        self.assertEqual(2, bad.returncode)
        self.assertIn('--http-port needs a port', bad.stderr)

    def test_port_80_falls_back_to_8080_without_the_privilege(self):
        meter = Meter(http_port=80, user='nobody')
        try:
            self.assertTrue(meter.wait_log('port 80 may not be bound by this process; '
                                           'listening on port 8080'), meter.text())
        finally:
            self.assertEqual(0, meter.stop())


if __name__ == '__main__':
    main()
