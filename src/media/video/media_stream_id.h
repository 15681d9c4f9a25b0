#pragma once
// The identity of a media stream: a shared handle to a description that
// holds the identifier text (normally a new random identifier) and the
// standard library's hash of it. Identities are compared by their hashes
// only (the hash is as wide as std::size_t: 32 bits on the device; it is
// never stored or sent). Copies of a handle share one description: the
// members ending in "Unsafe" change it in place for every copy, the other
// setters give this handle a description of its own.
// Thread contract: any thread for distinct handles; a shared description
// changed in place must not be read meanwhile (the caller serialises).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace media {

class MediaStreamDesc {
 public:
  // A new random identifier.
  MediaStreamDesc();
  // A copy of `id`, or a new random identifier when it is empty.
  explicit MediaStreamDesc(const std::wstring_view& id);
  virtual ~MediaStreamDesc() = default;

  bool IsCleared() const { return streamId_.empty(); }
  std::size_t GetHash() const { return hash_; }
  const std::wstring& GetStreamId() const { return streamId_; }

  void ClearStreamId();
  const std::wstring& SetRandomStreamId();
  // Empty allowed.
  const std::wstring& SetStreamId(const std::wstring& id);
  void _UpdateHash();

 private:
  std::wstring streamId_;
  std::size_t hash_ = 0;
};

class MediaStreamID {
 public:
  // No description: cleared.
  MediaStreamID() = default;
  // A new description of `id` (a new random identifier when it is empty).
  explicit MediaStreamID(const std::wstring_view& id);

  // No description, or its text is empty.
  bool IsCleared() const;
  // 0 without a description.
  std::size_t GetHash() const;
  // The empty text without a description.
  const std::wstring& GetStreamId() const;

  // This handle lets go of its description; copies keep theirs.
  void ClearStreamId() { desc_.reset(); }
  // Empties the shared description's text in place (nothing without one).
  void ClearStreamIdUnsafe();
  // A new description of this handle's own.
  const std::wstring& SetRandomStreamId();
  const std::wstring& SetStreamId(const std::wstring& id);
  // The shared description changed in place; without one as the safe forms.
  const std::wstring& SetRandomStreamIdUnsafe();
  const std::wstring& SetStreamIdUnsafe(const std::wstring& id);

  // The same object, both without description, or equal hashes.
  bool operator==(const MediaStreamID& other) const;
  bool operator!=(const MediaStreamID& other) const { return !(*this == other); }
  // No description first, then by hash.
  bool operator<(const MediaStreamID& other) const;

  // An identity of its own with a copy of the text and the same hash, which
  // later in-place changes through this handle do not reach.
  MediaStreamID Clone() const;

 private:
  std::shared_ptr<MediaStreamDesc> desc_;
};

}  // namespace media
