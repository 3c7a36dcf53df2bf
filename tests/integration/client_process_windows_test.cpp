#include <winsock2.h>
// After winsock2.h, as the test servers' library wants.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "base/utf8_path.h"
#include "base/windows_handle.h"
#include "base/windows_text.h"
#include "play/client_process.h"
#include "support/release_fixture.h"
#include "support/system_texts.h"
#include "support/test_client.h"

namespace velmor::play {
namespace {

bool wait_for(const std::filesystem::path& path) {
    for (int i = 0; i < 250 && !test::path_exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return test::path_exists(path);
}

// The program file itself, whatever its extension, in a folder whose name the ANSI code page
// cannot hold, with no arguments, in the folder it is given; the start does not wait for it.
TEST(StartDetachedOnWindows, StartsTheProgramFileInItsFolderWithNoArguments) {
    const test::TempDir temp;
    const std::filesystem::path bin =
        temp.path() / path_from_utf8("Jogo \xC3\xA7\xC3\xA3o \xE6\x9D\xB1") / "bin";
    std::filesystem::create_directories(bin);
    test::write_file(bin / "vxc.bin", test::test_client_program());

    pid_t told = 0;
    auto started = start_detached(bin / "vxc.bin", bin, [&](pid_t id) { told = id; });
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_NE(told, 0);
    ASSERT_TRUE(wait_for(bin / "started.txt"));
    EXPECT_EQ(test::read_file(bin / "started.txt"), test::test_client_report(bin));
}

// Even a handle the launcher made inheritable stays the launcher's: a client holding one would
// keep the launcher's files (its lock, its log) open for as long as it runs.
TEST(StartDetachedOnWindows, TheClientInheritsNoHandleOfTheLauncher) {
    const test::TempDir temp;
    const std::filesystem::path bin = temp.path() / "bin";
    std::filesystem::create_directories(bin);
    test::write_file(bin / "vxc.bin", test::test_client_program());
    test::write_file(bin / "hold.txt", "");
    const std::filesystem::path held = temp.path() / "held";

    WindowsHandle client;
    {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        // Shared with nobody: while any process holds it, no one else can open it.
        const WindowsHandle launchers(::CreateFileW(held.c_str(), GENERIC_WRITE, 0, &inheritable,
                                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(launchers.valid()) << windows_error_text(::GetLastError());
        auto started = start_detached(bin / "vxc.bin", bin, [&](pid_t id) {
            // OpenProcess answers a failure with no handle at all, not an invalid one.
            if (HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id))) {
                client = WindowsHandle(process);
            }
        });
        ASSERT_TRUE(started.ok()) << started.error();
        ASSERT_TRUE(client.valid()) << windows_error_text(::GetLastError());
        ASSERT_TRUE(wait_for(bin / "started.txt"));
    }
    const WindowsHandle again(::CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(again.valid()) << windows_error_text(::GetLastError());

    std::filesystem::remove(bin / "hold.txt");
    EXPECT_EQ(::WaitForSingleObject(client.get(), 10000), WAIT_OBJECT_0);
}

TEST(StartDetachedOnWindows, AFileThatIsNoProgramIsTheSystemsRefusal) {
    const test::TempDir temp;
    test::write_file(temp.path() / "vxc.bin", "this is not a program");
    auto started = start_detached(temp.path() / "vxc.bin", temp.path());
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), test::not_a_program_text());
}

}  // namespace
}  // namespace velmor::play
