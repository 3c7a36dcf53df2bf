// velmor-bench: times one operation of the launcher's own code, or one run of a public tool, on a
// given input, so that both are measured with the same clock in the same run (bench/run.sh).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/durable_file.h"
#include "base/file_descriptor.h"
#include "base/process_services.h"
#include "base/progress.h"
#include "base/result.h"
#include "base/server_addresses.h"
#include "base/sha256.h"
#include "install/bootstrap_install.h"
#include "install/zip_extract.h"
#include "net/http_client.h"
#include "net/stream_body.h"
#include "update/blocks/block_index.h"
#include "update/parallel_examination.h"
#include "update/update_client_files.h"
#include "update/update_plan.h"
#include "update/verify_local_file.h"

extern char** environ;

namespace {

using namespace velmor;
using Clock = std::chrono::steady_clock;

constexpr int kMeasured = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr std::string_view kHelp = R"(Usage: velmor-bench COMMAND ARGUMENTS [OPTIONS]

Times one operation of the launcher's own code (velmor_core), or one public tool, repeated.
Before every run (warm-up included) the paths named by --remove are deleted, the folders named
by --mkdir are created empty, and sync(2) flushes what earlier runs left to write; none of that
is timed.

  verify FILE                 update::verify_local_file on FILE (its size and SHA-256; the
                              digest is computed once beforehand unless --hash gives it)
  extract ZIP DEST            install::extract_zip of ZIP into DEST, emptied before each run
  download URL OUT            a download client GET of URL streamed to OUT, hashed while it is
                              written and synced, as the updater fetches a file
  update BASE_URL DEST        update::update_client_files of the release at BASE_URL into DEST,
                              emptied before each run (then filled from --seed when given),
                              reporting its progress to nobody
  examine MANIFEST TREE       the update's examination of TREE against a local manifest file
                              (every listed file hashed, on every core)
  bootstrap BASE_URL DEST     install::install_bootstrap of the release at BASE_URL into DEST,
                              emptied before each run
  block-index FILE...         the publisher's work on each FILE apart from its copy: reads of
                              128 KiB feeding a whole-file SHA-256 and a block index
                              (update::BlockIndexWriter), the index written durably to a
                              scratch file in a folder of its own under TMPDIR (or /tmp)
  exec -- PROGRAM ARGS...     one run of PROGRAM (searched in PATH), its standard output sent to
                              /dev/null; any exit status other than 0 is a failure

Options:
  --runs N      timed runs (default 5)
  --warmup N    untimed runs before them (default 1)
  --hash HEX    verify, download: the expected SHA-256; a different digest is a failure
  --ca FILE     download, update, bootstrap: extra PEM bundle the client trusts
  --seed DIR    update: after DEST is emptied, DIR's tree is copied into it before each run,
                so that every run updates the same earlier installation
  --remove PATH, --mkdir DIR   preparation before each run (repeatable)

Prints each run's time on standard error and, last on standard output, one line:
  result command=NAME runs=N median_s=S min_s=S max_s=S
Wall time is taken from the monotonic clock. Exit status: 0 measured, 1 failed, 2 wrong usage.
)";

struct Options {
    std::string command;
    std::vector<std::string> positional;
    std::vector<std::string> program;  // after "--", for exec
    int runs = 5;
    int warmup = 1;
    std::string hash;
    std::string ca_file;
    std::vector<std::filesystem::path> remove;
    std::vector<std::filesystem::path> make;
    std::filesystem::path seed;
    // Where the seed is copied, after the folders above are made.
    std::filesystem::path seeded;
};

using Operation = std::function<Result<void>()>;

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return text;
}

Result<void> prepare(const Options& options) {
    for (const auto& path : options.remove) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (error) return fail("remove " + path.string() + ": " + error.message());
    }
    for (const auto& folder : options.make) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return fail("mkdir " + folder.string() + ": " + error.message());
    }
    if (!options.seed.empty()) {
        std::error_code error;
        std::filesystem::copy(options.seed, options.seeded,
                              std::filesystem::copy_options::recursive, error);
        if (error) return fail("seed " + options.seed.string() + ": " + error.message());
    }
    ::sync();
    return success();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

