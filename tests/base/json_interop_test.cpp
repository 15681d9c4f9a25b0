// Random trees written by our writer must be read by other JSON readers
// (python3's json module, jq) and come back equal, numbers to the bit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/json/json_parser.h"
#include "base/json/json_value.h"
#include "base/json/json_writer.h"
#include "base/text/text.h"

namespace {

using JSON::Value;

// Limits what TreeMaker may generate to what the peer reader can return unchanged.
struct TreeOptions {
  bool fullIntegerRange;  // integers beyond 2^53 (readers that keep them exact)
  bool negativeZero;
  bool hugeDoubles;  // doubles of 2^63 and more (a reader may print them as integer digits)
};

// Builds random JSON trees from one generator. The same seed and options repeat the same trees, so
// a failing document can be made again; adding or removing a draw changes everything after it.
class TreeMaker {
 public:
  TreeMaker(unsigned seed, TreeOptions options) : _rng(seed), _options(options) {}

  Value Make(int depth) {
    Value v;
    // Cases 5 and 6 are the containers. Beyond depth 4 only 0 to 4 can be drawn, so containers
    // nest at most five levels and the recursion ends.
    switch (_rng() % (depth > 4 ? 5 : 7)) {
      case 0:
        v = _rng() % 3 == 0 ? JSON::Literal_Null
                            : (_rng() % 2 == 0 ? JSON::Literal_True : JSON::Literal_False);
        break;
      case 1:
        v = Integer();
        break;
      case 2:
        v = Double();
        break;
      case 3:
      case 4:
        v = Text();
        break;
      case 5:
        v.SetTypeArray();
        for (unsigned i = 0, n = _rng() % 6; i < n; ++i) v[i] = Make(depth + 1);
        break;
      default:
        v.SetTypeObject();
        // A key may be empty or drawn twice, and a repeated key names the same member, so the
        // object can hold fewer than n members. C++17 evaluates the right side first, so the
        // value's draws come before the key's.
        for (unsigned i = 0, n = _rng() % 6; i < n; ++i) v[Text()] = Make(depth + 1);
        break;
    }
    return v;
  }

 private:
  long long Integer() {
    // Half of the draws sit at the ends of the allowed range, where a reader is most likely to
    // lose digits; the others are small numbers or spread over the whole range.
    switch (_rng() % 4) {
      case 0:
        return static_cast<long long>(_rng() % 2000) - 1000;
      case 1:
        return _options.fullIntegerRange
                   ? std::numeric_limits<long long>::min() + static_cast<long long>(_rng() % 3)
                   : -(1LL << 53);
      case 2:
        return _options.fullIntegerRange
                   ? std::numeric_limits<long long>::max() - static_cast<long long>(_rng() % 3)
                   : (1LL << 53);
      default: {
        const long long bound =
            _options.fullIntegerRange ? std::numeric_limits<long long>::max() : (1LL << 53);
        // The remainder is below bound, so multiplying by -1 can't overflow.
        return static_cast<long long>(_rng() % static_cast<unsigned long long>(bound)) *
               (_rng() % 2 ? 1 : -1);
      }
    }
  }

  double Double() {
    double d;
    // Random bits reach each exponent, subnormals included, but also NaN and infinities, so the
    // draw repeats until the value is allowed. The 9.2e18 limit lies just under 2^63, about
    // 9.223e18.
    do {
      const std::uint64_t bits = _rng();
      std::memcpy(&d, &bits, sizeof d);
      if (_rng() % 3 == 0)
        d = static_cast<double>(static_cast<long long>(_rng() % 100000)) / 1000.0;
      if (_rng() % 10 == 0) d = 0.0;
    } while (!std::isfinite(d) || (!_options.negativeZero && d == 0.0 && std::signbit(d)) ||
             (!_options.hugeDoubles && std::fabs(d) >= 9.2e18));
    // Random bits almost never form a negative zero, so one draw in twenty sets it directly.
    if (_options.negativeZero && _rng() % 20 == 0) d = -0.0;
    return d;
  }

  // Mixes quotes, backslashes, control characters, a byte-order mark and characters above U+FFFF,
  // in texts of 0 to 11 pieces. The index leaves out the literal's closing null. With a 32-bit
  // wchar_t each character is one element, so a pick can't cut one in half.
  std::wstring Text() {
    static const wchar_t kPieces[] =
        L"aZ09 \"\\/\b\f\n\r\t\x01\x1F\x7F\u00E9\u0416\u044F\u20AC\uFEFF\uFFFD\U0001F600\U0010FFFF";
    std::wstring s;
    for (unsigned i = 0, n = _rng() % 12; i < n; ++i)
      s += kPieces[_rng() % (sizeof(kPieces) / sizeof(wchar_t) - 1)];
    return s;
  }

