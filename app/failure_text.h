// The text a failure box shows for a failure's message: the message itself,
// with a full stop appended when it is not empty and the code of its last
// character is above that of "." (0x2E). So a message ending in a letter,
// a digit or "?" gets one; one ending in ".", "!", ")", a quote or a blank
// does not.
#pragma once

#include <QString>

QString withFullStop(const QString &message);
