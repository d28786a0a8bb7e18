// The kind of a failure through the data layer: each of the engine's refusals
// provoked by a real call of a connection, cursor or statement command keeps
// the engine's message word for word (what the same call made on the engine
// says), keeps the data layer's class, and carries the kind of the engine's
// error; the data layer's own failures carry theirs.
#include "fixture_copy.h"

#include "data/errors.h"
#include "data/statement_command.h"
#include "data/table_cursor.h"

#include "jet/database.h"
#include "jet/errors.h"

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <typeinfo>

namespace {

using data::FailureKind;

class FailureKinds : public datatest::OldCursorCopy {
protected:
    // The message of the engine's error a call throws; none when it throws none.
    static std::optional<std::string> engineMessage(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const jet::Error& e) {
            return std::string(e.what());
        }
        return std::nullopt;
    }

    // Runs a statement through ADOQ on a connection with this string.
    static void executeThrough(const std::string& connectionString, const std::string& sql)
    {
        data::Connection ADOold("ADOold", connectionString);
        data::StatementCommand ADOQ("ADOQ", &ADOold);
        ADOQ.addSqlLine(sql);
        ADOQ.execute();
    }

    std::string readOnlyString() const { return "Data Source=" + pathOf("zelk.mdb") + ";Mode=Read"; }

    // A copy of zelk.mdb whose catalog definition page holds impossible counts.
    std::string damagedCopy() const
    {
        const std::string path = pathOf("damaged.mdb");
        std::filesystem::copy_file(pathOf("zelk.mdb"), path);
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(2 * 4096 + 8);
        const std::string garbage(64, '\xff');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
        return path;
    }
};

// One refusal: the call through the data layer, the same call on the engine,
// the class and the kind the data layer's failure must have.
struct Case {
    const char* what;
    std::function<void()> throughData;
    std::function<void()> onEngine;
    const std::type_info& failureClass;
    FailureKind kind;
};

void expectRefusal(const Case& c, const std::optional<std::string>& engineText)
{
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(engineText) << "the engine did not refuse";
    try {
        c.throughData();
        ADD_FAILURE() << "the data layer did not refuse";
    } catch (const data::DataError& e) {
        EXPECT_EQ(std::string(e.what()), *engineText);
        EXPECT_TRUE(typeid(e) == c.failureClass) << typeid(e).name();
        EXPECT_EQ(data::failureKindName(e.kind()), data::failureKindName(c.kind));
    }
}

