#include "graphics3d/L3DRendererMessages.h"

#include <string>

#include "os/text/cp932.h"

namespace l3d::rmsg {

#define L3D_RENDERER_MESSAGE(fn, text)                      \
    const char* fn() {                                      \
        static const std::string s = os::utf8ToCp932(text); \
        return s.c_str();                                   \
    }

L3D_RENDERER_MESSAGE(ArchiveUnreadable, "[L3DRenderer::Create] レンダリングシェーダファイルが開けない")
L3D_RENDERER_MESSAGE(ShaderMissing, "[L3DRenderer::Create] レンダリングシェーダファイル\"%s\"が開けない")
L3D_RENDERER_MESSAGE(AddNoName, "[LResManager::AddNnid] 無名は無効")
L3D_RENDERER_MESSAGE(NameExists, "[LResManager::AddNnid] すでに名前 \"%s\" は登録されている")
L3D_RENDERER_MESSAGE(HashOfNoName, "[L3DRenderer::_CalcHash] 無名リソースに対してハッシュの計算が指示された")
L3D_RENDERER_MESSAGE(NameMissing, "[LResManager::GetNnid] 名前 \"%s\" は登録されていません")
L3D_RENDERER_MESSAGE(BadNnid, "[LResManager::GetNnidName] 番号 %d は異常")

#undef L3D_RENDERER_MESSAGE

} // namespace l3d::rmsg
