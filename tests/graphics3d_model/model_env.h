// Shared helpers of the model tests: load a model from bytes in memory, catch the fatal
// message a bad file ends with, and a model that uses every record of the format.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/rcptr.h"
#include "graphics3d/L3DObjectData.h"
#include "os/msgbox/recording.h"
#include "tools/dgomake/DgoModel.h"

// Loads the file bytes (already keyed) from a memory stream named "test.dgo".
noxl::rcptr<L3DObjectData> loadModelBytes(const std::vector<uint8_t>& bytes);

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    noxl::rcptr<L3DObjectData> load(const std::vector<uint8_t>& bytes);
    noxl::rcptr<L3DObjectData> load(const dgo::Model& model) { return load(dgo::writeModel(model)); }
    // The text (UTF-8) of the fatal message that fn ends with; "" and a test failure when it
    // returns, or when it ends any other way.
    std::string fatalOf(const std::function<void()>& fn);
    std::string loadFatal(const std::vector<uint8_t>& bytes) {
        return fatalOf([&] { load(bytes); });
    }
    std::string loadFatal(const dgo::Model& model) { return loadFatal(dgo::writeModel(model)); }
    // Texts of the boxes shown since the last clear (warnings), and the debug log lines.
    std::vector<std::string> boxTexts() const;
    std::string logText() const { return rec->debugText(); }
    void clearRecords() { rec->clear(); }

    std::unique_ptr<os::RecordingMessageBox> rec;
};

inline const char kReadFailure[] = "ファイル \"test.dgo\" を読み込めませんでした。";

// A model with every kind of record, written as the given version stores it.
dgo::Model richModel(int32_t version);

// A one-part model of the version with one material of n vertex definitions (one position,
// normal, colour and uv shared by all), indices 0..n-1 in a point list.
dgo::Model materialModel(int32_t version, int32_t vertices);
