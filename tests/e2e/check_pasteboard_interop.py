"""Pasteboard files are read and written by Python's plistlib as well as by
orvik: `orvik pasteboard show` decodes a file plistlib wrote, and plistlib
reads what orvik wrote."""
import base64
import datetime
import json
import os
import plistlib

from e2e_support import Orvik, check

orvik = Orvik()
device = orvik.path("phone")
pasteboards = os.path.join(device, "pasteboards")
os.makedirs(pasteboards)

# A keyed archive as plistlib writes one: a dictionary with a custom class
# inside, UIDs for references.
archive = {
    "$archiver": "NSKeyedArchiver",
    "$version": 100000,
    "$top": {"root": plistlib.UID(1)},
    "$objects": [
        "$null",
        {"$class": plistlib.UID(4), "NS.keys": [plistlib.UID(2)], "NS.objects": [plistlib.UID(3)]},
        "message",
        {"$class": plistlib.UID(5), "title": plistlib.UID(6), "ApiVersion": 1},
        {"$classname": "NSMutableDictionary", "$classes": ["NSMutableDictionary", "NSDictionary", "NSObject"]},
        {"$classname": "QQApiNewsObject", "$classes": ["QQApiNewsObject", "QQApiObject", "NSObject"]},
        "新闻",
    ],
}
record = {"wx1234567890abcdef": {"command": "1010", "result": "1"}}
content = {
    "name": "com.tencent.mqq.api.apiMessage",
    "persistent": True,
    "items": [
        {"com.tencent.mqq.api.apiMessage": plistlib.dumps(archive, fmt=plistlib.FMT_BINARY)},
        {"content": plistlib.dumps(record, fmt=plistlib.FMT_BINARY),
         "raw": b"\x00\x01\xfe\xff",
         "when": datetime.datetime(2026, 1, 2, 3, 4, 5),
         "text": "纯文本"},
    ],
}
with open(os.path.join(pasteboards, "com.tencent.mqq.api.apiMessage.plist"), "wb") as f:
    plistlib.dump(content, f, fmt=plistlib.FMT_BINARY, sort_keys=False)

done = orvik.run("pasteboard", "show", "com.tencent.mqq.api.apiMessage", "--device", device, "--json")
shown = json.loads(done.stdout)
expected = {
    "name": "com.tencent.mqq.api.apiMessage",
    "persistent": True,
    "items": [
        {"com.tencent.mqq.api.apiMessage":
            {"message": {"$class": "QQApiNewsObject", "title": "新闻", "ApiVersion": 1}}},
        {"content": record,
         "raw": {"$data": base64.b64encode(b"\x00\x01\xfe\xff").decode()},
         "when": {"$date": "2026-01-02T03:04:05Z"},
         "text": "纯文本"},
    ],
}
check(shown == expected, "decoded:\n%s\nexpected:\n%s" % (json.dumps(shown, ensure_ascii=False, indent=1),
                                                          json.dumps(expected, ensure_ascii=False, indent=1)))

text = orvik.run("pasteboard", "show", "com.tencent.mqq.api.apiMessage", "--device", device).stdout
check("keyed archive" in text and "binary property list" in text and "4 bytes" in text,
      "the readable form names the kinds: %s" % text)
listed = json.loads(orvik.run("pasteboard", "list", "--device", device, "--json").stdout)
check(listed == [{"name": "com.tencent.mqq.api.apiMessage", "persistent": True, "items": 2,
                  "types": ["com.tencent.mqq.api.apiMessage", "content", "raw", "when", "text"],
                  "readable": True}], "list: %r" % listed)

# A file that is not a property list is reported, and left alone.
broken = os.path.join(pasteboards, "broken.plist")
with open(broken, "wb") as f:
    f.write(b"bplist00 truncated")
done = orvik.run("pasteboard", "show", "broken", "--device", device, expect=1)
check("not a pasteboard property list" in done.stderr, done.stderr)
with open(broken, "rb") as f:
    check(f.read() == b"bplist00 truncated", "the broken file is untouched")

# The other way round: what orvik writes, plistlib reads.
demo = orvik.path("demo")
# Only the demo's pasteboards are read here: its pictures need no browser
# engine (the engine's own check draws pages), which keeps the demo quick.
os.environ["ORVIK_BROWSER"] = "none"
# The demo runs on the real clock (about a minute, more on a busy machine).
orvik.run("demo", "--keep", demo, timeout=110)
del os.environ["ORVIK_BROWSER"]
with open(os.path.join(demo, "pasteboards", "com.orvik.demo.plist"), "rb") as f:
    written = plistlib.load(f)
check(written["name"] == "com.orvik.demo" and written["persistent"] is True, "shape %r" % written)
check(len(written["items"]) == 1, "one item: %r" % written)
inner = plistlib.loads(written["items"][0]["com.orvik.demo"])
check(inner["$archiver"] == "NSKeyedArchiver", "a keyed archive: %r" % inner)
check(isinstance(inner["$top"]["root"], plistlib.UID), "with UIDs: %r" % inner["$top"])
objects = inner["$objects"]
root = objects[inner["$top"]["root"].data]
keys = [objects[u.data] for u in root["NS.keys"]]
check(sorted(keys) == ["scene", "title", "url"], "keys %r" % keys)
# A QQ large-data record holding a shared card, itself an archive inside:
# shown as a QQ record with the inner archive decoded in place.
def archive_of(objects):
    return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$version": 100000,
                           "$top": {"root": plistlib.UID(1)}, "$objects": objects},
                          fmt=plistlib.FMT_BINARY)


dict_class = {"$classname": "NSDictionary", "$classes": ["NSDictionary", "NSObject"]}
card = archive_of(["$null",
                   {"$class": plistlib.UID(4), "NS.keys": [plistlib.UID(2)], "NS.objects": [plistlib.UID(3)]},
                   "layoutType", 1, dict_class])
record = archive_of(["$null",
                     {"$class": plistlib.UID(4), "NS.keys": [plistlib.UID(2)], "NS.objects": [plistlib.UID(3)]},
                     "file_data", card, dict_class])
slot = "com.tencent.mqq.api.apiLargeData"
with open(os.path.join(pasteboards, slot + ".plist"), "wb") as f:
    plistlib.dump({"name": slot, "persistent": True, "items": [{slot: record}]}, f, fmt=plistlib.FMT_BINARY)
shown = json.loads(orvik.run("pasteboard", "show", slot, "--device", device, "--json").stdout)
check(shown["items"] == [{slot: {"file_data": {"$archive": {"layoutType": 1}}}}], "QQ record: %r" % shown)
text = orvik.run("pasteboard", "show", slot, "--device", device).stdout
check("QQ large-data record (keyed archive)" in text, "the readable form names QQ records: %s" % text)
print("ok")
