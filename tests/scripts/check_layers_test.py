#!/usr/bin/python3
"""scripts/check-layers on a planted tree: each include a layer must not make
is reported at its line, each allowed one passes, and the real src/ passes.

Usage: check_layers_test.py SOURCE_DIR
"""
import pathlib
import subprocess
import sys
import tempfile

# (including file under src/, included path, whether it is a fault)
CASES = [
    ("platform/http/a.cc", "router/router.h", True),
    ("platform/tmpl/a.cc", "platform/http/request.h", True),
    ("platform/tmpl/a.cc", "platform/task/task.h", True),
    ("platform/tmpl/a.cc", "platform/text/utf8.h", False),
    ("platform/tmpl/a.cc", "platform/error.h", False),
    ("platform/text/a.cc", "platform/log/log.h", True),
    ("platform/mysql/a.cc", "platform/http/server.h", True),
    ("platform/mysql/a.cc", "platform/task/task.h", False),
    ("platform/http/a.cc", "platform/tmpl/set.h", True),
    ("platform/http/a.cc", "platform/fs/read_file.h", False),
    ("platform/http/a.cc", "platform/lanes/io_threads.h", False),
    ("platform/lanes/a.cc", "platform/http/connection.h", True),
    ("platform/task/a.cc", "platform/lanes/io_threads.h", True),
    ("router/a.cc", "model/header.h", True),
    ("model/a.cc", "view/renderer.h", True),
    ("model/a.cc", "router/router.h", True),
    ("model/a.cc", "router/generate/generate.h", False),
    ("view/a.cc", "router/static.h", True),
    ("view/a.cc", "router/response/text.h", False),
    ("viewmodel/a.cc", "router/request.h", True),
    ("viewmodel/a.cc", "router/auth/user.h", False),
    ("viewmodel/a.cc", "controllers/site.h", True),
    ("controllers/a.cc", "router/router.h", False),
    # Waits that would hold a lane's thread.
    ("model/a.cc", "<condition_variable>", True),
    ("platform/http/a.cc", "<condition_variable>", True),
    ("platform/task/a.cc", "<condition_variable>", False),
]


def run(script, src):
    return subprocess.run([sys.executable, str(script), "--src", str(src)], capture_output=True, text=True)


def main():
    root = pathlib.Path(sys.argv[1])
    script = root / "scripts" / "check-layers"
    failures = []
    real = run(script, root / "src")
    if real.returncode != 0:
        failures.append("the real tree fails:\n" + real.stdout)
    for file, included, fault in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            path = pathlib.Path(tmp) / file
            path.parent.mkdir(parents=True)
            line = "#include %s" % (included if included.startswith("<") else '"%s"' % included)
            path.write_text("#include <string>\n\n%s\n" % line)
            result = run(script, tmp)
            reported = "src/%s:3: " % file in result.stdout
            if result.returncode != (1 if fault else 0) or reported != fault:
                failures.append("%s including %s: exit %d, said %r" % (file, included, result.returncode,
                                                                      result.stdout))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
