// Command registry and argument helpers of the `jet` tool.
#include "command.h"

namespace jettool {

namespace {

// Holds the list of commands and gives the command files shared argument parsing and read-only
// opening. Registration happens in static initialisers of other files, whose order across files
// the language does not fix. The list is therefore a static inside a function, made at the first
// call, whichever file makes it.
std::vector<Command>& registry()
{
    static std::vector<Command> all;
    return all;
}

} // namespace

bool registerCommand(const Command& command)
{
    registry().push_back(command);
    // The result only gives a namespace-scope constant something to be initialised with, which is
    // what makes the call run at start-up.
    return true;
}

const std::vector<Command>& commands() { return registry(); }

std::unique_ptr<jet::Database> openForReading(const std::string& path, const GlobalOptions& global)
{
    jet::OpenOptions options;
    options.readOnly = true;
    options.password = global.password;
    // The tool's reads are scans: a small cache keeps memory low at no cost.
    options.cachePages = 256;
    return jet::Database::open(path, options);
}

// The first match wins when an option is repeated, and null means not given. The pointer is into
// this object and must not outlive it.
const std::string* ParsedArgs::option(const std::string& name) const
{
    for (const auto& [key, value] : options) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions)
{
    ParsedArgs parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "--" and short forms such as "-x" fail this test and count as positional.
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            bool known = false;
            for (const auto& o : valueOptions)
                known = known || o == a;
            if (!known)
                throw UsageFailure("unknown option " + a);
            if (i + 1 >= args.size())
                throw UsageFailure(a + " needs a value");
            // The next argument is taken as the value even if it begins with "--".
            parsed.options.emplace_back(a, args[++i]);
        } else {
            parsed.positional.push_back(a);
        }
    }
    return parsed;
}

} // namespace jettool
