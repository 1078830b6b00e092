// rawtodb SOURCE DESTINATION: writes the bytes of SOURCE as " DB " lines of assembler source
// into DESTINATION.
#include <iostream>
#include <string_view>
#include <vector>

#include "tools/rawtodb/rawtodb.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv, argv + argc);
    return rawtodb::run(args, std::cout);
}
