#!/usr/bin/python3
"""The web interface with curl and http.client against the real executable.

usage: test_web_interface.py PATH_TO_TESSALINE

Each class runs its own meter on free loopback ports with a fresh data directory. Changes need a
token from the password window, posted in the body.
"""
import http.client
import os
import re
import socket
import time
import unittest
import urllib.parse

from meter import MeterSession, Session, main
from test_http import Meter, curl, raw, split

PASSWORD = 'quantrel'


class Client:
    def __init__(self, port):
        self.port = port

    def request(self, method, path, fields=None, timeout=20):
        c = http.client.HTTPConnection('127.0.0.1', self.port, timeout=timeout)
        body = urllib.parse.urlencode(fields) if fields is not None else None
        headers = {'Content-Type': 'application/x-www-form-urlencoded'} if body is not None else {}
        c.request(method, path, body=body, headers=headers)
        r = c.getresponse()
        data = r.read()
        c.close()
        return r, data

    def get(self, path):
        return self.request('GET', path)[1].decode('latin-1')

    def post(self, path, fields):
        return self.request('POST', path, fields)[1].decode('latin-1')

    def login(self, password=PASSWORD):
        page = self.post('/password.html', {'EnterPass': password})
        m = re.search(r'passWordOKed\("pwok", "([0-9a-f]{32})"\)', page)
        return m.group(1) if m else None

    def form(self, token):
        return self.post('/modify_config.html', {'Dummy': '1', 'token': token})


def configured(form, label):
    """The Configured Value cell of a row of the configuration form."""
    m = re.search(re.escape(label) + r'</td><td class="data0">(.*?)</td>', form)
    return m.group(1) if m else None


def is_intermediate(page):
    return '<title>Configuring The ' in page and 'name="Dummy" value="1"' in page


class WebSession(MeterSession):
    """One meter for the class, its web server reached with `web`."""

    meter_type = Meter
    session_type = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.web = Client(cls.meter.http)


class Pages(WebSession):

    def test_frameset_has_the_three_frames(self):
        for path in ('/', '/index.html'):
            page = self.web.get(path)
            for frame in ('top', 'navigation', 'content'):
                self.assertRegex(page, r'<frame name="%s" src="%s.html"' % (
                    frame, 'home' if frame == 'content' else frame))
            self.assertIn('HTML 4.01 Frameset', page)
            self.assertIn('function isIndex() { return true; }', page)

    def test_welcome_page_shows_the_instrument(self):
        page = self.web.get('/home.html')
        self.assertIn('Web-Enabled Q7732A Power Meter', page)
        ip = re.search(r'TCP/IP Address:</td><td class="data\d">([\d.]+)<', page).group(1)
        self.assertIn('TCPIP0::%s::INSTR' % ip, page)
        self.assertIn('>A2.06.01<', page)
        self.assertRegex(page, r'Ethernet \(MAC\) Address:</td><td class="data\d">'
                               r'([0-9a-f]{2}:){5}[0-9a-f]{2}<')
        self.assertRegex(page, r'Serial Number:</td><td class="data\d">SIM\d+<')
        self.assertIn('LXI Class:</td><td class="data0">C<', page)
        # A fresh NVRAM's description is the default one.
        self.assertRegex(page, r'Description:</td><td class="data\d">Quantrel Q7732A \(SIM\d+\)<')

    def test_identify_toggle_needs_no_token(self):
        page = self.web.get('/home.html?IdentifyOn=1')
        self.assertIn('Instrument ID is <b> ON</b>', page)
        self.assertIn('name="IdentifyOff"', page)
        page = self.web.post('/home.html', {'IdentifyOff': 'Toggle ID'})
        self.assertIn('Instrument ID is <b> OFF</b>', page)
        self.assertIn('name="IdentifyOn"', page)

    def test_static_pages_and_the_missing_applet(self):
        cases = [('/style.css', 200), ('/tabstrip.html', 200), ('/get_data.html', 200),
                 ('/main.html', 200), ('/info.html', 200), ('/help/connect/start.html', 200),
                 ('/help/help.html', 200), ('/help/', 404), ('/VirtualFrontPanel.jar', 404),
                 ('/help/Modify_Current_Configuration.html', 404)]
        for path, status in cases:
            r, _ = self.web.request('GET', path)
            self.assertEqual(status, r.status, path)
        self.assertIn('$$$Instrument Name$$$', self.web.get('/info.html'))

    def test_images_have_the_sizes_the_pages_use(self):
        cases = [('/image/morvane.gif', 230, 60), ('/image/web-enable.gif', 234, 60),
                 ('/image/instrumentImage.gif', 240, None), ('/navbar/welcome.gif', 120, 24),
                 ('/navbar/remote-over.gif', 120, 24), ('/navbar/help-down.gif', 120, 24),
                 ('/navbar/bluebar.gif', 120, 2)]
        for path, width, height in cases:
            r, data = self.web.request('GET', path)
            self.assertEqual((200, 'image/gif'), (r.status, r.getheader('Content-type')), path)
            self.assertEqual(int(r.getheader('Content-length')), len(data), path)
            self.assertEqual(b'GIF', data[:3], path)
            self.assertEqual(width, int.from_bytes(data[6:8], 'little'), path)
            if height:
                self.assertEqual(height, int.from_bytes(data[8:10], 'little'), path)
        r, data = self.web.request('GET', '/image/lxi.jpg')
        self.assertEqual(b'\xff\xd8', data[:2])

    def test_view_config_hides_keep_alive_time_while_off(self):
        page = self.web.get('/view_config.html')
        self.assertIn('Current Configuration of Q7732A Power Meter', page)
        on = 'TCP Keep Alive:</td><td class="data0">ON' in page or \
             'TCP Keep Alive:</td><td class="data1">ON' in page
        self.assertEqual(on, 'TCP Keep Alive Time:' in page)


