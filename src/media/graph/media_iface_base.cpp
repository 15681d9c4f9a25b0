#include "media/graph/media_iface_base.h"

namespace media {

// Anchors the interface's virtual table in this library.
IMediaIfaceBase::~IMediaIfaceBase() = default;

}  // namespace media
