#!/usr/bin/python3
"""The web interface in headless Chromium (chromium-driver and python3-selenium).

usage: test_web_browser.py PATH_TO_TESSALINE

A meter on free loopback ports with a fresh data directory; the browser works the frameset, the
password window, the configuration form and the remote front panel. Each page's screenshot is
saved as PNG under web-screenshots in the working directory (the test's output).
"""
import hashlib
import os
import re
import sys
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

import test_http
from test_http import Meter
from test_web_interface import PASSWORD, Client

SHOTS = os.path.join(os.getcwd(), 'web-screenshots')


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                '--window-size=1280,900', '--disable-popup-blocking'):
        options.add_argument(arg)
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


class Browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(SHOTS, exist_ok=True)
        cls.meter = Meter()
        cls.base = 'http://127.0.0.1:%d/' % cls.meter.http
        cls.web = Client(cls.meter.http)
        cls.driver = browser()
        cls.wait = WebDriverWait(cls.driver, 20)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        assert cls.meter.stop() == 0

    def shot(self, name):
        self.driver.save_screenshot(os.path.join(SHOTS, name + '.png'))

    def open_frameset(self):
        d = self.driver
        d.switch_to.default_content()
        if len(d.window_handles) > 1:
            for h in d.window_handles[1:]:
                d.switch_to.window(h)
                d.close()
            d.switch_to.window(d.window_handles[0])
        d.get(self.base)
        self.wait.until(EC.frame_to_be_available_and_switch_to_it('content'))
        self.wait.until(EC.presence_of_element_located((By.TAG_NAME, 'body')))

    def content(self, url):
        """Loads `url` into the content frame and switches to it."""
        d = self.driver
        d.switch_to.default_content()
        d.execute_script("frames['content'].location.href = arguments[0];", url)
        time.sleep(0.5)
        self.wait.until(EC.frame_to_be_available_and_switch_to_it('content'))
        self.wait.until(lambda d: d.execute_script('return document.readyState') == 'complete')

    def in_content(self, by, what):
        """True once the content frame (entered afresh) holds the element."""
        d = self.driver
        try:
            d.switch_to.default_content()
            d.switch_to.frame('content')
            return len(d.find_elements(by, what)) > 0
        except Exception:
            return False

    def password_window(self, password, expect_alert=None):
        """Fills the password window that was just opened; returns to the opener."""
        d = self.driver
        main = d.window_handles[0]
        self.wait.until(lambda d: len(d.window_handles) > 1)
        d.switch_to.window(d.window_handles[-1])
        self.wait.until(EC.presence_of_element_located((By.NAME, 'EnterPass')))
        self.shot('password')
        box = d.find_element(By.NAME, 'EnterPass')
        box.send_keys(password)
        d.find_element(By.NAME, 'Submit').click()
        if expect_alert:
            alert = self.wait.until(EC.alert_is_present())
            self.assertEqual(expect_alert, alert.text)
            alert.accept()
            return
        self.wait.until(lambda d: len(d.window_handles) == 1)
        d.switch_to.window(main)

    def test_1_frameset_and_welcome_page(self):
        self.open_frameset()
        d = self.driver
        d.switch_to.default_content()
        names = [f.get_attribute('name') for f in d.find_elements(By.TAG_NAME, 'frame')]
        self.assertEqual(['top', 'navigation', 'content'], names)
        self.shot('frameset')
        d.switch_to.frame('content')
        text = d.find_element(By.TAG_NAME, 'body').text
        ip = re.search(r'TCP/IP Address:\s*([\d.]+)', text).group(1)
        for needle in ('Q7732A Power Meter', 'A2.06.01', 'TCPIP0::%s::INSTR' % ip):
            self.assertIn(needle, text)
        self.assertRegex(text, r'Serial Number:\s*SIM\d+')
        self.assertRegex(text, r'Ethernet \(MAC\) Address:\s*([0-9a-f]{2}:){5}[0-9a-f]{2}')
        self.shot('welcome')
        for url, name in (('view_config.html', 'view_config'), ('status.html', 'status'),
                          ('get_data.html', 'get_data'), ('help/help.html', 'help')):
            self.content(url)
            self.shot(name)

    def test_1b_frameset_query_opens_a_page_in_the_content_frame(self):
        d = self.driver
        for query, page in (('?status', 'status.html'), ('?status&x=1', 'home.html')):
            d.switch_to.default_content()
            d.get(self.base + query)
            self.wait.until(lambda d: d.execute_script(
                "return frames['content'] && frames['content'].document.readyState == 'complete' && "
                "frames['content'].location.pathname") == '/' + page)
            time.sleep(0.5)
            self.assertEqual('/' + page, d.execute_script("return frames['content'].location.pathname"))

    def test_2_description_with_markup_is_shown_literally(self):
        token = self.web.login()
        self.web.post('/modify_config.html', {'token': token, 'Save': ' Save ',
                                              'FriendlyName': '<b>x</b>%s'})
        self.open_frameset()
        for url in ('home.html', 'view_config.html'):
            self.content(url)
            body = self.driver.find_element(By.TAG_NAME, 'body')
            self.assertIn('<b>x</b>%s', body.text, url)
            self.assertEqual([], [b for b in body.find_elements(By.TAG_NAME, 'b') if b.text == 'x'], url)

    def test_3_password_window_and_configuration_form(self):
        d = self.driver
        self.open_frameset()
        self.content('view_config.html')
        d.find_element(By.NAME, 'Conf').click()
        self.password_window('wrong', 'Password not correct. Please re-submit or Cancel')
        d.find_element(By.NAME, 'EnterPass').send_keys(PASSWORD)
        d.find_element(By.NAME, 'Submit').click()
        self.wait.until(lambda d: len(d.window_handles) == 1)
        d.switch_to.window(d.window_handles[0])
        self.wait.until(lambda d: self.in_content(By.NAME, 'hostName'))
        self.assertIn('Configuring your Q7732A Power Meter', d.find_element(By.TAG_NAME, 'h2').text)
        self.shot('modify_config')
        # The form as shipped saves a new password: no other field needs touching first.
        d.find_element(By.NAME, 'passOld').send_keys(PASSWORD)
        d.find_element(By.NAME, 'pass1').send_keys('webpass1')
        d.find_element(By.NAME, 'pass2').send_keys('webpass1')
        d.find_element(By.NAME, 'Save').click()
        alert = self.wait.until(EC.alert_is_present())
        self.assertIn('Do you wish to save changes made so far?', alert.text)
        alert.accept()
        time.sleep(1)
        self.wait.until(lambda d: self.in_content(By.NAME, 'passOld'))
        self.assertFalse(EC.alert_is_present()(d))
        self.assertIsNotNone(self.web.login('webpass1'))
        self.assertIsNone(self.web.login(PASSWORD))
        token = self.web.login('webpass1')
        self.web.post('/modify_config.html', {'token': token, 'Save': ' Save ', 'passOld': 'webpass1',
                                              'pass1': PASSWORD, 'pass2': PASSWORD})
        self.assertIsNotNone(self.web.login(PASSWORD))
        # A password change ends every token, the open form's too: the form is opened again.
        self.content('view_config.html')
        d.find_element(By.NAME, 'Conf').click()
        self.password_window(PASSWORD)
        self.wait.until(lambda d: self.in_content(By.NAME, 'hostName'))
        d.switch_to.default_content()
        d.switch_to.frame('content')
        host = d.find_element(By.NAME, 'hostName')
        host.clear()
        host.send_keys('webhost')
        d.find_element(By.NAME, 'Save').click()
        alert = self.wait.until(EC.alert_is_present())
        self.assertIn('Do you wish to save changes made so far?', alert.text)
        alert.accept()
        time.sleep(1)
        self.wait.until(lambda d: self.in_content(By.NAME, 'hostName') and
                        'Renew LAN Settings' in d.find_element(By.TAG_NAME, 'body').text)
        self.assertEqual('webhost', d.find_element(By.NAME, 'hostName').get_attribute('value'))
        self.assertIn('Click "Renew LAN Settings" to make saved changes effective.',
                      d.find_element(By.TAG_NAME, 'body').text)
        # A wrong old password leaves the password and says so.
        d.find_element(By.NAME, 'passOld').send_keys('nope')
        d.find_element(By.NAME, 'pass1').send_keys('new1')
        d.find_element(By.NAME, 'pass2').send_keys('new1')
        d.find_element(By.NAME, 'Save').click()
        self.wait.until(EC.alert_is_present()).accept()
        alert = self.wait.until(EC.alert_is_present())
        self.assertEqual('The entered Old Password was incorrect. The password has not been changed.',
                         alert.text)
        alert.accept()
        self.assertIsNotNone(self.web.login(PASSWORD))
        self.assertIsNone(self.web.login('new1'))

    def menu_column(self):
        """The soft-key column of the screen picture (x 240 to 319, every row)."""
        data = self.web.request('GET', '/display.bmp')[1]
        self.assertEqual(77878, len(data))
        return hashlib.sha256(b''.join(data[1078 + y * 320 + 240:1078 + y * 320 + 320]
                                       for y in range(240))).hexdigest()

    def column_changes_from(self, before, timeout=10):
        deadline = time.time() + timeout
        now = self.menu_column()
        while now == before and time.time() < deadline:
            time.sleep(0.3)
            now = self.menu_column()
        self.assertNotEqual(before, now)
        time.sleep(1)  # settled: the column stays as the menu left it
        settled = self.menu_column()
        return settled

    def test_4_remote_front_panel(self):
        d = self.driver
        self.open_frameset()
        d.switch_to.default_content()
        d.execute_script("webToken = '';")
        self.content('main.html')
        self.wait.until(EC.presence_of_element_located((By.ID, 'keySystem')))
        self.shot('remote_front_panel')
        # Every legend fits its button.
        cut = d.execute_script(
            "var out = []; var b = document.querySelectorAll('input[type=button]');"
            "for (var i = 0; i < b.length; i++) if (b[i].scrollWidth > b[i].clientWidth) out.push(b[i].value);"
            "return out;")
        self.assertEqual([], cut)
        # The six soft keys are marked and stand beside the screen's soft-key column, top to bottom:
        # soft1 by the menu title (the top 36 rows), soft6 by the bottom label (the last 28 rows).
        screen = d.find_element(By.ID, 'screen').rect
        centres = []
        for n in range(1, 7):
            key = d.find_element(By.ID, 'soft%d' % n)
            self.assertNotEqual('', key.get_attribute('value').strip())
            self.assertAlmostEqual(screen['x'] + screen['width'], key.rect['x'], delta=6)
            centres.append(key.rect['y'] + key.rect['height'] / 2 - screen['y'] - 2)
        self.assertEqual(sorted(centres), centres)
        self.assertLess(centres[0], 36)
        self.assertGreater(centres[5], 212)
        for n, frame_top in zip(range(1, 5), (36, 80, 124, 168)):
            self.assertTrue(frame_top < centres[n] < frame_top + 38, centres)
        before = self.menu_column()
        # Without a token the key opens the password window first; the key follows the check.
        d.find_element(By.ID, 'keySystem').click()
        self.password_window(PASSWORD)
        self.assertTrue(self.meter.wait_log('web_remote_keypress: key code 68'), self.meter.text())
        system = self.column_changes_from(before)
        d.switch_to.default_content()
        d.switch_to.frame('content')
        self.assertEqual('System pressed', d.find_element(By.ID, 'state').text)
        self.shot('remote_front_panel_system')
        d.switch_to.default_content()
        d.switch_to.frame('content')
        d.find_element(By.ID, 'soft1').click()
        self.assertTrue(self.meter.wait_log('web_remote_keypress: key code 73'), self.meter.text())
        self.column_changes_from(system)
        self.assertEqual('Soft key 1 pressed', d.find_element(By.ID, 'state').text)
        self.shot('remote_front_panel_after_keys')


if __name__ == '__main__':
    test_http.EXE = sys.argv.pop(1)
    unittest.main()
