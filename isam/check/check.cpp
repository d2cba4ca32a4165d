// SPDX-License-Identifier: MIT
// The read-only checker of record files. It reads through the library's file seam with
// files opened for reading only, and trusts no field: every length and offset taken from
// a file is tested against the file's real length before it is used.
#include "isam/check/check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "isam/coding.h"
#include "isam/compare.h"
#include "isam/format.h"
#include "isam/handle.h"
#include "isam/header.h"
#include "isam/io.h"
#include "isam/journal.h"
#include "isam/locks.h"
#include "isam/log.h"
#include "isam/names.h"
#include "isam/search.h"
#include "isam/view.h"

namespace isam::check {
namespace {

// Checks a record file against its own header and gathers what is wrong as text in a Report.
// open_files fills a Files in a fixed order: lock and header first, then the log's changes, the
// journal's verdict and the index. check runs on that Files, and one walk of the frames, made
// before the frame, free list and index checks, supplies the frame list they share. find_frame
// searches that list by offset, so it must stay in file order. set_journal_aside works apart from
// this path, under an exclusive lock and with the data file open for writing.
std::string num(uint64_t v) {
    return std::to_string(v);
}

// Beyond eod only frames like those the library writes are taken: a live one, or a free
// one whose link points into the data file, of a length a record may have. Zeros are the
// room a writer reserved past its last frame, never a frame.
bool plausible(const Files &files, const Frame &f) {
    const IsamFile &h = files.header;
    // In a file with reclen 0, a head of zeros would pass the tests below as an empty frame, and
    // the walk would go on through the reserved room.
    if (f.link == 0 && f.datalen == 0) return false;
    bool link_ok =
        f.live() || f.link == 0 || (f.link >= ISAM_HEADER_SIZE && f.link < files.data_size);
    // A reclen of 0 puts no fixed length on records, so then only the limit applies.
    bool length_ok = f.datalen < isam::kRecordLimit && (h.reclen == 0 || f.datalen == h.reclen);
    return link_ok && length_ok && f.end() <= files.data_size;
}

// Frame offsets are 32-bit: nothing starts past UINT32_MAX, however long the file.
constexpr uint64_t kLastStart = UINT32_MAX;

void walk_beyond(const Files &files, FrameWalk &w) {
    Frame f;
    // The order of the tests matters: the head must lie within the file before it is read, and f
    // is judged only after a successful read. w.end has 64 bits, so adding the head size cannot
    // wrap.
    while (w.end <= kLastStart && w.end + isam::kFrameHead <= files.data_size &&
           read_frame_head(files.data, w.end, &f) && plausible(files, f)) {
        w.frames.push_back(f);
        w.end = f.end();
    }
}

// The state of one check: the files, their header and the report being filled.
struct Checker {
    // Both references point into the caller's Files, which must outlive the Checker.
    const Files &files;
    const IsamFile &h;
    Report r;
};

bool walk_complete(const Checker &c) {
    // Means something only after run has stored the walk, since stop is empty before that too. The
    // checks ask it before they call something absent: a frame not in the list may just lie past
    // the point where the walk broke off.
    return c.r.walk.stop.empty();
}

void add(Checker &c, std::string problem) {
    // Counts past the cap as well: 1200 problems leave 1000 texts and a count of 1200.
    ++c.r.problem_count;
    if (c.r.problems.size() < kProblemCap) c.r.problems.push_back(std::move(problem));
}

void check_header(Checker &c) {
    header_rules(c.h, [&c](std::string problem) { add(c, std::move(problem)); });
    // An eod below the file's length is no problem, since room may be reserved past the last
    // frame.
    if (c.h.eod > c.files.data_size) {
        add(c, "eod " + num(c.h.eod) + " lies past the end of the data file (" +
                   num(c.files.data_size) + " bytes)");
    }
}

void check_frames(Checker &c) {
    // keys_fit is asked only when the header's key fields have passed their own rules.
    bool keys_sound = header_is_sound(&c.h);
    for (const Frame &f : c.r.walk.frames) {
        std::string where = "frame at " + num(f.offset) + ": ";
        if (f.datalen >= isam::kRecordLimit) {
            add(c,
                where + "datalen " + num(f.datalen) + " is not below " + num(isam::kRecordLimit));
        }
        // A free frame holds no record, so the reclen and key tests below do not apply to it. Its
        // length limit was tested above.
        if (!f.live()) {
            ++c.r.free_frames;
            c.r.free_bytes += isam::kFrameHead + uint64_t{f.datalen};
            continue;
        }
        ++c.r.live_frames;
        if (c.h.reclen != 0 && f.datalen != c.h.reclen) {
            add(c, where + "record of " + num(f.datalen) + " bytes, reclen is " + num(c.h.reclen));
        }
        // check_entry relies on this report: it skips such a record without a word.
        if (keys_sound && !keys_fit(&c.h, f.datalen)) {
            add(c, where + "record of " + num(f.datalen) + " bytes is too short for its keys");
        }
    }
}

// Follows the links from freehead until a 0, marking each frame by its index in the walk. With
// freehead 400 and links 400 -> 300 -> 400, the third step finds 400 marked and reports the cycle.
// The first problem ends the check, as the links after it lead nowhere certain.
void check_free_list(Checker &c) {
    const std::vector<Frame> &frames = c.r.walk.frames;
    std::vector<bool> on_list(frames.size(), false);
    uint32_t at = c.h.freehead;
    std::string from = "freehead";
    // Each step marks a frame not marked before, so the walk ends within frames.size() steps.
    while (at != 0) {
        const Frame *found = find_frame(frames, at);
        std::string step = "free list (" + from + " -> " + num(at) + "): ";
        if (!found) {
            // An offset outside the frame area is wrong however far the walk got. Inside it, the
            // blame needs a walk that covered the place: if the walk broke off at 5000 and eod is
            // 9000, a link to 4100 that starts no frame is reported, but one to 6000 is not.
            if (at < ISAM_HEADER_SIZE || at >= c.h.eod) {
                add(c, step + "leaves the frames between 208 and eod " + num(c.h.eod));
            } else if (walk_complete(c) || at < c.r.walk.end) {
                add(c, step + "not the start of a frame");
            }
            return;
        }
        auto i = static_cast<size_t>(found - frames.data());
        if (frames[i].live()) return add(c, step + "reaches the live frame at " + num(at));
        if (on_list[i]) return add(c, step + "has a cycle back to the frame at " + num(at));
        on_list[i] = true;
        from = "frame " + num(at);
        at = frames[i].link;
    }
    // Reached only when the list ended in 0, so a broken list does not also report every free
    // frame behind the break.
    if (!walk_complete(c)) return;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (!frames[i].live() && !on_list[i]) {
            add(c, "free frame at " + num(frames[i].offset) + " is not on the free list");
        }
    }
}

void check_entry(Checker &c, int k, uint16_t i, const uint8_t *entry,
                 std::vector<uint16_t> &entries) {
    const IsamKey &key = c.h.keys[k];
    // An entry is klen key bytes followed by the record's offset: with klen 10, the offset starts
    // at byte 10.
    uint32_t record = decode_fixed32(entry + key.klen);
    std::string where = "key " + num(k) + " entry " + num(i) + " (record " + num(record) + "): ";
    const Frame *found = find_frame(c.r.walk.frames, record);
    if (!found) {
        // Past a broken frame the frames are unknown; the break is reported already.
        if (walk_complete(c) || record < c.r.walk.end) add(c, where + "not the start of a frame");
        return;
    }
    const Frame &frame = *found;
    auto f = static_cast<size_t>(found - c.r.walk.frames.data());
    if (!frame.live()) return add(c, where + "points into a free frame");
    // Reports only when the count becomes 2, so a record with five entries gives one problem.
    // check_key later looks for the counts still at 0.
    if (++entries[f] == 2) add(c, where + "a second entry for the same record");
    std::vector<uint8_t> bytes;
    // read_data tests a frame in the file against the file's end, not the frame's, so without this
    // test the compare could run on bytes of the next frame.
    if (uint32_t{key.koffset} + key.klen > frame.datalen) return;  // reported with the frame
    // An update keeps the entry of a key whose field still compares equal (letter case of
    // a text key, any bytes of a key without order), so its bytes may be the old ones.
    if (read_data(c.files, record, key.koffset, key.klen, bytes) &&
        compare_of(key)(bytes.data(), entry, key.klen) != 0) {
        add(c, where + "key bytes differ from the record's own");
    }
}

// The header is sound here, so one key's entries fit in 65535 bytes.
void check_key(Checker &c, int k, uint64_t start) {
    const IsamKey &key = c.h.keys[k];
    uint32_t size = entry_size(key);
    // Tested before subtracting, as the unsigned difference would wrap to a huge number when the
    // index ends before this key.
    uint64_t available = c.files.index_size > start ? c.files.index_size - start : 0;
    // Takes only whole entries that the file holds: with nrec 100, entries of 14 bytes and 700
    // bytes left, n is 50. check_index has already reported the wrong length.
    auto n = static_cast<uint16_t>(std::min<uint64_t>(c.h.nrec, available / size));
    std::vector<uint8_t> block(size_t{n} * size);
    // A failed read adds no problem here; run picks it up from the file's error state as io_error.
    if (n > 0 && !io::read_exact(c.files.index, start, block.data(), block.size())) return;
    std::vector<uint16_t> entries(c.r.walk.frames.size(), 0);
    isam::Compare compare = compare_of(key);
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t *e = block.data() + size_t{i} * size;
        // Only a descending pair is a problem; equal neighbours pass.
        if (i > 0 && compare(e - size, e, key.klen) > 0) {
            add(c, "key " + num(k) + ": entries " + num(i - 1) + " and " + num(i) +
                       " are out of order");
        }
        check_entry(c, k, i, e, entries);
    }
    if (!walk_complete(c)) return;
    for (size_t f = 0; f < entries.size(); ++f) {
        // When n was cut short, live records whose entries lay in the lost part are reported here
        // too.
        if (c.r.walk.frames[f].live() && entries[f] == 0) {
            add(c, "key " + num(k) + ": the record at " + num(c.r.walk.frames[f].offset) +
                       " has no entry");
        }
    }
}

