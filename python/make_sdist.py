#!/usr/bin/env python3
"""Writes pixfold's sdist, which is also the release's source archive.

    python3 python/make_sdist.py --out DIR [--repository-url URL]

DIR/pixfold-VERSION.tar.gz holds, under pixfold-VERSION/, every file of the
commit checked out (`git archive HEAD`: uncommitted changes are left out),
the vendored libraries included, plus PKG-INFO (the wheels' metadata, whose
licence files are among those files). It builds with the README's cmake
commands, and pip builds it with pyproject.toml's in-tree backend
(python/pixfold_backend.py).

The same commit and SOURCE_DATE_EPOCH (else the commit's time) give the same
bytes: entries sorted, one time, owner 0, no name or time in the gzip
header. Prints the archive's path.
"""

import argparse
import gzip
import io
import subprocess
import sys
import tarfile
from pathlib import Path

# No __pycache__ left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_wheel  # noqa: E402  (the version and the metadata, shared with the wheel)

ROOT = make_wheel.ROOT


def fail(message):
    raise SystemExit(f"make_sdist: {message}")


def git(root, *args):
    try:
        return subprocess.run(["git", "-C", str(root), *args], capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        fail(f"git {' '.join(args)} failed in {root}: {getattr(error, 'stderr', b'').decode(errors='replace') or error}")


def write_sdist(out_dir, root=ROOT, repository_url=None, epoch=None):
    """Writes the sdist of root's HEAD into out_dir and returns its path."""
    root, out_dir = Path(root), Path(out_dir)
    # Not the HEAD of a repository the tree merely lies in (an unpacked sdist).
    top_level = git(root, "rev-parse", "--show-toplevel").decode().strip()
    if Path(top_level).resolve() != root.resolve():
        fail(f"{root} is not the top of a git checkout (that is {top_level})")
    if git(root, "status", "--porcelain", "--untracked-files=no").strip():
        print("make_sdist: uncommitted changes are not in the archive", file=sys.stderr)
    version = make_wheel.project_version(root)
    epoch = make_wheel.source_date_epoch(root) if epoch is None else epoch
    top = f"{make_wheel.NAME}-{version}"

    def member(name, kind, mode, data=b"", link=""):
        info = tarfile.TarInfo(f"{top}/{name}" if name else top)
        info.type, info.mode, info.size, info.linkname = kind, mode, len(data), link
        info.mtime, info.uid, info.gid, info.uname, info.gname = epoch, 0, 0, "", ""
        return info, data

    pkg_info = make_wheel.metadata(root, repository_url)
    members = [member("", tarfile.DIRTYPE, 0o755), member("PKG-INFO", tarfile.REGTYPE, 0o644, pkg_info.encode("utf-8"))]
    with tarfile.open(fileobj=io.BytesIO(git(root, "archive", "--format=tar", "HEAD"))) as archive:
        for item in archive.getmembers():
            name = item.name.rstrip("/")
            if name == "PKG-INFO":
                fail("the tree has a PKG-INFO of its own")
            if item.isdir():
                members.append(member(name, tarfile.DIRTYPE, 0o755))
            elif item.issym():
                members.append(member(name, tarfile.SYMTYPE, 0o777, link=item.linkname))
            elif item.isfile():
                # Git records only whether a file is executable.
                mode = 0o755 if item.mode & 0o111 else 0o644
                members.append(member(name, tarfile.REGTYPE, mode, archive.extractfile(item).read()))
    # The licences PKG-INFO names must be in the archive, where it says.
    archived = {info.name for info, _ in members}
    for path in make_wheel.metadata_field(pkg_info, "License-File"):
        if f"{top}/{path}" not in archived:
            fail(f"PKG-INFO names the licence {path}, which is not committed")
    members.sort(key=lambda entry: entry[0].name)

    tar_bytes = io.BytesIO()
    with tarfile.open(fileobj=tar_bytes, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for info, data in members:
            archive.addfile(info, io.BytesIO(data) if info.isreg() else None)
    out_dir.mkdir(parents=True, exist_ok=True)
    path = out_dir / f"{top}.tar.gz"
    part = path.with_name(path.name + ".part")
    with open(part, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=epoch, compresslevel=9) as out:
        out.write(tar_bytes.getvalue())
    part.replace(path)
    return path


def main(argv=None):
    parser = argparse.ArgumentParser(description="Writes pixfold's sdist (the source archive) from HEAD.")
    parser.add_argument("--out", required=True, help="folder for pixfold-VERSION.tar.gz")
    parser.add_argument("--repository-url", help="http(s) address the project's files are browsed at, "
                        "for the project URLs and the long description's links")
    args = parser.parse_args(argv)
    print(write_sdist(args.out, repository_url=args.repository_url))


if __name__ == "__main__":
    main()
