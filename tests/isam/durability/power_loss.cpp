// SPDX-License-Identifier: MIT
// The power-loss simulator: recording through the seam's observer, the walk over the crash
// points, the states a power loss may leave, and writing them into folders.
#include "power_loss.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace power_loss {

namespace fs = std::filesystem;
using Kind = isam::io::Event::Kind;

namespace {

// The error code is errno as it stands on entry, so what the last failed call left there becomes
// the reason in the message.
void fail(const std::string &what) {
    throw std::system_error(errno, std::generic_category(), what);
}

std::string read_all(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts `data` at `offset` of `file`, growing it with zeros where it ends before.
void put(std::string &file, uint64_t offset, const char *data, size_t size) {
    // Only grows: a piece that ends inside the file leaves the bytes after it alone. Ten bytes at
    // offset 20 of a 5-byte file give 30 bytes, with zeros from 5 to 19.
    if (file.size() < offset + size) file.resize(offset + size, '\0');
    std::memcpy(file.data() + offset, data, size);
}

// One run of FNV-1a. `h` is the hash so far, so calls chain over several pieces as if they were
// one.
uint64_t fnv(uint64_t h, const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// A number from 0 to n - 1.
size_t below(std::mt19937_64 &rng, size_t n) {
    // The test for 0 avoids a remainder by zero; no number is drawn from `rng` then.
    return n == 0 ? 0 : static_cast<size_t>(rng() % n);
}

// True with probability `p` (in percent).
bool chance(std::mt19937_64 &rng, unsigned p) {
    return rng() % 100 < p;
}

const char *kind_name(Kind k) {
    switch (k) {
        case Kind::write:
            return "write";
        case Kind::truncate:
            return "truncate";
        case Kind::sync:
            return "sync";
        case Kind::open:
            return "open";
        case Kind::link:
            return "link";
        case Kind::rename:
            return "rename";
        case Kind::remove:
            return "remove";
        case Kind::folder_sync:
            return "folder sync";
    }
    return "?";
}

}  // namespace

// Both maps are walked in key order, so equal states hash alike however they were built. `torn`
// and `how` stay out: states with one digest may still differ in them.
uint64_t State::digest() const {
    uint64_t h = 14695981039346656037ull;
    for (const auto &[name, inode] : names) {
        // The extra byte is the string's closing zero, which marks where the name ends.
        h = fnv(h, name.data(), name.size() + 1);
        h = fnv(h, &inode, sizeof inode);
    }
    for (const auto &[inode, bytes] : contents) {
        // The size goes in ahead of the bytes, so the hash tells where one file's contents stop
        // and the next entry starts.
        uint64_t size = bytes.size();
        h = fnv(h, &inode, sizeof inode);
        h = fnv(h, &size, sizeof size);
        h = fnv(h, bytes.data(), bytes.size());
    }
    return h;
}

// --- the states of a crash point ---

State Crash::build(const std::function<size_t(const Change &)> &keep, size_t names) const {
    State s;
    s.names = *durable_names_;
    // Name changes are kept as a prefix, in order, on top of the durable names; a count beyond the
    // list just keeps them all.
    for (size_t i = 0; i < names && i < name_changes_->size(); ++i) {
        const NameChange &c = (*name_changes_)[i];
        switch (c.kind) {
            case Kind::open:
            case Kind::link:
                s.names[c.name] = c.inode;
                break;
            case Kind::rename:
                if (auto it = s.names.find(c.name); it != s.names.end()) {
                    Inode moved = it->second;
                    // The inode is copied first because erasing ends the iterator, and the old
                    // name goes before the new one is set, so a rename onto itself keeps the name.
                    s.names.erase(it);
                    s.names[c.to] = moved;
                }
                break;
            case Kind::remove:
                s.names.erase(c.name);
                break;
            default:
                break;
        }
    }
    // Contents are built only for inodes that a surviving name leads to. Changes of nameless files
    // are never offered to `keep`.
    for (const auto &[name, inode] : s.names) {
        // A file with two names is built once. A second pass would ask `keep` again, and a random
        // choice could then give the same inode other bytes.
        if (s.contents.count(inode)) continue;
        auto durable = durable_->find(inode);
        std::string file = durable == durable_->end() ? std::string() : durable->second;
        if (auto changes = pending_->find(inode); changes != pending_->end()) {
            for (const Change &c : changes->second) {
                size_t kept = keep(c);
                // A lost piece does not lengthen the file either. If a later piece past the end is
                // kept, the gap reads as zeros.
                if (kept == 0) continue;
                if (c.truncation) {
                    // For a truncation `offset` is the new length, which may also extend the file
                    // with zeros.
                    file.resize(c.offset, '\0');
                    continue;
                }
                if (kept < c.data.size()) {
                    // Torn: the new bytes up to the tear, then what the sector held.
                    s.torn.insert(inode);
                    // A torn piece past the old end still gets its full length. With 30 of 100
                    // bytes kept in an empty file, the file is 100 bytes long and the last 70 are
                    // zeros.
                    if (file.size() < c.offset + c.data.size()) {
                        file.resize(c.offset + c.data.size(), '\0');
                    }
                }
                put(file, c.offset, c.data.data(), kept);
            }
        }
        s.contents[inode] = std::move(file);
    }
    return s;
}

State Crash::none() const {
    State s = build([](const Change &) { return size_t{0}; }, 0);
    s.how = "none kept";
    return s;
}

State Crash::all() const {
    // A truncation carries no data, so its size would be 0 and read as lost; 1 stands for kept.
    State s = build([](const Change &c) { return c.truncation ? size_t{1} : c.data.size(); },
                    name_changes_->size());
    s.how = "all kept";
    return s;
}

State Crash::random(std::mt19937_64 &rng) const {
    // The first event that may be undone.
    size_t first = point_;
    // Lists here are never empty, since a sync erases the whole entry, and their front is the
    // oldest change. With the oldest at event 4 and `point_` 9, the cut chosen below falls between
    // 4, where nothing is sure to be kept, and 9, where everything is.
    for (const auto &[inode, changes] : *pending_)
        first = std::min(first, changes.front().event);
    if (!name_changes_->empty()) first = std::min(first, name_changes_->front().event);

    static const unsigned kTears[] = {0, 5, 30};
    // One tear rate holds for the whole state, and about a third of the states have no tears at
    // all.
    unsigned tear = kTears[below(rng, 3)];
    std::ostringstream how;
    size_t names;
    std::function<bool(const Change &)> reached;  // the disk, torn or whole
    if (chance(rng, 50)) {
        // Each sector on its own, all with the same odds.
        unsigned p = static_cast<unsigned>(below(rng, 101));
        // From 0 to all of the name changes, drawn apart from the file odds, so names and contents
        // may survive to different points.
        names = below(rng, name_changes_->size() + 1);
        how << "each sector kept with " << p << "%";
        reached = [&rng, p](const Change &) { return chance(rng, p); };
    } else {
        // Everything up to a cut reached the disk; of the rest, a few sectors did.
        size_t cut = first + below(rng, point_ - first + 1);
        // Half of the time nothing after the cut leaks through; otherwise the odds are 0 to 29
        // percent for each later change.
        unsigned leak = chance(rng, 50) ? 0 : static_cast<unsigned>(below(rng, 30));
        names = 0;
        // Names stop at the same cut as the files but never leak past it, since only a prefix of
        // them may survive.
        while (names < name_changes_->size() && (*name_changes_)[names].event < cut)
            ++names;
        how << "kept up to event " << cut << ", later sectors with " << leak << "%";
        reached = [&rng, cut, leak](const Change &c) { return c.event < cut || chance(rng, leak); };
    }
    State s = build(
        [&](const Change &c) -> size_t {
            if (!reached(c)) return 0;
            if (c.truncation) return 1;
            // A tear keeps at least one byte and loses at least one: 1 to 511 of a full sector. A
            // single byte cannot tear.
            if (c.data.size() > 1 && chance(rng, tear)) return 1 + below(rng, c.data.size() - 1);
            return c.data.size();
        },
        names);
    how << ", torn " << tear << "%, " << names << " of " << name_changes_->size()
        << " name changes";
    s.how = how.str();
    return s;
}

std::vector<State> sample(const Crash &crash, size_t count, std::mt19937_64 &rng) {
    std::vector<State> states;
    states.push_back(crash.none());
    // With nothing pending one state is returned, whatever `count` says. Otherwise there are at
    // least two, even for a smaller `count`.
    if (crash.settled()) return states;  // every choice gives the same state
    states.push_back(crash.all());
    while (states.size() < count)
        states.push_back(crash.random(rng));
    return states;
}

// --- recording ---

Recorder::Recorder(fs::path keep) : keep_(std::move(keep)) {
    fs::create_directory(keep_);
    for (const auto &entry : fs::directory_iterator(".")) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        std::string name = entry.path().filename().string();
        struct stat st {};
        if (::stat(name.c_str(), &st) != 0) fail("stat " + name);
        Inode inode = st.st_ino;
        start_names_[name] = inode;
        start_contents_[inode] = read_all(name);
        // A second name of the same inode must not link again: the keeper's name exists already
        // and the call would fail.
        if (!kept_.count(inode)) {
            if (::link(name.c_str(), keeper(inode).c_str()) != 0) fail("link " + name);
            kept_.insert(inode);
        }
    }
    // Observing starts after the snapshot, so the events apply on top of it. The observer holds
    // `this`, which is why the destructor has to stop it.
    isam::io::observe([this](const isam::io::Event &e) { record(e); });
    recording_ = true;
}

Recorder::~Recorder() {
    stop();
}

void Recorder::stop() {
    // Only a running recorder clears the observer, so a second stop leaves alone one that was set
    // in between.
    if (recording_) isam::io::observe({});
    recording_ = false;
}

fs::path Recorder::keeper(Inode inode) const {
    return keep_ / std::to_string(inode);
}

void Recorder::record(const isam::io::Event &e) {
    // An event's index in this list is its number in the changes and crash points.
    events_.push_back(e);
    // A new file is kept alive from its birth: its contents may matter after its names
    // are gone, and its inode must not come back for another file.
    if (e.kind == Kind::open && !kept_.count(e.inode) &&
        ::link(e.name.c_str(), keeper(e.inode).c_str()) == 0) {
        kept_.insert(e.inode);
    }
}

std::string Recorder::describe(size_t i) const {
    // At the last crash point there is no next event, and callers may still ask for it.
    if (i >= events_.size()) return "(no event)";
    const isam::io::Event &e = events_[i];
    std::ostringstream out;
    out << "event " << i << ": " << kind_name(e.kind);
    switch (e.kind) {
        case Kind::write:
            out << " of " << e.data.size() << " bytes at " << e.offset << " of inode " << e.inode;
            break;
        case Kind::truncate:
            out << " of inode " << e.inode << " to " << e.offset;
            break;
        case Kind::sync:
            out << " of inode " << e.inode;
            break;
        case Kind::open:
        case Kind::link:
            out << " " << e.name << " (inode " << e.inode << ")";
            break;
        case Kind::rename:
            out << " " << e.name << " to " << e.to;
            break;
        case Kind::remove:
            out << " " << e.name;
            break;
        case Kind::folder_sync:
            break;
    }
    return out.str();
}

// --- the walk over the crash points ---

void Recorder::crash_points(const std::function<void(const Crash &)> &visit) const {
    // Two views advance together: `names` and `live` are what the running program sees, while the
    // durable pair lags behind until a sync copies it over.
    std::map<std::string, Inode> names = start_names_, durable_names = start_names_;
    std::map<Inode, std::string> live = start_contents_, durable = start_contents_;
    std::map<Inode, std::vector<Change>> pending;
    std::vector<NameChange> name_changes;

    // The crash only points at these locals, which change after each visit, so a visitor must copy
    // what it wants to keep.
    Crash crash;
    crash.durable_names_ = &durable_names;
    crash.durable_ = &durable;
    crash.pending_ = &pending;
    crash.name_changes_ = &name_changes;
    for (size_t k = 0;; ++k) {
        crash.point_ = k;
        // The visit comes before event k is applied, so point k covers events 0 to k - 1, and n
        // events give n + 1 visits.
        visit(crash);
        if (k == events_.size()) break;
        const isam::io::Event &e = events_[k];
        switch (e.kind) {
            case Kind::write: {
                // Cut into the sectors it touches.
                uint64_t end = e.offset + e.data.size();
                for (uint64_t at = e.offset; at < end;) {
                    // The next sector boundary or the end of the write, whichever is first. 512
                    // bytes at 256 become two pieces, 256 to 512 and 512 to 768.
                    uint64_t next = std::min(end, (at / kSector + 1) * kSector);
                    pending[e.inode].push_back(
                        {k, false, at, e.data.substr(at - e.offset, next - at)});
                    at = next;
                }
                put(live[e.inode], e.offset, e.data.data(), e.data.size());
                break;
            }
            case Kind::truncate:
                pending[e.inode].push_back({k, true, e.offset, {}});
                live[e.inode].resize(e.offset, '\0');
                break;
            case Kind::sync:
                // Only the contents become durable. A new file's name stays pending until the
                // folder is synced.
                durable[e.inode] = live[e.inode];
                // The entry is erased, not emptied, because `settled` and `random` count on every
                // list holding a change.
                pending.erase(e.inode);
                break;
            case Kind::open: {
                auto it = names.find(e.name);
                if (it != names.end() && it->second == e.inode) break;  // opened as it was
                // An inode already known keeps its contents; a new one starts empty in both views.
                live.try_emplace(e.inode);
                durable.try_emplace(e.inode);
                name_changes.push_back({k, e.kind, e.name, {}, e.inode});
                names[e.name] = e.inode;
                break;
            }
            case Kind::link:
                name_changes.push_back({k, e.kind, e.name, {}, e.inode});
                names[e.name] = e.inode;
                break;
            case Kind::rename:
                // No inode is recorded: `build` looks the old name up among the names that its own
                // choice kept.
                name_changes.push_back({k, e.kind, e.name, e.to, 0});
                if (auto it = names.find(e.name); it != names.end()) {
                    Inode moved = it->second;
                    names.erase(it);
                    names[e.to] = moved;
                }
                break;
            case Kind::remove:
                name_changes.push_back({k, e.kind, e.name, {}, 0});
                names.erase(e.name);
                break;
            case Kind::folder_sync:
                // Names become durable without the contents: a synced name may still lead to a
                // file whose writes are lost.
                durable_names = names;
                name_changes.clear();
                break;
        }
    }
}

// --- states into folders ---

void Recorder::materialize(const State &state, const fs::path &dir) const {
    fs::remove_all(dir);
    fs::create_directory(dir);
    for (const auto &[inode, bytes] : state.contents) {
        // A kept inode is rewritten through its keeper, which is the run's own file. Each call
        // therefore overwrites the files of the run and of any folder made earlier, so only the
        // latest state can be looked at.
        fs::path file =
            kept_.count(inode) ? keeper(inode) : dir / ("inode-" + std::to_string(inode));
        // Truncating in place clears a longer earlier state and keeps the inode, which removing
        // and making the file anew would not.
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) fail("open " + file.string());
        size_t done = 0;
        while (done < bytes.size()) {
            // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                ::close(fd);
                fail("write " + file.string());
            }
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    }
    // Links come after the contents, so two names of one inode share one file, as they did in the
    // run.
    for (const auto &[name, inode] : state.names) {
        fs::path from =
            kept_.count(inode) ? keeper(inode) : dir / ("inode-" + std::to_string(inode));
        fs::path to = dir / name;
        fs::create_directories(to.parent_path());
        if (::link(from.c_str(), to.c_str()) != 0) fail("link " + to.string());
    }
    // Files of inodes the run never kept were written beside the names: only their links
    // stay.
    for (const auto &[inode, bytes] : state.contents) {
        if (!kept_.count(inode)) fs::remove(dir / ("inode-" + std::to_string(inode)));
    }
}

}  // namespace power_loss
