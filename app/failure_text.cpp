// Full-stop rule of the failure box.
#include "failure_text.h"

namespace {
constexpr char16_t kFullStop = u'.';
}

QString withFullStop(const QString &message)
{
    if (message.isEmpty() || message.back().unicode() <= kFullStop)
        return message;
    return message + QChar(kFullStop);
}
