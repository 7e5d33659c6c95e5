/*
 * Supplies the Japanese message texts of the effect manager, each macro line pairing an accessor's
 * name with its printf-style format. The texts run from checks on the system definition and effect
 * files to playing, the per-frame task and drawing. The accessors take no arguments, so filling in
 * the values is left to whoever fetches the format.
 */
#include "graphics3d/L3DEffectMessages.h"

#include "base/BaseMessages.h"

namespace l3d::emsg {

// The conversions fix the number, order and types of the values to pass, so a text and its users
// must change together. PropImageTexture, for example, needs a string, a size_t, an int and a
// size_t; a mismatched type is undefined behaviour. The ErrorIn texts carry the file name, which
// the part and root texts after them omit.
NOXL_CP932_MESSAGE(PropHeader, "[L3DEffectManager::SetProp] システム定義ファイル \"%s\" のヘッダが異常")
NOXL_CP932_MESSAGE(PropVersion, "[L3DEffectManager::SetProp] システム定義ファイル \"%s\" のバージョンが異常")
NOXL_CP932_MESSAGE(PropImageTexture, "[L3DEffectManager::SetProp] システム定義ファイル \"%s\" のイメージ%zuのテクスチャ番号が異常(%d/%zu)")
NOXL_CP932_MESSAGE(PropModelIndex, "[L3DEffectManager::SetProp] システム定義ファイル \"%s\" のモデル%zuの頂点番号が異常(%u/%zu)")
NOXL_CP932_MESSAGE(DataHeader, "[L3DEffectManager::_LoadData] エフェクトファイル \"%s\" のヘッダが異常")
NOXL_CP932_MESSAGE(DataVersion, "[L3DEffectManager::_LoadData] エフェクトファイル \"%s\" のバージョンが異常")
NOXL_CP932_MESSAGE(PartErrorIn, "[L3DEffectManager::_LoadDataPart] エフェクトファイル \"%s\" 内でエラー発生")
NOXL_CP932_MESSAGE(UnknownKind, "[L3DEffectManager::_LoadDataPart] 不明な種類%d")
NOXL_CP932_MESSAGE(ImageErrorIn, "[L3DEffectManager::_CheckImage] エフェクトファイル \"%s\" 内でエラー発生")
NOXL_CP932_MESSAGE(BadPartImage, "[L3DEffectManager::_CheckImage] root%d/part%dの%d個目のeventにおいて使用イメージが異常(%d/%u)")
NOXL_CP932_MESSAGE(BadRootImage, "[L3DEffectManager::_CheckImage] root%dの%d個目のeventにおいて使用イメージが異常(%d/%u)")
NOXL_CP932_MESSAGE(ModelErrorIn, "[L3DEffectManager::_CheckModel] エフェクトファイル \"%s\" 内でエラー発生")
NOXL_CP932_MESSAGE(BadPartModel, "[L3DEffectManager::_CheckModel] root%d/part%dの%d個目のeventにおいて使用モデルが異常(%d)")
NOXL_CP932_MESSAGE(BadRootModel, "[L3DEffectManager::_CheckModel] root%dの%d個目のeventにおいて使用モデルが異常(%d)")
NOXL_CP932_MESSAGE(BadNnid, "[L3DEffectManager::LoadData] 無効なNNID(%u)")
NOXL_CP932_MESSAGE(DataLoaded, "[L3DEffectManager::LoadData] すでに \"%s\" は読み込まれている")
NOXL_CP932_MESSAGE(NoData, "[L3DEffectManager::Play] 無効なエフェクトデータ")
NOXL_CP932_MESSAGE(BadRootIndex, "[L3DEffectManager::Play] 無効なエフェクト番号(%d/%d)")
NOXL_CP932_MESSAGE(KeysFull, "[L3DEffectManager::Play] キーリストの最大数に達しました")
NOXL_CP932_MESSAGE(BadPartNumber, "[L3DEffectManager::_TaskPart] パーツ番号が範囲外(%d/%d)")
NOXL_CP932_MESSAGE(BadImage, "[L3DEffectManager::_TaskPart] img番号が不正(%d/%d)")
NOXL_CP932_MESSAGE(BadEvent, "[L3DEffectManager::_TaskPart] 実装されていないイベント(%d)")
NOXL_CP932_MESSAGE(BadModel, "[L3DEffectManager::Draw] 未対応のモデル(%d)")
NOXL_CP932_MESSAGE(BadBlend, "[L3DEffectManager::Draw] 未対応のblend(%d)")

} // namespace l3d::emsg
