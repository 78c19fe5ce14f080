"""The packages that scripts/package makes, tried as a user gets them: the
.deb checked by apt and unpacked, the .zip unpacked into a folder of its
own, and each panel taken through the run command's headless walkthrough.
Nothing is installed; everything is unpacked into temporary folders. The
.debs are this machine's, or those of a cross build's architecture
(architecture.py) with their programs run through its emulator."""
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

from architecture import ARCH, MULTIARCH, NATIVE, SOURCE, apt_installs, runnable
from panel_harness.wine import host_arch

PACKAGES = os.environ["PACKAGES"]
VERSION = os.environ["PACKAGE_VERSION"]
# The build of the tests: the native one, or the cross build of ARCH.
PROJECT_BUILD = os.environ["PROJECT_BUILD"]
# The x86_64 Windows build, packed where this host runs no 32-bit program.
WINDOWS_BUILD_X86_64 = os.environ["WINDOWS_BUILD_X86_64"]
with open(os.environ["WALKTHROUGH_OUTPUT_FILE"], encoding="utf-8") as expected:
    WALKTHROUGH_OUTPUT = expected.read()

NAME = "serial-test-panel"
DEBS = ["libserialcom-dev", "libserialcom1", NAME]
ZIP = f"{NAME}-{VERSION}-win32.zip"
# What scripts/package makes: the Windows zip only beside this machine's .debs.
PACKAGE_FILES = [f"{deb}_{VERSION}_{ARCH}.deb" for deb in DEBS] + ([ZIP] if NATIVE else [])
# The pages the README links to, installed beside it.
USER_DOCS = [name for name in os.listdir(os.path.join(SOURCE, "docs")) if name.endswith(".md")] + ["panel.png"]
# DLLs every 32-bit Windows has; the compiler's runtime DLLs are not among them.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "msvcrt.dll",
               "shell32.dll", "comctl32.dll", "ole32.dll"}
WALKTHROUGH_TIMEOUT_S = 240


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, check=True, timeout=120,
                          **options).stdout


def simulate_install(*debs, options=()):
    """What apt-get would do to install debs; no cache files written: apt
    builds its cache in memory."""
    return run("apt-get", "install", "--simulate", "-o", "Dir::Cache::pkgcache=",
               "-o", "Dir::Cache::srcpkgcache=", *options, *debs)


def deb_path(package):
    return os.path.join(PACKAGES, f"{package}_{VERSION}_{ARCH}.deb")