Result<std::vector<double>> measure(const Options& options, const Operation& operation) {
    std::vector<double> seconds;
    for (int run = 0; run < options.warmup + options.runs; ++run) {
        if (auto prepared = prepare(options); !prepared) return fail(prepared.error());
        const auto start = Clock::now();
        auto done = operation();
        const auto end = Clock::now();
        if (!done) return fail(done.error());
        const double elapsed = std::chrono::duration<double>(end - start).count();
        const bool warming = run < options.warmup;
        std::fprintf(stderr, "velmor-bench %s: %s %d: %.4f s\n", options.command.c_str(),
                     warming ? "warm-up" : "run", warming ? run + 1 : run - options.warmup + 1,
                     elapsed);
        if (!warming) seconds.push_back(elapsed);
    }
    return seconds;
}

Result<std::string> file_digest(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    if (!input) return fail("open " + file.string());
    Sha256 digest;
    std::vector<char> block(1 << 20);
    while (input) {
        input.read(block.data(), static_cast<std::streamsize>(block.size()));
        digest.update(std::string_view(block.data(), static_cast<std::size_t>(input.gcount())));
    }
    if (input.bad()) return fail("read " + file.string());
    return to_hex(digest.finish());
}

Result<Operation> verify_operation(Options& options) {
    const std::filesystem::path file = options.positional.at(0);
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return fail(file.string() + ": " + error.message());
    std::string hash = lower(options.hash);
    if (hash.empty()) {
        auto digest = file_digest(file);
        if (!digest) return fail(digest.error());
        hash = digest.value();
    }
    return Operation([file, size, hash]() -> Result<void> {
        auto matches = update::verify_local_file(file, size, hash);
        if (!matches) return fail("verify: " + matches.error());
        if (!matches.value()) return fail("verify: the file does not match its size and SHA-256");
        return success();
    });
}

Result<Operation> extract_operation(Options& options) {
    const std::filesystem::path archive = options.positional.at(0);
    const std::filesystem::path target = options.positional.at(1);
    options.remove.push_back(target);
    options.make.push_back(target);
    // The benchmark's own inputs: no budget to keep.
    return Operation([archive, target]() -> Result<void> {
        auto extracted =
            install::extract_zip(archive, target, std::numeric_limits<std::uint64_t>::max());
        if (!extracted) return fail(extracted.error().text);
        return success();
    });
}

// What the updater does with one client file, up to the check of the digest.
Result<void> download_once(const std::string& url, const std::filesystem::path& out,
                           const std::string& ca_file, const std::string& hash) {
    auto client = net::build_download_client({.ca_file = ca_file});
    if (!client) return fail(client.error());
    auto response = client->get(url);
    if (!response) return fail("GET: " + response.error().display_text());
    if (response->status() < 200 || response->status() > 299)
        return fail("GET: " + response->status_error().display_text());
    auto output = DurableFile::create_named(out, out, 0644);
    if (!output) return fail("create " + out.string() + ": " + output.error());
    auto body = net::stream_body(response.value(), output.value(), nullptr);
    if (!body) return fail("stream: " + body.error().text);
    if (auto synced = output->sync(); !synced) return fail("sync: " + synced.error());
    if (!hash.empty() && to_hex(body->digest) != hash)
        return fail("download: SHA-256 differs from --hash");
    return success();
}

Result<Operation> download_operation(Options& options) {
    const std::string url = options.positional.at(0);
    const std::filesystem::path out = options.positional.at(1);
    options.remove.push_back(out);
    return Operation([url, out, ca = options.ca_file, hash = lower(options.hash)] {
        return download_once(url, out, ca, hash);
    });
}

