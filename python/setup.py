"""Build hook: compile libmvtbox with the project's CMake and put it inside
the package, so that `pip install ./python` needs nothing else.

The library's sources are the repository this folder sits in (or the
folder named by MVTBOX_SOURCE). It is configured as the project's own build
would be (Release; the project's CMake sets -ffp-contract=off and every other
flag itself), without the command, the tests and the benchmarks, and only the
shared library is built (MVTBOX_BUILD_JOBS parallel jobs, default 6).

MVTBOX_LIBRARY, when set at build time, names a library to put in the
package instead (nothing is compiled); at run time it overrides the packaged
library (see mvtbox/_native.py).

The wheel is a platform wheel (py3-none-<platform>): it holds compiled code,
though no Python extension, so any Python 3 of the platform can use it.
"""
import os
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # no wheel package: `setup.py install`-style builds only
    bdist_wheel = None

HERE = os.path.dirname(os.path.abspath(__file__))


def library_file_name():
    if sys.platform == "win32":
        return "mvtbox.dll"
    if sys.platform == "darwin":
        return "libmvtbox.dylib"
    return "libmvtbox.so"


def source_root():
    root = os.environ.get("MVTBOX_SOURCE") or os.path.dirname(HERE)
    lists = os.path.join(root, "CMakeLists.txt")
    if not os.path.isfile(lists) or "project(mvtbox" not in open(lists, encoding="utf-8").read():
        raise SystemExit(f"mvtbox: no mvtbox sources at {root} (CMakeLists.txt of the project); "
                         "build from the repository checkout, set MVTBOX_SOURCE to it, or set "
                         "MVTBOX_LIBRARY to a built libmvtbox")
    return root


def run(command, **kwargs):
    print("mvtbox:", " ".join(command), flush=True)
    try:
        subprocess.run(command, check=True, **kwargs)
    except FileNotFoundError:
        raise SystemExit(f"mvtbox: {command[0]} not found; the library is built with CMake and a "
                         "C++20 compiler (Debian: cmake g++, or `scripts/install-deps build`)")
    except subprocess.CalledProcessError as error:
        raise SystemExit(f"mvtbox: building the library failed ({error})")


def build_library(build_temp):
    """Configures and builds the shared library; returns its path."""
    root = source_root()
    binary = os.path.join(build_temp, "libmvtbox")
    cmake = os.environ.get("CMAKE", "cmake")
    run([cmake, "-S", root, "-B", binary, "-DCMAKE_BUILD_TYPE=Release",
         "-DMVTBOX_BUILD_TOOLS=OFF", "-DMVTBOX_BUILD_TESTS=OFF", "-DMVTBOX_BUILD_BENCH=OFF",
         "-DBUILD_TESTING=OFF"])
    jobs = os.environ.get("MVTBOX_BUILD_JOBS", "6")
    run([cmake, "--build", binary, "--target", "mvtbox", "--config", "Release", "-j", jobs])
    for folder, _, files in os.walk(binary):
        for name in files:
            if name in ("libmvtbox.so", "libmvtbox.dylib", "mvtbox.dll", "libmvtbox.dll"):
                return os.path.realpath(os.path.join(folder, name))
    raise SystemExit(f"mvtbox: the build in {binary} made no shared library")


class BuildPy(build_py):
    def run(self):
        super().run()
        forced = os.environ.get("MVTBOX_LIBRARY")
        if forced:
            if not os.path.isfile(forced):
                raise SystemExit(f"MVTBOX_LIBRARY={forced}: no such file")
            library = os.path.realpath(forced)
        else:
            build_temp = self.get_finalized_command("build").build_temp
            library = build_library(os.path.abspath(build_temp))
        name = library_file_name()
        package = os.path.join(self.build_lib, "mvtbox")
        shutil.copyfile(library, os.path.join(package, name))
        with open(os.path.join(package, "_install.py"), "w", encoding="utf-8") as out:
            out.write('"""Written when the package was built: the library inside it."""\n')
            out.write(f"LIBRARY = {name!r}\n")
        print(f"mvtbox: packaged {library} as mvtbox/{name}")


commands = {"build_py": BuildPy}

if bdist_wheel is not None:
    class PlatformWheel(bdist_wheel):
        def finalize_options(self):
            super().finalize_options()
            self.root_is_pure = False

        def get_tag(self):
            _, _, platform = super().get_tag()
            return "py3", "none", platform

    commands["bdist_wheel"] = PlatformWheel

class BinaryDistribution(Distribution):
    """Holds a compiled library: built into the platform's build folder and
    packaged as a platform wheel."""

    def has_ext_modules(self):
        return True


setup(cmdclass=commands, distclass=BinaryDistribution)
