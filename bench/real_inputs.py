"""The releases bench/real_releases.py updates between: two consecutive versions of four programs
nobody here built, from Debian's archive (apt-get download) or the npm registry (npm pack), each
laid out as a client tree (bin/vxc.bin and the program's files under bin/).

Downloads are kept in a cache folder outside the checkout, with what was found about each one
when it was fetched (where from, its size and SHA-256), and fetched again only when missing."""

import hashlib
import json
import os
import shutil
import subprocess
import tarfile
from dataclasses import dataclass, field


@dataclass(frozen=True)
class Program:
    """One input: `versions` the two releases in their order; `take` maps a folder or file of the
    unpacked download to where it lies in the client tree."""
    name: str
    kind: str
    registry: str  # "debian" or "npm"
    package: str
    versions: tuple
    take: dict = field(default_factory=dict)


PROGRAMS = (
    Program("chromium", "a large native program (Debian's security update of Chromium)", "debian",
            "chromium", ("150.0.7871.100-1~deb12u1", "156.0.8078.159-1~deb12u1"),
            {"usr/lib/chromium": "bin/chromium"}),
    Program("esbuild", "a compiled executable (Go; the npm package's native binary)", "npm",
            "@esbuild/linux-x64", ("0.28.1", "0.28.2"), {"package/bin/esbuild": "bin/esbuild"}),
    Program("libssl3", "shared libraries (OpenSSL 3 from a security update)", "debian",
            "libssl3", ("3.0.20-1~deb12u2", "3.0.22-1~deb12u2"),
            {"usr/lib/x86_64-linux-gnu": "bin/lib"}),
    Program("typescript", "a tree of text files (the compiler's JavaScript and declarations)", "npm",
            "typescript", ("5.9.2", "5.9.3"), {"package": "bin/typescript"}),
)


def by_names(names):
    """The programs of `names` (all of them for none), in the table's order."""
    unknown = set(names) - {program.name for program in PROGRAMS}
    if unknown:
        raise SystemExit("real_releases: no input named " + ", ".join(sorted(unknown)))
    return [program for program in PROGRAMS if not names or program.name in names]


def file_sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as source:
        for piece in iter(lambda: source.read(1 << 20), b""):
            digest.update(piece)
    return digest.hexdigest()


def debian_suite(package, version):
    """The suite apt-cache madison lists the binary package's version in, e.g.
    "bookworm-security/main"."""
    listed = subprocess.run(["apt-cache", "madison", package], capture_output=True, text=True,
                            check=True).stdout
    for line in listed.splitlines():
        fields = [part.strip() for part in line.split("|")]
        if len(fields) == 3 and fields[1] == version and fields[2].endswith(" Packages"):
            return fields[2].split()[1]
    raise RuntimeError(f"apt-cache madison lists no {package} {version}: run apt-get update with "
                       "bookworm, bookworm-updates and bookworm-security in the sources")


def fetch_one(program, version, folder):
    """Downloads one release into `folder` (its own), returns what the cache records of it."""
    os.makedirs(folder, exist_ok=True)
    if program.registry == "debian":
        origin = "Debian " + debian_suite(program.package, version)
        command = ["apt-get", "download", f"{program.package}={version}"]
    else:
        origin = "npm registry"
        command = ["npm", "pack", "--silent", f"{program.package}@{version}"]
    subprocess.run(command, cwd=folder, check=True, stdout=subprocess.DEVNULL)
    (name,) = [entry for entry in os.listdir(folder) if entry.endswith((".deb", ".tgz"))]
    path = os.path.join(folder, name)
    return {"file": name, "origin": origin, "bytes": os.path.getsize(path), "sha256": file_sha256(path)}


def fetched(program, version, cache):
    """The cached download of one release, fetched when missing: its record with "path"."""
    folder = os.path.join(cache, program.name, version)
    record_path = os.path.join(folder, "download.json")
    if not os.path.exists(record_path):
        shutil.rmtree(folder, ignore_errors=True)
        record = fetch_one(program, version, folder)
        with open(record_path + ".part", "w") as out:
            json.dump(record, out, indent=1)
        os.replace(record_path + ".part", record_path)
    with open(record_path) as source:
        record = json.load(source)
    return dict(record, path=os.path.join(folder, record["file"]))


def unpack(download, target):
    """A .deb's data or an npm tarball's files into `target`."""
    os.makedirs(target)
    if download.endswith(".deb"):
        subprocess.run(["dpkg-deb", "-x", download, target], check=True)
    else:
        with tarfile.open(download) as archive:
            archive.extractall(target, filter="data")


def client_tree(program, download, client, launcher_script):
    """The client tree of one release: bin/vxc.bin (the benchmark client) and the regular files
    `program.take` names (links left out: a client tree holds files only)."""
    unpacked = client + ".unpacked"
    shutil.rmtree(unpacked, ignore_errors=True)
    unpack(download, unpacked)
    os.makedirs(os.path.join(client, "bin"))
    shutil.copy2(launcher_script, os.path.join(client, "bin", "vxc.bin"))
    for source, place in program.take.items():
        origin = os.path.join(unpacked, source)
        destination = os.path.join(client, place)
        if os.path.isfile(origin):
            os.makedirs(os.path.dirname(destination), exist_ok=True)
            shutil.copy2(origin, destination)
            continue
        for parent, _, files in os.walk(origin):
            for name in files:
                path = os.path.join(parent, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                copied = os.path.join(destination, os.path.relpath(path, origin))
                os.makedirs(os.path.dirname(copied), exist_ok=True)
                shutil.copy2(path, copied)
    shutil.rmtree(unpacked)
