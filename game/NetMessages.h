// The texts of network play: the error reports (L library, CP932) and the mode dialogs'
// captions and labels (UTF-16).
#pragma once

namespace tz::msg {

// Reports of the match's network object, in the order of their flags.
const char* NetProtocol();
const char* NetDisconnected();
const char* NetResources();
const char* NetBufferFull0();
const char* NetBufferFull1();
const char* NetBufferFull2();
const char* NetBufferFull3();
const char* NetBufferEmpty0();
const char* NetBufferEmpty1();
const char* NetBufferEmpty3();

// Platform log (UTF-16): the side reporting, its delay in frames.
inline constexpr char16_t kNetRunning[] = u"[%s] network match running, delay %u frames";

// Reports of the mode dialogs and the connection check.
const char* NetSocketFailed();
const char* NetAcceptFailed();
const char* NetConnectFailed();
const char* NetConnectionLost();
const char* NetNoMemory();
const char* NetBadPeer();
const char* NetBadVersion();
const char* NetOtherError();

// Every mode dialog is captioned with the game's title.
inline constexpr char16_t kNetCaption[] = u"Vorrenfall";
inline constexpr char16_t kNetLocalMode[] = u"ネットへ接続せず、自分のパソコンだけで遊ぶ(ローカルモード)";
inline constexpr char16_t kNetHostMode[] = u"ネットへ接続し、対戦相手を待つ(サーバーモード)";
inline constexpr char16_t kNetClientMode[] = u"ネットへ接続し、対戦相手へ戦いを申し込む(クライアントモード)";
inline constexpr char16_t kNetOk[] = u"OK";
inline constexpr char16_t kNetCancel[] = u"キャンセル";
inline constexpr char16_t kNetAddress[] = u"接続先IPアドレス";
inline constexpr char16_t kNetWaiting[] = u"対戦相手が接続してくるのを待っています";
inline constexpr char16_t kNetConnecting[] = u"対戦相手へ接続しています";
inline constexpr char16_t kNetChecking[] = u"対戦相手との接続状況をチェック中";

} // namespace tz::msg
