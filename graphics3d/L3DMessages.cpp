#include "graphics3d/L3DMessages.h"

#include <string>

#include "os/text/cp932.h"

namespace l3d::msg {

#define L3D_MESSAGE(fn, text)                               \
    const char* fn() {                                      \
        static const std::string s = os::utf8ToCp932(text); \
        return s.c_str();                                   \
    }

L3D_MESSAGE(NoDirect3D, "[l3dInit] Direct3Dを使用できません")
L3D_MESSAGE(NoAdapter, "[l3dInit] 利用可能なDirect3D対応デバイスがありません")
L3D_MESSAGE(AlreadyCreated, "[L3DDevice::Create] すでに作成されている")
L3D_MESSAGE(BadAdapter, "[L3DDevice::Create] 指定されたアダプタ番号(%d)は存在しない")
L3D_MESSAGE(NoMode, "[L3DDevice::Create] D3D機能が利用できませんでした(%s/%s)")
L3D_MESSAGE(CannotCreateDevice, "[L3DDevice::Create] D3Dデバイスが作成できません")
L3D_MESSAGE(NoColorFormat, "[L3DDevice::_CreateTexture] カラーテクスチャフォーマットが見つかりません")
L3D_MESSAGE(NoAlphaFormat, "[L3DDevice::_CreateTexture] アルファテクスチャフォーマットが見つかりません")
L3D_MESSAGE(BadRenderState, "[L3DDevice::SetStateRender] サポート外のレンダーステート")
L3D_MESSAGE(BadRenderState2, "[L3DDevice::SetStateRender] サポート外のレンダーステート2")
L3D_MESSAGE(BadSamplerNumber, "[L3DDevice::SetStateSampler] サポート外のテクスチャ番号")
L3D_MESSAGE(BadSamplerState, "[L3DDevice::SetStateSampler] サポート外のサンプラーステート")
L3D_MESSAGE(BadSamplerState2, "[L3DDevice::SetStateSampler] サポート外のサンプラーステート2")
L3D_MESSAGE(BadStageNumber, "[L3DDevice::SetStateTexStage] サポート外のテクスチャ番号")
L3D_MESSAGE(BadStageState, "[L3DDevice::SetStateTexStage] サポート外のテクスチャステージステート")
L3D_MESSAGE(BadStageState2, "[L3DDevice::SetStateTexStage] サポート外のテクスチャステージステート2")
L3D_MESSAGE(BadTextureStage, "[L3DDevice::SetStateTexture] 不正なテクスチャ番号")
L3D_MESSAGE(BadTextureStage2, "[L3DDevice::SetStateTexture] サポート外のテクスチャ2")
L3D_MESSAGE(TextureExists, "[L3DDevice::_CreateTexture] テクスチャ\"%s\"はすでに存在しています。")
L3D_MESSAGE(CannotCreateTexture, "[L3DDevice::CreateTexture] テクスチャが作成できません。")
L3D_MESSAGE(CannotLockKind, "[L3DTexture::Lock] テクスチャをロックできません")
L3D_MESSAGE(LockFailed, "[L3DTexture::Lock] テクスチャのロックに失敗しました")
L3D_MESSAGE(CannotRestoreTexture, "[L3DTexture::_Reset] テクスチャが復元できませんでした。")
L3D_MESSAGE(PackTextureExists, "[L3DDevice::CreateTexturePack] テクスチャ\"%s\"はすでに存在しています。")
L3D_MESSAGE(PackTextureBroken, "[L3DDevice::CreateTexturePack] テクスチャファイル\"%s\"の形式が異常。")
L3D_MESSAGE(TextureDataBroken, "[l3dGetTextureData] テクスチャファイル\"%s\"の形式が異常。")
L3D_MESSAGE(DxtTextureExists, "[L3DDevice::CreateTextureDXTn] テクスチャ\"%s\"はすでに存在しています。")
L3D_MESSAGE(NoCompression, "[L3DDevice::CreateTextureDXTn] このパソコンは圧縮テクスチャに対応していません。")
L3D_MESSAGE(DxtCannotRead, "[L3DDevice::CreateTextureDXTn] テクスチャファイル\"%s\"を読み込めませんでした。")
L3D_MESSAGE(ColorImageUnreadable, "[l3dLoadTextureImage] カラー画像(%s)を読み込めません")
L3D_MESSAGE(AlphaImageUnreadable, "[l3dLoadTextureImage] アルファ画像(%s)を読み込めません")
L3D_MESSAGE(ImageSizesDiffer, "[l3dLoadTextureImage] カラー画像とアルファ画像のサイズが違う(%s)")
L3D_MESSAGE(VBufferNoMemory, "[L3DDevice::_CreateVBuffer] ビデオメモリが不足しています")
L3D_MESSAGE(IBufferNoMemory, "[L3DDevice::_CreateIBuffer] ビデオメモリが不足しています")
L3D_MESSAGE(VBufferResetNoMemory, "[L3DVBuffer::_Reset] ビデオメモリが不足しています")
L3D_MESSAGE(IBufferResetNoMemory, "[L3DIBuffer::_Reset] ビデオメモリが不足しています")
L3D_MESSAGE(CannotSeek, "ファイル \"%s\" の位置を設定できませんでした。")
L3D_MESSAGE(CannotGetSize, "ファイル \"%s\" のサイズを取得できませんでした。")
L3D_MESSAGE(CannotCreateVShader, "[L3DDevice::CreateVShader] 頂点シェーダを作成できませんでした(%s)")

#undef L3D_MESSAGE

} // namespace l3d::msg
