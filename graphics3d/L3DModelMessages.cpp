/*
 * Holds the texts for problems met while loading, compiling or searching model data: bad versions
 * and kinds, numbers out of range, limits exceeded and lookups that find nothing. Each macro line
 * defines one function returning a format string, and the bracketed prefix tells which loader
 * routine speaks. The functions keep no state that links them, so a text can be added on its own
 * as long as the header declares the same name.
 */
#include "graphics3d/L3DModelMessages.h"

#include <string>

#include "base/BaseMessages.h"
#include "os/text/cp932.h"

namespace l3d::msg {

// Where a text has a Named partner, the plain one takes no arguments and the partner adds the
// names for the log. NoBoneMotionNamed wants animation, bone, part in that order, with the bone
// ahead of its part. CompileReport takes a string and two integers: "body", 4 and 20 give Part
// "body": MaxBlend(4), MaxBone(20). The Stored texts report the same limits as their TooMany
// counterparts, but from _Load instead of CompileRuntime.
NOXL_CP932_MESSAGE(ObjectDataBadFormat, "[L3DObjectData::Load] ファイルの形式がおかしい")
NOXL_CP932_MESSAGE(ObjectDataBadVersion, "[L3DObjectData::Load] サポートしていないバージョン(%d)")
NOXL_CP932_MESSAGE(NoPartNumber, "[L3DObjectData::GetPartDataFromNumber] 指定された番号のパーツは存在しない")
NOXL_CP932_MESSAGE(NoPartGroupNumber,
                  "[L3DObjectData::GetPartGroupDataFromNumber] 指定された番号のパーツグループは存在しない")
NOXL_CP932_MESSAGE(NoBoneNumber, "[L3DObjectData::GetPartBoneDataFromNumber] 指定された番号のボーンは存在しない")
NOXL_CP932_MESSAGE(NoValidPart, "[L3DObjectData::GetValidPartData] 有効なパーツが見つかりませんでした")
NOXL_CP932_MESSAGE(NoValidAnim, "[L3DObjectData::GetValidAnimData] 有効なアニメが見つかりませんでした")
NOXL_CP932_MESSAGE(ShaderBadVersion, "[L3DObjectData::_LoadShader] サポートしていないバージョン(%d)")
NOXL_CP932_MESSAGE(TexAreaBadVersion, "[L3DObjectData::_LoadTexArea] サポートしていないバージョン(%d)")
NOXL_CP932_MESSAGE(EventBadVersion, "[L3DObjectData::_LoadEvent] サポートしていないバージョン(%d)")
NOXL_CP932_MESSAGE(ShaderBadKind, "[L3DObjectData::_LoadShader] 未対応のシェーダタイプ(%d)")
NOXL_CP932_MESSAGE(EventBadKind, "[L3DObjectData::_LoadEvent] 未対応のイベントタイプ(%d)")
NOXL_CP932_MESSAGE(PartBadVersion, "[L3DPartData::_Load] サポートしていないバージョン(%d)")
NOXL_CP932_MESSAGE(BoneBadVersion, "[L3DPartData::_LoadBone] サポートしていないバージョン(%d)")
NOXL_CP932_MESSAGE(PivotBadFormat, "[L3DPartData::CalcMatPivot] この形式に対応していない")
NOXL_CP932_MESSAGE(NoMorphMapNumber, "[L3DPartData::GetMmapDataFromNumber] 指定された番号のモーフマップが見つからない")
NOXL_CP932_MESSAGE(TooManyBlends, "[L3DPartData::CompileRuntime] 最大頂点ブレンド数が多すぎます")
NOXL_CP932_MESSAGE(TooManyBones, "[L3DPartData::CompileRuntime] 最大ボーン数が多すぎます")
NOXL_CP932_MESSAGE(TooManyVertices, "[L3DPartData::CompileRuntime] 頂点数が多すぎます")
NOXL_CP932_MESSAGE(StoredTooManyBones, "[L3DPartData::_Load] 最大ボーン数が多すぎます")
NOXL_CP932_MESSAGE(StoredTooManyVertices, "[L3DPartData::_Load] 頂点数が多すぎます")
NOXL_CP932_MESSAGE(CompileReport, "[L3DPartData::CompileRuntime] Part \"%s\": MaxBlend(%d), MaxBone(%d)")
NOXL_CP932_MESSAGE(PartGroupBadVersion, "[L3DPartGroupData::_Load] サポートしていないバージョン(%d)")
NOXL_CP932_MESSAGE(PartGroupCycle, "[L3DPartGroupData::_Load] パーツグループ\"%s\"の親子関係が循環しています")
NOXL_CP932_MESSAGE(NoPartInfo, "[L3DPartGroupData::GetInfo] 指定されたパーツは存在しない")
NOXL_CP932_MESSAGE(NoPartInfoNamed, "[L3DPartGroupData::GetInfo] part group \"%s\" does not place part \"%s\"")
NOXL_CP932_MESSAGE(CollGroupBadVersion, "[L3DCollGroupData::_Load] サポートしていないバージョン(%d)")
NOXL_CP932_MESSAGE(CollGroupBadKind, "[L3DCollGroupData::_SetFlagsFromType] 認識できない種類(%d)")
NOXL_CP932_MESSAGE(AnimBadVersion, "[L3DAnimData::_Load] サポートしていないバージョン(%d)")
NOXL_CP932_MESSAGE(NoMotion, "[L3DAnimData::GetMotion] 指定されたモーションは無い")
NOXL_CP932_MESSAGE(NoMotionNamed, "[L3DAnimData::GetMotion] animation \"%s\" has no motion of part \"%s\"")
NOXL_CP932_MESSAGE(NoBoneMotionNamed,
                  "[L3DAnimData::GetMotion] animation \"%s\" has no motion of bone \"%s\" of part \"%s\"")

} // namespace l3d::msg
