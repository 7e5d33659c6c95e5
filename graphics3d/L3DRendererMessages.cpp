/*
 * Defines one accessor for each message text through NOXL_CP932_MESSAGE; three of the texts take a
 * %s and one takes a %d, so a caller has to pass a matching string or integer.
 */
#include "graphics3d/L3DRendererMessages.h"

#include <string>

#include "base/BaseMessages.h"
#include "os/text/cp932.h"

namespace l3d::rmsg {

NOXL_CP932_MESSAGE(ArchiveUnreadable, "[L3DRenderer::Create] レンダリングシェーダファイルが開けない")
NOXL_CP932_MESSAGE(ShaderMissing, "[L3DRenderer::Create] レンダリングシェーダファイル\"%s\"が開けない")
NOXL_CP932_MESSAGE(AddNoName, "[LResManager::AddNnid] 無名は無効")
NOXL_CP932_MESSAGE(NameExists, "[LResManager::AddNnid] すでに名前 \"%s\" は登録されている")
NOXL_CP932_MESSAGE(HashOfNoName, "[L3DRenderer::_CalcHash] 無名リソースに対してハッシュの計算が指示された")
NOXL_CP932_MESSAGE(NameMissing, "[LResManager::GetNnid] 名前 \"%s\" は登録されていません")
NOXL_CP932_MESSAGE(BadNnid, "[LResManager::GetNnidName] 番号 %d は異常")

} // namespace l3d::rmsg
