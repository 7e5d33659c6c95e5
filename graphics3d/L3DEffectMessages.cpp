#include "graphics3d/L3DEffectMessages.h"

#include <string>

#include "os/text/cp932.h"

namespace l3d::emsg {

#define L3D_EFFECT_MESSAGE(fn, text)                        \
    const char* fn() {                                      \
        static const std::string s = os::utf8ToCp932(text); \
        return s.c_str();                                   \
    }

L3D_EFFECT_MESSAGE(ReadFailed, "ファイル \"%s\" を読み込めませんでした。")
L3D_EFFECT_MESSAGE(NoPosition, "ファイル \"%s\" の位置を取得できませんでした。")
L3D_EFFECT_MESSAGE(PropHeader, "[L3DEffectManager::SetProp] システム定義ファイル \"%s\" のヘッダが異常")
L3D_EFFECT_MESSAGE(PropVersion, "[L3DEffectManager::SetProp] システム定義ファイル \"%s\" のバージョンが異常")
L3D_EFFECT_MESSAGE(PropImageTexture, "[L3DEffectManager::SetProp] システム定義ファイル \"%s\" のイメージ%zuのテクスチャ番号が異常(%d/%zu)")
L3D_EFFECT_MESSAGE(PropModelIndex, "[L3DEffectManager::SetProp] システム定義ファイル \"%s\" のモデル%zuの頂点番号が異常(%u/%zu)")
L3D_EFFECT_MESSAGE(DataHeader, "[L3DEffectManager::_LoadData] エフェクトファイル \"%s\" のヘッダが異常")
L3D_EFFECT_MESSAGE(DataVersion, "[L3DEffectManager::_LoadData] エフェクトファイル \"%s\" のバージョンが異常")
L3D_EFFECT_MESSAGE(PartErrorIn, "[L3DEffectManager::_LoadDataPart] エフェクトファイル \"%s\" 内でエラー発生")
L3D_EFFECT_MESSAGE(UnknownKind, "[L3DEffectManager::_LoadDataPart] 不明な種類%d")
L3D_EFFECT_MESSAGE(ImageErrorIn, "[L3DEffectManager::_CheckImage] エフェクトファイル \"%s\" 内でエラー発生")
L3D_EFFECT_MESSAGE(BadPartImage, "[L3DEffectManager::_CheckImage] root%d/part%dの%d個目のeventにおいて使用イメージが異常(%d/%u)")
L3D_EFFECT_MESSAGE(BadRootImage, "[L3DEffectManager::_CheckImage] root%dの%d個目のeventにおいて使用イメージが異常(%d/%u)")
L3D_EFFECT_MESSAGE(ModelErrorIn, "[L3DEffectManager::_CheckModel] エフェクトファイル \"%s\" 内でエラー発生")
L3D_EFFECT_MESSAGE(BadPartModel, "[L3DEffectManager::_CheckModel] root%d/part%dの%d個目のeventにおいて使用モデルが異常(%d)")
L3D_EFFECT_MESSAGE(BadRootModel, "[L3DEffectManager::_CheckModel] root%dの%d個目のeventにおいて使用モデルが異常(%d)")
L3D_EFFECT_MESSAGE(BadNnid, "[L3DEffectManager::LoadData] 無効なNNID(%u)")
L3D_EFFECT_MESSAGE(DataLoaded, "[L3DEffectManager::LoadData] すでに \"%s\" は読み込まれている")
L3D_EFFECT_MESSAGE(NoData, "[L3DEffectManager::Play] 無効なエフェクトデータ")
L3D_EFFECT_MESSAGE(BadRootIndex, "[L3DEffectManager::Play] 無効なエフェクト番号(%d/%d)")
L3D_EFFECT_MESSAGE(KeysFull, "[L3DEffectManager::Play] キーリストの最大数に達しました")
L3D_EFFECT_MESSAGE(BadPartNumber, "[L3DEffectManager::_TaskPart] パーツ番号が範囲外(%d/%d)")
L3D_EFFECT_MESSAGE(BadImage, "[L3DEffectManager::_TaskPart] img番号が不正(%d/%d)")
L3D_EFFECT_MESSAGE(BadEvent, "[L3DEffectManager::_TaskPart] 実装されていないイベント(%d)")
L3D_EFFECT_MESSAGE(BadModel, "[L3DEffectManager::Draw] 未対応のモデル(%d)")
L3D_EFFECT_MESSAGE(BadBlend, "[L3DEffectManager::Draw] 未対応のblend(%d)")

} // namespace l3d::emsg
