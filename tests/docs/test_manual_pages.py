"""The library's manual pages (docs/man) and the panel's, as man and
lintian read them: rendered without a warning, one page a call of
serial/com.h with the header's declaration in its synopsis, whatis
entries that name the page, and SEE ALSO sections that link the pages to
each other. libserialcom(3)'s example program builds against the
library."""
import glob
import os
import re
import subprocess
import tempfile
import textwrap
import unittest

from docs_tree import MANUAL_PAGES, declarations, declared_calls, install_library

OVERVIEW = "libserialcom"
PANEL_PAGE = os.environ["PANEL_MANUAL_PAGE"]
LIBRARY_PAGES = sorted(glob.glob(os.path.join(MANUAL_PAGES, "*.3")))
# man's width when its output is no terminal.
WIDTH = "80"
# lintian runs man at this width, in pages, in an environment of its own.
LINTIAN_ENV = {"LC_ALL": "C.UTF-8", "MANROFFSEQ": "", "MANWIDTH": "120"}
SECTION_HEADING = re.compile(r"(?m)^\.SH\s+\"?([^\"\n]+)\"?\s*$")


def page_name(page):
    return os.path.basename(page).rsplit(".", 1)[0]


def source(page):
    with open(page, encoding="utf-8") as text:
        return text.read()


def section(page, name):
    """The roff source of one .SH section of page."""
    parts = SECTION_HEADING.split(source(page))
    titles = parts[1::2]
    if name not in titles:
        raise AssertionError(f"{page}: no {name} section")
    return parts[2 + 2 * titles.index(name)]


def references(roff):
    """The pages that roff refers to: {(name, section)}."""
    return set(re.findall(r"(?m)^\.BR\s+(\S+)\s+\((\d)\)", roff.replace("\\-", "-")))


def preprocessors(page):
    """groff's options for the preprocessors the page asks for on its first
    line ('\\" t: tbl), as man runs them; preconv always."""
    first = source(page).split("\n", 1)[0]
    asked = first[len("'\\\" "):] if first.startswith("'\\\" ") else ""
    return ["-k", *(f"-{letter}" for letter in asked if letter in "tpe")]


def rendered(page):
    """The page as plain text, at man's width."""
    result = subprocess.run(["groff", *preprocessors(page), "-man", "-Tutf8", "-P-cbou", f"-rLL={WIDTH}n",
                             page], capture_output=True, text=True, check=True, timeout=60)
    return result.stdout


def rendered_section(page, name):
    text = rendered(page)
    match = re.search(rf"(?ms)^{name}\n(.*?)(?=^\S)", text)
    if match is None:
        raise AssertionError(f"{page}: no {name} in the rendered page")
    return match.group(1)


class Rendering(unittest.TestCase):
    def test_every_page_renders_without_a_warning(self):
        man_env = dict(os.environ, MANWIDTH=WIDTH)
        lintian_env = dict(LINTIAN_ENV, PATH=os.environ["PATH"])
        for page in [*LIBRARY_PAGES, PANEL_PAGE]:
            # lintian's manual page check is the man command, run its way
            man = ["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page]
            commands = {
                "groff": (["groff", "-ww", *preprocessors(page), "-man", "-Tutf8", "-z", page], man_env),
                "man": (man, man_env),
                "lintian's man": (man, lintian_env),
            }
            for tool, (command, env) in commands.items():
                with self.subTest(page=os.path.basename(page), tool=tool):
                    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=60)
                    self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_a_page_with_a_table_asks_for_tbl(self):
        """Without '\\" t, man runs no tbl and the table comes out as
        text, without a warning from either tool."""
        for page in LIBRARY_PAGES:
            with self.subTest(os.path.basename(page)):
                if ".TS" in source(page):
                    self.assertIn("-t", preprocessors(page))

    def test_whatis_entry_names_the_page(self):
        for page in LIBRARY_PAGES:
            with self.subTest(os.path.basename(page)):
                result = subprocess.run(["lexgrog", page], capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertRegex(result.stdout, rf'^{re.escape(page)}: "{page_name(page)} - \S.*"\n$')


class Pages(unittest.TestCase):
    def test_one_page_for_each_call_of_the_header(self):
        self.assertEqual({page_name(page) for page in LIBRARY_PAGES}, declared_calls() | {OVERVIEW})

    def test_synopses_declare_the_calls_as_the_header_does(self):
        expected = declarations()
        overview = os.path.join(MANUAL_PAGES, f"{OVERVIEW}.3")
        for call, declaration in expected.items():
            for page in (os.path.join(MANUAL_PAGES, f"{call}.3"), overview):
                with self.subTest(call=call, page=page_name(page)):
                    synopsis = [" ".join(line.split()) for line in rendered_section(page, "SYNOPSIS").splitlines()]
                    self.assertIn("#include <serialcom/com.h>", synopsis)
                    self.assertIn(declaration, synopsis)

    def test_see_also_links_the_pages_to_each_other(self):
        pages = {page_name(page) for page in LIBRARY_PAGES}
        overview = os.path.join(MANUAL_PAGES, f"{OVERVIEW}.3")
        listed = references(section(overview, "SEE ALSO"))
        self.assertEqual({(call, "3") for call in pages - {OVERVIEW}} - listed, set(),
                         f"missing from {OVERVIEW}(3)'s SEE ALSO")
        for page in LIBRARY_PAGES:
            with self.subTest(page_name(page)):
                if page != overview:
                    self.assertIn((OVERVIEW, "3"), references(section(page, "SEE ALSO")))
                # Any page of ours a page names must exist.
                named = {name for name, number in references(source(page)) if number == "3"}
                ours = {name for name in named if name.startswith("Com") or name == OVERVIEW}
                self.assertEqual(ours - pages, set(), "named, but no such page")
        self.assertIn((OVERVIEW, "3"), references(section(PANEL_PAGE, "SEE ALSO")))

    def test_overview_example_builds_against_the_library(self):
        example = textwrap.dedent(rendered_section(os.path.join(MANUAL_PAGES, f"{OVERVIEW}.3"), "EXAMPLES"))
        program = example[example.index("#include"):]
        with tempfile.TemporaryDirectory(prefix="docs-test-") as scratch:
            env = dict(os.environ, **install_library(os.path.join(scratch, "prefix")))
            with open(os.path.join(scratch, "example.c"), "w", encoding="utf-8") as file:
                file.write(program)
            flags = subprocess.run(["pkg-config", "--cflags", "--libs", "serialcom"], env=env,
                                   capture_output=True, text=True, check=True).stdout.split()
            result = subprocess.run(["cc", "-std=c99", "-Wall", "-Wextra", "-Werror", "-pedantic", "-o",
                                     os.path.join(scratch, "example"), "example.c", *flags],
                                    cwd=scratch, env=env, capture_output=True, text=True, timeout=120)
            self.assertEqual(result.returncode, 0, program + result.stderr)


if __name__ == "__main__":
    unittest.main()