class Password(WebSession):

    def test_window_refuses_a_wrong_password_and_issues_tokens_for_the_right_one(self):
        page = self.web.post('/password.html', {'EnterPass': 'wrong'})
        self.assertIn('alert("Password not correct. Please re-submit or Cancel")', page)
        self.assertNotRegex(page, r'[0-9a-f]{32}')
        # The entry counts only from a POST body.
        page = self.web.get('/password.html?EnterPass=' + PASSWORD)
        self.assertNotRegex(page, r'[0-9a-f]{32}')
        self.assertIn('EnterPass.focus()', page)
        self.assertIn('still the factory default', page)
        a, b = self.web.login(), self.web.login()
        self.assertIsNotNone(a)
        self.assertNotEqual(a, b)

    def test_debug_level_changes_only_with_a_live_token(self):
        for fields in ({'debug': '2'}, {'debug': '2', 'token': 'a' * 32}):
            self.web.post('/daemonDebug', fields)
            self.web.get('/style.css')
        self.assertNotIn('http data:', self.meter.text())
        token = self.web.login()
        self.web.request('GET', '/daemonDebug?debug=2&token=' + token)
        self.web.get('/style.css')
        self.assertNotIn('http data:', self.meter.text())
        self.web.post('/daemonDebug', {'debug': '2', 'token': token})
        self.web.get('/style.css')
        self.assertTrue(self.meter.wait_log('http data:'), self.meter.text())
        self.web.post('/daemonDebug', {'debug': '0', 'token': token})

    def test_password_change_rules(self):
        token = self.web.login()
        cases = [
            # (old, new, confirm, alert or None, password afterwards)
            ('wrong', 'abc', 'abc',
             'The entered Old Password was incorrect. The password has not been changed.', PASSWORD),
            (PASSWORD, 'abc', '',
             'You must enter and confirm the new password. The password has not been changed.', PASSWORD),
            (PASSWORD, 'abc', 'abd',
             'The given new passwords do not match. The password has not been changed.', PASSWORD),
            (PASSWORD, 'Abc12', 'Abc12', None, 'Abc12'),
            ('Abc12', PASSWORD, PASSWORD, None, PASSWORD),
        ]
        for old, new, confirm, alert, after in cases:
            page = self.web.post('/modify_config.html', {'token': token, 'Save': ' Save ', 'passOld': old,
                                                         'pass1': new, 'pass2': confirm})
            if alert:
                self.assertIn('alert("%s")' % alert, page)
                self.assertIn('name="token" value="%s"' % token, page)
            else:
                self.assertNotIn('alert(', page.split('function loaded()')[1].split('</script>')[0])
                # The change ended the token: the form no longer carries it.
                self.assertNotIn(token, page)
            token = self.web.login(after)
            self.assertIsNotNone(token, (old, new, confirm))
            if after != PASSWORD:
                self.assertIsNone(self.web.login(PASSWORD))
                self.assertIsNone(self.web.login(after.lower()))  # case matters
                token = self.web.login(after)

    def test_a_password_change_ends_every_token(self):
        first, second = self.web.login(), self.web.login()
        self.assertIn('Configuring your', self.web.form(second))
        self.web.post('/modify_config.html', {'token': first, 'Save': ' Save ', 'passOld': PASSWORD,
                                              'pass1': 'Tk5a', 'pass2': 'Tk5a'})
        try:
            for token in (first, second):
                # The form is shown without the dead token ...
                form = self.web.form(token)
                self.assertIn('name="token" value=""', form)
                self.assertNotIn(token, form)
                # ... and a change with it counts as a request without fields.
                page = self.web.post('/modify_config.html', {'token': token, 'Save': ' Save ',
                                                             'hostName': 'stolenhost'})
                self.assertTrue(is_intermediate(page))
            fresh = self.web.login('Tk5a')
            self.assertNotIn('stolenhost', self.web.form(fresh))
        finally:
            self.web.post('/modify_config.html', {'token': self.web.login('Tk5a'), 'Save': ' Save ',
                                                  'passOld': 'Tk5a', 'pass1': PASSWORD, 'pass2': PASSWORD})
        self.assertIsNotNone(self.web.login())

    def test_wrong_passwords_answer_later_and_later_and_the_right_one_at_once(self):
        times = []
        for guess in ('guess1', 'guess2', 'guess3'):
            start = time.time()
            self.assertIsNone(self.web.login(guess))
            times.append(time.time() - start)
        self.assertGreater(times[0], 0.2, times)
        self.assertGreater(times[1], 0.45, times)
        self.assertGreater(times[2], 0.95, times)
        # The next delay would be 2 s: the right password is not delayed, and it ends the row, so
        # the next wrong one waits the first delay again.
        start = time.time()
        self.assertIsNotNone(self.web.login())
        self.assertLess(time.time() - start, 1.5)
        start = time.time()
        self.assertIsNone(self.web.login('guess4'))
        self.assertLess(time.time() - start, 1.5)
        self.assertIsNotNone(self.web.login())

    def test_passwords_and_tokens_stay_out_of_the_debug_log(self):
        token = self.web.login()
        self.web.post('/daemonDebug', {'debug': '3', 'token': token})
        try:
            self.web.request('GET', '/password.html?EnterPass=' + PASSWORD)
            fresh = self.web.login()
            self.web.post('/modify_config.html', {'token': fresh, 'Save': ' Save ', 'passOld': PASSWORD,
                                                  'pass1': 'Dbg4x', 'pass2': 'Dbg4x'})
            newest = self.web.login('Dbg4x')
            self.web.post('/modify_config.html', {'token': newest, 'Save': ' Save ', 'passOld': 'Dbg4x',
                                                  'pass1': PASSWORD, 'pass2': PASSWORD})
            last = self.web.login()
        finally:
            self.web.post('/daemonDebug', {'debug': '0', 'token': self.web.login()})
        self.assertTrue(self.meter.wait_log('http: url=/modify_config.html'), self.meter.text())
        text = self.meter.text()
        self.assertIn('(not shown)', text)
        for secret in ('EnterPass=' + PASSWORD, 'passOld=' + PASSWORD, 'Dbg4x', token, fresh, newest, last):
            self.assertNotIn(secret, text)

    def test_the_password_is_never_stored_in_the_clear(self):
        token = self.web.login()
        self.web.post('/modify_config.html', {'token': token, 'Save': ' Save ', 'passOld': PASSWORD,
                                              'pass1': 'Zq9x7', 'pass2': 'Zq9x7'})
        files = [os.path.join(d, n) for d, _, names in os.walk(self.meter.data) for n in names]
        self.assertTrue(files)
        for name in files:
            with open(name, 'rb') as f:
                self.assertNotIn(b'Zq9x7', f.read(), name)
        self.assertNotIn('Zq9x7', self.meter.text())
        token = self.web.login('Zq9x7')
        self.web.post('/modify_config.html', {'token': token, 'Save': ' Save ', 'passOld': 'Zq9x7',
                                              'pass1': PASSWORD, 'pass2': PASSWORD})
        self.assertIsNotNone(self.web.login())


