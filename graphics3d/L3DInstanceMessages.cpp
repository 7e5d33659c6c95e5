/*
 * Defines the message functions of the instance and drawing code, one per macro line, each
 * returning the format string that the caller fills in. The bracketed prefix names the routine
 * that reports the problem, so it has to follow any renaming there.
 */
#include "graphics3d/L3DInstanceMessages.h"

#include <string>

#include "base/BaseMessages.h"
#include "os/text/cp932.h"

namespace l3d::msg {

// Arguments must match the placeholders in type and order. BadKeyIndex takes the index first, then
// the key count: index 7 with 5 keys ends in (7/5).
NOXL_CP932_MESSAGE(NoBoneMatrix, "[L3DPartInstance::_CreateBone] ボーンに対応する行列番号が見つからない")
NOXL_CP932_MESSAGE(NoMaterial, "[L3DPartInstance::GetMat] 指定されたマテリアルは見つかりません(%s)")
NOXL_CP932_MESSAGE(NoBone, "[L3DPartInstance::GetBone] 指定されたボーンは見つかりません")
NOXL_CP932_MESSAGE(NoMorphMap, "[L3DPartInstance::GetMMap] 指定されたモーフマップがない")
NOXL_CP932_MESSAGE(NoTrack, "[L3DPartInstance::_calcInterpolatedKey] モーションがない")
NOXL_CP932_MESSAGE(BadKeyIndex, "[L3DPartInstance::_calcInterpolatedKey] モーションキーが異常(%u/%u)")
NOXL_CP932_MESSAGE(NoPartInstance, "[L3DObjectInstance::GetPartInstance] 指定されたパーツのインスタンスは存在しません")
NOXL_CP932_MESSAGE(NoAnimation, "[L3DObjectInstance::CreateAnim] 指定されたアニメーション\"%s\"が見つかりません")
NOXL_CP932_MESSAGE(AnimNoOwner, "[L3DAnimInstance::_Create] オブジェクトがない")
NOXL_CP932_MESSAGE(AnimNoData, "[L3DAnimInstance::_Create] データがない")
NOXL_CP932_MESSAGE(BadShaderKind, "[L3D_ANIMINST_MAT::Create] 認識できないシェーダタイプ(%d)")
NOXL_CP932_MESSAGE(UnsupportedPassKind, "[L3DRenderer::_SetShaderPass] サポートしていない形式")
NOXL_CP932_MESSAGE(AlphaBadPrimitive, "[L3DRenderer::_DrawAnimMotionInstance] alphaはこの形式に対応していない")
NOXL_CP932_MESSAGE(PoseNoMatrices, "[L3DRenderer::ProcessVertexPoses] matcountが0")
NOXL_CP932_MESSAGE(PoseBadBoneCount, "[L3DRenderer::ProcessVertexPoses] サポートしていないボーン数(%d)")

} // namespace l3d::msg
