/*
 * Keeps the mirror's record in SQLite through two local helpers, one owning a prepared statement
 * and one a transaction. A writing method takes the mutex, opens a transaction, runs its
 * statements and calls Done; an exception on the way rolls the whole change back. RecordOutput
 * comes first for an output and marks its source incomplete, and CommitSource ends the item by
 * marking it complete, so an interrupted item shows in Sources as unfinished. The writers need a
 * manifest opened with `create`, since without it the connection is read-only or absent.
 */
#include "core/mirror/Manifest.h"

#include "core/Errors.h"
#include "core/io/WriteGate.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// A statement that finalizes itself, with typed binds.
class TStatement {
public:
    TStatement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK)
            throw TslnError(std::string("The mirror's record: ") + sqlite3_errmsg(db));
    }
    ~TStatement() { sqlite3_finalize(st_); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;
    TStatement& Bind(int i, const std::string& v) {
        // SQLITE_TRANSIENT has SQLite copy the text, so `v` may be a temporary; the length is
        // passed, so no terminating zero is needed.
        sqlite3_bind_text(st_, i, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    TStatement& Bind(int i, int64_t v) {
        sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    // True while there is a row.
    bool Step() {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw TslnError(std::string("The mirror's record: ") + sqlite3_errmsg(db_));
    }
    std::string Text(int i) const {
        // SQL NULL comes back as a null pointer and reads as an empty string. The text is fetched
        // before its byte count, as the fetch may convert the value.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        return p ? std::string(p, size_t(sqlite3_column_bytes(st_, i))) : std::string();
    }
    int64_t Int(int i) const { return sqlite3_column_int64(st_, i); }

private:
    sqlite3* db_;
    sqlite3_stmt* st_ = nullptr;
};

// Commits on Done, rolls back otherwise: a failed step leaves the record as it was.
class TTransaction {
public:
    // IMMEDIATE takes the write lock at once, so a competing writer is met here and not halfway
    // through the changes.
    explicit TTransaction(sqlite3* db) : db_(db) { Run("BEGIN IMMEDIATE"); }
    ~TTransaction() {
        if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Done() {
        Run("COMMIT");
        // Set only after COMMIT succeeded: when it throws, the destructor still rolls back.
        done_ = true;
    }

private:
    void Run(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string why = error ? error : "failed";
            sqlite3_free(error);
            throw TslnError("The mirror's record: " + why);
        }
    }
    sqlite3* db_;
    bool done_ = false;
};

} // namespace

bool StampOf(const std::string& path, TFileStamp& stamp) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp.Size = uint64_t(st.st_size);
    // Whole seconds and the rest in one number: 2 s and 5 ns give 2000000005. `stamp` is left
    // alone when the function returns false.
    stamp.MtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool IsRecordedOutput(const std::string& path, const TFileStamp& recorded) {
    TFileStamp now;
    if (!StampOf(path, now)) return false;
    return recorded.MtimeNs == kPending || now == recorded;
}

std::string TManifest::FileName(unsigned shard, unsigned shards) {
    if (shards <= 1) return ".tessaline-mirror.db";
    return ".tessaline-mirror." + std::to_string(shard) + "-of-" + std::to_string(shards) + ".db";
}

TManifest::TManifest(const std::string& path, bool create) : path_(path) {
    auto fail = [&](const std::string& why) {
        // The destructor does not run for a constructor that throws, so the handle is closed here;
        // sqlite3_open_v2 can hand one back even when it fails.
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
        throw TslnError("Cannot open the mirror's record " + path + ": " + why);
    };
    // The record is written like any file the programs write: never through a link, never onto a
    // pipe or a device.
    if (const std::string why = WhyNotWritable(path); !why.empty()) fail(why);
    struct stat st {};
    // SQLite keeps its journal beside the file and would write through a link planted there.
    for (const std::string& p : {path, path + "-journal"}) {
        if (::lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            fail(p + " is a symbolic link or no regular file");
    }
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (!exists && !create) return; // nothing recorded yet: a preview reads it as empty
    // NOFOLLOW makes SQLite itself refuse a link at the moment of opening; FULLMUTEX serializes
    // use of the one connection.
    const int flags = (create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                      SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
    // The message becomes a std::string before `fail` closes the connection that owns it.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK)
        fail(db_ ? sqlite3_errmsg(db_) : "out of memory");
    sqlite3_busy_timeout(db_, 10000);
    if (!create) return;
    try {
        // The journal beside the file (no shared memory), which FAT and network folders keep.
        Exec("PRAGMA journal_mode=DELETE");
        Exec("PRAGMA synchronous=FULL");
        Exec("CREATE TABLE IF NOT EXISTS sources(path TEXT PRIMARY KEY, size INTEGER, mtime "
             "INTEGER, hash TEXT, profile TEXT, complete INTEGER)");
        Exec("CREATE TABLE IF NOT EXISTS outputs(path TEXT PRIMARY KEY, source TEXT, size "
             "INTEGER, mtime INTEGER)");
        Exec("CREATE INDEX IF NOT EXISTS outputs_by_source ON outputs(source)");
    } catch (const TslnError& e) {
        fail(e.what());
    }
}

TManifest::~TManifest() {
    if (db_) sqlite3_close(db_);
}

void TManifest::Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string why = error ? error : "failed";
        sqlite3_free(error);
        throw TslnError("The mirror's record " + path_ + ": " + why);
    }
}

TManifestRows TManifest::Sources() const {
    std::lock_guard lock(mutex_);
    TManifestRows rows;
    if (!db_) return rows;
    {
        TStatement n(db_, "SELECT count(*) FROM sources");
        if (n.Step()) rows.reserve(size_t(n.Int(0)));
    }
    TStatement s(db_, "SELECT path, size, mtime, hash, profile, complete FROM sources");
    while (s.Step()) {
        TManifestSource& r = rows[s.Text(0)];
        r.Path = s.Text(0);
        r.Stamp = {uint64_t(s.Int(1)), s.Int(2)};
        r.Hash = s.Text(3);
        r.Profile = s.Text(4);
        r.Complete = s.Int(5) != 0;
    }
    TStatement o(db_, "SELECT path, source, size, mtime FROM outputs");
    while (o.Step()) {
        // An output whose source has no row creates the entry here, with Complete still false, so
        // the planner treats that source as new.
        TManifestSource& r = rows[o.Text(1)];
        if (r.Path.empty()) r.Path = o.Text(1); // outputs of an item that never finished
        r.Outputs.push_back({o.Text(0), {uint64_t(o.Int(2)), o.Int(3)}});
    }
    return rows;
}

void TManifest::RecordOutput(const std::string& source, const TManifestOutput& output) {
    std::lock_guard lock(mutex_);
    TTransaction t(db_);
    // Changes nothing for a source not yet in the table; a known one counts as unfinished until
    // CommitSource, and the next plan makes it again if that never comes.
    TStatement(db_, "UPDATE sources SET complete = 0 WHERE path = ?").Bind(1, source).Step();
    // The path is the key, so recording an output again, or under another source, replaces its
    // row.
    TStatement(db_, "INSERT OR REPLACE INTO outputs(path, source, size, mtime) VALUES(?,?,?,?)")
        .Bind(1, output.Path)
        .Bind(2, source)
        .Bind(3, int64_t(output.Stamp.Size))
        .Bind(4, output.Stamp.MtimeNs)
        .Step();
    t.Done();
}

void TManifest::CommitSource(const TManifestSource& row) {
    std::lock_guard lock(mutex_);
    TTransaction t(db_);
    // Clears the old list first, or outputs the source no longer makes would stay recorded as the
    // mirror's.
    TStatement(db_, "DELETE FROM outputs WHERE source = ?").Bind(1, row.Path).Step();
    for (const TManifestOutput& out : row.Outputs)
        TStatement(db_, "INSERT OR REPLACE INTO outputs(path, source, size, mtime) VALUES(?,?,?,?)")
            .Bind(1, out.Path)
            .Bind(2, row.Path)
            .Bind(3, int64_t(out.Stamp.Size))
            .Bind(4, out.Stamp.MtimeNs)
            .Step();
    // The 1 is written whatever row.Complete says: reaching this statement is what makes a source
    // complete.
    TStatement(db_, "INSERT OR REPLACE INTO sources(path, size, mtime, hash, profile, complete) "
                    "VALUES(?,?,?,?,?,1)")
        .Bind(1, row.Path)
        .Bind(2, int64_t(row.Stamp.Size))
        .Bind(3, row.Stamp.MtimeNs)
        .Bind(4, row.Hash)
        .Bind(5, row.Profile)
        .Step();
    t.Done();
}

void TManifest::Forget(const std::string& source) {
    std::lock_guard lock(mutex_);
    TTransaction t(db_);
    // Both deletions share one transaction, as output rows left alone would bring the source back
    // in Sources as unfinished.
    TStatement(db_, "DELETE FROM outputs WHERE source = ?").Bind(1, source).Step();
    TStatement(db_, "DELETE FROM sources WHERE path = ?").Bind(1, source).Step();
    t.Done();
}

void TManifest::ForgetOutput(const std::string& output) {
    std::lock_guard lock(mutex_);
    TTransaction t(db_);
    TStatement(db_, "DELETE FROM outputs WHERE path = ?").Bind(1, output).Step();
    t.Done();
}

void TManifest::UpdateOutput(const TManifestOutput& output) {
    std::lock_guard lock(mutex_);
    TTransaction t(db_);
    // A path that is not recorded changes nothing, and the source's complete flag is left as it
    // is.
    TStatement(db_, "UPDATE outputs SET size = ?, mtime = ? WHERE path = ?")
        .Bind(1, int64_t(output.Stamp.Size))
        .Bind(2, output.Stamp.MtimeNs)
        .Bind(3, output.Path)
        .Step();
    t.Done();
}
