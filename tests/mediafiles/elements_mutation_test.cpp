// Damaged input for every reader of the element model: the remote-command
// text form cut, with wrong and huge length fields, changed bytes and
// invalid UTF-8; the JSON forms with members removed or of another kind,
// huge numbers and texts, and their texts cut and spoiled. Each read ends
// in a clean failure (0 taken, false, or one of the documented JSON
// exceptions) or in a record that writes itself and reads back the same.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/json/json_value.h"
#include "elements_test_support.h"
#include "random_records.h"

namespace elements_test {
namespace {

// ---------------------------------------------------------------------------
// The text form

// A text in a heap block of exactly its size, so that AddressSanitizer sees
// a read past its end.
class ExactText {
 public:
  // An empty text still gets one byte of storage, but size_ stays 0 and the view is empty. No
  // terminator is added, so a reader that relies on one runs off the block.
  explicit ExactText(const std::string& text)
      : size_(text.size()), bytes_(new char[text.empty() ? 1 : text.size()]) {
    std::copy(text.begin(), text.end(), bytes_.get());
  }
  // The view borrows the block and is valid only while this object lives. A temporary ExactText is
  // enough for a single call, because it lasts until the end of the full expression.
  std::string_view View() const { return {bytes_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> bytes_;
};

// A record the reader produced writes itself so that it reads back the
// same, or refuses to be written.
void CheckReadElement(const media::RmtElem& e, const std::string& origin) {
  // An empty text counts as a refusal to be written. Otherwise the second read has to take every
  // byte and write the identical text, so a record that changes on its way through the form is
  // caught.
  const std::string text = e.GetToString();
  if (!text.empty()) {
    media::RmtElem again;
    EXPECT_EQ(again.SetFromString(ExactText(text).View()), text.size()) << origin;
    EXPECT_EQ(again.GetToString(), text) << origin;
  }
  // The JSON form has no expected value here; writing it merely has to succeed for whatever the
  // reader accepted.
  JSON::Value json;
  e.GetToJson(json);
  (void)json.GetString();
}

// Puts one text through both the single-element reader and the list reader. Taking 0 characters is
// a clean failure, and taking more than the text holds is an error. Elements that the list reader
// did accept are checked even if the rest of the text was bad.
void ReadText(const std::string& text, const std::string& change) {
  const ExactText exact(text);
  media::RmtElem one;
  const unsigned taken = one.SetFromString(exact.View());
  EXPECT_LE(taken, text.size()) << change;
  if (taken > 0) CheckReadElement(one, change);
  media::RmtList list;
  media::RmtListFromString(text, list);
  for (const media::RmtElemPtr& e : list) CheckReadElement(*e, change);
}

// Texts of several elements, destinations and multi-byte names among them.
std::vector<std::string> ListTexts() {
  RandomRecords random(31, 64);
  std::vector<std::string> texts = {
      "010A{DST=x,y}001B00201021"
      "00010000"
      "000000000000000",
      "020Имя{DST=α,}006βγ001ff0"
      "11111111",
  };
  // Short ones: every place of each is changed in turn.
  while (texts.size() < 14) {
    std::string text;
    (void)media::RmtListToString(random.RmtList(), text);
    // The limit of 400 bytes bounds the work: each text is re-read for every cut, and for every
    // position with each of the length fields, so the cost grows with the square of its length.
    if (!text.empty() && text.size() < 400) texts.push_back(text);
  }
  return texts;
}

TEST(ElementsMutation, RemoteCommandTexts) {
  // Declared first so that the library stays initialised until every record of the test is gone.
  LibraryUser user;
  const std::vector<std::string> lengthFields = {"999", "998", "-01", "+99", "abc",
                                                 "   ", "000", "1  ", " -0", "\xFF\xFE\xFD"};
  // In turn: a byte that never occurs in UTF-8, an overlong zero, an encoded surrogate, a lone
  // continuation byte, a sequence cut short, a code point past U+10FFFF, and a zero byte. The last
  // is built by count, because a literal would end at the zero and give an empty string.
  const std::string invalidUtf8[] = {"\xFF",     "\xC0\x80",         "\xED\xA0\x80",      "\x80",
                                     "\xE2\x82", "\xF4\x90\x80\x80", std::string(1, '\0')};
  // The fixed seed makes each run try the same damage, so the round number in a failure message is
  // enough to find it again.
  std::mt19937 random(4242);
  for (const std::string& good : ListTexts()) {
    SCOPED_TRACE(good.substr(0, 60));
    ReadText(good, "nothing");
    for (std::size_t n = 0; n < good.size(); ++n) ReadText(good.substr(0, n), "cut");
    // Every three characters in turn taken as a length field.
    for (std::size_t at = 0; at + 3 <= good.size(); ++at) {
      for (const std::string& field : lengthFields) {
        std::string text = good;
        // Each field is three bytes long like the part it replaces, so everything after it keeps
        // its place.
        text.replace(at, 3, field);
        ReadText(text, "field " + field + " at " + std::to_string(at));
      }
    }
    for (int round = 0; round < 300; ++round) {
      std::string text = good;
      // One to four changes build on each other. Erasing can empty the text, and the loop must
      // stop then, because the next position is taken modulo its size.
      for (int c = 0, n = 1 + static_cast<int>(random() % 4); c < n && !text.empty(); ++c) {
        const std::size_t at = random() % text.size();
        switch (random() % 3) {
          case 0:
            text[at] = static_cast<char>(random());
            break;
          case 1:
            text.insert(at, invalidUtf8[random() % std::size(invalidUtf8)]);
            break;
          default:
            // The position is always inside the text, and erase shortens a count that reaches past
            // the end.
            text.erase(at, 1 + random() % 4);
            break;
        }
      }
      ReadText(text, "round " + std::to_string(round));
    }
  }
  // Invalid UTF-8 inside well-formed fields reads as a record.
  for (const std::string& bad : invalidUtf8) {
    // Lengths count bytes and are padded to three digits. With the one-byte 0xFF the segment has 1
    // + 1 + 5 + 1 + 1 = 9 bytes and is written as "009". The bad sequences have at most four
    // bytes, so "00" and one digit suffice for the second field. The twelve zeros are four empty
    // fields.
    const std::string segment = "n" + bad + "{DST=" + bad + "}";
    const std::string text = std::string(3 - std::to_string(segment.size()).size(), '0') +
                             std::to_string(segment.size()) + segment + "00" +
                             std::to_string(bad.size()) + bad + "000000000000";
    media::RmtElem e;
    EXPECT_EQ(e.SetFromString(ExactText(text).View()), text.size());
    CheckReadElement(e, "invalid UTF-8");
  }
}

// ---------------------------------------------------------------------------
// The JSON forms

const std::set<std::string> kDocumented = {
    "access object{} item for non-object object", "enumerate object{} items for non-object object",
    "access 'wstring' value for non-string object", "access array[] size for non-array object"};

// One kind of record under test: a well-formed JSON text to damage, and the function that reads a
// damaged document.
struct Subject {
  const char* name;
  std::wstring written;
  // Reads the document into a fresh record and writes it again (into a new
  // value; the text must be writable).
  std::function<void(const JSON::Value&)> readAndUse;
};

template <class T>
std::function<void(const JSON::Value&)> ReadWith(std::function<void(T&, const JSON::Value&)> read) {
  // Each call starts from a new record, so a read that threw halfway leaves nothing behind for the
  // next one. The reader is captured by copy because the returned function outlives the argument.
  return [read](const JSON::Value& doc) {
    T record;
    read(record, doc);
    (void)JsonOf(record);
  };
}

std::vector<Subject> Subjects() {
  RandomRecords random(32, 64);
  std::vector<Subject> subjects;
  std::shared_ptr<media::MediaMetadata> metadata;
  // Draws again until artist and category both have text, so that these two are there to be
  // damaged.
  do metadata = random.Metadata();
  while (metadata->GetArtist().empty() || metadata->GetCategory().empty());
  subjects.push_back({"metadata", MetadataJson(*metadata), [](const JSON::Value& doc) {
                        // The result of this read is ignored, so metadata may refuse a document by
                        // returning false. The rotation, zone and attribute readers below are held
                        // to more: they must return true or throw.
                        media::MediaMetadata m;
                        (void)m.SetFromJson(doc);
                        (void)MetadataJson(m);
                        (void)m.GetValuesMap();
                      }});
  std::shared_ptr<media::PhonoRotatorInfo> rotation = random.Rotation();
  rotation->UpdateDayRestrictions(L"0x01ff");
  subjects.push_back({"rotation", JsonOf(*rotation),
                      ReadWith<media::PhonoRotatorInfo>([](auto& r, const JSON::Value& doc) {
                        EXPECT_TRUE(r.SetFromJson(doc));
                        (void)r.GetValuesMap();
                      })});
  media::MediaZoneInfo zones;
  zones.zones = {{1, 0.5, 2.5}, {2, -1.0, 7.0}};
  subjects.push_back(
      {"zones", JsonOf(zones), ReadWith<media::MediaZoneInfo>([](auto& z, const JSON::Value& doc) {
         EXPECT_TRUE(z.SetFromJson(doc));
       })});
  media::UserAttribute attribute(5, L"Mood");
  attribute.AddValue(L"a");
  attribute.AddValue(L"b");
  subjects.push_back({"attribute", JsonOf(attribute),
                      ReadWith<media::UserAttribute>([](auto& a, const JSON::Value& doc) {
                        EXPECT_TRUE(a.SetFromJson(doc));
                      })});
  media::RmtList list = {random.Rmt(), random.Rmt()};
  subjects.push_back({"remote commands", RmtListJson(list), [](const JSON::Value& doc) {
                        // Whatever ends up in the list, even after a failed read, still has to be
                        // writable in both the JSON and the text form.
                        media::RmtList read;
                        (void)media::RmtListFromJson(doc, read);
                        (void)RmtListJson(read);
                        std::string text;
                        (void)media::RmtListToString(read, text);
                      }});
  return subjects;
}

std::vector<JSON::Value> Replacements() {
  std::vector<JSON::Value> values;
  // The numbers sit on the edges of integer types: the largest unsigned 32-bit value and the one
  // after it, and both ends of the signed 64-bit range. 1e308 fits no integer at all. The objects
  // at the end have plausible names with contents of the wrong kind.
  for (const wchar_t* text : {L"null",
                              L"true",
                              L"false",
                              L"0",
                              L"-1",
                              L"1.5",
                              L"4294967295",
                              L"4294967296",
                              L"-9223372036854775808",
                              L"9223372036854775807",
                              L"1e308",
                              L"\"\"",
                              L"\"0x\"",
                              L"\"0xzz\"",
                              L"\"x;;y\"",
                              L"[]",
                              L"{}",
                              L"[1,\"x\",null,{}]",
                              L"{\"ELEM\":5}",
                              L"{\"FONO_STRING_INFO\":[]}",
                              L"{\"MediaMetadata\":{\"a\":1}}"}) {
    JSON::Value v;
    EXPECT_TRUE(JSON::Value::Parse(std::wstring(text), v));
    values.push_back(std::move(v));
  }
  JSON::Value longText;
  // Assigned directly instead of parsed; 100000 characters test for fixed-size assumptions about
  // text.
  longText = std::wstring(100000, L'f');
  values.push_back(longText);
  return values;
}

// Lists every value in the document, parents before children, with the root at index 0:
// {"a":[1,2]} gives the object, the array, 1 and 2. Equal documents give the same order, so an
// index found in one copy names the same place in another. The pointers hold only until the
// structure of that document changes.
void Collect(JSON::Value& v, std::vector<JSON::Value*>& out) {
  out.push_back(&v);
  if (v.Type() == JSON::ObjectType_Array) {
    for (unsigned long long i = 0; i < v.ArraySize(); ++i) Collect(v[i], out);
  } else if (v.Type() == JSON::ObjectType_Object) {
    std::vector<std::wstring> keys;
    // The keys are gathered first because the callback sees const values, while the list needs
    // pointers that can be written through.
    v.EnumSubObjects([&keys](const std::wstring& key, const JSON::Value&) { keys.push_back(key); });
    for (const std::wstring& key : keys) Collect(v[key], out);
  }
}

// A read may succeed or raise a JSON exception whose text is in kDocumented. An unknown message or
// another standard exception fails the test, and the change is named so that the case can be
// repeated.
void ReadOne(const Subject& s, const JSON::Value& doc, const std::string& change) {
  try {
    s.readAndUse(doc);
  } catch (const JSON::Exception& e) {
    EXPECT_TRUE(kDocumented.count(e.what())) << s.name << ": " << e.what() << " after " << change;
  } catch (const std::exception& e) {
    ADD_FAILURE() << s.name << " raised " << e.what() << " after " << change;
  }
}

TEST(ElementsMutation, JsonForms) {
  LibraryUser user;
  const std::vector<JSON::Value> replacements = Replacements();
  std::mt19937 random(777);
  for (const Subject& s : Subjects()) {
    SCOPED_TRACE(s.name);
    JSON::Value original;
    ASSERT_TRUE(JSON::Value::Parse(s.written, original));
    // The undamaged document goes first, which shows that the subject can be read before any
    // damage is tried.
    ReadOne(s, original, "nothing");

    std::vector<JSON::Value*> places;
    // The places point into this copy, which stays unchanged while its indexes and keys are used.
    // Each change is made to a fresh copy of the original, where Collect finds the place again by
    // its index.
    JSON::Value probe = original;
    Collect(probe, places);
    for (std::size_t i = 0; i < places.size(); ++i) {
      std::vector<std::wstring> keys;
      if (places[i]->Type() == JSON::ObjectType_Object)
        places[i]->EnumSubObjects(
            [&keys](const std::wstring& key, const JSON::Value&) { keys.push_back(key); });
      for (const std::wstring& key : keys) {
        JSON::Value doc = original;
        std::vector<JSON::Value*> at;
        Collect(doc, at);
        at[i]->Delete(key);
        ReadOne(s, doc, "removing " + Utf8(key));
      }
      // Index 0 is the root, so the whole document is also replaced by each value once.
      for (std::size_t k = 0; k < replacements.size(); ++k) {
        JSON::Value doc = original;
        std::vector<JSON::Value*> at;
        Collect(doc, at);
        *at[i] = replacements[k];
        ReadOne(s, doc, "place " + std::to_string(i) + " value " + std::to_string(k));
      }
    }
    for (int round = 0; round < 200; ++round) {
      JSON::Value doc = original;
      for (int c = 0, n = 2 + static_cast<int>(random() % 4); c < n; ++c) {
        // Collected anew for every change, because the previous replacement may have removed a
        // subtree and left older pointers dangling. Each round makes two to five changes.
        std::vector<JSON::Value*> at;
        Collect(doc, at);
        *at[random() % at.size()] = replacements[random() % replacements.size()];
      }
      ReadOne(s, doc, "round " + std::to_string(round));
    }

    // The text itself cut and spoiled; what still parses is read.
    const std::string text = Utf8(s.written);
    // The step grows with the length: every cut up to 16 characters is tried, then every second
    // one, and around 160 every eleventh. Long documents thus stay affordable while their start is
    // covered closely.
    for (std::size_t n = 0; n < text.size(); n += 1 + n / 16) {
      JSON::Value doc;
      // A text that no longer parses is an accepted outcome, so only those that still parse reach
      // the reader.
      if (JSON::Value::Parse(text.substr(0, n), doc)) ReadOne(s, doc, "cut text");
    }
    for (int round = 0; round < 200; ++round) {
      std::string spoiled = text;
      const std::size_t at = random() % spoiled.size();
      // Odd rounds insert two bytes that never occur in UTF-8, even rounds a lead byte that lacks
      // its own continuation.
      spoiled.insert(at, round % 2 ? "\xFF\xFE" : "\xC3");
      JSON::Value doc;
      if (JSON::Value::Parse(spoiled, doc)) ReadOne(s, doc, "invalid UTF-8");
    }
  }
}

}  // namespace
}  // namespace elements_test
