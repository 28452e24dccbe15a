"""Analytics and crash capture as a new user meets them: sessions around a
stay in the background, a crash by signal 11 reported at the next launch with
the executable's build id as readelf reads it, and the backend's records."""
import re
import subprocess
import sys

from e2e_support import Orvik, check

SCRIPT = """launch
advance 4
event share-tapped wechat source=menu
background
advance 25
foreground
advance 6
crash signal 11
launch
wait
analytics show
crash signal 3
quit
"""


def main():
    orvik = Orvik()
    result = orvik.run("run", "--app", orvik.app, "--cloud", "embedded", "--device",
                       orvik.path("phone"), "--script", "-", stdin=SCRIPT, expect=1)
    out = result.stdout
    check("crash: the app's process ended by signal 11" in out, out)
    sessions = re.findall(r"session channel (\S+) duration (\d+) ms", out)
    check(len(sessions) == 2, "two sessions expected: %r" % sessions)
    check(all(channel == "iw" for channel, _ in sessions), sessions)
    # Both stays in the foreground, without the 25 s away.
    check([int(ms) for _, ms in sessions] == [4000, 6000], sessions)
    crash = re.search(r"crash UncaughtExceptionHandlerSignalExceptionName: Signal 11 was raised\. "
                      r"build ([0-9A-F-]+)", out)
    check(crash, out)
    notes = subprocess.run(["readelf", "-n", sys.argv[1]], capture_output=True, text=True).stdout
    build_id = re.search(r"Build ID: ([0-9a-f]+)", notes).group(1)
    check(crash.group(1).replace("-", "") == build_id[:32].upper(), (crash.group(1), build_id))
    check("crash signal: N must be one of" in result.stderr, result.stderr)
    print("ok: sessions, channel iw, a crash by signal 11 with the executable's build id")


if __name__ == "__main__":
    main()
