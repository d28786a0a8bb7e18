// "Application Error" text and the class name of a failure.
#include "application_error.h"

#include "failure_text.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

// Lays out the application error text and derives an exception's class name from its runtime type.
// The address gets two digits per pointer byte: 0x4A10 gives 0000000000004A10 with 8-byte
// pointers.
QString applicationErrorText(const QString &kind, const QString &module, quintptr address,
                             const QString &message)
{
    // The address in upper-case hex digits, as wide as a pointer.
    const QString hex = QStringLiteral("%1")
                            .arg(static_cast<qulonglong>(address), int(sizeof(void *) * 2), 16,
                                 QLatin1Char('0'))
                            .toUpper();
    // One call fills all four places in a single pass, so a %1 inside the message stays as it is.
    return QStringLiteral("Exception %1 in module %2 at %3.\n%4")
        .arg(kind, module, hex, withFullStop(message));
}

QString failureKind(const std::exception &failure)
{
    const char *mangled = typeid(failure).name();
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free; if it fails, the mangled
    // name is used.
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : mangled);
    const qsizetype scope = name.lastIndexOf(QLatin1String("::"));
    return scope >= 0 ? name.mid(scope + 2) : name;
}
