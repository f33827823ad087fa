"""The parts of the build that pyproject.toml cannot state: the version,
taken from the project(VERSION) of the Ravelo source tree this folder lies
in (or from ravelo/_version.py of a package built before) and written into
the built package; and the wheel's tag: a wheel that holds libravelo.so runs
on this platform only (py3-none-linux_x86_64 on x86-64 Linux), one without it
anywhere (py3-none-any)."""
import os
import re

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))


def version():
    try:
        with open(os.path.join(HERE, "..", "CMakeLists.txt"), encoding="utf-8") as f:
            m = re.search(r"\bproject\(\s*Ravelo\s+VERSION\s+([0-9][0-9.]*)", f.read())
        if m:
            return m.group(1)
    except OSError:
        pass
    try:
        with open(os.path.join(HERE, "ravelo", "_version.py"), encoding="utf-8") as f:
            return re.search(r'__version__ = "([^"]+)"', f.read()).group(1)
    except (OSError, AttributeError):
        raise SystemExit("ravelo: the version is unknown: build the package in the python/ "
                         "folder of the Ravelo source tree (its CMakeLists.txt holds it)")


VERSION = version()


def holds_library():
    return any(n.startswith("libravelo.so") for n in os.listdir(os.path.join(HERE, "ravelo")))


class BuildPy(build_py):
    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "ravelo", "_version.py")
        with open(target, "w", encoding="utf-8") as f:
            f.write("# Written when the package is built or installed: the version of the "
                    f'release.\n__version__ = "{VERSION}"\n')


class WithLibrary(Distribution):
    def has_ext_modules(self):
        return holds_library()  # built for this platform, installed as such


commands = {"build_py": BuildPy}
try:
    from wheel.bdist_wheel import bdist_wheel

    class BdistWheel(bdist_wheel):
        def get_tag(self):
            python, abi, platform = super().get_tag()
            if not self.root_is_pure:
                python, abi = "py3", "none"  # through ctypes: any Python 3 of this platform
            return python, abi, platform

    commands["bdist_wheel"] = BdistWheel
except ImportError:
    pass

setup(version=VERSION, cmdclass=commands, distclass=WithLibrary)
