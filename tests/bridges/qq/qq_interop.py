#!/usr/bin/env python3
"""An independent reader of what the QQ bridge writes, for its tests.

Uses only Python's standard library (urllib.parse, base64, plistlib, email);
it never calls our code. Each command reads a file the test wrote and prints
one JSON document on standard output.

  qq_interop.py url FILE              the URL's parts and its query items,
                                      each also Base64-decoded when it decodes
  qq_interop.py archive FILE [KEY]    the keyed archive's top object KEY
                                      ("root" by default) as JSON
  qq_interop.py multipart FILE        the multipart/form-data body's parts
                                      (FILE holds the Content-Type line, a
                                      blank line, then the body)
  qq_interop.py gb18030 TEXT FILE     writes TEXT encoded as GB18030
"""
import base64
import binascii
import email.parser
import email.policy
import json
import plistlib
import sys
import urllib.parse


def data_json(b):
    return {"$data": base64.b64encode(b).decode()}


def cmd_url(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    parts = urllib.parse.urlsplit(text)
    items = {}
    # QQ reads query values without form decoding: a "+" of Base64 is a "+",
    # not a blank, so the pairs are split and percent-decoded by hand.
    for piece in parts.query.split("&"):
        if "=" not in piece:
            continue
        key, value = (urllib.parse.unquote(x, errors="strict") for x in piece.split("=", 1))
        decoded = None
        try:
            decoded = base64.b64decode(value, validate=True).decode("utf-8")
        except (binascii.Error, UnicodeDecodeError, ValueError):
            pass
        items[key] = {"raw": value, "text": decoded}
    return {"scheme": parts.scheme, "host": parts.netloc, "path": parts.path, "items": items}


class Archive:
    def __init__(self, plist):
        if plist.get("$archiver") != "NSKeyedArchiver":
            raise SystemExit("not a keyed archive")
        self.objects = plist["$objects"]
        self.top = plist["$top"]

    def resolve(self, v, depth=0):
        if depth > 100:
            raise SystemExit("too deep")
        if isinstance(v, plistlib.UID):
            return self.resolve_object(self.objects[v.data], depth + 1)
        return self.plain(v, depth)

    def plain(self, v, depth):
        if isinstance(v, bytes):
            return data_json(v)
        if isinstance(v, list):
            return [self.resolve(x, depth + 1) for x in v]
        if isinstance(v, dict):
            return {k: self.resolve(x, depth + 1) for k, x in v.items()}
        return v

    def resolve_object(self, o, depth):
        if o == "$null":
            return None
        if isinstance(o, dict) and "$class" in o:
            name = self.objects[o["$class"].data]["$classname"]
            if name in ("NSDictionary", "NSMutableDictionary"):
                keys = [self.resolve(k, depth) for k in o["NS.keys"]]
                values = [self.resolve(v, depth) for v in o["NS.objects"]]
                return dict(zip(keys, values))
            if name in ("NSArray", "NSMutableArray"):
                return [self.resolve(v, depth) for v in o["NS.objects"]]
            if name in ("NSData", "NSMutableData"):
                return data_json(o["NS.data"])
            if name in ("NSString", "NSMutableString"):
                return o["NS.string"]
            out = {"$class": name}
            for k, v in o.items():
                if k != "$class":
                    out[k] = self.resolve(v, depth)
            return out
        return self.plain(o, depth)


def cmd_archive(path, key="root"):
    with open(path, "rb") as f:
        archive = Archive(plistlib.load(f))
    return archive.resolve(archive.top[key])


def cmd_multipart(path):
    with open(path, "rb") as f:
        raw = f.read()
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"MIME-Version: 1.0\r\n" + raw)
    if not message.is_multipart():
        raise SystemExit("not multipart")
    parts = []
    for part in message.iter_parts():
        parts.append({
            "name": part.get_param("name", header="content-disposition"),
            "filename": part.get_filename(),
            "type": part.get_content_type(),
            "body": base64.b64encode(part.get_payload(decode=True)).decode(),
        })
    return parts


def main():
    command = sys.argv[1]
    if command == "url":
        result = cmd_url(sys.argv[2])
    elif command == "archive":
        result = cmd_archive(*sys.argv[2:4])
    elif command == "multipart":
        result = cmd_multipart(sys.argv[2])
    elif command == "gb18030":
        with open(sys.argv[3], "wb") as f:
            f.write(sys.argv[2].encode("gb18030"))
        result = "ok"
    else:
        raise SystemExit("unknown command " + command)
    print(json.dumps(result, ensure_ascii=False, sort_keys=True))


if __name__ == "__main__":
    main()