void check_index(Checker &c) {
    // checked_index stays false on this path, which tells a missing index from one that was looked
    // at.
    if (!c.files.index) return add(c, "index file " + c.files.index_name + " is missing");
    c.r.checked_index = true;
    // The keys' entries fill the file with nothing between them: for nrec 100 and klen 10 and 4,
    // with offsets of 4 bytes, 100 x 14 + 100 x 8 = 2200 bytes.
    uint64_t expected = 0;
    for (int k = 0; k < c.h.nkeys; ++k)
        expected += uint64_t{c.h.nrec} * entry_size(c.h.keys[k]);
    if (c.files.index_size != expected) {
        add(c, "index file has " + num(c.files.index_size) + " bytes, expected " + num(expected) +
                   " (nrec x (klen + " + num(kEntryOffsetSize) + ") for every key)");
    }
    uint64_t start = 0;
    for (int k = 0; k < c.h.nkeys; ++k) {
        check_key(c, k, start);
        // Moves on by nrec entries, not by the number check_key could read, so each key is looked
        // for at its proper place even in a file of the wrong length.
        start += uint64_t{c.h.nrec} * entry_size(c.h.keys[k]);
    }
}

// Says what reorganization, which isamtool compact runs, will do with the journal.
void check_journal(Checker &c) {
    const std::string &name = c.files.journal_name;
    switch (c.files.journal) {
        case JournalVerdict::none:
            return;
        case JournalVerdict::incomplete:
            return add(c, "update journal " + name +
                              " holds an incomplete entry, of an update that never touched its "
                              "record: compact drops it");
        case JournalVerdict::complete:
            return add(c, "update journal " + name +
                              " holds an entry: an update may be half written; compact "
                              "completes it");
        case JournalVerdict::unusable:
            // The other verdicts return from the switch, so the message below is for this one
            // alone.
            break;
    }
    add(c, "update journal " + name +
               " cannot be used (not a journal this library wrote, or it names no live record of "
               "its length): compact refuses it; compact --drop-journal moves it aside to " +
               c.files.journal_aside + " and compacts");
}

