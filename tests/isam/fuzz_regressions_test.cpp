// SPDX-License-Identifier: MIT
// Cases found by the fuzz targets in fuzz/, each kept as a test of its own.
#include "isam/check/check.h"
#include "tests/isam/isam_test_util.h"

namespace isamtest {
namespace {

class FuzzRegressionTest : public RowFileTest {
   protected:
    static isam::check::Report check_rows() {
        isam::check::Files files;
        std::string why;
        EXPECT_TRUE(isam::check::open_files("rows", files, why)) << why;
        return isam::check::check(files);
    }
};

// An update that changes only the letter case of a text key keeps that key's entry with
// the old bytes; the checker must take the file as sound.
TEST_F(FuzzRegressionTest, CheckerAcceptsEntryKeptByCaseOnlyUpdate) {
    create_open();
    insert(row(1, "alpha"));
    insert(row(2, "beta"));
    Bytes r = access(0, ISAM_FIRST);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    std::memcpy(r.data() + 2, "ALPHA", 5);
    isam_access(&f, r.data(), kRowSize, 0, ISAM_UPDATE);
    ASSERT_EQ(isam_status, ISAM_OKAY);
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    Bytes idx = read_file("rows.idx");
    size_t key1 = 2 * (2 + 4);  // key 1 follows key 0's two entries
    ASSERT_EQ(std::string(idx.begin() + key1, idx.begin() + key1 + 5), "alpha");

    isam::check::Report report = check_rows();
    EXPECT_EQ(report.problems, std::vector<std::string>{});
    EXPECT_FALSE(report.io_error);
}

// A header whose fixed record length is not below 32760 describes no file the library
// could write a record into: creating, opening and reorganizing all refuse it.
TEST_F(FuzzRegressionTest, FixedLengthOf32760OrMoreIsRefused) {
    HeaderFields h;
    h.reclen = 65535;
    h.maxrec = 511;
    h.keys = {{0, ISAM_KEY_BYTES, 0, 5}};
    Bytes dat = header_bytes(h);
    write_file("rows.dat", dat);
    write_file("rows.idx", {});

    isam_open(&f, "rows");
    EXPECT_EQ(isam_status, ISAM_CANNOT_OPEN);
    isam_reorganize("rows");
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(read_file("rows.dat"), dat);

    IsamDef d = row_def("rows", 32760);
    isam_create(&d);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    d.reclen = 32759;
    isam_create(&d);
    EXPECT_EQ(isam_status, ISAM_OKAY);
}

}  // namespace
}  // namespace isamtest
