"""Pictures of the screen with the browser engine: after launch, wait, tap
start and advance 1, `screenshot` shows the page's own pixels (a coloured
block the page paints) in the web view's area, the web view's title comes
from the engine (a script of the page sets it), and the trace and standard
error say when no engine is there (the fallback draws title and address). The
example app, copied to another folder with its site beside it, still shows
its demo site; --site takes a folder."""
import json
import os
import shutil
import struct
import subprocess
import sys
import zlib

from e2e_support import Orvik, check, read_trace

CHROMIUM = "/usr/bin/chromium"
if not os.access(CHROMIUM, os.X_OK):
    print("SKIPPED: %s is not installed (scripts/bootstrap installs the chromium package): "
          "pictures of pages are not checked" % CHROMIUM)
    sys.exit(77)


def read_png(path):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", path + " is not a PNG")
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            check(depth == 8 and colour == 6 and interlace == 0, "RGBA PNG expected")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = prev[x]
            c = prev[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, rows


def pixel(picture, x, y):
    """The RGB of the point (x, y) of a @2x picture."""
    _, _, rows = picture
    row = rows[int(y * 2)]
    return tuple(row[int(x * 2) * 4:int(x * 2) * 4 + 3])


def near(got, want):
    return all(abs(g - w) <= 8 for g, w in zip(got, want))


orvik = Orvik()
site = orvik.path("site")
os.makedirs(site)
with open(os.path.join(site, "index.html"), "w", encoding="utf-8") as f:
    f.write("""<!DOCTYPE html><html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>As parsed</title>
<style>body { margin: 0; background: white }
#block { position: absolute; left: 40px; top: 60px; width: 200px; height: 120px;
         background: rgb(230, 40, 160) }</style></head>
<body><div id="block"></div><p style="margin-top: 200px">The page's own text</p>
<script>document.title = "Titled by the engine";</script></body></html>""")

SCRIPT = "launch\nwait\ntap start\nadvance 1\nscreenshot %s\nshow json\n"
BLOCK = (230, 40, 160)
# The web view sits under the 20-point status bar; the block's centre is at
# (140, 120) of the page.
CENTRE = (140, 20 + 120)


def run(name, env_browser=None):
    picture = orvik.path(name + ".png")
    trace = orvik.path(name + ".jsonl")
    env = dict(os.environ)
    env.pop("ORVIK_BROWSER", None)
    if env_browser:
        env["ORVIK_BROWSER"] = env_browser
    done = subprocess.run([orvik.binary, "run", "--app", orvik.app, "--site", site, "--cloud",
                           "none", "--trace", trace, "--script", "-"],
                          input=SCRIPT % picture, capture_output=True, text=True, env=env,
                          timeout=90)
    check(done.returncode == 0, "%s: exit %d\n%s\n%s" % (name, done.returncode, done.stdout,
                                                         done.stderr))
    state = [json.loads(l) for l in done.stdout.splitlines() if l.startswith("{")][-1]
    return done, read_png(picture), state, read_trace(trace)


done, engine, state, events = run("engine")
check(engine[0] == 640 and engine[1] == 1136, "a 640 x 1136 picture: %r" % (engine[:2],))
check(near(pixel(engine, *CENTRE), BLOCK),
      "the page's block is drawn at its place: %r" % (pixel(engine, *CENTRE),))
check(near(pixel(engine, 20, 20 + 30), (255, 255, 255)), "the page's white beside the block")
check(state["webView"]["title"] == "Titled by the engine",
      "the title comes from the engine: %r" % state["webView"])
check("no browser engine" not in done.stderr and "not drawn" not in done.stdout,
      "no fallback note: %s %s" % (done.stdout, done.stderr))

done, fallback, state, events = run("fallback", env_browser="/nonexistent/chromium")
check(not near(pixel(fallback, *CENTRE), BLOCK), "the fallback draws no page")
check("orvik: no browser engine (/nonexistent/chromium is not installed" in done.stderr,
      "standard error names the missing engine: %r" % done.stderr)
check(any(e["event"] == "screen" and e.get("what") == "no browser engine" for e in events),
      "the trace says so")
check(state["webView"]["title"] == "As parsed", "the parser's title: %r" % state["webView"])

# The example app copied elsewhere with its site beside it shows that site.
checkout = orvik.path("elsewhere", "examples")
shutil.copytree(os.path.join(orvik.source, "examples", "app"), os.path.join(checkout, "app"))
shutil.copytree(os.path.join(orvik.source, "examples", "site"), os.path.join(checkout, "site"))
done = orvik.run("run", "--app", os.path.join(checkout, "app") + "/", "--cloud", "none",
                 "--script", "-", stdin="launch\nwait\nshow json\n")
web = json.loads(done.stdout.splitlines()[-1])["webView"]
check(web["url"].startswith("http://127.0.0.1:") and web["title"] == "Orvik 社区",
      "the copied app shows its demo site: %r" % web)
done = orvik.run("run", "--site", orvik.path("no-such-folder"), "--script", "-", expect=2)
check("neither an http or https URL nor a folder" in done.stderr, done.stderr)
print("ok")
