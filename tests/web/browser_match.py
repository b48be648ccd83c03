#!/usr/bin/env python3
"""An invitation opened in a real browser: kuzo-rooms and kuzo-backend on 127.0.0.1, the
page served at /play by the backend, headless chromium opening /play?room=...&level=...,
and a desktop client (kuzo --headless) given the same invitation. They must meet in the
room, be dealt their hands, and each make a move: the browser's player through taps on
the page (mouse, or touch on a phone's viewport with --phone), the desktop's through its
turn timer, which plays for a player who does nothing.

With --sign-in the browser's player first signs in, through kuzo-local-id (a real OpenID
provider on 127.0.0.1): a denied sign-in shows its failure on the sign-in screen and offers
to play as a guest; an ID token with a broken signature (a second provider that forges them)
is refused by the page itself; then a sign-in started from a page opened as the invitation
lands signed in and registered, and goes on to the invited room; the provider's answer
opened again afterwards is refused.

Chromium is driven over its DevTools protocol on a pipe (--remote-debugging-pipe), so no
library beyond Python's own is needed. The page's state is read through its read-only
hook (kuzo_state, kuzo_where). A screenshot of the table is written with --screenshot.

Exit status 0: passed; 1: failed (with the reason); 77: skipped (with the reason)."""

import argparse
import json
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
import zlib

SKIP = 77


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    sys.exit(1)


