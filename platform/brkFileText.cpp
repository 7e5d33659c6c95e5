// UTF-8 text lines: the line reader and the text writer of the file layer.
#include "platform/brkFileInternal.h"
#include "platform/brkString.h"

namespace {

// Up to 4 undecoded bytes in front of the handle's own buffer.
class Lookahead {
public:
    explicit Lookahead(BRENK_FILE* f) : f_(f) {}
    // Fills up to 4 bytes; false when nothing is left.
    bool fill(bool* error) {
        while (have_ < 4) {
            uint64_t got = 0;
            if (brkFileRead(4 - have_, bytes_ + have_, f_, &got) < 0) {
                *error = true;
                break;
            }
            if (got == 0) break;
            have_ += static_cast<uint32_t>(got);
        }
        return have_ > 0;
    }
    uint32_t have() const { return have_; }
    const uint8_t* bytes() const { return bytes_; }
    void drop(uint32_t n) {
        for (uint32_t i = n; i < have_; ++i) bytes_[i - n] = bytes_[i];
        have_ -= n;
    }
    // Gives the bytes read ahead back to the handle.
    void putBack() {
        if (have_) _brkFileUnread(have_, f_, bytes_);
        have_ = 0;
    }

private:
    BRENK_FILE* f_;
    uint8_t bytes_[4] = {};
    uint32_t have_ = 0;
};

} // namespace

BRENK_RESULT brkFileReadLine(uint32_t* count, char16_t* buffer, BRENK_FILE* file) {
    if (count) *count = 0;
    buffer[0] = 0;
    if (!file) return BRENK_E_IO;
    brkFileEnter();
    bool error = false;
    if ((file->flags & BRENK_FILE_FLAG_BOM) && file->position < 3) {
        uint8_t skip[3];
        uint64_t got = 0;
        if (brkFileRead(3 - file->position, skip, file, &got) < 0) error = true;
    }
    uint32_t stored = 0;
    Lookahead in(file);
    while (!error && in.fill(&error)) {
        uint8_t b = in.bytes()[0];
        if (b == '\r' || b == '\n') {
            in.drop(1);
            // CR LF and LF CR are one line end.
            if (in.have() || in.fill(&error)) {
                uint8_t c = in.bytes()[0];
                if ((c == '\r' || c == '\n') && c != b) in.drop(1);
            }
            break;
        }
        if (b == 0) {
            in.drop(1);
            break;
        }
        char16_t unit[2];
        uint32_t used = 0;
        // One sequence at a time: its length comes from the lead byte, and it stops at a byte
        // that cannot continue it (that byte, a line end say, starts what follows).
        uint32_t seqLen = (b & 0xF8) == 0xF0 ? 4 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xE0) == 0xC0 ? 2 : 1;
        if (seqLen > in.have()) seqLen = in.have();
        uint32_t n = 1;
        while (n < seqLen && (in.bytes()[n] & 0xC0) == 0x80) ++n;
        if (n < seqLen && in.bytes()[n] != 0) {
            unit[0] = b;  // a stray lead byte stands for itself, as the decoder reads it
            used = 1;
        } else if (brkUtf8Decode(unit, 2, &used, in.bytes(), seqLen) == 0) {
            // Cut short by the end of the file or a NUL: the line ends before it.
            uint32_t skip = 1;
            while (skip < in.have() && in.bytes()[skip] != 0) ++skip;
            in.drop(skip);
            break;
        }
        in.drop(used);
        // Only what is stored is counted; the rest of an overlong line is read and dropped.
        if (stored + 1 < BRENK_FILE_LINE) buffer[stored++] = unit[0];
    }
    in.putBack();
    buffer[stored] = 0;
    if (count) *count = stored;
    brkFileLeave();
    return error ? BRENK_E_IO : BRENK_OK;
}

BRENK_RESULT brkFileWriteText(const char16_t* text, BRENK_FILE* file, uint32_t* unitsConsumed, uint32_t maxUnits) {
    if (unitsConsumed) *unitsConsumed = 0;
    if (!file) return BRENK_E_IO;
    brkFileEnter();
    BRENK_RESULT result = BRENK_OK;
    uint64_t written = 0;
    static const uint8_t kMark[3] = {0xEF, 0xBB, 0xBF};
    uint64_t at = file->base + file->position + file->count;
    if (at < 3 && brkFileWrite(kMark + at, file, 3 - at, &written) < 0) result = BRENK_E_IO;
    uint32_t i = 0;
    while (result >= 0 && i < maxUnits && text[i]) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            uint32_t used = 1;
            if (i + 1 < maxUnits && (text[i + 1] == u'\r' || text[i + 1] == u'\n') && text[i + 1] != c) used = 2;
            if (brkFileWrite("\r\n", file, 2, &written) < 0) result = BRENK_E_IO;
            i += used;
            continue;
        }
        uint8_t bytes[5];
        uint32_t units = 0;
        bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < maxUnits && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        uint32_t take = pair ? 2 : 1;
        brkUtf8Encode(bytes, sizeof bytes, &units, text + i, take);
        if (units == 0) break;
        uint32_t len = 0;
        while (bytes[len]) ++len;
        if (brkFileWrite(bytes, file, len, &written) < 0) result = BRENK_E_IO;
        i += units;
    }
    file->flags |= BRENK_FILE_FLAG_TEXT;
    if (unitsConsumed) *unitsConsumed = i;
    brkFileLeave();
    return result;
}
