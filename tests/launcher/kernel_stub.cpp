// SPDX-License-Identifier: MIT
// Stands in for the kernel in the launcher's process tests. Records its arguments and the
// variable KERNEL_STUB_PROBE in the file KERNEL_STUB_RECORD names, the terminal's settings
// (stty -g) in KERNEL_STUB_STTY when set, waits for a line on standard input when
// KERNEL_STUB_WAIT is set and prints it as "kernel read [LINE]", and exits with the code
// in KERNEL_STUB_EXIT.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    if (const char *record_path = std::getenv("KERNEL_STUB_RECORD")) {
        std::FILE *record = std::fopen(record_path, "w");
        if (!record) return 100;
        std::fprintf(record, "argc=%d\n", argc);
        for (int i = 0; i < argc; ++i)
            std::fprintf(record, "argv[%d]=%s\n", i, argv[i]);
        const char *probe = std::getenv("KERNEL_STUB_PROBE");
        std::fprintf(record, "probe=%s\n", probe ? probe : "(unset)");
        std::fclose(record);
    }
    if (const char *stty_path = std::getenv("KERNEL_STUB_STTY")) {
        std::string command = std::string("stty -g > '") + stty_path + "'";
        if (std::system(command.c_str()) != 0) return 101;
    }
    if (std::getenv("KERNEL_STUB_WAIT")) {
        std::printf("kernel running\n");
        std::fflush(stdout);
        char line[256];
        if (!std::fgets(line, sizeof line, stdin)) return 102;
        line[std::strcspn(line, "\n")] = '\0';
        std::printf("kernel read [%s]\n", line);
    }
    const char *code = std::getenv("KERNEL_STUB_EXIT");
    return code ? std::atoi(code) : 0;
}
