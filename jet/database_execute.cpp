// Database::execute: one Jet SQL statement, parsed (sql_parser.h) and run as
// one change. Statement text is data: it is parsed into a statement and its
// literals, never pasted into anything that runs.
#include "jet/database.h"

#include "jet/database_impl.h"
#include "jet/ddl.h"
#include "jet/errors.h"
#include "jet/sql_parser.h"

namespace jet {

int64_t Database::execute(const std::string& text)
{
    const sql::Statement statement = sql::parseStatement(text);
    if (const auto* alter = std::get_if<sql::AlterTableAdd>(&statement)) {
        alterTableAdd(*m_impl, *alter);
        return 0;
    }
    throw UnsupportedError("this statement is not supported yet");
}

} // namespace jet
