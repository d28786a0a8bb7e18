// Database::execute: one Jet SQL statement, parsed (sql_parser.h) and run as
// one atomic change. Statement text is data: it is parsed into a statement
// and its literals, never pasted into anything that runs.
#include "jet/database.h"

#include "jet/sql/ddl.h"
#include "jet/sql/row_statements.h"
#include "jet/sql/sql_parser.h"

namespace jet {

int64_t Database::execute(const std::string& text)
{
    const sql::Statement statement = sql::parseStatement(text);
    return std::visit(
        [this](const auto& s) -> int64_t {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, sql::CreateTable>) {
                createTable(*this, s);
                return 0;
            } else if constexpr (std::is_same_v<S, sql::AlterTableAdd>) {
                alterTableAdd(*this, s);
                return 0;
            } else if constexpr (std::is_same_v<S, sql::DropTable>) {
                dropTable(*this, s);
                return 0;
            } else if constexpr (std::is_same_v<S, sql::CreateIndex>) {
                createIndex(*this, s);
                return 0;
            } else if constexpr (std::is_same_v<S, sql::Insert>) {
                return insertRows(*this, s);
            } else if constexpr (std::is_same_v<S, sql::Update>) {
                return updateRows(*this, s);
            } else {
                return deleteRows(*this, s);
            }
        },
        statement);
}

} // namespace jet
