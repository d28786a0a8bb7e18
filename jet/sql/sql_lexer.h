// Tokenizer of Jet SQL statement texts.
//
// A statement text is cut into tokens: words (keywords and plain names),
// [bracketed] names, 'text' literals (a doubled '' stands for one quote),
// numbers, #date# literals and the punctuation ( ) , = ; + - * and the
// comparisons < <= <> > >=. Blanks, tabs,
// carriage returns and line feeds separate tokens and are otherwise ignored,
// so a text whose lines each end in CR LF reads like one line.
//
// Invariants: the lexer never looks outside the text; every token records the
// byte offset where it starts, for error messages; a malformed token (an
// unclosed quote, bracket or #) is a SqlError that names that offset; so is
// a text that is not valid UTF-8 (the offset of its first bad byte).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace jet::sql {

enum class TokenKind {
    Word,          // a keyword or a plain name: letters, digits, '_' (first not a digit)
    QuotedName,    // [name]: text holds the name without brackets
    String,        // 'text': text holds the value with '' turned into '
    Number,        // digits with an optional fraction and exponent: text holds them
    Date,          // #...#: text holds what lies between the #s
    Punct,         // one of ( ) , = ; + - * < <= <> > >=: text holds it
    End,           // after the last token
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    size_t offset = 0;   // byte offset in the statement text
};

//! Cuts the whole text into tokens, the last one of kind End.
std::vector<Token> tokenize(std::string_view text);

//! A short description of a token for messages: "'CREATE'", "end of statement".
std::string describe(const Token& token);

} // namespace jet::sql
