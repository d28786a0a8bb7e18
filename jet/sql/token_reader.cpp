// Reading a statement's tokens (see token_reader.h).
#include "jet/sql/token_reader.h"

#include "jet/base/text.h"
#include "jet/errors.h"

#include <algorithm>
#include <array>

namespace jet::sql {
namespace {

// Words that are part of the grammar and so cannot be plain names (a
// bracketed name may still be any of them).
constexpr std::array kReservedWords = {
    "ADD", "ALTER", "AND", "ASC", "COLUMN", "CONSTRAINT", "CREATE", "DELETE", "DESC", "DROP",
    "FALSE", "FROM", "INDEX", "INSERT", "INTO", "KEY", "NOT", "NULL", "ON", "OR", "PRIMARY",
    "SELECT", "SET", "TABLE", "TRUE", "UNIQUE", "UPDATE", "VALUES", "WHERE", "WITH",
};

// Only plain words are put to this test. A bracketed name has its own token kind and skips it,
// which is how [Table] can be a name while Table can't.
bool isReserved(std::string_view word)
{
    for (const char* r : kReservedWords) {
        if (namesEqual(word, r))
            return true;
    }
    return false;
}

// Jet's rules for object names: 1 to 64 characters, no . ! ` [ ], no control
// characters, no leading blank.
void checkName(const std::string& name, const char* what)
{
    // Length is counted in UTF-16 units, not UTF-8 bytes. An accented letter counts once, and a
    // character outside the Basic Multilingual Plane counts twice.
    const std::u16string units = utf8ToUtf16(name);
    // Has to come before the leading blank check, since front() on an empty string is undefined.
    if (units.empty())
        throw SchemaError(std::string("The ") + what + " name is empty");
    if (units.size() > kMaxNameLength)
        throw SchemaError(std::string("The ") + what + " name '" + name + "' is longer than "
                          + std::to_string(kMaxNameLength) + " characters");
    if (units.front() == u' ')
        throw SchemaError(std::string("The ") + what + " name '" + name + "' begins with a blank");
    for (char16_t c : units) {
        if (c < 0x20 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']')
            throw SchemaError(std::string("The ") + what + " name '" + name
                              + "' holds a character names may not contain");
    }
}

} // namespace

const Token& TokenReader::peek(size_t ahead) const
{
    // Looking past the end yields the last token, End, again. The token list must not be empty, or
    // size() - 1 would wrap around.
    const size_t i = std::min(m_pos + ahead, m_tokens.size() - 1);
    return m_tokens[i];
}

const Token& TokenReader::take()
{
    // The reference points into the token list, which isn't changed after construction, so it
    // stays valid once the position moves on.
    const Token& t = m_tokens[m_pos];
    // At End the position stays put, so repeated calls keep returning End.
    if (m_pos + 1 < m_tokens.size())
        ++m_pos;
    return t;
}

// Demands the Word kind as well as the text, so the bracketed name [SELECT] is never mistaken for
// the keyword.
bool TokenReader::isWord(const Token& t, std::string_view word)
{
    return t.kind == TokenKind::Word && namesEqual(t.text, word);
}

bool TokenReader::isPunct(const Token& t, std::string_view p)
{
    return t.kind == TokenKind::Punct && t.text == p;
}

// On a miss nothing is consumed, so a caller can try one alternative after another at the same
// position.
bool TokenReader::acceptWord(std::string_view word)
{
    if (!atWord(word))
        return false;
    take();
    return true;
}

bool TokenReader::accept(std::string_view punct)
{
    if (!isPunct(peek(), punct))
        return false;
    take();
    return true;
}

void TokenReader::expectWord(std::string_view word)
{
    if (!acceptWord(word))
        unexpected(std::string(word));
}

void TokenReader::expect(std::string_view punct)
{
    if (!accept(punct))
        unexpected("'" + std::string(punct) + "'");
}

// Reports the token at the current position, so it has to be called before the offending token is
// taken.
void TokenReader::unexpected(const std::string& wanted) const
{
    const Token& t = peek();
    throw SqlError("Syntax error in statement: expected " + wanted + " but found " + describe(t)
                   + " at position " + std::to_string(t.offset + 1));
}

void TokenReader::expectEnd()
{
    // Takes at most one semicolon; a second one, or a further statement after it, is a syntax
    // error.
    accept(";");
    if (peek().kind != TokenKind::End)
        unexpected("end of statement");
}

std::string TokenReader::name(const char* what)
{
    const Token& t = peek();
    std::string result;
    if (t.kind == TokenKind::QuotedName) {
        result = t.text;
    } else if (t.kind == TokenKind::Word && !isReserved(t.text)) {
        result = t.text;
    } else {
        // Doesn't return, so the code below always has a name to check.
        unexpected(std::string(what) + " name");
    }
    take();
    // A token of the wrong kind is an SqlError, while a name that reads well but breaks the naming
    // rules is a SchemaError from here.
    checkName(result, what);
    return result;
}

bool TokenReader::atName() const
{
    const Token& t = peek();
    return t.kind == TokenKind::QuotedName || (t.kind == TokenKind::Word && !isReserved(t.text));
}

// Decides by one token without consuming it. A sign is enough for true, so literal() can still
// fail when no number follows it.
bool TokenReader::atLiteral() const
{
    const Token& t = peek();
    return t.kind == TokenKind::String || t.kind == TokenKind::Date || t.kind == TokenKind::Number
        || isPunct(t, "-") || isPunct(t, "+") || isWord(t, "NULL") || isWord(t, "TRUE") || isWord(t, "FALSE");
}

Literal TokenReader::literal()
{
    Literal lit;
    const Token& t = peek();
    if (t.kind == TokenKind::String) {
        lit.kind = Literal::Kind::Text;
        lit.text = take().text;
    } else if (t.kind == TokenKind::Date) {
        lit.kind = Literal::Kind::Date;
        // Converted before the token is taken, so a bad date throws with the reader still on it.
        lit.days = parseDateLiteral(t.text);
        take();
    } else if (isWord(t, "NULL")) {
        // The kind needs no setting, because a new Literal starts out as Null.
        take();
    } else if (isWord(t, "TRUE") || isWord(t, "FALSE") || isWord(t, "YES") || isWord(t, "NO")
               || isWord(t, "ON") || isWord(t, "OFF")) {
        lit.kind = Literal::Kind::Boolean;
        lit.boolean = isWord(t, "TRUE") || isWord(t, "YES") || isWord(t, "ON");
        take();
    } else if (isPunct(t, "-") || isPunct(t, "+") || t.kind == TokenKind::Number) {
        std::string sign;
        // The sign is a token of its own, so blanks may stand between it and the digits: "- 5"
        // gives the text -5, and "+5" gives 5.
        if (t.kind == TokenKind::Punct)
            sign = take().text == "-" ? "-" : "";
        // Peeks afresh because t still refers to the sign. An input such as "- 'a'" is therefore
        // reported at the string, not at the minus.
        if (peek().kind != TokenKind::Number)
            unexpected("number");
        lit.kind = Literal::Kind::Number;
        lit.text = sign + take().text;
    } else {
        unexpected("a value ('text', number, #date#, NULL, TRUE or FALSE)");
    }
    return lit;
}

} // namespace jet::sql
