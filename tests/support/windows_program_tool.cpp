// velmor-windows-program VERSION SIZE FILE: writes the smallest Windows program that says it is
// VERSION (support/windows_program.h), SIZE bytes long, for the shell tests that publish a
// launcher build.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "support/windows_program.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: velmor-windows-program VERSION SIZE FILE\n";
        return 2;
    }
    try {
        const std::string program = velmor::test::windows_program(argv[1], std::stoull(argv[2]));
        std::ofstream out(argv[3], std::ios::binary);
        out << program;
        if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[3]);
    } catch (const std::exception& error) {
        std::cerr << "velmor-windows-program: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