class Server:
    """A program that prints "listening on HOST:PORT" once it accepts connections."""

    def __init__(self, name, argv, env=None, wait=60, both_streams=False):
        self.name = name
        self.lines = []
        if both_streams:
            self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         env=env, text=True, errors="replace")
        else:
            self.proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                         env=env, text=True, errors="replace")
        stream = self.proc.stdout if both_streams else self.proc.stderr
        self.port = None
        listening = threading.Event()

        def read():
            for line in stream:
                self.lines.append(line.rstrip("\n"))
                m = re.search(r"listening on [0-9.]+:(\d+)", line)
                if m and self.port is None:
                    self.port = int(m.group(1))
                    listening.set()
            listening.set()

        threading.Thread(target=read, daemon=True).start()
        if not listening.wait(wait) or self.port is None:
            self.stop()
            fail(name + " did not start:\n" + "\n".join(self.lines[-20:]))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class Chromium:
    """Headless chromium and one page, spoken to over the DevTools pipe."""

    def __init__(self, binary, profile, width, height):
        to_chrome_r, to_chrome_w = os.pipe()
        from_chrome_r, from_chrome_w = os.pipe()

        def wire():
            os.dup2(to_chrome_r, 3)
            os.dup2(from_chrome_w, 4)

        argv = [binary, "--headless=new", "--remote-debugging-pipe", "--no-first-run",
                "--no-default-browser-check", "--user-data-dir=" + profile,
                "--window-size=%d,%d" % (width, height), "--autoplay-policy=no-user-gesture-required",
                "--use-gl=swiftshader", "--enable-unsafe-swiftshader",
                # A container's /dev/shm is often too small for chromium's shared memory.
                "--disable-dev-shm-usage", "about:blank"]
        # Without chromium's sandbox: it opens only this test's own pages on 127.0.0.1, and
        # a CI container often lacks what the sandbox needs (root refuses it; otherwise user
        # namespaces or its setuid helper, which is not installed).
        argv.insert(1, "--no-sandbox")
        # Its own complaints go to a file that is shown if it dies.
        self.log_path = profile + ".log"
        self.proc = subprocess.Popen(argv, pass_fds=(3, 4), preexec_fn=wire,
                                     stdout=subprocess.DEVNULL, stderr=open(self.log_path, "wb"))
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.out = os.fdopen(to_chrome_w, "wb", buffering=0)
        self.inp = os.fdopen(from_chrome_r, "rb", buffering=0)
        self.buffer = b""
        self.next_id = 0
        self.console = []
        self.navigations = []  # the main frame's addresses, in order
        self.loads = 0
        self.session = None
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"],
                                 flatten=True)["sessionId"]
        self.call("Runtime.enable")
        self.call("Page.enable")

    def _message(self, deadline=None):
        """The next message, or None when `deadline` (monotonic) passes first."""
        while b"\0" not in self.buffer:
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([self.inp], [], [], left)[0]:
                    return None
            chunk = self.inp.read(65536)
            if not chunk:
                with open(self.log_path, errors="replace") as log:
                    last = log.readlines()[-20:]
                fail("chromium went away; its last lines:\n" + "".join(last))
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        answer = json.loads(raw)
        method = answer.get("method")
        if method == "Runtime.consoleAPICalled":
            text = " ".join(str(a.get("value", a.get("description", "")))
                            for a in answer["params"]["args"])
            self.console.append(text)
        elif method == "Runtime.exceptionThrown":
            details = answer["params"]["exceptionDetails"]
            self.console.append("uncaught: " + details.get("exception", {}).get(
                "description", details.get("text", "")))
        elif method == "Page.frameNavigated" and not answer["params"]["frame"].get("parentId"):
            self.navigations.append(answer["params"]["frame"]["url"])
        elif method == "Page.loadEventFired":
            self.loads += 1
        return answer

    def wait_for_console(self, text, since, seconds, what):
        """Until a console line from index `since` on contains `text`."""
        deadline = time.monotonic() + seconds
        while not any(text in line for line in self.console[since:]):
            if self._message(deadline) is None:
                fail("waiting for %s:\n%s" % (what, "\n".join(self.console[-20:])))

    def wait_for_page(self, prefix, seconds, what):
        """Until the tab has navigated to an address starting with `prefix` and loaded it;
        the address."""
        deadline = time.monotonic() + seconds
        seen = len(self.navigations)
        while True:
            found = next((u for u in self.navigations[seen:] if u.startswith(prefix)), None)
            if found:
                loads = self.loads
                while self.loads == loads:
                    if self._message(deadline) is None:
                        fail("waiting for %s to load (%s)" % (what, found))
                return found
            if self._message(deadline) is None:
                fail("waiting for %s: the tab went to %s" % (what, self.navigations[seen:]))

    def call(self, method, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session and not method.startswith("Target."):
            message["sessionId"] = self.session
        self.out.write(json.dumps(message).encode() + b"\0")
        while True:
            answer = self._message()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(method + ": " + json.dumps(answer["error"]))
                return answer["result"]

    def evaluate(self, expression, timeout_ms=None):
        params = {"expression": expression, "awaitPromise": True, "returnByValue": True}
        result = self.call("Runtime.evaluate", **params)
        if "exceptionDetails" in result:
            raise RuntimeError(result["exceptionDetails"].get("exception", {}).get(
                "description", json.dumps(result["exceptionDetails"])))
        return result["result"].get("value")

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


# Waits inside the page, checking its state at every animation frame, until the condition
# (a JavaScript expression over `s`, the state) holds; the state then, or an error with the
# last state seen after `seconds`.
def wait_for(browser, condition, seconds, what):
    script = """new Promise((done, failed) => {
      const until = performance.now() + %d;
      const check = () => {
        let s = null;
        try { s = JSON.parse(Module.ccall('kuzo_state', 'string', [], [])); } catch (e) {}
        if (s && (%s)) return done(s);
        if (performance.now() > until) return failed(new Error(JSON.stringify(s)));
        requestAnimationFrame(check);
      };
      check();
    })""" % (seconds * 1000, condition)
    try:
        return browser.evaluate(script)
    except RuntimeError as e:
        fail("waiting for %s: last state %s\nconsole:\n%s" %
             (what, e, "\n".join(browser.console[-30:])))


class Lines:
    """The lines a program writes, read on a thread of their own, waited for as they come."""

    def __init__(self, stream):
        self.lines = []
        self.changed = threading.Condition()

        def read():
            for line in stream:
                with self.changed:
                    self.lines.append(line.rstrip("\n"))
                    self.changed.notify_all()

        threading.Thread(target=read, daemon=True).start()

    def wait_for(self, pattern, seconds, what):
        deadline = time.monotonic() + seconds
        seen = 0
        with self.changed:
            while True:
                for line in self.lines[seen:]:
                    if re.search(pattern, line):
                        return line
                seen = len(self.lines)
                left = deadline - time.monotonic()
                if left <= 0:
                    fail("waiting for %s:\n%s" % (what, self.tail()))
                self.changed.wait(left)

    def tail(self):
        return "\n".join(self.lines[-20:])


def write_settings(path, entries):
    """A settings store file (src/platform/settings_format.cpp) holding `entries`."""
    out = b"kuzo-settings 1\n"
    for key, value in sorted(entries.items()):
        k = key.encode()
        if isinstance(value, float):
            body, tag = ("%08x" % struct.unpack("<I", struct.pack("<f", value))[0]).encode(), b"f"
        else:
            body, tag = value.encode(), b"t"
        out += tag + b" %d %d\n" % (len(k), len(body)) + k + body + b"\n"
    out += b"end %d %08x\n" % (len(entries), zlib.crc32(out))
    with open(path, "wb") as f:
        f.write(out)


def settled(browser, path, seconds=5):
    """Where the object is once it has stopped moving (ten frames in the same place)."""
    script = """new Promise((done, failed) => {
      const until = performance.now() + %d;
      let last = null, still = 0;
      const check = () => {
        const at = Module.ccall('kuzo_where', 'string', ['string'], [%s]);
        still = at !== '' && at === last ? still + 1 : 0;
        last = at;
        if (still >= 10) return done(at);
        if (performance.now() > until) return failed(new Error('at ' + at));
        requestAnimationFrame(check);
      };
      check();
    })""" % (seconds * 1000, json.dumps(path))
    try:
        x, y = (float(v) for v in browser.evaluate(script).split())
    except RuntimeError as e:
        fail("%s never came to rest on the page (%s)" % (path, e))
    return x, y


def where(browser, path):
    text = browser.evaluate("Module.ccall('kuzo_where', 'string', ['string'], [%s])" %
                            json.dumps(path))
    if not text:
        fail("the page shows no " + path)
    x, y = (float(v) for v in text.split())
    return x, y


def tap(browser, path, touch):
    x, y = settled(browser, path)
    if touch:
        point = [{"x": x, "y": y}]
        browser.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=point)
        browser.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
    else:
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            browser.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                         clickCount=1)


