#include "graphics3d/L3DModelMessages.h"

#include <string>

#include "os/text/cp932.h"

namespace l3d::msg {

#define L3D_MODEL_MESSAGE(fn, text)                                   \
    const char* fn() {                                                \
        static const std::string s = os::utf8ToCp932(text);           \
        return s.c_str();                                             \
    }

L3D_MODEL_MESSAGE(ObjectDataBadFormat, "[L3DObjectData::Load] ファイルの形式がおかしい")
L3D_MODEL_MESSAGE(ObjectDataBadVersion, "[L3DObjectData::Load] サポートしていないバージョン(%d)")
L3D_MODEL_MESSAGE(NoPartNumber, "[L3DObjectData::GetPartDataFromNumber] 指定された番号のパーツは存在しない")
L3D_MODEL_MESSAGE(NoPartGroupNumber,
                  "[L3DObjectData::GetPartGroupDataFromNumber] 指定された番号のパーツグループは存在しない")
L3D_MODEL_MESSAGE(NoBoneNumber, "[L3DObjectData::GetPartBoneDataFromNumber] 指定された番号のボーンは存在しない")
L3D_MODEL_MESSAGE(NoValidPart, "[L3DObjectData::GetValidPartData] 有効なパーツが見つかりませんでした")
L3D_MODEL_MESSAGE(NoValidAnim, "[L3DObjectData::GetValidAnimData] 有効なアニメが見つかりませんでした")
L3D_MODEL_MESSAGE(ShaderBadVersion, "[L3DObjectData::_LoadShader] サポートしていないバージョン(%d)")
L3D_MODEL_MESSAGE(TexAreaBadVersion, "[L3DObjectData::_LoadTexArea] サポートしていないバージョン(%d)")
L3D_MODEL_MESSAGE(EventBadVersion, "[L3DObjectData::_LoadEvent] サポートしていないバージョン(%d)")
L3D_MODEL_MESSAGE(ShaderBadKind, "[L3DObjectData::_LoadShader] 未対応のシェーダタイプ(%d)")
L3D_MODEL_MESSAGE(EventBadKind, "[L3DObjectData::_LoadEvent] 未対応のイベントタイプ(%d)")
L3D_MODEL_MESSAGE(PartBadVersion, "[L3DPartData::_Load] サポートしていないバージョン(%d)")
L3D_MODEL_MESSAGE(BoneBadVersion, "[L3DPartData::_LoadBone] サポートしていないバージョン(%d)")
L3D_MODEL_MESSAGE(PivotBadFormat, "[L3DPartData::CalcMatPivot] この形式に対応していない")
L3D_MODEL_MESSAGE(NoMorphMapNumber, "[L3DPartData::GetMmapDataFromNumber] 指定された番号のモーフマップが見つからない")
L3D_MODEL_MESSAGE(TooManyBlends, "[L3DPartData::CompileRuntime] 最大頂点ブレンド数が多すぎます")
L3D_MODEL_MESSAGE(TooManyBones, "[L3DPartData::CompileRuntime] 最大ボーン数が多すぎます")
L3D_MODEL_MESSAGE(TooManyVertices, "[L3DPartData::CompileRuntime] 頂点数が多すぎます")
L3D_MODEL_MESSAGE(StoredTooManyBones, "[L3DPartData::_Load] 最大ボーン数が多すぎます")
L3D_MODEL_MESSAGE(StoredTooManyVertices, "[L3DPartData::_Load] 頂点数が多すぎます")
L3D_MODEL_MESSAGE(CompileReport, "[L3DPartData::CompileRuntime] Part \"%s\": MaxBlend(%d), MaxBone(%d)")
L3D_MODEL_MESSAGE(PartGroupBadVersion, "[L3DPartGroupData::_Load] サポートしていないバージョン(%d)")
L3D_MODEL_MESSAGE(PartGroupCycle, "[L3DPartGroupData::_Load] パーツグループ\"%s\"の親子関係が循環しています")
L3D_MODEL_MESSAGE(NoPartInfo, "[L3DPartGroupData::GetInfo] 指定されたパーツは存在しない")
L3D_MODEL_MESSAGE(CollGroupBadVersion, "[L3DCollGroupData::_Load] サポートしていないバージョン(%d)")
L3D_MODEL_MESSAGE(CollGroupBadKind, "[L3DCollGroupData::_SetFlagsFromType] 認識できない種類(%d)")
L3D_MODEL_MESSAGE(AnimBadVersion, "[L3DAnimData::_Load] サポートしていないバージョン(%d)")
L3D_MODEL_MESSAGE(NoMotion, "[L3DAnimData::GetMotion] 指定されたモーションは無い")

#undef L3D_MODEL_MESSAGE

} // namespace l3d::msg