def walkthrough(kind, panel, work):
    """The run command's headless walkthrough on panel, under Wine for
    kind "wine", started in panel's folder as a double-click would; returns
    its output. Fails when the walkthrough does."""
    wine = ["--wine"] if kind == "wine" else []
    os.makedirs(work, exist_ok=True)
    virtual_line = os.path.join(PROJECT_BUILD, "tools", "virtual_line", "virtual_line")
    command = [sys.executable, "-B", "-m", "panel_harness", "walkthrough", *wine,
               "--build", PROJECT_BUILD, "--work", work, "--panel", runnable(panel, work),
               "--virtual-line", runnable(virtual_line, work)]
    result = subprocess.run(command, cwd=os.path.dirname(panel), capture_output=True, text=True,
                            timeout=WALKTHROUGH_TIMEOUT_S)
    if result.returncode != 0:
        raise AssertionError(f"walkthrough failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


class PackageTestCase(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="package-test-")
        self.addCleanup(scratch.cleanup)
        self.scratch = scratch.name

    def check_imports_only_system_dlls(self, program):
        """program is a 32-bit Windows program that runs without DLLs of its own beside it."""
        headers = run("i686-w64-mingw32-objdump", "-p", program)
        self.assertIn("file format pei-i386", headers)
        imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
        self.assertIn("kernel32.dll", imports)
        self.assertLessEqual(imports, SYSTEM_DLLS)

    def check_walkthrough(self, kind, panel):
        output = walkthrough(kind, panel, os.path.join(self.scratch, "walkthrough"))
        self.assertRegex(output, WALKTHROUGH_OUTPUT)


class Deb(PackageTestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = deb_path(NAME)

    def field(self, name):
        return run("dpkg-deb", "--field", self.deb, name).strip()

    def unpack(self):
        root = os.path.join(self.scratch, "root")
        run("dpkg-deb", "-x", self.deb, root)
        return root

    def simulate_install(self, *options):
        return simulate_install(self.deb, options=options)

    def test_apt_would_install_it_here_and_on_a_fresh_system(self):
        # A fresh system: no package installed, all from the archive's lists.
        nothing_installed = os.path.join(self.scratch, "status")
        open(nothing_installed, "w").close()
        for system, options in (("this system", ()),
                                ("an empty system", ("-o", f"Dir::State::status={nothing_installed}"))):
            with self.subTest(system):
                try:
                    output = self.simulate_install(*options)
                except subprocess.CalledProcessError as error:
                    self.fail(f"apt refused it on {system} (are its lists current? apt-get update):\n"
                              f"{error.stdout}{error.stderr}")
                self.assertRegex(output, apt_installs(NAME) + rf"\S*{re.escape(VERSION)}\b")
        # There apt has to bring the libraries too, of the package's
        # architecture: Depends names them.
        self.assertRegex(output, apt_installs("libgtk-3-0"))
        self.assertEqual(self.field("Version"), VERSION)

    def test_depends_names_the_package_of_every_library_the_panel_links(self):
        program = os.path.join(self.unpack(), "usr", "bin", NAME)
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", run("readelf", "-d", program))
        self.assertIn("libgtk-3.so.0", needed)
        depends = {re.match(r"[^\s(]+", clause.strip()).group(0)
                   for clause in re.split(r"[,|]", self.field("Depends"))}
        for library in needed:
            packages = set()
            for line in run("dpkg-query", "--search", f"*/{MULTIARCH}/{library}").splitlines():
                owners, _, _ = line.partition(": ")
                packages |= {owner.split(":")[0] for owner in owners.split(", ")}
            self.assertTrue(packages & depends, f"{library} (from {packages}) is not in Depends {depends}")

    def test_contents_are_where_a_desktop_looks_for_them(self):
        root = self.unpack()
        files = {os.path.relpath(os.path.join(folder, name), root)
                 for folder, _, names in os.walk(root) for name in names}
        self.assertEqual(files, {
            f"usr/bin/{NAME}",
            f"usr/share/applications/{NAME}.desktop",
            f"usr/share/icons/hicolor/scalable/apps/{NAME}.svg",
            f"usr/share/doc/{NAME}/README.md",
            *(f"usr/share/doc/{NAME}/docs/{page}" for page in USER_DOCS),
            f"usr/share/doc/{NAME}/copyright",
            f"usr/share/doc/{NAME}/changelog.gz",
            f"usr/share/man/man1/{NAME}.1.gz",
        })
        desktop = os.path.join(root, "usr", "share", "applications", f"{NAME}.desktop")
        run("desktop-file-validate", desktop)
        with open(desktop, encoding="utf-8") as entry:
            text = entry.read()
        for key in ("Name", "Name[ja]", "Comment", "Comment[ja]", "Categories"):
            self.assertRegex(text, rf"(?m)^{re.escape(key)}=.+")
        # It must start the program and show the icon that the package installs.
        self.assertRegex(text, rf"(?m)^Exec={NAME}$")
        self.assertRegex(text, rf"(?m)^Icon={NAME}$")

    def test_program_is_stripped(self):
        program = os.path.join(self.unpack(), "usr", "bin", NAME)
        sections = run("readelf", "--section-headers", "--wide", program)
        self.assertNotRegex(sections, r"\.debug_|\.symtab")

    def test_unpacked_panel_walks_through(self):
        self.check_walkthrough("native", os.path.join(self.unpack(), "usr", "bin", NAME))


class Lintian(unittest.TestCase):
    """Debian's own checker on every .deb: no error and no warning, and of
    its informational tags none on hardening, stripping or the library's
    symbols file."""

    UNWANTED_INFO = re.compile(r"^I: \S+: (hardening-\S*|\S*-unneeded-section\S*|no-symbols-control-file)\b",
                               re.MULTILINE)

    @classmethod
    def setUpClass(cls):
        cls.debs = sorted(name for name in os.listdir(PACKAGES) if name.endswith(".deb"))
        try:
            cls.result = subprocess.run(["lintian", "-I", "--fail-on", "error,warning",
                                         *(os.path.join(PACKAGES, name) for name in cls.debs)],
                                        capture_output=True, text=True, timeout=600)
        except FileNotFoundError:
            cls.result = None

    def setUp(self):
        if self.result is None:
            self.fail("lintian is not installed (Debian package lintian; scripts/install-deps tests)")

    def test_reports_no_error_or_warning(self):
        self.assertEqual(self.debs, [name for name in PACKAGE_FILES if name.endswith(".deb")])
        self.assertEqual(self.result.returncode, 0, self.result.stdout + self.result.stderr)
        self.assertNotRegex(self.result.stdout, r"(?m)^[EW]: ")

    def test_no_hardening_stripping_or_symbols_tag(self):
        self.assertEqual(self.UNWANTED_INFO.findall(self.result.stdout), [], self.result.stdout)


class Hardening(PackageTestCase):
    """The programs and the shared library built with the distribution's
    hardening: position-independent, bound at start-up (-z now, read-only
    relocations), stack protector and fortified calls."""

    def elf_files(self):
        root = os.path.join(self.scratch, "root")
        for package in (NAME, "libserialcom1"):
            run("dpkg-deb", "-x", deb_path(package), root)
        return {"program": os.path.join(root, "usr", "bin", NAME),
                "library": os.path.join(root, "usr", "lib", MULTIARCH, f"libserialcom.so.{VERSION}")}

    def test_programs_and_library_carry_the_flags(self):
        for kind, path in self.elf_files().items():
            with self.subTest(kind):
                header = run("readelf", "--file-header", path)
                self.assertRegex(header, r"Type:\s+DYN")
                dynamic = run("readelf", "--dynamic", path)
                self.assertRegex(dynamic, r"\(FLAGS_1\).*\bNOW\b")
                if kind == "program":
                    self.assertRegex(dynamic, r"\(FLAGS_1\).*\bPIE\b")
                self.assertRegex(run("readelf", "--program-headers", path), r"GNU_RELRO")
                imported = run("nm", "-D", "--undefined-only", path)
                self.assertRegex(imported, r"\b__stack_chk_fail\b")
                self.assertRegex(imported, r"\b__\w+_chk\b")

    def test_stripped_of_what_debian_strips(self):
        for kind, path in self.elf_files().items():
            with self.subTest(kind):
                sections = run("readelf", "--section-headers", "--wide", path)
                self.assertNotRegex(sections, r"\.debug_|\.symtab|\.comment\b")


def unzip(archive_path, folder, into):
    """The program's folder of archive_path, unpacked into into."""
    with zipfile.ZipFile(archive_path) as archive:
        archive.extractall(into)
    return os.path.join(into, folder)


class Zip(PackageTestCase):
    FOLDER = f"{NAME}-{VERSION}-win32"

    @classmethod
    def setUpClass(cls):
        cls.zip = os.path.join(PACKAGES, ZIP)

    def unpack(self):
        return unzip(self.zip, self.FOLDER, os.path.join(self.scratch, "unzipped"))

    def test_one_folder_with_the_program_a_readme_the_licence_and_the_library(self):
        with zipfile.ZipFile(self.zip) as archive:
            names = {name for name in archive.namelist() if not name.endswith("/")}
        self.assertEqual(names, {f"{self.FOLDER}/{name}" for name in (
            f"{NAME}.exe", "README.txt", "LICENSE.txt", "serialcom/include/serialcom/com.h",
            "serialcom/lib/libserialcom.a", "serialcom/lib/pkgconfig/serialcom.pc")})
        folder = self.unpack()
        with open(os.path.join(folder, "README.txt"), encoding="utf-8") as readme:
            self.assertIn(VERSION, readme.read())
        with open(os.path.join(folder, "LICENSE.txt"), encoding="utf-8", newline="") as licence:
            self.assertRegex(licence.read(), r"^MIT License\r\n")

    def test_program_imports_only_system_dlls(self):
        program = os.path.join(self.unpack(), f"{NAME}.exe")
        self.check_imports_only_system_dlls(program)

    def test_program_is_stripped(self):
        program = os.path.join(self.unpack(), f"{NAME}.exe")
        self.assertNotIn(".debug_", run("i686-w64-mingw32-objdump", "--section-headers", program))

    def test_version_resource_carries_the_project_version(self):
        program = os.path.join(self.unpack(), f"{NAME}.exe")
        script = run("i686-w64-mingw32-windres", "-i", program, "-O", "rc")
        numbers = ", ".join(VERSION.split(".")) + ", 0"
        for key in ("FILEVERSION", "PRODUCTVERSION"):
            self.assertRegex(script, rf"(?m)^\s*{key} {re.escape(numbers)}$")
        for key in ("FileVersion", "ProductVersion"):
            self.assertRegex(script, rf'VALUE "{key}", "{re.escape(VERSION)}"')

    def test_unpacked_program_walks_through_under_wine(self):
        """The zip's 32-bit program where this host runs 32-bit programs;
        elsewhere the same package made from the x86_64 build."""
        if host_arch() == "i686":
            folder = self.unpack()
        else:
            run("cpack", "--config", os.path.join(WINDOWS_BUILD_X86_64, "CPackConfig.cmake"),
                "-B", self.scratch)
            win64 = f"{NAME}-{VERSION}-win64"
            folder = unzip(os.path.join(self.scratch, f"{win64}.zip"), win64,
                           os.path.join(self.scratch, "unzipped"))
        program = os.path.join(folder, f"{NAME}.exe")
        print(f"running {program} ({host_arch()}) under Wine", flush=True)
        self.check_walkthrough("wine", program)


if __name__ == "__main__":
    unittest.main()
