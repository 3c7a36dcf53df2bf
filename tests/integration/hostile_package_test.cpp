#include <gtest/gtest.h>
#include <limits.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/utf8_path.h"
#include "support/operation_process.h"
#include "support/raw_zip.h"
#include "support/release_fixture.h"
#include "support/system_texts.h"
#include "support/wine.h"

namespace velmor::install {
namespace {

namespace fs = std::filesystem;
using test::EntryKind;
using test::raw_entry;
using test::raw_zip;
using test::RawEntry;

constexpr std::uint32_t kMiB = 1 << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// What every row may write: far less than the bombs hold, far more than the other rows need.
constexpr std::uint64_t kBudget = 4 * kMiB;
constexpr std::uintmax_t kShownContent = 64;

RawEntry declaring(RawEntry entry, std::uint32_t size) {
    entry.size = size;
    return entry;
}

// `mebibytes` MiB of zeros as one deflate stream, made a block at a time and never held
// inflated: a fully flushed block refers to nothing before it, so it can simply repeat.
RawEntry zeros_entry(std::string name, std::uint32_t mebibytes) {
    const std::string zeros(kMiB, '\0');
    test::RawDeflater deflater;
    const std::string block = deflater.compress(zeros, Z_FULL_FLUSH);
    const uLong block_crc = test::crc_of(zeros);
    RawEntry entry{std::move(name), {}, 0, mebibytes * kMiB, {}};
    uLong crc = 0;
    for (std::uint32_t i = 0; i < mebibytes; ++i) {
        entry.stored += block;
        crc = crc32_combine(crc, block_crc, kMiB);
    }
    entry.stored += deflater.compress({}, Z_FINISH);
    entry.crc = static_cast<std::uint32_t>(crc);
    return entry;
}

// "hello" as ZIP's LZMA method stores it: LZMA SDK version 9.4, the 5 bytes of properties (lc 3,
// lp 0, pb 2, then the dictionary size, which the decoder reserves before it reads any data),
// then the LZMA stream, with an end marker (liblzma's, the same for any dictionary of 4 KiB on).
RawEntry lzma_entry(std::string name, std::uint32_t dictionary) {
    const std::string content = "hello";
    std::string data("\x09\x04\x05\x00\x5d", 5);
    for (int shift = 0; shift < 32; shift += 8)
        data += static_cast<char>((dictionary >> shift) & 0xff);
    data += std::string("\x00\x34\x19\x49\xee\x8e\x68\x21\xff\xff\xff\xb9\xe0\x00\x00", 15);
    return {std::move(name),
            data,
            test::crc_of(content),
            static_cast<std::uint32_t>(content.size()),
            {},
            test::ZipMethod::Lzma};
}

// Every path under `root` with its kind, or for a regular file its content (its size alone past
// a few bytes: a bomb that got out must not fill this process's memory, nor the test's log).
// Paths are UTF-8 with "/" between names on every system. A folder that cannot be listed (on
// Windows, one past 260 characters) is shown as a folder and not entered.
void add_contents(const fs::path& root, const fs::path& folder,
                  std::map<std::string, std::string>& found) {
    std::error_code unlistable;
    for (fs::directory_iterator entries(folder, unlistable), end; !unlistable && entries != end;
         entries.increment(unlistable)) {
        const std::u8string generic = entries->path().lexically_relative(root).generic_u8string();
        const std::string path(generic.begin(), generic.end());
        switch (entries->symlink_status().type()) {
            case fs::file_type::regular:
                found[path] = entries->file_size() <= kShownContent
                                  ? test::read_file(entries->path())
                                  : "<" + std::to_string(entries->file_size()) + " bytes>";
                break;
            case fs::file_type::directory:
                found[path] = "<folder>";
                add_contents(root, entries->path(), found);
                break;
            case fs::file_type::symlink:
                found[path] = "<link>";
                break;
            default:
                found[path] = "<other>";
        }
    }
}

std::map<std::string, std::string> contents(const fs::path& root) {
    std::map<std::string, std::string> found;
    add_contents(root, root, found);
    return found;
}

std::map<std::string, std::string> without_folders(std::map<std::string, std::string> found) {
    std::erase_if(found, [](const auto& item) { return item.second == "<folder>"; });
    return found;
}

using Package = std::function<std::string(const fs::path& outer)>;

Package fixed(std::string bytes) {
    return [bytes](const fs::path&) { return bytes; };
}

struct Case {
    std::string name;
    Package package;
    std::string outcome;                      // "ok" or the failure text's beginning
    std::map<std::string, std::string> kept;  // the target's files afterwards, with content
    // The operation's address-space limit (RLIMIT_AS) in bytes; none when empty.
    std::optional<std::uint64_t> address_space = {};
    // Where Windows refuses what Linux takes: the failure text's beginning there, nothing kept.
    std::optional<std::string> windows_outcome = {};
    // Wine lists a folder past 260 characters as the current folder: what is left cannot be
    // seen there.
    bool too_deep_for_wine = false;
};

TEST(HostilePackage, StaysInsideTheTargetAndWithinItsBudget) {
    // Linux's NAME_MAX and PATH_MAX; Windows' limits are lower (255 and, without the long-path
    // prefix, 260).
    constexpr std::size_t kNameMax = 255;
    constexpr std::size_t kPathMax = 4096;
    const std::string long_segment(kNameMax + 1, 'n');
    std::string deep_name = "bin";
    while (deep_name.size() <= kPathMax)
        deep_name += "/" + std::string(200, 'd');
    deep_name += "/f";
    const std::string good = raw_zip({raw_entry("bin/a", "hello"), raw_entry("bin/b", "world")});
    const auto central = good.find("PK\x01\x02");
    std::string bad_signature = good;
    bad_signature[central + 2] = '\x09';
    std::string bad_offset = good;  // the first entry's local header lies past the end
    bad_offset.replace(central + 42, 4, "\xff\xff\xff\x7f");

    // Each entry honest on its own, the whole far beyond the budget.
    const RawEntry one_mebibyte = zeros_entry({}, 1);
    std::vector<RawEntry> spread(3 * 1024, one_mebibyte);
    std::map<std::string, std::string> spread_kept;
    for (std::size_t i = 0; i < spread.size(); ++i) {
        spread[i].name = "bin/zeros-" + std::to_string(1000 + i);
        if (i < kBudget / kMiB) spread_kept[spread[i].name] = "<1048576 bytes>";
    }

    // Many entries under way when one cannot take its place (a folder stands at its name): those
    // before it are in place, none after it, and no temporary file is left.
    std::vector<test::ZipEntry> around_a_folder;
    std::map<std::string, std::string> before_the_folder;
    for (int i = 0; i < 100; ++i) {
        if (i == 60) {
            around_a_folder.push_back(test::folder_entry("bin/taken/"));
            around_a_folder.push_back(test::file_entry("bin/taken", "x"));
        }
        const std::string name = "bin/f-" + std::to_string(100 + i);
        around_a_folder.push_back(test::file_entry(name, name));
        if (i < 60) before_the_folder[name] = name;
    }

    std::vector<Case> cases = {
        {"dot-dot name",
         fixed(test::make_zip({test::file_entry("bin/ok", "x"), test::file_entry("../escaped", "x")})),
         "extrair: Path contains '..': ../escaped", {{"bin/ok", "x"}}},
        {"dot-dot inside a name", fixed(test::make_zip({test::file_entry("bin/../../escaped", "x")})),
         "extrair: Path contains '..': bin/../../escaped", {}},
        {"absolute name",
         [](const fs::path& outer) {
             return test::make_zip({test::file_entry((outer / "escaped").string(), "x")});
         },
         "extrair: Path is absolute: /", {}, {}, "extrair: caminho que o Windows não aceita: "},
        // libarchive reads a backslash as a separator.
        {"backslashes", fixed(raw_zip({raw_entry("bin\\..\\..\\escaped", "x")})),
         "extrair: Path contains '..': bin/../../escaped", {}},
        // The name ends at the NUL byte, inside the target.
        {"NUL byte in a name",
         fixed(raw_zip({raw_entry(std::string("bin/a\0/../../../escaped", 23), "x")})), "ok",
         {{"bin/a", "x"}}},
        {"control bytes in a name", fixed(test::make_zip({test::file_entry("bin/a\n\x01\x7f", "x")})),
         "ok", {{"bin/a\n\x01\x7f", "x"}}, {}, "extrair: caminho que o Windows não aceita: bin/a\n"},
        {"name longer than NAME_MAX",
         fixed(test::make_zip({test::file_entry("bin/" + long_segment, "x")})), "extrair: ", {}},
        {"path longer than PATH_MAX", fixed(test::make_zip({test::file_entry(deep_name, "x")})),
         "extrair: ", {}, {}, {}, true},
        {"symlink entry",
         fixed(test::make_zip({test::link_entry("bin/link", EntryKind::Symlink, "/etc")})),
         "extrair: Link entries are not extracted: bin/link", {}},
        // ZIP has no hard links: libarchive writes and reads one as an empty file.
        {"hard-link entry",
         fixed(test::make_zip({test::link_entry("bin/hard", EntryKind::HardLink, "/etc/passwd")})),
         "ok", {{"bin/hard", ""}}},
        {"symlink entry, then a file through it",
         [](const fs::path& outer) {
             return test::make_zip({test::link_entry("bin/link", EntryKind::Symlink, outer.string()),
                                    test::file_entry("bin/link/escaped", "x")});
         },
         "extrair: Link entries are not extracted: bin/link", {}},
        {"duplicate names, the later wins",
         fixed(test::make_zip({test::file_entry("bin/a", "first"), test::file_entry("bin/a", "second")})),
         "ok", {{"bin/a", "second"}}},
        {"a file, then a folder of the same name",
         fixed(test::make_zip({test::file_entry("bin/a", "file"), test::file_entry("bin/a/b", "x")})),
         "extrair: bin/a/b: " + test::not_a_folder_text(), {{"bin/a", "file"}}},
        {"a file where a folder stands, entries under way around it",
         fixed(test::make_zip(around_a_folder)), "extrair: bin/taken: ", before_the_folder},
        {"local name unlike the central one",
         [] {
             RawEntry entry = raw_entry("bin/safe", "x");
             entry.local_name = "../escaped";
             return fixed(raw_zip({entry}));
         }(),
         "extrair: Path contains '..': ../escaped", {}},
        // libarchive compares the sizes once the entry is inflated: here, before it hands over data.
        {"more data than declared",
         fixed(raw_zip({declaring(raw_entry("bin/more", std::string(100000, 'x')), 10)})),
         "extrair: ZIP uncompressed data is wrong size (read 100000, expected 10)", {}},
        {"less data than declared",
         fixed(raw_zip({declaring(raw_entry("bin/less", std::string(10, 'x')), 100000)})),
         "extrair: ZIP uncompressed data is wrong size (read 10, expected 100000)", {}},
        {"bomb: 3 GiB of zeros, declared",
         fixed(raw_zip({raw_entry("bin/ok", "x"), zeros_entry("bin/zeros", 3 * 1024)})),
         "extrair: Package would write more than 4194304 bytes: bin/zeros", {{"bin/ok", "x"}}},
        {"bomb: 3 GiB of zeros declared as 1 KiB",
         fixed(raw_zip({declaring(zeros_entry("bin/zeros", 3 * 1024), 1024)})),
         "extrair: Entry holds more data than its header declares: bin/zeros", {}},
        {"bomb: 3 GiB of zeros over 3,072 honest entries", fixed(raw_zip(spread)),
         "extrair: Package would write more than 4194304 bytes: bin/zeros-1004", spread_kept},
        {"corrupt central directory signature", fixed(bad_signature),
         "zip: Damaged Zip archive", {}},
        {"central directory pointing past the end", fixed(bad_offset),
         "extrair: Truncated ZIP file header", {{"bin/b", "world"}}},
        {"truncated archive", fixed(good.substr(0, good.size() / 2)),
         "zip: Unrecognized archive format", {}},
        // liblzma reserves the dictionary the header names before it reads any data. With the
        // memory the reservation just stands, untouched; on a machine without it, it fails.
        {"LZMA entry asking for a 3.8 GiB dictionary, 1 GiB of address space",
         fixed(raw_zip({lzma_entry("bin/lzma", 0xf5800000)})),
         "extrair: lzma stream initialization error", {}, 1 * kGiB},
        // No reader here has Deflate64 (libarchive 3.6 names it and refuses it). The data is
        // deflate's, which Deflate64 reads alike when no match is 258 bytes long.
        {"Deflate64 entry",
         [] {
             RawEntry entry = raw_entry("bin/deflate64", "hello");
             entry.method = test::ZipMethod::Deflate64;
             return fixed(raw_zip({entry}));
         }(),
         "extrair: Unsupported ZIP compression method (9: deflation-64-bit)", {}},
    };
    // The rows of sizes that lie, bombs and damaged data again with each method beyond deflate:
    // each has a decoder of its own, which must keep to the same limits. The texts are
    // libarchive's: its LZMA reader stops at the declared size and then finds the stream
    // unfinished, and a damaged Zstandard frame (it carries no checksum) is caught by the CRC.
    struct MethodTexts {
        test::ZipMethod method;
        std::string more_than_declared;
        std::string bomb_declared_small;
        std::string damaged;
    };
    const std::string wrong_size =
        "extrair: ZIP uncompressed data is wrong size (read 100000, expected 10)";
    const std::string ours = "extrair: Entry holds more data than its header declares: bin/zeros";
    const std::string lzma_unfinished = "extrair: lzma unknown error 10";
    const MethodTexts methods[] = {
        {test::ZipMethod::Bzip2, wrong_size, ours, "extrair: bzip2 decompression failed"},
        {test::ZipMethod::Lzma, lzma_unfinished, lzma_unfinished,
         "extrair: lzma data error (error 9)"},
        {test::ZipMethod::Xz, wrong_size, ours, "extrair: xz data error (error 9)"},
        {test::ZipMethod::Zstd, wrong_size, ours, "extrair: ZIP bad CRC: "},
    };
    const std::string zeros(64 * kMiB, '\0');
    std::string damaged_content = test::noise(64 * 1024);
    for (int i = 0; i < 2000; ++i)
        damaged_content += "line " + std::to_string(i) + " of the client's notes\n";
    for (const auto& [method, more_than_declared, bomb_declared_small, damaged_text] : methods) {
        const std::string name = test::method_name(method) + ": ";
        const RawEntry bomb = raw_entry("bin/zeros", zeros, method);
        RawEntry damaged = raw_entry("bin/damaged", damaged_content, method);
        for (std::size_t i = damaged.stored.size() / 2; i < damaged.stored.size() / 2 + 16; ++i)
            damaged.stored[i] = static_cast<char>(~damaged.stored[i]);
        const std::vector<Case> rows = {
            {name + "more data than declared",
             fixed(
                 raw_zip({declaring(raw_entry("bin/more", std::string(100000, 'x'), method), 10)})),
             more_than_declared,
             {}},
            {name + "less data than declared",
             fixed(
                 raw_zip({declaring(raw_entry("bin/less", std::string(10, 'x'), method), 100000)})),
             "extrair: ZIP uncompressed data is wrong size (read 10, expected 100000)",
             {}},
            {name + "bomb: 64 MiB of zeros, declared",
             fixed(raw_zip({raw_entry("bin/ok", "x", method), bomb})),
             "extrair: Package would write more than 4194304 bytes: bin/zeros",
             {{"bin/ok", "x"}}},
            {name + "bomb: 64 MiB of zeros declared as 1 KiB",
             fixed(raw_zip({declaring(bomb, 1024)})),
             bomb_declared_small,
             {}},
            {name + "damaged data", fixed(raw_zip({damaged})), damaged_text, {}},
        };
        cases.insert(cases.end(), rows.begin(), rows.end());
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A sanitizer's shadow memory alone is terabytes of address space.
        if (c.address_space && !test::kMemoryIsOurs) {
            std::cout << "[  skipped ] " << c.name
                      << ": no address-space limit under a sanitizer or Wine\n";
            continue;
        }
        if (c.too_deep_for_wine && test::running_under_wine()) {
            std::cout << "[  skipped ] " << c.name << ": Wine lists such folders wrongly\n";
            continue;
        }
        test::TempDir scratch;
        const fs::path outer = scratch.path() / "outer";
        const fs::path target = outer / "game";
        fs::create_directories(target);
        test::write_file(outer / "beside.txt", "not the package's");
        const fs::path package = scratch.path() / "package.zip";
        test::write_file(package, c.package(outer));
        const auto outer_before = contents(outer);

        const test::OperationRun run = test::run_operation(
            {"extract", utf8_of(package), utf8_of(target), std::to_string(kBudget)},
            std::chrono::seconds(60), c.address_space);
        std::cout << "[ measured ] " << c.name << ": peak " << run.peak_rss / 1024 << " KiB, wrote "
                  << (run.written ? std::to_string(*run.written / 1024) : "?") << " KiB, "
                  << run.elapsed.count() << " ms\n";

        ASSERT_FALSE(run.killed);
        const bool refused_on_windows = test::kWindows && c.windows_outcome;
        const std::string outcome = refused_on_windows ? *c.windows_outcome : c.outcome;
        const std::map<std::string, std::string> kept =
            refused_on_windows ? std::map<std::string, std::string>{} : c.kept;
        EXPECT_TRUE(run.outcome.starts_with(outcome)) << run.outcome;
        // Nothing outside the target; inside it only whole entries, no temporary file.
        auto outer_after = contents(outer);
        std::erase_if(outer_after,
                      [](const auto& item) { return item.first.starts_with("game/"); });
        EXPECT_EQ(outer_after, outer_before);
        EXPECT_EQ(without_folders(contents(target)), kept);
        // The bombs inflate in a bounded buffer, and the disk takes no more than the budget.
        if (test::kMemoryIsOurs) {
            EXPECT_LT(run.peak_rss, 32u * kMiB);
        }
        if (run.written) {
            EXPECT_LE(*run.written, kBudget + kMiB);
        }
    }
}

}  // namespace
}  // namespace velmor::install
