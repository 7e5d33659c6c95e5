// The content a match needs in a test's executable folder: the built shader archive and a
// small stage (a one-triangle model with its animation "start", no stage script)
// and empty sound-effect groups.
#pragma once
#include <string>

#include "tests/support/temp_dir.h"

namespace gametest {

// A model description for dgomake's writer: one part, its group and the animation "start".
extern const char kTinyModel[];

void writeModel(const testsupport::TempDir& dir, const std::string& path);
void writeRunContent(const testsupport::TempDir& dir);

} // namespace gametest
