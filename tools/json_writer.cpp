// JSON string escaping and buffered output.
#include "json_writer.h"

#include "jet/base/value_text.h"

namespace jettool {

// Escapes strings into a buffer and passes it to the FILE* once it reaches kFlushAt. Stretches
// that need no escape are copied whole: a"b is appended as a, then \", then b. A short write only
// clears m_ok, and the buffer is emptied regardless, so callers learn of lost output from ok().
void JsonWriter::string(std::string_view s)
{
    m_buffer.push_back('"');
    size_t runStart = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        m_buffer.append(s.data() + runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
        case '"': m_buffer.append("\\\""); break;
        case '\\': m_buffer.append("\\\\"); break;
        case '\n': m_buffer.append("\\n"); break;
        case '\r': m_buffer.append("\\r"); break;
        case '\t': m_buffer.append("\\t"); break;
        case '\b': m_buffer.append("\\b"); break;
        case '\f': m_buffer.append("\\f"); break;
        default:
            m_buffer.append("\\u00");
            jet::appendHex(m_buffer, &c, 1);
        }
    }
    // The rest after the last escape, or the whole string if there was none.
    m_buffer.append(s.data() + runStart, s.size() - runStart);
    m_buffer.push_back('"');
    if (m_buffer.size() >= kFlushAt)
        flush();
}

void JsonWriter::flush()
{
    if (m_buffer.empty())
        return;
    if (std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_out) != m_buffer.size())
        m_ok = false;
    m_buffer.clear();
}

} // namespace jettool
