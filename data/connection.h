// A database connection (the window's ADOnew and ADOold): a connection string,
// a switch, and the engine database while it is on.
//
// The connection string is a ";"-separated list of name=value properties; a
// value may be written in double quotes ("" is the empty value). Of its
// properties only Data Source (the file, relative to the working directory),
// Mode, User ID and Password mean anything to our engine; the provider's own
// "Jet OLEDB:" properties and the rest are kept in the string and ignored.
//
// Invariants:
//  - connected() is true exactly while database() has an open engine database.
//  - Switching off closes every cursor open on this connection (discarding a
//    pending row) and unlinks every statement command; switching on again
//    reopens none of them.
//  - A file with a database password is refused: we only pass the password of
//    the connection string, which the window leaves empty.
//  - The file is opened shared: the engine locks it only for the length of a
//    write, so other programs may read and write it meanwhile.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace jet {
class Database;
}

namespace data {

class ConnectionClient;

// The properties of a connection string that our engine uses.
struct ConnectionSettings {
    std::string provider;
    std::string dataSource;   // the database file
    std::string mode;         // "Share Deny None", "Read", "ReadWrite", ...
    std::string userId;
    std::string password;
    bool readOnly = false;    // Mode asks for read access only
};

//! Parses a connection string; EOleException on a malformed one.
ConnectionSettings parseConnectionString(const std::string& text);

//! The window's connection string for a database file: Provider
//! Microsoft.Jet.OLEDB.4.0, user Admin, empty password, Share Deny None, and
//! the provider's own properties with their fixed values, in that order.
std::string windowConnectionString(const std::string& dataSource);

class Connection {
public:
    //! name: the component name used to prefix failures ("ADOnew").
    Connection(std::string name, std::string connectionString = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& name() const { return m_name; }

    const std::string& connectionString() const { return m_connectionString; }
    //! Allowed only while off (prefixed failure otherwise).
    void setConnectionString(const std::string& text);
    //! The parsed properties of the current connection string.
    ConnectionSettings settings() const;

    bool connected() const;
    //! Switch on: opens the database file; EOleException when the engine
    //! refuses (missing file, damaged, encrypted, password). On: nothing.
    //! Switch off: closes the cursors open on it and unlinks the statement
    //! commands, then closes the file. Off: nothing.
    void setConnected(bool on);
    void open() { setConnected(true); }
    void close() { setConnected(false); }

    //! The open engine database; only while connected (prefixed
    //! EDatabaseError "Connection is not open" otherwise).
    jet::Database& database();
    //! True when the database was opened for reading only (Mode, or a file
    //! that cannot be written).
    bool readOnly() const;

    // What the open database holds; only while connected (prefixed
    // EDatabaseError "Connection is not open" otherwise). Names compare with
    // letter case ignored.
    bool hasTable(const std::string& table);
    //! The table's column names in column order; EOleException of kind
    //! NotFound when there is no such table.
    std::vector<std::string> columnNames(const std::string& table);

    // Cursors and statement commands register here to hear of a switch-off.
    void attach(ConnectionClient* client);
    void detach(ConnectionClient* client);

private:
    std::string m_name;
    std::string m_connectionString;
    std::unique_ptr<jet::Database> m_database;
    std::vector<ConnectionClient*> m_clients;
};

// What a component linked to a connection hears from it.
class ConnectionClient {
public:
    virtual ~ConnectionClient() = default;
    //! The connection is being switched off: close, forget the engine link.
    virtual void connectionClosing(Connection& connection) = 0;
    //! The connection object is being destroyed: drop the pointer to it.
    virtual void connectionDestroyed(Connection& connection) = 0;
};

} // namespace data
