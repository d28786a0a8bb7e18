// A statement command (the window's ADOQ): lines of Jet SQL executed through a
// connection; it never returns rows.
//
// Invariants: the statement text is every line followed by CR LF, the last
// included, built anew at every change of the lines; it is handed to the
// engine unchanged. The command links to its connection at its first execute
// and after each switch-off of it, switching the connection on first.
#pragma once

#include "data/connection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace data {

class StatementCommand : private ConnectionClient {
public:
    //! name: the component name used to prefix failures ("ADOQ").
    explicit StatementCommand(std::string name, Connection* connection = nullptr);
    ~StatementCommand() override;
    StatementCommand(const StatementCommand&) = delete;
    StatementCommand& operator=(const StatementCommand&) = delete;

    const std::string& name() const { return m_name; }
    Connection* connection() const { return m_connection; }
    void setConnection(Connection* connection);

    const std::vector<std::string>& sqlLines() const { return m_lines; }
    void clearSql();
    void addSqlLine(const std::string& line);
    //! Every line followed by "\r\n".
    const std::string& sqlText() const { return m_text; }

    //! Runs the statement; gives the rows affected. "Missing SQL property"
    //! (prefixed) on an empty text; EOleException with the engine's
    //! description when the engine refuses it.
    int64_t execute();
    //! Closes a row set of the command; it never has one.
    void close() {}

    bool linked() const { return m_linked; }

private:
    void connectionClosing(Connection& connection) override;
    void connectionDestroyed(Connection& connection) override;
    void rebuildText();

    std::string m_name;
    Connection* m_connection = nullptr;
    std::vector<std::string> m_lines;
    std::string m_text;
    bool m_linked = false;
};

} // namespace data
