#!/usr/bin/env python3
"""The table's frame cost in the deal animation, in the browser against the desktop build in
the same run. A match is set up as tests/web/browser_match.py sets it up (kuzo-rooms,
kuzo-backend serving the page, a desktop inviter, the page invited); from the moment both
players are in the room until the first turn runs (the match screen and the deal), the page's
own cost of each frame is sampled: the engine's frame (input, tasks, tweens, controllers) and
its drawing. bench_table's BM_DealAnimationFrame then gives the desktop build's engine frame in
the same deal (no drawing there). Headless chromium draws with SwiftShader, a CPU renderer, so
the drawing figure is an upper bound. Figures only.

  bench/web/table_frame.py --build build --web build-web/client/web"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "web"))
import browser_match as bm  # noqa: E402


def summary(values):
    values = sorted(values)
    # The page's clock has 0.1 ms steps; the mean over many frames sees below them.
    return "mean %.3f ms, median %.1f, p90 %.1f, max %.1f (%d frames)" % (
        statistics.mean(values), statistics.median(values), values[int(len(values) * 0.9)],
        values[-1], len(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--web", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="kuzo-table-frame-")
    servers, browser, desktop = [], None, None
    try:
        rooms = bm.Server("kuzo-rooms", [os.path.join(args.build, "apps/kuzo-rooms/kuzo-rooms"),
                                         "--port", "0"])
        servers.append(rooms)
        rooms_url = "ws://127.0.0.1:%d" % rooms.port
        page_dir = os.path.join(work, "web")
        os.mkdir(page_dir)
        for name in os.listdir(args.web):
            os.symlink(os.path.abspath(os.path.join(args.web, name)), os.path.join(page_dir, name))
        with open(os.path.join(page_dir, "kuzo.toml"), "w") as f:
            f.write('[client]\nrooms_url = "%s"\n' % rooms_url)
        env = dict(os.environ, KUZO_API_KEY="table-frame-bench")
        backend = bm.Server("kuzo-backend",
                            [os.path.join(args.build, "apps/kuzo-backend/kuzo-backend"), "--port",
                             "0", "--db", os.path.join(work, "backend.sqlite"), "--gcide-dir", "",
                             "--web-dir", page_dir], env=env)
        servers.append(backend)
        origin = "http://127.0.0.1:%d" % backend.port
        room = "room%d" % (os.getpid() % 9000 + 1000)
        desktop_dir = os.path.join(work, "desktop")
        os.mkdir(desktop_dir)
        bm.write_settings(os.path.join(desktop_dir, "settings.kuzo"),
                          {"personalGame": room, "currentLevel": 3.0})
        desktop = subprocess.Popen(
            [os.path.join(args.build, "apps/kuzo/kuzo"), "--headless", "--scene", "mainGame",
             "--data-dir", desktop_dir, "--rooms-url", rooms_url, "--backend-url", origin,
             "--dictionary-url", origin], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=env, text=True, errors="replace")
        lines = bm.Lines(desktop.stderr)
        lines.wait_for(r"in room %s with 1 of 2" % room, 30, "the desktop's room")
        browser = bm.Chromium(shutil.which("chromium"), os.path.join(work, "chromium"), 1280, 720)
        browser.call("Page.navigate", url="%s/play?room=%s&level=3" % (origin, room))
        bm.wait_for(browser, "s.players === 2", 60, "both players in the room")
        samples = browser.evaluate("""new Promise(done => {
          const update = [], draw = [];
          const sample = () => {
            const s = JSON.parse(Module.ccall('kuzo_state', 'string', [], []));
            if (s.inPlay) return done([update, draw]);
            update.push(s.updateMs);
            draw.push(s.drawMs);
            requestAnimationFrame(sample);
          };
          requestAnimationFrame(sample);
        })""")
    finally:
        if browser:
            browser.close()
        if desktop:
            desktop.terminate()
            desktop.wait(10)
        for s in reversed(servers):
            s.stop()
        shutil.rmtree(work, ignore_errors=True)
    update, draw = samples
    print("browser, engine frame during the deal: " + summary(update))
    print("browser, drawing during the deal:      " + summary(draw))
    native = subprocess.run([os.path.join(args.build, "bench/table/bench_table"),
                             "--benchmark_filter=BM_DealAnimationFrame"],
                            capture_output=True, text=True)
    for line in native.stdout.splitlines():
        if re.match(r"BM_DealAnimationFrame", line):
            print("desktop, engine frame during the deal (bench_table): " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
