"""pip's way into pixfold's source: the PEP 517 backend pyproject.toml names.

`pip install pixfold-VERSION.tar.gz` (or `pip install .` in a checkout)
builds the command and the build step with CMake, against the libpng and
zlib sources in third_party/ (PIXFOLD_VENDORED_PNG: no system libpng),
installs them into a staging prefix, and writes the wheel from it with
make_wheel.py, for this machine's platform. It needs CMake 3.20 and a C++17
compiler. A cmake of 3.20 or later on PATH is used, and then nothing comes
from PyPI (the sdist builds offline); otherwise the backend declares PyPI's
cmake, pinned (CMAKE_REQUIREMENT below), as its one build requirement, which pip
installs into the isolated build environment.

CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (all processors by default);
CMAKE_GENERATOR and the compilers' variables (CC, CXX) are CMake's own.
"""

import os
import platform
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
from pathlib import Path

# No __pycache__ left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_wheel  # noqa: E402
import make_sdist  # noqa: E402

ROOT = make_wheel.ROOT


def platform_tag():
    """The wheel's platform tag for what this machine builds."""
    if sys.platform == "darwin":
        # The compiler targets MACOSX_DEPLOYMENT_TARGET, else the running
        # macOS, and the machine's own architecture: claim no more.
        target = os.environ.get("MACOSX_DEPLOYMENT_TARGET") or platform.mac_ver()[0]
        major, minor = (target.split(".") + ["0"])[:2]
        if int(major) >= 11:
            minor = "0"
        return f"macosx_{major}_{minor}_{platform.machine()}"
    tag = re.sub(r"[-.]", "_", sysconfig.get_platform())
    if tag == "linux_x86_64" and sys.maxsize <= 2**32:
        tag = "linux_i686"  # a 32-bit Python on a 64-bit kernel
    return tag


def _run(command):
    print("+ " + " ".join(str(part) for part in command), file=sys.stderr, flush=True)
    subprocess.run([str(part) for part in command], check=True, stdout=sys.stderr)


# What pip installs when the machine has no CMake to build with.
CMAKE_REQUIREMENT = "cmake==3.31.10"


def cmake_minimum():
    """The oldest CMake the top CMakeLists.txt accepts, as a tuple."""
    match = re.search(r"^cmake_minimum_required\(VERSION (\d+)\.(\d+)", make_wheel.cmake_lists(ROOT), re.M)
    return (int(match.group(1)), int(match.group(2))) if match else (3, 20)


def cmake_on_path():
    """The version of the cmake on PATH as a tuple, or None."""
    if not shutil.which("cmake"):
        return None
    try:
        out = subprocess.run(["cmake", "--version"], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    match = re.search(r"version (\d+)\.(\d+)", out)
    return (int(match.group(1)), int(match.group(2))) if match else None


def get_requires_for_build_wheel(config_settings=None):
    version = cmake_on_path()
    return [] if version and version >= cmake_minimum() else [CMAKE_REQUIREMENT]


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    with tempfile.TemporaryDirectory(prefix="pixfold-build-") as scratch:
        build, stage = Path(scratch, "build"), Path(scratch, "stage")
        _run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
              "-DPIXFOLD_TESTS=OFF", "-DPIXFOLD_VENDORED_PNG=ON"])
        parallel = ["--parallel"] + ([os.environ["CMAKE_BUILD_PARALLEL_LEVEL"]]
                                     if os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") else [str(os.cpu_count() or 2)])
        _run(["cmake", "--build", build, "--config", "Release", *parallel,
              "--target", "pixfold", "pixfold_embed_image"])
        _run(["cmake", "--install", build, "--config", "Release", "--prefix", stage])
        wheel = make_wheel.write_wheel(stage, platform_tag(), wheel_directory, root=ROOT)
    return wheel.name


def build_sdist(sdist_directory, config_settings=None):
    return make_sdist.write_sdist(sdist_directory, root=ROOT).name
