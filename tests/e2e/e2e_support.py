"""What the end-to-end scripts share: the list of failed checks, running a
program for its exit code and output, the folder of real files, the Wine
environment, and the closing report."""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile

# The repository's root folder.
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

failures = []


def check(cond, what):
    """Records `what` as a failure unless `cond` holds; the script goes on."""
    if not cond:
        failures.append(what)


def runner(program, cwd=None):
    """A function that runs `program` with its arguments and returns its exit
    code, standard output and standard error: text, or bytes with
    binary=True; stdin, when given, is the bytes fed to it."""
    def run(*args, binary=False, stdin=None):
        p = subprocess.run([program, *args], capture_output=True,
                           text=not binary and stdin is None, input=stdin, cwd=cwd)
        if stdin is not None and not binary:
            return p.returncode, p.stdout.decode(), p.stderr.decode()
        return p.returncode, p.stdout, p.stderr
    return run


def scratch_folder(prefix):
    """A new folder under the temporary folder for a script's files, removed
    when the script ends (kept with K32PSP_KEEP_TEST_FILES=1, for a look)."""
    folder = tempfile.mkdtemp(prefix=prefix)
    if not os.environ.get("K32PSP_KEEP_TEST_FILES"):
        atexit.register(shutil.rmtree, folder, True)
    return folder


def corpus_folder():
    """The real files' folder: $K32PSP_CORPUS, or ../shared/corpus beside the
    repository (which may be absent: callers skip with a message)."""
    return os.environ.get("K32PSP_CORPUS") or os.path.join(SOURCE, "..", "shared", "corpus")


def wine_env(linux_build):
    """The environment for the Windows build under Wine: its own prefix
    beside the Linux build, no debug output, no .NET or HTML helpers."""
    env = dict(os.environ)
    env.update(WINEPREFIX=os.path.join(os.path.dirname(os.path.abspath(linux_build)), "wine-prefix"),
               WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def finish(passed, most=None):
    """Prints the failures (the first `most` of them) and exits 1, or prints
    `passed`."""
    if failures:
        print("\n".join(failures[:most]))
        sys.exit(1)
    print(passed)
