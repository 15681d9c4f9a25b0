#pragma once
// The vocabulary of a redundant pair of servers, A and B: their running
// state, the services control a server-mode message carries, the role, the
// running mode and the state of the link between the two, each with its
// wide text form. Texts compare exactly (case matters); every reader has a
// rule for texts it does not know.
// Thread contract: any thread.

#include <cstdint>
#include <optional>
#include <string>

namespace Redundancy {

enum class ServerRunningState : std::uint32_t { Stopped, Selection, Standby, Active, Failure };
enum class ServicesControl : std::uint32_t { Inactive, Standby, Active };
enum class RedundancyRole : std::uint32_t { A, B };
enum class ServerRunningMode : std::uint32_t { Offline, Standalone, Redundancy };
enum class RedundancyConnectionState : std::uint32_t {
  StateDisconnected,
  StateConnectSent,
  WaitConnect,
  StateConnected,
};

inline constexpr wchar_t wsos_Stopped[] = L"Stopped";
inline constexpr wchar_t wsos_Selection[] = L"Selection";
inline constexpr wchar_t wsos_Standby[] = L"Standby";
inline constexpr wchar_t wsos_Active[] = L"Active";
inline constexpr wchar_t wsos_Failure[] = L"Failure";
inline constexpr wchar_t wsos_Invalid[] = L"Invalid";

inline constexpr wchar_t wsco_Inactive[] = L"Inactive";
inline constexpr wchar_t wsco_Standby[] = L"Standby";
inline constexpr wchar_t wsco_Active[] = L"Active";
inline constexpr wchar_t wsco_Invalid[] = L"Invalid";

inline constexpr wchar_t wsrr_A[] = L"A";
inline constexpr wchar_t wsrr_B[] = L"B";

inline constexpr wchar_t wsmo_Offline[] = L"Offline";
inline constexpr wchar_t wsmo_Standalone[] = L"Standalone";
inline constexpr wchar_t wsmo_Redundancy[] = L"Redundancy";
inline constexpr wchar_t wsmo_Invalid[] = L"Invalid";

inline constexpr wchar_t wscs_StateDisconnected[] = L"StateDisconnected";
inline constexpr wchar_t wscs_StateConnectSent[] = L"StateConnectSent";
inline constexpr wchar_t wscs_WaitConnect[] = L"WaitConnect";
inline constexpr wchar_t wscs_StateConnected[] = L"StateConnected";
inline constexpr wchar_t wscs_Unknown[] = L"UnknownConnState";

// Other values: "Invalid". Other texts, the empty one too: Failure.
std::wstring const& ServerOpState2Str(ServerRunningState state);
ServerRunningState Str2ServerOpState(std::wstring const& text);

// Other values: "Invalid". Other texts: Inactive.
std::wstring const& ServicesControl2Str(ServicesControl control);
ServicesControl Str2ServicesControl(std::wstring const& text);

// Every value but B gives "A"; only "B" reads as B.
std::wstring const& RedundancyRole2Str(RedundancyRole role);
RedundancyRole Str2RedundancyRole(std::wstring const& text);
// A for "A", B for "B", empty for any other text.
std::optional<RedundancyRole> Str2RedundancyRoleOpt(std::wstring const& text);

// Other values: "Invalid". Other texts: Offline.
std::wstring const& ServerOpMode2Str(ServerRunningMode mode);
ServerRunningMode Str2ServerOpMode(std::wstring const& text);

// Other values: "UnknownConnState". Other texts: StateDisconnected.
std::wstring const& RedundancyConnState2Str(RedundancyConnectionState state);
RedundancyConnectionState Str2RedundancyConnState(std::wstring const& text);

}  // namespace Redundancy
