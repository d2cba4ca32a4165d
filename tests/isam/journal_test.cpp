// SPDX-License-Identifier: MIT
// The update journal: an update's new data goes to an entry past the data file's end of
// data before it overwrites the record, so a record torn by a killed program is completed
// by reorganization, through whatever name the file is reached by. Journals beside the
// data file, as earlier versions left them, are built here byte by byte.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "isam/io.h"
#include "isam/journal.h"

#include "isam_test_util.h"

namespace isamtest {
namespace {

constexpr uint32_t kRow20 = 208 + 8 + kRowSize;  // the second frame

uint32_t fnv1a(const Bytes &b, size_t from) {
    uint32_t h = 2166136261u;
    for (size_t i = from; i < b.size(); ++i)
        h = (h ^ b[i]) * 16777619u;
    return h;
}

// An entry: the magic, the frame offset and length, `identity` (the layout's further
// fields), a checksum of all fields behind the magic and the data, then the data.
Bytes entry_of(const char (&magic)[5], uint32_t record, const Bytes &identity, const Bytes &data) {
    Bytes fields(8, 0);
    put32(fields, 0, record);
    put32(fields, 4, static_cast<uint32_t>(data.size()));
    append(fields, identity);
    Bytes summed = fields;
    append(summed, data);
    Bytes sum(4, 0);
    put32(sum, 0, fnv1a(summed, 0));
    Bytes e(magic, magic + 4);
    append(e, fields);
    append(e, sum);
    append(e, data);
    return e;
}

// A complete entry of the current layout ("ijn2"), naming the device and inode of the
// data file at `data_file`.
Bytes journal_entry_of(const char *data_file, uint32_t record, const Bytes &data) {
    struct stat st {};
    EXPECT_EQ(stat(data_file, &st), 0);
    Bytes identity(16, 0);
    put32(identity, 0, static_cast<uint32_t>(st.st_dev));
    put32(identity, 4, static_cast<uint32_t>(uint64_t{st.st_dev} >> 32));
    put32(identity, 8, static_cast<uint32_t>(st.st_ino));
    put32(identity, 12, static_cast<uint32_t>(uint64_t{st.st_ino} >> 32));
    return entry_of("ijn2", record, identity, data);
}

// A complete entry of the layout of earlier versions ("ijnl"), which names no data file.
Bytes journal_entry(uint32_t record, const Bytes &data) {
    return entry_of("ijnl", record, {}, data);
}

class JournalTest : public RowFileTest {
   protected:
    void SetUp() override {
        RowFileTest::SetUp();
        write_rows({10, 20, 30}, "old");
    }

    // The data file with record 20 half overwritten by `image`, as a cut write leaves it.
    void tear_row20(const Bytes &image) {
        Bytes dat = read_file("rows.dat");
        std::copy(image.begin(), image.begin() + kRowSize / 2, dat.begin() + kRow20 + 8);
        write_file("rows.dat", dat);
    }

    Bytes find(int16_t id) {
        Bytes b = access(0, ISAM_FIND, row(id, ""));
        EXPECT_EQ(isam_status, ISAM_OKAY);
        return b;
    }

