/*
 * Gives streams an identity that can be shared, replaced or cleared. A handle forwards reads to
 * its description and supplies defaults when it has none. Each change of the description's text is
 * followed by a rehash, since handles are compared and ordered by the hash alone. Setters either
 * swap in a fresh description or write into the shared one, which every handle copied from this
 * one then sees.
 */
#include "media/video/media_stream_id.h"

#include <functional>

#include "base/text/random.h"

namespace media {
namespace {

std::wstring NewIdentifier() { return Random::UUIDdata::MakeNewUuid(nullptr); }

}  // namespace

MediaStreamDesc::MediaStreamDesc() : streamId_(NewIdentifier()) { _UpdateHash(); }

// Because an empty `id` draws a random identifier, this constructor never yields a cleared
// description; only ClearStreamId or SetStreamId with an empty text does.
MediaStreamDesc::MediaStreamDesc(const std::wstring_view& id)
    : streamId_(id.empty() ? NewIdentifier() : std::wstring(id)) {
  _UpdateHash();
}

void MediaStreamDesc::ClearStreamId() {
  streamId_.clear();
  _UpdateHash();
}

const std::wstring& MediaStreamDesc::SetRandomStreamId() {
  streamId_ = NewIdentifier();
  _UpdateHash();
  return streamId_;
}

const std::wstring& MediaStreamDesc::SetStreamId(const std::wstring& id) {
  streamId_ = id;
  _UpdateHash();
  return streamId_;
}

void MediaStreamDesc::_UpdateHash() { hash_ = std::hash<std::wstring>{}(streamId_); }

MediaStreamID::MediaStreamID(const std::wstring_view& id)
    : desc_(std::make_shared<MediaStreamDesc>(id)) {}

bool MediaStreamID::IsCleared() const { return !desc_ || desc_->IsCleared(); }

std::size_t MediaStreamID::GetHash() const { return desc_ ? desc_->GetHash() : 0; }

const std::wstring& MediaStreamID::GetStreamId() const {
  // Static, so the returned reference stays valid after the call even though there is no
  // description to refer into.
  static const std::wstring empty;
  return desc_ ? desc_->GetStreamId() : empty;
}

void MediaStreamID::ClearStreamIdUnsafe() {
  if (desc_) desc_->ClearStreamId();
}

const std::wstring& MediaStreamID::SetRandomStreamId() {
  desc_ = std::make_shared<MediaStreamDesc>();
  return desc_->GetStreamId();
}

const std::wstring& MediaStreamID::SetStreamId(const std::wstring& id) {
  // Built from a placeholder rather than by default: the default would draw
  // a random identifier only to have it replaced.
  auto desc = std::make_shared<MediaStreamDesc>(std::wstring_view(L"-"));
  // Set after construction so that an empty `id` stays empty; passed to the constructor it would
  // become a random identifier.
  desc->SetStreamId(id);
  desc_ = std::move(desc);
  return desc_->GetStreamId();
}

const std::wstring& MediaStreamID::SetRandomStreamIdUnsafe() {
  if (!desc_) return SetRandomStreamId();
  return desc_->SetRandomStreamId();
}

const std::wstring& MediaStreamID::SetStreamIdUnsafe(const std::wstring& id) {
  if (!desc_) return SetStreamId(id);
  return desc_->SetStreamId(id);
}

bool MediaStreamID::operator==(const MediaStreamID& other) const {
  if (this == &other || desc_ == other.desc_) return true;
  // A handle without description differs from one whose description was emptied in place, although
  // both report IsCleared.
  if (!desc_ || !other.desc_) return false;
  return desc_->GetHash() == other.desc_->GetHash();
}

bool MediaStreamID::operator<(const MediaStreamID& other) const {
  if (this == &other || (!desc_ && !other.desc_)) return false;
  if (!desc_ || !other.desc_) return !desc_;
  return desc_->GetHash() < other.desc_->GetHash();
}

MediaStreamID MediaStreamID::Clone() const {
  MediaStreamID copy;
  if (desc_) copy.desc_ = std::make_shared<MediaStreamDesc>(*desc_);
  return copy;
}

}  // namespace media