Report run(Checker &c) {
    if (c.h.dirty != 0) {
        add(c, "file is dirty (dirty = " + num(c.h.dirty) +
                   "): the index file may lag behind the frames; compact rebuilds it");
    } else if (c.files.dirty) {
        add(c,
            "file is dirty (its log holds changes of a writer that ended before its "
            "checkpoint): the index file lags behind the frames; compact rebuilds it");
    }
    check_journal(c);
    check_header(c);
    c.r.walk = walk_frames(c.files, std::max<uint32_t>(c.h.eod, ISAM_HEADER_SIZE));
    if (!walk_complete(c)) add(c, c.r.walk.stop);
    check_frames(c);
    check_free_list(c);
    // A dirty file's counts and index file may lag behind the frames.
    if (!c.files.dirty && walk_complete(c) && c.r.live_frames != c.h.nrec) {
        add(c, "nrec is " + num(c.h.nrec) + " but " + num(c.r.live_frames) + " frames are live");
    }
    if (!c.files.dirty && header_is_sound(&c.h)) check_index(c);
    c.r.io_error = io::error(c.files.data) || (c.files.index && io::error(c.files.index));
    return std::move(c.r);
}

// After read_header failed on a file of a header's length at least: true when the header
// could not be read (a failed read, or the file shortened meanwhile), false when it was
// read but lacks the magic.
bool header_unread(Files &files) {
    uint64_t size = 0;
    return io::error(files.data) || !io::length(files.data, &size) || size < ISAM_HEADER_SIZE;
}

