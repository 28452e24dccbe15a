#!/usr/bin/env python3
"""An independent reader and writer for the foundation interop tests.

Uses only Python's plistlib: it never calls our code. The fixtures below are
written out by hand here and, separately, in plist_interop_test.cpp; each side
checks what the other produced against its own copy.

  plist_interop.py check-plist FILE     FILE must be a binary plist equal to PLIST
  plist_interop.py write-plist FILE     writes PLIST as a binary plist
  plist_interop.py check-archive FILE   FILE must be a keyed archive of ARCHIVE
  plist_interop.py write-archive FILE   writes ARCHIVE_IN as a keyed archive
"""
import datetime
import plistlib
import sys
from plistlib import UID

D = datetime.datetime

PLIST = {
    "zulu": "first key, not sorted",
    "text": "你好，世界 🌏",
    "empty": "",
    "int": 42,
    "neg": -42,
    "min": -(2 ** 63),
    "max": 2 ** 63 - 1,
    "big": 2 ** 40,
    "real": 3.25,
    "negreal": -0.5,
    "huge": 1e300,
    "yes": True,
    "no": False,
    "data": b"\x00\x01\x02\xff",
    "nodata": b"",
    "dates": [D(1999, 12, 31, 23, 59, 59, 500000), D(2024, 5, 6, 7, 8, 9, 250000),
              D(2100, 1, 1), D(1900, 1, 1)],
    "nested": {"list": [1, "two", [3.5, {"deep": True}]], "map": {"b": 1, "a": 2}},
    "uid": UID(7),
}


class Note:
    """The test class ORTestNote: its fields as a dict, plus identity."""

    def __init__(self, fields=None):
        self.fields = fields if fields is not None else {}


class Boxed:
    """A standard object in one of its record forms, built by hand."""

    def __init__(self, classname, record, chain=None):
        self.classname = classname
        self.record = record
        self.chain = chain or [classname, "NSObject"]


inner = Note({"title": "inner", "count": -1, "flag": False, "score": 0.0, "blob": b"",
              "tags": []})
# "$kind" checks that a key starting with '$' is escaped as the platform does.
outer = Note({"title": "outer", "count": 2, "flag": True, "score": 1.5, "blob": b"xy",
              "tags": ["t1", "t2"], "child": inner, "$kind": "dollar"})

# What our archiver is given (see the C++ side) and must produce.
ARCHIVE = {
    "title": "分享 to WeChat",
    "count": 3,
    "ratio": 0.75,
    "on": True,
    "neg": -7,
    "bytes": b"\x00\xffabc",
    "when": D(2024, 5, 6, 7, 8, 9, 250000),
    "list": ["a", 1, [2, 3], {"k": "v"}, None],
    "note": outer,
    "again": outer,
}

# What the Python archiver writes for our unarchiver, in the forms the
# platform's own archiver and older versions of it use.
shared = Note({"title": "from python", "count": 9, "flag": True, "score": -0.25,
               "blob": b"\x01\x02", "tags": ["p"]})
ARCHIVE_IN = {
    "title": "来自 Python",
    "n": 12,
    "r": -2.5,
    "b": False,
    "raw": Boxed("NSMutableData", {"NS.data": b"\x10\x20"}),
    "boxed": Boxed("NSMutableString", {"NS.string": "boxed text"}),
    "set": Boxed("NSSet", {"NS.objects": ["x"]}),
    "url": Boxed("NSURL", {"NS.base": "https://example.com/a/", "NS.relative": "b?c=1"}),
    "null": Boxed("NSNull", {}),
    "when": D(2015, 3, 1, 12, 0, 0, 500000),
    "nested": {"list": [1, [2]], "empty": {}},
    "note": shared,
    "noteAgain": shared,
}

REFERENCE = D(2001, 1, 1)


def same(a, b, path="root"):
    """Strict equality: types (bool is not int), dict key order, identity-free."""
    if isinstance(b, Note):
        if not isinstance(a, Note):
            raise AssertionError(f"{path}: expected a note, got {a!r}")
        return same(a.fields, b.fields, path + ".note")
    if type(a) is not type(b):
        raise AssertionError(f"{path}: type {type(a).__name__} != {type(b).__name__} ({a!r} vs {b!r})")
    if isinstance(a, dict):
        if list(a.keys()) != list(b.keys()):
            raise AssertionError(f"{path}: keys {list(a.keys())} != {list(b.keys())}")
        for k in a:
            same(a[k], b[k], f"{path}.{k}")
    elif isinstance(a, list):
        if len(a) != len(b):
            raise AssertionError(f"{path}: length {len(a)} != {len(b)}")
        for i, (x, y) in enumerate(zip(a, b)):
            same(x, y, f"{path}[{i}]")
    elif a != b:
        raise AssertionError(f"{path}: {a!r} != {b!r}")


