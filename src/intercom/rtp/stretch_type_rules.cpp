/*
 * Picks a stretch buffer by sync scheme and translates between the server's and the transport's
 * buffer kinds. Both enums are named StretchBufferType, so the unqualified name means a different
 * type in each namespace. The translations are not inverses: Default goes out as Soxr and comes
 * back as Soxr.
 */
#include "intercom/rtp/stretch_type_rules.h"

namespace Network {

StretchBufferType RtpIoStreamSyncScheme::ResolveClientStretchBufferType(RtpSyncScheme scheme) {
  // The two sides part on two schemes: Channels gives Channels here but Bypass on the server, and
  // PtpOff_QNXX gives Bypass here but Soxr there.
  switch (scheme) {
    case RtpSyncScheme::Channels:
      return StretchBufferType::Channels;
    case RtpSyncScheme::PtpOff:
    case RtpSyncScheme::PtpOn:
      return StretchBufferType::Soxr;
    default:
      return StretchBufferType::Bypass;
  }
}

StretchBufferType RtpIoStreamSyncScheme::ResolveServerStretchBufferType(RtpSyncScheme scheme) {
  switch (scheme) {
    case RtpSyncScheme::PtpOff:
    case RtpSyncScheme::PtpOn:
    case RtpSyncScheme::PtpOff_QNXX:
      return StretchBufferType::Soxr;
    default:
      return StretchBufferType::Bypass;
  }
}

}  // namespace Network

namespace Velmora::Core {

namespace {

// The transport kind a server kind compares equal to.
Network::StretchBufferType ComparedAs(StretchBufferType type) {
  // No device is known here, so DD counts as Channels. Its translation for an ingest is Soxr, and
  // comparing DD with that result therefore says unequal.
  switch (type) {
    case StretchBufferType::Default:
    case StretchBufferType::Soxr:
      return Network::StretchBufferType::Soxr;
    case StretchBufferType::Bypass:
      return Network::StretchBufferType::Bypass;
    default:
      return Network::StretchBufferType::Channels;
  }
}

}  // namespace

StretchBufferType StretchBufferTypeDspToVelServer(Network::StretchBufferType type) {
  switch (type) {
    case Network::StretchBufferType::Bypass:
      return StretchBufferType::Bypass;
    case Network::StretchBufferType::Channels:
      return StretchBufferType::Channels;
    default:
      return StretchBufferType::Soxr;
  }
}

Network::StretchBufferType StretchBufferTypeVelServerToDsp(StretchBufferType type,
                                                           std::optional<DeviceType> device) {
  switch (type) {
    case StretchBufferType::Default:
    case StretchBufferType::Soxr:
      return Network::StretchBufferType::Soxr;
    case StretchBufferType::Bypass:
      return Network::StretchBufferType::Bypass;
    case StretchBufferType::Channels:
      return Network::StretchBufferType::Channels;
    default:
      break;
  }
  // An empty optional equals no device type, so a call without a device passes both tests and ends
  // at Channels.
  if (device == DeviceType::Trunk) return Network::StretchBufferType::Bypass;
  if (device == DeviceType::Ingest) return Network::StretchBufferType::Soxr;
  return Network::StretchBufferType::Channels;
}

StretchBufferType StretchBufferTypeToConcreteType(StretchBufferType type) {
  return type == StretchBufferType::Default ? DefaultStretchBufferType : type;
}

bool operator==(StretchBufferType server, Network::StretchBufferType transport) {
  // Both operands are transport kinds by now, so this is the built-in comparison and not a call
  // back into this operator.
  return ComparedAs(server) == transport;
}

}  // namespace Velmora::Core
