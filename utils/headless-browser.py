#!/usr/bin/env python3
"""Loads a local page in a headless Chromium and dumps what it shows.

    headless-browser.py dom PAGE OUT [FRAGMENT]
                                              the DOM after the page's scripts ran,
                                              the page opened at #FRAGMENT
    headless-browser.py screenshot PAGE OUT [WIDTHxHEIGHT]
                                              a PNG of the page

Uses Debian's chromium-headless-shell (or chromium), with a fresh profile
that is removed afterwards, no network services, no GPU, and the sandbox
switched off only when running as root, where Chromium refuses it.
The browser's log carries the page's console; an uncaught script error in
it (an exception or a rejected promise that nothing handled) is printed and
fails the run with exit status 1, so a page whose script breaks cannot pass
on the DOM it had before the break. Exits 2 when no browser is installed.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

BROWSERS = ("chromium-headless-shell", "chromium", "chromium-browser")

# How Chromium's log (--enable-logging=stderr) reports a console message
# that an uncaught error produced, e.g.
#   [0102/140503.339222:INFO:CONSOLE:1] "Uncaught TypeError: ...", source: file:///... (1)
UNCAUGHT_ERROR = re.compile(r':CONSOLE(?:\(\d+\))?(?::\d+)?\] "Uncaught\b')


class ScriptError(Exception):
    """The page logged uncaught script errors; the message lists them."""


def find_browser():
    for name in BROWSERS:
        path = shutil.which(name)
        if path:
            return path
    return None


def run(browser, page, extra, fragment=None, timeout=60):
    profile = tempfile.mkdtemp(prefix="morva-browser-")
    try:
        args = [browser, "--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--enable-logging=stderr", "--v=0",
                "--user-data-dir=" + profile]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")
        url = pathlib.Path(page).resolve().as_uri()
        if fragment:
            url += "#" + fragment
        done = subprocess.run(args + extra + [url], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout,
                              check=True)
        log = done.stderr.decode("utf-8", "replace").splitlines()
        uncaught = [line for line in log if UNCAUGHT_ERROR.search(line)]
        if uncaught:
            raise ScriptError("\n".join(uncaught))
        return done.stdout
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def main(argv):
    if len(argv) < 4 or argv[1] not in ("dom", "screenshot"):
        sys.exit(__doc__)
    browser = find_browser()
    if not browser:
        print("headless-browser.py: no Chromium found (" + ", ".join(BROWSERS) + ")",
              file=sys.stderr)
        return 2
    mode, page, out = argv[1], argv[2], argv[3]
    try:
        return load(browser, mode, page, out, argv[4:])
    except ScriptError as error:
        print("headless-browser.py: the page's script failed:\n" + str(error),
              file=sys.stderr)
        return 1


def load(browser, mode, page, out, rest):
    if mode == "dom":
        fragment = rest[0] if rest else None
        pathlib.Path(out).write_bytes(run(browser, page, ["--dump-dom"], fragment))
    else:
        size = rest[0] if rest else "1100x900"
        width, height = size.split("x")
        out = os.path.abspath(out)
        if os.path.exists(out):
            os.remove(out)
        run(browser, page, ["--hide-scrollbars", "--window-size=%s,%s" % (width, height),
                            "--screenshot=" + out])
        if not os.path.exists(out):
            print("headless-browser.py: no screenshot was written", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
