"""Builds the package around the host core: the extension module, libvelmorin.so.0 and the
plug-ins come from a CMake build of this tree and are copied into the package folder, where
the extension finds the core and the core finds the plug-ins ($ORIGIN).

VELMORIN_BUILD_DIR names a build folder to take them from (built with the velmorin_python
target); without it, build/python is configured and built here (Release)."""
import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent.parent
LIBRARIES = ["libvelmorin.so.0", "archplug.so", "pictplug.so", "libwin32standin.so"]


def built_folder():
    given = os.environ.get("VELMORIN_BUILD_DIR")
    if given:
        return pathlib.Path(given).resolve()
    build = ROOT / "build" / "python"
    configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                 f"-DPython3_EXECUTABLE={sys.executable}"]
    if not (build / "CMakeCache.txt").exists() and shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    subprocess.run(configure, check=True)
    # Ninja takes every core; CMAKE_BUILD_PARALLEL_LEVEL sets fewer.
    subprocess.run(["cmake", "--build", str(build), "--target", "velmorin_python"], check=True)
    return build


class BuildWithCore(build_ext):
    def build_extension(self, ext):
        build = built_folder()
        module = build / ("_velmorin" + sysconfig.get_config_var("EXT_SUFFIX"))
        if not module.exists():
            raise SystemExit(f"{build} holds no {module.name}: build its velmorin_python target with this Python "
                             f"(-DPython3_EXECUTABLE={sys.executable})")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(module, target)
        for name in LIBRARIES:
            shutil.copyfile(build / name, target.parent / name)


setup(ext_modules=[Extension("velmorin._velmorin", sources=[])], cmdclass={"build_ext": BuildWithCore})