def swipe_up(browser, path, touch, distance=160, steps=6):
    """A press on the object, a few moves straight up by `distance` CSS pixels, the release."""
    x, y = settled(browser, path)
    points = [(x, y - distance * step / steps) for step in range(steps + 1)]
    if touch:
        browser.call("Input.dispatchTouchEvent", type="touchStart",
                     touchPoints=[{"x": x, "y": y}])
        for px, py in points[1:]:
            browser.call("Input.dispatchTouchEvent", type="touchMove",
                         touchPoints=[{"x": px, "y": py}])
            wait_for(browser, "true", 1, "a frame")
        browser.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
    else:
        browser.call("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y)
        browser.call("Input.dispatchMouseEvent", type="mousePressed", x=x, y=y, button="left",
                     clickCount=1)
        for px, py in points[1:]:
            browser.call("Input.dispatchMouseEvent", type="mouseMoved", x=px, y=py,
                         button="left", buttons=1)
            wait_for(browser, "true", 1, "a frame")
        px, py = points[-1]
        browser.call("Input.dispatchMouseEvent", type="mouseReleased", x=px, y=py,
                     button="left", clickCount=1)


def text_of(name):
    """A JavaScript expression: the text of the page's label NAME ("" when not shown)."""
    return "Module.ccall('kuzo_text', 'string', ['string'], [%s])" % json.dumps(name)


def screenshot(browser, path):
    import base64
    shot = browser.call("Page.captureScreenshot", format="png")["data"]
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot))
    print("screenshot: " + path)


def sign_in(browser, provider, touch, answer):
    """From the sign-in screen, the Google control: the tab goes to the provider's page, where
    `answer` (a JavaScript statement) answers it; the address the provider sends it back to."""
    tap(browser, "googleBtn", touch)
    browser.wait_for_page(provider + "/authorize", 20, "the provider's sign-in page")
    browser.call("Runtime.evaluate", expression=answer)
    return browser.wait_for_page(browser.origin + "/play?", 20, "the way back to the game")


