// What only Windows does to the launcher's files: names it cannot hold, files other programs
// keep open.
#include <winsock2.h>
// After winsock2.h, as the test servers' library wants.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/durable_file.h"
#include "base/windows_handle.h"
#include "base/windows_text.h"
#include "support/recording_progress.h"
#include "support/release_fixture.h"
#include "update/update_client_files.h"

namespace velmor {
namespace {

// The refusal comes after the manifest and before any file: nothing is fetched or written.
TEST(WindowsNames, AManifestWindowsCannotHoldIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        std::map<std::string, std::string> files;
        std::string error;
    };
    const Case cases[] = {
        {{{"bin/vxc.bin", "client"}, {"bin/CON.dat", "device"}},
         "caminho que o Windows não aceita no manifest: bin/CON.dat"},
        {{{"bin/vxc.bin", "client"}, {"bin/Data.pak", "one"}, {"bin/data.pak", "two"}},
         "caminhos que o Windows não distingue no manifest: bin/Data.pak e bin/data.pak"},
    };
    for (const Case& c : cases) {
        test::ReleaseServer server;
        server.set_manifest(test::make_manifest("2.0", c.files));
        for (const auto& [path, content] : c.files)
            server.put_client_file(path, content);
        test::TempDir target;
        test::RecordingProgress progress;

        auto version = update::update_client_files(progress, server.addresses(), {}, target.path());
        ASSERT_FALSE(version.ok());
        EXPECT_EQ(version.error(), c.error);
        EXPECT_TRUE(server.file_requests().empty());
        EXPECT_TRUE(std::filesystem::is_empty(target.path()));
    }
}

// Windows refuses to replace a file another program holds open without sharing its deletion:
// the failure is the system's word for it, and the file keeps its old content whole.
TEST(DurableReplace, AFileAnotherProgramHoldsOpenKeepsItsContent) {
    test::TempDir folder;
    const std::filesystem::path file = folder.path() / "installed_version.txt";
    test::write_file(file, "1.0");
    const WindowsHandle held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());

    auto replaced = replace_file(file, "2.0", 0644);
    ASSERT_FALSE(replaced.ok());
    EXPECT_TRUE(replaced.error().find(windows_error_text(ERROR_SHARING_VIOLATION)) !=
                    std::string::npos ||
                replaced.error().find(windows_error_text(ERROR_ACCESS_DENIED)) != std::string::npos)
        << replaced.error();
    EXPECT_EQ(test::read_file(file), "1.0");
    // Only the file itself is left: no temporary beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
}  // namespace velmor
