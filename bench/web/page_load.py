#!/usr/bin/env python3
"""How fast the page loads and how much it transfers: kuzo-backend serving the web build on
127.0.0.1, headless chromium opening /play with an empty cache each run, the time from the
navigation to the game's first frame (the page's own performance clock) and the bytes each
file took on the wire (gzip where the server compresses). Figures, never a pass or a fail.

  bench/web/page_load.py --build build --web build-web/client/web [--runs 5]"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "web"))
import browser_match as bm  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--web", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    chromium = shutil.which("chromium")
    if not chromium:
        print("chromium is not installed")
        return 1
    work = tempfile.mkdtemp(prefix="kuzo-page-load-")
    backend = bm.Server("kuzo-backend",
                        [os.path.join(args.build, "apps/kuzo-backend/kuzo-backend"), "--port", "0",
                         "--db", os.path.join(work, "backend.sqlite"), "--gcide-dir", "",
                         "--wordnet-dir", "", "--web-dir", args.web],
                        env=dict(os.environ, KUZO_API_KEY="page-load-bench"))
    firsts, transfers = [], None
    try:
        for run in range(args.runs):
            profile = os.path.join(work, "profile%d" % run)  # a new profile: a cold cache
            browser = bm.Chromium(chromium, profile, 1280, 720)
            try:
                browser.call("Page.navigate", url="http://127.0.0.1:%d/play" % backend.port)
                first = browser.evaluate("""new Promise(done => {
                  const check = () => typeof Module !== 'undefined' && Module.kuzoFirstFrameAt
                                    ? done(Module.kuzoFirstFrameAt)
                                    : setTimeout(check, 5);
                  check();
                })""")
                firsts.append(first)
                transfers = browser.evaluate("""performance.getEntriesByType('resource')
                  .concat(performance.getEntriesByType('navigation'))
                  .map(e => [e.name.replace(/^.*\\//, '') || 'play', e.transferSize,
                             e.decodedBodySize])""")
            finally:
                browser.close()
    finally:
        backend.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("first frame after navigation, cold cache, %d runs: median %.0f ms, min %.0f, max %.0f"
          % (len(firsts), statistics.median(firsts), min(firsts), max(firsts)))
    total_wire = total_body = 0
    for name, wire, body in sorted(transfers or []):
        print("  %-34s %9d bytes on the wire, %9d decoded" % (name, wire, body))
        total_wire += wire
        total_body += body
    print("  %-34s %9d bytes on the wire, %9d decoded" % ("total", total_wire, total_body))
    print(json.dumps({"first_frame_ms_median": statistics.median(firsts),
                      "wire_bytes": total_wire, "decoded_bytes": total_body}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
