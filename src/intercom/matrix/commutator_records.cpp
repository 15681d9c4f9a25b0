/*
 * Writes the commutator's records into JSON objects and reads them back. The writers add keys to
 * `out` without clearing it, and skip an optional member that holds no value. The readers replace
 * every member, using a fallback for a missing or mistyped key, so nothing of the old record
 * survives a completed read.
 */
#include "intercom/matrix/commutator_records.h"

#include "base/json/json_value.h"
#include "intercom/internal/json_fields.h"

namespace VelmoraCommon {

using intercom::detail::EmptyText;
using intercom::detail::FloatOr;
using intercom::detail::TextOr;

namespace {

// Kept in a static because TextOr returns a reference to its fallback. It is built on first use,
// so it does not depend on the order in which tables of other files are constructed.
const std::wstring& SourceText() {
  static const std::wstring source = CommutatorSlotTypeToStr(CommutatorSlotType::Source);
  return source;
}

}  // namespace

void QnxxPageInfo::GetToJson(JSON::Value& out) const {
  out[L"Number"] = Number;
  out[L"Name"] = Name;
}

bool QnxxPageInfo::SetFromJson(const JSON::Value& in) {
  // The fallback 0 is an int, which is what limits the read to the signed 32-bit range; the cast
  // comes only afterwards.
  Number = static_cast<std::uint32_t>(in.TryGet(L"Number", 0));
  Name = TextOr(in, L"Name", EmptyText());
  return true;
}

CommutatorAbonentsRowState CommutatorAbonentsRowState::CreateDefault(CommutatorSlotType slotType) {
  CommutatorAbonentsRowState row;
  row.SlotType = slotType;
  row.SelectedPageNumber = 0;
  row.Pages.emplace();
  for (std::uint32_t n = 0; n < 5; ++n)
    row.Pages->push_back(QnxxPageInfo{n, L"Страница " + std::to_wstring(n)});
  return row;
}

void CommutatorAbonentsRowState::GetToJson(JSON::Value& out) const {
  out[L"SlotType"] = CommutatorSlotTypeToStr(SlotType);
  if (SelectedPageNumber) out[L"SelectedPageNumber"] = *SelectedPageNumber;
  if (Pages) {
    JSON::Value& pages = out[L"Pages"];
    // Emptied first so that a shorter list leaves no elements of an earlier write behind.
    pages.Clear();
    pages.SetTypeArray();
    for (std::size_t i = 0; i < Pages->size(); ++i)
      (*Pages)[i].GetToJson(pages[static_cast<unsigned long long>(i)]);
  }
}

bool CommutatorAbonentsRowState::SetFromJson(const JSON::Value& in) {
  SlotType = StrToCommutatorSlotType(TextOr(in, L"SlotType", SourceText()));
  SelectedPageNumber = in.TryGetOpt<unsigned int>(L"SelectedPageNumber");
  // Find throws when `in` is no object; SlotType and SelectedPageNumber have already been replaced
  // by then.
  const JSON::Value* pages = in.Find(L"Pages");
  if (pages == nullptr) {
    Pages.reset();
    return true;
  }
  Pages.emplace();
  if (pages->Type() != JSON::ObjectType_Array) return true;
  const unsigned long long size = pages->ArraySize();
  for (unsigned long long i = 0; i < size; ++i) {
    QnxxPageInfo page;
    // An element that is no object still adds a page, numbered 0 and without a name, so the list
    // keeps the array's length and order.
    page.SetFromJson((*pages)[i]);
    Pages->push_back(std::move(page));
  }
  return true;
}

void CommutatorAbonentSlotState::GetToJson(JSON::Value& out) const {
  out[L"SlotType"] = CommutatorSlotTypeToStr(SlotType);
  out[L"AbonentId"] = AbonentId;
  if (NewSlot) out[L"NewSlot"] = *NewSlot;
  if (RemovedSlot) out[L"RemovedSlot"] = *RemovedSlot;
}

bool CommutatorAbonentSlotState::SetFromJson(const JSON::Value& in) {
  SlotType = StrToCommutatorSlotType(TextOr(in, L"SlotType", SourceText()));
  AbonentId = TextOr(in, L"AbonentId", EmptyText());
  NewSlot = in.TryGetOpt<unsigned int>(L"NewSlot");
  RemovedSlot = in.TryGetOpt<unsigned int>(L"RemovedSlot");
  return true;
}

void CommutatorTapState::ToJson(JSON::Value& out) const {
  out[L"IcomState"] = ToWstr(IcomState);
  out[L"OutGain"] = static_cast<double>(OutGain);
}

bool CommutatorTapState::FromJson(const JSON::Value& in) {
  static const std::wstring off = ToWstr(IntercomConnectionState::Off);
  IcomState = StrToIntercomConnectionState(TextOr(in, L"IcomState", off));
  OutGain = FloatOr(in, L"OutGain", 0.0f);
  return true;
}

}  // namespace VelmoraCommon
