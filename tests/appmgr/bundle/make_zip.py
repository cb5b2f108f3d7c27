# Writes a zip for the bundle tests: make_zip.py <out> <entries as JSON>. Each entry is
# {"name": text, "data": text, "deflate": bool}, or {"name": text, "zeros": count, ...} for an
# entry of that many zero bytes; names are written exactly as given, which Debian's zip tool
# does not do for "../" names.
import json
import sys
import zipfile

out, entries = sys.argv[1], json.loads(sys.argv[2])
with zipfile.ZipFile(out, "w") as archive:
    for entry in entries:
        info = zipfile.ZipInfo(entry["name"], date_time=(2024, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED if entry.get("deflate") else zipfile.ZIP_STORED
        data = bytes(entry["zeros"]) if "zeros" in entry else entry["data"].encode("latin-1")
        archive.writestr(info, data)
