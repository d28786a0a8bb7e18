// The statement command: its lines, its text, and execution through the
// connection.
#include "data/statement_command.h"

#include "data/engine_failure.h"
#include "data/errors.h"

#include "jet/database.h"

#include <utility>

namespace data {

namespace {
constexpr const char* kLineEnd = "\r\n";
}

StatementCommand::StatementCommand(std::string name, Connection* connection)
    : m_name(std::move(name))
{
    setConnection(connection);
}

StatementCommand::~StatementCommand()
{
    // An attached connection calls back into this command, so the link has to be cut before the
    // object goes.
    if (m_connection)
        m_connection->detach(this);
}

void StatementCommand::setConnection(Connection* connection)
{
    if (connection == m_connection)
        return;
    if (m_connection)
        m_connection->detach(this);
    m_connection = connection;
    // Makes the next execute() switch the new connection on.
    m_linked = false;
    if (m_connection)
        m_connection->attach(this);
}

void StatementCommand::clearSql()
{
    if (m_lines.empty())
        return;
    m_lines.clear();
    rebuildText();
}

void StatementCommand::addSqlLine(const std::string& line)
{
    m_lines.push_back(line);
    rebuildText();
}

void StatementCommand::rebuildText()
{
    m_text.clear();
    for (const std::string& line : m_lines)
        m_text.append(line).append(kLineEnd);
}

int64_t StatementCommand::execute()
{
    // The built text is tested, not the lines: a single empty line gives CR LF and passes, while
    // no lines at all give an empty text and fail.
    if (m_text.empty())
        throw EDatabaseError::prefixed(m_name, "Missing SQL property");
    if (!m_connection)
        throw EDatabaseError::prefixed(m_name, "Missing Connection or ConnectionString");
    if (!m_linked) {
        m_connection->setConnected(true);
        // Set after setConnected() has returned, so a failed switch-on leaves the command unlinked
        // and the next execute() tries again.
        m_linked = true;
    }
    jet::Database& database = m_connection->database();
    return throughEngine<EOleException>([&] { return database.execute(m_text); });
}

void StatementCommand::connectionClosing(Connection&)
{
    m_linked = false;
}

void StatementCommand::connectionDestroyed(Connection&)
{
    // Keeps the destructor and setConnection() from calling detach() on a connection that is gone.
    m_connection = nullptr;
    m_linked = false;
}

} // namespace data
