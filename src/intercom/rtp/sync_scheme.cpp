/*
 * Chooses the sync scheme and resampler for a device's RTP streams, tells whether a device can run
 * a given pair, and derives the stretch buffer from it. InitToDefault goes by device type alone,
 * while Setup also weighs the service and the server's flags; both overwrite the whole pair. The
 * support check works on loose values, so a pair read from JSON can be held against a device
 * separately. Buffer choices by scheme are delegated to the transport's rules and translated into
 * the server's kinds.
 */
#include "intercom/rtp/sync_scheme.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace Velmora::Core {

namespace {

using Network::RtpSyncScheme;
using Resampler = dsp::AudioResamplerType;

// PtpOff, PtpOn, PtpOff_QNXX and unknown higher numbers.
bool AboveChannels(RtpSyncScheme scheme) {
  // Depends on the numeric order of the enum: a new scheme counts as one that needs a resampler if
  // its number lies above Channels.
  return static_cast<unsigned>(scheme) > static_cast<unsigned>(RtpSyncScheme::Channels);
}

// The one scheme a panel model runs.
RtpSyncScheme QnxxScheme(DeviceType type) {
  return type == DeviceType::QN23 ? RtpSyncScheme::PtpOff : RtpSyncScheme::PtpOff_QNXX;
}

bool IsMediaDevice(DeviceType type) {
  // These types share the support rules and the long resampler list below. PLEXOR is among them
  // although InitToDefault's switch has no case for it.
  switch (type) {
    case DeviceType::QN24:
    case DeviceType::QN27:
    case DeviceType::Desktop:
    case DeviceType::Trunk:
    case DeviceType::Ingest:
    case DeviceType::PLEXOR:
      return true;
    default:
      return false;
  }
}

}  // namespace

RtpIoStreamSyncScheme::RtpIoStreamSyncScheme(const Network::RtpIoStreamSyncScheme& scheme)
    : first(scheme.first), second(Resampler::Bez6) {
  // {PtpOn, Lin} keeps Lin, while {PtpOn, None} and {NoSync, Lin} both end with the Bez6 set
  // above.
  if (AboveChannels(scheme.first) && scheme.second != Resampler::None) second = scheme.second;
}

void RtpIoStreamSyncScheme::InitToDefault(DeviceType type) {
  // Panel types are settled before the switch, so their model's scheme wins over any case below.
  if (IsDeviceTypeQnxx(type)) {
    *this = {QnxxScheme(type), Resampler::Bez6};
    return;
  }
  switch (type) {
    case DeviceType::QN24:
    case DeviceType::QN27:
    case DeviceType::Desktop:
    case DeviceType::Trunk:
    case DeviceType::Ingest:
      *this = {RtpSyncScheme::PtpOff, Resampler::Bez6};
      return;
    case DeviceType::SipProxy:
      *this = {RtpSyncScheme::Channels, Resampler::None};
      return;
    default:
      *this = {RtpSyncScheme::NoSync, Resampler::None};
      return;
  }
}

void RtpIoStreamSyncScheme::Setup(DeviceType type, bool sync, bool ptp, Resampler resampler,
                                  ServiceType service) {
  // The first match wins, so a SIP proxy, a service device and a panel ignore the flags and the
  // requested resampler. For the rest, ptp matters just when sync is set: sync with ptp and None
  // gives {PtpOn, Bez6}, because IsSupportedByDevice refuses a PTP scheme without a resampler.
  // Without sync the requested resampler is dropped.
  if (type == DeviceType::SipProxy) {
    *this = {RtpSyncScheme::Channels, Resampler::None};
  } else if (IsServiceDevice(type, service)) {
    *this = {RtpSyncScheme::NoSync, Resampler::None};
  } else if (IsDeviceTypeQnxx(type)) {
    *this = {QnxxScheme(type), Resampler::Bez6};
  } else if (sync) {
    *this = {ptp ? RtpSyncScheme::PtpOn : RtpSyncScheme::PtpOff,
             resampler == Resampler::None ? Resampler::Bez6 : resampler};
  } else {
    *this = {RtpSyncScheme::NoSync, Resampler::None};
  }
}

RtpIoStreamSyncScheme RtpIoStreamSyncScheme::Create(DeviceType type, bool sync, bool ptp,
                                                    Resampler resampler) {
  RtpIoStreamSyncScheme scheme;
  // With the service passed as Undefined, the service-device test has nothing but the device type
  // to go by.
  scheme.Setup(type, sync, ptp, resampler, ServiceType::Undefined);
  return scheme;
}

