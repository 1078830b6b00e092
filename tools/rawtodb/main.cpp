// rawtodb SOURCE DESTINATION: writes the bytes of SOURCE as " DB " lines of assembler source
// into DESTINATION.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/setup/guarded_main.h"
#include "host/setup/help_option.h"
#include "tools/rawtodb/rawtodb.h"

namespace {

// The 64 KB in this text repeats block_bytes of converter.h by hand, so a change there has to be
// made here too.
constexpr host::ProgramUsage usage{
    "rawtodb",
    "SOURCE DEST",
    "Turns any binary file, in practice a voice file, into assembler source: lines of \" DB \"\n"
    "and the byte values in decimal, with a separator comment after every 64 KB, which\n"
    "assemble back into the same bytes.\n",
    "",
};

}  // namespace

// Help and version requests are answered before run() sees the command line: it accepts exactly
// three arguments, the program's name included, so a lone option, making two, would end there as a
// usage error with status 1. The views in args point into argv itself, which outlives the call.
static int unguarded_main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    if (const auto answered = host::answer_help_or_version(arguments, usage)) return *answered;
    const std::vector<std::string_view> args(argv, argv + argc);
    return rawtodb::run(args, std::cout, std::cerr);
}

// The lambda takes no parameters, so argc and argv reach unguarded_main by reference capture; both
// live until main returns.
int main(int argc, char** argv) {
    return host::run_guarded("rawtodb", [&] { return unguarded_main(argc, argv); });
}