def denied_sign_in(browser, provider, touch, shot):
    """The player declines at the provider: the sign-in screen says so and offers the guest's way."""
    browser.call("Page.navigate", url=browser.origin + "/play")
    wait_for(browser, "s.scene === 'homePage'", 30, "the home screen of a guest")
    tap(browser, "signInBtn", touch)
    wait_for(browser, "s.scene === 'loginPage'", 10, "the sign-in screen")
    back = sign_in(browser, provider, touch,
                   "document.querySelector('button[name=cancel]').click()")
    if "error=access_denied" not in back:
        fail("the provider's denial came back as " + back)
    state = wait_for(browser, "s.scene === 'loginPage' && %s === 'Canceled'" % text_of("infoText"),
                     20, "the denial on the sign-in screen")
    if state["account"]:
        fail("a denied sign-in stored an account: " + json.dumps(state))
    where(browser, "guestBtn")
    if browser.evaluate("location.search") != "":
        fail("the denial stays in the address: " + browser.evaluate("location.href"))
    print("a denied sign-in says so on the sign-in screen and offers to play as a guest")
    if shot:
        screenshot(browser, shot)


def forged_sign_in_refused(browser, forger, touch):
    """A provider whose ID token's signature does not hold: the page refuses the token itself,
    stores nothing, and shows the control again."""
    seen = len(browser.console)
    tap(browser, "fbBtn", touch)
    # It signs in at once: its page sends the tab straight back.
    back = browser.wait_for_page(browser.origin + "/play?", 20, "the way back from the forger")
    if "code=" not in back:
        fail("the forging provider came back with " + back)
    state = wait_for(browser, "s.scene === 'loginPage' && %s" %
                     "Module.ccall('kuzo_where', 'string', ['string'], ['fbBtn']) !== ''",
                     20, "the sign-in screen again")
    if state["account"]:
        fail("a token with a broken signature signed in: " + json.dumps(state))
    browser.wait_for_console("ID token signature does not verify", seen, 10,
                             "the broken signature as the reason")
    print("a token whose signature does not hold is refused by the page")


def signed_in_to_the_invitation(browser, provider, touch, room, level, api_key):
    """The player signs in from a page opened as the invitation: once back, signed in and
    registered, the page goes on to the invited room. The provider's answer, for later."""
    invitation = "/play?room=%s&level=%d" % (room, level)
    # As if the page had been opened at the invitation; the game read its address at start.
    browser.evaluate("history.replaceState(null, '', %s)" % json.dumps(invitation))
    back = sign_in(browser, provider, touch,
                   "document.querySelector('input[name=name]').value = 'Ada Browser';"
                   "document.querySelector('form').submit()")
    if "code=" not in back:
        fail("the provider's code came back as " + back)
    state = wait_for(browser, "!!s.account", 30, "the signed-in account")
    if state["account"] != "google:adabrowser":
        fail("signed in as %r" % state["account"])
    address = browser.evaluate("location.pathname + location.search")
    if address != invitation:
        fail("the address after the sign-in is %s, not the invitation's" % address)
    request = urllib.request.Request(
        browser.origin + "/kuzogame/web/v1/players/getplayer-info?id=" +
        urllib.parse.quote(state["account"]), data=b"POST", headers={"api-key": api_key})
    with urllib.request.urlopen(request, timeout=10) as answer:
        registered = answer.read().decode()
    # Registered by the page, and before the page opened the level screen.
    if '"f_name":"Ada Browser"' not in registered:
        fail("the backend does not know the signed-in player: " + registered)
    print("signed in as %s through the provider's page, registered" % state["account"])
    return back