// Why open_locked could not open a file, in words.
const char *opened_text(Opened how) {
    // Callers deal with in_use and moved before they ask for a text, so those two do not reach the
    // default.
    switch (how) {
        case Opened::missing:
            return "no such file";
        case Opened::refused:
            return "not a regular file, or not allowed";
        default:
            return "the system refused it";
    }
}

// Indexed by ktype, so the order must match the key type numbers, ending at ISAM_KEY_PAGE.
const char *const kTypeNames[] = {"signed", "unsigned", "none", "nocase", "bytes", "page"};

}  // namespace

namespace {

// Reads the log that the header of a dirty file names into `files.changes`, as
// reorganization replays it.
void read_changes(Files &files, const LogPlace &log) {
    // A reference, so each record overwrites the counts in files.header itself. This must run
    // after read_header, which fills them from the file, and before anything that relies on eod or
    // nrec.
    IsamFile &h = files.header;
    files.logged = read_log(files.data, log.at, log.salt, [&](const LogRecord &r) {
        files.changes.apply(r.offset, r.bytes, r.size);
        h.nrec = r.after.nrec;
        h.freehead = r.after.freehead;
        h.eod = r.after.eod;
    });
}

// `read` held while the guard lives, as a handle holds it while it opens the file: no
// checkpoint is half way meanwhile.
class ReadGuard {
   public:
    explicit ReadGuard(io::File *data) : data_(data) {
        io::Deadline deadline(locks::kCheckpointWaitMs);
        got_ = locks::enter_read(data_, deadline);
    }
    ~ReadGuard() {
        if (got_ == locks::Got::ok) locks::leave_read(data_);
    }
    ReadGuard(const ReadGuard &) = delete;
    ReadGuard &operator=(const ReadGuard &) = delete;
    locks::Got got() const { return got_; }

   private:
    io::File *data_;
    locks::Got got_;
};

}  // namespace

// Also closes what a failed open_files left open, since its early returns do not close anything.
Files::~Files() {
    io::close(data);
    io::close(index);
}

bool open_files(const std::string &base, Files &files, std::string &why) {
    files.data_name = base + ".dat";
    Opened how = Opened::failed;
    io::Folder here;
    std::string data_path = io::host_name(here, files.data_name.c_str());
    files.data = data_path.empty() ? nullptr
                                   : open_locked(here, data_path, io::Mode::read, Hold::open, &how);
    if (how == Opened::in_use) {
        files.in_use = true;
        why = base + " is in use by another program, which creates or reorganizes it";
        return false;
    }
    if (!files.data) {
        why = "cannot open " + files.data_name + ": " + opened_text(how);
        return false;
    }
    files.index_name = io::sibling(files.data, "idx");
    files.journal_name = journal_name(files.data);
    files.journal_aside = files.journal_name + ".bad";
    // Measured afresh: opening may have waited for a creation or a reorganization.
    if (!io::length(files.data, &files.data_size)) {
        why = "cannot read " + files.data_name;
        return false;
    }
    if (files.data_size < ISAM_HEADER_SIZE) {
        why = files.data_name + " is shorter than a header (" + num(files.data_size) + " bytes)";
        return false;
    }
    ReadGuard reading(files.data);
    if (reading.got() != locks::Got::ok) {
        files.in_use = reading.got() == locks::Got::busy;
        why = files.in_use ? base + " is in use by another program, whose checkpoint did not end"
                           : "cannot read " + files.data_name;
        return false;
    }
    LogPlace log;
    if (!io::read_exact(files.data, 0, files.header_image, ISAM_HEADER_SIZE) ||
        !read_header(files.data, &files.header, &log)) {
        why = header_unread(files)
                  ? "cannot read " + files.data_name
                  : files.data_name + " is not a record file: it does not begin with \"isam\"";
        return false;
    }
    // A live writer's log is not yet part of the file, which stands as the last checkpoint
    // left it. A log that no live writer holds and that has records is a dead writer's: the
    // file is dirty, as one whose checkpoint was cut off, and read through its log.
    uint16_t log_state =
        files.header.dirty == 0 ? log_status(files.data, files.header, log) : ISAM_OKAY;
    if (log_state == ISAM_UNSPECIFIED) {
        why = "cannot read " + files.data_name;
        return false;
    }
    files.dirty = files.header.dirty != 0 || log_state == ISAM_FILE_DIRTY;
    if (files.dirty && names_log(files.header, log)) read_changes(files, log);
    JournalEntry entry;
    files.journal =
        files.logged > 0 ? JournalVerdict::none : judge_journal(files.data, files.header, &entry);
    if (files.journal == JournalVerdict::complete) {
        files.journal_record = entry.record;
        files.journal_data.assign(entry.data, entry.data + entry.size);
    }
    if (entry.in_data_file)
        files.journal_name = "in " + files.data_name + " (past its end of data)";
    files.index =
        files.index_name.empty() ? nullptr : io::open(here, files.index_name, io::Mode::read);
    if (files.index) files.index_size = io::kept_length(files.index);  // just opened
    return true;
}

