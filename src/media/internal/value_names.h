#pragma once
// Member names that the JSON forms of several formats and codec parameter
// classes share.

namespace media::impl {

inline constexpr wchar_t kvnm_CodecType[] = L"CodecType";
inline constexpr wchar_t kvnm_CodecPars[] = L"CodecPars";
inline constexpr wchar_t kvnm_Bitrate[] = L"Bitrate";
inline constexpr wchar_t kvnm_MaxEncodedLength[] = L"MaxEncodedLength";

}  // namespace media::impl
