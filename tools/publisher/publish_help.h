#pragma once

#include <string_view>

namespace velmor::publisher {

// What velmor-publish --help prints.
inline constexpr std::string_view kPublishHelp =
    R"(Usage: velmor-publish --client DIR --version TEXT --out DIR
                      [--launcher FILE --launcher-version TEXT --launcher-url URL
                       [--launcher-build PLATFORM=FILE]...]
                      [--sign KEYFILE [--expires-in DAYS] [--serial N]] [--keep N]
       velmor-publish --print-deploy-plan DIR [--keep N]

Publishes one release of the VelmorOT desktop client for the launcher to install and update.

  --client DIR        the client as players get it: DIR/bin/vxc.bin is the program the launcher
                      starts, every other file lies under DIR/bin/ too
  --version TEXT      the release's name, e.g. 1.4.2; players who installed another text are
                      offered the update
  --out DIR           the web server's root folder (created when missing); the launcher reads
                      https://<server>/client/... from it
  --launcher FILE     also announce a launcher build: its size and SHA-256 are read from FILE
  --launcher-version TEXT, --launcher-url URL
                      that build's version text and the address players download it from
                      (copy FILE there yourself)
  --launcher-build PLATFORM=FILE
                      also publish FILE as the launcher build of PLATFORM (windows-x86_64),
                      from which launchers of that platform update themselves; at most one per
                      platform. --launcher-version must then be numbers joined by dots (e.g.
                      3.1.0). A version is published once per platform: a build already there
                      with other bytes refuses the release
  --sign KEYFILE      sign the manifest and the launcher record with this minisign secret key
                      (made with minisign -G); launchers built with its public key in
                      VELMOR_RELEASE_PUBLIC_KEY install only signed releases. An encrypted key's
                      password is read from the environment variable VELMOR_SIGN_PASSWORD, or
                      else asked on the terminal
  --expires-in DAYS   the signature is refused after this many days (default 30): sign again
                      before then, or players stay on the release they have
  --serial N          the release's serial; launchers refuse a serial below the highest they
                      accepted. Default: the current time in seconds since 1970, so every later
                      signing has a higher one (keep the signing machine's clock right)
  --keep N            keep the objects of the last N published manifests (default 3, at
                      least 2: the current release and the one before, which players in the
                      middle of an update still fetch from); older releases' objects are removed
  --print-deploy-plan DIR
                      publish nothing: print, as one line of JSON, how velmor-deploy uploads
                      the release folder DIR (written by --out): the folders and files of
                      client/ in the order they are sent, which are never overwritten, the
                      objects the last N manifests (--keep) name, and the publisher's
                      temporaries left out; then, when DIR holds the launcher's APT repository
                      (apt/, written by velmor-publish-apt), its stages in their order
  -h, --help          this text

It writes, under DIR of --out, in this order, each file written aside and renamed into place:
  client/objects/<SHA-256>            every client file, block index and package of the release
                                      once more, named by the SHA-256 of its bytes: written once,
                                      never replaced, shared by the releases that hold the same
                                      bytes, so a cache may keep them forever
  client/launcher/PLATFORM/VERSION/velmor-launcher.exe
                                      each --launcher-build; written once, never replaced
  client/files/bin/...                every client file, as launchers that fetch by path get it
  client/blocks/bin/X.vxblocks        the block index of every file bin/X of 1 MiB or more
  client/files/VelmorOT-Client.zip    the whole client in one package, for first installs
  client/files/launcher.json.minisig  only with --launcher and --sign: the record's signature,
                                      its trusted comment as the manifest's but with the
                                      launcher version
  client/files/launcher.json          only with --launcher: version, size, hash and url of FILE,
                                      and "builds": the version, size and SHA-256 of each
                                      --launcher-build by platform
  client/history/NNNNNNNN.json        the manifest, numbered from 00000001 in the order
                                      published; none when it is the latest entry already
  client/manifest.json.minisig        only with --sign: the manifest's minisign signature;
                                      its trusted comment is one line of JSON, e.g.
                                      {"type":"velmor-release","version":"1.4.2",
                                       "serial":1717171717,"expires":"2024-07-01T16:08:37Z"}
                                      (check it with minisign -V -p KEY.pub -m manifest.json)
  client/manifest.json                version, size and SHA-256 of every file, block index and
                                      of the package, and "objects": "sha256"; written last, so
                                      a server never lists a file that is not there yet
Then it removes every object that neither the manifest nor the last N history entries (--keep)
name; other files there are left alone and named. Before writing anything it removes every
temporary file and folder a stopped velmor-publish left anywhere under client/ (their names
start with ".velmor-publish-", and no client file's may).

Publishing the same client with the same version gives byte-identical files and adds no
history entry, so signing a release again changes only its signature. An object already there
with other bytes than its name says refuses the release before anything is put in place. Files
of earlier releases that the new one no longer lists are left at their paths under
client/files; remove them once nobody needs them. Empty folders are not published.

One velmor-publish at a time on one folder: each holds an exclusive lock on the --out folder
itself (flock) while it publishes, and a second one started meanwhile does not wait: it is
refused at once ("another velmor-publish is publishing into DIR"), with nothing written, and
can be run again once the first has ended. The lock goes with the process, however it ends.

Nothing is written when the client tree has a problem the launcher would refuse: a file outside
bin/, a name with ":" or "\", a "." or ".." name, a name that is not UTF-8 or would change its
URL ("#", "?", "%", control characters, a trailing space), a name starting with
".velmor-publish-", a name too long for what is written beside it (a name has at most 255
bytes, the launcher's temporary name and a block index's ".vxblocks" included), a symbolic link
or another special file, or no bin/vxc.bin. A version text that is empty or begins or ends with white space is
refused too.

Exit status: 0 published, 1 refused or failed (the reason is printed), 2 wrong usage.

Example:
  velmor-publish --client ./client-1.4.2 --version 1.4.2 --out /srv/www/update \
                 --sign ~/.minisign/velmor.key
)";

}  // namespace velmor::publisher
