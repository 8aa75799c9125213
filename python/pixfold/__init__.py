"""pixfold: convert BMP and PNG images to raw RGB565.

The wheel installs the programs and the CMake package under the
environment's prefix, as `cmake --install` does under any prefix:
bin/pixfold, libexec/pixfold/pixfold-embed-image and lib/cmake/pixfold/.
This package only finds them; `python -m pixfold IN OUT` runs the command.
"""

import os
import sysconfig
from pathlib import Path

_EXE = ".exe" if os.name == "nt" else ""


def _installed(*parts):
    """The installed file whose path ends in parts, as pip recorded it."""
    try:
        from importlib.metadata import distributions
    except ImportError:
        distributions = None
    if distributions is not None:
        here = Path(__file__).resolve()
        for dist in distributions(name="pixfold"):
            # The installation this package came from, should there be several.
            if Path(dist.locate_file("pixfold/__init__.py")).resolve() != here:
                continue
            for path in dist.files or ():
                if tuple(path.parts[-len(parts):]) == parts:
                    return Path(path.locate()).resolve()
    # No record (a copied package): where pip puts data files here.
    for scheme in (None, f"{os.name}_user"):
        try:
            data = sysconfig.get_path("data", scheme) if scheme else sysconfig.get_path("data")
        except KeyError:
            continue
        candidate = Path(data, *parts)
        if candidate.is_file():
            return candidate
    raise FileNotFoundError(f"{'/'.join(parts)} is not installed with this pixfold package")


def executable():
    """The pixfold command."""
    return str(_installed("bin", "pixfold" + _EXE))


def embed_image_executable():
    """The build step of the CMake package, pixfold-embed-image."""
    return str(_installed("libexec", "pixfold", "pixfold-embed-image" + _EXE))


def cmake_dir():
    """The folder of the CMake package, for pixfold_DIR where no prefix leads to it."""
    return str(_installed("lib", "cmake", "pixfold", "pixfoldConfig.cmake").parent)
