// The desktop client the play tests publish: it proves it ran, and how. It writes started.txt in
// its working directory: that directory (UTF-8) and the number of arguments it was given; the
// file appears whole, so a test may read it as soon as it sees it. While hold.txt stands beside
// it, it keeps running (10 s at the most), so that a test can look at what it holds.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "base/utf8_path.h"

int main(int argc, char**) {
    {
        std::ofstream out("started.txt.part", std::ios::binary);
        out << velmor::utf8_of(std::filesystem::current_path()) << "\narguments " << argc - 1
            << "\n";
        out.close();
        if (!out) return 1;
    }
    std::error_code error;
    std::filesystem::rename("started.txt.part", "started.txt", error);
    if (error) return 1;
    for (int i = 0; i < 500 && std::filesystem::exists("hold.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}