def replay_refused(browser, answer):
    """The provider's answer opened again: its sign-in has been used, so the page refuses it."""
    seen = len(browser.console)
    browser.call("Page.navigate", url=answer)
    wait_for(browser, "!!s.scene", 30, "the page opened again")
    browser.wait_for_console("sign-in answer this tab did not ask for was refused", seen, 10,
                             "the replayed answer refused")
    if browser.evaluate("location.search") != "":
        fail("the replayed answer stays in the address: " + browser.evaluate("location.href"))
    print("the provider's answer opened again is refused")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the native build (kuzo-rooms, ...)")
    parser.add_argument("--web", required=True, help="the web build's page directory")
    parser.add_argument("--phone", action="store_true",
                        help="a landscape phone's viewport with touch instead of a mouse")
    parser.add_argument("--screenshot", help="PNG of the table after the moves")
    parser.add_argument("--sign-in", action="store_true",
                        help="sign in through a local OpenID provider before the match")
    args = parser.parse_args()

    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("SKIPPED: chromium is not installed (scripts/install-deps --web)")
        return SKIP
    if not os.path.exists(os.path.join(args.web, "index.html")):
        print("SKIPPED: no web build in %s (scripts/build-web)" % args.web)
        return SKIP

    work = tempfile.mkdtemp(prefix="kuzo-browser-")
    servers = []
    browser = None
    try:
        rooms = Server("kuzo-rooms", [os.path.join(args.build, "apps/kuzo-rooms/kuzo-rooms"),
                                      "--port", "0"])
        servers.append(rooms)
        rooms_url = "ws://127.0.0.1:%d" % rooms.port
        # The page's directory: the build's files and the operator's kuzo.toml.
        page_dir = os.path.join(work, "web")
        os.mkdir(page_dir)
        for name in os.listdir(args.web):
            os.symlink(os.path.abspath(os.path.join(args.web, name)), os.path.join(page_dir, name))
        env = dict(os.environ, KUZO_API_KEY="browser-test-key")
        page_settings = '[client]\nrooms_url = "%s"\napi_key = "browser-test-key"\n' % rooms_url
        if args.sign_in:
            provider = Server("kuzo-local-id", [os.path.join(
                args.build, "apps/kuzo-local-id/kuzo-local-id"), "--port", "0"], both_streams=True)
            servers.append(provider)
            issuer = "http://127.0.0.1:%d" % provider.port
            # The page and the backend trust the same provider: the page's from its settings
            # beside it, as the rest of its settings.
            page_settings += '[providers.google]\nissuer = "%s"\nclient_id = "kuzo-local"\n' % issuer
            env.update(KUZO_PROVIDER_GOOGLE_ISSUER=issuer, KUZO_PROVIDER_GOOGLE_CLIENT_ID="kuzo-local")
            # The other control's provider signs its tokens wrongly: the page's own check of
            # the signature must refuse them.
            forger = Server("kuzo-local-id (bad signatures)", [os.path.join(
                args.build, "apps/kuzo-local-id/kuzo-local-id"), "--port", "0", "--subject",
                "mallory", "--mode", "bad-signature"], both_streams=True)
            servers.append(forger)
            forger_issuer = "http://127.0.0.1:%d" % forger.port
            page_settings += ('[providers.facebook]\nissuer = "%s"\nclient_id = "kuzo-local"\n' %
                              forger_issuer)
        with open(os.path.join(page_dir, "kuzo.toml"), "w") as f:
            f.write(page_settings)
        backend = Server("kuzo-backend",
                         [os.path.join(args.build, "apps/kuzo-backend/kuzo-backend"), "--port", "0",
                          "--db", os.path.join(work, "backend.sqlite"), "--gcide-dir", "",
                          "--web-dir", page_dir], env=env)
        servers.append(backend)
        origin = "http://127.0.0.1:%d" % backend.port

        # The desktop player is the inviter: its personal room and level stored, as the
        # level screen stores them when it shares the invitation, it opens the match and
        # makes the room; the browser's player, invited, joins it.
        room, level = "room%d" % (os.getpid() % 9000 + 1000), 3
        desktop_dir = os.path.join(work, "desktop")
        os.mkdir(desktop_dir)
        write_settings(os.path.join(desktop_dir, "settings.kuzo"),
                       {"personalGame": room, "currentLevel": float(level)})
        desktop = subprocess.Popen(
            [os.path.join(args.build, "apps/kuzo/kuzo"), "--headless", "--scene", "mainGame",
             "--data-dir", desktop_dir, "--rooms-url", rooms_url,
             "--backend-url", origin, "--dictionary-url", origin],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, text=True,
            errors="replace")
        desktop_lines = Lines(desktop.stderr)

        width, height = (844, 390) if args.phone else (1280, 720)
        browser = Chromium(chromium, os.path.join(work, "chromium"), width, height)
        if args.phone:
            browser.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                         deviceScaleFactor=3, mobile=True,
                         screenOrientation={"type": "landscapePrimary", "angle": 90})
            browser.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        browser.origin = origin
        touch = args.phone
        started = time.monotonic()
        # The desktop's room comes first (the invitation's page opens it at once).
        desktop_lines.wait_for(r"in room %s with 1 of 2" % room, 30, "the desktop's room")
        provider_answer = None
        if args.sign_in:
            denied_sign_in(browser, issuer, touch, args.screenshot and
                           os.path.splitext(args.screenshot)[0] + "-denied.png")
            forged_sign_in_refused(browser, forger_issuer, touch)
            provider_answer = signed_in_to_the_invitation(browser, issuer, touch, room, level,
                                                          "browser-test-key")
            print("the sign-in cases took %.1f s" %
                  (time.monotonic() - started))
        else:
            browser.call("Page.navigate", url="%s/play?room=%s&level=%d" % (origin, room, level))
            wait_for(browser, "s.scene !== undefined && s.scene !== ''", 30, "the page to start")
            first_frame_ms = browser.evaluate("Module.kuzoFirstFrameAt || 0")
            print("page running after %.0f ms (first frame at %.0f ms of the page)" %
                  ((time.monotonic() - started) * 1000, first_frame_ms))

        dealt = wait_for(browser, "s.scene === 'mainGame' && s.players === 2 && s.inPlay && "
                         "s.hand >= 9", 60, "both players dealt in the room")
        print("met in the room: " + json.dumps(dealt))
        me = dealt["role"]
        if dealt["turn"] != me:
            # The desktop player does nothing; its turn timer plays for it.
            wait_for(browser, "s.turn === %s" % json.dumps(me), 60, "the desktop player's move")
            print("the desktop player moved (its turn timer)")
        tap(browser, "closedCardPile", touch)
        wait_for(browser, "s.hand === 10", 10, "the drawn card in the hand")
        if touch:
            # On a phone the drop is the upward swipe of the card.
            swipe_up(browser, "playerCard9", touch)
        else:
            tap(browser, "playerCard9", touch)
            tap(browser, "playerCard9/dropBtn", touch)
        after = wait_for(browser, "s.hand === 9 && s.turn !== %s" % json.dumps(me), 10,
                         "the browser player's drop")
        print("the browser player drew and dropped (%s): %s" %
              ("an upward swipe" if touch else "DROP", json.dumps(after)))
        # The drop reached the desktop: its turn began, and its timer hands the turn back.
        wait_for(browser, "s.turn === %s" % json.dumps(me), 60, "the desktop player's answer")
        print("the desktop player answered")
        # The player's store reached the browser's storage whole (its last line is the
        # checksum line only a complete file has).
        stored = browser.evaluate("""new Promise((done, failed) => {
          const open = indexedDB.open('/kuzo-data');
          open.onerror = () => failed(new Error('no database'));
          open.onsuccess = () => {
            const get = open.result.transaction(['FILE_DATA'], 'readonly')
                .objectStore('FILE_DATA').get('/kuzo-data/settings.kuzo');
            get.onerror = () => failed(new Error('no file'));
            get.onsuccess = () => done(get.result ? new TextDecoder().decode(get.result.contents) : '');
          };
        })""")
        if not (stored.startswith("kuzo-settings 1\n") and "playerName" in stored and
                re.search(r"\nend \d+ [0-9a-f]{8}\n$", stored)):
            fail("the settings in the browser's storage are not a whole store: %r" % stored[-200:])
        print("the player's settings are in IndexedDB (%d bytes)" % len(stored))
        if args.screenshot:
            screenshot(browser, args.screenshot)
        if desktop.poll() is not None:
            fail("the desktop client ended early:\n" + desktop_lines.tail())
        desktop.terminate()
        desktop.wait(10)
        if provider_answer:
            replay_refused(browser, provider_answer)
        print("PASSED")
        return 0
    finally:
        if browser:
            browser.close()
        for s in reversed(servers):
            s.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
