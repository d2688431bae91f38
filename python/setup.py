"""Build hook: record the shared library the package is installed with.

The path comes from MVTBOX_LIBRARY (the library file) when set, otherwise
from pkg-config (`pkg-config --variable=libdir mvtbox`, so PKG_CONFIG_PATH
may point at an install prefix). It is written into mvtbox/_install.py of the
built package; without either the package relies on MVTBOX_LIBRARY at run
time or on the system's loader.
"""
import os
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py


def find_library():
    path = os.environ.get("MVTBOX_LIBRARY")
    if path:
        if not os.path.isfile(path):
            raise SystemExit(f"MVTBOX_LIBRARY={path}: no such file")
        # The path as given (not resolved): a libmvtbox.so link still leads to
        # the library after the versioned file behind it is replaced.
        return os.path.abspath(path)
    try:
        libdir = subprocess.run(["pkg-config", "--variable=libdir", "mvtbox"], check=True,
                                capture_output=True, text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return None
    for name in ("libmvtbox.so", "libmvtbox.dylib"):
        candidate = os.path.join(libdir, name)
        if os.path.isfile(candidate):
            return os.path.abspath(candidate)
    return None


class BuildPy(build_py):
    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "mvtbox", "_install.py")
        library = find_library()
        with open(target, "w", encoding="utf-8") as out:
            out.write('"""Written when the package was built: the library it was installed with."""\n')
            out.write(f"LIBRARY = {library!r}\n")
        if library is None:
            print("mvtbox: no library recorded (set MVTBOX_LIBRARY or PKG_CONFIG_PATH); "
                  "MVTBOX_LIBRARY or the system loader will be used at run time")
        else:
            print(f"mvtbox: recorded library {library}")


setup(cmdclass={"build_py": BuildPy})
