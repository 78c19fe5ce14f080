"""The serial library as another program's author gets it: installed with
cmake --install into a prefix, unpacked from the .debs, and as the zip's
folder for MinGW. The outside program in consumer/ is built against each
the ways its author would (find_package, pkg-config, the static archive;
MinGW's gcc) and run on a pseudo-terminal, under Wine for Windows and
through the emulator for another architecture (cross-built with its
compiler and pkg-config), whose far end must receive its request and
whose reply it must read."""
import os
import re
import subprocess
import unittest

from architecture import ARCH, CMAKE_OPTIONS, EMULATOR, MULTIARCH, apt_installs, loaded_libraries, tool
from panel_harness.far_end import PtyLine
from panel_harness.wine import WineBuild, WinePrefix, host_arch
from test_packages import (NAME, PACKAGES, PROJECT_BUILD, VERSION, WINDOWS_BUILD_X86_64, PackageTestCase, deb_path,
                           run, simulate_install, unzip)

CONSUMER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "consumer")
CONSUMER_C = os.path.join(CONSUMER, "consumer.c")
STRICT_C = ["-std=c99", "-Wall", "-Wextra", "-Werror", "-pedantic"]
TEXT = "sent from outside"
REPLY = "reply from the far end"
OUTPUT = f"ComOpen 0 ComSetState 0 ComWrite {len(TEXT)} ComRead {len(REPLY)} ComClose 0\n{REPLY}\n"
LIBRARY_PACKAGE = "libserialcom1"
DEV_PACKAGE = "libserialcom-dev"
OVERVIEW_PAGE = "libserialcom"
# The calls each released version of the library brought. A call added
# since must carry, in the symbols file, the version it first ships in:
# a program using it then depends on a library that has it.
RELEASED_CALLS = {
    "1.0.0": {"ComCheckPort", "ComClose", "ComOpen", "ComSetReadTimeout", "ComSetState",
              "ComSetWriteTimeout", "ComWrite"},
}


def version_key(version):
    return tuple(int(part) for part in version.split("."))


def declared_calls(header):
    """The functions the public header declares."""
    with open(header, encoding="utf-8") as text:
        return set(re.findall(r"(?m)^int (Com\w+)\(", text.read()))


class LibraryTestCase(PackageTestCase):
    def build(self, *command, env=None):
        result = subprocess.run(command, capture_output=True, text=True, timeout=300, env=env)
        if result.returncode != 0:
            self.fail(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
        return result.stdout

    def request_and_reply(self, command, env, line):
        """Runs the outside program on COM1, which env (or the Wine prefix)
        points at line; the far end answers its request with REPLY. Checks
        what it printed and sent."""
        process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            self.assertEqual(line.wait_for_total(len(TEXT)), TEXT.encode())
            os.write(line.master, REPLY.encode())
            stdout, stderr = process.communicate(timeout=120)
        finally:
            process.kill()
            process.wait()
        self.assertEqual(process.returncode, 0, stdout + stderr)
        self.assertEqual(stdout.replace("\r\n", "\n"), OUTPUT)
        self.assertEqual(line.wait_for_total(len(TEXT)), TEXT.encode(), "nothing but the request")


class LinuxLibrary:
    """A prefix holding the library, for a LibraryTestCase; the classes
    that mix it in say how it got there."""

    def install(self):
        """The prefix (the folder with include/ and lib/)."""
        raise NotImplementedError

    def setUp(self):
        super().setUp()
        self.prefix = self.install()
        self.libdir = os.path.join(self.prefix, "lib", MULTIARCH)

    def consumers(self):
        """The outside program built each way: {way: (program, shared)}."""
        cmake_build = os.path.join(self.scratch, "cmake-build")
        self.build("cmake", "-S", CONSUMER, "-B", cmake_build, *CMAKE_OPTIONS, f"-DCMAKE_PREFIX_PATH={self.prefix}")
        self.build("cmake", "--build", cmake_build)
        # Only this prefix: a library installed on the machine must not answer.
        pkg_env = dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(self.libdir, "pkgconfig"))

        def pkg_config(*options):
            return self.build(tool("pkg-config"), *options, "serialcom", env=pkg_env).split()

        self.assertEqual(pkg_config("--modversion"), [VERSION])
        pkg_program = os.path.join(self.scratch, "consumer-pkg-config")
        self.build(tool("gcc"), *STRICT_C, "-o", pkg_program, CONSUMER_C, *pkg_config("--cflags", "--libs"))
        static_program = os.path.join(self.scratch, "consumer-static")
        archive = os.path.join(*pkg_config("--variable=libdir"), "libserialcom.a")
        self.build(tool("gcc"), *STRICT_C, "-o", static_program, CONSUMER_C, *pkg_config("--cflags"), archive)
        return {
            "find_package, C": (os.path.join(cmake_build, "consumer"), True),
            "find_package, C++": (os.path.join(cmake_build, "consumer_cxx"), True),
            "pkg-config": (pkg_program, True),
            "pkg-config, static archive": (static_program, False),
        }

    def test_outside_program_built_every_way_sends_and_reads(self):
        # Run as from a prefix outside the loader's paths.
        env = dict(os.environ, LD_LIBRARY_PATH=self.libdir, SERIAL_LOCK_DIR=self.scratch)
        for way, (program, shared) in self.consumers().items():
            with self.subTest(way):
                loaded = loaded_libraries(program, env)
                if shared:
                    self.assertIn(f"libserialcom.so.1 => {self.libdir}/libserialcom.so.1", loaded)
                else:
                    self.assertNotIn("libserialcom", loaded)
                # A C program needs no C++ runtime from the library.
                if not way.endswith("C++"):
                    self.assertNotIn("libstdc++", loaded)
                line = PtyLine()
                self.addCleanup(line.close)
                self.request_and_reply([*EMULATOR, program, "1", TEXT], dict(env, SERIAL_COM1=line.path), line)


