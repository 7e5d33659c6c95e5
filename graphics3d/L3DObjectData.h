// A loaded model ("dgo" file): its name and name pool, parts, part groups, collision groups,
// animations, and the model's own shader options, texture areas and events. Records refer to
// earlier records by 1-based number; the look-ups here resolve those numbers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/DData.h"
#include "base/DList.h"
#include "base/DObject.h"
#include "base/DString.h"
#include "base/rcptr.h"
#include "graphics3d/L3DObjectEvent.h"
#include "graphics3d/L3DShaderOption.h"

class L3DModelReader;
class L3DPartData;
class L3DPartGroupData;
class L3DCollGroupData;
class L3DAnimData;
struct L3D_PARTDATA_BONE;

inline constexpr int32_t L3D_MODEL_MAX_VERSION = 12;

class L3DObjectData : public noxl::DObject {
public:
    L3DObjectData() = default;
    L3DObjectData(const L3DObjectData&) = delete;
    L3DObjectData& operator=(const L3DObjectData&) = delete;
    ~L3DObjectData() override;

    // Reads one model from the stream's position (the start of the file) to its last record.
    // Every failure is fatal.
    void Load(noxl::DData& stream);

    noxl::rcptr<L3DPartData> GetPartDataFromNumber(int32_t number);
    noxl::rcptr<L3DPartGroupData> GetPartGroupDataFromNumber(int32_t number);
    noxl::rcptr<L3D_PARTDATA_BONE> GetPartBoneDataFromNumber(const noxl::rcptr<L3DPartData>& part, int32_t number);
    noxl::rcptr<L3DPartData> GetValidPartData(const L3DPartData* part);
    noxl::rcptr<L3DAnimData> GetValidAnimData(const L3DAnimData* anim);
    // The first part whose name equals the text (length bytes, ASCII case ignored); null when none.
    noxl::rcptr<L3DPartData> GetPartDataFromName(const char* text, size_t length);
    noxl::rcptr<L3DPartData> GetPartDataFromName(const char* text);

    // The three list readers shared by every level of the file. Each empties its list first;
    // name references are relocated into the owner's pool of poolSize bytes.
    static void _LoadShader(noxl::DList<L3D_RENDERER_SHADEROPT>& list, L3DModelReader& in, const char* pool,
                            size_t poolSize);
    static void _LoadTexArea(noxl::DList<L3D_OBJDATA_TEXAREA>& list, L3DModelReader& in, const char* pool,
                             size_t poolSize);
    static void _LoadEvent(noxl::DList<L3D_OBJDATA_EVENT>& list, L3DModelReader& in, const char* pool,
                           size_t poolSize);

    noxl::DString name;
    noxl::DString pool;
    noxl::DList<L3DPartData> parts;
    noxl::DList<L3DPartGroupData> partGroups;
    noxl::DList<L3DCollGroupData> collGroups;
    noxl::DList<L3DAnimData> anims;
    noxl::DList<L3D_RENDERER_SHADEROPT> shaders;
    noxl::DList<L3D_OBJDATA_TEXAREA> texAreas;
    noxl::DList<L3D_OBJDATA_EVENT> events;
    int32_t version = 0; // the format version of the loaded file

private:
    void read(L3DModelReader& in);
};

// Name comparison of the model records: the same byte length, ASCII letters without case.
bool l3dNameEquals(const char* a, size_t aLength, const char* b, size_t bLength);
