#!/usr/bin/env python3
"""Plays the browser build in headless Chromium (software WebGL) through chromedriver's WebDriver
interface, spoken over plain HTTP, and checks what a player would see: the autopilot clears stage 1
in the page, the saved stage survives reloading, the page reaches the game scene and draws it, and
the browser logs no error. Usage: browser_check.py WEB_DIR [--threads on|off] [--shots DIR]
Exit status 0 when every check passes."""
import argparse
import base64
import functools
import http.server
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
import zlib

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")
# A phone held upright.
WINDOW = (412, 915)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}
    isolate = True

    def end_headers(self):
        if self.isolate:
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()

    def log_message(self, *args):
        pass


class WebDriver:
    def __init__(self, port, profile):
        self.base = f"http://127.0.0.1:{port}"
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:loggingPrefs": {"browser": "ALL"},
            "goog:chromeOptions": {"binary": CHROMIUM, "args": [
                "--headless=new", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
                "--ignore-gpu-blocklist", "--autoplay-policy=no-user-gesture-required",
                f"--window-size={WINDOW[0]},{WINDOW[1]}", f"--user-data-dir={profile}"]}}}}
        self.session = self.call("POST", "/session", caps)["sessionId"]

    def call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"webdriver {method} {path}: {e.read().decode(errors='replace')[:500]}")

    def s(self, method, path, body=None, timeout=60):
        return self.call(method, f"/session/{self.session}{path}", body, timeout)

    def go(self, url):
        self.s("POST", "/url", {"url": url})

    def js(self, script, *args):
        return self.s("POST", "/execute/sync", {"script": script, "args": list(args)})

    def logs(self):
        return self.s("POST", "/se/log", {"type": "browser"}) or []

    def screenshot(self):
        return base64.b64decode(self.s("GET", "/screenshot", timeout=120))

    def quit(self):
        try:
            self.s("DELETE", "")
        except Exception:
            pass


