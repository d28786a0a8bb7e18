// Tokenizer of Jet SQL statement texts (see sql_lexer.h).
#include "jet/sql/sql_lexer.h"

#include "jet/base/text.h"
#include "jet/errors.h"

namespace jet::sql {
namespace {

// Cuts a statement into tokens in one pass from left to right. tokenize checks the encoding of the
// whole text and then runs a Lexer, whose loop skips blanks and lets next choose the kind of token
// by its first byte. The readers share the position m_pos, and each leaves it just past the token
// it returns. Errors end the run through fail, so a caller gets the complete list or an exception.
// Tokens own copies of their text and may outlive the statement.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes of 0x80 and above belong to UTF-8 sequences: names may hold any letter.
bool isWordStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool isWordChar(char c) { return isWordStart(c) || isDigit(c); }

// Takes an offset counted from 0 and prints a position counted from 1.
[[noreturn]] void fail(const std::string& what, size_t offset)
{
    throw SqlError("Syntax error in statement: " + what + " at position " + std::to_string(offset + 1));
}

class Lexer {
public:
    explicit Lexer(std::string_view text) : m_text(text) {}

    std::vector<Token> run()
    {
        std::vector<Token> tokens;
        for (;;) {
            while (m_pos < m_text.size() && isBlank(m_text[m_pos]))
                ++m_pos;
            if (m_pos >= m_text.size()) {
                // The end marker is there even for an empty text, so a reader can look for it
                // instead of testing the list's size. Its offset is the length of the text, just
                // past the last byte.
                tokens.push_back(Token{TokenKind::End, {}, m_text.size()});
                return tokens;
            }
            tokens.push_back(next());
        }
    }

private:
    // Needs m_pos on a byte that is not blank; run sees to that.
    Token next()
    {
        const size_t start = m_pos;
        const char c = m_text[m_pos];
        if (isWordStart(c)) {
            while (m_pos < m_text.size() && isWordChar(m_text[m_pos]))
                ++m_pos;
            return Token{TokenKind::Word, std::string(m_text.substr(start, m_pos - start)), start};
        }
        // A point starts a number only if a digit follows: .5 is a number, while a lone point is
        // an unexpected character.
        if (isDigit(c) || (c == '.' && m_pos + 1 < m_text.size() && isDigit(m_text[m_pos + 1])))
            return number(start);
        switch (c) {
        case '[': return enclosed(start, ']', TokenKind::QuotedName, "name in brackets");
        case '#': return enclosed(start, '#', TokenKind::Date, "date literal");
        case '\'': return quoted(start);
        // Signs are tokens of their own and never part of a number, so -5 arrives as two tokens
        // and 1-2 as three.
        case '(': case ')': case ',': case '=': case ';': case '+': case '-': case '*':
            ++m_pos;
            return Token{TokenKind::Punct, std::string(1, c), start};
        case '<': case '>': {
            // <, <=, <>, >, >=
            ++m_pos;
            // The second character must follow directly: < = with a blank between gives two
            // tokens. The test on c keeps >< from being read as one comparison.
            if (m_pos < m_text.size() && (m_text[m_pos] == '=' || (c == '<' && m_text[m_pos] == '>')))
                ++m_pos;
            return Token{TokenKind::Punct, std::string(m_text.substr(start, m_pos - start)), start};
        }
        default:
            break;
        }
        fail("unexpected character '" + std::string(1, c) + "'", start);
    }

    Token number(size_t start)
    {
        while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
            ++m_pos;
        // Digits after the point are optional, so 5. is a number too.
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
                ++m_pos;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            // Looks ahead with p and moves m_pos only once a digit of the exponent is found. 1e5
            // is taken whole; for 1e+ the position stays on the e, which the check below refuses.
            size_t p = m_pos + 1;
            if (p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-'))
                ++p;
            if (p < m_text.size() && isDigit(m_text[p])) {
                while (p < m_text.size() && isDigit(m_text[p]))
                    ++p;
                m_pos = p;
            }
        }
        // Without this 12abc would fall apart into the number 12 and the name abc.
        if (m_pos < m_text.size() && isWordStart(m_text[m_pos]))
            fail("malformed number", start);
        return Token{TokenKind::Number, std::string(m_text.substr(start, m_pos - start)), start};
    }

    Token enclosed(size_t start, char close, TokenKind kind, const char* what)
    {
        // The search starts after the opening sign, which matters for # as it also closes. The
        // first closing sign ends the token, with no way to escape it; [] gives an empty text.
        const size_t end = m_text.find(close, start + 1);
        if (end == std::string_view::npos)
            fail(std::string("unclosed ") + what, start);
        m_pos = end + 1;
        return Token{kind, std::string(m_text.substr(start + 1, end - start - 1)), start};
    }

    // Builds the value byte by byte because a doubled quote shrinks to one. For 'it''s' the pair
    // adds one quote and skips two bytes, giving it's; the next quote has no twin and ends the
    // literal.
    Token quoted(size_t start)
    {
        std::string value;
        size_t p = start + 1;
        for (;;) {
            if (p >= m_text.size())
                fail("unclosed text literal", start);
            if (m_text[p] == '\'') {
                if (p + 1 < m_text.size() && m_text[p + 1] == '\'') {
                    value += '\'';
                    p += 2;
                    continue;
                }
                m_pos = p + 1;
                return Token{TokenKind::String, value, start};
            }
            value += m_text[p++];
        }
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

} // namespace

// The check runs over the whole text before any cutting, so the lexer can take bytes of 0x80 and
// above into a word without examining the sequences.
std::vector<Token> tokenize(std::string_view text)
{
    // Refused rather than stored as U+FFFD: a name or text with a byte the
    // writer did not mean would go into the file unnoticed.
    if (const auto bad = firstInvalidUtf8(text))
        throw SqlError("The statement is not valid UTF-8: byte offset " + std::to_string(*bad)
                       + " (position " + std::to_string(*bad + 1) + ")");
    return Lexer(text).run();
}

// Text and date literals are named by kind without their content; a bracketed name gets its
// brackets back, which tells it apart from a keyword.
std::string describe(const Token& token)
{
    switch (token.kind) {
    case TokenKind::End: return "end of statement";
    case TokenKind::QuotedName: return "'[" + token.text + "]'";
    case TokenKind::String: return "text literal";
    case TokenKind::Date: return "date literal";
    default: return "'" + token.text + "'";
    }
}

} // namespace jet::sql
