// velmor-publish: makes the update server's files for one release of the desktop client.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/minisign.h"
#include "net/update_server.h"
#include "publisher/launcher_builds.h"
#include "publisher/password_prompt.h"
#include "publisher/publish_release.h"
#include "selfupdate/launcher_version.h"
#include "update/release/release_stamp.h"

namespace {

constexpr int kPublished = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

constexpr std::string_view kHelp = R"(Usage: velmor-publish --client DIR --version TEXT --out DIR
                      [--launcher FILE --launcher-version TEXT --launcher-url URL
                       [--launcher-build PLATFORM=FILE]...]
                      [--sign KEYFILE [--expires-in DAYS] [--serial N]] [--keep N]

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

constexpr std::int64_t kDefaultValidDays = 30;
constexpr std::int64_t kMaxValidDays = 3650;
constexpr std::int64_t kSecondsPerDay = 86'400;

// A whole decimal number in [minimum, maximum], nothing else.
std::optional<std::uint64_t> read_number(const std::string& text, std::uint64_t minimum,
                                         std::uint64_t maximum) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < minimum || value > maximum) {
        return std::nullopt;
    }
    return value;
}

int usage_error(const std::string& text) {
    std::cerr << "velmor-publish: " << text << "\nTry 'velmor-publish --help'.\n";
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    std::optional<std::string> client;
    std::optional<std::string> version;
    std::optional<std::string> out;
    std::optional<std::string> launcher;
    std::optional<std::string> launcher_version;
    std::optional<std::string> launcher_url;
    std::optional<std::string> sign;
    std::optional<std::string> expires_in;
    std::optional<std::string> serial;
    std::optional<std::string> keep;
    std::map<std::string, std::string> launcher_builds;  // platform -> file

    const std::vector<std::pair<std::string_view, std::optional<std::string>*>> options = {
        {"--client", &client},
        {"--version", &version},
        {"--out", &out},
        {"--launcher", &launcher},
        {"--launcher-version", &launcher_version},
        {"--launcher-url", &launcher_url},
        {"--sign", &sign},
        {"--expires-in", &expires_in},
        {"--serial", &serial},
        {"--keep", &keep}};

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            std::cout << kHelp;
            return kPublished;
        }
        std::string_view name = argument;
        std::optional<std::string> inline_value;
        if (const auto equals = argument.find('=');
            argument.starts_with("--") && equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            inline_value = std::string(argument.substr(equals + 1));
        }
        const auto value = [&]() -> std::optional<std::string> {
            if (inline_value) return inline_value;
            if (i + 1 < arguments.size()) return std::string(arguments[++i]);
            return std::nullopt;
        };
        // The one option given once per platform.
        if (name == "--launcher-build") {
            const auto build = value();
            if (!build) return usage_error("--launcher-build needs a value");
            const auto equals = build->find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == build->size()) {
                return usage_error("--launcher-build takes PLATFORM=FILE, e.g. " +
                                   std::string(velmor::net::update_server::kWindowsPlatform) +
                                   "=build/velmor-launcher.exe");
            }
            const std::string platform = build->substr(0, equals);
            if (!velmor::publisher::is_launcher_build_platform(platform)) {
                return usage_error("--launcher-build: '" + platform +
                                   "' is not a platform the launcher knows (" +
                                   velmor::publisher::launcher_build_platforms_text() + ")");
            }
            if (!launcher_builds.emplace(platform, build->substr(equals + 1)).second) {
                return usage_error("--launcher-build " + platform + " given twice");
            }
            continue;
        }
        bool known = false;
        for (const auto& [option, slot] : options) {
            if (name != option) continue;
            known = true;
            if (slot->has_value()) return usage_error(std::string(option) + " given twice");
            *slot = value();
            if (!slot->has_value()) return usage_error(std::string(option) + " needs a value");
        }
        if (!known) return usage_error("unknown argument '" + std::string(argument) + "'");
    }

    if (!client || !version || !out) return usage_error("--client, --version and --out are needed");
    const int launcher_parts =
        launcher.has_value() + launcher_version.has_value() + launcher_url.has_value();
    if (launcher_parts != 0 && launcher_parts != 3) {
        return usage_error("--launcher, --launcher-version and --launcher-url go together");
    }
    if (!launcher_builds.empty()) {
        if (!launcher) {
            return usage_error(
                "--launcher-build needs --launcher, --launcher-version and "
                "--launcher-url");
        }
        // Launchers compare build versions number by number, and the text is part of the
        // build's address.
        if (!velmor::selfupdate::LauncherVersion::read(*launcher_version)) {
            return usage_error("--launcher-version '" + *launcher_version +
                               "' is not numbers joined by dots (e.g. 3.1.0), which "
                               "--launcher-build needs");
        }
    }

    if (!sign && (expires_in || serial)) {
        return usage_error("--expires-in and --serial go with --sign");
    }

    velmor::publisher::PublishRequest request{*client, *version, *out, std::nullopt, std::nullopt};
    if (keep) {
        const auto kept = read_number(*keep, velmor::publisher::kFewestKeptManifests,
                                      std::numeric_limits<std::size_t>::max());
        if (!kept) return usage_error("--keep takes a whole number of manifests from 2");
        request.kept_manifests = static_cast<std::size_t>(*kept);
    }
    if (launcher) {
        request.launcher =
            velmor::publisher::LauncherRelease{*launcher, *launcher_version, *launcher_url};
        for (const auto& [platform, file] : launcher_builds)
            request.launcher->builds.emplace(platform, file);
    }
    if (sign) {
        const std::int64_t now = std::time(nullptr);
        const auto days = expires_in ? read_number(*expires_in, 1, kMaxValidDays)
                                     : std::optional<std::uint64_t>(kDefaultValidDays);
        if (!days) return usage_error("--expires-in takes a number of days from 1 to 3650");
        const auto chosen_serial =
            serial ? read_number(*serial, 1, UINT64_MAX)
                   : std::optional<std::uint64_t>(static_cast<std::uint64_t>(now));
        if (!chosen_serial) return usage_error("--serial takes a whole number from 1");
        auto key = velmor::publisher::SigningKey::read(
            *sign, [&] { return velmor::publisher::ask_password("Password of " + *sign + ": "); });
        if (!key) {
            std::cerr << "velmor-publish: release not published (nothing written):\n"
                      << key.error() << "\n";
            return kRefused;
        }
        request.signing = velmor::publisher::ReleaseSigning{
            .key = std::move(key).value(),
            .serial = *chosen_serial,
            .expires = now + static_cast<std::int64_t>(*days) * kSecondsPerDay};
    }
    auto published = velmor::publisher::publish_release(request);
    if (!published) {
        std::cerr << "velmor-publish: release not published (client/manifest.json unchanged):\n"
                  << published.error() << "\n";
        return kRefused;
    }
    std::cout << "published version " << *version << " into " << *out << ": "
              << published->file_count << " files, " << published->file_bytes << " bytes; "
              << "package " << published->package_size << " bytes, SHA-256 "
              << published->package_hash << "\n";
    for (const std::string& platform : published->builds_written) {
        std::cout << "launcher build " << platform << " " << *launcher_version << ": "
                  << velmor::net::update_server::launcher_build_path(platform, *launcher_version)
                  << " written\n";
    }
    for (const std::string& platform : published->builds_reused) {
        std::cout << "launcher build " << platform << " " << *launcher_version << ": "
                  << velmor::net::update_server::launcher_build_path(platform, *launcher_version)
                  << " already there with the same bytes, reused\n";
    }
    if (const auto& stamp = published->signed_as) {
        std::cout << (request.launcher ? "manifest and launcher record signed with key "
                                       : "signed with key ")
                  << velmor::minisign::key_id_text(request.signing->key.public_key().id)
                  << ": serial " << stamp->serial << ", valid until "
                  << velmor::update::utc_text(stamp->expires) << "\n";
    }
    const auto& collected = published->collected;
    std::cout << "objects: " << published->objects_written << " written, "
              << published->objects_reused << " reused, " << collected.removed
              << " removed (those of the last " << request.kept_manifests
              << " manifests are kept)\n";
    if (published->swept.removed != 0) {
        std::cout << "temporary files and folders a stopped velmor-publish left under client/, "
                     "removed: "
                  << published->swept.removed << "\n";
    }
    if (collected.leftovers_removed != 0) {
        std::cout << "temporary files a stopped velmor-publish left in client/objects, removed: "
                  << collected.leftovers_removed << "\n";
    }
    for (const std::string& name : collected.left_alone) {
        std::cout << "left alone in client/objects, not velmor-publish's: " << name << "\n";
    }
    if (const auto& entry = published->history_entry) {
        std::cout << "history: entry " << entry->filename().string() << " added\n";
    } else {
        std::cout << "history: unchanged, this manifest is its latest entry\n";
    }
    for (const std::string& problem : published->swept.problems) {
        std::cerr << "velmor-publish: published, but could not clean up " << problem << "\n";
    }
    for (const std::string& problem : collected.problems) {
        std::cerr << "velmor-publish: published, but could not clean up " << problem << "\n";
    }
    return kPublished;
}