  std::mt19937_64 _rng;
  TreeOptions _options;
};

// The process id keeps test processes that run side by side from sharing files.
std::string TempPath(const char* name) {
  return ::testing::TempDir() + "json_interop_" + std::to_string(::getpid()) + "_" + name;
}

// Writes the documents one per line (the writer never writes a raw line
// break), runs command < input > output and returns the output lines.
std::vector<std::string> RunPeer(const std::vector<std::wstring>& documents,
                                 const std::string& command) {
  const std::string input = TempPath("in.txt");
  const std::string output = TempPath("out.txt");
  {
    // The inner block closes the stream, so all documents are on disk before the command starts.
    std::ofstream in(input, std::ios::binary);
    for (const std::wstring& document : documents) in << text::UTF16_UTF8(document) << '\n';
  }
  const std::string line = command + " < " + input + " > " + output;
  // A failed command is recorded but does not return, so both files are still removed; the caller
  // then notices missing lines by their count.
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  std::vector<std::string> lines;
  std::ifstream out(output, std::ios::binary);
  for (std::string l; std::getline(out, l);) lines.push_back(l);
  std::remove(input.c_str());
  std::remove(output.c_str());
  return lines;
}

// Same tree: same kinds and texts, numbers compared by value to the bit
// (a reader may print the double 2.0 as the integer 2).
bool SameTree(const Value& a, const Value& b, std::string& why) {
  const bool aNumber = a.Type() == JSON::ObjectType_Int || a.Type() == JSON::ObjectType_Double;
  const bool bNumber = b.Type() == JSON::ObjectType_Int || b.Type() == JSON::ObjectType_Double;
  if (aNumber && bNumber) {
    // Two integers compare as integers, because as doubles 2^53 and 2^53 + 1 would look equal.
    if (a.Type() == JSON::ObjectType_Int && b.Type() == JSON::ObjectType_Int) {
      if (static_cast<long long>(a) == static_cast<long long>(b)) return true;
    } else {
      const double x = a;
      const double y = b;
      // Comparing bytes tells -0.0 from 0.0, which == would not.
      if (std::memcmp(&x, &y, sizeof x) == 0) return true;
    }
    why = "number " + text::UTF16_UTF8(a.GetString()) + " came back as " +
          text::UTF16_UTF8(b.GetString());
    return false;
  }
  if (a.Type() != b.Type()) {
    why = "kind of " + text::UTF16_UTF8(a.GetString()) + " changed";
    return false;
  }
  if (a.Type() == JSON::ObjectType_Array) {
    if (a.ArraySize() != b.ArraySize()) {
      why = "array size";
      return false;
    }
    for (unsigned i = 0; i < a.ArraySize(); ++i) {
      if (!SameTree(a[i], b[i], why)) return false;
    }
    return true;
  }
  if (a.Type() == JSON::ObjectType_Object) {
    // With equal counts, finding each key of a in b proves that the key sets match, so b needs no
    // second pass.
    if (a.ObjectSize() != b.ObjectSize()) {
      why = "member count";
      return false;
    }
    bool same = true;
    a.EnumSubObjects([&](const std::wstring& key, const Value& value) {
      const Value* other = b.Find(key);
      if (same && other == nullptr) why = "member " + text::UTF16_UTF8(key) + " lost";
      // Once same is false nothing further is compared, so why keeps the first difference.
      same = same && other != nullptr && SameTree(value, *other, why);
    });
    return same;
  }
  // Strings and literals are left here. Their kinds already match, so the text "null" can't pass
  // for the literal null.
  if (a.GetString() != b.GetString()) {
    why = text::UTF16_UTF8(a.GetString()) + " came back as " + text::UTF16_UTF8(b.GetString());
    return false;
  }
  return true;
}

void CheckRoundTrip(const std::string& command, TreeOptions options, unsigned seed) {
  TreeMaker maker(seed, options);
  std::vector<Value> trees;
  std::vector<std::wstring> documents;
  for (int i = 0; i < 300; ++i) {
    trees.push_back(maker.Make(0));
    documents.push_back(trees.back().GetString());
  }
  const std::vector<std::string> lines = RunPeer(documents, command);
  // Lines and trees are paired by index, so the counts must agree before the loop. A failed ASSERT
  // leaves only this function, and the caller can still clean up.
  ASSERT_EQ(lines.size(), documents.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Value back;
    ASSERT_TRUE(Value::Parse(lines[i], back)) << lines[i];
    std::string why;
    EXPECT_TRUE(SameTree(trees[i], back, why))
        << why << "\n  sent: " << text::UTF16_UTF8(documents[i]) << "\n  back: " << lines[i];
  }
}

TEST(JsonInterop, PythonReadsWhatWeWrite) {
  // Refuses NaN and the infinities, which are no JSON.
  const std::string script =
      "import json,sys\n"
      "def refuse(c): raise ValueError(c)\n"
      "for line in sys.stdin.buffer:\n"
      "    v = json.loads(line.decode('utf-8'), parse_constant=refuse)\n"
      "    sys.stdout.buffer.write(json.dumps(v, ensure_ascii=False, separators=(',', "
      "':')).encode('utf-8'))\n"
      "    sys.stdout.buffer.write(b'\\n')\n";
  const std::string scriptPath = TempPath("peer.py");
  // The temporary stream is closed at the end of the statement, so the script is complete before
  // python3 opens it.
  std::ofstream(scriptPath) << script;
  // Python integers have no size limit and its floats print digits that read back exactly, so all
  // three options can be on.
  CheckRoundTrip("python3 " + scriptPath, TreeOptions{true, true, true}, 1);
  std::remove(scriptPath.c_str());
}

TEST(JsonInterop, JqReadsWhatWeWrite) {
  // jq keeps numbers as doubles, prints -0.0 as the integer -0 and large
  // doubles as integer digits, which this reader refuses beyond 64 bits.
  CheckRoundTrip("jq -c .", TreeOptions{false, false, false}, 2);
}

}  // namespace
