// Opening test bytes as streams and capturing the debug log.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "base/DData.h"
#include "base/DDebug.h"
#include "image/DimgLoad.h"

namespace imgtest {

inline bool openBytes(noxl::DData& stream, const std::vector<uint8_t>& bytes, const char* name = "test.img") {
    noxl::rcptr<unsigned char> block;
    block.Allocate(bytes.empty() ? 1 : bytes.size());
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    return stream.OpenMemory(name, block, static_cast<int64_t>(bytes.size()), noxl::DData::kMemRead);
}

using Reader = bool (*)(noxl::DImage&, noxl::DData&);

inline bool loadWith(Reader reader, const std::vector<uint8_t>& bytes, noxl::DImage& image) {
    noxl::DData stream;
    if (!openBytes(stream, bytes)) return false;
    return reader(image, stream);
}

// Routes the debug log into memory for the lifetime of the object.
class LogCapture {
public:
    LogCapture() {
        noxl::DData& s = noxl::DDebug::Instance().GetStream();
        s.Close();
        backend_ = noxl::rcptr<Sink>::Make();
        s.OpenOverride("log", noxl::rcptr<noxl::DDataOverride>(backend_));
        noxl::DDebug::Instance().SetLogOpen(true);
    }
    ~LogCapture() {
        noxl::DDebug::Instance().SetLogOpen(false);
        noxl::DDebug::Instance().GetStream().Close();
    }
    // The text written so far, line ends as "\n".
    std::string text() const {
        std::string t;
        for (char c : backend_->text)
            if (c != '\r') t += c;
        return t;
    }

private:
    struct Sink : noxl::DDataOverride {
        std::string text;
        int64_t Write(const void* b, int64_t n) override {
            text.append(static_cast<const char*>(b), static_cast<size_t>(n));
            return n;
        }
        int64_t Read(void*, int64_t) override { return 0; }
        bool Seek(int64_t, int) override { return true; }
        int64_t Tell() override { return static_cast<int64_t>(text.size()); }
        int64_t GetSize() override { return static_cast<int64_t>(text.size()); }
        bool Truncate() override { return true; }
        bool Flush() override { return true; }
    };
    noxl::rcptr<Sink> backend_;
};

} // namespace imgtest
