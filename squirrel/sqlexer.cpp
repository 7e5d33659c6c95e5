/*
 * Turns UTF-16 source text into tokens, one per call to next(), with a single character of
 * lookahead. The constructor loads the first character; after that advance() alone moves forward,
 * so each reader starts on an unread character and leaves the first one it does not use in cur_.
 * next() skips blanks and comments, then matches operators itself or hands over to the string,
 * number and identifier readers, which leave their result in svalue, nvalue or fvalue until a
 * later read overwrites it. Errors end in fail(), which throws with the current line and column.
 */
#include "squirrel/sqlexer.h"

#include <cstdlib>
#include <locale.h>
#include <string>
#include <unordered_map>

namespace sq {
namespace {

struct Keyword {
    const char16_t* text;
    int token;
};

constexpr Keyword kKeywords[] = {
    {u"while", TK_WHILE},       {u"do", TK_DO},           {u"if", TK_IF},
    {u"else", TK_ELSE},         {u"break", TK_BREAK},     {u"continue", TK_CONTINUE},
    {u"return", TK_RETURN},     {u"null", TK_NULL},       {u"function", TK_FUNCTION},
    {u"local", TK_LOCAL},       {u"for", TK_FOR},         {u"foreach", TK_FOREACH},
    {u"in", TK_IN},             {u"typeof", TK_TYPEOF},   {u"delegate", TK_DELEGATE},
    {u"delete", TK_DELETE},     {u"try", TK_TRY},         {u"catch", TK_CATCH},
    {u"throw", TK_THROW},       {u"clone", TK_CLONE},     {u"yield", TK_YIELD},
    {u"resume", TK_RESUME},     {u"switch", TK_SWITCH},   {u"case", TK_CASE},
    {u"default", TK_DEFAULT},   {u"this", TK_THIS},       {u"parent", TK_PARENT},
    {u"class", TK_CLASS},       {u"extends", TK_EXTENDS}, {u"constructor", TK_CONSTRUCTOR},
    {u"instanceof", TK_INSTANCEOF}, {u"vargc", TK_VARGC}, {u"vargv", TK_VARGV},
    {u"true", TK_TRUE},         {u"false", TK_FALSE},     {u"static", TK_STATIC},
    {u"enum", TK_ENUM},         {u"const", TK_CONST},
};

// Built on first use and shared by later calls. The keys are views into the string literals of
// kKeywords, which live as long as the program, so no text is copied.
const std::unordered_map<std::u16string_view, int>& keywordTable() {
    static const std::unordered_map<std::u16string_view, int> table = [] {
        std::unordered_map<std::u16string_view, int> t;
        for (const Keyword& k : kKeywords) t.emplace(k.text, k.token);
        return t;
    }();
    return table;
}

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool isOctalDigit(char32_t c) { return c >= '0' && c <= '7'; }
bool isHexDigit(char32_t c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hexValue(char32_t c) {
    if (isDigit(c)) return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    return int(c - 'A' + 10);
}

// Letters as a Unicode-aware classification would see them, approximated: ASCII letters and
// non-ASCII units outside the common punctuation, symbol and surrogate blocks.
bool isLetter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
    if (c == 0xD7 || c == 0xF7) return false;
    if (c >= 0x2000 && c <= 0x2BFF) return false;
    if (c >= 0x3000 && c <= 0x303F) return false;
    // Surrogates are not letters, so a character outside the basic plane cannot be part of an
    // identifier.
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (c >= 0xE000 && c <= 0xF8FF) return false;
    if (c >= 0xFF00 && c <= 0xFF20) return false;
    if (c >= 0xFFF0) return false;
    return true;
}

bool isControl(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

// strtod in the C numeric locale whatever the process locale is.
double parseDouble(const std::string& text) {
    // Created once and kept for later calls. Without a fixed locale, a process set to a decimal
    // comma would stop at the dot and read 1.5 as 1.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

} // namespace

Lexer::Lexer(std::u16string_view source) : src_(source) {
    // The first character is read without counting a column.
    cur_ = src_.empty() ? kEnd : src_[0];
    pos_ = src_.empty() ? 0 : 1;
}

// The column grows even at the end of the text, and cur_ then stays kEnd on repeated calls. kEnd
// does not fit in 16 bits, so no source unit can be mistaken for it.
void Lexer::advance() {
    ++column;
    if (pos_ < src_.size()) {
        cur_ = src_[pos_++];
    } else {
        cur_ = kEnd;
    }
}

void Lexer::fail(std::u16string message) const { throw CompileFailure{std::move(message), line, column}; }

std::u16string Lexer::tokenText(int tok) {
    for (const Keyword& k : kKeywords)
        if (k.token == tok) return k.text;
    switch (tok) {
    case TK_EQ: return u"==";
    case TK_NE: return u"!=";
    case TK_LE: return u"<=";
    case TK_GE: return u">=";
    case TK_AND: return u"&&";
    case TK_OR: return u"||";
    case TK_NEWSLOT: return u"<-";
    case TK_PLUSEQ: return u"+=";
    case TK_MINUSEQ: return u"-=";
    case TK_MULEQ: return u"*=";
    case TK_DIVEQ: return u"/=";
    case TK_MODEQ: return u"%=";
    case TK_SHIFTL: return u"<<";
    case TK_SHIFTR: return u">>";
    case TK_USHIFTR: return u">>>";
    case TK_DOUBLE_COLON: return u"::";
    case TK_PLUSPLUS: return u"++";
    case TK_MINUSMINUS: return u"--";
    case TK_VARPARAMS: return u"...";
    case TK_ATTR_OPEN: return u"</";
    case TK_ATTR_CLOSE: return u"/>";
    default: return u"";
    }
}

int Lexer::next() {
    // Taken before blanks are skipped, so it holds the line on which the previous token ended,
    // even if the new token is several lines further down.
    lastTokenLine = line;
    auto emit = [this](int tok) {
        prevToken = curToken_;
        curToken_ = tok;
        token = tok;
        return tok;
    };
    while (cur_ != kEnd) {
        switch (cur_) {
        case '\t':
        case '\r':
        case ' ':
            advance();
            continue;
        case '\n':
            ++line;
            // Records the line break as if it were a token, so the next emit moves '\n' into
            // prevToken. For a, newline, b, reading b leaves prevToken at '\n' instead of
            // TK_IDENTIFIER.
            prevToken = curToken_;
            curToken_ = '\n';
            advance();
            column = 1;
            continue;
        case '/':
            advance();
            if (cur_ == '*') {
                advance();
                blockComment();
                continue;
            }
            // The loop stops on the newline without consuming it, so the '\n' case above still
            // counts the line and records the break.
            if (cur_ == '/') {
                while (cur_ != '\n' && cur_ != kEnd) advance();
                continue;
            }
            if (cur_ == '=') { advance(); return emit(TK_DIVEQ); }
            if (cur_ == '>') { advance(); return emit(TK_ATTR_CLOSE); }
            return emit('/');
        case '=':
            advance();
            if (cur_ == '=') { advance(); return emit(TK_EQ); }
            return emit('=');
        case '<':
            advance();
            if (cur_ == '=') { advance(); return emit(TK_LE); }
            // The longer operator wins, so a<-1 is read as a new-slot operator followed by 1, not
            // as a comparison with -1.
            if (cur_ == '-') { advance(); return emit(TK_NEWSLOT); }
            if (cur_ == '<') { advance(); return emit(TK_SHIFTL); }
            if (cur_ == '/') { advance(); return emit(TK_ATTR_OPEN); }
            return emit('<');
        case '>':
            advance();
            if (cur_ == '=') { advance(); return emit(TK_GE); }
            if (cur_ == '>') {
                advance();
                if (cur_ == '>') { advance(); return emit(TK_USHIFTR); }
                return emit(TK_SHIFTR);
            }
            return emit('>');
        case '!':
            advance();
            if (cur_ == '=') { advance(); return emit(TK_NE); }
            return emit('!');
        case '@': {
            advance();
            if (cur_ != '"') fail(u"string expected");
            int t = readString('"', true);
            return emit(t);
        }
        case '"':
        case '\'': {
            int t = readString(char16_t(cur_), false);
            return emit(t);
        }
        case '{': case '}': case '(': case ')': case '[': case ']':
        case ';': case ',': case '?': case '^': case '~': {
            int t = int(cur_);
            advance();
            return emit(t);
        }
        case '.':
            advance();
            if (cur_ != '.') return emit('.');
            advance();
            // Two dots are not a token of their own: after the second one the lexer is committed
            // to '...' because it cannot step back.
            if (cur_ != '.') fail(u"invalid token '..'");
            advance();
            return emit(TK_VARPARAMS);
        case '&':
            advance();
            if (cur_ == '&') { advance(); return emit(TK_AND); }
            return emit('&');
        case '|':
            advance();
            if (cur_ == '|') { advance(); return emit(TK_OR); }
            return emit('|');
        case ':':
            advance();
            if (cur_ == ':') { advance(); return emit(TK_DOUBLE_COLON); }
            return emit(':');
        case '*':
            advance();
            if (cur_ == '=') { advance(); return emit(TK_MULEQ); }
            return emit('*');
        case '%':
            advance();
            if (cur_ == '=') { advance(); return emit(TK_MODEQ); }
            return emit('%');
        case '-':
            advance();
            if (cur_ == '=') { advance(); return emit(TK_MINUSEQ); }
            if (cur_ == '-') { advance(); return emit(TK_MINUSMINUS); }
            return emit('-');
        case '+':
            advance();
            if (cur_ == '=') { advance(); return emit(TK_PLUSEQ); }
            if (cur_ == '+') { advance(); return emit(TK_PLUSPLUS); }
            return emit('+');
        default:
            if (isDigit(cur_)) return emit(readNumber());
            if (isLetter(cur_) || cur_ == '_') return emit(readIdentifier());
            // This also rejects a U+0000 in the text, whose code would otherwise equal TK_EOB and
            // look like the end of the source.
            if (isControl(cur_)) fail(u"unexpected character(control)");
            {
                // A remaining symbol is its own token. Units that get here are below 258 or at
                // least 0x2000, so they cannot collide with the named tokens that start at 258.
                int t = int(cur_);
                advance();
                return emit(t);
            }
        }
    }
    return emit(TK_EOB);
}

// Entered with both opening characters consumed. Comments do not nest: the first closing pair ends
// the comment.
void Lexer::blockComment() {
    for (;;) {
        switch (cur_) {
        case '*':
            advance();
            if (cur_ == '/') {
                advance();
                return;
            }
            continue;
        case '\n':
            ++line;
            advance();
            continue;
        case kEnd:
            fail(u"missing \"*/\" in comment");
        default:
            advance();
        }
    }
}

// The caller has already checked the first character, hence the do-while. The whole word is
// collected before the lookup, so "iffy" stays an identifier although it begins with a keyword.
// svalue is filled for keywords too.
int Lexer::readIdentifier() {
    svalue.clear();
    do {
        svalue.push_back(char16_t(cur_));
        advance();
    } while (isLetter(cur_) || isDigit(cur_) || cur_ == '_');
    auto it = keywordTable().find(svalue);
    return it == keywordTable().end() ? TK_IDENTIFIER : it->second;
}

// Handles ordinary strings, verbatim strings after '@' and single-quoted character constants. The
// inner loop copies text up to the delimiter; the outer loop runs again only when a verbatim
// string contains a doubled quote. In @"a""b" the quote that ends the first part is directly
// followed by another, so one '"' is added and copying resumes, giving a"b.
int Lexer::readString(char16_t delimiter, bool verbatim) {
    svalue.clear();
    advance();  // the opening delimiter
    for (;;) {
        while (cur_ != delimiter) {
            switch (cur_) {
            case kEnd:
                fail(u"unfinished string");
            case '\n':
                // Fails before the line is counted, so the error names the line on which the
                // string was left open.
                if (!verbatim) fail(u"newline in a constant");
                svalue.push_back(u'\n');
                advance();
                ++line;
                break;
            case '\\':
                if (verbatim) {
                    svalue.push_back(u'\\');
                    advance();
                    break;
                }
                advance();
                switch (cur_) {
                case 'x': {
                    advance();
                    if (!isHexDigit(cur_)) fail(u"hexadecimal number expected");
                    uint32_t v = 0;
                    // Takes one to four digits and stops at the first other character. "\x41g"
                    // gives 4 * 16 + 1 = 65, an 'A', and then a plain g; a fifth hex digit would
                    // likewise be ordinary text.
                    for (int n = 0; n < 4 && isHexDigit(cur_); ++n) {
                        v = v * 16 + uint32_t(hexValue(cur_));
                        advance();
                    }
                    svalue.push_back(char16_t(v));
                    break;
                }
                case 't': svalue.push_back(u'\t'); advance(); break;
                case 'a': svalue.push_back(u'\a'); advance(); break;
                case 'b': svalue.push_back(u'\b'); advance(); break;
                case 'n': svalue.push_back(u'\n'); advance(); break;
                case 'r': svalue.push_back(u'\r'); advance(); break;
                case 'v': svalue.push_back(u'\v'); advance(); break;
                case 'f': svalue.push_back(u'\f'); advance(); break;
                case '0': svalue.push_back(u'\0'); advance(); break;
                case '\\': svalue.push_back(u'\\'); advance(); break;
                case '"': svalue.push_back(u'"'); advance(); break;
                case '\'': svalue.push_back(u'\''); advance(); break;
                default: fail(u"unrecognised escaper char");
                }
                break;
            default:
                svalue.push_back(char16_t(cur_));
                advance();
            }
        }
        advance();  // the closing delimiter
        if (verbatim && cur_ == '"') {
            svalue.push_back(u'"');
            advance();
        } else {
            break;
        }
    }
    if (delimiter == '\'') {
        if (svalue.empty()) fail(u"empty constant");
        if (svalue.size() > 1) fail(u"constant too long");
        nvalue = int32_t(svalue[0]);
        return TK_INTEGER;
    }
    return TK_STRING_LITERAL;
}

// Collects the digits in text first and converts them once the form is known. A sign is not part
// of the number; '-' arrives as a token of its own.
int Lexer::readNumber() {
    enum { Int, Float, Hex, Scientific, Octal } type = Int;
    std::string text;
    char32_t first = cur_;
    advance();
    // A leading 0 selects octal only if an octal digit follows, so 017 is 1 * 8 + 7 = 15, while 0,
    // 0.5 and 08 take the decimal branch.
    if (first == '0' && (cur_ == 'x' || cur_ == 'X' || isOctalDigit(cur_))) {
        if (isOctalDigit(cur_)) {
            type = Octal;
            while (isOctalDigit(cur_)) {
                text.push_back(char(cur_));
                advance();
            }
            // Catches an 8 or 9 after octal digits, as in 018, which would otherwise split into
            // two number tokens.
            if (isDigit(cur_)) fail(u"invalid octal number");
        } else {
            advance();
            type = Hex;
            while (isHexDigit(cur_)) {
                text.push_back(char(cur_));
                advance();
            }
            if (text.size() > 8) fail(u"too many digits for an Hex number");
        }
    } else {
        text.push_back(char(first));
        while (cur_ == '.' || isDigit(cur_) || cur_ == 'e' || cur_ == 'E') {
            if (cur_ == '.') type = Float;
            if (cur_ == 'e' || cur_ == 'E') {
                // An exponent needs a decimal point before it: 1.0e5 is accepted, 1e5 is not. The
                // same test rejects a second exponent, since type is then Scientific.
                if (type != Float) fail(u"invalid numeric format");
                type = Scientific;
                text.push_back(char(cur_));
                advance();
                if (cur_ == '+' || cur_ == '-') {
                    text.push_back(char(cur_));
                    advance();
                }
                if (!isDigit(cur_)) fail(u"exponent expected");
            }
            text.push_back(char(cur_));
            advance();
        }
    }
    uint32_t v = 0;
    switch (type) {
    case Float:
    case Scientific:
        fvalue = float(parseDouble(text));
        return TK_FLOAT;
    case Int:
        // Unsigned arithmetic lets large literals wrap instead of overflowing: 4294967295 and
        // 0xFFFFFFFF both end up as -1 in nvalue.
        for (char c : text) v = v * 10u + uint32_t(c - '0');
        break;
    case Hex:
        for (char c : text) v = v * 16u + uint32_t(hexValue(char32_t(c)));
        break;
    case Octal:
        for (char c : text) v = v * 8u + uint32_t(c - '0');
        break;
    }
    nvalue = int32_t(v);
    return TK_INTEGER;
}

} // namespace sq
