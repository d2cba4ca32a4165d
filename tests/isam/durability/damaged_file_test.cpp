// SPDX-License-Identifier: MIT
// Reorganization of damaged data files: each is refused with status 11 and the pair of
// files is left byte for byte as it was.
#include <functional>

#include "durability_util.h"

namespace durable {
namespace {

// A sound data file: a live frame, a free one and a live one, 20, 30 and 16 bytes long.
struct Pieces {
    HeaderFields header;
    std::vector<Bytes> frames;
};

// The key descriptors come from record_def, so the header describes the same four keys that
// holds_exactly later walks. Each case changes one aspect of this baseline.
Pieces sound_file() {
    Pieces p;
    IsamDef def = record_def("x", 0, 10);
    p.header.maxrec = 10;
    p.header.dirty = 0xFFFF;
    for (int k = 0; k < def.nkeys; ++k)
        p.header.keys.push_back({0, def.keys[k].ktype, def.keys[k].koffset, def.keys[k].klen});
    p.frames = {frame_bytes(ISAM_LIVE, make_record(1, 0, 20)), frame_bytes(0, Bytes(30, 0xAB)),
                frame_bytes(ISAM_LIVE, make_record(2, 0, 16))};
    // The header takes 208 bytes and each frame adds 8 to its data: 20, 30 and 16 become 28, 38
    // and 24, so eod is 298, exactly the file's length.
    p.header.eod = 208 + 28 + 38 + 24;
    return p;
}

// Nothing is recomputed here: eod and the frame lengths go out as the pieces hold them, so a
// mismatch set by a case survives.
Bytes assemble(const Pieces &p) {
    Bytes dat = header_bytes(p.header);
    for (const Bytes &frame : p.frames)
        append(dat, frame);
    return dat;
}

// make may alter the pieces before assembling them or patch the finished bytes, and returns the
// whole data file.
struct Damage {
    const char *what;
    std::function<Bytes(Pieces &)> make;
};

const Damage kDamages[] = {
    {"no magic",
     [](Pieces &p) {
         Bytes dat = assemble(p);
         dat[0] = 'I';
         return dat;
     }},
    {"header cut short",
     [](Pieces &p) {
         Bytes dat = assemble(p);
         dat.resize(100);
         return dat;
     }},
    {"eleven keys",
     [](Pieces &p) {
         Bytes dat = assemble(p);
         put16(dat, kNkeys, 11);
         return dat;
     }},
    {"compare type 6",
     [](Pieces &p) {
         p.header.keys[1].ktype = 6;
         return assemble(p);
     }},
    {"key of length 0",
     [](Pieces &p) {
         p.header.keys[2].klen = 0;
         return assemble(p);
     }},
    {"page key of 4 bytes",
     [](Pieces &p) {
         p.header.keys[0] = {0, ISAM_KEY_PAGE, 0, 4};
         return assemble(p);
     }},
    {"entry array beyond one block",
     [](Pieces &p) {
         p.header.maxrec = 10000;
         return assemble(p);
     }},
    {"eod inside the header",
     [](Pieces &p) {
         p.header.eod = 100;
         return assemble(p);
     }},
    {"key field beyond the fixed length",
     [](Pieces &p) {
         // Key 2 covers bytes 12 and 13 and key 3 byte 14, so both lie outside a 12-byte record.
         p.header.reclen = 12;
         return assemble(p);
     }},
    {"eod past the end of the file",
     [](Pieces &p) {
         p.header.eod += 100;
         return assemble(p);
     }},
    {"frame length past the end of the file",
     [](Pieces &p) {
         // eod is raised along with the length, so the two agree and only the real end of the file
         // contradicts them.
         put32(p.frames[2], 4, 5000);
         p.header.eod = 208 + 28 + 38 + 8 + 5000;
         return assemble(p);
     }},
    {"frame length past eod",
     [](Pieces &p) {
         // The free frame starts at 236, so a length of 40 puts the next one at 284, inside the
         // last record. The 64 bytes appended keep the file longer than eod.
         put32(p.frames[1], 4, 40);
         Bytes dat = assemble(p);
         append(dat, Bytes(64, 0));
         return dat;
     }},
    {"free frame length wrapping around",
     [](Pieces &p) {
         // In 32 bits, 0xFFFFFFF8 + 8 is 0, so a walk that adds them that way would stay on this
         // frame forever.
         put32(p.frames[1], 4, 0xFFFFFFF8);
         return assemble(p);
     }},
    {"more live frames than maxrec",
     [](Pieces &p) {
         p.header.maxrec = 1;
         return assemble(p);
     }},
    {"live frame shorter than a key field",
     [](Pieces &p) {
         p.frames[2] = frame_bytes(ISAM_LIVE, Bytes(13, 0x11));
         // The last record shrinks from 16 to 13 bytes; lowering eod to 295 keeps the frames
         // tiling the file.
         p.header.eod -= 3;
         return assemble(p);
     }},
    {"fixed-length file with a frame of another length",
     [](Pieces &p) {
         p.header.reclen = 20;
         return assemble(p);
     }},
};

using DamagedFileTest = TempDirTest;

TEST_F(DamagedFileTest, IsRefusedAndLeftAsItWas) {
    const Bytes idx = {'o', 'l', 'd', ' ', 'i', 'n', 'd', 'e', 'x'};
    for (const Damage &d : kDamages) {
        SCOPED_TRACE(d.what);
        // Built anew for each case, because make changes the pieces.
        Pieces p = sound_file();
        Bytes dat = d.make(p);
        write_file("bad.dat", dat);
        write_file("bad.idx", idx);
        isam_reorganize("bad");
        EXPECT_EQ(isam_status, ISAM_UNSPECIFIED);
        EXPECT_EQ(read_file("bad.dat"), dat);
        EXPECT_EQ(read_file("bad.idx"), idx);
        if (std::string(d.what) == "no magic") {
            // file_size throws when the file is missing, so isam.tmp must exist and be empty. This
            // case comes first in the table, so no earlier one can have filled it.
            EXPECT_EQ(fs::file_size("isam.tmp"), 0u);
        }
    }
}

// The sound file itself is accepted: the refusals above come from the damage alone.
TEST_F(DamagedFileTest, SoundFileIsAccepted) {
    write_file("bad.dat", assemble(sound_file()));
    // With an empty index, the key order checked below has to come from the data file.
    write_file("bad.idx", Bytes{});
    isam_reorganize("bad");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    IsamFile f{};
    isam_open(&f, "bad");
    ASSERT_EQ(isam_status, ISAM_OKAY);
    EXPECT_TRUE(holds_exactly(&f, {make_record(1, 0, 20), make_record(2, 0, 16)}));
    EXPECT_EQ(isam_close(&f), ISAM_OKAY);
}

}  // namespace
}  // namespace durable
