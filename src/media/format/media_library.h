#pragma once
// The media library's main header for code outside the library: every
// translation unit that includes it holds one library user from static
// initialisation to static destruction, so the library's tables exist before
// main and stay until the last such unit is torn down, whatever the order in
// which units are initialised. The library's own units do not include it, so
// a program that only uses media values keeps the library up exactly while
// those values live.

#include "media/format/library_init_term.h"

namespace media::impl {

[[maybe_unused]] static const LibraryInitTerm libmediaelem_library_static_initializer;

}  // namespace media::impl
