/*
 * Holds the texts the 3D engine reports when adapter, device, state, texture, buffer or shader
 * work fails. Each macro line defines one function in l3d::msg that hands back a format string;
 * formatting and the choice between warning and stopping are left to the caller. Most texts open
 * with the reporting routine in brackets, while CannotSeek and CannotGetSize name just the stream
 * and so fit more than one caller.
 */
#include "graphics3d/L3DMessages.h"

#include <string>

#include "base/BaseMessages.h"
#include "os/text/cp932.h"

namespace l3d::msg {

// The placeholders are a contract with the callers: changing one here means changing the arguments
// at each use, since a mismatch in a printf-style call is undefined behaviour. NoMode is the one
// text here with two arguments, description before driver. In CP932 the second byte of a character
// is 0x40 or higher, so it can't be mistaken for a percent sign (0x25). IBufferNoMemory serves
// both _CreateIBuffer and CreateIBuffer, although its prefix names the first.
NOXL_CP932_MESSAGE(NoDirect3D, "[l3dInit] Direct3Dを使用できません")
NOXL_CP932_MESSAGE(NoAdapter, "[l3dInit] 利用可能なDirect3D対応デバイスがありません")
NOXL_CP932_MESSAGE(AlreadyCreated, "[L3DDevice::Create] すでに作成されている")
NOXL_CP932_MESSAGE(BadAdapter, "[L3DDevice::Create] 指定されたアダプタ番号(%d)は存在しない")
NOXL_CP932_MESSAGE(NoMode, "[L3DDevice::Create] D3D機能が利用できませんでした(%s/%s)")
NOXL_CP932_MESSAGE(CannotCreateDevice, "[L3DDevice::Create] D3Dデバイスが作成できません")
NOXL_CP932_MESSAGE(NoColorFormat, "[L3DDevice::_CreateTexture] カラーテクスチャフォーマットが見つかりません")
NOXL_CP932_MESSAGE(NoAlphaFormat, "[L3DDevice::_CreateTexture] アルファテクスチャフォーマットが見つかりません")
NOXL_CP932_MESSAGE(BadRenderState, "[L3DDevice::SetStateRender] サポート外のレンダーステート")
NOXL_CP932_MESSAGE(BadRenderState2, "[L3DDevice::SetStateRender] サポート外のレンダーステート2")
NOXL_CP932_MESSAGE(BadSamplerNumber, "[L3DDevice::SetStateSampler] サポート外のテクスチャ番号")
NOXL_CP932_MESSAGE(BadSamplerState, "[L3DDevice::SetStateSampler] サポート外のサンプラーステート")
NOXL_CP932_MESSAGE(BadSamplerState2, "[L3DDevice::SetStateSampler] サポート外のサンプラーステート2")
NOXL_CP932_MESSAGE(BadStageNumber, "[L3DDevice::SetStateTexStage] サポート外のテクスチャ番号")
NOXL_CP932_MESSAGE(BadStageState, "[L3DDevice::SetStateTexStage] サポート外のテクスチャステージステート")
NOXL_CP932_MESSAGE(BadStageState2, "[L3DDevice::SetStateTexStage] サポート外のテクスチャステージステート2")
NOXL_CP932_MESSAGE(BadTextureStage, "[L3DDevice::SetStateTexture] 不正なテクスチャ番号")
NOXL_CP932_MESSAGE(BadTextureStage2, "[L3DDevice::SetStateTexture] サポート外のテクスチャ2")
NOXL_CP932_MESSAGE(TextureExists, "[L3DDevice::_CreateTexture] テクスチャ\"%s\"はすでに存在しています。")
NOXL_CP932_MESSAGE(CannotCreateTexture, "[L3DDevice::CreateTexture] テクスチャが作成できません。")
NOXL_CP932_MESSAGE(CannotLockKind, "[L3DTexture::Lock] テクスチャをロックできません")
NOXL_CP932_MESSAGE(LockFailed, "[L3DTexture::Lock] テクスチャのロックに失敗しました")
NOXL_CP932_MESSAGE(CannotRestoreTexture, "[L3DTexture::_Reset] テクスチャが復元できませんでした。")
NOXL_CP932_MESSAGE(PackTextureExists, "[L3DDevice::CreateTexturePack] テクスチャ\"%s\"はすでに存在しています。")
NOXL_CP932_MESSAGE(PackTextureBroken, "[L3DDevice::CreateTexturePack] テクスチャファイル\"%s\"の形式が異常。")
NOXL_CP932_MESSAGE(TextureDataBroken, "[l3dGetTextureData] テクスチャファイル\"%s\"の形式が異常。")
NOXL_CP932_MESSAGE(DxtTextureExists, "[L3DDevice::CreateTextureDXTn] テクスチャ\"%s\"はすでに存在しています。")
NOXL_CP932_MESSAGE(NoCompression, "[L3DDevice::CreateTextureDXTn] このパソコンは圧縮テクスチャに対応していません。")
NOXL_CP932_MESSAGE(DxtCannotRead, "[L3DDevice::CreateTextureDXTn] テクスチャファイル\"%s\"を読み込めませんでした。")
NOXL_CP932_MESSAGE(ColorImageUnreadable, "[l3dLoadTextureImage] カラー画像(%s)を読み込めません")
NOXL_CP932_MESSAGE(AlphaImageUnreadable, "[l3dLoadTextureImage] アルファ画像(%s)を読み込めません")
NOXL_CP932_MESSAGE(ImageSizesDiffer, "[l3dLoadTextureImage] カラー画像とアルファ画像のサイズが違う(%s)")
NOXL_CP932_MESSAGE(VBufferNoMemory, "[L3DDevice::_CreateVBuffer] ビデオメモリが不足しています")
NOXL_CP932_MESSAGE(IBufferNoMemory, "[L3DDevice::_CreateIBuffer] ビデオメモリが不足しています")
NOXL_CP932_MESSAGE(VBufferResetNoMemory, "[L3DVBuffer::_Reset] ビデオメモリが不足しています")
NOXL_CP932_MESSAGE(IBufferResetNoMemory, "[L3DIBuffer::_Reset] ビデオメモリが不足しています")
NOXL_CP932_MESSAGE(CannotSeek, "ファイル \"%s\" の位置を設定できませんでした。")
NOXL_CP932_MESSAGE(CannotGetSize, "ファイル \"%s\" のサイズを取得できませんでした。")
NOXL_CP932_MESSAGE(CannotCreateVShader, "[L3DDevice::CreateVShader] 頂点シェーダを作成できませんでした(%s)")

} // namespace l3d::msg
