// SPDX-License-Identifier: MIT
// Shared helpers of isamtool's tests: running the tool as a process in the test's own
// directory, and record files built through the library and damaged byte by byte.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "tests/isam/isam_test_util.h"

namespace tooltest {

using namespace isamtest;
using Json = nlohmann::json;

struct Outcome {
    int code = -1;
    std::string out, err;
};

inline std::string text_of(const fs::path &p) {
    Bytes b = read_file(p);
    return std::string(b.begin(), b.end());
}

// Runs isamtool with `args` in the current directory, `input` on its standard input; its
// standard output goes to `out_path` (read back into `out` when that is the default).
inline Outcome isamtool(const std::vector<std::string> &args, const std::string &input = "",
                        const char *out_path = ".out") {
    write_file(".in", Bytes(input.begin(), input.end()));
    pid_t child = fork();
    if (child == 0) {
        int in = open(".in", O_RDONLY);
        int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0) {
            _exit(120);
        }
        std::vector<char *> argv{const_cast<char *>(ISAMTOOL_PATH)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(ISAMTOOL_PATH, argv.data());
        _exit(121);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, text_of(".out"), text_of(".err")};
    // In the sanitizer build a fault would end the tool with an exit code of its own.
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    fs::remove(".in");
    fs::remove(".out");
    fs::remove(".err");
    return run;
}

inline std::vector<Json> json_lines(const std::string &text) {
    std::vector<Json> lines;
    size_t at = 0;
    for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(Json::parse(text.substr(at, end - at)));
    EXPECT_EQ(at, text.size()) << "last line without a line end";
    return lines;
}

// The "data" of every record line of a dump (every line after the first).
inline std::vector<std::string> dumped_data(const std::string &dump) {
    std::vector<std::string> data;
    std::vector<Json> lines = json_lines(dump);
    for (size_t i = 1; i < lines.size(); ++i)
        data.push_back(lines[i].at("data").get<std::string>());
    return data;
}

// Every file of the current directory and its bytes.
inline std::map<std::string, Bytes> directory_bytes() {
    std::map<std::string, Bytes> files;
    for (const auto &e : fs::directory_iterator("."))
        files[e.path().filename().string()] = read_file(e.path());
    return files;
}

// The rows file ("rows", the three keys of row_def, 12-byte records, 20-byte frames; of
// records of any length when made with reclen 0, all of them still 12 bytes long) with
// ids 1 to 5 inserted and 2 and 4 deleted: live frames at 208, 248, 288; free frames at
// 228 and 268, freehead 268 -> 228 -> 0; eod 308. Index: key 0 (signed id) 3 entries of
// 6 bytes at 0, key 1 (name) 3 of 12 at 18, key 2 (n) 3 of 6 at 54; 72 bytes.
class RowsTest : public RowFileTest {
   protected:
    void make_rows(uint16_t reclen = kRowSize) {
        create_open(reclen);
        const char *names[] = {"eve", "Dan", "carl", "bert", "Anna"};
        for (int16_t id = 1; id <= 5; ++id)
            insert(row(id, names[id - 1], static_cast<uint16_t>(100 - id)));
        for (int16_t id : {2, 4}) {
            Bytes r = row(id, "");
            isam_access(&f, r.data(), kRowSize, 0, ISAM_FIND);
            ASSERT_EQ(isam_status, ISAM_OKAY);
            isam_access(&f, r.data(), kRowSize, 0, ISAM_DELETE);
            ASSERT_EQ(isam_status, ISAM_OKAY);
        }
        ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    }

    // Changes bytes of a file in place.
    static void patch32(const char *file, size_t at, uint32_t v) {
        Bytes b = read_file(file);
        put32(b, at, v);
        write_file(file, b);
    }
    static void patch16(const char *file, size_t at, uint16_t v) {
        Bytes b = read_file(file);
        put16(b, at, v);
        write_file(file, b);
    }

    // Leaves the rows file dirty the way a program killed after an insert does: a child
    // opens it, inserts id 9 and ends without closing.
    void make_dirty() {
        make_rows();
        pid_t child = fork();
        if (child == 0) {
            IsamFile g{};
            isam_open(&g, "rows");
            Bytes r = row(9, "zed", 9);
            isam_access(&g, r.data(), kRowSize, 0, ISAM_INSERT);
            _exit(isam_status == ISAM_OKAY ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
};

}  // namespace tooltest
