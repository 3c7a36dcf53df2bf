"""Published releases as the benchmarks read them: a release folder is what velmor-publish wrote,
client/manifest.json and the files under client/files/."""

import json
import os


def manifest(release):
    with open(os.path.join(release, "client", "manifest.json")) as source:
        return json.load(source)


def manifest_files(release):
    """The manifest's "files": each path with its size and hash."""
    return manifest(release)["files"]


def changed_paths(earlier, listed):
    """The paths of `listed` (a manifest's files) that `earlier` lacks or lists with another
    hash, sorted."""
    return sorted(path for path, entry in listed.items()
                  if path not in earlier or earlier[path]["hash"] != entry["hash"])


def figures(files):
    """A release's bytes in all, and the count and the least and largest MiB of its data files
    (those above 4 KiB) with bin/vxc.bin counted among them."""
    sizes = [entry["size"] for entry in files.values() if entry["size"] > 4096]
    return (sum(entry["size"] for entry in files.values()), len(sizes) + 1,
            min(sizes) / 1048576, max(sizes) / 1048576)


def curl_config(release, base, target, earlier=None):
    """The lines of one curl config (curl -K) that fetches a release served at `base` into
    `target`, reusing its connection: the manifest, then every file, or only those that differ
    from the release folder `earlier`'s."""
    listed = manifest_files(release)
    lines = [f'url = "{base}/client/manifest.json"', f'output = "{target}/manifest.json"']
    for path in changed_paths(manifest_files(earlier) if earlier else {}, listed):
        lines += [f'url = "{base}/client/files/{path}"', f'output = "{target}/{path}"']
    return lines
