// The text of a bullet motion's steps ("0.5 2 0.125", "5 10 0.5 continue", "10 3 r4"): items
// separated by blanks, walked with the platform's option scanner, numbers read in the C
// numeric locale whatever the user's locale, so every machine compiles the same program.
#pragma once
#include <cstdint>

namespace tz {

// The decimal number at the start of text, as the C runtime's string-to-double reads it in the
// C locale: ASCII white space, a sign, digits with an optional point and fraction, an optional
// exponent; the longest such prefix, correctly rounded. Overflow gives an infinity, underflow
// a zero of the sign. No such prefix gives 0. (Hexadecimal, "inf" and "nan" forms are not
// numbers here.)
double readDecimal(const char16_t* text);

// The integer at the start of text, as the C runtime's string-to-int64 reads it in base 0:
// ASCII white space, a sign, then "0x" or "0X" and hexadecimal digits, a leading 0 and octal
// digits, or decimal digits. A value beyond the int64 range reads as the limit of its sign;
// the result is its low 32 bits (4294967295 gives -1). No digits give 0.
int32_t readInteger(const char16_t* text);

// Walks the items of one step text. Blanks before the first item are skipped; each read
// takes the item at the cursor and moves past it, a "key=value" item as a whole, with the
// blanks after it.
class StepScanner {
public:
    explicit StepScanner(const char16_t* text);

    // No item is left.
    bool atEnd() const { return *cursor_ == 0; }
    // The next item begins with a digit (full-width digits count; a sign or a point do not).
    bool digitNext() const;
    // The next item as a number; 0 when no item is left.
    float nextFloat();
    int32_t nextInteger();
    // The next item as a word, cut to n - 1 units; false when the word is empty (no item
    // left, or an item with no text of its own such as "").
    bool nextWord(char16_t* out, uint32_t n);

private:
    void skipItem();
    const char16_t* cursor_;
};

} // namespace tz
