// isamtool: the subcommands and what they share.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace isamtool {

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;    // check found problems, or an operation failed
constexpr int kExitUnreadable = 2;  // the record file cannot be read
constexpr int kExitUsage = 64;      // bad arguments

struct CreateOptions {
    std::string base;
    unsigned reclen = 0, maxrec = 0;
    std::vector<std::string> keys;  // TYPE:OFFSET:LENGTH[:ATTR]
    bool force = false;
};

int run_info(const std::string &base);
int run_check(const std::string &base);
int run_dump(const std::string &base, std::optional<int> key, bool salvage);
int run_load(const std::string &base, bool force);
int run_compact(const std::string &base, bool drop_journal);
int run_create(const CreateOptions &options);

// Prints "isamtool: " and the message to standard error; returns `code`.
int fail(int code, const std::string &message);

}  // namespace isamtool