// An operation of the core on a release: BASE_URL and a TARGET folder, made anew before each run.
// `run(progress, server, services, target)` returns a Result; its failure is named after `name`.
template <typename Run>
Result<Operation> release_operation(Options& options, std::string name, Run run) {
    const ServerAddresses server{
        .base_url = options.positional.at(0), .web_url = "", .ca_file = options.ca_file};
    const std::filesystem::path target = options.positional.at(1);
    options.remove.push_back(target);
    options.make.push_back(target);
    return Operation([server, target, name = std::move(name), run]() -> Result<void> {
        NoProgress progress;
        const ProcessServices services;
        auto done = run(progress, server, services, target);
        if (!done) return fail(name + ": " + done.error());
        return success();
    });
}

Result<Operation> update_operation(Options& options) {
    if (!options.seed.empty()) options.seeded = options.positional.at(1);
    return release_operation(options, "update", update::update_client_files);
}

// A folder of its own under the temporary folder, removed with its content when the last
// operation holding it goes.
class ScratchFolder {
public:
    static Result<std::shared_ptr<ScratchFolder>> make() {
        std::error_code error;
        const auto parent = std::filesystem::temp_directory_path(error);
        if (error) return fail("temporary folder: " + error.message());
        std::string pattern = (parent / "velmor-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return fail(pattern + ": " + os_error(errno));
        return std::shared_ptr<ScratchFolder>(new ScratchFolder(pattern));
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    explicit ScratchFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

// What the publisher does with a large client file besides copying it: one read in 128 KiB
// pieces feeding the file's SHA-256 and its block index, then the index written durably.
Result<void> index_once(const std::filesystem::path& file, const std::filesystem::path& out) {
    constexpr std::size_t kPiece = 128 * 1024;
    const FileDescriptor input(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) return fail(file.string() + ": " + os_error(errno));
    Sha256 digest;
    update::BlockIndexWriter index(update::kDefaultBlockSize);
    std::vector<char> piece(kPiece);
    while (true) {
        const ssize_t count = ::read(input.get(), piece.data(), piece.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(file.string() + ": " + os_error(errno));
        if (count == 0) break;
        const std::string_view data(piece.data(), static_cast<std::size_t>(count));
        digest.update(data);
        index.add({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    }
    // The publisher lists it in the manifest.
    [[maybe_unused]] const std::string hash = to_hex(digest.finish());
    if (auto written = replace_file(out, index.finish(), 0644); !written)
        return fail(out.string() + ": " + written.error());
    return success();
}

Result<Operation> block_index_operation(Options& options) {
    auto folder = ScratchFolder::make();
    if (!folder) return fail(folder.error());
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> jobs;
    for (std::size_t i = 0; i < options.positional.size(); ++i) {
        jobs.emplace_back(options.positional[i],
                          folder.value()->path() / (std::to_string(i) + ".vxblocks"));
    }
    return Operation([jobs = std::move(jobs), folder = folder.value()]() -> Result<void> {
        for (const auto& [file, out] : jobs) {
            if (auto indexed = index_once(file, out); !indexed) return fail(indexed.error());
        }
        return success();
    });
}

// The update's examination alone: every listed file of a local manifest checked under TREE, on
// every core, the results taken in the manifest's order.
Result<Operation> examine_operation(Options& options) {
    const std::filesystem::path manifest_file = options.positional.at(0);
    const std::filesystem::path tree = options.positional.at(1);
    std::ifstream input(manifest_file);
    const auto manifest = nlohmann::json::parse(input, nullptr, false);
    if (manifest.is_discarded()) return fail(manifest_file.string() + ": not JSON");
    auto listed = update::read_listed_files(manifest);
    if (!listed) return fail("examine: " + listed.error());
    return Operation([listed = std::move(listed).value(), tree]() -> Result<void> {
        update::ParallelExamination examination(tree, listed.files,
                                                update::ParallelExamination::default_threads());
        auto plan = update::plan_update(
            listed, [&](const update::ManifestFile& file) { return examination.check(file); });
        if (!plan) return fail("examine: " + plan.error());
        return success();
    });
}

Result<Operation> bootstrap_operation(Options& options) {
    return release_operation(options, "bootstrap", install::install_bootstrap);
}

Result<void> run_program(const std::vector<std::string>& program) {
    std::vector<char*> argv;
    for (const auto& argument : program)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return fail("start " + program[0] + ": " + os_error(spawned));

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail("wait " + program[0] + ": " + os_error(errno));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail(program[0] + " did not exit with status 0");
    return success();
}

Result<Operation> exec_operation(Options& options) {
    return Operation([program = options.program] { return run_program(program); });
}

// A command taking any number of arguments, at least one.
constexpr std::size_t kOneOrMore = std::numeric_limits<std::size_t>::max();

struct Command {
    std::string_view name;
    std::size_t arguments;
    Result<Operation> (*make)(Options&);
};

constexpr Command kCommands[] = {
    {"verify", 1, verify_operation},
    {"extract", 2, extract_operation},
    {"download", 2, download_operation},
    {"update", 2, update_operation},
    {"examine", 2, examine_operation},
    {"bootstrap", 2, bootstrap_operation},
    {"block-index", kOneOrMore, block_index_operation},
    {"exec", 0, exec_operation},
};

int usage_error(const std::string& text) {
    std::cerr << "velmor-bench: " << text << "\nTry 'velmor-bench --help'.\n";
    return kUsage;
}

bool parse_count(std::string_view text, int minimum, int& count) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(std::string(text), &used);
        if (used != text.size() || value < minimum) return false;
        count = value;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return usage_error("no command");
    if (arguments[0] == "-h" || arguments[0] == "--help") {
        std::cout << kHelp;
        return kMeasured;
    }

    Options options;
    options.command = arguments[0];
    const Command* command = nullptr;
    for (const auto& known : kCommands) {
        if (known.name == options.command) command = &known;
    }
    if (command == nullptr) return usage_error("unknown command " + options.command);

    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--") {
            options.program.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                   arguments.end());
            break;
        }
        if (!argument.starts_with("--")) {
            options.positional.emplace_back(argument);
            continue;
        }
        if (i + 1 == arguments.size()) return usage_error(std::string(argument) + " needs a value");
        const std::string_view value = arguments[++i];
        if (argument == "--runs") {
            if (!parse_count(value, 1, options.runs))
                return usage_error("--runs needs a number of at least 1");
        } else if (argument == "--warmup") {
            if (!parse_count(value, 0, options.warmup))
                return usage_error("--warmup needs a number of at least 0");
        } else if (argument == "--hash") {
            options.hash = value;
        } else if (argument == "--ca") {
            options.ca_file = value;
        } else if (argument == "--remove") {
            options.remove.emplace_back(value);
        } else if (argument == "--mkdir") {
            options.make.emplace_back(value);
        } else if (argument == "--seed") {
            options.seed = value;
        } else {
            return usage_error("unknown option " + std::string(argument));
        }
    }
    if (command->arguments == kOneOrMore ? options.positional.empty()
                                         : options.positional.size() != command->arguments) {
        return usage_error(options.command + " takes " +
                           (command->arguments == kOneOrMore
                                ? std::string("one or more arguments")
                                : std::to_string(command->arguments) + " argument(s)"));
    }
    if (!options.seed.empty() && options.command != "update")
        return usage_error("--seed is for update only");
    if ((options.command == "exec") == options.program.empty())
        return usage_error("a program after \"--\" is for exec only, and exec needs one");

    auto operation = command->make(options);
    if (!operation) {
        std::cerr << "velmor-bench: " << operation.error() << "\n";
        return kFailed;
    }
    auto seconds = measure(options, operation.value());
    if (!seconds) {
        std::cerr << "velmor-bench: " << seconds.error() << "\n";
        return kFailed;
    }
    const auto& values = seconds.value();
    std::printf("result command=%s runs=%zu median_s=%.4f min_s=%.4f max_s=%.4f\n",
                options.command.c_str(), values.size(), median(values),
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
    return kMeasured;
}