    // Opening reports a dirty file; reorganization then yields record 20 as `expected`.
    void expect_recovered(const Bytes &expected) {
        isam_open(&f, "rows");
        ASSERT_EQ(isam_status, ISAM_FILE_DIRTY);
        isam_reorganize("rows");
        ASSERT_EQ(isam_status, ISAM_OKAY);
        EXPECT_FALSE(fs::exists("rows.jnl"));
        isam_open(&f, "rows");
        ASSERT_EQ(isam_status, ISAM_OKAY);
        EXPECT_EQ(scan(0), (std::vector<int>{10, 20, 30}));
        EXPECT_EQ(find(20), expected);
    }
};

// What lies in the data file past the end of data its header names.
Bytes past_eod() {
    Bytes dat = read_file("rows.dat");
    size_t eod = get32(dat, kEod);
    return eod < dat.size() ? Bytes(dat.begin() + static_cast<long>(eod), dat.end()) : Bytes{};
}

bool holds_entry(const Bytes &tail) {
    return tail.size() >= 4 && std::equal(tail.begin(), tail.begin() + 4, "ijn4");
}

TEST_F(JournalTest, UpdatesLeaveNoEntryBehind) {
    isam_open(&f, "rows");
    access(0, ISAM_FIND, row(20, ""));
    access(0, ISAM_UPDATE, row(20, "new", 20));
    EXPECT_EQ(isam_status, ISAM_OKAY);
    access(0, ISAM_UPDATE, row(25, "moved", 20));  // a key field changes
    EXPECT_EQ(isam_status, ISAM_OKAY);
    EXPECT_FALSE(holds_entry(past_eod()));  // changes go to the log, never to an entry
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    EXPECT_FALSE(fs::exists("rows.jnl"));
    EXPECT_EQ(past_eod(), Bytes{});
    isam_open(&f, "rows");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_EQ(find(25), row(25, "moved", 20));
}

TEST_F(JournalTest, ReorganizationCompletesATornUpdate) {
    Bytes image = row(20, "NEWNAME", 99);
    Bytes entry = journal_entry(kRow20, image);
    Bytes with_old_tail = entry;  // behind it, the rest of an older, longer entry
    append(with_old_tail, Bytes(40, 0xAB));
    const Bytes dat = read_file("rows.dat");
    for (const Bytes &journal : {entry, with_old_tail}) {
        write_file("rows.dat", dat);
        write_file("rows.jnl", journal);
        tear_row20(image);
        expect_recovered(image);
        isam_close(&f);
    }
}

// An entry names the data file it belongs to: one of another file (a file that took the
// name since, or whose journal was copied beside another) is never replayed.
TEST_F(JournalTest, AnEntryIsReplayedOnlyIntoItsOwnDataFile) {
    Bytes image = row(20, "NEWNAME", 99);
    const Bytes dat = read_file("rows.dat"), idx = read_file("rows.idx");
    write_file("other", Bytes(4, 0));
    Bytes foreign = journal_entry_of("other", kRow20, image);
    write_file("rows.jnl", foreign);
    isam_reorganize("rows");
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(read_file("rows.dat"), dat);
    EXPECT_EQ(read_file("rows.idx"), idx);
    EXPECT_EQ(read_file("rows.jnl"), foreign);

    write_file("rows.jnl", journal_entry_of("rows.dat", kRow20, image));
    tear_row20(image);
    expect_recovered(image);
}

// A reorganization that fails after judging the journal has changed nothing: the torn
// record, the dirty mark and the journal entry all stay for the next one.
TEST_F(JournalTest, AFailedReorganizationLeavesTheJournalAndThePairAsTheyWere) {
    Bytes image = row(20, "NEWNAME", 99);
    Bytes entry = journal_entry_of("rows.dat", kRow20, image);
    write_file("rows.jnl", entry);
    tear_row20(image);
    Bytes dat = read_file("rows.dat");
    put32(dat, 208 + 2 * (8 + kRowSize) + 4, 0x100);  // the last frame runs past eod
    write_file("rows.dat", dat);
    isam_reorganize("rows");
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(read_file("rows.dat"), dat);
    EXPECT_EQ(read_file("rows.jnl"), entry);
    isam_open(&f, "rows");
    EXPECT_EQ(isam_status, ISAM_FILE_DIRTY);
}

TEST_F(JournalTest, AClearJournalIsAsGoodAsNone) {
    Bytes cleared = journal_entry(kRow20, row(20, "NEWNAME", 99));
    std::fill(cleared.begin(), cleared.begin() + 4, 0);
    for (const Bytes &journal : {Bytes{}, Bytes(2, 0), cleared}) {
        write_file("rows.jnl", journal);
        isam_open(&f, "rows");
        ASSERT_EQ(isam_status, ISAM_OKAY);
        access(0, ISAM_FIND, row(20, ""));
        access(0, ISAM_UPDATE, row(20, "again", 20));
        EXPECT_EQ(isam_status, ISAM_OKAY);
        EXPECT_EQ(isam_close(&f), ISAM_OKAY);
        isam_open(&f, "rows");
        EXPECT_EQ(isam_status, ISAM_OKAY);
        isam_close(&f);
    }
}

TEST_F(JournalTest, AnUnfinishedJournalIsDropped) {
    const Bytes entry = journal_entry(kRow20, row(20, "NEWNAME", 99));
    struct Case {
        const char *name;
        Bytes journal;
    };
    Bytes flipped = entry;
    flipped.back() ^= 1;
    const Case cases[] = {
        {"magic only", Bytes(entry.begin(), entry.begin() + 3)},
        {"head only", Bytes(entry.begin(), entry.begin() + 16)},
        {"cut in the data", Bytes(entry.begin(), entry.end() - 1)},
        {"checksum differs", flipped},
    };
    const Bytes dat = read_file("rows.dat");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("rows.dat", dat);
        write_file("rows.jnl", c.journal);
        expect_recovered(row(20, "old", 20));
        isam_close(&f);
    }
}

TEST_F(JournalTest, AJournalThatFitsNoRecordIsRefused) {
    Bytes image = row(20, "NEWNAME", 99);
    Bytes foreign = journal_entry(kRow20, image);
    foreign[0] = 'X';
    struct Case {
        const char *name;
        Bytes journal;
    };
    const Case cases[] = {
        {"not a journal", foreign},
        {"inside the header", journal_entry(100, image)},
        {"not at a frame", journal_entry(kRow20 + 4, image)},
        {"another length", journal_entry(kRow20, Bytes(kRowSize - 2, 'x'))},
        {"beyond the data", journal_entry(208 + 3 * (8 + kRowSize), image)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("rows.jnl", c.journal);
        Bytes dat = read_file("rows.dat"), idx = read_file("rows.idx");
        isam_reorganize("rows");
        EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
        EXPECT_EQ(read_file("rows.dat"), dat);
        EXPECT_EQ(read_file("rows.idx"), idx);
        EXPECT_EQ(read_file("rows.jnl"), c.journal);
    }
}

TEST_F(JournalTest, AJournalOfAFreeFrameIsRefused) {
    isam_open(&f, "rows");
    access(0, ISAM_DELETE, access(0, ISAM_FIND, row(20, "")));
    ASSERT_EQ(isam_close(&f), ISAM_OKAY);
    write_file("rows.jnl", journal_entry(kRow20, row(20, "NEWNAME", 99)));
    isam_reorganize("rows");
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
}

// Whichever call of an update fails, a journal entry it leaves is never replaced by a
// later update, and reorganization completes the failed update from it.
TEST_F(JournalTest, AfterAFailedUpdateTheEntryStaysForReorganization) {
    const Bytes dat = read_file("rows.dat"), idx = read_file("rows.idx");
    auto update = [&](long fail) {
        write_file("rows.dat", dat);
        write_file("rows.idx", idx);
        std::remove("rows.jnl");
        isam_open(&f, "rows");
        ASSERT_EQ(isam_status, ISAM_OKAY);
        access(0, ISAM_FIND, row(20, ""));
        isam::io::fail_call(fail);
        access(0, ISAM_UPDATE, row(20, "failed", 1));
        isam::io::fail_call(0);
    };
    long start = isam::io::call_count();
    update(0);
    long calls = isam::io::call_count() - start;
    isam_close(&f);
    for (long k = 1; k <= calls; ++k) {
        SCOPED_TRACE("failing call " + std::to_string(k));
        update(k);
        if (isam_status == ISAM_OKAY) {
            isam_close(&f);
            continue;
        }
        Bytes journal = past_eod();
        bool pending = holds_entry(journal);
        access(0, ISAM_UPDATE, row(20, "later", 2));
        if (pending) {
            EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
            EXPECT_EQ(past_eod(), journal);
        }
        uint16_t closed = isam_close(&f);
        isam_open(&f, "rows");
        if (pending) {
            EXPECT_EQ(closed, ISAM_UNSPECIFIED);
            EXPECT_EQ(isam_status, ISAM_FILE_DIRTY);
        }
        if (isam_status == ISAM_FILE_DIRTY) {
            isam_reorganize("rows");
            ASSERT_EQ(isam_status, ISAM_OKAY);
            isam_open(&f, "rows");
        }
        ASSERT_EQ(isam_status, ISAM_OKAY);
        Bytes now = find(20);
        if (pending) {
            EXPECT_EQ(now, row(20, "failed", 1));
        } else {
            EXPECT_TRUE(now == row(20, "old", 20) || now == row(20, "failed", 1) ||
                        now == row(20, "later", 2));
        }
        isam_close(&f);
    }
}

// The entry that an earlier version of the library left in the data file past its eod
// ("ijn4") while it updated row 20 to `image` in place, as the format document lays it out:
// the magic, the record, the size, a checksum of those two fields, the new data and the
// old data; then the new data, then the old. Leaves it there with the header marked dirty,
// as that version did, and returns it.
Bytes pending_update_of_row20(IsamFile *, const Bytes &image) {
    Bytes dat = read_file("rows.dat");
    Bytes old(dat.begin() + kRow20 + 8, dat.begin() + kRow20 + 8 + kRowSize);
    Bytes fields(8, 0);
    put32(fields, 0, kRow20);
    put32(fields, 4, kRowSize);
    Bytes summed = fields;
    append(summed, image);
    append(summed, old);
    Bytes e{'i', 'j', 'n', '4'};
    append(e, fields);
    Bytes sum(4, 0);
    put32(sum, 0, fnv1a(summed, 0));
    append(e, sum);
    append(e, image);
    append(e, old);
    dat.resize(get32(dat, kEod));
    append(dat, e);
    put16(dat, kDirty, 0xFFFF);
    write_file("rows.dat", dat);
    return e;
}

// While an entry is pending, every name of the data file opens it dirty (a hard link, the
// pair renamed or copied after the crash), reorganization through any of them completes
// it, and only into the update it was written for, never over a record that has taken
// its frame since.
TEST_F(JournalTest, APendingEntryIsBoundToItsFileAndItsUpdate) {
    Bytes image = row(20, "NEWNAME", 99);
    ASSERT_FALSE(pending_update_of_row20(&f, image).empty());
    const Bytes dat = read_file("rows.dat"), idx = read_file("rows.idx");

    // Another record in the frame: the entry is set aside, the file left as it is.
    Bytes other = dat;
    Bytes stranger = row(77, "stranger", 7);
    std::copy(stranger.begin(), stranger.end(), other.begin() + kRow20 + 8);
    write_file("rows.dat", other);
    isam_reorganize("rows");
    EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
    EXPECT_EQ(read_file("rows.dat"), other);

    // The record as the update found it, or as it left it: completed from the entry.
    for (const Bytes &frame_data : {row(20, "old", 20), image}) {
        Bytes before = dat;
        std::copy(frame_data.begin(), frame_data.end(), before.begin() + kRow20 + 8);
        write_file("rows.dat", before);
        expect_recovered(image);
        isam_close(&f);
        ASSERT_FALSE(pending_update_of_row20(&f, image).empty());
    }

    // Through other names: each opens dirty, and each reorganizes to the update.
    struct Case {
        const char *name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"hard link", [] { fs::create_hard_link("rows.dat", "other.dat"); }},
        {"renamed", [] { fs::rename("rows.dat", "other.dat"); }},
        {"copied", [] { fs::copy_file("rows.dat", "other.dat"); }},
    };
    tear_row20(image);
    const Bytes torn = read_file("rows.dat");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write_file("rows.dat", torn);
        write_file("rows.idx", idx);
        fs::remove("other.dat");
        c.make();
        fs::copy_file("rows.idx", "other.idx", fs::copy_options::overwrite_existing);
        isam_open(&f, "other");
        EXPECT_EQ(isam_status, ISAM_FILE_DIRTY);
        isam_reorganize("other");
        ASSERT_EQ(isam_status, ISAM_OKAY);
        isam_open(&f, "other");
        ASSERT_EQ(isam_status, ISAM_OKAY);
        Bytes b = access(0, ISAM_FIND, row(20, ""));
        EXPECT_EQ(b, image);
        isam_close(&f);
    }
}

TEST_F(JournalTest, CreationDropsAJournalOfAnEarlierFile) {
    write_file("rows.jnl", journal_entry(kRow20, row(20, "NEWNAME", 99)));
    create_open();
    EXPECT_FALSE(fs::exists("rows.jnl"));
}

}  // namespace
}  // namespace isamtest