class Configuration(WebSession):

    def test_get_without_arguments_is_the_intermediate_page_and_dummy_the_form(self):
        self.assertTrue(is_intermediate(self.web.get('/modify_config.html')))
        form = self.web.form('')
        self.assertIn('Configuring your Q7732A Power Meter', form)
        self.assertIn('name="ContinueOn" value="False"', form)
        self.assertIn('name="token" value=""', form)

    def test_saved_settings_mark_the_renewal_and_wrap_addresses(self):
        token = self.web.login()
        form = self.web.form(token)
        self.assertIn('name="token" value="%s"' % token, form)
        page = self.web.post('/modify_config.html', {
            'token': token, 'Save': ' Save ', 'ipAddress': '300.1.2.3', 'hostName': 'benchhost',
            'subnetMask': '255.255.0', 'KeepAliveTime': '77'})
        self.assertEqual('44.1.2.3', configured(page, 'IP Address*:'))
        self.assertIn('value="benchhost"', page)
        self.assertNotEqual('255.255.0', configured(page, 'Subnet Mask*:'))
        self.assertEqual('77', configured(page, 'TCP Keep Alive Time*:'))
        self.assertEqual(2, page.count('Click "Renew LAN Settings" to make saved changes effective.'))

    def test_keep_alive_time_is_shown_as_in_use_and_only_numbers_are_stored(self):
        token = self.web.login()
        # A fresh NVRAM holds no time: the form shows the services' own, which its check accepts.
        self.assertIn('name="KeepAliveTime" size="30" maxlength="39" value="60"', self.web.form(token))
        page = self.web.post('/modify_config.html', {'token': token, 'Save': ' Save ', 'KeepAliveTime': '90'})
        self.assertEqual('90', configured(page, 'TCP Keep Alive Time*:'))
        for bad in ('-1', '', '12x', '99999999999'):
            page = self.web.post('/modify_config.html', {'token': token, 'Save': ' Save ',
                                                         'KeepAliveTime': bad})
            self.assertEqual('90', configured(page, 'TCP Keep Alive Time*:'), bad)

    def test_empty_host_name_and_description(self):
        token = self.web.login()
        before = re.search(r'name="hostName" size="15" maxlength="15" value="([^"]*)"',
                           self.web.form(token)).group(1)
        page = self.web.post('/modify_config.html', {'token': token, 'Save': ' Save ', 'hostName': '',
                                                     'FriendlyName': ''})
        # The boot line holds no blanks: the host name stays as it was.
        self.assertIn('name="hostName" size="15" maxlength="15" value="%s"' % before, page)
        serial = re.search(r'Serial Number:</td><td class="data\d">([^<]*)<',
                           self.web.get('/home.html')).group(1)
        self.assertEqual('Quantrel Q7732A (%s)' % serial, configured(page, 'Description:'))

    def test_description_with_markup_is_text_on_every_page(self):
        token = self.web.login()
        self.web.post('/modify_config.html', {'token': token, 'Save': ' Save ',
                                              'FriendlyName': '<b>x</b>%s'})
        for path in ('/home.html', '/view_config.html'):
            page = self.web.get(path)
            self.assertIn('&lt;b&gt;x&lt;/b&gt;%s', page, path)
            self.assertNotIn('<b>x</b>', page, path)
        page = self.web.form(token)
        self.assertIn('value="&lt;b&gt;x&lt;/b&gt;%s"', page)
        self.assertNotIn('<b>x</b>', page)
        self.assertNotIn('<b>x</b>', self.web.get('/help/help.html'))

    def test_changes_without_a_live_token_change_nothing(self):
        token = self.web.login()
        before = configured(self.web.form(token), 'Domain Name*:')
        # Fill the table so the first token is dropped: it is then an expired token.
        old = self.web.login()
        for _ in range(8):
            self.web.login()
        attempts = [
            ('GET', '/modify_config.html?Save=+Save+&domainName=evil.example', None),
            ('GET', '/modify_config.html?token=%s&Save=+Save+&domainName=evil.example' % old, None),
            ('POST', '/modify_config.html', {'Save': ' Save ', 'domainName': 'evil.example'}),
            ('POST', '/modify_config.html', {'token': 'f' * 32, 'Save': ' Save ', 'domainName': 'evil.example'}),
            ('POST', '/modify_config.html', {'token': old, 'Save': ' Save ', 'domainName': 'evil.example'}),
            ('GET', '/modify_config.html?Reboot=1', None),
            ('POST', '/modify_config.html', {'Reboot2': 'x'}),
            ('POST', '/modify_config.html', {'Factory': 'Factory Defaults'}),
            ('GET', '/status.html?Reboot=Reboot', None),
            ('POST', '/status.html', {'Reboot': 'Reboot', 'token': old}),
        ]
        for method, path, fields in attempts:
            _, body = self.web.request(method, path, fields)
            page = body.decode('latin-1')
            self.assertNotIn('Rebooting', page, path)
            if path.startswith('/modify_config'):
                self.assertTrue(is_intermediate(page), (method, path, fields))
        time.sleep(1.5)
        self.assertIsNone(self.meter.proc.poll())
        live = self.web.login()
        self.assertEqual(before, configured(self.web.form(live), 'Domain Name*:'))

    def test_renew_restarts_the_network(self):
        token = self.web.login()
        page = self.web.post('/modify_config.html', {'token': token, 'Apply': ' Renew LAN Settings ',
                                                     'domainName': 'notapplied.example'})
        self.assertIn('Applying LAN settings to your Q7732A Power Meter', page)
        self.assertTrue(self.meter.wait_log('RestartNetworkTask(): Restarting network.'), self.meter.text())
        self.assertTrue(self.meter.wait_log('Restart network is completed.', 30))
        form = self.web.form(token)
        self.assertNotEqual('notapplied.example', configured(form, 'Domain Name*:'))
        self.assertNotIn('Click "Renew LAN Settings" to make saved changes effective.', form)