class LibraryInstalled(LinuxLibrary, LibraryTestCase):
    def install(self):
        prefix = os.path.join(self.scratch, "prefix")
        for component in ("serialcom_runtime", "serialcom_dev"):
            run("cmake", "--install", PROJECT_BUILD, "--prefix", prefix, "--component", component)
        return prefix


class LibraryDebs(LinuxLibrary, LibraryTestCase):
    def install(self):
        root = os.path.join(self.scratch, "root")
        for package in (LIBRARY_PACKAGE, DEV_PACKAGE):
            run("dpkg-deb", "-x", deb_path(package), root)
        return os.path.join(root, "usr")

    def test_apt_would_install_both_together(self):
        output = simulate_install(deb_path(LIBRARY_PACKAGE), deb_path(DEV_PACKAGE))
        for package in (LIBRARY_PACKAGE, DEV_PACKAGE):
            self.assertRegex(output, apt_installs(package) + rf"{re.escape(VERSION)}\b")

    def test_library_exports_only_the_calls_of_its_header(self):
        library = os.path.join(self.libdir, "libserialcom.so.1")
        exported = set()
        for line in run("nm", "-D", "--defined-only", library).splitlines():
            _, kind, name = line.split()
            self.assertEqual(kind, "T", line)
            exported.add(name)
        self.assertEqual(exported, declared_calls(os.path.join(self.prefix, "include", "serialcom", "com.h")))
        self.assertRegex(run("readelf", "-d", library), r"\(SONAME\)\s+Library soname: \[libserialcom\.so\.1\]")

    def test_each_package_holds_its_part(self):
        lib = f"usr/lib/{MULTIARCH}"
        expected = {
            LIBRARY_PACKAGE: {f"{lib}/libserialcom.so.1", f"{lib}/libserialcom.so.{VERSION}"},
            DEV_PACKAGE: {"usr/include/serialcom/com.h", f"{lib}/libserialcom.a", f"{lib}/libserialcom.so",
                          f"{lib}/pkgconfig/serialcom.pc",
                          *(f"{lib}/cmake/SerialCom/{name}.cmake" for name in (
                              "SerialComConfig", "SerialComConfigVersion", "SerialComTargets",
                              "SerialComTargets-CONFIG"))},
        }
        expected[DEV_PACKAGE] |= {f"usr/share/man/man3/{page}.3.gz" for page in self.manual_pages()}
        for package, files in expected.items():
            with self.subTest(package):
                listing = run("dpkg-deb", "--contents", deb_path(package))
                # One targets file a build type: -release, -debug, ...
                paths = {re.sub(r"^\./| -> .*$", "", line.split(None, 5)[5]).replace(
                    f"SerialComTargets-{self.build_type()}", "SerialComTargets-CONFIG")
                    for line in listing.splitlines()}
                docs = {f"usr/share/doc/{package}/copyright", f"usr/share/doc/{package}/changelog.gz"}
                # Folders left out, the archive's root "./" among them.
                self.assertEqual({path for path in paths if path and not path.endswith("/")}, files | docs)
        fields = run("dpkg-deb", "--field", deb_path(DEV_PACKAGE), "Depends", "Section").splitlines()
        self.assertEqual(fields, [f"Depends: {LIBRARY_PACKAGE} (= {VERSION})", "Section: libdevel"])
        # apt's shared library bookkeeping: which package gives libserialcom.so.1, and ldconfig.
        control = os.path.join(self.scratch, "control")
        run("dpkg-deb", "--control", deb_path(LIBRARY_PACKAGE), control)
        with open(os.path.join(control, "shlibs"), encoding="utf-8") as shlibs:
            self.assertEqual(shlibs.read(), f"libserialcom 1 {LIBRARY_PACKAGE} (>= {VERSION})\n")
        with open(os.path.join(control, "triggers"), encoding="utf-8") as triggers:
            self.assertEqual(triggers.read(), "activate-noawait ldconfig\n")

    def manual_pages(self):
        """The overview and a page for each call of the header."""
        return {OVERVIEW_PAGE} | declared_calls(os.path.join(self.prefix, "include", "serialcom", "com.h"))

    def test_man_finds_and_renders_every_page(self):
        env = dict(os.environ, MANWIDTH="80")
        for page in sorted(self.manual_pages()):
            with self.subTest(page):
                result = subprocess.run(["man", "--warnings", "-M", os.path.join(self.prefix, "share", "man"),
                                         "3", page], env=env, capture_output=True, text=True, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertRegex(result.stdout, rf"(?m)^NAME\n +{page} - \S")

    def library_control(self):
        """The folder holding the library package's control files."""
        control = os.path.join(self.scratch, "control")
        if not os.path.isdir(control):
            run("dpkg-deb", "--control", deb_path(LIBRARY_PACKAGE), control)
        return control

    def test_symbols_file_lists_what_the_library_exports(self):
        """dpkg-gensymbols finds exactly the symbols file's calls in the
        packaged library (-c4: any difference fails)."""
        control = self.library_control()
        # It wants a source tree: an empty one will do.
        tree = os.path.join(self.scratch, "tree")
        os.makedirs(os.path.join(tree, "debian"))
        open(os.path.join(tree, "debian", "control"), "w").close()
        result = subprocess.run(
            ["dpkg-gensymbols", "-c4", f"-a{ARCH}", f"-p{LIBRARY_PACKAGE}", f"-v{VERSION}",
             f"-I{os.path.join(control, 'symbols')}", f"-e{os.path.join(self.libdir, 'libserialcom.so.1')}",
             f"-O{os.path.join(self.scratch, 'found.symbols')}"],
            cwd=tree, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(os.path.join(control, "symbols"), encoding="utf-8") as symbols:
            self.assertEqual(set(re.findall(r"(?m)^ (Com\w+)@Base ", symbols.read())),
                             declared_calls(os.path.join(self.prefix, "include", "serialcom", "com.h")))

    def test_symbols_file_gives_each_call_the_version_it_came_in(self):
        with open(os.path.join(self.library_control(), "symbols"), encoding="utf-8") as symbols:
            versions = dict(re.findall(r"(?m)^ (Com\w+)@Base (\S+)$", symbols.read()))
        newest_release = max(RELEASED_CALLS, key=version_key)
        for call, version in sorted(versions.items()):
            with self.subTest(call):
                released = [release for release, calls in RELEASED_CALLS.items() if call in calls]
                if released:
                    self.assertEqual(version, released[0])
                else:
                    self.assertGreater(version_key(version), version_key(newest_release),
                                       f"{call} came after {newest_release}")
                    self.assertLessEqual(version_key(version), version_key(VERSION))

    @staticmethod
    def build_type():
        with open(os.path.join(os.environ["PACKAGE_BUILD"], "CMakeCache.txt"), encoding="utf-8") as cache:
            return (re.search(r"(?m)^CMAKE_BUILD_TYPE:\w+=(.*)$", cache.read()).group(1) or "noconfig").lower()


class LibraryMingwZip(LibraryTestCase):
    """The zip's serialcom folder, as a MinGW i686 program's author uses it."""

    FOLDER = f"{NAME}-{VERSION}-win32"

    def setUp(self):
        super().setUp()
        folder = unzip(os.path.join(PACKAGES, f"{self.FOLDER}.zip"), self.FOLDER, self.scratch)
        self.library = os.path.join(folder, "serialcom")

    def cross_build(self, arch, archive):
        """The outside program for arch, with the zip's header and archive."""
        program = os.path.join(self.scratch, f"consumer-{arch}.exe")
        self.build(f"{arch}-w64-mingw32-gcc", *STRICT_C, "-I", os.path.join(self.library, "include"),
                   "-o", program, CONSUMER_C, archive)
        return program

    def test_outside_program_cross_builds_and_imports_only_system_dlls(self):
        program = self.cross_build("i686", os.path.join(self.library, "lib", "libserialcom.a"))
        self.check_imports_only_system_dlls(program)

    def test_outside_program_sends_and_reads_under_wine(self):
        """With the zip's library where this host runs 32-bit programs;
        elsewhere with the x86_64 build's, under wine64."""
        arch = host_arch()
        if arch == "i686":
            archive = os.path.join(self.library, "lib", "libserialcom.a")
        else:
            archive = os.path.join(WINDOWS_BUILD_X86_64, "libserialcom.a")
        program = self.cross_build(arch, archive)
        prefix = WinePrefix(WineBuild(arch, program, program), os.path.join(self.scratch, "wine"))
        self.addCleanup(prefix.stop_server)
        prefix.create()
        line = PtyLine()
        self.addCleanup(line.close)
        prefix.wire_com1(line.path)
        self.request_and_reply([prefix.build.loader, program, "1", TEXT], prefix.env, line)


if __name__ == "__main__":
    unittest.main()
