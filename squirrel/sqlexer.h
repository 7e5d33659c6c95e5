// The lexer: UTF-16 source text to tokens, with the line and column counters that compile
// errors report.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace sq {

// Single-character tokens are their character code; the rest follow.
enum Token : int {
    TK_EOB = 0,
    TK_IDENTIFIER = 258,
    TK_STRING_LITERAL,
    TK_INTEGER,
    TK_FLOAT,
    TK_DELEGATE,
    TK_DELETE,
    TK_EQ,
    TK_NE,
    TK_LE,
    TK_GE,
    TK_SWITCH,
    TK_AND,
    TK_OR,
    TK_IF,
    TK_ELSE,
    TK_WHILE,
    TK_BREAK,
    TK_FOR,
    TK_DO,
    TK_NULL,
    TK_FOREACH,
    TK_IN,
    TK_NEWSLOT,
    TK_LOCAL,
    TK_CLONE,
    TK_FUNCTION,
    TK_RETURN,
    TK_TYPEOF,
    TK_PLUSEQ,
    TK_MINUSEQ,
    TK_CONTINUE,
    TK_YIELD,
    TK_TRY,
    TK_CATCH,
    TK_THROW,
    TK_SHIFTL,
    TK_SHIFTR,
    TK_RESUME,
    TK_DOUBLE_COLON,
    TK_CASE,
    TK_DEFAULT,
    TK_THIS,
    TK_PLUSPLUS,
    TK_MINUSMINUS,
    TK_PARENT,
    TK_USHIFTR,
    TK_CLASS,
    TK_EXTENDS,
    TK_CONSTRUCTOR,
    TK_INSTANCEOF,
    TK_VARPARAMS,
    TK_VARGC,
    TK_VARGV,
    TK_TRUE,
    TK_FALSE,
    TK_MULEQ,
    TK_DIVEQ,
    TK_MODEQ,
    TK_ATTR_OPEN,
    TK_ATTR_CLOSE,
    TK_STATIC,
    TK_ENUM,
    TK_CONST,
};

// Thrown by the lexer and the parser; carries the counters at the moment of detection.
struct CompileFailure {
    std::u16string message;
    int line = 0;
    int column = 0;
};

class Lexer {
public:
    explicit Lexer(std::u16string_view source);

    // Reads the next token into `token` and returns it.
    int next();

    [[noreturn]] void fail(std::u16string message) const;

    // Text of a keyword or operator token for "expected '...'" messages.
    static std::u16string tokenText(int token);

    int token = TK_EOB;
    // The token before `token`, or '\n' when a newline came between them.
    int prevToken = TK_EOB;
    int line = 1;
    int column = 0;
    int lastTokenLine = 1;  // line of the token before `token`
    std::u16string svalue;  // identifier or string literal text
    int32_t nvalue = 0;
    float fvalue = 0.0f;

private:
    static constexpr char32_t kEnd = 0xFFFFFFFF;

    void advance();
    int readString(char16_t delimiter, bool verbatim);
    int readNumber();
    int readIdentifier();
    void blockComment();

    std::u16string_view src_;
    size_t pos_ = 0;
    char32_t cur_ = kEnd;  // the lookahead character, kEnd past the end
    int curToken_ = TK_EOB;
};

} // namespace sq
