// Reading a statement's tokens (sql_lexer.h) one by one, for the parsers of
// the statements (sql_parser.cpp) and of SELECT (select_parser.cpp): looking
// ahead, taking keywords and punctuation, names and literals, and the one
// wording of a syntax error.
//
// Invariants: the reader never moves past the End token; every syntax error
// is a SqlError that names what was expected, what was found and the
// position (1-based character) where it was found.
#pragma once

#include "jet/sql/sql_lexer.h"
#include "jet/sql/sql_parser.h"

#include <string>
#include <string_view>
#include <vector>

namespace jet::sql {

class TokenReader {
public:
    explicit TokenReader(std::string_view text) : m_tokens(tokenize(text)) {}

protected:
    const Token& peek(size_t ahead = 0) const;
    const Token& take();
    static bool isWord(const Token& t, std::string_view word);
    static bool isPunct(const Token& t, std::string_view p);
    bool atWord(std::string_view word) const { return isWord(peek(), word); }
    bool atPunct(std::string_view p) const { return isPunct(peek(), p); }
    bool acceptWord(std::string_view word);
    bool accept(std::string_view punct);
    void expectWord(std::string_view word);
    void expect(std::string_view punct);
    [[noreturn]] void unexpected(const std::string& wanted) const;
    //! The end of the statement, after an optional ';'.
    void expectEnd();

    //! A plain (not reserved) word or a [bracketed] name, checked against
    //! Jet's rules for names; `what` names it in messages ("table").
    std::string name(const char* what);
    //! Whether the next token can start a name.
    bool atName() const;
    //! 'text', a number with an optional sign, #date#, NULL, TRUE/FALSE.
    Literal literal();
    //! Whether the next token can start a literal.
    bool atLiteral() const;

private:
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
};

} // namespace jet::sql
