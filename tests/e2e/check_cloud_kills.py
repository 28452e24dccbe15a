"""orvik killed with SIGKILL at random moments in a stream of eventually posts,
with the network going off and on, loses no post it answered: restarted on
the same device, it delivers every one. A post in flight at a kill may arrive
twice (delivery is at least once), and no file a killed write left aside
outlives the next start."""
import json
import os
import random
import signal
import subprocess
import threading
import time

from e2e_support import Orvik, check, cloud_serve

KILLS = 4
POSTS_PER_RUN = 40

orvik = Orvik()
rng = random.Random(int(os.environ.get("ORVIK_E2E_SEED", "12")))
db = orvik.path("cloud.sqlite")
device = orvik.path("phone")


def run_args(url):
    return [orvik.binary, "run", "--app", orvik.app, "--device", device, "--cloud", url,
            "--script", "-"]


def killed_run(url, first):
    """Feeds a stream of posts, kills orvik after a random number of answers
    and returns the numbers of the posts it answered."""
    lines, numbers = ["network wifi", "wait"], []
    for i in range(POSTS_PER_RUN):
        if rng.random() < 0.25:
            lines.append(rng.choice(["network off", "network wifi"]))
        numbers.append(first + i)
        lines.append('rest post classes/Kill "{\\"n\\":%d}" eventually' % (first + i))
    errors = open(orvik.path("stderr-%d.txt" % first), "w+")
    proc = subprocess.Popen(run_args(url), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=errors, text=True)
    answers = []
    seen = threading.Condition()

    def read():
        for line in proc.stdout:
            if line.endswith("\n") and line.startswith("{"):
                with seen:
                    answers.append(json.loads(line))
                    seen.notify_all()
        with seen:
            seen.notify_all()

    reader = threading.Thread(target=read)
    reader.start()
    proc.stdin.write("\n".join(lines) + "\n")
    proc.stdin.flush()
    target = rng.randint(1, POSTS_PER_RUN - 5)
    with seen:
        seen.wait_for(lambda: len(answers) >= target or proc.poll() is not None, timeout=20)
    # A little later still, so the kill lands inside a request or a write.
    time.sleep(rng.uniform(0, 0.03))
    proc.send_signal(signal.SIGKILL)
    proc.wait(timeout=10)
    reader.join(timeout=10)
    errors.seek(0)
    check(proc.returncode == -signal.SIGKILL,
          "orvik ended (%r) before the kill:\n%s" % (proc.returncode, errors.read()))
    check(len(answers) >= target, "only %d answers before the kill" % len(answers))
    for a in answers:
        check("result" in a or a.get("error", {}).get("code") in (-1009,),
              "an eventually post answers with its result or offline: %r" % a)
    return numbers[:len(answers)]


def leftovers():
    return [os.path.join(d, f) for d, _, fs in os.walk(device) for f in fs
            if ".tmp-" in f]


answered = []
with cloud_serve(orvik, db) as url:
    started = time.monotonic()
    for kill in range(KILLS):
        answered += killed_run(url, kill * 1000)
    # Restarted on the same device with the network on, it sends what waits.
    for _ in range(3):
        done = orvik.run(*run_args(url)[1:], stdin="network wifi\nwait\nrest pending\n")
        pending = json.loads(done.stdout.splitlines()[-1])
        if pending == []:
            break
    check(pending == [], "requests still pending: %r" % pending)
    check(leftovers() == [], "files left aside by killed writes: %r" % leftovers())
    check(time.monotonic() - started < 50, "the kill loop stays short")

stored = [o["n"] for o in json.loads(orvik.run("cloud", "dump", "--db", db, "Kill").stdout)]
missing = sorted(set(answered) - set(stored))
check(answered, "some posts were answered")
check(not missing, "answered posts that never arrived: %r" % missing)
check(set(stored) <= set(range(0, KILLS * 1000)), "only posts that were made arrived")
print("ok: %d answered, %d stored, %d twice" % (len(answered), len(stored),
                                                 len(stored) - len(set(stored))))