def png_pixels(png):
    """(width, height, rows of RGB(A) bytes) of an 8-bit RGB or RGBA PNG, as Chromium writes them."""
    pos, chunks, header = 8, [], None
    while pos < len(png):
        length, kind = struct.unpack(">I4s", png[pos:pos + 8])
        body = png[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    width, height, depth, colour = header[0], header[1], header[2], header[3]
    channels = {2: 3, 6: 4}[colour]
    assert depth == 8
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b, c = prev[x], prev[x - channels] if x >= channels else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, channels, rows


def colour_count(png, step=4):
    """Distinct colours (to 4 bits a channel) on a grid of the picture: a blank or one-colour canvas
    has one or two, a drawn stage hundreds."""
    w, h, ch, rows = png_pixels(png)
    seen = set()
    for y in range(0, h, step):
        row = rows[y]
        for x in range(0, w, step):
            p = row[x * ch:x * ch + 3]
            seen.add((p[0] >> 4, p[1] >> 4, p[2] >> 4))
    return len(seen)


class Page:
    def __init__(self, driver):
        self.driver = driver
        self.lines = []

    def collect(self):
        for entry in self.driver.logs():
            self.lines.append((entry.get("level", ""), entry.get("message", "")))

    def wait_for(self, pattern, seconds, what):
        deadline = time.time() + seconds
        regex = re.compile(pattern)
        while time.time() < deadline:
            self.collect()
            for _, message in self.lines:
                m = regex.search(message)
                if m:
                    return m
            exit_code = self.driver.js("return window.arExitCode === undefined ? null : window.arExitCode;")
            if exit_code not in (None, 0) and not regex.pattern.startswith("exited"):
                break
            time.sleep(0.5)
        tail = "\n".join(f"  {lvl}: {msg[:300]}" for lvl, msg in self.lines[-25:])
        raise AssertionError(f"{what}: not seen within {seconds} s; the page's last lines:\n{tail}")

    def errors(self):
        self.collect()
        return [m for lvl, m in self.lines if lvl == "SEVERE"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("web_dir")
    ap.add_argument("--threads", choices=["on", "off"], default="on")
    ap.add_argument("--shots", help="keep the screenshots in this folder")
    ap.add_argument("--pace", choices=["max", "normal"], default="max",
                    help="the autopilot plays as fast as the page allows (max) or draws every frame (normal, "
                         "which measures the page's frame time)")
    a = ap.parse_args()

    Handler.isolate = a.threads == "on"
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=a.web_dir))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    site = f"http://127.0.0.1:{server.server_address[1]}/index.html"

    profile = tempfile.mkdtemp(prefix="aisle-rush-chromium-")
    driver_port = free_port()
    chromedriver = subprocess.Popen([CHROMEDRIVER, f"--port={driver_port}"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
    failures = []
    passed = 0
    driver = None
    started = time.time()

    def check(name, fn):
        nonlocal passed
        t = time.time()
        try:
            fn()
            passed += 1
            print(f"ok      {name} ({time.time() - t:.1f} s)", flush=True)
        except Exception as e:
            failures.append(name)
            print(f"FAILED  {name}: {e}", flush=True)

    try:
        for _ in range(100):
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{driver_port}/status", timeout=1)
                break
            except Exception:
                time.sleep(0.1)
        driver = WebDriver(driver_port, profile)
        page = Page(driver)
        mode = "on" if a.threads == "on" else "off"

        def autopilot():
            driver.go(site + "?autoplay=1&seed=1" + ("&speed=max" if a.pace == "max" else ""))
            page.wait_for(r"aisle-rush: threads " + mode, 30, f"the page says threads are {mode}")
            page.wait_for(r"autoplay: stages", 60, "the autopilot starts")
            began = time.time()
            cleared = page.wait_for(r"stage  1  cleared .* frames +(\d+).*", int(os.environ.get("AR_STAGE_WAIT", "240")),
                                    "the autopilot clears stage 1")
            frames = int(cleared.group(1))
            # The same line as `aisle-rush play --headless --autoplay --stages 1 --seed 1` prints.
            print(f"        {cleared.group(0).rstrip(chr(34))}", flush=True)
            # At the normal pace every frame is drawn and shown: the page's frame time, software
            # WebGL included; at full speed most frames are played undrawn.
            print(f"        stage 1: {frames} frames {'played' if a.pace == 'max' else 'drawn'} in "
                  f"{time.time() - began:.1f} s, {(time.time() - began) * 1000 / frames:.1f} ms a frame", flush=True)
            page.wait_for(r"saved progress: .*Stage_Level=2\b", 30, "stage 2 saved")
            # The save reaches IndexedDB asynchronously; the page counts finished flushes.
            deadline = time.time() + 30
            while time.time() < deadline:
                if driver.js("var s = Module.arStorage; return s.flushed > 0 && !s.busy;"):
                    return
                time.sleep(0.2)
            raise AssertionError("the save never reached the browser's storage")

        def reload_keeps_stage():
            page.lines.clear()
            driver.go(site + "?consent=0")
            page.wait_for(r"saved progress: .*Stage_Level=2\b", 60, "the reloaded page finds stage 2 saved")

        def game_scene():
            deadline = time.time() + 90
            scene = None
            while time.time() < deadline:
                scene = driver.js("return document.body.dataset.scene || null;")
                if scene == "Game":
                    return
                time.sleep(0.5)
            raise AssertionError(f"the page shows the scene {scene!r}, not Game")

        def drawn():
            # The scene's first frames may still be on their way to the canvas: look again until
            # the game shows or the time is up.
            deadline = time.time() + 60
            while True:
                png = driver.screenshot()
                n = colour_count(png)
                if n >= 40 or time.time() > deadline:
                    break
                time.sleep(0.5)
            if a.shots:
                os.makedirs(a.shots, exist_ok=True)
                with open(os.path.join(a.shots, f"web-{mode}.png"), "wb") as f:
                    f.write(png)
            if n < 40:
                raise AssertionError(f"the screenshot has {n} colours: a blank canvas, not the game")

        def no_errors():
            errors = page.errors()
            if errors:
                raise AssertionError("the browser logged errors:\n" + "\n".join("  " + e[:300] for e in errors[:10]))

        check(f"threads {mode}: the autopilot in the page clears stage 1 and saves it", autopilot)
        check(f"threads {mode}: a reload keeps the saved stage", reload_keeps_stage)
        check(f"threads {mode}: the page reaches the game scene", game_scene)
        check(f"threads {mode}: the screenshot is the game, not a blank canvas", drawn)
        check(f"threads {mode}: no error in the browser console", no_errors)
    finally:
        if driver:
            driver.quit()
        chromedriver.terminate()
        try:
            chromedriver.wait(10)
        except subprocess.TimeoutExpired:
            chromedriver.kill()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    print(f"browser checks (threads {a.threads}): {passed} passed, {len(failures)} failed "
          f"in {time.time() - started:.0f} s", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
