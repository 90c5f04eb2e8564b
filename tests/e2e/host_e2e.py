#!/usr/bin/env python3
"""The reference host on the generated samples: exit codes, errors and records."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import check, finish, runner  # noqa: E402

build = sys.argv[1]
host = os.path.join(build, "fiohost")
fixtures = os.path.join(build, "fixtures")


run = runner(host, cwd=build)


def expect_error(name, spot, code):
    rc, out, err = run("info", os.path.join("fixtures", name))
    check(rc == 1, f"{name}: exit {rc}, want 1")
    check(err.strip().startswith("fiohost:") and err.count("\n") == 1, f"{name}: stderr {err!r}")
    doc = json.loads(out)
    check(doc["result"] == -1 and doc["fileData"] is None, f"{name}: {doc}")
    check(doc["error"] == {"facility": 1010, "entryPoint": 1012, "spot": spot, "errorCode": code},
          f"{name}: error {doc['error']}")


expect_error("not_psp.bin", 73, 4006)
expect_error("short_20.bin", 69, 4020)

rc, out, _ = run("info", "fixtures/v5_header_only.psp")
check(rc == 0, f"v5_header_only: exit {rc}")
doc = json.loads(out)
d = doc["fileData"]
check(doc["error"] is None, "v5_header_only: error set")
check(d["fileSize"] == 36 and d["majorVersion"] == 5 and d["minorVersion"] == 0, str(d))
check(d["fileName"] == "fixtures/v5_header_only.psp", d["fileName"])
check(d["fixed"] == {"560": 1, "562": 1, "572": 1, "682": 0, "684": 36, "692": 4294967295,
                     "725": 4, "730": "PSPF", "734": 100}, str(d["fixed"]))
zero_keys = [k for k in d if k not in ("fileName", "fileSize", "majorVersion", "minorVersion",
                                       "fixed", "image", "thumbnail", "attachments")]
check(all(d[k] == 0 for k in zero_keys), "v5_header_only: non-zero fields")
for sub in ("image", "thumbnail"):
    check(all(v in (0, None) for v in d[sub].values()), f"v5_header_only: {sub}")
check(d["attachments"] is None, "v5_header_only: attachments")

rc, out, _ = run("format")
doc = json.loads(out)
check(rc == 0 and doc["formats"] == 1, "format: exit or count")
check(doc["formatInfo"] == {"formatCode": 1583, "shortName": "PSP",
                            "description": "Image Paint Shop Pro"}, str(doc))

for args, want in ((["info"], 2), (["bogus"], 2), ([], 2), (["info", "/nonexistent/x.psp"], 3),
                   (["--module", "/nonexistent.fio", "format"], 3)):
    rc, _, err = run(*args)
    check(rc == want and err.strip(), f"{args}: exit {rc}, want {want}")

finish("host end-to-end: all checks passed")