class Reboot(unittest.TestCase):
    def test_status_page_reboot_re_executes_the_meter(self):
        meter = Meter()
        try:
            web = Client(meter.http)
            token = web.login()
            web.post('/modify_config.html', {'token': token, 'Save': ' Save ', 'domainName': '.kept.example'})
            page = web.post('/status.html', {'Reboot': 'Reboot', 'token': token})
            self.assertIn('Rebooting your Q7732A Power Meter', page)
            self.assertIn('If this page does not refresh after 35 seconds', page)
            deadline = time.time() + 40
            while meter.text().count('ready:') < 2:
                self.assertLess(time.time(), deadline, meter.text())
                time.sleep(0.1)
            self.assertIsNone(meter.proc.poll())
            # Sessions do not outlive the reboot; the stored settings do.
            self.assertTrue(is_intermediate(web.post('/modify_config.html', {
                'token': token, 'Save': ' Save ', 'domainName': '.lost.example'})))
            self.assertEqual('.kept.example', configured(web.form(web.login()), 'Domain Name*:'))
        finally:
            meter.stop()


    def test_welcome_page_names_the_maker_idn_names(self):
        meter = Meter()
        try:
            web = Client(meter.http)
            manufacturer = 'Manufacturer:</td><td class="data1">'
            self.assertIn(manufacturer + 'Quantrel Technologies<', web.get('/home.html'))
            scpi = Session(port=meter.raw)
            try:
                scpi.w('SYST:PERS:MAN "Morvane Technologies"')
                self.assertEqual('+0,"No error"', scpi.q('SYST:ERR?'))
            finally:
                scpi.close()
            # The alternate maker is taken into the instrument state at power-up, for *IDN? and
            # the welcome page alike.
            web.post('/status.html', {'Reboot': 'Reboot', 'token': web.login()})
            deadline = time.time() + 40
            while meter.text().count('ready:') < 2:
                self.assertLess(time.time(), deadline, meter.text())
                time.sleep(0.1)
            scpi = Session(port=meter.raw)
            try:
                self.assertTrue(scpi.q('*IDN?').startswith('Morvane Technologies,'))
            finally:
                scpi.close()
            self.assertIn(manufacturer + 'Morvane Technologies<', web.get('/home.html'))
        finally:
            meter.stop()


