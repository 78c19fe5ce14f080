"""README.md and docs/*.md as a reader meets them: every relative link
leads to a file or a heading, the README fits two screens, and the fenced
commands marked runnable run as written.

A fence's info string says how it is used: ```sh runnable runs in the
checkout, ```sh runnable project in a folder of its own that holds the
document's ```LANGUAGE file=NAME blocks, with the library installed into a
prefix and found through PKG_CONFIG_PATH and CMAKE_PREFIX_PATH, as the
library's page tells a reader with a prefix."""
import glob
import os
import re
import subprocess
import tempfile
import unittest

from docs_tree import SOURCE, install_library

README = os.path.join(SOURCE, "README.md")
DOCUMENTS = [README, *sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md")))]
README_MAX_LINES = 150
COM_MAX_PORT = 256
FENCE = re.compile(r"^(```|~~~)(.*)$")
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*$")
RUN_WORDS = {"runnable", "project"}


class Fence:
    def __init__(self, document, line, info, text):
        self.document = document
        self.line = line
        words = info.split()
        self.language = words[0] if words else ""
        self.words = words[1:]
        self.text = text

    @property
    def where(self):
        return f"{os.path.relpath(self.document, SOURCE)}:{self.line}"

    @property
    def file_name(self):
        names = [word[len("file="):] for word in self.words if word.startswith("file=")]
        return names[0] if names else None

    @property
    def runnable(self):
        return "runnable" in self.words

    @property
    def in_project(self):
        return "project" in self.words


def parse(document):
    """(prose lines, fences) of a Markdown file; prose keeps each line's
    number, fenced lines are left out of it."""
    with open(document, encoding="utf-8") as text:
        lines = text.read().split("\n")
    prose, fences = [], []
    opened = None
    for number, line in enumerate(lines, 1):
        match = FENCE.match(line)
        if opened is None and match:
            opened = (number, match.group(1), match.group(2), [])
        elif opened is not None and line.strip() == opened[1]:
            fences.append(Fence(document, opened[0], opened[2], "\n".join(opened[3]) + "\n"))
            opened = None
        elif opened is not None:
            opened[3].append(line)
        else:
            prose.append((number, line))
    if opened is not None:
        raise AssertionError(f"{document}:{opened[0]}: fence never closed")
    return prose, fences


def anchor(heading):
    """The anchor GitHub gives a heading: lower case, punctuation (code
    marks, emphasis, dots, parentheses) dropped, spaces as hyphens."""
    return re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")


def anchors(document):
    found = set()
    for _, line in parse(document)[0]:
        match = HEADING.match(line)
        if match:
            name = anchor(match.group(2))
            # A repeated heading gets -1, -2, ...
            candidate, count = name, 0
            while candidate in found:
                count += 1
                candidate = f"{name}-{count}"
            found.add(candidate)
    return found


def links(document):
    """(line, target) of every link and image outside code."""
    for number, line in parse(document)[0]:
        for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
            yield number, target


class Links(unittest.TestCase):
    def test_every_relative_link_leads_to_a_file_or_heading(self):
        broken = []
        for document in DOCUMENTS:
            for number, target in links(document):
                if re.match(r"[a-z]+:", target):
                    continue  # a web address
                path, _, fragment = target.partition("#")
                destination = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path \
                    else document
                where = f"{os.path.relpath(document, SOURCE)}:{number}: {target}"
                if not os.path.exists(destination):
                    broken.append(f"{where}: no such file")
                elif fragment and not destination.endswith(".md"):
                    broken.append(f"{where}: a heading in a file that has none")
                elif fragment and fragment not in anchors(destination):
                    broken.append(f"{where}: no such heading")
        self.assertEqual(broken, [])

    def test_anchors_are_the_ones_github_makes(self):
        cases = [
            ("Pointing COMn at a device", "pointing-comn-at-a-device"),
            ("Building from source (users and packagers)", "building-from-source-users-and-packagers"),
            ("What `ComOpen` does, COM*n*", "what-comopen-does-comn"),
            ("HiDPI", "hidpi"),
            ("通信開始 and 終了", "通信開始-and-終了"),
        ]
        for heading, expected in cases:
            with self.subTest(heading):
                self.assertEqual(anchor(heading), expected)


class Readme(unittest.TestCase):
    def test_fits_two_screens(self):
        with open(README, encoding="utf-8") as text:
            count = len(text.read().splitlines())
        self.assertLessEqual(count, README_MAX_LINES)


class RunnableCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fences = [fence for document in DOCUMENTS for fence in parse(document)[1]]
        scratch = tempfile.TemporaryDirectory(prefix="docs-test-")
        cls.addClassCleanup(scratch.cleanup)
        cls.scratch = scratch.name
        cls.env = cls.environment()

    @classmethod
    def environment(cls):
        """Nothing outside the scratch folder: its own home, temporary and
        lock folders, no desktop to open windows on, and every COMn on a
        device that does not exist, never one of the machine's ports."""
        env = {name: value for name, value in os.environ.items()
               if name not in ("DISPLAY", "WAYLAND_DISPLAY") and not name.startswith("SERIAL_COM")}
        for folder in ("home", "tmp", "lock"):
            os.makedirs(os.path.join(cls.scratch, folder))
        env.update(HOME=os.path.join(cls.scratch, "home"), TMPDIR=os.path.join(cls.scratch, "tmp"),
                   SERIAL_LOCK_DIR=os.path.join(cls.scratch, "lock"), PYTHONDONTWRITEBYTECODE="1",
                   PAGER="cat", MANPAGER="cat")
        for port in range(1, COM_MAX_PORT + 1):
            env[f"SERIAL_COM{port}"] = os.path.join(cls.scratch, "no-such-port")
        return env

    def run_fence(self, fence, cwd, env):
        result = subprocess.run(["bash", "-euo", "pipefail", "-c", fence.text], cwd=cwd, env=env,
                                capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0,
                         f"{fence.where} exited with {result.returncode}:\n{fence.text}"
                         f"{result.stdout}{result.stderr}")

    def test_info_strings_are_understood(self):
        for fence in self.fences:
            with self.subTest(fence.where):
                unknown = [word for word in fence.words if word not in RUN_WORDS and not word.startswith("file=")]
                self.assertEqual(unknown, [], "a word the test does not know: a misspelt runnable is never run")
                if fence.runnable:
                    self.assertEqual(fence.language, "sh", "only sh fences run")
                    self.assertIsNone(fence.file_name)
                else:
                    self.assertNotIn("project", fence.words, "project without runnable")

    def test_checkout_commands_run_and_leave_the_checkout_as_it_was(self):
        fences = [fence for fence in self.fences if fence.runnable and not fence.in_project]
        self.assertTrue(fences, "no runnable fence found: is the marker still ```sh runnable?")
        before = self.checkout_status()
        for fence in fences:
            with self.subTest(fence.where):
                self.run_fence(fence, SOURCE, self.env)
        self.assertEqual(self.checkout_status(), before)

    def test_project_commands_build_the_documents_files(self):
        prefix_env = dict(self.env, **install_library(os.path.join(self.scratch, "prefix")))
        for document in DOCUMENTS:
            fences = parse(document)[1]
            runnable = [fence for fence in fences if fence.runnable and fence.in_project]
            if not runnable:
                continue
            project = os.path.join(self.scratch, "project-" + os.path.basename(document))
            os.makedirs(project)
            for fence in fences:
                if fence.file_name:
                    with open(os.path.join(project, fence.file_name), "w", encoding="utf-8") as file:
                        file.write(fence.text)
            for fence in runnable:
                with self.subTest(fence.where):
                    self.run_fence(fence, project, prefix_env)

    @staticmethod
    def checkout_status():
        """git's view of the checkout (ignored build output aside); None
        outside a git checkout."""
        result = subprocess.run(["git", "-C", SOURCE, "status", "--porcelain", "--untracked-files=all"],
                                capture_output=True, text=True)
        return result.stdout if result.returncode == 0 else None


if __name__ == "__main__":
    unittest.main()
