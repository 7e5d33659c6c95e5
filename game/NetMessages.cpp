/*
 * Defines the Japanese texts of the network errors, each as a function that yields its message in
 * CP932.
 */
#include "game/NetMessages.h"

#include "base/BaseMessages.h"

namespace tz::msg {

// The first ten texts belong to the kNetErr flags, and netErrorMessage() picks them by bit number
// through its own table. On the client, buffer 0 is the receive queue and buffer 1 the send queue.
NOXL_CP932_MESSAGE(NetProtocol, "ネットプロトコルが異常です")
NOXL_CP932_MESSAGE(NetDisconnected, "ネットが切断されました")
NOXL_CP932_MESSAGE(NetResources, "ネットリソースが不足しています")
NOXL_CP932_MESSAGE(NetBufferFull0, "ネットバッファ0が一杯になりました")
NOXL_CP932_MESSAGE(NetBufferFull1, "ネットバッファ1が一杯になりました")
NOXL_CP932_MESSAGE(NetBufferFull2, "ネットバッファ2が一杯になりました")
NOXL_CP932_MESSAGE(NetBufferFull3, "ネットバッファ3が一杯になりました")
NOXL_CP932_MESSAGE(NetBufferEmpty0, "ネットバッファ0が空になりました")
NOXL_CP932_MESSAGE(NetBufferEmpty1, "ネットバッファ1が空になりました")
NOXL_CP932_MESSAGE(NetBufferEmpty3, "ネットバッファ3が空になりました")

NOXL_CP932_MESSAGE(NetSocketFailed, "ソケットの作成に失敗しました")
NOXL_CP932_MESSAGE(NetAcceptFailed, "対戦相手の待ち受けに失敗しました")
NOXL_CP932_MESSAGE(NetConnectFailed, "対戦相手への接続に失敗しました")
NOXL_CP932_MESSAGE(NetConnectionLost, "ネットワークが切断されました")
NOXL_CP932_MESSAGE(NetNoMemory, "メモリ不足です")
NOXL_CP932_MESSAGE(NetBadPeer, "不正な接続です")
NOXL_CP932_MESSAGE(NetBadVersion, "バージョンが違います")
NOXL_CP932_MESSAGE(NetOtherError, "エラーが発生しました")

} // namespace tz::msg
