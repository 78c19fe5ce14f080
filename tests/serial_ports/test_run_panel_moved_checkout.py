"""scripts/run-panel in a checkout moved with its build folder: CMake
refuses a cache made elsewhere, so the run command builds that folder
afresh, without asking, and the panel runs."""

import os
import shutil
import subprocess
import tempfile
import unittest

REPO = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def source_copy(destination):
    """The checkout without its build folders and git data."""
    shutil.copytree(REPO, destination, ignore=lambda directory, names: [
        name for name in names
        if name in (".git", "__pycache__") or (directory == REPO and name == "build")])


class MovedCheckout(unittest.TestCase):
    def test_the_build_folder_is_built_afresh_and_the_walkthrough_runs(self):
        with tempfile.TemporaryDirectory() as scratch:
            first, moved = os.path.join(scratch, "first"), os.path.join(scratch, "moved")
            source_copy(first)
            configure = subprocess.run(
                ["cmake", "-S", first, "-B", os.path.join(first, "build", "native"),
                 "-DBUILD_TESTING=OFF", "-DWINDOWS_BUILDS=OFF"],
                capture_output=True, text=True, timeout=300)
            self.assertEqual(configure.returncode, 0, configure.stdout + configure.stderr)
            os.rename(first, moved)

            env = {name: value for name, value in os.environ.items() if name != "DISPLAY"}
            env["SERIAL_LOCK_DIR"] = scratch
            result = subprocess.run([os.path.join(moved, "scripts", "run-panel"), "--no-install"],
                                    env=env, capture_output=True, text=True, timeout=900)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertIn(f"{moved}/build/native was built in {first}/build/native (a moved or "
                          "copied checkout): building it afresh.\n", result.stdout)
            self.assertIn("[通信開始] status: RS-232Cによる通信開始 [関数の戻り値=0]", result.stdout)


if __name__ == "__main__":
    unittest.main()
