/*
 * Defines each shared key once as an inline constant, so that the code reading a member and the
 * code writing it use the same spelling. The spellings belong to the stored form: after a change,
 * JSON written earlier no longer yields that member.
 */
#pragma once
// JSON member names that several records of the element model use.

namespace media::impl {

inline constexpr wchar_t kvnm_ID[] = L"ID";
inline constexpr wchar_t kvnm_Name[] = L"Name";
inline constexpr wchar_t kvnm_Type[] = L"Type";
inline constexpr wchar_t kvnm_Cmd[] = L"Cmd";
inline constexpr wchar_t kvnm_ELEM[] = L"ELEM";
inline constexpr wchar_t kvnm_FONO_INFO[] = L"FONO_INFO";
inline constexpr wchar_t kvnm_ValStorage[] = L"ValStorage";
inline constexpr wchar_t kvnm_Size[] = L"Size";
inline constexpr wchar_t kvnm_FileName[] = L"FileName";
inline constexpr wchar_t kvnm_JnglBtn[] = L"JnglBtn";
inline constexpr wchar_t kvnm_CasseteStartFPS[] = L"CasseteStartFPS";
inline constexpr wchar_t kvnm_CasseteLengthFPS[] = L"CasseteLengthFPS";

}  // namespace media::impl