bool RtpIoStreamSyncScheme::IsSupportedByDevice(DeviceType type, RtpSyncScheme scheme,
                                                Resampler resampler,
                                                Network::RtpSyncProtocolVersion version) {
  // Comes before the device tests, so it binds all types: {PtpOn, None} is refused everywhere. The
  // two lines after it reserve Channels for the SIP proxy, and the later branches rely on Channels
  // being gone.
  if (AboveChannels(scheme) && resampler == Resampler::None) return false;
  if (type == DeviceType::SipProxy) return scheme == RtpSyncScheme::Channels;
  if (scheme == RtpSyncScheme::Channels) return false;
  if (IsDeviceTypeQnxx(type)) {
    // A panel needs all three to match: the Legacy sync protocol, Bez6 and its model's own scheme.
    return version == Network::RtpSyncProtocolVersion::Legacy && resampler == Resampler::Bez6 &&
           scheme == QnxxScheme(type);
  }
  // With Channels already refused, this leaves a virtual device the schemes numbered below it,
  // with any resampler.
  if (IsVirtualDevice(type)) return !AboveChannels(scheme);
  if (IsMediaDevice(type)) {
    switch (scheme) {
      case RtpSyncScheme::NoSync:
        return resampler == Resampler::None;
      case RtpSyncScheme::PtpOff:
      case RtpSyncScheme::PtpOn:
        // None was refused at the top for these schemes, so any other resampler passes; the list
        // from GetSupportedResamplers is not consulted.
        return true;
      default:
        return false;  // PtpOff_QNXX and unknown schemes
    }
  }
  // Remaining device types take any scheme but Channels, with the resampler rule from the top
  // still in force.
  return true;
}

StretchBufferType RtpIoStreamSyncScheme::ResolveClientStretchBufferType(
    Network::RtpSyncProtocolVersion version) const {
  // Just the Legacy protocol lets the resampler decide: {PtpOn, Lin} gives DD and {PtpOn, Bez6}
  // gives Soxr. In other versions PtpOn gives Soxr whatever the resampler. PtpOff_QNXX with Bez6
  // is Soxr under Legacy but Bypass by the scheme rule.
  if (version != Network::RtpSyncProtocolVersion::Legacy)
    return ResolveClientStretchBufferType(first);
  if (first == RtpSyncScheme::NoSync || first == RtpSyncScheme::Channels)
    return StretchBufferType::Bypass;
  return second == Resampler::Lin ? StretchBufferType::DD : StretchBufferType::Soxr;
}

StretchBufferType RtpIoStreamSyncScheme::ResolveClientStretchBufferType(RtpSyncScheme scheme) {
  return StretchBufferTypeDspToVelServer(
      Network::RtpIoStreamSyncScheme::ResolveClientStretchBufferType(scheme));
}

StretchBufferType RtpIoStreamSyncScheme::ResolveServerStretchBufferType(RtpSyncScheme scheme) {
  return StretchBufferTypeDspToVelServer(
      Network::RtpIoStreamSyncScheme::ResolveServerStretchBufferType(scheme));
}

void RtpIoStreamSyncScheme::GetToJson(JSON::Value& out) const {
  out.Clear();
  out.SetTypeObject();
  out[L"Scheme"] = Network::RtpIoStreamSyncScheme2Str(first);
  out[L"ResamplerType"] = Network::AudioResamplerType2Str(second);
}

bool RtpIoStreamSyncScheme::SetFromJson(const JSON::Value& in) {
  static const std::wstring kNoSync = L"NoSync";
  static const std::wstring kNone = L"None";
  // Default texts pass through the same parsers as received ones. The resulting pair is not
  // checked against a device here.
  first = Network::Str2RtpIoStreamSyncScheme(intercom::detail::TextOr(in, L"Scheme", kNoSync));
  second = Network::Str2AudioResamplerType(intercom::detail::TextOr(in, L"ResamplerType", kNone));
  return true;
}

std::vector<Resampler> GetSupportedResamplers(DeviceType type,
                                              Network::RtpSyncProtocolVersion version) {
  // Tested ahead of the device groups, so a gateway on the Legacy protocol is offered None and
  // Bez6 but not Lin.
  if (version == Network::RtpSyncProtocolVersion::Legacy || IsDeviceTypeQnxx(type))
    return {Resampler::None, Resampler::Bez6};
  if (IsGatewayDevice(type)) return {Resampler::Bez6, Resampler::Lin, Resampler::None};
  if (IsMediaDevice(type)) {
    return {Resampler::None,  Resampler::Lin,   Resampler::Bez6, Resampler::Bez2, Resampler::Bez3,
            Resampler::Chb44, Resampler::Bez3f, Resampler::Lg6,  Resampler::Soxr};
  }
  return {Resampler::None};
}

}  // namespace Velmora::Core
