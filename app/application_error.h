// The text of the "Application Error" box, shown when the main window cannot
// be built at all (the program then ends with exit code 1):
//   "Exception <kind> in module <program file> at <code address>." newline
//   the failure's message by the full-stop rule.
#pragma once

#include <QString>

#include <exception>

QString applicationErrorText(const QString &kind, const QString &module, quintptr address,
                             const QString &message);

// The kind of a failure as its class's own name, without namespaces
// ("data::EOleException" -> "EOleException").
QString failureKind(const std::exception &failure);
