// The data file's map outlives the close, for the next open of the same file at the same
// length. Whatever happens to the file in between, a later open must read its current
// bytes and never touch a page past its end.
#include <fstream>

#include "isam/map_cache.h"
#include "isam_test_util.h"

namespace isamtest {
namespace {

class MapCacheTest : public RowFileTest {
   protected:
    void SetUp() override {
        RowFileTest::SetUp();
        isam::io::maps::forget_all();
        create_open();
        for (int16_t id : {10, 20, 30})
            insert(row(id, "old", static_cast<uint16_t>(id)));
        ASSERT_EQ(isam_close(&f), ISAM_OKAY);
        read_all();  // the map is kept from here on
    }

    std::vector<int> read_all() {
        isam_open(&f, "rows");
        EXPECT_EQ(isam_status, ISAM_OKAY);
        std::vector<int> ids = scan(0);
        EXPECT_EQ(isam_close(&f), ISAM_OKAY);
        return ids;
    }

    Bytes find(int16_t id) {
        isam_open(&f, "rows");
        EXPECT_EQ(isam_status, ISAM_OKAY);
        Bytes b = access(0, ISAM_FIND, row(id, ""));
        return b;
    }
};

TEST_F(MapCacheTest, AReopenedFileShowsBytesWrittenByAnotherProgram) {
    constexpr size_t kRow20Name = 208 + 8 + kRowSize + 8 + 2;
    std::fstream out("rows.dat", std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(kRow20Name);
    out.write("NEW", 3);
    out.close();
    EXPECT_EQ(find(20), row(20, "NEW", 20));
}

TEST_F(MapCacheTest, AFileCutShorterAfterTheCloseIsReadSafely) {
    Bytes dat = read_file("rows.dat");
    fs::resize_file("rows.dat", dat.size() - 4);  // the same file, shorter
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    access(0, ISAM_LAST);
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    isam_close(&f);
    // Grown back to its old length with other bytes: the kept map shows them.
    dat[dat.size() - 1] = 'Z';
    std::ofstream("rows.dat", std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char *>(dat.data() + dat.size() - 4), 4);
    EXPECT_EQ(find(30).back(), 'Z');
}

TEST_F(MapCacheTest, MoreFilesThanKeptMapsAndReplacedFiles) {
    const char *names[] = {"a", "b", "c", "d", "e", "f"};
    static_assert(std::size(names) > isam::io::maps::kMapSlots);
    IsamFile files[std::size(names)] = {};
    for (size_t i = 0; i < std::size(names); ++i) {
        IsamDef d = row_def(names[i]);
        isam_create(&d);
        isam_open(&files[i], names[i]);
        Bytes r = row(static_cast<int16_t>(i), names[i]);
        isam_access(&files[i], r.data(), kRowSize, 0, ISAM_INSERT);
        ASSERT_EQ(isam_close(&files[i]), ISAM_OKAY);
    }
    // All open at once, then closed: more maps than slots, some given back unkept.
    for (size_t i = 0; i < std::size(names); ++i)
        isam_open(&files[i], names[i]);
    for (size_t i = 0; i < std::size(names); ++i) {
        Bytes r = row(static_cast<int16_t>(i), "");
        isam_access(&files[i], r.data(), kRowSize, 0, ISAM_FIND);
        EXPECT_EQ(r, row(static_cast<int16_t>(i), names[i]));
        EXPECT_EQ(isam_close(&files[i]), ISAM_OKAY);
    }
    // A file replaced by reorganization while a handle still reads the old one.
    isam_open(&f, "rows");
    access(0, ISAM_DELETE, access(0, ISAM_FIND, row(10, "")));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    isam_open(&f, "rows");
    isam_reorganize("rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(scan(0), (std::vector<int>{20, 30}));  // the old file, still open
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
    EXPECT_EQ(read_all(), (std::vector<int>{20, 30}));
    EXPECT_EQ(find(30), row(30, "old", 30));
}

}  // namespace
}  // namespace isamtest
