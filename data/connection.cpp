// The switch of a connection, with its effects on the cursors and statement
// commands linked to it, and what the open database holds.
#include "data/connection.h"

#include "data/engine_failure.h"
#include "data/errors.h"

#include "jet/database.h"

#include <algorithm>
#include <utility>

namespace data {

// Keeps one engine database behind an on/off switch and tells the linked clients when it goes
// away. m_database is the switch itself: non-null means on. Switching on parses the connection
// string and opens the file, while switching off tells the clients first and then drops the
// database. Engine calls wrapped in throughEngine surface as EOleException.
Connection::Connection(std::string name, std::string connectionString)
    : m_name(std::move(name)), m_connectionString(std::move(connectionString))
{
}

Connection::~Connection()
{
    // Walks a copy because a client may call detach() while being told, which would shift the
    // elements of m_clients under the loop.
    const std::vector<ConnectionClient*> clients = m_clients;
    for (ConnectionClient* c : clients)
        c->connectionDestroyed(*this);
}

void Connection::setConnectionString(const std::string& text)
{
    // Setting the same text again is accepted even while open, so this test has to come before the
    // connected() check.
    if (text == m_connectionString)
        return;
    if (connected())
        throw EDatabaseError::prefixed(m_name, "Operation not allowed on an open connection");
    m_connectionString = text;
}

ConnectionSettings Connection::settings() const
{
    return parseConnectionString(m_connectionString);
}

bool Connection::connected() const
{
    return m_database != nullptr;
}

void Connection::setConnected(bool on)
{
    if (on == connected())
        return;
    if (on) {
        const ConnectionSettings s = settings();
        if (s.dataSource.empty())
            throw EOleException("The connection string names no database file (Data Source)");
        jet::OpenOptions options;
        options.readOnly = s.readOnly;
        options.password = s.password;
        // m_database is assigned after open() has returned, so a refused open leaves the pointer
        // null and connected() false.
        m_database = throughEngine<EOleException>([&] { return jet::Database::open(s.dataSource, options); });
        return;
    }
    // Off: the linked components first, while the database still exists.
    const std::vector<ConnectionClient*> clients = m_clients;
    for (ConnectionClient* c : clients)
        c->connectionClosing(*this);
    // Reset comes last, so connected() is still true and database() still answers inside
    // connectionClosing().
    m_database.reset();
}

jet::Database& Connection::database()
{
    if (!m_database)
        throw EDatabaseError::prefixed(m_name, "Connection is not open");
    return *m_database;
}

bool Connection::readOnly() const
{
    return m_database && m_database->readOnly();
}

bool Connection::hasTable(const std::string& table)
{
    return database().hasTable(table);
}

std::vector<std::string> Connection::columnNames(const std::string& table)
{
    const jet::Database& db = database();
    return throughEngine<EOleException>([&] {
        std::vector<std::string> names;
        for (const jet::ColumnDef& column : db.table(table).columns)
            names.push_back(column.name);
        return names;
    });
}

void Connection::attach(ConnectionClient* client)
{
    // A client attached twice is listed once, so it hears each event once and one detach() removes
    // it.
    if (std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end())
        m_clients.push_back(client);
}

void Connection::detach(ConnectionClient* client)
{
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
}

} // namespace data
