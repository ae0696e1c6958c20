#pragma once
// The mirror's record of what it wrote into a destination, kept in the destination itself (a
// small SQLite database) so that any machine that sees the destination can sync it again.
//
// One row per source file (its path below the source folder, size, modification time, content
// hash and the profile it was made with) and one per output (its path below the destination, and
// its size and time as written). Every change is one transaction: a finished item's rows are in
// the file the moment its output is in place, so a sync killed at any point loses at most the
// items that were running, and the next one does not make again what was finished.
//
// Only outputs recorded here, still of the recorded size and time, are ever replaced or removed
// by a mirror: everything else in the destination is the user's.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;

struct TFileStamp {
    uint64_t Size = 0;
    int64_t MtimeNs = 0; // nanoseconds since the epoch; kPending for an output being written
    bool operator==(const TFileStamp&) const = default;
};
// An output is recorded before it is written, so that a sync killed between putting it in place
// and recording its stamp still knows the file is its own.
inline constexpr int64_t kPending = -1;

struct TManifestOutput {
    std::string Path; // below the destination
    TFileStamp Stamp;
};

struct TManifestSource {
    std::string Path; // below the source folder
    TFileStamp Stamp;
    std::string Hash;      // ContentHash, "" when not taken
    std::string Profile;   // ProfileFingerprint it was made with
    bool Complete = false; // every output of it is in place
    std::vector<TManifestOutput> Outputs;
};

// The record's sources by path below the library.
using TManifestRows = std::unordered_map<std::string, TManifestSource>;

class TManifest {
public:
    // The file a shard keeps in the destination: ".tessaline-mirror.db", or with N shards
    // ".tessaline-mirror.K-of-N.db", so that no two hosts ever write one database.
    static std::string FileName(unsigned shard, unsigned shards);

    // Opens (with `create`, creates) the manifest at `path`. Raises TslnError "Cannot open the
    // mirror's record <path>: <reason>" when it cannot; a path that is a link or no regular file
    // is refused by the write gate's rule. Without `create`, a missing file is an empty record.
    TManifest(const std::string& path, bool create);
    ~TManifest();
    TManifest(const TManifest&) = delete;
    TManifest& operator=(const TManifest&) = delete;

    // Every source row with its outputs, by path; and outputs recorded without a complete source
    // (an item that was running when a sync was killed) under their source's path too.
    TManifestRows Sources() const;

    // One output in place for `source` (its row is made incomplete until CommitSource).
    void RecordOutput(const std::string& source, const TManifestOutput& output);
    // The source done: its row replaced by `row` (Complete), its outputs by row.Outputs.
    void CommitSource(const TManifestSource& row);
    // The source and its outputs forgotten.
    void Forget(const std::string& source);
    // One output forgotten (removed from the destination, or found to be the user's now).
    void ForgetOutput(const std::string& output);
    // An output rewritten in place after it was recorded (the album's loudness written into it
    // once the album was done): its new size and time.
    void UpdateOutput(const TManifestOutput& output);

private:
    void Exec(const char* sql);
    // One connection for the run's threads: a transaction at a time.
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::string path_;
};

// The stamp of the file at `path` without following a link; false when there is none.
bool StampOf(const std::string& path, TFileStamp& stamp);
// Whether the file at `path` is the output the record holds: of the recorded size and time, or
// there at all for one recorded while being written.
bool IsRecordedOutput(const std::string& path, const TFileStamp& recorded);
