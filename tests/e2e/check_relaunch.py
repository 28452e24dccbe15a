"""`terminate` then `launch` in one run behaves exactly as a second run on the
same device: the new process of the app starts from the device's files and
nothing else."""
import re

from e2e_support import Orvik, check, read_trace

FIRST = "launch\nwait\npush grant\nwait\nbadge 3\nwait\nbackground\nforeground\nwait\n"
SECOND = "launch\nwait\nactivate\nwait\nquit\n"


def normalised(events):
    out = []
    for e in events:
        e = {k: v for k, v in e.items() if k not in ("t", "ms")}
        out.append(re.sub(r"127\.0\.0\.1:\d+", "127.0.0.1:PORT", repr(sorted(e.items()))))
    return out


def after_termination(events):
    # Loads started while the launch runs are traced from their own threads,
    # so the launch's callback is no clean cut: the termination is.
    ends = [i for i, e in enumerate(events)
            if e.get("event") == "callback" and e.get("name") == "applicationWillTerminate:"]
    check(ends, "no termination in the trace")
    return events[ends[-1] + 1:]


def main():
    orvik = Orvik()
    common = ["run", "--app", orvik.app, "--cloud", "embedded", "--script", "-"]

    one = orvik.path("one")
    orvik.run(*common, "--device", one, "--trace", orvik.path("one.jsonl"),
              stdin=FIRST + "terminate\n" + SECOND)

    two = orvik.path("two")
    orvik.run(*common, "--device", two, "--trace", orvik.path("two-a.jsonl"), stdin=FIRST + "quit\n")
    orvik.run(*common, "--device", two, "--trace", orvik.path("two-b.jsonl"), stdin=SECOND)

    # Background registration and HTTP answers interleave as threads run:
    # the same events, in whatever order they came.
    relaunched = sorted(normalised(after_termination(read_trace(orvik.path("one.jsonl")))))
    separate = sorted(normalised(read_trace(orvik.path("two-b.jsonl"))))
    check(len(relaunched) > 3, "the relaunch traced almost nothing: %r" % relaunched)
    check(relaunched == separate,
          "after the relaunch:\n%s\n--- in a new run:\n%s"
          % ("\n".join(relaunched), "\n".join(separate)))
    print("ok: a relaunch in one run traces exactly what a new run on the device traces")


if __name__ == "__main__":
    main()
