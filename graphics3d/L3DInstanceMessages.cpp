#include "graphics3d/L3DInstanceMessages.h"

#include <string>

#include "os/text/cp932.h"

namespace l3d::msg {

#define L3D_INSTANCE_MESSAGE(fn, text)                                \
    const char* fn() {                                                \
        static const std::string s = os::utf8ToCp932(text);           \
        return s.c_str();                                             \
    }

L3D_INSTANCE_MESSAGE(NoBoneMatrix, "[L3DPartInstance::_CreateBone] ボーンに対応する行列番号が見つからない")
L3D_INSTANCE_MESSAGE(NoMaterial, "[L3DPartInstance::GetMat] 指定されたマテリアルは見つかりません(%s)")
L3D_INSTANCE_MESSAGE(NoBone, "[L3DPartInstance::GetBone] 指定されたボーンは見つかりません")
L3D_INSTANCE_MESSAGE(NoMorphMap, "[L3DPartInstance::GetMMap] 指定されたモーフマップがない")
L3D_INSTANCE_MESSAGE(NoTrack, "[L3DPartInstance::_calcInterpolatedKey] モーションがない")
L3D_INSTANCE_MESSAGE(BadKeyIndex, "[L3DPartInstance::_calcInterpolatedKey] モーションキーが異常(%u/%u)")
L3D_INSTANCE_MESSAGE(NoPartInstance, "[L3DObjectInstance::GetPartInstance] 指定されたパーツのインスタンスは存在しません")
L3D_INSTANCE_MESSAGE(NoAnimation, "[L3DObjectInstance::CreateAnim] 指定されたアニメーション\"%s\"が見つかりません")
L3D_INSTANCE_MESSAGE(AnimNoOwner, "[L3DAnimInstance::_Create] オブジェクトがない")
L3D_INSTANCE_MESSAGE(AnimNoData, "[L3DAnimInstance::_Create] データがない")
L3D_INSTANCE_MESSAGE(BadShaderKind, "[L3D_ANIMINST_MAT::Create] 認識できないシェーダタイプ(%d)")
L3D_INSTANCE_MESSAGE(UnsupportedPassKind, "[L3DRenderer::_SetShaderPass] サポートしていない形式")
L3D_INSTANCE_MESSAGE(AlphaBadPrimitive, "[L3DRenderer::_DrawAnimMotionInstance] alphaはこの形式に対応していない")
L3D_INSTANCE_MESSAGE(PoseNoMatrices, "[L3DRenderer::ProcessVertexPoses] matcountが0")
L3D_INSTANCE_MESSAGE(PoseBadBoneCount, "[L3DRenderer::ProcessVertexPoses] サポートしていないボーン数(%d)")

} // namespace l3d::msg