class Remote(WebSession):

    def test_screen_picture(self):
        head = curl('-D', '-', '-o', '/dev/null', 'http://127.0.0.1:%d/display.bmp' % self.meter.http)
        self.assertIn(b'200 OK', head)
        self.assertIn(b'Content-type: image/bmp', head)
        self.assertIn(b'Content-length: 77878', head)
        r, data = self.web.request('GET', '/display.bmp')
        self.assertEqual(77878, len(data))
        self.assertEqual(b'BM', data[:2])
        self.assertEqual(77878, int.from_bytes(data[2:6], 'little'))
        self.assertEqual((320, 240, 8), (int.from_bytes(data[18:22], 'little'),
                                         int.from_bytes(data[22:26], 'little'),
                                         int.from_bytes(data[28:30], 'little')))

    def test_screen_stream_runs_until_the_client_sends(self):
        with socket.create_connection(('127.0.0.1', self.meter.http), timeout=10) as s:
            s.sendall(b'GET /display.bmp?persistent=1 HTTP/1.0\r\n\r\n')
            data = b''
            deadline = time.time() + 8
            while len(data) < 2 * 77878 + 100 and time.time() < deadline:
                data += s.recv(65536)
            head, body = split(data)
            self.assertIn(b'Content-type: application/octet-stream', head)
            self.assertNotIn(b'Content-length', head)
            self.assertGreaterEqual(len(body), 2 * 77878)
            self.assertEqual(b'BM', body[77878:77880])
            s.sendall(b'x')
            self.assertTrue(self.meter.wait_log('display_bitmap_get, 1 of bytes has been read'))

    def test_screen_stream_ends_when_the_client_stops_reading_for_ten_seconds(self):
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)   # fills after a picture
            s.settimeout(10)
            s.connect(('127.0.0.1', self.meter.http))
            s.sendall(b'GET /display.bmp?persistent=1 HTTP/1.0\r\n\r\n')
            started = time.time()
            self.assertTrue(self.meter.wait_log('display_bitmap_get, error sending bitmap', 30))
            self.assertGreater(time.time() - started, 9.5, 'a stall of ten seconds ends it')
            # What the server had queued, then the end.
            data, deadline = b'', time.time() + 5
            while time.time() < deadline:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
            else:
                self.fail('the stream still runs after %d bytes' % len(data))
            self.assertIn(b'application/octet-stream', data[:300])

    def test_key_press_needs_post_and_a_live_token(self):
        marker = 'web_remote_keypress: key code 44'
        for method, fields in (('GET', None), ('POST', {'key': '300'}),
                               ('POST', {'key': '300', 'token': '0' * 32})):
            path = '/virtual_front_panel?key=300' if method == 'GET' else '/virtual_front_panel'
            r, body = self.web.request(method, path, fields)
            self.assertEqual(200, r.status)
            self.assertIn(b'<title>Virtual Front Panel</title>', body)
            self.assertIn(b"parent.handleResponse('ReloadBitmap',document)", body)
        time.sleep(0.3)
        self.assertNotIn(marker, self.meter.text())
        token = self.web.login()
        _, body = self.web.request('POST', '/virtual_front_panel', {'key': '300', 'token': token})
        self.assertIn(b'content="pressed"', body)
        self.assertTrue(self.meter.wait_log(marker), self.meter.text())

    def test_readings(self):
        page = self.web.get('/get_data?window=0&count=50')
        area = re.search(r'<textarea id="getData" rows="20"[^>]*>(.*?)</textarea>', page, re.S).group(1)
        self.assertEqual(20, area.count('\n'))
        page = self.web.get('/get_data?count=3')
        self.assertRegex(page, r'<textarea id="getData" rows="20"[^>]*></textarea>')
        r, body = self.web.request('GET', '/get_data?window=1&count=2&textOnly=1')
        self.assertEqual('text/plain', r.getheader('Content-type'))
        lines = body.decode().split('\n')
        self.assertEqual(3, len(lines))
        self.assertEqual('', lines[2])
        self.assertTrue(all(lines[:2]))

    def test_post_forms_answer_nothing(self):
        for path in ('/get_data', '/display.bmp'):
            out = raw(self.meter.http, b'POST %s HTTP/1.0\r\nContent-length: 8\r\n\r\nwindow=0' % path.encode())
            self.assertEqual(b'', out, path)


if __name__ == '__main__':
    main()