bool checkpointed_since(const Files &files) {
    uint8_t now[ISAM_HEADER_SIZE];
    if (!files.data || !io::read_exact(files.data, 0, now, sizeof now)) return false;
    const uint8_t *was = files.header_image;
    return std::memcmp(now + header_at::reclen, was + header_at::reclen,
                       header_at::keys - header_at::reclen) != 0 ||
           std::memcmp(now + kGenerationAt, was + kGenerationAt, 4) != 0;
}

const Frame *find_frame(const std::vector<Frame> &frames, uint32_t offset) {
    // Finds the first frame not before the offset, then requires an exact match. With frames at
    // 208, 260 and 340, asking for 260 gives the second; asking for 300 lands on 340 and gives
    // null.
    auto it = std::lower_bound(frames.begin(), frames.end(), offset,
                               [](const Frame &f, uint32_t o) { return f.offset < o; });
    if (it == frames.end() || it->offset != offset) return nullptr;
    return &*it;
}

FrameWalk walk_frames(const Files &files, uint64_t limit, bool salvage) {
    FrameWalk w;
    limit = std::min(limit, kLastStart);
    // Heads are read through the pending changes, so a dirty file's frames are seen as its log
    // left them.
    auto read_head = [&files](uint64_t offset, FrameHead *out) {
        return files.changes.read_head(files.data, offset, out);
    };
    Walk walk = isam::walk_frames(read_head, files.data_size, limit, [&w](const Frame &f) {
        w.frames.push_back(f);
        return true;
    });
    w.end = walk.at;
    std::string where = "frame at " + num(walk.at) + ": ";
    switch (walk.end) {
        case WalkEnd::done:
        case WalkEnd::stopped:
            break;
        case WalkEnd::cut:
            w.stop = where + "its head lies past the end of the data file (" +
                     num(files.data_size) + " bytes)";
            break;
        case WalkEnd::unreadable:
            w.stop = where + "cannot be read";
            break;
        case WalkEnd::past_end:
            w.stop =
                where + "runs past eod " + num(limit) + " (ends at " + num(walk.head.end()) + ")";
            break;
        case WalkEnd::past_file:
            w.stop =
                where + "runs past the end of the data file (ends at " + num(walk.head.end()) + ")";
            break;
    }
    // Past a broken frame the start of the next is unknown, so salvage goes on only from a walk
    // that ended without a reason to stop.
    if (salvage && w.stop.empty()) walk_beyond(files, w);
    return w;
}

bool in_use(const std::string &base) {
    io::Folder here;
    std::string data_path = io::host_name(here, (base + ".dat").c_str());
    io::Owned data(data_path.empty() ? nullptr : io::open(here, data_path, io::Mode::read));
    // A file that cannot be opened counts as not in use.
    return data && io::locked_by_other(data.get());
}

