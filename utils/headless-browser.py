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
Exits 2 when no browser is installed.
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

BROWSERS = ("chromium-headless-shell", "chromium", "chromium-browser")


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
                "--disable-sync", "--user-data-dir=" + profile]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.append("--no-sandbox")
        url = pathlib.Path(page).resolve().as_uri()
        if fragment:
            url += "#" + fragment
        return subprocess.run(args + extra + [url], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=timeout,
                              check=True).stdout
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
    if mode == "dom":
        fragment = argv[4] if len(argv) > 4 else None
        pathlib.Path(out).write_bytes(run(browser, page, ["--dump-dom"], fragment))
    else:
        size = argv[4] if len(argv) > 4 else "1100x900"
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
