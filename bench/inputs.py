"""Changes to the generated inputs that the shell's random bytes do not make on their own."""

import hashlib
import json
import os


def change_blocks(path, key, count, block, source):
    """Overwrites `count` distinct blocks of `block` bytes of the file `path`, at places drawn
    from SHA-256 of `key` and a counter, in the order of the places, with the bytes read from
    `source` (a binary stream). Returns how many were changed."""
    blocks = os.path.getsize(path) // block
    places, k = set(), 0
    while len(places) < count:
        places.add(int.from_bytes(hashlib.sha256(f"{key}-{k}".encode()).digest()[:8], "little") % blocks)
        k += 1
    with open(path, "r+b") as out:
        for place in sorted(places):
            new = source.read(block)
            assert len(new) == block
            out.seek(place * block)
            out.write(new)
    return len(places)


def drop_block_indices(path):
    """The manifest at `path` without its "block_indices" member, as today's launchers see a
    release; written beside and renamed over it."""
    with open(path) as source:
        manifest = json.load(source)
    del manifest["block_indices"]
    with open(path + ".new", "w") as out:
        json.dump(manifest, out, indent=2)
    os.replace(path + ".new", path)
