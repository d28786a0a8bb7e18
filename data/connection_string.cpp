// Connection strings: building the window's, and reading the properties our
// engine uses out of any (see connection.h).
#include "data/connection.h"

#include "data/errors.h"
#include "data/scalar_text.h"

#include "jet/base/text.h"

#include <algorithm>

namespace data {

namespace {

// The window's connection properties, in the order they are written. An
// empty value is written as two double quotes.
struct Property {
    const char* name;
    // Null and "" differ here: null marks the place where the caller's file name goes, while "" is
    // written out as an empty quoted value.
    const char* value;
};
constexpr const char* kDataSourceName = "Data Source";
constexpr Property kWindowProperties[] = {
    {"Provider", "Microsoft.Jet.OLEDB.4.0"},
    {"Password", ""},
    {"User ID", "Admin"},
    {kDataSourceName, nullptr},  // the file, filled in
    {"Mode", "Share Deny None"},
    {"Extended Properties", ""},
    {"Jet OLEDB:System database", ""},
    {"Jet OLEDB:Registry Path", ""},
    {"Jet OLEDB:Database Password", ""},
    {"Jet OLEDB:Engine Type", "5"},
    {"Jet OLEDB:Database Locking Mode", "1"},
    {"Jet OLEDB:Global Partial Bulk Ops", "2"},
    {"Jet OLEDB:Global Bulk Transactions", "1"},
    {"Jet OLEDB:New Database Password", ""},
    {"Jet OLEDB:Create System Database", "False"},
    {"Jet OLEDB:Encrypt Database", "False"},
    {"Jet OLEDB:Don't Copy Locale on Compact", "False"},
    {"Jet OLEDB:Compact Without Replica Repair", "False"},
    {"Jet OLEDB:SFP", "False"},
};

// Writes a value so that parseConnectionString reads the same value back. Blanks at either end
// need quotes because the parser trims unquoted values, and a semicolon needs them because it
// would end the value. For example, a"b becomes "a""b", and an empty value becomes two double
// quotes.
std::string quotedIfNeeded(const std::string& value)
{
    const bool plain = !value.empty() && value.find_first_of(";\"'") == std::string::npos
        && value.front() != ' ' && value.back() != ' ';
    if (plain)
        return value;
    std::string out = "\"";
    for (char c : value) {
        // Only the double quote is doubled, since it is the enclosing character; a single quote
        // inside stays as it is.
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Mode is a "|"-separated list of ADO connect modes; only whether writing
// is asked for matters to us, the sharing modes mean nothing to our engine
// (it locks the file only for the length of a write).
bool modeIsReadOnly(const std::string& mode)
{
    // Starts as false, so a string without a Mode property opens the database for writing too.
    bool readOnly = false;
    size_t start = 0;
    while (start <= mode.size()) {
        // min() turns npos into the text's length, so the last token needs no special case. With
        // "Read|Share Deny None" (20 characters) the first bar is at 4 and start becomes 5; the
        // second search yields 20, start becomes 21 and the loop ends.
        const size_t bar = std::min(mode.find('|', start), mode.size());
        const std::string token = trimBlanks(std::string_view(mode).substr(start, bar - start));
        if (jet::namesEqual(token, "Read"))
            readOnly = true;
        else if (jet::namesEqual(token, "Write") || jet::namesEqual(token, "ReadWrite"))
            readOnly = false;
        else if (!token.empty() && !jet::namesEqual(token, "Share Deny None") && !jet::namesEqual(token, "Share Deny Read")
                 && !jet::namesEqual(token, "Share Deny Write") && !jet::namesEqual(token, "Share Exclusive"))
            throw EOleException("Unknown connection mode '" + token + "'");
        start = bar + 1;
    }
    return readOnly;
}

} // namespace

std::string windowConnectionString(const std::string& dataSource)
{
    std::string out;
    for (const Property& p : kWindowProperties) {
        if (!out.empty())
            out.push_back(';');
        out += p.name;
        out.push_back('=');
        // The file name passes through the same quoting as the fixed values: a;b.mdb is written as
        // Data Source="a;b.mdb" and so stays one value.
        out += quotedIfNeeded(p.value ? std::string(p.value) : dataSource);
    }
    return out;
}

// Reads one name=value pair per round, with i moving from the name past the '=', the value and the
// closing semicolon. Unknown names are skipped without complaint, but broken quoting or an unknown
// mode throws, so a caller never gets half-read settings.
ConnectionSettings parseConnectionString(const std::string& text)
{
    ConnectionSettings settings;
    size_t i = 0;
    while (i < text.size()) {
        const size_t eq = text.find('=', i);
        if (eq == std::string::npos) {
            // Blanks after the last semicolon are tolerated: "Mode=Read; " ends the loop here
            // instead of failing for a missing '='.
            if (trimBlanks(std::string_view(text).substr(i)).empty())
                break;
            throw EOleException("Connection string property without a value: '" + text.substr(i) + "'");
        }
        const std::string name = trimBlanks(std::string_view(text).substr(i, eq - i));
        i = eq + 1;
        while (i < text.size() && text[i] == ' ') ++i;
        std::string value;
        // Either quote character may open a value, and the same one has to close it; the other
        // kind is ordinary text in between.
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            const char quote = text[i++];
            bool closed = false;
            while (i < text.size()) {
                if (text[i] == quote) {
                    // A doubled quote stands for one quote character and does not close the value,
                    // so "a""b" reads as a"b.
                    if (i + 1 < text.size() && text[i + 1] == quote) {
                        value.push_back(quote);
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                // A semicolon inside the quotes lands here as plain text, which is what lets a
                // file name contain one.
                value.push_back(text[i++]);
            }
            if (!closed)
                throw EOleException("Connection string value of '" + name + "' has no closing quote");
            while (i < text.size() && text[i] == ' ') ++i;
            // After the closing quote just blanks may precede the semicolon or the end, so "a"b is
            // refused rather than cut to a.
            if (i < text.size() && text[i] != ';')
                throw EOleException("Connection string: text after the quoted value of '" + name + "'");
        } else {
            // An unquoted value runs to the next semicolon or the end of the text, and loses its
            // outer blanks. Quote characters further inside it have no special meaning.
            const size_t end = std::min(text.find(';', i), text.size());
            value = trimBlanks(std::string_view(text).substr(i, end - i));
            i = end;
        }
        if (i < text.size() && text[i] == ';')
            ++i;
        // When a property is given twice, the later value overwrites the earlier one.
        if (jet::namesEqual(name, "Provider")) settings.provider = value;
        else if (jet::namesEqual(name, kDataSourceName)) settings.dataSource = value;
        else if (jet::namesEqual(name, "Mode")) settings.mode = value;
        else if (jet::namesEqual(name, "User ID")) settings.userId = value;
        else if (jet::namesEqual(name, "Password")) settings.password = value;
        // Everything else (the provider's "Jet OLEDB:" properties, Extended
        // Properties) means nothing to our engine.
    }
    // Evaluated after the loop because Mode may stand anywhere in the string; only its final value
    // is checked.
    settings.readOnly = modeIsReadOnly(settings.mode);
    return settings;
}

} // namespace data