class Unarchiver:
    STANDARD = {"NSDictionary", "NSMutableDictionary", "NSArray", "NSMutableArray", "NSDate",
                "NSNull"}

    def __init__(self, archive):
        assert archive["$archiver"] == "NSKeyedArchiver", archive.get("$archiver")
        assert archive["$version"] == 100000, archive.get("$version")
        assert set(archive) == {"$archiver", "$version", "$top", "$objects"}, set(archive)
        self.objects = archive["$objects"]
        assert self.objects[0] == "$null"
        names = [o["$classname"] for o in self.objects if isinstance(o, dict) and "$classname" in o]
        assert len(names) == len(set(names)), f"class records repeated: {names}"
        self.done = {}
        top = archive["$top"]
        assert list(top) == ["root"] and isinstance(top["root"], UID), top
        self.root = self.decode(top["root"])

    def decode(self, uid):
        assert isinstance(uid, UID), f"expected a UID, got {uid!r}"
        if uid.data == 0:
            return None
        if uid.data in self.done:
            return self.done[uid.data]
        obj = self.objects[uid.data]
        if isinstance(obj, (str, int, float, bytes)):
            return obj
        assert isinstance(obj, dict) and isinstance(obj.get("$class"), UID), obj
        cls = self.objects[obj["$class"].data]
        name = cls["$classname"]
        assert cls["$classes"][0] == name and cls["$classes"][-1] == "NSObject", cls
        if name in ("NSDictionary", "NSMutableDictionary"):
            assert cls["$classes"] == [name, "NSObject"], cls
            out = {self.decode(k): self.decode(v) for k, v in zip(obj["NS.keys"], obj["NS.objects"])}
        elif name in ("NSArray", "NSMutableArray"):
            out = [self.decode(v) for v in obj["NS.objects"]]
        elif name == "NSDate":
            out = REFERENCE + datetime.timedelta(seconds=obj["NS.time"])
        elif name == "NSNull":
            out = None
        elif name == "ORTestNote":
            note = Note()
            self.done[uid.data] = note
            for key, value in obj.items():
                if key == "$class":
                    continue
                if key in ("count", "flag", "score", "blob"):
                    # Scalars and raw bytes are inline in the record.
                    assert not isinstance(value, UID), f"{key} is not inline"
                    note.fields[key] = value
                else:
                    assert isinstance(value, UID), f"{key} is not a reference"
                    # A leading '$' of a key is doubled in the archive.
                    note.fields[key[1:] if key.startswith("$$") else key] = self.decode(value)
            return note
        else:
            raise AssertionError(f"unexpected class {name}")
        self.done[uid.data] = out
        return out


class Archiver:
    def __init__(self):
        self.objects = ["$null"]
        self.classes = {}
        self.seen = {}

    def klass(self, name, chain):
        if name not in self.classes:
            self.objects.append({"$classes": chain, "$classname": name})
            self.classes[name] = UID(len(self.objects) - 1)
        return self.classes[name]

    def reserve(self):
        self.objects.append(None)
        return len(self.objects) - 1

    def add(self, value):
        if value is None:
            return UID(0)
        if id(value) in self.seen:
            return self.seen[id(value)]
        if isinstance(value, (str, int, float, bytes)):
            self.objects.append(value)
            return UID(len(self.objects) - 1)
        index = self.reserve()
        if isinstance(value, Note):
            self.seen[id(value)] = UID(index)
            record = {}
            for key, field in value.fields.items():
                key = "$" + key if key.startswith("$") else key
                if key in ("count", "flag", "score", "blob"):
                    record[key] = field
                else:
                    record[key] = self.add(field)
            record["$class"] = self.klass("ORTestNote", ["ORTestNote", "NSObject"])
        elif isinstance(value, Boxed):
            record = {}
            for k, v in value.record.items():
                if k == "NS.objects":
                    record[k] = [self.add(x) for x in v]
                elif k in ("NS.data", "NS.string"):
                    record[k] = v  # these forms hold their content inline
                else:
                    record[k] = self.add(v)
            record["$class"] = self.klass(value.classname, value.chain)
        elif isinstance(value, datetime.datetime):
            record = {"NS.time": (value - REFERENCE).total_seconds(),
                      "$class": self.klass("NSDate", ["NSDate", "NSObject"])}
        elif isinstance(value, list):
            record = {"NS.objects": [self.add(v) for v in value],
                      "$class": self.klass("NSMutableArray", ["NSMutableArray", "NSArray", "NSObject"])}
        elif isinstance(value, dict):
            record = {"NS.keys": [self.add(k) for k in value],
                      "NS.objects": [self.add(v) for v in value.values()],
                      "$class": self.klass("NSMutableDictionary",
                                           ["NSMutableDictionary", "NSDictionary", "NSObject"])}
        else:
            raise TypeError(value)
        self.objects[index] = record
        return UID(index)

    def archive(self, root):
        top = self.add(root)
        return {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": top},
                "$objects": self.objects}


def main(argv):
    command, path = argv[1], argv[2]
    if command == "check-plist":
        data = open(path, "rb").read()
        assert data.startswith(b"bplist00"), data[:8]
        same(plistlib.loads(data, fmt=plistlib.FMT_BINARY), PLIST)
    elif command == "write-plist":
        with open(path, "wb") as f:
            f.write(plistlib.dumps(PLIST, fmt=plistlib.FMT_BINARY, sort_keys=False))
    elif command == "check-archive":
        data = open(path, "rb").read()
        assert data.startswith(b"bplist00"), data[:8]
        root = Unarchiver(plistlib.loads(data, fmt=plistlib.FMT_BINARY)).root
        same(root, ARCHIVE)
        assert root["note"] is root["again"], "a shared object was archived twice"
    elif command == "write-archive":
        with open(path, "wb") as f:
            f.write(plistlib.dumps(Archiver().archive(ARCHIVE_IN), fmt=plistlib.FMT_BINARY,
                                   sort_keys=False))
    else:
        raise SystemExit(f"unknown command {command}")
    print("ok")


if __name__ == "__main__":
    try:
        main(sys.argv)
    except AssertionError as e:
        print(f"mismatch: {e}", file=sys.stderr)
        sys.exit(1)
