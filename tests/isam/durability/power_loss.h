// SPDX-License-Identifier: MIT
// A power-loss simulator for the durability tests.
//
// A Recorder takes a snapshot of the current folder's files and then records, through the
// seam's observer, every change a power loss could undo while a workload runs: writes,
// truncations and syncs of files (told by inode), and the names made, moved and removed in
// the folder, with its syncs. Afterwards it walks the crash points: after each event k it
// knows what the disk surely holds and what may or may not have reached it, and builds the
// states a power loss at that moment can leave:
//  - Each file keeps what its last sync made durable. Of the writes and truncations after
//    that sync, any subset may be kept, taken in 512-byte sectors of the file: a write is
//    cut into the sectors it touches, each kept or lost on its own, later writes to a sector
//    applying in order over the earlier kept ones. A kept sector may be torn: it then holds
//    a prefix of its new bytes, of any length, and the old bytes after it. A truncation is
//    kept or lost as one piece.
//  - The folder keeps the names its last sync made durable and, of the name changes after
//    it, a prefix in order (journaling file systems such as ext4 and xfs commit name changes
//    in order). A file's contents follow its inode wherever its names go.
// A state is written into a fresh folder to be checked. Every file the run touched is kept
// alive by a hard link in a folder of the recorder's, which also keeps its inode from being
// reused; a state's files are links to those, so they keep the inodes and the device they
// had in the run (the journal names its data file by them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "isam/io.h"

namespace power_loss {

using Inode = uint64_t;

// What a folder holds after a power loss: its names, the contents of the files they lead
// to, and how the state was chosen.
struct State {
    std::map<std::string, Inode> names;
    std::map<Inode, std::string> contents;  // of the named files only
    std::set<Inode> torn;                   // the files with a torn sector
    std::string how;                        // "none kept", "all kept", or the random choice

    // A hash of the names and contents, to tell equal states apart cheaply.
    uint64_t digest() const;
};

// One change of a file after its last sync: a piece of a write inside one sector, or a
// truncation.
struct Change {
    size_t event;      // the event it came from
    bool truncation;   // false: a write
    uint64_t offset;   // a write's start; a truncation's new length
    std::string data;  // a write's bytes
};

// One change of the folder's names after its last sync.
struct NameChange {
    size_t event;
    isam::io::Event::Kind kind;  // open (a new name for a new file), link, rename, remove
    std::string name, to;
    Inode inode = 0;
};

// What a power loss after the first k events may leave: what is durable and the changes
// after it. Valid only during the visit that it is handed to.
class Crash {
   public:
    // k: the count of events made before the power went.
    size_t point() const { return point_; }
    // The names that the folder's last sync made durable.
    const std::map<std::string, Inode> &durable_names() const { return *durable_names_; }
    // Changes of each file since its last sync (files without any are left out).
    const std::map<Inode, std::vector<Change>> &file_changes() const { return *pending_; }
    const std::vector<NameChange> &name_changes() const { return *name_changes_; }
    bool settled() const { return pending_->empty() && name_changes_->empty(); }

    // Everything after the syncs lost.
    State none() const;
    // Everything kept.
    State all() const;
    // A random choice, from `rng`.
    State random(std::mt19937_64 &rng) const;

   private:
    friend class Recorder;
    // The state of one choice: the first `names` changes of the names are kept, and
    // `keep` tells for each change of a file how many of its bytes are kept (0: lost; its
    // size: whole; for a truncation, any other number keeps it).
    State build(const std::function<size_t(const Change &)> &keep, size_t names) const;

    size_t point_ = 0;
    const std::map<std::string, Inode> *durable_names_ = nullptr;
    const std::map<Inode, std::string> *durable_ = nullptr;
    const std::map<Inode, std::vector<Change>> *pending_ = nullptr;
    const std::vector<NameChange> *name_changes_ = nullptr;
};

// `count` states of a crash point: none kept and all kept first (one of them when the two
// agree), then random ones.
std::vector<State> sample(const Crash &crash, size_t count, std::mt19937_64 &rng);

// The sector size of the disk the simulator stands for.
constexpr uint64_t kSector = 512;

class Recorder {
   public:
    // Takes the snapshot of the current folder's regular files and starts recording the
    // changes in that folder (the workload's names must be relative to it). `keep` is a new
    // folder on the same file system (a subfolder will do: only regular files are
    // recorded).
    explicit Recorder(std::filesystem::path keep);
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    // Stops recording; the crash points may then be walked.
    void stop();
    const std::vector<isam::io::Event> &events() const { return events_; }
    // The count of events so far.
    size_t now() const { return events_.size(); }

    // Calls `visit` for each crash point k from 0 (nothing made) to events().size() (all),
    // in order.
    void crash_points(const std::function<void(const Crash &)> &visit) const;

    // Writes `state` into the folder `dir`, made fresh (removed first where it exists).
    void materialize(const State &state, const std::filesystem::path &dir) const;

    // One line about event i, for messages.
    std::string describe(size_t i) const;

   private:
    void record(const isam::io::Event &e);
    std::filesystem::path keeper(Inode inode) const;

    std::filesystem::path keep_;
    std::map<std::string, Inode> start_names_;
    std::map<Inode, std::string> start_contents_;
    std::set<Inode> kept_;  // the inodes with a link in keep_
    std::vector<isam::io::Event> events_;
    bool recording_ = false;
};

}  // namespace power_loss
