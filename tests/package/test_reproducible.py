"""The packages are the source they claim to be: scripts/package run once
more, from a checkout of the same commit at another path, later, under
another umask, time zone and locale, gives the same bytes as the run of
package.build."""
import hashlib
import os
import shutil
import subprocess
import tempfile
import unittest

from architecture import ARCH, SOURCE
from test_packages import PACKAGE_FILES, PACKAGES

# What differs in the second run, beside its path and time.
OTHER_UMASK = 0o027
OTHER_SETTINGS = {"TZ": "Pacific/Chatham", "LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"}


def git(*arguments):
    return subprocess.run(["git", "-C", SOURCE, *arguments], capture_output=True, text=True,
                          check=True).stdout


def checksums(folder):
    """{name: SHA-256} of the packages in folder."""
    sums = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith((".deb", ".zip")):
            with open(os.path.join(folder, name), "rb") as package:
                sums[name] = hashlib.sha256(package.read()).hexdigest()
    return sums


def show(title, sums):
    print(title, flush=True)
    for name, digest in sums.items():
        print(f"  {digest}  {name}", flush=True)


class Reproducible(unittest.TestCase):
    def test_second_build_elsewhere_gives_the_same_bytes(self):
        try:
            changed = git("status", "--porcelain", "--untracked-files=no")
        except (OSError, subprocess.CalledProcessError):
            self.skipTest("not a git checkout: no commit to check out again")
        if changed:
            self.skipTest("not committed: the first run built changes that a checkout of the commit lacks")
        first = checksums(PACKAGES)
        self.assertEqual(list(first), sorted(PACKAGE_FILES))
        with tempfile.TemporaryDirectory(prefix="reproducible-") as scratch:
            checkout = os.path.join(scratch, "elsewhere", "checkout")
            git("clone", "--quiet", "--shared", SOURCE, checkout)
            subprocess.run(["git", "-C", checkout, "checkout", "--quiet", git("rev-parse", "HEAD").strip()],
                           check=True)
            env = {name: value for name, value in os.environ.items() if name != "SOURCE_DATE_EPOCH"}
            env.update(OTHER_SETTINGS)
            second_packages = os.path.join(checkout, "build", "packages")
            result = subprocess.run([os.path.join(checkout, "scripts", "package"), "--arch", ARCH,
                                     "--output", second_packages], env=env,
                                    preexec_fn=lambda: os.umask(OTHER_UMASK), capture_output=True,
                                    text=True, timeout=1400)
            self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-3000:])
            second = checksums(second_packages)
            show("first run (package.build):", first)
            show(f"second run ({checkout}, umask {OTHER_UMASK:04o}, {OTHER_SETTINGS}):", second)
            if second != first:
                # Kept beside the first run's, to compare (e.g. with diffoscope).
                kept = os.path.join(os.path.dirname(PACKAGES), "second-run")
                shutil.rmtree(kept, ignore_errors=True)
                shutil.copytree(second_packages, kept)
                self.fail(f"the packages differ; the second run's are in {kept}")


if __name__ == "__main__":
    unittest.main()
