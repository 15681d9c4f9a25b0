#pragma once
// Abonent references in message bodies: {"Type", "Id"} objects written and
// read by the reference's own JSON form, whose reader never fails. Most keys
// clear the reference when they are missing; a few keep what it held.
// Thread contract: any thread (the descriptions are constant).

#include "intercom/abonent/abonent_ref.h"
#include "messages/common/body_fields.h"

namespace Network::Velmora::body {

template <class M>
using Reference = Record<M, VelmoraCommon::IntercomAbonentRef, ResetWhenMissing>;

template <class M>
using KeptReference = Record<M, VelmoraCommon::IntercomAbonentRef, KeptWhenMissing>;

}  // namespace Network::Velmora::body
