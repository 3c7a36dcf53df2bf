// The desktop client the play tests publish: it proves it ran, and how. It writes started.txt in
// its working directory: that directory (UTF-8) and the number of arguments it was given.

#include <filesystem>
#include <fstream>

#include "base/utf8_path.h"

int main(int argc, char**) {
    std::ofstream out("started.txt", std::ios::binary);
    out << velmor::utf8_of(std::filesystem::current_path()) << "\narguments " << argc - 1 << "\n";
    return out ? 0 : 1;
}
