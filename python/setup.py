"""Builds tzk._tzk with the checkout's own CMake build, offline: the core's static libraries,
position independent, with the compile flags of every other build (C++17), and the module
through pybind11's CMake package, for the interpreter that runs this. CMake and Ninja are what
the tools need already (scripts/install-deps)."""

import os
import shutil
import subprocess
import sys

import pybind11
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = [
            "cmake", "-S", SOURCE, "-B", build,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DTZK_PYTHON=ON", "-DTZK_BUILD_TESTS=OFF", "-DTZK_BUILD_BENCH=OFF",
            "-DTZK_BUILD_EXAMPLES=OFF", "-DTZK_INSTALL=OFF", "-DTZK_MOUNT=OFF",
            "-DPython3_EXECUTABLE=" + sys.executable,
            "-Dpybind11_DIR=" + pybind11.get_cmake_dir(),
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.check_call(configure)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 8)))
        subprocess.check_call(["cmake", "--build", build, "--target", "tzk_python", "-j", jobs])
        built = os.path.join(build, "python", "tzk", os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


setup(ext_modules=[Extension("tzk._tzk", sources=[])], cmdclass={"build_ext": CMakeBuild})
