"""A script line that cannot be understood stops the run with its number."""
from e2e_support import Orvik, check

orvik = Orvik()
cases = [
    ("show\n# fine so far\nnetwork 5g\nshow\n", "line 3: network: expected wifi, cellular or off"),
    ("advance soon\n", "line 1: advance: \"soon\" is not a number of seconds"),
    ("\n\nlaunchh\n", "line 3: unknown command \"launchh\" (try help)"),
]
for script, message in cases:
    done = orvik.run("run", "--app", orvik.app, "--script", "-", stdin=script, expect=1)
    check(done.stderr.startswith(message), "stderr %r should start with %r" % (done.stderr, message))
    check(done.stderr.count("\n") == 1, "one line: %r" % done.stderr)
    check(done.stdout.count("{") <= 1, "nothing after the bad line ran: %r" % done.stdout)

done = orvik.run("run", "--app", orvik.app, "--script", "-", stdin="help\n")
for command in ("advance SECONDS", "wait", "network wifi|cellular|off", "open URL", "show [json]",
                "pasteboard list|show NAME [json]", "system-version X", "quit", "help"):
    check(command in done.stdout, "help lists %r: %r" % (command, done.stdout))
print("ok")