bool set_journal_aside(const std::string &base, bool &moved, std::string &why) {
    moved = false;
    std::string data_name = base + ".dat";
    // Only with every other handle kept out is a journal surely nobody's.
    Opened how = Opened::failed;
    io::Folder here;
    std::string data_path = io::host_name(here, data_name.c_str());
    io::Owned data(data_path.empty()
                       ? nullptr
                       : open_locked(here, data_path, io::Mode::read_write, Hold::alone, &how));
    if (!data && how != Opened::in_use) {
        why = "cannot open " + data_name + ": " + opened_text(how);
        return false;
    }
    bool ok = data.get() != nullptr;
    if (!ok) why = base + " is in use by another program";
    IsamFile header{};
    // Without a whole header the end of the data is unknown: nothing is cut.
    bool whole = ok && read_header(data.get(), &header) && header.eod >= ISAM_HEADER_SIZE;
    std::string journal = ok ? journal_name(data.get()) : std::string();
    std::string aside = journal + ".bad";
    JournalEntry entry;
    if (whole && !journal.empty() &&
        judge_journal(data.get(), header, &entry) == JournalVerdict::unusable) {
        ok = io::entry(here, aside) == io::Entry::missing;
        if (!ok) why = aside + " exists; move it away first";
        // An entry in the data file goes to a file of that name, and the data file is cut
        // back to its end of data.
        moved = ok && (entry.in_data_file ? set_entry_aside(data.get(), header, aside)
                                          : io::rename(here, journal, aside));
        if (ok && !moved) why = "cannot move the journal of " + base + " aside";
        ok = moved;
    }
    return ok;
}

std::vector<std::string> definition_problems(const IsamDef &def) {
    // Uses the same rules that check_header applies to a file's header, so a definition that
    // passes here would pass there.
    return header_problems(new_header(def));
}

std::vector<std::string> header_problems(const IsamFile &h) {
    std::vector<std::string> problems;
    header_rules(h, [&problems](std::string p) { problems.push_back(std::move(p)); });
    return problems;
}

Report check(const Files &files) {
    Checker c{files, files.header, {}};
    return run(c);
}

bool read_data(const Files &files, uint32_t offset, uint32_t at, uint32_t length,
               std::vector<uint8_t> &out) {
    // Summed in 64 bits, as an offset near UINT32_MAX plus the head would wrap in 32.
    uint64_t from = uint64_t{offset} + isam::kFrameHead + at;
    uint32_t held = 0;
    // Data held in the log's changes replaces the file's, and its own length is then the bound:
    // with 40 bytes held, 8 bytes at 36 would end at 44 and are refused.
    if (const uint8_t *changed = files.changes.held_data(offset, &held)) {
        if (uint64_t{at} + length > held) return false;
        out.assign(changed + at, changed + at + length);
        return true;
    }
    if (from + length > files.data_size) return false;
    out.resize(length);
    return length == 0 || io::read_exact(files.data, from, out.data(), length);
}

std::vector<uint32_t> key_order(const Files &files, int k) {
    const IsamFile &h = files.header;
    std::vector<uint32_t> order;
    // nkeys is also held to ISAM_MAX_KEYS, because this can run on a header that no rule has
    // tested, and h.keys must not be read past its end.
    if (k < 0 || k >= std::min<int>(h.nkeys, ISAM_MAX_KEYS) || !files.index) return order;
    uint64_t start = 0;
    for (int j = 0; j < k; ++j)
        start += uint64_t{h.nrec} * entry_size(h.keys[j]);
    uint32_t size = entry_size(h.keys[k]);
    uint8_t bytes[kEntryOffsetSize];
    // Starts at the offset field of the key's first entry and steps one entry at a time. For nrec
    // 100, klen 10 and 4 and 4-byte offsets, key 1 starts at 1400 and its offsets lie at 1404,
    // 1412 and so on.
    for (uint64_t at = start + h.keys[k].klen;
         order.size() < h.nrec && at + sizeof bytes <= files.index_size; at += size) {
        // A failed read ends the list, and the offsets found so far are still returned.
        if (!io::read_exact(files.index, at, bytes, sizeof bytes)) break;
        order.push_back(decode_fixed32(bytes));
    }
    return order;
}

const char *type_name(uint16_t ktype) {
    return ktype <= ISAM_KEY_PAGE ? kTypeNames[ktype] : nullptr;
}

int type_of(const std::string &name) {
    for (int t = 0; t <= ISAM_KEY_PAGE; ++t) {
        // The match is exact, letter case included.
        if (name == kTypeNames[t]) return t;
    }
    return -1;
}

}  // namespace isam::check
