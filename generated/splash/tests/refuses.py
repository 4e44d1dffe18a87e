#!/usr/bin/python3
"""Expects the build's checks to refuse an altered splash input.

    refuses.py picture GEN_SPLASH OUT_DIR WORK_DIR FILE OFFSET VALUE
        copies the generated pictures, sets byte OFFSET of FILE to VALUE and expects
        gen_splash.py --check to fail
    refuses.py font GEN_FONTS TABLE FONT_DIR WORK_DIR OLD NEW
        replaces OLD by NEW in the splash font table and expects gen_fonts --splash to fail
        without writing anything
"""
import os
import shutil
import subprocess
import sys


def picture(gen, out_dir, work, name, offset, value):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for f in ("splash1.bmp", "splash2.bmp", "splash3.bmp", "splash_images.cpp"):
        shutil.copy(os.path.join(out_dir, f), work)
    path = os.path.join(work, name)
    with open(path, "r+b") as f:
        f.seek(int(offset))
        f.write(bytes([int(value, 0)]))
    if subprocess.run([sys.executable, gen, "--check", work]).returncode == 0:
        sys.exit("the check accepted %s with byte %s = %s" % (name, offset, value))


def font(gen, table, fonts, work, old, new):
    os.makedirs(work, exist_ok=True)
    with open(table) as f:
        text = f.read()
    if old not in text:
        sys.exit("'%s' is not in the table" % old)
    bad, out = os.path.join(work, "bad.tbl"), os.path.join(work, "bad.cpp")
    with open(bad, "w") as f:
        f.write(text.replace(old, new))
    if os.path.exists(out):
        os.remove(out)
    if subprocess.run([gen, "--splash", bad, fonts, out]).returncode == 0:
        sys.exit("gen_fonts accepted '%s' for '%s'" % (new, old))
    if os.path.exists(out):
        sys.exit("gen_fonts wrote output for a refused table")


if __name__ == "__main__":
    kind, args = sys.argv[1], sys.argv[2:]
    (picture if kind == "picture" else font)(*args)