TEST_F(FailureKinds, EachEngineRefusalKeepsItsMessageAndGetsItsKind)
{
    const std::string user = pathOf("zelk.mdb");
    const std::string window = data::windowConnectionString(user);
    auto statementOnUser = [&](std::string sql) {
        return [&, sql] { executeThrough(window, sql); };
    };
    auto engineStatement = [&](std::string sql) {
        return [&, sql] { jet::Database::open(user)->execute(sql + "\r\n"); };
    };
    auto connectTo = [](std::string file) {
        return [file] { data::Connection("ADOold", data::windowConnectionString(file)).open(); };
    };
    auto engineOpen = [](std::string file) { return [file] { jet::Database::open(file); }; };
    const std::string password = (zelktest::corpusDir() / "jet4-password" / "mdbreader-V2000_with-password.mdb").string();
    const std::string jet3 = (zelktest::corpusDir() / "jet3" / "jackcess-delTestV1997.mdb").string();
    const std::string missing = pathOf("missing.mdb");
    const std::string damaged = damagedCopy();

    const std::vector<Case> cases = {
        {"a missing table, opened by a cursor",
         [&] {
             old->setTableName("nosuch");
             old->open();
         },
         [&] { jet::Database::open(user)->table("nosuch"); }, typeid(data::EOleException), FailureKind::NotFound},
        {"a missing table, altered", statementOnUser("alter table nosuch add column x integer"),
         engineStatement("alter table nosuch add column x integer"), typeid(data::EOleException),
         FailureKind::NotFound},
        {"a missing column, updated", statementOnUser("update zelk set nosuch = 1"),
         engineStatement("update zelk set nosuch = 1"), typeid(data::EOleException), FailureKind::NotFound},
        {"a duplicate CREATE TABLE", statementOnUser("create table total (a integer)"),
         engineStatement("create table total (a integer)"), typeid(data::EOleException),
         FailureKind::AlreadyExists},
        {"a column added twice", statementOnUser("alter table zelk add column regione integer"),
         engineStatement("alter table zelk add column regione integer"), typeid(data::EOleException),
         FailureKind::AlreadyExists},
        {"a refused definition", statementOnUser("create table x (a counter, b counter)"),
         engineStatement("create table x (a counter, b counter)"), typeid(data::EOleException),
         FailureKind::Schema},
        {"a statement that does not parse", statementOnUser("creat table x (a integer)"),
         engineStatement("creat table x (a integer)"), typeid(data::EOleException), FailureKind::Syntax},
        {"a write on a database opened read-only",
         [&] { executeThrough(readOnlyString(), "create table x (a integer)"); },
         [&] {
             jet::OpenOptions options;
             options.readOnly = true;
             jet::Database::open(user, options)->execute("create table x (a integer)\r\n");
         },
         typeid(data::EOleException), FailureKind::ReadOnly},
        {"a duplicate primary key, posted by a cursor",
         [&] {
             old->close();
             old->setTableName("pref");
             old->open();
             old->append();
             old->fieldByName("pref").setAsString("I0");
             old->post();
         },
         [&] {
             auto db = jet::Database::open(user);
             db->insertRow("PREF", {{0, jet::Value(std::string("I0"))}});
         },
         typeid(data::EDatabaseError), FailureKind::Constraint},
        {"a damaged file", connectTo(damaged), engineOpen(damaged), typeid(data::EOleException),
         FailureKind::Damaged},
        {"a file with a database password", connectTo(password), engineOpen(password),
         typeid(data::EOleException), FailureKind::Password},
        {"a Jet 3 file", connectTo(jet3), engineOpen(jet3), typeid(data::EOleException),
         FailureKind::Unsupported},
        {"a file that is not there", connectTo(missing), engineOpen(missing), typeid(data::EOleException),
         FailureKind::Io},
    };
    for (const Case& c : cases)
        expectRefusal(c, engineMessage(c.onEngine));
}

// Another process's writer lock (an flock on another open of the file) makes
// a write wait, then fail as "in use".
TEST_F(FailureKinds, AWriteOnAFileLockedElsewhereIsInUse)
{
    const std::string user = pathOf("zelk.mdb");
    const int holder = ::open(user.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const std::string sql = "create table x (a integer)";
    const Case c = {"a locked file", [&] { executeThrough(data::windowConnectionString(user), sql); },
                    [&] { jet::Database::open(user)->execute(sql + "\r\n"); }, typeid(data::EOleException),
                    FailureKind::InUse};
    expectRefusal(c, engineMessage(c.onEngine));
    ::close(holder);
    executeThrough(data::windowConnectionString(user), sql);  // free again: the write goes through
}

// The data layer's own failures: a missing field is "not found", the rest are
// refusals of the data layer; messages as before.
TEST_F(FailureKinds, TheDataLayersOwnFailuresCarryTheirKind)
{
    struct Own {
        std::function<void()> call;
        const char* message;
        FailureKind kind;
    };
    data::StatementCommand ADOQ("ADOQ");
    const std::vector<Own> cases = {
        {[&] {
             old->setTableName("pref");
             old->open();
             old->fieldByName("nosuch");
         },
         "old: Field 'nosuch' not found", FailureKind::NotFound},
        {[&] { ADOQ.execute(); }, "ADOQ: Missing SQL property", FailureKind::Refused},
        {[&] {
             old->close();
             old->first();
         },
         "old: Cannot perform this operation on a closed dataset", FailureKind::Refused},
    };
    for (const Own& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.call();
            ADD_FAILURE() << "no failure";
        } catch (const data::EDatabaseError& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(data::failureKindName(e.kind()), data::failureKindName(c.kind));
        }
    }
}

} // namespace
