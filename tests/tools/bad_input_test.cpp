// The `jet` tool given bad input: one table of cases, each a command and the
// input it is given (a directory, FIFO, missing or unreadable file, a
// read-only file or file system, a full disk, bad UTF-8, a NUL, a repeated
// SET or PRIMARY KEY, a CSV that is a directory or breaks off), the exit
// code, the words the message must hold (the file, the line or offset, the
// reason), and that nothing changed: the database byte-identical, no file
// left behind (the same names in the test's directory before and after).
//
// The read-only file system and the full disk are small tmpfs mounts inside
// the case's own temporary directory, made only where the test may mount
// (as root, as CI runs) and unmounted when the case ends, failed or not;
// elsewhere those cases are skipped with a message. Root reads and writes a
// file whatever its permissions, so the permission cases skip as root.
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using zelktest::ProcessResult;

// A tmpfs of `size` mounted on an empty directory it makes; unmounted (and
// the directory left empty) when it goes.
class TmpfsMount {
public:
    TmpfsMount(const fs::path& at, const std::string& size) : m_path(at)
    {
        fs::create_directory(m_path);
        const std::string options = "size=" + size + ",mode=0755";
        m_mounted = ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~TmpfsMount()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return m_mounted; }
    bool makeReadOnly()
    {
        return ::mount(nullptr, m_path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

private:
    fs::path m_path;
    bool m_mounted = false;
};

// What one case works on: its own directory with a database in it, and what
// its preparation adds (the arguments, words that name its files, mounts).
struct Scene {
    fs::path dir;
    std::string db;                                // a database with [Order Details], two rows
    std::vector<std::string> args;
    std::vector<std::string> words;                // besides the case's own
    std::vector<std::unique_ptr<TmpfsMount>> mounts; // destroyed before the directory

    std::string file(const std::string& name, const std::string& bytes) const
    {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // A tmpfs at dir/name, or nullptr when this process may not mount one.
    TmpfsMount* mount(const std::string& name, const std::string& size)
    {
        mounts.push_back(std::make_unique<TmpfsMount>(dir / name, size));
        return mounts.back()->mounted() ? mounts.back().get() : nullptr;
    }
};

// The preparation: fills the scene; a text returned is why the case is skipped.
using Prepare = std::function<std::optional<std::string>(Scene&)>;

struct BadInput {
    const char* name;          // the test's name
    Prepare prepare;
    int exitCode;
    std::vector<std::string> words;
    bool databaseUnchanged;    // false: the case commits rows before it fails
};

// Test names print the case's name, not its bytes.
void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

const char* const kTable = "Order Details";
const char* const kRootReads = "root reads and writes a file whatever its permissions";
const char* const kNoMount = "this process may not mount a tmpfs (needs root)";


// A database on a tmpfs of 256 KiB filled to leave `leftKiB` free, for `jet create`.
Prepare createOnFullDisk(int leftKiB)
{
    return [leftKiB](Scene& s) -> std::optional<std::string> {
        if (!s.mount("full", "256k"))
            return kNoMount;
        std::ofstream(s.dir / "full/filler", std::ios::binary) << std::string(size_t(256 - leftKiB) * 1024, 'x');
        s.args = {"create", (s.dir / "full/new.mdb").string()};
        s.words = {"full/new.mdb", "No space left on device"};
        return std::nullopt;
    };
}

// `jet COMMAND DB EXTRA...` on the case's database.
Prepare onDatabase(std::string command, std::vector<std::string> extra = {})
{
    return [command, extra](Scene& s) -> std::optional<std::string> {
        s.args = {command, s.db};
        s.args.insert(s.args.end(), extra.begin(), extra.end());
        return std::nullopt;
    };
}

Prepare sql(std::string statement) { return onDatabase("sql", {std::move(statement)}); }

// `jet import DB "Order Details" rows.csv`, rows.csv holding these bytes.
Prepare importing(std::string csv)
{
    return [csv](Scene& s) -> std::optional<std::string> {
        s.args = {"import", s.db, kTable, s.file("rows.csv", csv)};
        return std::nullopt;
    };
}

// The database given these permissions first; skipped as root, whom they
// do not stop.
Prepare withPermissions(fs::perms perms, Prepare then)
{
    return [perms, then](Scene& s) -> std::optional<std::string> {
        if (::geteuid() == 0)
            return kRootReads;
        fs::permissions(s.db, perms);
        return then(s);
    };
}

const std::vector<BadInput>& badInputs()
{
    static const std::vector<BadInput> cases = {
        {"DirectoryAsDatabase",
         [](Scene& s) -> std::optional<std::string> {
             fs::create_directory(s.dir / "folder.mdb");
             s.args = {"tables", (s.dir / "folder.mdb").string()};
             return std::nullopt;
         },
         1, {"folder.mdb", "is a directory"}, true},
        {"DirectoryAsDatabaseToChange",
         [](Scene& s) -> std::optional<std::string> {
             fs::create_directory(s.dir / "folder.mdb");
             s.args = {"sql", (s.dir / "folder.mdb").string(), "DELETE FROM t"};
             return std::nullopt;
         },
         1, {"folder.mdb", "is a directory"}, true},
        {"FifoAsDatabase",
         [](Scene& s) -> std::optional<std::string> {
             if (::mkfifo((s.dir / "pipe.mdb").c_str(), 0600) != 0)
                 return "cannot make a FIFO here";
             s.args = {"schema", (s.dir / "pipe.mdb").string()};
             return std::nullopt;
         },
         1, {"pipe.mdb", "FIFO"}, true},
        {"MissingDatabase",
         [](Scene& s) -> std::optional<std::string> {
             s.args = {"dump", (s.dir / "missing.mdb").string()};
             return std::nullopt;
         },
         1, {"missing.mdb", "No such file or directory"}, true},
        {"UnreadableDatabase",
         withPermissions(fs::perms::none, onDatabase("tables")),
         1, {"zelk.mdb", "Permission denied"}, true},
        {"ReadOnlyFileToChange",
         withPermissions(fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                         sql("DELETE FROM [Order Details]")),
         1, {"zelk.mdb", "read-only", "permissions"}, true},
        {"ReadOnlyFileSystemToChange",
         [](Scene& s) -> std::optional<std::string> {
             TmpfsMount* ro = s.mount("ro", "1m");
             if (!ro)
                 return kNoMount;
             fs::copy_file(s.db, s.dir / "ro/zelk.mdb");
             if (!ro->makeReadOnly())
                 return "cannot remount the tmpfs read-only";
             s.db = (s.dir / "ro/zelk.mdb").string();
             return sql("DELETE FROM [Order Details]")(s);
         },
         1, {"ro/zelk.mdb", "read-only file system"}, true},
        {"CreateOnAFullDisk", createOnFullDisk(8), 1, {}, true},
        {"CreateOnADiskThatFillsDuringIt", createOnFullDisk(60), 1, {}, true},
        {"InvalidUtf8InAStatement",
         sql("UPDATE [Order Details] SET regione = 'L\xF3" "dz' WHERE id = 1"),
         1, {"not valid UTF-8", "byte offset 39"}, true},
        {"InvalidUtf8InATableName",
         sql("CREATE TABLE Regi\xC3 (id LONG)"),
         1, {"not valid UTF-8", "byte offset 17"}, true},
        {"ColumnSetTwice",
         sql("UPDATE [Order Details] SET regione='first', regione='second' WHERE id=1"),
         1, {"'regione' is set twice", "position 45"}, true},
        {"PrimaryKeyGivenTwice",
         sql("CREATE TABLE t (a LONG PRIMARY KEY PRIMARY KEY)"),
         1, {"PRIMARY KEY is given twice", "'a'"}, true},
        {"TwoPrimaryKeys",
         sql("CREATE TABLE t (a LONG PRIMARY KEY, b LONG, CONSTRAINT pk PRIMARY KEY (b))"),
         1, {"only one primary key"}, true},
        {"DirectoryAsCsv",
         [](Scene& s) -> std::optional<std::string> {
             fs::create_directory(s.dir / "rows.csv");
             s.args = {"import", s.db, kTable, (s.dir / "rows.csv").string()};
             return std::nullopt;
         },
         1, {"rows.csv", "is a directory"}, true},
        {"MissingCsv",
         [](Scene& s) -> std::optional<std::string> {
             s.args = {"import", s.db, kTable, (s.dir / "rows.csv").string()};
             return std::nullopt;
         },
         1, {"rows.csv", "No such file or directory"}, true},
        {"InvalidUtf8InACsv",
         importing("id,regione\n3,Lazio\n4,\"two\nlines\"\n5,L\xF3" "dz\n"),
         1, {"rows.csv", "line 5", "not valid UTF-8"}, true},
        {"NulInACsvField",
         importing(std::string("id,regione\r\n3,Lazio\r\n4,La\0zio\r\n", 31)),
         1, {"rows.csv", "line 3", "NUL"}, true},
        {"CsvBreaksOffAfterRows",
         importing("id,regione\n3,Lazio\n4,Molise\n5,\"Puglia\n"),
         1, {"rows.csv", "line 4", "a quoted field is not closed", "2 rows imported before it"}, false},
        {"CsvHeaderBreaksOff",
         importing("id,\"regione\n"),
         1, {"rows.csv", "line 1", "a quoted field is not closed"}, true},
        {"DumpTableInOtherLetterCase",
         onDatabase("dump", {"--table", "order details"}),
         1, {"no user table named \"order details\"", "did you mean \"Order Details\"?"}, true},
        {"SchemaTableMistyped",
         onDatabase("schema", {"--table", "Ordr Detail"}),
         1, {"\"Ordr Detail\"", "did you mean \"Order Details\"?"}, true},
        {"DemoIntoAFile",
         onDatabase("demo"),
         1, {"zelk.mdb", "Not a directory"}, true},
    };
    return cases;
}

// Every name under dir, mounts included.
std::set<std::string> namesUnder(const fs::path& dir)
{
    std::set<std::string> names;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        names.insert(fs::relative(it->path(), dir).string());
    return names;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {
protected:
    // Declared after the directory, so the mounts go first.
    zelktest::TempDir m_dir;
    Scene m_scene;
};

TEST_P(BadInputTest, RefusedClearlyAndNothingChanged)
{
    const BadInput& c = GetParam();
    m_scene.dir = m_dir.path();
    m_scene.db = (m_dir.path() / "zelk.mdb").string();
    ASSERT_EQ(zelktest::runJet({"create", m_scene.db}).exitCode, 0);
    const ProcessResult made = zelktest::runJet(
        {"sql", m_scene.db, "CREATE TABLE [Order Details] (id LONG PRIMARY KEY, regione TEXT(40))"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (const char* row : {"INSERT INTO [Order Details] VALUES (1, 'Abruzzo')",
                            "INSERT INTO [Order Details] VALUES (2, 'Basilicata')"})
        ASSERT_EQ(zelktest::runJet({"sql", m_scene.db, row}).exitCode, 0);

    if (const auto skip = c.prepare(m_scene)) {
        GTEST_SKIP() << *skip;
    }
    const std::vector<uint8_t> before = zelktest::fileBytes(m_scene.db);
    const std::set<std::string> namesBefore = namesUnder(m_dir.path());

    const ProcessResult r = zelktest::runJet(m_scene.args, {zelktest::Stderr::WithStdout});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    std::vector<std::string> words = c.words;
    words.insert(words.end(), m_scene.words.begin(), m_scene.words.end());
    for (const std::string& word : words)
        EXPECT_NE(r.out.find(word), std::string::npos) << "'" << word << "' missing from: " << r.out;
    EXPECT_LE(std::count(r.out.begin(), r.out.end(), '\n'), 2) << "a short message, not a dump: " << r.out;

    if (c.databaseUnchanged) {
        EXPECT_EQ(zelktest::fileBytes(m_scene.db), before) << "the database changed";
    }
    EXPECT_EQ(namesUnder(m_dir.path()), namesBefore) << "a file was left behind or removed";
}

INSTANTIATE_TEST_SUITE_P(Jet, BadInputTest, ::testing::ValuesIn(badInputs()),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// A file without user tables: no line on stdout (a script reading the list
// gets none), a note on stderr, exit 0.
TEST(EmptyDatabase, ListsNothingAndSaysSoOnStderr)
{
    zelktest::TempDir dir;
    const std::string db = (dir.path() / "empty.mdb").string();
    ASSERT_EQ(zelktest::runJet({"create", db}).exitCode, 0);
    for (const char* command : {"tables", "schema"}) {
        SCOPED_TRACE(command);
        const ProcessResult r = zelktest::runJet({command, db});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("empty.mdb has no user tables"), std::string::npos) << r.err;
    }
}

} // namespace
