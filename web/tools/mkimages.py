#!/usr/bin/python3
"""Draws the web pages' images into web/files (needs python3-pil; run by hand, the output is kept).

usage: mkimages.py WEB_FILES_DIR
"""
import os
import sys

from PIL import Image, ImageDraw

BLUE, WHITE, GREY, DARK, ORANGE = (51, 102, 153), (255, 255, 255), (204, 204, 204), (0, 51, 153), (255, 153, 0)


def save(root, name, size, background, text=None, colour=WHITE, frame=None):
    img = Image.new('RGB', size, background)
    d = ImageDraw.Draw(img)
    if frame:
        d.rectangle([0, 0, size[0] - 1, size[1] - 1], outline=frame)
    if text:
        d.text((6, max(0, (size[1] - 11) // 2)), text, fill=colour)
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if name.endswith('.jpg'):
        img.save(path, 'JPEG', quality=85)
    else:
        img.convert('P', palette=Image.ADAPTIVE, colors=16).save(path, 'GIF')


def main(root):
    tabs = [('welcome', 'Welcome'), ('connected', 'Get Connected'), ('remote', 'Remote Panel'),
            ('config', 'Configuration'), ('image', 'Get Image'), ('data', 'Get Data'),
            ('status', 'Status'), ('help', 'Help'), ('info', 'Information'), ('print', 'Print')]
    for stem, label in tabs:
        save(root, 'navbar/%s.gif' % stem, (120, 24), BLUE, label)
        save(root, 'navbar/%s-over.gif' % stem, (120, 24), DARK, label, ORANGE)
        save(root, 'navbar/%s-down.gif' % stem, (120, 24), GREY, label, DARK)
    save(root, 'navbar/bluebar.gif', (120, 2), BLUE)
    save(root, 'image/morvane.gif', (230, 60), BLUE, 'QUANTREL')
    save(root, 'image/web-enable.gif', (234, 60), BLUE, 'Web-Enabled Instrument')
    save(root, 'image/instrumentImage.gif', (240, 120), GREY, 'K Line Power Meter', DARK, DARK)
    save(root, 'image/instrumentBanner.gif', (468, 40), BLUE, 'K Line Power Meter')
    save(root, 'image/lxi.jpg', (100, 70), WHITE, 'LXI', DARK, DARK)
    save(root, 'image/filltrans.gif', (1, 2), BLUE)
    save(root, 'image/line-heading.gif', (400, 2), BLUE)
    for name, colour in (('up', BLUE), ('down', BLUE), ('up-over', ORANGE), ('down-over', ORANGE)):
        img = Image.new('RGB', (16, 16), WHITE)
        d = ImageDraw.Draw(img)
        d.polygon([(8, 2), (14, 13), (2, 13)] if name.startswith('up') else [(2, 3), (14, 3), (8, 14)], fill=colour)
        img.convert('P', palette=Image.ADAPTIVE, colors=4).save(os.path.join(root, 'image/%s.gif' % name), 'GIF')


if __name__ == '__main__':
    main(sys.argv[1])
