// The renderer's message texts, as CP932 format strings (converted once, on first use).
#pragma once

namespace l3d::rmsg {

const char* ArchiveUnreadable();    // the shader archive is no archive
const char* ShaderMissing();        // %s: the shader kind's name
const char* AddNoName();
const char* NameExists();           // %s: the name as given
const char* HashOfNoName();
const char* NameMissing();          // %s: the name as given
const char* BadNnid();              // %d: the value

} // namespace l3d::rmsg
