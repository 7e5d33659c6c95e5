// JPEG through libjpeg's 6b interface, fed from the file stream by a source manager of
// our own. libjpeg's fatal errors end the read by longjmp; its warnings stay silent.
// A stream that ends early is completed with an end-of-image marker and decodes as far
// as its data goes. Files with more scans than any encoder writes are refused: each scan
// passes over the whole picture, so a small file of repeated scans would take minutes.
#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "base/rcptr.h"
#include "image/DimgLoad.h"

namespace noxl {

namespace {

constexpr int64_t kBufferSize = 4096;
constexpr int kMaxScans = 500;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void onMessage(j_common_ptr) {}

struct SourceManager {
    jpeg_source_mgr pub;
    DData* stream;
    JOCTET* buffer;
    bool startOfFile;
};

// -2 when the stream raised its exception (which must not cross libjpeg's frames).
int64_t readStream(DData& stream, void* buffer, int64_t n) {
    try {
        return stream.Read(n, buffer);
    } catch (...) {
        return -2;
    }
}
bool seekStream(DData& stream, int64_t offset) {
    try {
        return stream.Seek(offset, kDSeekCurrent);
    } catch (...) {
        return false;
    }
}

void initSource(j_decompress_ptr cinfo) {
    SourceManager* src = reinterpret_cast<SourceManager*>(cinfo->src);
    src->startOfFile = true;
    try {
        src->stream->Seek(0, kDSeekBegin);
    } catch (...) {
    }
}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
    SourceManager* src = reinterpret_cast<SourceManager*>(cinfo->src);
    const int64_t n = readStream(*src->stream, src->buffer, kBufferSize);
    if (n == -2) ERREXIT(cinfo, JERR_FILE_READ);
    if (n >= 1) {
        src->pub.bytes_in_buffer = static_cast<size_t>(n);
    } else {
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        src->pub.bytes_in_buffer = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->startOfFile = false;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
    SourceManager* src = reinterpret_cast<SourceManager*>(cinfo->src);
    if (count <= 0) return;
    if (static_cast<size_t>(count) <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= static_cast<size_t>(count);
        return;
    }
    if (!seekStream(*src->stream, static_cast<int64_t>(count) - static_cast<int64_t>(src->pub.bytes_in_buffer)))
        ERREXIT(cinfo, JERR_FILE_READ);
    src->pub.next_input_byte = nullptr;
    src->pub.bytes_in_buffer = 0;
}

void termSource(j_decompress_ptr) {}

// Called between units of decoding work; ends the read once the scan count is absurd.
void onProgress(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

bool readJpegHeader(jpeg_decompress_struct* cinfo, ErrorManager* err) {
    if (setjmp(err->jump)) return false;
    jpeg_read_header(cinfo, TRUE);
    cinfo->out_color_space = JCS_RGB;
    cinfo->dct_method = JDCT_FLOAT;
    return true;
}

bool startJpeg(jpeg_decompress_struct* cinfo, ErrorManager* err) {
    if (setjmp(err->jump)) return false;
    jpeg_start_decompress(cinfo);
    return true;
}

// Whether DImage::Create could hold the picture. Asked before decoding starts: libjpeg
// sets up its buffers for the whole picture first (gigabytes for a progressive file
// claiming 60000 x 60000 in a few hundred bytes), only for Create to refuse it after.
bool fitsAnImage(uint32_t width, uint32_t height) {
    const uint32_t pitch = DImageDefaultPitch(width, DIMG_RGB888);
    return width != 0 && height != 0 && pitch != 0 && static_cast<uint64_t>(height) * pitch + 16 <= UINT32_MAX;
}

bool readJpegLines(jpeg_decompress_struct* cinfo, ErrorManager* err, DImage* image) {
    if (setjmp(err->jump)) return false;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = image->GetPixelPtr(0, cinfo->output_scanline);
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

struct Decompressor {
    jpeg_decompress_struct cinfo;
    bool created = false;
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

} // namespace

bool _DimgLoadJpeg(DImage& image, DData& stream) {
    ErrorManager err;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = &onProgress;
    Decompressor d;
    d.cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = &onError;
    err.pub.output_message = &onMessage;
    if (setjmp(err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.cinfo.progress = &progress;

    rcptr<char> buffer;
    buffer.Allocate(kBufferSize);
    SourceManager src;
    src.pub.init_source = &initSource;
    src.pub.fill_input_buffer = &fillInputBuffer;
    src.pub.skip_input_data = &skipInputData;
    src.pub.resync_to_restart = &jpeg_resync_to_restart;
    src.pub.term_source = &termSource;
    src.pub.next_input_byte = nullptr;
    src.pub.bytes_in_buffer = 0;
    src.stream = &stream;
    src.buffer = reinterpret_cast<JOCTET*>(buffer.get());
    src.startOfFile = true;
    d.cinfo.src = &src.pub;

    if (!readJpegHeader(&d.cinfo, &err)) return false;
    if (!fitsAnImage(d.cinfo.image_width, d.cinfo.image_height)) return false;
    if (!startJpeg(&d.cinfo, &err)) return false;
    if (d.cinfo.output_components != 3) return false;
    if (!image.Create(d.cinfo.output_width, d.cinfo.output_height, DIMG_RGB888)) return false;
    image.LockWrite();
    const bool ok = readJpegLines(&d.cinfo, &err, &image);
    image.Unlock();
    return ok;
}

} // namespace noxl
